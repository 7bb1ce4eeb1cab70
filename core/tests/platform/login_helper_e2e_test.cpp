// The login helper as a process, started from its autostart entry the way a session starts it,
// in a temporary home: the application's settings decide whether an engine is started.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <chrono>
#include <thread>

#include "core/platform/app_folders.hpp"
#include "core/settings/login_items.hpp"
#include "support/core_home.hpp"
#include "support/engine_port.hpp"
#include "support/fake_engine.hpp"

namespace ondara::core {
namespace {

class LoginHelperTest : public testing::Test {
 protected:
  ~LoginHelperTest() override { stopStartedEngine(); }

  // Writes the application's settings file.
  void writeAppSettings(const QJsonObject& values) {
    const QString path = configFolder() + QStringLiteral("/settings.json");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(values).toJson());
  }
  QByteArray appSettingsBytes() {
    QFile file(configFolder() + QStringLiteral("/settings.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Registers the login item for the build's application and runs its Exec line.
  int runFromLoginItem() {
    LoginItemEnvironment environment = LoginItemEnvironment::current();
    environment.applicationExecutable = QStringLiteral(ONDARA_BUILD_ROOT "/bin/Ondara");
    const LoginItem item = LoginItem::loginHelper(environment);
    const auto failure = item.registerItem();
    EXPECT_FALSE(failure) << failure.value_or(QString()).toStdString();
    const QString entry = item.entryPath();
    EXPECT_TRUE(entry.startsWith(home_.path())) << entry.toStdString();
    QFile entryFile(entry);
    EXPECT_TRUE(entryFile.open(QIODevice::ReadOnly));
    const QStringList exec = readDesktopEntry(entryFile.readAll()).exec;
    EXPECT_EQ(exec.size(), 1);
    if (exec.isEmpty()) return -1;
    EXPECT_EQ(exec[0], QStringLiteral(ONDARA_BUILD_ROOT "/bin/OndaraLoginHelper"));
    QProcess helper;
    helper.setProgram(exec[0]);
    helper.setArguments(exec.mid(1));
    helper.start();
    EXPECT_TRUE(helper.waitForFinished(180'000));
    EXPECT_TRUE(helper.readAllStandardOutput().isEmpty());
    return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
  }

  std::optional<pid_t> pidFromFile() {
    QFile file(appSupportFolder() + QStringLiteral("/sidecar.pid"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const int pid = QString::fromUtf8(file.readAll()).trimmed().toInt(&ok);
    return ok && pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
  }

  void stopStartedEngine() {
    const auto pid = pidFromFile();
    if (!pid) return;
    ::kill(*pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::kill(*pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  test::CoreHome home_;
};

TEST_F(LoginHelperTest, NeverStoredSettingsStartNothing) {
  EXPECT_EQ(runFromLoginItem(), 0);
  EXPECT_EQ(pidFromFile(), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(configFolder() + QStringLiteral("/settings.json")));
}

TEST_F(LoginHelperTest, SwitchStoredAsTextCountsAsOff) {
  const test::ClosedLoopbackPort closed;  // no engine may listen on it
  const int port = closed.port();
  writeAppSettings(
      {{"settings.launchSidecarAtLogin", "true"}, {"settings.defaultSidecarPort", port}});
  EXPECT_EQ(runFromLoginItem(), 0);
  EXPECT_EQ(pidFromFile(), std::nullopt);
  httplib::Client client("127.0.0.1", port);
  EXPECT_FALSE(client.Get("/health"));
}

TEST_F(LoginHelperTest, ForeignServiceOnThePortFails) {
  test::FakeEngine foreign;
  foreign.answer("GET", "/health", {200, R"({"status":"ok","version":"9.9"})"});
  writeAppSettings(
      {{"settings.launchSidecarAtLogin", true}, {"settings.defaultSidecarPort", foreign.port()}});
  EXPECT_EQ(runFromLoginItem(), 1);
  EXPECT_EQ(pidFromFile(), std::nullopt);
}

TEST_F(LoginHelperTest, RunningEngineOfThisProductIsAdopted) {
  test::FakeEngine engine;
  engine.answerAsOndara();
  writeAppSettings(
      {{"settings.launchSidecarAtLogin", true}, {"settings.defaultSidecarPort", engine.port()}});
  EXPECT_EQ(runFromLoginItem(), 0);
  EXPECT_EQ(pidFromFile(), std::nullopt);
  const auto asked = engine.requestsTo("/health").size();
  EXPECT_GT(asked, 0u);

  // The switch copied at this login does not outlive the application's value.
  writeAppSettings({{"settings.defaultSidecarPort", engine.port()}});
  EXPECT_EQ(runFromLoginItem(), 0);
  EXPECT_EQ(engine.requestsTo("/health").size(), asked);
}

TEST_F(LoginHelperTest, SwitchOnStartsAnEngineThatOutlivesTheHelper) {
  int port = 0;
  QByteArray before;
  int status = -1;
  // The engine takes the port of the settings: a start whose engine could not listen there
  // (another process had bound it first) is made again on a fresh port.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    port = test::claimEnginePort();
    writeAppSettings(
        {{"settings.launchSidecarAtLogin", true}, {"settings.defaultSidecarPort", port}});
    before = appSettingsBytes();
    status = runFromLoginItem();
    if (status == 0 || !test::engineCouldNotListen(port)) break;
  }
  EXPECT_EQ(status, 0);
  const auto pid = pidFromFile();
  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(QFile(appSupportFolder() + QStringLiteral("/sidecar.pid"))
                  .fileName()
                  .startsWith(home_.path()));
  EXPECT_EQ(::kill(*pid, 0), 0);
  httplib::Client client("127.0.0.1", port);
  const auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(appSettingsBytes(), before);
  // The helper kept its copy of the settings in a file of its own.
  EXPECT_TRUE(QFileInfo::exists(configFolder() + QStringLiteral("/login-helper/settings.json")));
}

TEST_F(LoginHelperTest, PortOutsideTheRangeUsesTheDefaultPort) {
  // Only the port choice is looked at: a fake engine of this product holds 19280 when it is free.
  httplib::Client probe("127.0.0.1", 19280);
  if (probe.Get("/health")) GTEST_SKIP() << "port 19280 is in use on this machine";
  writeAppSettings({{"settings.launchSidecarAtLogin", true}, {"settings.defaultSidecarPort", 80}});
  httplib::Server server;
  int hits = 0;
  server.Get("/health", [&](const httplib::Request&, httplib::Response& response) {
    ++hits;
    response.set_content(R"({"status":"ok","version":"0.0.0-test","engine":"ondara-sidecar"})",
                         "application/json");
  });
  if (!server.bind_to_port("127.0.0.1", 19280)) GTEST_SKIP() << "port 19280 cannot be bound";
  std::thread serving([&] { server.listen_after_bind(); });
  const int status = runFromLoginItem();
  server.stop();
  serving.join();
  EXPECT_GT(hits, 0);
  EXPECT_NE(status, -1);
}

}  // namespace
}  // namespace ondara::core
