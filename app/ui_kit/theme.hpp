#pragma once
// The look of the application: the colour theme, the appearance mode and the palette they give.

#include <QColor>
#include <QString>

class QWidget;

namespace ondara::app {

enum class AppTheme { coral, ocean, forest, twilight, amber, roseGold };
enum class AppAppearanceMode { light, dark, system };

// The stored raw values ("coral", "dark", ...); an unknown text gives the default.
AppTheme appThemeFromRaw(const QString& raw);
AppAppearanceMode appAppearanceModeFromRaw(const QString& raw);

// The theme's main colour, the tint of everything the window shows.
QColor accentColor(AppTheme theme);

// The stored "appTheme" and "settings.appAppearanceMode" of the standard user defaults.
AppTheme currentAppTheme();
AppAppearanceMode currentAppAppearanceMode();

// Whether `mode` shows the dark colours (the system mode follows the application palette).
bool isDarkAppearance(AppAppearanceMode mode);

// Gives `widget` and its children the palette of the theme and appearance.
void applyLook(QWidget& widget, AppTheme theme, AppAppearanceMode mode);

}  // namespace ondara::app
