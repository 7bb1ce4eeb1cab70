#pragma once
// The small building blocks the voice clone screen's sections share: the rounded card, labels,
// the shuffle button's look and the swap of a section.

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "app/voice_common/symbol_button.hpp"

class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QVBoxLayout;
class QWidget;

namespace ondara::app::voice_clone_parts {

// A left-column card: radius 18, a faint fill and outline, content inset 12, a vertical layout.
QFrame* card(QWidget* parent, const QString& name);
// A right-column section card with a symbol and a title; content goes into its layout.
QFrame* sectionCard(QWidget* parent, const QString& name, const QString& symbol,
                    const QString& titleKey);
// A kit text label in the colour `ink` gives for the current look, taken again at each change.
QLabel* lookTextLabel(const QString& text, double points, QFont::Weight weight,
                      std::function<QColor()> ink, QWidget* parent, bool wraps = false);
// The look `look` gives for the current look, set on `button` now and at each change.
void followButtonLook(SymbolButton& button, std::function<SymbolButtonLook()> look);
// The platform's secondary label colour (the secondary style) of the scheme shown now.
QColor secondaryInk();
// The 11-point bold secondary label above a control.
QLabel* fieldLabel(const QString& key, QWidget* parent);
// The random-name button: the shuffle symbol, or the busy mark while a name is requested.
SymbolButtonLook shuffleLook(bool busy);
// A wide button's look: white text and symbol on the accent at `opacity`, radius 14, 15 points.
SymbolButtonLook wideButtonLook(const QString& symbol, const QString& text, double opacity);
// The menu button look of the gender and language menus, its chevron in `chevron`.
SymbolButtonLook menuLook(const QString& text, const QColor& chevron);
// The recommended style tags as chips, six to a row, checked where `tags` holds them; a chip
// passes its tag to `toggle`. With `isSelected`, a change of look reads the selection from it
// (a grid kept across changes of the tags); otherwise it keeps the one it was built with.
QGridLayout* styleTagGrid(const QString& tags, const HoverEffectStyle& hover, QWidget* parent,
                          const std::function<void(const QString&)>& toggle,
                          std::function<bool(const QString&)> isSelected = {});
// Checks the chips of such a grid under `root` where `tags` holds their tag, in place.
void syncStyleTagChips(QWidget& root, const QString& tags);
// Replaces the widget in `host` with `widget`; the old one goes on a later loop turn, so a button
// of it may be the sender.
void replaceSection(QVBoxLayout& host, QWidget* widget);

// A faintly filled box with a 1-point outline, radius `radius`, its colours read at each paint.
QFrame* softBox(QWidget* parent, int radius);

// A section built again only when what it shows changed, so that its controls (an open menu, a
// button held down) live through the view model's other changes. The key is any comparable value
// (a tuple of the section's inputs).
class KeyedSection {
 public:
  void setHost(QVBoxLayout* host) { host_ = host; }
  QVBoxLayout* host() const { return host_; }
  // Replaces the section with `build()` when `key` differs from the last one; true if it did.
  template <typename Key, typename Build>
  bool update(const Key& key, Build&& build) {
    if (auto* held = dynamic_cast<Held<Key>*>(key_.get()); held && held->key == key) return false;
    key_ = std::make_unique<Held<Key>>(key);
    replaceSection(*host_, build());
    return true;
  }

 private:
  struct Base {
    virtual ~Base() = default;
  };
  template <typename Key>
  struct Held final : Base {
    explicit Held(Key value) : key(std::move(value)) {}
    Key key;
  };
  QVBoxLayout* host_ = nullptr;
  std::unique_ptr<Base> key_;
};

// A row of a menu that is kept while its menu lives: `name` names the action. A `markable` row
// draws its text itself, and the check mark at its trailing end while it is `checked`.
struct MenuRow {
  QString name;
  QString text;
  std::function<void()> pick;
  bool separatorAfter = false;
  bool markable = false;
  bool checked = false;
  // The mark a markable row shows when checked; empty for the check mark.
  QString markSymbol{};
};
// Gives `menu` these rows. When the rows' names are those it shows, only the texts and marks are
// set again and the actions stay (an open menu stays open under the pointer); otherwise the rows
// are made anew, the old actions going on a later loop turn (one may be the action being
// triggered).
void syncMenuRows(QMenu& menu, const QList<MenuRow>& rows);

}  // namespace ondara::app::voice_clone_parts
