// The desktop's colour scheme over a real bus: a private dbus-daemon, a stand-in portal that owns
// the portal's name and sends its SettingChanged signal, and the look following it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include "app/ui_kit/theme.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

// A private bus daemon carries a signal from one named connection to another, and the shared
// desktop scheme object is pointed at the receiving one. Setup must read the daemon's address
// before either connection can open. Because the scheme object outlives the test, teardown points
// it back at the session bus and restores the earlier preference before the connections and the
// daemon go away.
class DesktopPortalBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    // Skipping here bypasses the test body, but teardown still runs, with no daemon started.
    if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    // Without forking, the daemon stays the process held here, so killing it really ends it.
    daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--print-address"),
                           QStringLiteral("--nofork")});
    ASSERT_TRUE(daemon_.waitForStarted());
    // Output may arrive in pieces, so this waits for a whole line. It also stops when waiting
    // fails; with no output the address is empty and the assertion below ends setup.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead()) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
    auto portal = QDBusConnection::connectToBus(address_, QStringLiteral("kit.portal"));
    ASSERT_TRUE(portal.isConnected());
    ASSERT_TRUE(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    app_ = QDBusConnection::connectToBus(address_, QStringLiteral("kit.app"));
    ASSERT_TRUE(app_.isConnected());
  }

  void TearDown() override {
    auto& desktop = DesktopColorScheme::shared();
    desktop.followDesktop(QDBusConnection::sessionBus());
    // Maps the saved preference back to the portal's number: none gives 0, dark 1, light 2.
    desktop.portalSettingChanged(QStringLiteral("org.freedesktop.appearance"),
                                 QStringLiteral("color-scheme"),
                                 QVariant(!before_ ? 0u : *before_ == ColorScheme::dark ? 1u : 2u));
    QDBusConnection::disconnectFromBus(QStringLiteral("kit.app"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kit.portal"));
    daemon_.kill();
    daemon_.waitForFinished();
  }

  // The stand-in portal's signal with `value` as the scheme.
  static void send(uint value) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    // The inner wrapper makes the value travel as a D-Bus variant rather than a bare unsigned
    // integer.
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant(value)));
    // Looks up the connection opened in setup by its name, which stays registered until teardown
    // disconnects it.
    ASSERT_TRUE(QDBusConnection(QStringLiteral("kit.portal")).send(signal));
  }

  // Lets the bus deliver until the look shows `scheme` (bounded: a lost signal fails the test).
  static bool showsWithin(ColorScheme scheme) {
    return core::test::spinUntil([&] { return AppearanceContext::shared().scheme() == scheme; },
                                 std::chrono::seconds(30));
  }

  QProcess daemon_;
  QString address_;
  QDBusConnection app_{QString()};
  // Read while the fixture is constructed, before the test changes the shared object.
  std::optional<ColorScheme> before_ = DesktopColorScheme::shared().preferred();
};

TEST_F(DesktopPortalBusTest, TheSystemAppearanceFollowsThePortalsSignalOverTheBus) {
  const test::StoredAppearance system(AppAppearanceMode::system);
  DesktopColorScheme::shared().followDesktop(app_);
  // Each value differs from the one before, so the second and third waits cannot be met by the
  // scheme left from the previous step.
  for (const auto& [value, scheme] : {std::pair{1u, ColorScheme::dark}, {2u, ColorScheme::light},
                                      {1u, ColorScheme::dark}}) {
    send(value);
    EXPECT_TRUE(showsWithin(scheme)) << value;
    EXPECT_EQ(DesktopColorScheme::shared().preferred(), scheme) << value;
  }
}

}  // namespace
}  // namespace ondara::app
