// The system integrations in a temporary home: agent tools found through the home's PATH and
// folders, the launcher counted only when executable, and the Hermes installer run as a real
// script with the exact arguments and the integrations' own environment.
#include "app/agent_api_status_view/agent_integrations.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>

#include "core/agent/hermes_provider_installer.hpp"
#include "core/export/save_panel_presenter.hpp"
#include "core/settings/settings.hpp"
#include "support/agent_home.hpp"
#include "support/event_wait.hpp"
#include "support/qt_print.hpp"

namespace ondara::app {
namespace {

using T = core::OndaraAgentSkillTarget;

// Stands in for the desktop: it opens nothing and notes each call as a verb and a path, so a test
// can compare what was asked for and in which order. openFolder returns true, so the caller takes
// the request as done.
class RecordingShell final : public core::DesktopShell {
 public:
  bool openFolder(const QString& path) override {
    calls << QStringLiteral("open ") + path;
    return true;
  }
  void revealFile(const QString& path) override { calls << QStringLiteral("reveal ") + path; }
  QStringList calls;
};

class AgentIntegrationsTest : public ::testing::Test {
 protected:
  // Builds the integrations over the temporary home. They hold a plain pointer to shell_, so the
  // result must not outlive the fixture.
  std::unique_ptr<AgentIntegrations> make() {
    SystemAgentIntegrationsOptions options;
    options.homeDirectory = home_.path();
    // The mark is set in this environment, not in the test process, so a script that prints it
    // shows which environment it was given.
    const core::Environment environment = home_.with("ONDARA_TEST_MARK", "from-integrations");
    options.environment = [environment] { return environment; };
    options.hermesInstallerScript = home_.file("installer/install-hermes-provider.sh");
    options.desktop = &shell_;
    return makeSystemAgentIntegrations(std::move(options));
  }
  core::test::AgentHome home_;
  RecordingShell shell_;
};

TEST_F(AgentIntegrationsTest, ToolsAndTheLauncherAreFoundInTheHome) {
  // Codex is present as a command, Claude Code just by a settings file in its folder, and Cursor
  // not at all, which makes it the negative case.
  home_.writeCommand("codex", core::test::fakeCodexScript());
  home_.write(".claude/settings.json", "{}\n");
  // Mode 0644 has no execute bit, so the first launcher check must fail. Adding the bit to the
  // same file must then turn the answer, which rules out a remembered result.
  home_.write("bin/ondara-mcp", "#!/bin/sh\n", 0644);
  const auto integrations = make();
  const QString home = integrations->homeDirectory();
  const auto environment = integrations->environment();
  // A command on the path is searched for only off the window thread.
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                return integrations->isRuntimeInstalled(T::codex, home, environment, std::nullopt);
              }).get());
  EXPECT_TRUE(integrations->isRuntimeInstalled(T::claudeCode, home, environment, std::nullopt));
  EXPECT_FALSE(integrations->isRuntimeInstalled(T::cursor, home, environment, std::nullopt));
  const QUrl launcher = QUrl::fromLocalFile(home_.file("bin/ondara-mcp"));
  EXPECT_FALSE(integrations->isLauncherAvailable(launcher));
  QFile::setPermissions(launcher.toLocalFile(),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_TRUE(integrations->isLauncherAvailable(launcher));
  // A folder normally carries the execute bit too, so a test of that bit alone would accept bin as
  // a launcher.
  EXPECT_FALSE(integrations->isLauncherAvailable(QUrl::fromLocalFile(home_.file("bin"))));
  EXPECT_EQ(integrations->channel(), core::AppDistributionChannel::website);
}

// The environment handed back with a folder grant is read after the panel closed.
TEST_F(AgentIntegrationsTest, AChosenFolderComesWithTheEnvironmentReadAfterThePanel) {
  QTemporaryDir dir;
  core::UserDefaults defaults(dir.filePath("settings.json"));
  QDir().mkpath(dir.filePath(".cursor"));
  QString mark = QStringLiteral("before");
  SystemAgentIntegrationsOptions options;
  options.homeDirectory = dir.path();
  // The lambda holds mark by reference, so its answer depends on when it is called: "before" until
  // the panel callback has run, "after" from then on.
  options.environment = [&mark] { return core::Environment{{"ONDARA_TEST_MARK", mark}}; };
  options.defaults = &defaults;
  options.panel = AgentDirectoryPanel{[&](const AgentDirectoryPanel::Options&) {
    mark = QStringLiteral("after");
    return std::optional<QString>(dir.filePath(".cursor"));
  }};
  const auto integrations = makeSystemAgentIntegrations(std::move(options));
  const std::optional<AgentDirectoryChoice> choice = integrations->chooseDirectory(T::cursor);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->first.value("ONDARA_TEST_MARK"), QStringLiteral("after"));
}

TEST_F(AgentIntegrationsTest, TheHermesInstallerGetsTheExactArgumentsAndOurEnvironment) {
  // printf repeats its format for each argument, so argv.txt gets the working folder, the mark and
  // then one line per argument. A value split at its space would show up as two lines.
  home_.write("installer/install-hermes-provider.sh",
              "printf '%s\\n' \"$PWD\" \"$ONDARA_TEST_MARK\" \"$@\" > \"$HOME/argv.txt\"\n"
              "echo installed\n");
  const auto integrations = make();
  const auto script = integrations->hermesInstallerScript();
  ASSERT_TRUE(script.has_value());
  HermesInstallRequest request;
  request.scriptPath = *script;
  request.baseURL = "http://127.0.0.1:8765/";
  request.ttsModelID = "kokoro";
  // A value with a leading dash and, below, one with a space must reach the script unchanged as
  // single arguments.
  request.language = "-en";
  request.sttModelID = "whisper";
  request.voiceValue = "a b";
  // echo ends its line with a newline and the expected text has none, so the output comes back
  // trimmed.
  EXPECT_EQ(integrations->runHermesInstaller(request), "installed");
  const QStringList lines =
      QString::fromUtf8(home_.read("argv.txt")).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines, (QStringList{home_.file("installer"), "from-integrations", "--base-url",
                                "http://127.0.0.1:8765/", "--tts-model", "kokoro", "--tts-language",
                                "-en", "--stt-model", "whisper", "--voice", "a b"}));
}

TEST_F(AgentIntegrationsTest, RevealSelectsThePathThroughTheDesktopShell) {
  make()->revealFile(home_.file("skills/ondara"));
  EXPECT_EQ(shell_.calls, QStringList{QStringLiteral("reveal ") + home_.file("skills/ondara")});
}

TEST_F(AgentIntegrationsTest, TheHermesInstallerStopsWaitingOnTheRequestsDetachment) {
  home_.write("installer/install-hermes-provider.sh", "echo started > \"$HOME/ran.txt\"\n");
  const auto integrations = make();
  HermesInstallRequest request;
  request.scriptPath = *integrations->hermesInstallerScript();
  request.baseURL = "http://127.0.0.1:8765/";
  request.detachment = std::make_shared<core::hermes_provider::InstallDetachment>();

  // Detached before it starts (the app quit first): the script never runs.
  request.detachment->detach();
  EXPECT_THROW(integrations->runHermesInstaller(request), core::HermesProviderInstallError);
  ASSERT_FALSE(QFile::exists(home_.file("ran.txt")));

  // Detached while it runs: the run returns and the script goes on to its end. The script hands
  // its pid through a pipe, so reading it means the script runs.
  const QString fifo = home_.file("pid.fifo");
  // Opening a pipe blocks until the other end is opened as well, so script and test meet here
  // without a timed wait.
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  home_.write("installer/install-hermes-provider.sh",
              ("echo $$ > '" + fifo + "'\nwhile [ ! -e \"$HOME/go\" ]; do sleep 0.05; done\n" +
               "echo finished > \"$HOME/ran.txt\"\n")
                  .toUtf8());
  // The earlier detachment is already used up and would stop this run before its script started.
  request.detachment = std::make_shared<core::hermes_provider::InstallDetachment>();
  auto run =
      std::async(std::launch::async, [&] { return integrations->runHermesInstaller(request); });
  pid_t pid = -1;
  std::ifstream(fifo.toStdString()) >> pid;
  // A failed read would leave -1 or 0, and kill() takes those as whole groups of processes, so the
  // pid is checked before use.
  ASSERT_GT(pid, 0);
  request.detachment->detach();
  const bool returned = run.wait_for(core::test::kWaitLimit) == std::future_status::ready;
  // The future from std::async waits in its destructor, so a script still looping would hang the
  // test at the failed assertion below. Killing it lets the run end.
  if (!returned) ::kill(pid, SIGKILL);
  ASSERT_TRUE(returned);
  EXPECT_THROW(run.get(), core::HermesProviderInstallError);
  // Signal 0 sends nothing and just asks whether the process exists. This must come before "go" is
  // written, while the script is still held in its loop.
  EXPECT_EQ(::kill(pid, 0), 0);
  home_.write("go", "");
  EXPECT_TRUE(core::test::spinUntil([&] { return home_.read("ran.txt") == "finished\n"; }));
}

}  // namespace
}  // namespace ondara::app
