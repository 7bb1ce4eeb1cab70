#include "app/ui_kit/scroll_chrome.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {
namespace {

void clearBackground(QWidget& widget) {
  widget.setAutoFillBackground(false);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Window, Qt::transparent);
  widget.setPalette(palette);
}

void removeInsets(QAbstractScrollArea& area) {
  area.setFrameShape(QFrame::NoFrame);
  area.setContentsMargins(0, 0, 0, 0);
}

constexpr int kMinimumHandleLength = 28;
constexpr int kHandleInset = 2;

// The scroll bars of the house: no arrow buttons, the whole bar is the track, the handle a
// capsule in the palette's window text colour. Everything else is the base style's.
class HouseScrollBarStyle final : public QProxyStyle {
 public:
  explicit HouseScrollBarStyle(QStyle* base) : QProxyStyle(base) {
    setObjectName(QStringLiteral("HouseScrollBarStyle"));
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    switch (metric) {
      case PM_ScrollBarExtent:
        return kHouseScrollBarExtent;
      case PM_ScrollBarSliderMin:
        return kMinimumHandleLength;
      default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    // A click on the track moves the handle there, as the thin bar has no page buttons.
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition) return 1;
    if (hint == SH_ScrollBar_ContextMenu) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
      return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect whole = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? whole.width() : whole.height();
    const int range = bar->maximum - bar->minimum;
    int handle = length;
    if (range > 0) {
      const qint64 share = qint64(length) * bar->pageStep / (qint64(range) + bar->pageStep);
      handle = std::clamp(int(share), std::min(kMinimumHandleLength, length), length);
    }
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                              length - handle, bar->upsideDown);
    const auto along = [&](int from, int size) {
      return horizontal ? QRect(whole.x() + from, whole.y(), size, whole.height())
                        : QRect(whole.x(), whole.y() + from, whole.width(), size);
    };
    switch (sub) {
      case SC_ScrollBarGroove:
        return whole;
      case SC_ScrollBarSlider:
        return along(start, handle);
      case SC_ScrollBarSubPage:
        return along(0, start);
      case SC_ScrollBarAddPage:
        return along(start + handle, length - start - handle);
      default:
        return {};
    }
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    if (bar->maximum <= bar->minimum) return;
    const bool onHandle = bar->activeSubControls & SC_ScrollBarSlider;
    double opacity = 0.30;
    if (onHandle && (bar->state & State_Sunken)) {
      opacity = 0.56;
    } else if (onHandle && (bar->state & State_MouseOver)) {
      opacity = 0.44;
    }
    QColor ink = bar->palette.color(QPalette::WindowText);
    ink.setAlphaF(opacity);
    const QRectF handle = QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget))
                              .adjusted(kHandleInset, kHandleInset, -kHandleInset, -kHandleInset);
    const double radius = std::min(handle.width(), handle.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ink);
    painter->drawPath(continuousRoundedRect(handle, radius));
    painter->restore();
  }
};

}  // namespace

void configureScrollChrome(QAbstractScrollArea& area, bool hideBackground) {
  removeInsets(area);
  // Qt's scroll bars take room beside the content and cannot float over it; the thin house bar
  // shown only while needed is the closest form of an overlay scroller (platform limit).
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (!hideBackground) return;
  clearBackground(area);
  if (QWidget* viewport = area.viewport()) clearBackground(*viewport);
  if (auto* scroll = qobject_cast<QScrollArea*>(&area); scroll && scroll->widget())
    clearBackground(*scroll->widget());
  // The scroll area this one lies in draws no background either.
  for (QWidget* up = area.parentWidget(); up; up = up->parentWidget()) {
    if (auto* outer = qobject_cast<QAbstractScrollArea*>(up)) {
      clearBackground(*outer);
      if (QWidget* viewport = outer->viewport()) clearBackground(*viewport);
      break;
    }
  }
}

void configureTextEditorChrome(QAbstractScrollArea& editor) {
  removeInsets(editor);
  // No inset between the text and the editor's edge.
  if (auto* plain = qobject_cast<QPlainTextEdit*>(&editor)) plain->document()->setDocumentMargin(0);
  if (auto* rich = qobject_cast<QTextEdit*>(&editor)) rich->document()->setDocumentMargin(0);
  editor.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  clearBackground(editor);
  if (QWidget* viewport = editor.viewport()) clearBackground(*viewport);
}

QStyle* makeHouseScrollBarStyle(QStyle* base) { return new HouseScrollBarStyle(base); }

void installHouseScrollBars() {
  QStyle* present = QApplication::style();
  if (present && present->objectName() == QLatin1String("HouseScrollBarStyle")) return;
  const QString name = present ? present->name() : QStringLiteral("Fusion");
  QStyle* base = QStyleFactory::create(name);
  if (!base) base = QStyleFactory::create(QStringLiteral("Fusion"));
  QApplication::setStyle(makeHouseScrollBarStyle(base));
}

}  // namespace ondara::app
