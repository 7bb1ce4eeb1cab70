// The connection snippets: the launcher's location, the manual MCP block, the job-event command
// (also streamed for real from the engine) and the folder prompt behind a scripted panel.

#include "app/agent/agent_connection_snippets.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/engine_view_model.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"

namespace ondara::app {
namespace {

using core::OndaraAgentDirectoryError;
using T = core::OndaraAgentSkillTarget;

// An installed program looks under its prefix in share/ondara. Otherwise a program inside the
// checkout uses the launcher beside it, and one elsewhere uses the checkout's build/bin. The root
// may end with a slash. The last case needs a comparison by whole folder names, since
// "/src/ondara2" also begins with "/src/ondara".
TEST(AgentConnectionSnippets, LauncherLocation) {
  const struct {
    const char* name;
    MCPLauncherInputs inputs;
    QString expected;
  } cases[] = {
      {"install",
       {true, "/opt/ondara", "/opt/ondara/bin", QString("/src/ondara")},
       "/opt/ondara/share/ondara/Sidecar/bin/ondara-mcp"},
      {"build folder of the checkout",
       {false, "/src/ondara/build", "/src/ondara/build/bin", QString("/src/ondara")},
       "/src/ondara/build/bin/ondara-mcp"},
      {"other build folder",
       {false, "/src/ondara/out", "/src/ondara/out/bin", QString("/src/ondara/")},
       "/src/ondara/out/bin/ondara-mcp"},
      {"program elsewhere",
       {false, "/usr", "/usr/bin", QString("/src/ondara")},
       "/src/ondara/build/bin/ondara-mcp"},
      {"sibling folder is not inside",
       {false, "/src/ondara2", "/src/ondara2/bin", QString("/src/ondara")},
       "/src/ondara/build/bin/ondara-mcp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveMCPLauncherURL(c.inputs), QUrl::fromLocalFile(c.expected)) << c.name;
  }
  // This test program runs from the build folder: its launcher is the one beside it.
  EXPECT_EQ(resolveMCPLauncherURL().toLocalFile(),
            QCoreApplication::applicationDirPath() + "/ondara-mcp");
}

// Started from inside another checkout, the program still names its own checkout's root.
TEST(AgentConnectionSnippets, TheRepositoryRootIsTheCheckoutTheProgramWasBuiltFrom) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  // This imitates another checkout, with an engine folder and a top-level CMakeLists.txt. The
  // working directory is set two levels below its root, where a search upwards would find it.
  ASSERT_TRUE(QDir(other.path()).mkpath("engine/sub"));
  QFile marker(other.filePath("CMakeLists.txt"));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  const QString previous = QDir::currentPath();
  // The variable is cleared so that it cannot supply the answer. A null value means it was not
  // set, and then it is not put back.
  const QByteArray configured = qgetenv("ONDARA_REPOSITORY_ROOT");
  qunsetenv("ONDARA_REPOSITORY_ROOT");
  ASSERT_TRUE(QDir::setCurrent(other.filePath("engine/sub")));
  const MCPLauncherInputs inputs = MCPLauncherInputs::current();
  // The directory and the variable are restored before the assertions, because a failed ASSERT
  // leaves the test at once and later tests would inherit the changed state.
  QDir::setCurrent(previous);
  if (!configured.isNull()) qputenv("ONDARA_REPOSITORY_ROOT", configured);
  ASSERT_TRUE(inputs.repositoryRoot);
  EXPECT_EQ(QDir::cleanPath(*inputs.repositoryRoot), QDir::cleanPath(ONDARA_SOURCE_DIR));
}

TEST(AgentConnectionSnippets, ManualBlockAndErrorKeys) {
  const QString block = mcpDeskJSONSnippet("/opt/ondara/bin/ondara-mcp");
  EXPECT_TRUE(block.contains("\"/opt/ondara/bin/ondara-mcp\"")) << block.toStdString();
  // More than four line breaks show that the block is indented for reading, not written as compact
  // JSON.
  EXPECT_GT(block.count('\n'), 4);
  const QJsonObject server = QJsonDocument::fromJson(block.toUtf8())
                                 .object()["mcpServers"]
                                 .toObject()["ondara"]
                                 .toObject();
  EXPECT_EQ(server["command"].toString(), "/opt/ondara/bin/ondara-mcp");
  EXPECT_EQ(server["env"].toObject(), (QJsonObject{{"ONDARA_CALLER", "mcp:Manual"}}));
  // Parsed JSON does not keep the order of the text, so the position of the two keys is checked in
  // the string itself.
  EXPECT_LT(block.indexOf("\"command\""), block.indexOf("\"env\""));

  // The flag tells an invalid folder from one that cannot be reached, and Cursor has its own text
  // for both.
  EXPECT_EQ(agentDirectoryErrorKey(T::cursor, true), "agent_api.directory.cursor_invalid");
  EXPECT_EQ(agentDirectoryErrorKey(T::cursor, false), "agent_api.directory.cursor_unavailable");
  EXPECT_EQ(agentDirectoryErrorKey(T::hermesAgent, true), "agent_api.directory.invalid");
  EXPECT_EQ(agentDirectoryErrorKey(T::hermesAgent, false), "agent_api.directory.unavailable");
  for (const char* key : {"agent_api.directory.choose", "agent_api.directory.cursor_hint",
                          "agent_api.directory.hermes_hint", "agent_api.directory.cursor_invalid",
                          "agent_api.directory.cursor_unavailable", "agent_api.directory.invalid",
                          "agent_api.directory.unavailable"}) {
    // A result equal to the key is taken as a missing English text.
    EXPECT_NE(localizedString(key, "en"), key);
  }
}

TEST(AgentConnectionSnippets, EventCommandQuotesTheWholeURL) {
  // The base URL ends with a slash, and the result must not double it. The quotes keep the shell
  // from treating the question mark as a pattern, and the job id stays a placeholder for the user
  // to replace.
  const QString command = agentEventsCurlSnippet("http://127.0.0.1:19280/", "/state");
  EXPECT_TRUE(command.contains(
      "\nondara_curl -N 'http://127.0.0.1:19280/v1/jobs/events?job_id=job_...'\n)"))
      << command.toStdString();
  // A host that is not local gives a shell comment instead of a command.
  EXPECT_EQ(agentEventsCurlSnippet("http://example.com", "/state"),
            "# Ondara requires a local HTTP engine URL.");
}

TEST(AgentConnectionSnippets, EventCommandStreamsARealJobSnapshot) {
  core::test::CoreHome home;
  home.setEnv("ONDARA_MODEL_CACHE_ROOT", home.file("model-cache"));
  ASSERT_TRUE(core::test::provisionStandIns());
  QProcessEnvironment extra;
  extra.insert("ONDARA_MODEL_CACHE_ROOT", home.file("model-cache"));
  core::test::EngineRunner engine(home, extra);
  // The token is read from the engine's state directory once the engine is running, and trimming
  // removes a line break that would spoil the header.
  QFile tokenFile(engine.stateDirectory() + "/.api-token");
  ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
  const QByteArray token = tokenFile.readAll().trimmed();

  QNetworkAccessManager network;
  QNetworkRequest request(engine.baseURL().resolved(QUrl("/v1/jobs/audio/speech")));
  request.setRawHeader("X-Ondara-Token", token);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = network.post(request, R"({"model":"kokoro","input":"Hello there."})");
  // Waiting has to run the event loop, since the reply makes no progress without it.
  ASSERT_TRUE(core::test::spinUntil([reply] { return reply->isFinished(); }));
  const QByteArray answer = reply->readAll();
  reply->deleteLater();
  const QJsonObject job = QJsonDocument::fromJson(answer).object();
  // The answer may name the job under either key, and an empty id fails below with the whole
  // answer printed.
  const QString jobId = job.contains("job_id") ? job["job_id"].toString() : job["id"].toString();
  ASSERT_FALSE(jobId.isEmpty()) << answer.toStdString() << reply->errorString().toStdString();

  QString command = agentEventsCurlSnippet(engine.baseURL().toString(), engine.stateDirectory());
  // The command may point to the token's location but must not contain the token, as users copy
  // and share this text.
  EXPECT_FALSE(command.contains(QString::fromLatin1(token)));
  command.replace("job_id=job_...", "job_id=" + jobId);
  QProcess bash;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // An inherited value is removed so that the command has to work with the state directory written
  // into it.
  environment.remove("ONDARA_STATE_DIR");
  bash.setProcessEnvironment(environment);
  bash.start("/bin/bash", {"-c", command});
  QByteArray output;
  const bool streamed = core::test::spinUntil(
      [&] {
        // Each read empties the pipe, so the pieces are collected, and the searched word may
        // arrive split between two of them. The wait also ends when bash exits, which is why the
        // snapshot is checked again afterwards.
        output += bash.readAllStandardOutput();
        return output.contains("job_snapshot") || bash.state() == QProcess::NotRunning;
      },
      std::chrono::seconds(120));
  EXPECT_TRUE(streamed);
  EXPECT_TRUE(output.contains("job_snapshot"))
      << output.toStdString() << bash.readAllStandardError().toStdString();
  EXPECT_TRUE(output.contains(jobId.toUtf8()));
  // The event stream can still be open after the snapshot, so bash is killed instead of being left
  // to finish.
  bash.kill();
  bash.waitForFinished();
}

TEST(AgentConnectionSnippets, FolderPrompt) {
  QTemporaryDir dir;
  core::UserDefaults defaults(dir.filePath("settings.json"));
  int shown = 0;
  AgentDirectoryPanel::Options seen;
  std::optional<QString> answer;
  // The panel captures by reference, so assigning answer scripts the next prompt and seen holds
  // the options of the latest one. An empty answer stands for a cancelled prompt.
  const AgentDirectoryPanel panel{[&](const AgentDirectoryPanel::Options& options) {
    ++shown;
    seen = options;
    return answer;
  }};
  try {
    // Codex has no folder to choose, so the call has to throw before the panel is opened; the
    // counter below confirms it.
    chooseAgentConfigurationDirectory(T::codex, defaults, panel, dir.path(), core::Environment{});
    ADD_FAILURE() << "no error";
  } catch (const OndaraAgentDirectoryError& error) {
    EXPECT_EQ(error.code(), OndaraAgentDirectoryError::Code::accessUnavailable);
  }
  EXPECT_EQ(shown, 0);

  // The folder is not created, yet the prompt starts there because HERMES_HOME names it.
  // Cancelling returns nothing and stores no bookmark.
  const core::Environment environment{{"HERMES_HOME", dir.filePath("agents/hermes")}};
  EXPECT_EQ(
      chooseAgentConfigurationDirectory(T::hermesAgent, defaults, panel, dir.path(), environment),
      std::nullopt);
  EXPECT_EQ(seen.startDirectory, dir.filePath("agents/hermes"));
  EXPECT_EQ(seen.message, localizedString("agent_api.directory.hermes_hint"));
  EXPECT_EQ(seen.acceptLabel, localizedString("agent_api.directory.choose"));
  EXPECT_FALSE(defaults.contains(core::OndaraAgentDirectoryAccess::bookmarkKey(T::hermesAgent)));

  QDir().mkpath(dir.filePath(".cursor"));
  answer = dir.filePath(".cursor");
  auto choice =
      chooseAgentConfigurationDirectory(T::cursor, defaults, panel, dir.path(), environment);
  ASSERT_TRUE(choice);
  EXPECT_EQ(seen.startDirectory, dir.filePath(".cursor"));
  EXPECT_EQ(seen.message, localizedString("agent_api.directory.cursor_hint"));
  // The environment comes back unchanged next to the access object, and this time the choice is
  // saved as a bookmark.
  EXPECT_EQ(choice->first, environment);
  ASSERT_TRUE(choice->second);
  EXPECT_EQ(choice->second->directory(), dir.filePath(".cursor"));
  EXPECT_TRUE(defaults.contains(core::OndaraAgentDirectoryAccess::bookmarkKey(T::cursor)));

  // A chosen folder that does not exist is reported as invalid, unlike the cancelled prompt above,
  // which is not an error.
  answer = dir.filePath("nothing-here");
  try {
    chooseAgentConfigurationDirectory(T::hermesAgent, defaults, panel, dir.path(), environment);
    ADD_FAILURE() << "no error";
  } catch (const OndaraAgentDirectoryError& error) {
    EXPECT_EQ(error.code(), OndaraAgentDirectoryError::Code::invalidDirectory);
  }
}

}  // namespace
}  // namespace ondara::app
