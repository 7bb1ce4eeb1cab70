#pragma once
// The look of the application: the six accent themes with their palettes, the appearance mode,
// and the one appearance context every view reads them from (with a change signal).

#include <QColor>
#include <QDBusMessage>
#include <QObject>
#include <QPalette>
#include <QString>
#include <array>
#include <optional>

class QWidget;

class QDBusConnection;

namespace ondara::app {

enum class AppTheme { coral, ocean, forest, twilight, amber, roseGold };
enum class AppAppearanceMode { light, dark, system };
// The scheme colours resolve against: light, or anything else (dark).
enum class ColorScheme { light, dark };

const std::array<AppTheme, 6>& allAppThemes();
const std::array<AppAppearanceMode, 3>& allAppAppearanceModes();
QString rawValue(AppTheme theme);
QString rawValue(AppAppearanceMode mode);
// The case of a stored raw value, or nothing.
std::optional<AppTheme> appThemeFromRawValue(const QString& raw);
std::optional<AppAppearanceMode> appAppearanceModeFromRawValue(const QString& raw);
// The same with the defaults for anything else: coral, dark.
AppTheme appThemeFromRaw(const QString& raw);
AppAppearanceMode appAppearanceModeFromRaw(const QString& raw);

// The theme's display name in the effective language ("settings.theme.<raw>", rose gold under
// "settings.theme.rose_gold").
QString localizedName(AppTheme theme);

struct AppThemePalette {
  QColor accent;
  QColor accentSoft;  // the main colour at 0.16
  QColor accentDeep;
  QColor accentSolid;  // the same as accent
  QColor accentGlow;   // the main colour at 0.9
  QColor accentShadow;
};
AppThemePalette palette(AppTheme theme);
// The theme's main colour.
QColor accentColor(AppTheme theme);

// The stored "appTheme" and "settings.appAppearanceMode" of the standard user defaults.
AppTheme currentAppTheme();
AppAppearanceMode currentAppAppearanceMode();

// Whether `mode` shows the dark colours (the system mode follows the desktop's preferred scheme,
// else the platform's palette).
bool isDarkAppearance(AppAppearanceMode mode);
ColorScheme colorScheme(AppAppearanceMode mode);

// The palette of the theme and appearance: the dark or light colours with the accent as
// highlight and link; the system mode takes those of the desktop's preferred scheme, else the
// platform's palette.
QPalette lookPalette(AppTheme theme, AppAppearanceMode mode);
// Gives `widget` and its children the palette of the theme and appearance.
void applyLook(QWidget& widget, AppTheme theme, AppAppearanceMode mode);
// Gives the application the house scroll bars and the palette of AppearanceContext::shared(),
// and keeps the palette following the context, so every window, and every reader of
// QApplication::palette(), shows the scheme. Once, after the QApplication exists.
void installApplicationLook();

// The colour scheme the desktop prefers, from the desktop portal's appearance setting
// "color-scheme" (1 dark, 2 light; 0 or an unreadable value prefers none). The system appearance
// shows it while it runs. Main thread only.
class DesktopColorScheme final : public QObject {
  Q_OBJECT

 public:
  static DesktopColorScheme& shared();

  std::optional<ColorScheme> preferred() const { return preferred_; }
  // Reads the portal's setting over the session bus and follows its changes, reading it again
  // on every theme change of the platform. Without a bus or a portal nothing is preferred.
  void followDesktop();
  // The same over `bus`; a later call moves to its bus. The application follows the session bus.
  void followDesktop(const QDBusConnection& bus);
  // A setting of the portal with its value (the portal's SettingChanged signal).
  void portalSettingChanged(const QString& group, const QString& key, const QVariant& value);

 Q_SIGNALS:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  // The portal's SettingChanged (group, key, value): the bus refuses a slot with a variant
  // argument, so the message comes whole.
  void portalSignal(const QDBusMessage& message);

 private:
  DesktopColorScheme() = default;
  void readPortal();
  void setPreferred(std::optional<ColorScheme> scheme);

  std::optional<ColorScheme> preferred_;
  bool following_ = false;
  bool readPending_ = false;
  QString busName_;
};

// The theme and appearance the window shows, followed from the standard user defaults. Views
// read it and redraw on changed(). Main thread only.
class AppearanceContext final : public QObject {
  Q_OBJECT

 public:
  static AppearanceContext& shared();

  AppTheme theme() const { return theme_; }
  AppAppearanceMode appearanceMode() const { return mode_; }
  ColorScheme scheme() const { return colorScheme(mode_); }
  bool isLight() const { return scheme() == ColorScheme::light; }
  AppThemePalette themePalette() const { return palette(theme_); }

 Q_SIGNALS:
  void changed();

 private:
  AppearanceContext();
  void reload();

  AppTheme theme_ = AppTheme::coral;
  AppAppearanceMode mode_ = AppAppearanceMode::dark;
};

// The platform's own accent (its selection colour), whatever theme the look applies.
QColor platformAccentColor();

// What AppearanceContext::shared() shows now: its colour scheme, whether that is the light one,
// and the main colour of its theme.
ColorScheme currentColorScheme();
bool currentSchemeIsLight();
QColor currentAccentColor();

}  // namespace ondara::app
