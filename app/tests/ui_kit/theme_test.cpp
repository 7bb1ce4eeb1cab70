// The system appearance follows the desktop portal's colour scheme while the application runs,
// through the palette of the application and the appearance context every view redraws on; the
// light and dark appearances keep their own colours.
#include "app/ui_kit/theme.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusVariant>
#include <QSignalSpy>

#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Stores an appearance for one test and gives the desktop's scheme back afterwards.
class DesktopSchemeTest : public ::testing::Test {
 protected:
  DesktopSchemeTest()
      : key_(QString::fromLatin1(core::OndaraSettingKeys::appAppearanceMode)),
        before_(core::UserDefaults::standard().value(key_)),
        desktopBefore_(DesktopColorScheme::shared().preferred()) {}
  ~DesktopSchemeTest() override {
    desktop(!desktopBefore_ ? 0u : *desktopBefore_ == ColorScheme::dark ? 1u : 2u);
    auto& defaults = core::UserDefaults::standard();
    if (before_.isValid()) {
      defaults.setValue(key_, before_);
    } else {
      defaults.remove(key_);
    }
  }

  void appearance(AppAppearanceMode mode) {
    core::UserDefaults::standard().setValue(key_, rawValue(mode));
  }
  // The portal's signal with `value` as its scheme.
  static void desktop(uint value) {
    DesktopColorScheme::shared().portalSettingChanged(kGroup, kKey, QVariant(value));
  }
  static bool windowIsDark() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
  }

  QString key_;
  QVariant before_;
  std::optional<ColorScheme> desktopBefore_;
};

TEST_F(DesktopSchemeTest, TheSystemAppearanceFollowsTheDesktopWhileItRuns) {
  appearance(AppAppearanceMode::system);
  desktop(0);
  QSignalSpy redraws(&AppearanceContext::shared(), &AppearanceContext::changed);
  for (const bool dark : {true, false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    desktop(dark ? 1 : 2);
    EXPECT_EQ(isDarkAppearance(AppAppearanceMode::system), dark);
    EXPECT_EQ(AppearanceContext::shared().isLight(), !dark);
    EXPECT_EQ(windowIsDark(), dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight),
              accentColor(AppearanceContext::shared().theme()));
  }
  EXPECT_EQ(redraws.count(), 3);
  // The answer of the portal's Read, wrapped once more, says the same.
  DesktopColorScheme::shared().portalSettingChanged(
      kGroup, kKey, QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(2u)))));
  EXPECT_FALSE(windowIsDark());
  // Other settings and an unchanged scheme redraw nothing.
  DesktopColorScheme::shared().portalSettingChanged(kGroup, QStringLiteral("accent-color"),
                                                    QVariant(1u));
  desktop(2);
  EXPECT_EQ(redraws.count(), 4);
  // Without a preference the platform's palette stands.
  desktop(0);
  EXPECT_FALSE(DesktopColorScheme::shared().preferred().has_value());
}

TEST_F(DesktopSchemeTest, TheLightAndDarkAppearancesKeepTheirColours) {
  for (const auto mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    const bool dark = mode == AppAppearanceMode::dark;
    appearance(mode);
    desktop(dark ? 2 : 1);
    QSignalSpy redraws(&AppearanceContext::shared(), &AppearanceContext::changed);
    desktop(dark ? 1 : 2);
    desktop(dark ? 2 : 1);
    EXPECT_EQ(redraws.count(), 0);
    EXPECT_EQ(isDarkAppearance(mode), dark);
    EXPECT_EQ(windowIsDark(), dark);
  }
}

}  // namespace
}  // namespace ondara::app
