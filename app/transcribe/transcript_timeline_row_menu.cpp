#include "app/transcribe/transcript_timeline_row_menu.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <algorithm>

#include "app/transcribe/rounded_press.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/soft_shadow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app::timeline_row_menu {
namespace {

// The "…" button that opens a row's actions menu.
class TimelineMenuTrigger final : public QAbstractButton {
 public:
  explicit TimelineMenuTrigger(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("row.menu"));
    setFixedSize(kTriggerWidth, kTriggerHeight);
    setAccessibleName(localizedString(QStringLiteral("transcribe.timeline.column.actions")));
    pointingCursor(*this);
    transition_ = new QVariantAnimation(this);
    transition_->setObjectName(QStringLiteral("row.menuTransition"));
    transition_->setDuration(140);
    transition_->setEasingCurve(easeInOutCurve());
    connect(transition_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
  // The trigger eases into the open menu's look and back.
  void setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    const double from = level();
    transition_->stop();
    transition_->setStartValue(from);
    transition_->setEndValue(active ? 1.0 : 0.0);
    transition_->start();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double open = level();
    paintRoundedSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8,
                        currentInk(0.04 + 0.035 * open), currentInk(0.08 + 0.06 * open));
    const QPixmap glyph =
        symbolPixmap(QStringLiteral("ellipsis"), 12, currentInk(0.92), QFont::Bold);
    const QSizeF size = glyph.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                       glyph);
  }
  bool hitButton(const QPoint& pos) const override { return pressInsideRounded(*this, 8, pos); }

 private:
  // 0 closed, 1 open, between while easing.
  double level() const {
    if (transition_->state() == QAbstractAnimation::Running) {
      return transition_->currentValue().toDouble();
    }
    return active_ ? 1.0 : 0.0;
  }

  bool active_ = false;
  QVariantAnimation* transition_;
};

// The room around the menu's panel inside its row.
constexpr int kMenuShadowMargin = 8;
// How far the panel's shadow (blur 12, 6 down) reaches past the panel.
constexpr int kShadowReach = 24;
constexpr int kShadowBlur = 12;
constexpr int kShadowDrop = 6;

// The panel's surface in `panel`'s coordinates, inside the room left around it.
QRectF panelSurface(const QWidget& panel) {
  return QRectF(panel.rect())
      .adjusted(kMenuShadowMargin + 0.5, kMenuShadowMargin + 0.5, -0.5 - kMenuTriggerSpacing,
                -kMenuShadowMargin - 0.5);
}

void paintPanelShadow(QPainter& painter, const QRectF& surface) {
  const QPainterPath shape = continuousRoundedRect(surface, 8);
  paintSoftShadow(
      painter, surface, [shape](QPainter& mask) { mask.fillPath(shape, Qt::black); },
      withAlpha(Qt::black, currentSchemeIsLight() ? 0.1 : 0.26), kShadowBlur,
      QPointF(0, kShadowDrop));
}

// The open panel's shadow falls on the neighbouring rows, past its own row's rectangle: it is a
// sibling of the row, stacked just under it (the row is raised above its neighbours while its
// menu is open), that takes no input and follows the panel.
class TimelineMenuShadow final : public QWidget {
 public:
  TimelineMenuShadow(QWidget& row, QWidget& panel)
      : QWidget(row.parentWidget()), row_(&row), panel_(&panel) {
    setObjectName(QStringLiteral("row.actionsMenuShadow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    row.installEventFilter(this);
    panel.installEventFilter(this);
    hide();
  }

  bool belongsTo(const QWidget& row) const { return parentWidget() == row.parentWidget(); }

  void follow() {
    if (!row_ || !panel_) return;
    const QRect panelArea(row_->mapToParent(panel_->pos()), panel_->size());
    setGeometry(panelArea.adjusted(-kShadowReach, -kShadowReach, kShadowReach, kShadowReach));
    stackUnder(row_);
    update();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Hide:
        // A row put away takes its menu's shadow with it.
        if (watched == row_) hide();
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::ZOrderChange:
        if (!isHidden()) follow();
        break;
      default:
        break;
    }
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    if (!panel_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPanelShadow(painter, panelSurface(*panel_).translated(kShadowReach, kShadowReach));
  }

 private:
  QPointer<QWidget> row_;
  QPointer<QWidget> panel_;
};

// The menu's panel: a raised rounded surface, with the spacing towards the trigger on its right
// kept inside its hover area. Its one graphics effect is the fade; its shadow is painted by the
// sibling above, or by itself while its row stands alone.
class TimelineMenuPanel final : public QWidget {
 public:
  explicit TimelineMenuPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("row.actionsMenu"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMenuShadowMargin + 6, kMenuShadowMargin + 4,
                               6 + kMenuTriggerSpacing, kMenuShadowMargin + 4);
    layout->setSpacing(6);
  }
  ~TimelineMenuPanel() override { delete shadow_.data(); }

  void open(bool active) {
    QWidget* row = parentWidget();
    if (active && row && row->parentWidget()) {
      if (shadow_ && !shadow_->belongsTo(*row)) delete shadow_.data();
      if (!shadow_) shadow_ = new TimelineMenuShadow(*row, *this);
      // Drawn above the neighbouring rows, so the shadow spreads over them.
      row->raise();
      shadow_->follow();
      fadeIn(*shadow_, animationDuration(140));
    } else if (!active && shadow_) {
      fadeOut(*shadow_, animationDuration(140));
    }
    setVisibleFading(*this, active, animationDuration(140));
  }

  QWidget* shadow() const { return shadow_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool light = currentSchemeIsLight();
    const QRectF surface = panelSurface(*this);
    if (!shadow_) paintPanelShadow(painter, surface);
    const QPainterPath panel = continuousRoundedRect(surface, 8);
    painter.fillPath(panel, light ? QColor(Qt::white) : QColor(34, 42, 56));
    painter.fillPath(panel, withAlpha(currentAccentColor(), light ? 0.07 : 0.13));
  }

 private:
  QPointer<TimelineMenuShadow> shadow_;
};

}  // namespace

QAbstractButton* makeTrigger(QWidget* row) { return new TimelineMenuTrigger(row); }

QWidget* makePanel(QWidget* row) { return new TimelineMenuPanel(row); }

void setTriggerActive(QAbstractButton& trigger, bool active) {
  if (auto* menuTrigger = dynamic_cast<TimelineMenuTrigger*>(&trigger)) {
    menuTrigger->setActive(active);
  }
}

void showActionMenu(QWidget& menu, bool active) {
  if (auto* panel = dynamic_cast<TimelineMenuPanel*>(&menu)) return panel->open(active);
  setVisibleFading(menu, active, animationDuration(140));
}

void placeActionMenu(QWidget& trigger, QWidget& menu, int width, int height, int insetX) {
  const int centre = height / 2;
  trigger.move(width - insetX - kTriggerWidth, centre - kTriggerHeight / 2);
  if (menu.isHidden()) return;
  const int menuWidth = menu.sizeHint().width();
  const int top = std::max(0, centre - kMenuHeight / 2 - kMenuShadowMargin);
  const int bottom = std::min(height, centre - kMenuHeight / 2 + kMenuHeight + kMenuShadowMargin);
  menu.setGeometry(trigger.x() - menuWidth, top, menuWidth, bottom - top);
  menu.raise();
}

InlineCapsuleActionButton* makeMenuButton(QWidget* menu, const QString& name, const QString& key,
                                          const QString& symbol, std::function<void()> action) {
  InlineCapsuleActionButton::Options options;
  options.title = key;
  options.systemImage = symbol;
  auto* button = new InlineCapsuleActionButton(std::move(options), std::move(action), menu);
  button->setObjectName(name);
  menu->layout()->addWidget(button);
  return button;
}

}  // namespace ondara::app::timeline_row_menu
