#pragma once
// The platform's standard colours in the light and the dark appearance.

#include <QColor>

#include "app/ui_kit/theme.hpp"

namespace ondara::app::system_colors {

// Of the current appearance.
QColor blue();
QColor green();
QColor red();
QColor orange();
QColor yellow();
QColor purple();
// Of a given scheme.
QColor purple(ColorScheme scheme);
// sRGB (0.95, 0.62, 0.2): the canceled colour, the same in both appearances.
QColor canceled();

}  // namespace ondara::app::system_colors
