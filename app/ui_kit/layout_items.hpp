#pragma once
// Emptying a layout that is built anew: every item leaves it, nested layouts are emptied the same
// way, and each widget is hidden at once and deleted on a later loop turn (so a button of it may
// be the sender).

class QLayout;

namespace ondara::app {

void deleteLayoutItemsLater(QLayout* layout);

}  // namespace ondara::app
