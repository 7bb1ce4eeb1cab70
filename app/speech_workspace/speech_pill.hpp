#pragma once
// The speech screen's kit pills: titled with the text of a key and named for lookup.

#include <QString>

#include "app/ui_kit/pill_buttons.hpp"

namespace ondara::app {

// A kit pill titled with the text of `key` (a text that is no key shows as it is).
PillButton* namedPill(PillStyle style, const QString& key, const QString& symbol,
                      const QString& name, QWidget* parent);

}  // namespace ondara::app
