/*
 * Gives fixed colour pairs, chosen by the appearance at the moment of each call, so a colour that
 * a caller stores does not follow a later change.
 */
#include "app/ui_kit/system_colors.hpp"

namespace ondara::app::system_colors {
namespace {
bool dark() { return currentColorScheme() == ColorScheme::dark; }
}  // namespace

QColor blue() { return dark() ? QColor(10, 132, 255) : QColor(0, 122, 255); }
QColor green() { return dark() ? QColor(48, 209, 88) : QColor(52, 199, 89); }
QColor red() { return dark() ? QColor(255, 69, 58) : QColor(255, 59, 48); }
QColor orange() { return dark() ? QColor(255, 159, 10) : QColor(255, 149, 0); }
QColor yellow() { return dark() ? QColor(255, 214, 10) : QColor(255, 204, 0); }
QColor purple() { return purple(currentColorScheme()); }
// For painting in a scheme the caller already holds, without asking for the current one.
QColor purple(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
}
QColor canceled() { return QColor::fromRgbF(0.95, 0.62, 0.2); }

}  // namespace ondara::app::system_colors
