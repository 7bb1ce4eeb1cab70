/*
 * Turns the stored theme and appearance mode into the palettes, colours and light or dark scheme
 * the widgets use, and keeps them current while the application runs. AppearanceContext holds the
 * theme and mode read from the user defaults; DesktopColorScheme holds the desktop's own
 * preference, read from the settings portal over D-Bus. A change in either ends in
 * AppearanceContext's changed signal, the desktop's only while the mode is `system`, and the
 * handler set by installApplicationLook then builds the application palette anew. The platform's
 * palette must be stored before the first replacement, because the system mode falls back on it.
 */
#include "app/ui_kit/theme.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QEvent>
#include <QPalette>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <array>

#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

// Components run from 0 to 1, as QColor::fromRgbF expects, not from 0 to 255: a red of 0.96 comes
// out as about 245.
struct Rgb {
  double red, green, blue;
  QColor color(double opacity = 1.0) const { return QColor::fromRgbF(red, green, blue, opacity); }
};

// `raw` is the text kept in the settings, so changing one makes values already stored fall back to
// coral. `nameKey` is a key of the string tables, not a text to show.
struct ThemeEntry {
  AppTheme theme;
  const char* raw;
  const char* nameKey;
  Rgb main, deep, shadow;
};

// themeEntry indexes this table by the enum's value, so the rows must stand in the order of
// AppTheme's cases; a row out of place gives a theme another one's colours and raw text.
constexpr std::array<ThemeEntry, 6> kThemes{{
    {AppTheme::coral,
     "coral",
     "settings.theme.coral",
     {0.96, 0.28, 0.36},
     {0.83, 0.12, 0.26},
     {0.43, 0.11, 0.16}},
    {AppTheme::ocean,
     "ocean",
     "settings.theme.ocean",
     {0.16, 0.56, 0.96},
     {0.10, 0.38, 0.82},
     {0.06, 0.18, 0.48}},
    {AppTheme::forest,
     "forest",
     "settings.theme.forest",
     {0.18, 0.72, 0.44},
     {0.08, 0.52, 0.30},
     {0.04, 0.26, 0.16}},
    {AppTheme::twilight,
     "twilight",
     "settings.theme.twilight",
     {0.58, 0.32, 0.86},
     {0.42, 0.20, 0.68},
     {0.22, 0.10, 0.42}},
    {AppTheme::amber,
     "amber",
     "settings.theme.amber",
     {0.96, 0.62, 0.14},
     {0.82, 0.48, 0.06},
     {0.48, 0.26, 0.04}},
    {AppTheme::roseGold,
     "roseGold",
     "settings.theme.rose_gold",
     {0.86, 0.42, 0.52},
     {0.72, 0.28, 0.38},
     {0.42, 0.16, 0.22}},
}};

// Indexed by the enum's value in rawValue, so the order must match AppAppearanceMode: light at 0,
// dark at 1, system at 2.
constexpr std::array<std::pair<AppAppearanceMode, const char*>, 3> kModes{{
    {AppAppearanceMode::light, "light"},
    {AppAppearanceMode::dark, "dark"},
    {AppAppearanceMode::system, "system"},
}};

const ThemeEntry& themeEntry(AppTheme theme) { return kThemes[static_cast<std::size_t>(theme)]; }

// Built from a default palette, with the roles that matter here set by hand. Highlight and Link
// carry the theme's accent; the other colours are the same for each theme.
QPalette darkPalette(const QColor& accent) {
  QPalette palette;
  const QColor window(22, 26, 34);
  const QColor base(28, 34, 45);
  const QColor text(236, 238, 242);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, base);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(140, 146, 158));
  // A setColor without a group writes all the groups, so the disabled greys must come after the
  // general text colours above, which would otherwise overwrite them.
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 126, 138));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 126, 138));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 126, 138));
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent);
  return palette;
}

// The palette the platform gave the application before the look replaced it.
QPalette& platformPaletteStore() {
  static QPalette stored = QApplication::palette();
  return stored;
}

// Starts from the style's standard palette, so the roles not set here, such as the text and button
// colours, keep the style's values.
QPalette lightPalette(const QColor& accent) {
  QPalette palette = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
  palette.setColor(QPalette::Window, QColor(246, 247, 249));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent);
  return palette;
}

// Returns a copy, so a caller can recolour it without touching the stored palette.
QPalette platformPalette() { return platformPaletteStore(); }

}  // namespace

// Taken from the stored palette, since the Highlight of the application's current palette is the
// theme's accent once the look is installed.
QColor platformAccentColor() { return platformPalette().color(QPalette::Highlight); }

const std::array<AppTheme, 6>& allAppThemes() {
  static const std::array<AppTheme, 6> all{AppTheme::coral,    AppTheme::ocean, AppTheme::forest,
                                           AppTheme::twilight, AppTheme::amber, AppTheme::roseGold};
  return all;
}

const std::array<AppAppearanceMode, 3>& allAppAppearanceModes() {
  static const std::array<AppAppearanceMode, 3> all{
      AppAppearanceMode::light, AppAppearanceMode::dark, AppAppearanceMode::system};
  return all;
}

QString rawValue(AppTheme theme) { return QString::fromLatin1(themeEntry(theme).raw); }

QString rawValue(AppAppearanceMode mode) {
  return QString::fromLatin1(kModes[static_cast<std::size_t>(mode)].second);
}

// Compares exactly, case included, and gives nothing for an unknown text, so a caller can tell
// that from a stored coral; appThemeFromRaw hides the difference.
std::optional<AppTheme> appThemeFromRawValue(const QString& raw) {
  for (const auto& theme : kThemes) {
    if (raw == QLatin1String(theme.raw)) return theme.theme;
  }
  return std::nullopt;
}

std::optional<AppAppearanceMode> appAppearanceModeFromRawValue(const QString& raw) {
  for (const auto& [mode, text] : kModes) {
    if (raw == QLatin1String(text)) return mode;
  }
  return std::nullopt;
}

AppTheme appThemeFromRaw(const QString& raw) {
  return appThemeFromRawValue(raw).value_or(AppTheme::coral);
}

// An empty or unknown text means dark, not `system`: the desktop is followed only when "system" is
// stored.
AppAppearanceMode appAppearanceModeFromRaw(const QString& raw) {
  return appAppearanceModeFromRawValue(raw).value_or(AppAppearanceMode::dark);
}

// localizedString gives the key back when no table has it, so a theme without a text shows as,
// say, "settings.theme.coral".
QString localizedName(AppTheme theme) {
  return localizedString(QString::fromLatin1(themeEntry(theme).nameKey));
}

// The values are matched by position, so their order must follow the fields of AppThemePalette; a
// swapped pair would still compile.
AppThemePalette palette(AppTheme theme) {
  const ThemeEntry& e = themeEntry(theme);
  return {e.main.color(), e.main.color(0.16), e.deep.color(),
          e.main.color(), e.main.color(0.9),  e.shadow.color()};
}

QColor accentColor(AppTheme theme) { return themeEntry(theme).main.color(); }

AppTheme currentAppTheme() {
  return appThemeFromRaw(
      core::UserDefaults::standard().value(core::OndaraSettingKeys::appTheme).toString());
}

AppAppearanceMode currentAppAppearanceMode() {
  return appAppearanceModeFromRaw(
      core::UserDefaults::standard().value(core::OndaraSettingKeys::appAppearanceMode).toString());
}

ColorScheme colorScheme(AppAppearanceMode mode) {
  return isDarkAppearance(mode) ? ColorScheme::dark : ColorScheme::light;
}

// For `system` the portal's preference decides; without one, the platform's Window colour does. A
// window of (22, 26, 34) has lightness 28, the mean of its largest and smallest component, and
// counts as dark; (246, 247, 249) has about 247 and counts as light.
bool isDarkAppearance(AppAppearanceMode mode) {
  switch (mode) {
    case AppAppearanceMode::light:
      return false;
    case AppAppearanceMode::dark:
      return true;
    case AppAppearanceMode::system:
      break;
  }
  if (const auto preferred = DesktopColorScheme::shared().preferred()) {
    return *preferred == ColorScheme::dark;
  }
  return platformPalette().color(QPalette::Window).lightness() < 128;
}

// Asks the same sources in the same order as isDarkAppearance, so that the palette and the
// reported scheme agree; change the two together.
QPalette lookPalette(AppTheme theme, AppAppearanceMode mode) {
  const QColor accent = accentColor(theme);
  switch (mode) {
    case AppAppearanceMode::dark:
      return darkPalette(accent);
    case AppAppearanceMode::light:
      return lightPalette(accent);
    case AppAppearanceMode::system:
      break;
  }
  if (const auto preferred = DesktopColorScheme::shared().preferred()) {
    return *preferred == ColorScheme::dark ? darkPalette(accent) : lightPalette(accent);
  }
  // With no preference from the desktop, the platform's own colours stay and only the accent roles
  // are replaced.
  QPalette palette = platformPalette();
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent);
  return palette;
}

void applyLook(QWidget& widget, AppTheme theme, AppAppearanceMode mode) {
  widget.setPalette(lookPalette(theme, mode));
  // A child widget doesn't paint its own background by default, so the palette's Window colour
  // would not show without this.
  widget.setAutoFillBackground(true);
}

// Needs the application object. It may be called again: the palette is applied anew and the
// earlier change handler is replaced.
void installApplicationLook() {
  // Kept before the first replacement: the system mode reads it.
  platformPaletteStore();
  DesktopColorScheme::shared().followDesktop();
  installHouseScrollBars();
  auto& context = AppearanceContext::shared();
  const auto apply = [&context] {
    const QPalette palette = lookPalette(context.theme(), context.appearanceMode());
    QApplication::setPalette(palette);
    // Tooltips keep a palette of their own, which QApplication::setPalette does not reliably
    // reach.
    QToolTip::setPalette(palette);
  };
  // The portal's first answer needs the event loop, so in the system mode this may still use the
  // platform's colours; the answer then arrives through the changed signal.
  apply();
  static QMetaObject::Connection following;
  // Drops the handler of an earlier call, so that one change doesn't apply the look twice. On the
  // first call the connection is empty and this does nothing.
  QObject::disconnect(following);
  following = QObject::connect(&context, &AppearanceContext::changed, qApp, [apply] {
    apply();
    // A style sheet resolves its palette references when it is applied: apply each again.
    for (QWidget* widget : QApplication::allWidgets()) {
      if (!widget->styleSheet().isEmpty()) widget->setStyleSheet(widget->styleSheet());
    }
  });
}

namespace {

Q_LOGGING_CATEGORY(desktopLog, "ondara.desktop")

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalSettings[] = "org.freedesktop.portal.Settings";
constexpr char kAppearanceGroup[] = "org.freedesktop.appearance";
constexpr char kColorSchemeKey[] = "color-scheme";

// The portal wraps values in variants, Read once more than SettingChanged.
QVariant unwrapped(QVariant value) {
  while (value.canConvert<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
  return value;
}

}  // namespace

DesktopColorScheme& DesktopColorScheme::shared() {
  static DesktopColorScheme scheme;
  return scheme;
}

void DesktopColorScheme::followDesktop() { followDesktop(QDBusConnection::sessionBus()); }

// Calling again with the same bus does nothing; another bus replaces the one followed so far,
// while the event filter is installed just once.
void DesktopColorScheme::followDesktop(const QDBusConnection& bus) {
  // The connection is taken by value because connect and disconnect are not const; a copy refers
  // to the same underlying bus connection.
  const auto signal = [this](QDBusConnection on, bool follow) {
    const auto service = QString::fromLatin1(kPortalService);
    const auto path = QString::fromLatin1(kPortalPath);
    const auto interface = QString::fromLatin1(kPortalSettings);
    const auto name = QStringLiteral("SettingChanged");
    // The slot is matched by its text at run time, so renaming portalSignal or changing its
    // parameter breaks this without a compile error. A slot taking a QDBusMessage receives the
    // whole message, whatever its argument types.
    return follow ? on.connect(service, path, interface, name, this, SLOT(portalSignal(QDBusMessage)))
                  : on.disconnect(service, path, interface, name, this,
                                  SLOT(portalSignal(QDBusMessage)));
  };
  if (following_) {
    if (bus.name() == busName_) return;
    signal(QDBusConnection(busName_), false);
  } else if (qApp) {
    qApp->installEventFilter(this);
  }
  following_ = true;
  // Kept by name so that readPortal and a later switch of bus can look the connection up again.
  busName_ = bus.name();
  if (!bus.isConnected()) {
    qCInfo(desktopLog, "no session bus: the desktop's colour scheme is not followed");
    return;
  }
  if (!signal(bus, true)) {
    qCWarning(desktopLog, "the desktop portal's setting changes cannot be followed: %s",
              qPrintable(bus.lastError().message()));
  }
  // The signal reports only later changes, so the present value is asked for once. Subscribing
  // first leaves no gap in which a change could be missed.
  readPortal();
}

void DesktopColorScheme::portalSignal(const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  if (arguments.size() < 3) return;
  portalSettingChanged(arguments.at(0).toString(), arguments.at(1).toString(), arguments.at(2));
}

// Both the change signal and the reply to Read end here. A uint 1 wrapped in two variants is
// unwrapped to 1 and gives dark, 2 gives light; 0, another number or a value that isn't a number
// clears the preference, and the system mode goes back to the platform's palette.
void DesktopColorScheme::portalSettingChanged(const QString& group, const QString& key,
                                              const QVariant& value) {
  if (group != QLatin1String(kAppearanceGroup) || key != QLatin1String(kColorSchemeKey)) return;
  bool ok = false;
  const uint scheme = unwrapped(value).toUInt(&ok);
  if (!ok) return setPreferred(std::nullopt);
  setPreferred(scheme == 1   ? std::optional(ColorScheme::dark)
               : scheme == 2 ? std::optional(ColorScheme::light)
                             : std::nullopt);
}

// Installed on the application object, so it sees the events of its other objects too. It only
// observes: the base class returns false and the event goes on to its receiver.
bool DesktopColorScheme::eventFilter(QObject* watched, QEvent* event) {
  // Every window hears of a theme change: one reading for the lot.
  if (event->type() == QEvent::ThemeChange && !readPending_) {
    readPending_ = true;
    QTimer::singleShot(0, this, [this] {
      // Cleared before reading, so a theme change that comes while the portal is answering starts
      // another reading.
      readPending_ = false;
      readPortal();
    });
  }
  return QObject::eventFilter(watched, event);
}

void DesktopColorScheme::readPortal() {
  QDBusConnection bus(busName_);
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
      QString::fromLatin1(kPortalSettings), QStringLiteral("Read"));
  call << QString::fromLatin1(kAppearanceGroup) << QString::fromLatin1(kColorSchemeKey);
  // Answered later: start-up does not wait for the portal.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusMessage reply = w->reply();
    // An error, a timeout after 3000 ms or an empty reply leaves the last known preference in
    // place.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    portalSettingChanged(QString::fromLatin1(kAppearanceGroup),
                         QString::fromLatin1(kColorSchemeKey), reply.arguments().constFirst());
  });
}

// Emits only on a real difference, so a signal and a reply that report the same scheme cause one
// update. The value is stored first because listeners read it back through preferred().
void DesktopColorScheme::setPreferred(std::optional<ColorScheme> scheme) {
  if (scheme == preferred_) return;
  preferred_ = scheme;
  Q_EMIT changed();
}

AppearanceContext& AppearanceContext::shared() {
  static AppearanceContext context;
  return context;
}

ColorScheme currentColorScheme() { return AppearanceContext::shared().scheme(); }

bool currentSchemeIsLight() { return AppearanceContext::shared().isLight(); }

QColor currentAccentColor() { return AppearanceContext::shared().themePalette().accent; }

// Using DesktopColorScheme::shared() here also means that it is constructed before this object and
// so destroyed after it.
AppearanceContext::AppearanceContext() {
  reload();
  // The system appearance shows the desktop's scheme as it changes.
  connect(&DesktopColorScheme::shared(), &DesktopColorScheme::changed, this, [this] {
    // With a fixed light or dark mode the desktop's scheme has no effect on the look, so listeners
    // are spared the update.
    if (mode_ == AppAppearanceMode::system) Q_EMIT changed();
  });
  connect(&core::UserDefaults::standard(), &core::UserDefaults::changed, this,
          [this](const QString& key) {
            if (key == QLatin1String(core::OndaraSettingKeys::appTheme) ||
                key == QLatin1String(core::OndaraSettingKeys::appAppearanceMode))
              reload();
          });
}

// Compares the parsed values, not the stored texts: replacing an unknown mode text by "dark"
// changes nothing and stays silent. Both members are set before the signal, since the handlers
// read the theme and mode from this object.
void AppearanceContext::reload() {
  const AppTheme theme = currentAppTheme();
  const AppAppearanceMode mode = currentAppAppearanceMode();
  if (theme == theme_ && mode == mode_) return;
  theme_ = theme;
  mode_ = mode;
  Q_EMIT changed();
}

}  // namespace ondara::app
