#include "app/ui_kit/scroll_chrome.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>

#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {
namespace {

// A text editor and its viewport fill nothing and paint their text on a clear base; an editor
// holds no controls that would take the clear colours over.
void clearEditorBackground(QWidget& widget) {
  widget.setAutoFillBackground(false);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Window, Qt::transparent);
  widget.setPalette(palette);
}

// A scroll area's own views fill nothing behind their children. The palette is left alone, as
// its colours pass down to every control inside.
void dropBackground(QWidget& widget) { widget.setAutoFillBackground(false); }

// QScrollArea::setWidget fills the content with the window colour again; a content set after
// the configuration loses that fill at the next turn of the event loop, before it is painted.
class ContentBackgroundKeeper final : public QObject {
 public:
  explicit ContentBackgroundKeeper(QScrollArea& area) : QObject(&area), area_(area) {
    setObjectName(QStringLiteral("ContentBackgroundKeeper"));
    area.viewport()->installEventFilter(this);
    clear();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) {
      QMetaObject::invokeMethod(
          this, [this] { clear(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void clear() {
    if (QWidget* content = area_.widget()) dropBackground(*content);
  }

  QScrollArea& area_;
};

// Marks a scroll bar that floats over its area's content; the house style then lays it over the
// viewport and draws its handle only as far as kHandleShown says.
constexpr char kOverlayScroller[] = "ondaraOverlayScroller";
constexpr char kHandleShown[] = "ondaraOverlayHandleShown";
constexpr int kIdleBeforeHidingMs = 900;
constexpr int kHidingMs = 250;

bool isOverlayScroller(const QWidget* widget) {
  return widget && widget->property(kOverlayScroller).toBool();
}

// An overlay scroller's handle shows while the area scrolls, the pointer rests on the bar or
// the handle is dragged, and fades out once the bar has been idle for a moment.
class OverlayScrollerFader final : public QObject {
 public:
  explicit OverlayScrollerFader(QScrollBar& bar) : QObject(&bar), bar_(bar) {
    setObjectName(QStringLiteral("OverlayScrollerFader"));
    bar.setProperty(kOverlayScroller, true);
    bar.setProperty(kHandleShown, 0.0);
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleBeforeHidingMs);
    connect(&idle_, &QTimer::timeout, this, [this] { startHiding(); });
    hiding_.setDuration(kHidingMs);
    hiding_.setEndValue(0.0);
    connect(&hiding_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setShown(value.toDouble()); });
    connect(&bar, &QAbstractSlider::valueChanged, this, [this] { reveal(); });
    connect(&bar, &QAbstractSlider::sliderReleased, this, [this] { reveal(); });
    bar.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
      pointed_ = event->type() == QEvent::Enter;
      reveal();
    }
    return false;
  }

 private:
  bool inUse() const { return pointed_ || bar_.isSliderDown(); }

  void reveal() {
    hiding_.stop();
    setShown(1.0);
    if (inUse()) {
      idle_.stop();
    } else {
      idle_.start();
    }
  }

  void startHiding() {
    if (inUse()) return;
    hiding_.setStartValue(bar_.property(kHandleShown).toDouble());
    hiding_.start();
  }

  void setShown(double shown) {
    if (bar_.property(kHandleShown).toDouble() == shown) return;
    bar_.setProperty(kHandleShown, shown);
    bar_.update();
  }

  QScrollBar& bar_;
  QTimer idle_;
  QVariantAnimation hiding_;
  bool pointed_ = false;
};

void makeOverlayScroller(QScrollBar* bar) {
  if (bar && !isOverlayScroller(bar)) new OverlayScrollerFader(*bar);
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
      case PM_ScrollView_ScrollBarOverlap:
        // An overlay scroller lies over the content along its whole thickness.
        if (isOverlayScroller(widget)) return kHouseScrollBarExtent;
        [[fallthrough]];
      default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    // A click on the track moves the handle there, as the thin bar has no page buttons.
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition) return 1;
    if (hint == SH_ScrollBar_ContextMenu) return 0;
    // Qt lays a transient bar over the viewport instead of beside it.
    if (hint == SH_ScrollBar_Transient && isOverlayScroller(widget)) return 1;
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
    const double shown = isOverlayScroller(widget) ? widget->property(kHandleShown).toDouble() : 1;
    if (shown <= 0) return;
    const bool onHandle = bar->activeSubControls & SC_ScrollBarSlider;
    double opacity = 0.30;
    if (onHandle && (bar->state & State_Sunken)) {
      opacity = 0.56;
    } else if (onHandle && (bar->state & State_MouseOver)) {
      opacity = 0.44;
    }
    QColor ink = bar->palette.color(QPalette::WindowText);
    ink.setAlphaF(opacity * shown);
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
  // Overlay scrollers: laid over the content, shown while in use (set before the policies, which
  // lay the bars out again).
  makeOverlayScroller(area.verticalScrollBar());
  makeOverlayScroller(area.horizontalScrollBar());
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The platform's scroll view draws no background of its own, where Qt's viewport and the content
  // QScrollArea::setWidget gives it fill with the window colour: those fills go either way, so
  // "left as it was" shows what lies behind, as there.
  dropBackground(area);
  if (QWidget* viewport = area.viewport()) dropBackground(*viewport);
  if (auto* scroll = qobject_cast<QScrollArea*>(&area);
      scroll && !scroll->findChild<QObject*>(QStringLiteral("ContentBackgroundKeeper"),
                                             Qt::FindDirectChildrenOnly)) {
    new ContentBackgroundKeeper(*scroll);
  }
  if (!hideBackground) return;
  // The scroll area this one lies in draws no background either.
  for (QWidget* up = area.parentWidget(); up; up = up->parentWidget()) {
    if (auto* outer = qobject_cast<QAbstractScrollArea*>(up)) {
      dropBackground(*outer);
      if (QWidget* viewport = outer->viewport()) dropBackground(*viewport);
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
  clearEditorBackground(editor);
  if (QWidget* viewport = editor.viewport()) clearEditorBackground(*viewport);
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
