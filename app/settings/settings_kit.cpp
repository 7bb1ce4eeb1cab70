/*
 * Derives a badge's tint from the very text it displays, so rewording or translating that text can
 * change its colour: a label without one of the English words tested here falls through to blue.
 */
#include "app/settings/settings_kit.hpp"

namespace ondara::app {

SettingsBadgeTint settingsToggleBadgeTint(const QString& badge) {
  if (badge == QLatin1String("Live")) return SettingsBadgeTint::green;
  if (badge.contains(QLatin1String("Next")) || badge.contains(QLatin1String("Restart"))) {
    return SettingsBadgeTint::orange;
  }
  if (badge == QLatin1String("Shared")) return SettingsBadgeTint::accent;
  return SettingsBadgeTint::blue;
}

SettingsBadgeTint settingsSliderBadgeTint(const QString& badge) {
  if (badge == QLatin1String("Live")) return SettingsBadgeTint::green;
  if (badge == QLatin1String("Saved")) return SettingsBadgeTint::accent;
  return SettingsBadgeTint::blue;
}

}  // namespace ondara::app
