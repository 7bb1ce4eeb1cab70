#include "app/ui_kit/look_follow.hpp"

#include <QEvent>
#include <QPalette>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/ui_kit/theme.hpp"

namespace ondara::app {

void followLook(QObject& owner, std::function<void()> apply) {
  apply();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &owner,
                   std::move(apply));
}

void setLookStyleSheet(QWidget& widget, std::function<QString()> sheet) {
  auto applied = std::make_shared<std::optional<QString>>();
  followLook(widget, [&widget, sheet = std::move(sheet), applied] {
    if (*applied && widget.styleSheet() != **applied) return;
    const QString next = sheet();
    if (widget.styleSheet() != next) widget.setStyleSheet(next);
    *applied = next;
  });
}

namespace {

// Runs its function at each font change of the widget it is a child of.
class FontFollower final : public QObject {
 public:
  FontFollower(QWidget& widget, std::function<void()> apply)
      : QObject(&widget), apply_(std::move(apply)) {
    widget.installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FontChange) apply_();
    return false;
  }

 private:
  std::function<void()> apply_;
};

}  // namespace

void followFont(QWidget& widget, std::function<void()> apply) {
  new FontFollower(widget, std::move(apply));
}

namespace {

// Keeps a widget's text colour on the look's. Qt's style-sheet style puts back the palette a
// widget was first polished with each time a style sheet on it or on an ancestor is set again,
// whenever that happens at a change: a palette change that a StyleChange follows and that shows a
// colour set here before (or the one shown before the look set any) is that, and what should show
// goes back on. Any other palette change is the owner's: its palette is kept from then on, put back
// after such restyles too, and the look stops setting the colour.
class LookTextColor final : public QObject {
  static constexpr std::array kRoles{QPalette::WindowText, QPalette::Text, QPalette::ButtonText};

 public:
  static constexpr char kName[] = "ondara.lookTextColor";

  // The follower already on `widget`, if any.
  static LookTextColor* of(QWidget& widget) {
    for (QObject* child : widget.children()) {
      if (child->objectName() == QLatin1String(kName)) return static_cast<LookTextColor*>(child);
    }
    return nullptr;
  }

  // Follows `color` from now on instead, with what was set before still known.
  void replace(std::function<QColor()> color) {
    color_ = std::move(color);
    own_.reset();
    pending_.reset();
    follow();
  }

  LookTextColor(QWidget& widget, std::function<QColor()> color)
      : QObject(&widget), widget_(widget), color_(std::move(color)) {
    setObjectName(QLatin1String(kName));
    setEarlier_.push_back(shown());
    follow();
    widget.installEventFilter(this);
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
      settle();
      follow();
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &widget_ || setting_) return false;
    if (event->type() == QEvent::PaletteChange) {
      changed();
    } else if (event->type() == QEvent::StyleChange) {
      restyled();
    }
    return false;
  }

 private:
  QColor shown() const { return widget_.palette().color(QPalette::WindowText); }
  QColor wanted() const { return own_ ? own_->color(QPalette::WindowText) : current_; }
  static bool sameText(const QPalette& a, const QPalette& b) {
    return std::ranges::all_of(kRoles, [&](QPalette::ColorRole role) {
      return a.color(role) == b.color(role);
    });
  }
  bool setHereBefore(const QColor& colour) const {
    return std::find(setEarlier_.begin(), setEarlier_.end(), colour) != setEarlier_.end();
  }

  // A palette change made elsewhere: the owner's, unless a restyle claims it. A restyle may set
  // the same palette more than once before its StyleChange.
  void changed() {
    if (pending_ && !sameText(*pending_, widget_.palette())) settle();
    const QColor colour = shown();
    if (colour == wanted()) return;
    if (setHereBefore(colour)) {
      pending_ = widget_.palette();
    } else {
      own_ = widget_.palette();
    }
  }

  // A change no restyle claimed was the owner's.
  void settle() {
    if (pending_) own_ = std::exchange(pending_, std::nullopt);
  }

  void restyled() {
    pending_.reset();
    const QColor colour = shown();
    if (colour == wanted() || !setHereBefore(colour)) return;
    if (own_) {
      set(*own_);
    } else {
      setRoles(current_);
    }
  }

  void follow() {
    if (own_) return;
    current_ = color_();
    if (!setHereBefore(current_)) setEarlier_.push_back(current_);
    setRoles(current_);
  }

  void setRoles(const QColor& colour) {
    QPalette palette = widget_.palette();
    for (const QPalette::ColorRole role : kRoles) {
      palette.setColor(role, colour);
    }
    set(palette);
  }

  void set(const QPalette& palette) {
    setting_ = true;
    widget_.setPalette(palette);
    setting_ = false;
  }

  QWidget& widget_;
  std::function<QColor()> color_;
  QColor current_;
  std::vector<QColor> setEarlier_;
  std::optional<QPalette> own_;
  std::optional<QPalette> pending_;
  bool setting_ = false;
};

}  // namespace

void setLookTextColor(QWidget& widget, std::function<QColor()> color) {
  // One follower per widget: two would each take the other's colour for the owner's.
  if (auto* follower = LookTextColor::of(widget)) return follower->replace(std::move(color));
  new LookTextColor(widget, std::move(color));
}

void repaintOnLookChange(QWidget& widget) {
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &widget,
                   [&widget] { widget.update(); });
}

}  // namespace ondara::app
