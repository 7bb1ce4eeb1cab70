#pragma once
// The shared pieces of the settings pages that are rules rather than drawing: the colour a row's
// status badge takes from its display text.

#include <QString>

namespace ondara::app {

enum class SettingsBadgeTint { green, orange, accent, blue };

// A toggle row's badge, first match wins, case-sensitive: exactly "Live" green; containing
// "Next" or "Restart" orange; exactly "Shared" the accent; anything else blue.
SettingsBadgeTint settingsToggleBadgeTint(const QString& badge);
// A slider row's badge: exactly "Live" green, exactly "Saved" the accent, anything else blue.
SettingsBadgeTint settingsSliderBadgeTint(const QString& badge);

}  // namespace ondara::app
