/*
 * Draws a panel's fill, outline and shadow in a sibling widget that trails the panel. An event
 * filter on the panel calls follow whenever its parent, place, size, stacking or visibility
 * changes, and follow copies that state. Painting goes through a kept pixmap that is redrawn only
 * when its key changes.
 */
#include "app/speech_workspace/speech_panel_surface.hpp"

#include <QEvent>
#include <QPainter>
#include <cmath>

#include "app/ui_kit/soft_shadow.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

SpeechPanelSurface::SpeechPanelSurface(QWidget& panel, std::function<PanelStyle()> style)
    : QWidget(panel.parentWidget()),
      panel_(panel),
      styleOfAppearance_(std::move(style)),
      style_(styleOfAppearance_()) {
  setObjectName(panel.objectName() + QStringLiteral(".surface"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  panel.installEventFilter(this);
  // The surface is the panel's sibling, not its child, so it would outlive the panel and keep a
  // dangling reference if it did not go with it.
  connect(&panel, &QObject::destroyed, this, [this] { delete this; });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    style_ = styleOfAppearance_();
    update();
  });
  follow();
}

QMargins SpeechPanelSurface::shadowMargins() const {
  // A shadow radius of 20 and an offset of 8 give a reach of 30 + 2 = 32, so 32 on three sides and
  // 40 below; an offset of -8 puts the 40 on top.
  const int reach = static_cast<int>(std::ceil(style_.shadowRadius * 1.5)) + 2;
  const int down = static_cast<int>(std::ceil(std::abs(style_.shadowYOffset)));
  return {reach, reach + (style_.shadowYOffset < 0 ? down : 0), reach,
          reach + (style_.shadowYOffset > 0 ? down : 0)};
}

bool SpeechPanelSurface::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &panel_) {
    switch (event->type()) {
      case QEvent::ParentChange:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ZOrderChange:
        follow();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Reparenting hides a widget in Qt, so the visibility has to be set again at the end.
void SpeechPanelSurface::follow() {
  QWidget* parent = panel_.parentWidget();
  // Without a parent the surface would be a window of its own.
  if (parentWidget() != parent) setParent(parent);
  if (!parent) {
    hide();
    return;
  }
  setGeometry(panel_.geometry().marginsAdded(shadowMargins()));
  // Restacks the surface, not the watched panel, so this does not call follow again.
  stackUnder(&panel_);
  // Asks for the panel's own flag: isVisible would also be false while just an ancestor is hidden.
  setVisible(!panel_.isHidden());
}

void SpeechPanelSurface::paintEvent(QPaintEvent*) {
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  PanelColors colors = panelColors(style_, scheme);
  // The outline is the ink at the style's opacity, above the hairline's 0.08 too.
  colors.stroke = tones::ink(scheme, style_.strokeOpacity, style_.strokeOpacity);
  const qreal scale = devicePixelRatioF();
  const QString key = QStringLiteral("%1x%2@%3/%4/%5/%6/%7")
                          .arg(width())
                          .arg(height())
                          .arg(scale)
                          .arg(colors.fill.rgba())
                          .arg(colors.stroke.rgba())
                          .arg(colors.shadow.rgba())
                          .arg(style_.cornerRadius);
  if (key != drawnKey_) {
    drawnKey_ = key;
    // Device pixels: 364 by 272 at scale 2 makes a pixmap of 728 by 544, while the painter goes on
    // in logical units.
    drawn_ = QPixmap(size() * scale);
    drawn_.setDevicePixelRatio(scale);
    drawn_.fill(Qt::transparent);
    QPainter painter(&drawn_);
    painter.setRenderHint(QPainter::Antialiasing);
    // Taking off the margins that follow added gives the panel's own rectangle.
    const QRectF surface = QRectF(rect()).marginsRemoved(shadowMargins());
    const auto shape = [&](QPainter& mask) {
      paintRoundedSurface(mask, surface, style_.cornerRadius, colors.fill, colors.stroke);
    };
    // The shadow of what the surface draws, as a drop shadow of the panel would cast it.
    if (style_.shadowRadius > 0) {
      paintSoftShadow(painter, surface, shape, colors.shadow, style_.shadowRadius,
                      QPointF(0, style_.shadowYOffset));
    }
    // Drawn after the shadow so that it covers the shadow's inner part.
    shape(painter);
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, drawn_);
}

}  // namespace ondara::app
