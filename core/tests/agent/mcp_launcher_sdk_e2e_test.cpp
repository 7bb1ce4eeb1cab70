// The official MCP TypeScript client starts the Cursor entry the installer wrote, through the
// built launcher, against a real engine whose state lives in the temporary home's default folder
// (tests/e2e/mcp_sdk/launcher_check.mjs; scripts/test.sh installs its packages with npm ci).

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include "core/agent/mcp_installer.hpp"
#include "core/support/child_process.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"

namespace ondara::core {
namespace {

// Processes of the MCP server started with this home.
QStringList desksOf(const QString& home) {
  QStringList found;
  // The kernel joins a process's arguments with NUL bytes and puts the program path first, so a
  // prefix test on the raw bytes is enough to recognise the server.
  const QByteArray desk =
      QFile::encodeName(QStringLiteral(ONDARA_BUILD_ROOT "/bin/ondara-mcp-desk"));
  // The listing also holds folders that are no process, such as sys. They have no cmdline file, so
  // the open below fails and they drop out without a check of the name.
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
    QFile environ(QStringLiteral("/proc/") + pid + QStringLiteral("/environ"));
    // A process can end between the listing and this open, and another user's environ cannot be
    // read. Both are skipped rather than reported.
    if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly)) continue;
    if (!cmdline.readAll().startsWith(desk)) continue;
    // Each environ entry ends in a NUL. Including it in the search makes the home match in full,
    // so /tmp/a does not also find a server started with /tmp/ab.
    if (environ.readAll().contains("HOME=" + QFile::encodeName(home) + '\0')) found << pid;
  }
  return found;
}

TEST(McpLauncherSdk, AnAgentToolStartsTheInstalledEntry) {
  const QString checkFolder = QStringLiteral(ONDARA_SOURCE_ROOT "/tests/e2e/mcp_sdk");
  // An assertion, because without the npm packages the script could only fail later with a less
  // helpful message.
  ASSERT_TRUE(QFileInfo::exists(checkFolder + "/node_modules/@modelcontextprotocol/sdk"))
      << "run npm ci --prefer-offline in " << checkFolder.toStdString();
  test::CoreHome home;
  test::EngineRunner engine(home);
  const QString base = engine.baseURL().toString();

  // The installer writes Cursor's entry for the built launcher link into the home.
  const QString launcher = QStringLiteral(ONDARA_BUILD_ROOT "/bin/ondara-mcp");
  const Environment agentEnvironment{{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
  OndaraMCPInstaller installer(home.path(), agentEnvironment);
  // The address is installed with a trailing slash but queried without one below, so the status
  // check also shows that the two spellings count as the same entry.
  EXPECT_EQ(installer.install(OndaraAgentSkillTarget::cursor, launcher, base + "/"), std::nullopt);
  const QString config = home.file(".cursor/mcp.json");
  ASSERT_TRUE(config.startsWith(home.path() + "/"));
  EXPECT_EQ(installer.status(OndaraAgentSkillTarget::cursor, launcher, base),
            OndaraMCPInstallStatus::installed);

  ChildProcess::Options options;
  options.captureStdout = true;
  options.captureStderr = true;
  // HOME ties the child to the temporary home, and it is also the mark by which desksOf finds
  // servers left over from this run.
  options.environment = Environment{{"HOME", home.path()},
                                    {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                    {"ONDARA_MCP_CONFIG", config}};
  ChildProcess node(QStringLiteral("/usr/bin/node"), {checkFolder + "/launcher_check.mjs"},
                    options);
  ASSERT_TRUE(node.start());
  const int status = node.wait();
  const std::string output = node.standardOutput().toStdString();
  const std::string errors = node.standardError().toStdString();
  EXPECT_EQ(status, 0) << output << errors;
  // A zero exit status alone would not show that the script got as far as its success message, so
  // both are required.
  EXPECT_NE(output.find("launcher sdk check passed"), std::string::npos) << output << errors;
  // The client has exited by now, so any server still carrying this home was left behind. Servers
  // of other homes do not disturb the result.
  EXPECT_EQ(desksOf(home.path()), QStringList{});

  // The engine's request audit names the tool.
  QFile tokenFile(engine.stateDirectory() + "/.api-token");
  ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
  // The file's bytes go into a request header, where a trailing line break must not appear, hence
  // the trim.
  const std::string token = tokenFile.readAll().trimmed().toStdString();
  httplib::Client client("127.0.0.1", engine.port());
  const auto answer = client.Get("/v1/audit/requests?caller=mcp:Cursor",
                                 httplib::Headers{{"X-Ondara-Token", token}});
  ASSERT_TRUE(answer) << "no answer";
  ASSERT_EQ(answer->status, 200) << answer->body;
  const nlohmann::json page = nlohmann::json::parse(answer->body);
  bool named = false;
  // A missing data member reads as an empty list, so the test then fails on the expectation below,
  // with the body printed, instead of on an exception.
  for (const auto& record : page.value("data", nlohmann::json::array())) {
    named = named || record.value("caller", std::string()) == "mcp:Cursor";
  }
  EXPECT_TRUE(named) << answer->body;
}

}  // namespace
}  // namespace ondara::core
