#include "app/ui_kit/overlay_widgets.hpp"

#include <QFontDatabase>
#include <QEvent>
#include <QFontMetrics>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <optional>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app::overlay {

QColor secondaryColor() { return tones::secondaryText(currentColorScheme()); }

QColor accent() { return AppearanceContext::shared().themePalette().accent; }

namespace {

// A style-sheet colour as styleSheetColor() writes it: "rgba(r, g, b, a)".
std::optional<QColor> parsedSheetColor(const QString& text) {
  static const QRegularExpression rgba(QStringLiteral(
      R"(^rgba\(\s*(\d+),\s*(\d+),\s*(\d+),\s*([0-9.]+)\s*\)$)"));
  const QRegularExpressionMatch match = rgba.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  QColor color(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  color.setAlphaF(std::clamp(match.captured(4).toDouble(), 0.0, 1.0));
  return color;
}

// Keeps a rounded frame on its continuous surface when its owner gives it new colours as a
// style sheet ("background", "border: 1px solid", "border-radius" under the frame's mark): the
// colours and radius go to the surface, and the sheet is cleared again.
class RoundedFrameSheet final : public QObject {
 public:
  explicit RoundedFrameSheet(QFrame& frame) : QObject(&frame), frame_(frame) {
    frame.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool restyled = event->type() == QEvent::StyleChange || event->type() == QEvent::Polish;
    if (watched == &frame_ && restyled && !clearing_) {
      static const QRegularExpression look(QStringLiteral(
          R"(background:\s*([^;]+);\s*border:\s*1px solid\s*([^;]+);\s*border-radius:\s*([0-9.]+)px)"));
      const QRegularExpressionMatch match = look.match(frame_.styleSheet());
      const auto fill = match.hasMatch() ? parsedSheetColor(match.captured(1)) : std::nullopt;
      const auto stroke = match.hasMatch() ? parsedSheetColor(match.captured(2)) : std::nullopt;
      if (fill && stroke) {
        setContinuousSurface(frame_, match.captured(3).toDouble(), *fill, *stroke);
        clear();
      }
    }
    return false;
  }

  void clear() {
    clearing_ = true;
    // The clear 1-pixel border keeps the room the drawn outline had.
    frame_.setStyleSheet(QStringLiteral("QFrame[ondaraRoundedFrame=\"%1\"] { background: "
                                        "transparent; border: 1px solid transparent; }")
                             .arg(frame_.property("ondaraRoundedFrame").toString()));
    clearing_ = false;
  }

 private:
  QFrame& frame_;
  bool clearing_ = false;
};

}  // namespace

QFrame* roundedFrame(QWidget* parent, const QColor& fill, const QColor& stroke, double radius) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("roundedFrame"));
  // The look is keyed to a mark of this frame alone, so it survives a new object name and never
  // reaches the frames inside it.
  static quint64 lastMark = 0;
  frame->setProperty("ondaraRoundedFrame", QString::number(++lastMark));
  (new RoundedFrameSheet(*frame))->clear();
  setContinuousSurface(*frame, radius, fill, stroke);
  return frame;
}

QFrame* panel(QWidget* parent, double radius, double fillOpacity, double strokeOpacity) {
  QFrame* frame =
      roundedFrame(parent, currentInk(fillOpacity), currentInk(strokeOpacity), radius);
  // The ink is read when the panel is painted, so it follows a change of look.
  setContinuousSurface(*frame, radius, [fillOpacity, strokeOpacity](const QWidget&) {
    return SurfaceColors{currentInk(fillOpacity), currentInk(strokeOpacity)};
  });
  return frame;
}

QLabel* headerTitle(const QString& text, QWidget* parent) {
  auto* label = plainTextLabel(text, parent);
  // No rounded face ships with the platform's fonts (platform limit): the system font stands
  // for the rounded design.
  label->setFont(kitFont(label->font(), 24, QFont::Bold));
  setLookTextColor(*label, [] { return tones::ink(currentColorScheme(), 0.86, 0.96); });
  return label;
}

QLabel* stateTitle(const QString& text, QWidget* parent) {
  auto* label = plainTextLabel(text, parent);
  label->setObjectName(QStringLiteral("audit_overlay.state_title"));
  // The system font stands for the rounded design (no rounded face on the platform).
  label->setFont(kitFont(label->font(), 15, QFont::Bold));
  // The adaptive ink rather than plain white: white cannot be read on the light panel.
  setLookTextColor(*label, [] { return tones::ink(currentColorScheme(), 0.86, 0.96); });
  return label;
}

QLabel* secondaryLabel(const QString& text, double points, QWidget* parent) {
  auto* label = plainTextLabel(text, parent);
  label->setFont(kitFont(label->font(), points, QFont::Medium));
  setLookTextColor(*label, [] { return secondaryColor(); });
  return label;
}

QLabel* valueLabel(const QString& text, double points, QWidget* parent) {
  auto* label = plainTextLabel(text, parent);
  label->setFont(kitFont(label->font(), points, QFont::Medium));
  setLookTextColor(*label, [] { return currentInk(0.92); });
  return label;
}

namespace {

template <typename Label>
Label* monospaced(Label* label, double points) {
  label->setFont(
      kitFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), points, QFont::DemiBold));
  setLookTextColor(*label, [] { return secondaryColor(); });
  return label;
}

}  // namespace

QLabel* monospacedLabel(const QString& text, double points, QWidget* parent) {
  return monospaced(plainTextLabel(text, parent), points);
}

ElidingLabel* monospacedLine(const QString& text, double points, QWidget* parent) {
  auto* label = monospaced(new ElidingLabel(text, parent), points);
  label->setElideMode(Qt::ElideMiddle);
  return label;
}

QLabel* symbolLabel(const QString& symbol, int size, std::function<QColor()> tint, QWidget* parent,
                    QFont::Weight weight) {
  auto* label = new QLabel(parent);
  label->setFixedSize(size + 4, size + 4);
  label->setAccessibleName(symbol);
  followLook(*label, [label, symbol, size, tint = std::move(tint), weight] {
    label->setPixmap(symbolPixmap(symbol, size, tint(), weight));
  });
  return label;
}

QLabel* auditChip(const QString& text, bool highlighted, QWidget* parent) {
  auto* label = plainTextLabel(text, parent, false);
  label->setFont(kitFont(label->font(), 11, QFont::DemiBold));
  const auto restyle = [label, highlighted] {
    const QColor textColor =
        highlighted ? currentInk(0.95) : tones::secondaryText(currentColorScheme());
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; color: %1; "
                                        "padding: 6px 10px; }")
                             .arg(styleSheetColor(textColor)));
  };
  restyle();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, label, restyle);
  setContinuousSurface(*label, kCapsuleRadius, [highlighted](const QWidget&) {
    return SurfaceColors{
        highlighted ? withOpacity(platformAccentColor(), 0.18) : currentInk(0.04), Qt::transparent};
  });
  label->setProperty("highlighted", highlighted);
  return label;
}

QPushButton* flatButton(const QString& symbol, const QString& text, std::function<void()> action,
                        QWidget* parent, std::function<QColor()> tint) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  const auto color = [tint = std::move(tint)] { return tint ? tint() : currentInk(0.88); };
  if (!symbol.isEmpty()) {
    // Drawn again at each change of look and of font, unless the button's owner has set an icon
    // of its own.
    auto shown = std::make_shared<std::optional<qint64>>();
    const auto draw = [button, symbol, color, shown] {
      if (*shown && button->icon().cacheKey() != **shown) return;
      button->setIcon(QIcon(symbolPixmap(symbol, 14, color(), button->font().weight())));
      *shown = button->icon().cacheKey();
    };
    followLook(*button, draw);
    followFont(*button, draw);
  }
  button->setProperty("symbol", symbol);
  setLookStyleSheet(*button, [color] {
    return QStringLiteral("QPushButton { background: transparent; color: %1; "
                          "border: 1px solid transparent; padding: 7px 12px; }"
                          "QPushButton:disabled { color: %2; }")
        .arg(styleSheetColor(color()), styleSheetColor(currentInk(0.35)));
  });
  setContinuousSurface(*button, 8, [](const QWidget&) {
    return SurfaceColors{currentInk(0.05), currentInk(0.08)};
  });
  pointingCursor(*button);
  QObject::connect(button, &QPushButton::clicked, button, [action] {
    if (action) action();
  });
  return button;
}

void retire(QWidget*& widget) {
  if (!widget) return;
  widget->hide();
  widget->setObjectName(QString());
  for (QObject* child : widget->findChildren<QObject*>()) child->setObjectName(QString());
  widget->deleteLater();
  widget = nullptr;
}

}  // namespace ondara::app::overlay
