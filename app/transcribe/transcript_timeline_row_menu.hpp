#pragma once
// The actions menu of a timeline row, the segment row's and the silence row's alike: the "…"
// trigger at the row's right end and, while active, the raised panel of capsule actions that
// ends just left of it.

#include <QString>
#include <functional>

class QAbstractButton;
class QWidget;

namespace ondara::app {

class InlineCapsuleActionButton;

namespace timeline_row_menu {

// The trigger's size, the menu's height and the space between the menu and the trigger.
inline constexpr int kTriggerWidth = 34;
inline constexpr int kTriggerHeight = 28;
inline constexpr int kMenuHeight = 32;
inline constexpr int kMenuTriggerSpacing = 8;

// The "…" button, a child of `row`.
QAbstractButton* makeTrigger(QWidget* row);
// The menu's panel, a child of `row`, hidden by its row until active; its buttons go in with
// makeMenuButton().
QWidget* makePanel(QWidget* row);
// The trigger eases into the open menu's look (active) and back.
void setTriggerActive(QAbstractButton& trigger, bool active);
// Opens or closes the menu, fading over 0.14 s; while open, its row is drawn above its
// neighbours and the panel's shadow spreads over them.
void showActionMenu(QWidget& menu, bool active);
// The trigger right-aligned, `insetX` from the right edge, and centred in a row `width` ×
// `height`; the open menu ends just left of it, above the text.
void placeActionMenu(QWidget& trigger, QWidget& menu, int width, int height, int insetX);
// A capsule action named `name`, titled by the text key `key`, added to `menu`.
InlineCapsuleActionButton* makeMenuButton(QWidget* menu, const QString& name, const QString& key,
                                          const QString& symbol, std::function<void()> action);

}  // namespace timeline_row_menu
}  // namespace ondara::app
