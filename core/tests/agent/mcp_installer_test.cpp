// The MCP installer over temporary homes: files of each target, statuses, install and uninstall
// with backups, modes, links and the change check; Hermes files byte for byte; Codex through a
// fake program.

#include "core/agent/mcp_installer.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/agent/relaxed_json.hpp"
#include "support/agent_home.hpp"

namespace ondara::core {
namespace {

using T = OndaraAgentSkillTarget;
using S = OndaraMCPInstallStatus;
using MCPErrorCode = OndaraMCPInstallerError::Code;
using Json = nlohmann::json;
using test::AgentHome;
using test::fileMode;

// Runs `call`, returning the installer error's code (none when it succeeded).
template <typename F>
std::optional<MCPErrorCode> mcpErrorOf(F&& call) {
  // Only the installer's own error type is turned into a value. Any other exception passes through
  // and fails the test, so a wrong exception type cannot be mistaken for "no error". The result of
  // `call` is dropped, so callers that need the backup path call the installer directly.
  try {
    call();
  } catch (const OndaraMCPInstallerError& error) {
    return error.code();
  }
  return std::nullopt;
}

// Googletest builds a new fixture for each test, so each one starts with its own home and
// launcher, and files written by one test are not seen by the next.
class McpInstallerTest : public ::testing::Test {
 protected:
  McpInstallerTest() {
    // The execute bits matter: install refuses a launcher that exists with mode 0644, as
    // AMissingOrPlainLauncherIsRefused shows. The script's content is not run here.
    home_.write("app/bin/ondara-mcp", "#!/bin/sh\n", 0755);
    launcher_ = home_.file("app/bin/ondara-mcp");
  }
  // `grant` is a folder that takes the place of a target's own configuration folder. With nullopt
  // the file is found from the environment's variables and the defaults below the home.
  OndaraMCPInstaller installer(const Environment& environment,
                               std::optional<QString> grant = std::nullopt) const {
    return OndaraMCPInstaller(home_.path(), environment, std::move(grant));
  }
  OndaraMCPInstaller installer() const { return installer(home_.environment()); }
  // Parses leniently, so it says nothing about whether the file is strict JSON. The OpenCode
  // comment test uses Json::parse for that.
  Json readJson(const QString& relative) const {
    return relaxed_json::parse(home_.read(relative).toStdString());
  }
  // Looks in the folder of the given path itself and does not follow a link to its target's
  // folder.
  QStringList backupsOf(const QString& relative) const {
    const QFileInfo info(home_.file(relative));
    // QDir::Hidden is needed because a backup of ".claude.json" also starts with a dot. Without it
    // Qt would leave such files out and a check for "no backups" would pass whatever happened.
    return QDir(info.absolutePath())
        .entryList({info.fileName() + ".ondara-backup-*"}, QDir::Files | QDir::Hidden);
  }

  AgentHome home_;
  QString launcher_;
};

TEST_F(McpInstallerTest, ConfigurationFilesFollowTheirVariables) {
  // Some variables name a folder and others the file itself: OPENCLAW_STATE_DIR "~/claw" gives
  // claw/openclaw.json, while OPENCLAW_CONFIG_PATH "~/claw/other.json" is taken whole.
  // XDG_CONFIG_HOME replaces just the ".config" part, so "opencode/" is still added below it.
  // Claude Code's default file lies directly in the home, but with CLAUDE_CONFIG_DIR it moves into
  // that folder under the same name.
  const struct {
    T target;
    // A null pointer leaves the environment as it is. That differs from a variable set to "",
    // which must give the same path as an unset one.
    const char* variable;
    QString value;
    // Relative to the temporary home; a leading "~" in `value` must expand to that home too.
    QString expected;
  } cases[] = {
      {T::cursor, nullptr, {}, ".cursor/mcp.json"},
      {T::claudeCode, nullptr, {}, ".claude.json"},
      {T::claudeCode, "CLAUDE_CONFIG_DIR", "", ".claude.json"},
      {T::claudeCode, "CLAUDE_CONFIG_DIR", "~/claude", "claude/.claude.json"},
      {T::codex, nullptr, {}, ".codex/config.toml"},
      {T::codex, "CODEX_HOME", "~/cx", "cx/config.toml"},
      {T::openCode, nullptr, {}, ".config/opencode/opencode.json"},
      {T::openCode, "XDG_CONFIG_HOME", "~/xdg", "xdg/opencode/opencode.json"},
      {T::openCode, "XDG_CONFIG_HOME", "", ".config/opencode/opencode.json"},
      {T::openCode, "OPENCODE_CONFIG", "~/oc/custom.json", "oc/custom.json"},
      {T::openClaw, nullptr, {}, ".openclaw/openclaw.json"},
      {T::openClaw, "OPENCLAW_STATE_DIR", "~/claw", "claw/openclaw.json"},
      {T::openClaw, "OPENCLAW_CONFIG_PATH", "~/claw/other.json", "claw/other.json"},
      {T::hermesAgent, nullptr, {}, ".hermes/config.yaml"},
      {T::hermesAgent, "HERMES_HOME", "~/hh", "hh/config.yaml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    const Environment environment =
        c.variable ? home_.with(c.variable, c.value) : home_.environment();
    const QString file = installer(environment).configURL(c.target);
    EXPECT_TRUE(home_.guard(file));
    EXPECT_EQ(file, home_.file(c.expected));
  }
  // A commented "opencode.jsonc" is preferred; a granted folder serves Cursor and Hermes.
  home_.write(".config/opencode/opencode.jsonc", "// mine\n{}");
  // The choice depends on which file exists, so the .jsonc file is written after the table has
  // run. Written earlier, it would change the result of the OpenCode rows that expect the default
  // "opencode.json".
  EXPECT_EQ(installer().configURL(T::openCode), home_.file(".config/opencode/opencode.jsonc"));
  // The granted folder stands for ".cursor" itself, so the file is g/mcp.json and not
  // g/.cursor/mcp.json.
  EXPECT_EQ(installer(home_.environment(), home_.file("g")).configURL(T::cursor),
            home_.file("g/mcp.json"));
  EXPECT_EQ(installer(home_.environment(), home_.file("g")).configURL(T::hermesAgent),
            home_.file("g/config.yaml"));
  // For a target without MCP support, status answers `unavailable` while the other three calls
  // throw. A caller can therefore ask for the status of any of these targets without handling an
  // error.
  for (T target : {T::pi, T::sharedAgents}) {
    EXPECT_FALSE(OndaraMCPInstaller::supports(target));
    EXPECT_EQ(mcpErrorOf([&] { installer().configURL(target); }), MCPErrorCode::unsupportedTarget);
    EXPECT_EQ(installer().status(target, launcher_, test::kAgentBaseURL), S::unavailable);
    EXPECT_EQ(mcpErrorOf([&] { installer().install(target, launcher_, test::kAgentBaseURL); }),
              MCPErrorCode::unsupportedTarget);
    EXPECT_EQ(mcpErrorOf([&] { installer().uninstall(target); }), MCPErrorCode::unsupportedTarget);
  }
}

TEST_F(McpInstallerTest, EntriesOfEachTarget) {
  const Json env = {{"ONDARA_BASE_URL", "http://127.0.0.1:19280"},
                    {"ONDARA_CALLER", "mcp:OpenCode"}};
  // OpenCode has its own shape: the command is an array, the variables are under "environment"
  // instead of "env", and there is an "enabled" flag. The base URL is passed with a trailing slash
  // and must come out without it, or the same server would compare as a different entry.
  EXPECT_EQ(
      OndaraMCPInstaller::expectedEntry(T::openCode, "/a/ondara-mcp", test::kAgentBaseURL + "/"),
      (Json{{"type", "local"},
            {"command", {"/a/ondara-mcp"}},
            {"environment", env},
            {"enabled", true}}));
  // Two slashes are trimmed as well as one, so trimming has to repeat until none is left.
  const Json cursor =
      OndaraMCPInstaller::expectedEntry(T::cursor, "/a/ondara-mcp", test::kAgentBaseURL + "//");
  EXPECT_EQ(cursor["env"]["ONDARA_BASE_URL"], "http://127.0.0.1:19280");
  EXPECT_EQ(cursor["env"]["ONDARA_CALLER"], "mcp:Cursor");
  EXPECT_EQ(cursor["type"], "stdio");
  EXPECT_EQ(OndaraMCPInstaller::expectedEntry(T::openClaw, "/a/ondara-mcp",
                                              test::kAgentBaseURL)["enabled"],
            true);
  EXPECT_EQ(OndaraMCPInstaller::expectedEntry(T::hermesAgent, "/a/ondara-mcp",
                                              test::kAgentBaseURL)["env"]["ONDARA_CALLER"],
            "mcp:Hermes Agent");
  // What the installer writes it must also recognise later, in whichever folder the launcher lies.
  // Otherwise an entry pointing to an old launcher path would count as a conflict and could be
  // neither updated nor removed. The targets cover both command forms, string and array.
  for (T target : {T::cursor, T::claudeCode, T::codex, T::openCode, T::openClaw, T::hermesAgent}) {
    EXPECT_TRUE(OndaraMCPInstaller::isOwnedEntry(
        OndaraMCPInstaller::expectedEntry(target, "/any/where/ondara-mcp", test::kAgentBaseURL)));
  }
  // This caller has the "mcp:" prefix, so in the rows that use it the command is what makes the
  // entry foreign.
  const Json env2 = {{"ONDARA_CALLER", "mcp:X"}};
  // Ownership needs both a command whose file name is exactly "ondara-mcp" and a caller string
  // starting with "mcp:". "/x/ondara-mcp-desk" fails although it begins with the right name, and a
  // launcher without the caller variable fails too. Values of the wrong type, such as a numeric
  // caller or a number inside the command array, must give false and not throw.
  for (const Json& foreign :
       {Json{{"command", "/usr/bin/other"}, {"env", env2}},
        Json{{"command", "/x/ondara-mcp-desk"}, {"env", env2}}, Json{{"command", "/x/ondara-mcp"}},
        Json{{"command", "/x/ondara-mcp"}, {"env", {{"ONDARA_CALLER", "agent"}}}},
        Json{{"command", "/x/ondara-mcp"}, {"env", {{"ONDARA_CALLER", 1}}}},
        Json{{"command", Json::array({"/x/ondara-mcp", 1})}, {"env", env2}},
        Json{{"url", "conflict"}}}) {
    EXPECT_FALSE(OndaraMCPInstaller::isOwnedEntry(foreign)) << foreign.dump();
  }
}

TEST_F(McpInstallerTest, StatusOfEachState) {
  // Each call gets a fresh home, so one row's file cannot affect another's status. The launcher is
  // not created in that home, and "own entry" still expects `installed`: status compares the path
  // as text and does not require the program to exist.
  const auto statusWith = [&](const char* file, const QByteArray& bytes, T target) {
    AgentHome home;
    if (bytes != "<none>") home.write(file, bytes);
    return OndaraMCPInstaller(home.path(), home.environment(), std::nullopt)
        .status(target, "/app/bin/ondara-mcp", test::kAgentBaseURL);
  };
  const QByteArray own =
      R"({"mcpServers": {"ondara": {"type": "stdio", "command": "/app/bin/ondara-mcp", "args": [],
          "env": {"ONDARA_BASE_URL": "http://127.0.0.1:19280", "ONDARA_CALLER": "mcp:Cursor"}}}})";
  QByteArray otherPort = own;
  // Changes the port inside ONDARA_BASE_URL and nothing else, so the entry is still owned but no
  // longer equal to the expected one.
  otherPort.replace("19280", "19281");
  QByteArray extraKey = own;
  // The searched text must match `own` letter for letter. If the spacing there changes, nothing is
  // replaced, the row holds the unchanged entry and fails with `installed`. A key the installer
  // would not write is enough for `needsUpdate`.
  extraKey.replace("\"args\": []", "\"args\": [], \"disabled\": true");
  // `unavailable` means the file cannot be edited with certainty, which differs from `conflict`,
  // where the entry was read and belongs to someone else. The Hermes rows show the line: a
  // one-line JSON value under the header can be judged, so a foreign one is a conflict, while a
  // nested entry, a second header, a tab, a flow-style root or a mere mention of "mcp_servers" in
  // a comment makes the whole file unavailable. NaN is refused even though unquoted keys are
  // accepted, since JSON cannot express it.
  const struct {
    const char* name;
    const char* file;
    QByteArray bytes;
    T target;
    S expected;
  } cases[] = {
      {"no file", ".cursor/mcp.json", "<none>", T::cursor, S::notInstalled},
      {"empty file", ".cursor/mcp.json", "", T::cursor, S::notInstalled},
      {"empty servers", ".cursor/mcp.json", "{mcpServers: {}}", T::cursor, S::notInstalled},
      {"own entry", ".cursor/mcp.json", own, T::cursor, S::installed},
      {"other port", ".cursor/mcp.json", otherPort, T::cursor, S::needsUpdate},
      {"extra key", ".cursor/mcp.json", extraKey, T::cursor, S::needsUpdate},
      {"foreign", ".cursor/mcp.json", R"({"mcpServers": {"ondara": {"command": "npx"}}})",
       T::cursor, S::conflict},
      {"not an object", ".cursor/mcp.json", "[]", T::cursor, S::unavailable},
      {"entry not an object", ".cursor/mcp.json", R"({"mcpServers": {"ondara": 1}})", T::cursor,
       S::unavailable},
      {"path not an object", ".cursor/mcp.json", R"({"mcpServers": []})", T::cursor,
       S::unavailable},
      {"NaN", ".cursor/mcp.json", "{a: NaN}", T::cursor, S::unavailable},
      {"broken", ".cursor/mcp.json", "{", T::cursor, S::unavailable},
      {"openclaw include", ".openclaw/openclaw.json", R"({"$include": "x.json"})", T::openClaw,
       S::unavailable},
      {"opencode servers", ".config/opencode/opencode.json", R"({"mcp": {"servers": {}}})",
       T::openCode, S::unavailable},
      {"hermes flow style", ".hermes/config.yaml", "{mcp_servers: {}}\n", T::hermesAgent,
       S::unavailable},
      {"hermes comment mention", ".hermes/config.yaml", "# mcp_servers later\nmodel: x\n",
       T::hermesAgent, S::unavailable},
      {"hermes nested entry", ".hermes/config.yaml", "mcp_servers:\n  ondara:\n    command: x\n",
       T::hermesAgent, S::unavailable},
      {"hermes two headers", ".hermes/config.yaml", "mcp_servers:\nmcp_servers:\n", T::hermesAgent,
       S::unavailable},
      {"hermes tab", ".hermes/config.yaml", "mcp_servers:\n  other:\t{}\n", T::hermesAgent,
       S::unavailable},
      {"hermes foreign", ".hermes/config.yaml", "mcp_servers:\n  ondara: {\"command\": \"x\"}\n",
       T::hermesAgent, S::conflict},
      {"hermes not UTF-8", ".hermes/config.yaml", "model: \xFF\n", T::hermesAgent, S::unavailable},
  };
  for (const auto& c : cases)
    EXPECT_EQ(statusWith(c.file, c.bytes, c.target), c.expected) << c.name;
}

TEST_F(McpInstallerTest, InstallCreatesAPrivateFileAndASecondInstallWritesNothing) {
  auto mcp = installer();
  EXPECT_EQ(mcp.status(T::cursor, launcher_, test::kAgentBaseURL), S::notInstalled);
  // nullopt means no backup was made, here because there was no earlier file. The trailing slash
  // is passed on purpose: the later status call without it must still report `installed`.
  EXPECT_EQ(mcp.install(T::cursor, launcher_, test::kAgentBaseURL + "/"), std::nullopt);
  EXPECT_EQ(fileMode(home_.file(".cursor/mcp.json")), 0600u);
  const Json document = readJson(".cursor/mcp.json");
  EXPECT_EQ(document["mcpServers"].size(), 1u);
  EXPECT_EQ(document["mcpServers"]["ondara"],
            OndaraMCPInstaller::expectedEntry(T::cursor, launcher_, test::kAgentBaseURL));
  // Checks the raw bytes because a parsed comparison would not show escaping. The launcher path
  // has to appear with plain "/" and not as "\/".
  EXPECT_TRUE(home_.read(".cursor/mcp.json").contains("\"" + launcher_.toUtf8() + "\""));
  EXPECT_EQ(mcp.status(T::cursor, launcher_, test::kAgentBaseURL), S::installed);

  // The mode is changed to 0640 so that a rewrite would show even if it produced the same bytes:
  // every write by the installer in these tests leaves 0600.
  const QByteArray before = home_.read(".cursor/mcp.json");
  ::chmod(QFile::encodeName(home_.file(".cursor/mcp.json")).constData(), 0640);
  EXPECT_EQ(mcp.install(T::cursor, launcher_, test::kAgentBaseURL), std::nullopt);
  EXPECT_EQ(home_.read(".cursor/mcp.json"), before);
  EXPECT_EQ(fileMode(home_.file(".cursor/mcp.json")), 0640u);  // untouched
  EXPECT_TRUE(backupsOf(".cursor/mcp.json").isEmpty());
}

TEST_F(McpInstallerTest, UpdateKeepsOtherKeysAndLeavesAPrivateBackupOfTheOldBytes) {
  // Uses the relaxed syntax throughout: a comment, bare keys, single quotes and a trailing comma.
  // The "ondara" entry has an old launcher path but a matching file name and an "mcp:" caller, so
  // it is owned and gets `needsUpdate` instead of `conflict`.
  const QByteArray old =
      "// user file\n{mcpServers: {other: {command: 'x'}, ondara: {command: '/old/ondara-mcp',"
      " env: {ONDARA_CALLER: 'mcp:Claude Code'}}}, theme: 'dark',}\n";
  // Starts as 0644, so the later 0600 checks show that both the rewritten file and its backup are
  // closed to other users and do not take over the old mode.
  home_.write(".claude.json", old, 0644);
  auto mcp = installer(home_.with("CLAUDE_CONFIG_DIR", ""));
  EXPECT_EQ(mcp.status(T::claudeCode, launcher_, test::kAgentBaseURL), S::needsUpdate);
  const std::optional<QString> backup = mcp.install(T::claudeCode, launcher_, test::kAgentBaseURL);
  ASSERT_TRUE(backup.has_value());
  EXPECT_TRUE(home_.guard(*backup));
  // The suffix is a UUID in upper case without braces, in groups of 8, 4, 4, 4 and 12 digits.
  // backupsOf relies on the same ".ondara-backup-" prefix.
  EXPECT_TRUE(QRegularExpression(R"(/\.claude\.json\.ondara-backup-[0-9A-F]{8}-[0-9A-F]{4}-)"
                                 R"([0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$)")
                  .match(*backup)
                  .hasMatch())
      << backup->toStdString();
  QFile backupFile(*backup);
  ASSERT_TRUE(backupFile.open(QIODevice::ReadOnly));
  // The backup must hold the exact bytes and not a reformatted document, because the rewrite drops
  // comments and the backup is the one place where they survive.
  EXPECT_EQ(backupFile.readAll(), old);
  EXPECT_EQ(fileMode(*backup), 0600u);
  EXPECT_EQ(fileMode(home_.file(".claude.json")), 0600u);
  const Json document = readJson(".claude.json");
  EXPECT_EQ(document["theme"], "dark");
  EXPECT_EQ(document["mcpServers"]["other"], (Json{{"command", "x"}}));
  EXPECT_EQ(mcp.status(T::claudeCode, launcher_, test::kAgentBaseURL), S::installed);
  EXPECT_FALSE(home_.read(".claude.json").contains("user file"));

  // Uninstall leaves the empty object; a second one writes nothing.
  ASSERT_TRUE(mcp.uninstall(T::claudeCode).has_value());
  EXPECT_EQ(readJson(".claude.json")["mcpServers"], (Json{{"other", {{"command", "x"}}}}));
  // One backup comes from the install and one from the uninstall. The repeated uninstall finds no
  // entry, returns nullopt and leaves the count at 2.
  EXPECT_EQ(backupsOf(".claude.json").size(), 2);
  EXPECT_EQ(mcp.uninstall(T::claudeCode), std::nullopt);
  EXPECT_EQ(backupsOf(".claude.json").size(), 2);
}

TEST_F(McpInstallerTest, AForeignEntryIsNeverTouched) {
  // The command is "npx" and there is no caller variable, so the entry shares nothing with an
  // owned one but its name.
  const QByteArray foreign = R"({"mcp": {"ondara": {"type": "local", "command": ["npx", "x"]}}})";
  home_.write(".config/opencode/opencode.json", foreign);
  auto mcp = installer();
  EXPECT_EQ(mcp.status(T::openCode, launcher_, test::kAgentBaseURL), S::conflict);
  EXPECT_EQ(mcpErrorOf([&] { mcp.install(T::openCode, launcher_, test::kAgentBaseURL); }),
            MCPErrorCode::nameConflict);
  EXPECT_EQ(mcpErrorOf([&] { mcp.uninstall(T::openCode); }), MCPErrorCode::nameConflict);
  // The refusal has to come before any write, including the backup: the bytes are the same and no
  // backup file appears.
  EXPECT_EQ(home_.read(".config/opencode/opencode.json"), foreign);
  EXPECT_TRUE(backupsOf(".config/opencode/opencode.json").isEmpty());
}

TEST_F(McpInstallerTest, ACommentedOpenCodeFileIsReadAndRewrittenAsPlainJson) {
  home_.write(".config/opencode/opencode.jsonc", "{\n  // theme\n  theme: 'x', /* c */\n}\n");
  auto mcp = installer();
  ASSERT_TRUE(mcp.install(T::openCode, launcher_, test::kAgentBaseURL).has_value());
  const QByteArray written = home_.read(".config/opencode/opencode.jsonc");
  // The line feed in the searched text picks out the comment "// theme", as the key itself is
  // followed by a quote or a colon.
  EXPECT_FALSE(written.contains("theme\n"));
  EXPECT_FALSE(written.contains("/*"));
  // Strict parsing is the point here: Json::parse throws on comments, bare keys, single quotes and
  // trailing commas, all of which the input had.
  const Json document = Json::parse(written.toStdString());
  EXPECT_EQ(document["theme"], "x");
  EXPECT_EQ(document["mcp"]["ondara"]["enabled"], true);
  // The rewrite stays in the .jsonc file. A second opencode.json beside it would leave two
  // configurations.
  EXPECT_FALSE(QFile::exists(home_.file(".config/opencode/opencode.json")));
}

TEST_F(McpInstallerTest, OpenClawFollowsItsVariables) {
  auto mcp = installer(home_.with("OPENCLAW_STATE_DIR", "~/claw"));
  EXPECT_EQ(mcp.install(T::openClaw, launcher_, test::kAgentBaseURL), std::nullopt);
  // OpenClaw keeps its servers one level deeper than OpenCode, at mcp.servers.ondara instead of
  // mcp.ondara.
  EXPECT_EQ(readJson("claw/openclaw.json")["mcp"]["servers"]["ondara"]["env"]["ONDARA_CALLER"],
            "mcp:OpenClaw");
}

TEST_F(McpInstallerTest, ALinkIsKeptAndItsTargetRewritten) {
  home_.write("dotfiles/claude.json", "{}");
  // QFile::link takes the existing file first and the new link second.
  ASSERT_TRUE(QFile::link(home_.file("dotfiles/claude.json"), home_.file(".claude.json")));
  auto mcp = installer();
  const std::optional<QString> backup = mcp.install(T::claudeCode, launcher_, test::kAgentBaseURL);
  ASSERT_TRUE(backup.has_value());
  // The backup goes beside the real file and takes its name, "claude.json" without the dot, not
  // that of the link.
  EXPECT_TRUE(backup->startsWith(home_.file("dotfiles/claude.json.ondara-backup-")));
  // Replacing the file at the link's own path would turn the link into a plain file and leave the
  // one in dotfiles stale, so the link must be resolved before writing.
  EXPECT_TRUE(QFileInfo(home_.file(".claude.json")).isSymLink());
  EXPECT_TRUE(readJson("dotfiles/claude.json")["mcpServers"].contains("ondara"));
  EXPECT_EQ(fileMode(home_.file("dotfiles/claude.json")), 0600u);
}

TEST_F(McpInstallerTest, AFileRewrittenMeanwhileIsKept) {
  home_.write(".cursor/mcp.json", "{}");
  auto mcp = installer();
  // The hook runs after the installer has read the file and before it puts the new one in place,
  // which makes the race with another program repeatable.
  mcp.setBeforeCommit([&] { home_.write(".cursor/mcp.json", "{\"theirs\": 1}"); });
  EXPECT_EQ(mcpErrorOf([&] { mcp.install(T::cursor, launcher_, test::kAgentBaseURL); }),
            MCPErrorCode::configurationChanged);
  // The other writer's bytes win. Going on would have replaced them with a document built from the
  // old "{}".
  EXPECT_EQ(home_.read(".cursor/mcp.json"), "{\"theirs\": 1}");
  // Created meanwhile counts as changed too.
  mcp.setBeforeCommit([&] { home_.write(".claude.json", "{}"); });
  // Here the file was absent when it was read, so the check must treat "missing, then present" as
  // a change and not just compare the contents of two existing files.
  EXPECT_EQ(mcpErrorOf([&] { mcp.install(T::claudeCode, launcher_, test::kAgentBaseURL); }),
            MCPErrorCode::configurationChanged);
  EXPECT_EQ(home_.read(".claude.json"), "{}");
}

TEST_F(McpInstallerTest, AMissingOrPlainLauncherIsRefused) {
  // Exists but has no execute permission, and is refused with the same code as a launcher that
  // does not exist.
  home_.write("app/bin/plain/ondara-mcp", "", 0644);
  for (const QString& launcher :
       {home_.file("app/bin/missing/ondara-mcp"), home_.file("app/bin/plain/ondara-mcp")}) {
    EXPECT_EQ(mcpErrorOf([&] { installer().install(T::cursor, launcher, test::kAgentBaseURL); }),
              MCPErrorCode::launcherUnavailable);
  }
  // The launcher is checked before anything is written, so a refused install leaves no
  // configuration file behind.
  EXPECT_FALSE(QFile::exists(home_.file(".cursor/mcp.json")));
}

// -- Hermes ----------------------------------------------------------------------------------

TEST_F(McpInstallerTest, HermesFilesBeforeAndAfter) {
  // The entry is one line of compact JSON, which YAML reads as a flow mapping. Keys come in
  // alphabetical order, so the text is the same on each run and can be compared byte for byte.
  const QByteArray line =
      "ondara: {\"args\":[],\"command\":\"" + launcher_.toUtf8() +
      "\",\"env\":{\"ONDARA_BASE_URL\":\"http://127.0.0.1:19280\",\"ONDARA_CALLER\":\"mcp:Hermes "
      "Agent\"}}";
  // A new block is appended as a line feed plus the block. After "model: x\n" this gives a blank
  // line, after "model: x" it just ends the line, and with no file the result begins with an empty
  // line. In an existing block the entry goes directly under the header with the indentation of
  // the servers already there, four spaces in that row. Uninstall is not an exact reverse: an
  // added header stays, and a block without servers becomes "mcp_servers: {}", because a bare
  // header would mean null in YAML.
  const struct {
    const char* name;
    QByteArray before;  // "<none>": no file
    QByteArray afterInstall;
    QByteArray afterUninstall;
  } cases[] = {
      {"no file", "<none>", "\nmcp_servers:\n  " + line + "\n", "\nmcp_servers: {}\n"},
      {"no block, final line feed", "model: x\n", "model: x\n\nmcp_servers:\n  " + line + "\n",
       "model: x\n\nmcp_servers: {}\n"},
      {"no block, no final line feed", "model: x", "model: x\nmcp_servers:\n  " + line + "\n",
       "model: x\nmcp_servers: {}\n"},
      {"empty block", "mcp_servers: {}\nmodel: x\n", "mcp_servers:\n  " + line + "\nmodel: x\n",
       "mcp_servers: {}\nmodel: x\n"},
      {"four-space servers", "mcp_servers:\n    other:\n        command: y\nmodel: x\n",
       "mcp_servers:\n    " + line + "\n    other:\n        command: y\nmodel: x\n",
       "mcp_servers:\n    other:\n        command: y\nmodel: x\n"},
      {"comment after header", "mcp_servers: # servers\n  # none yet\n",
       "mcp_servers: # servers\n  " + line + "\n  # none yet\n", "mcp_servers: {}\n  # none yet\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides nothing of the fixture: `home_` stays unused for files here, and each row gets an
    // empty home because the previous row's config.yaml would otherwise be its starting point.
    AgentHome home;
    home.write("app/bin/ondara-mcp", "#!/bin/sh\n", 0755);
    if (c.before != "<none>") home.write(".hermes/config.yaml", c.before);
    OndaraMCPInstaller mcp(home.path(), home.environment(), std::nullopt);
    const QString launcher = home.file("app/bin/ondara-mcp");
    QByteArray expected = c.afterInstall;
    // `line` was built with the fixture's launcher, whose path lies in another temporary home, so
    // it is swapped for this row's path. The text after uninstall contains no path and needs no
    // such step.
    expected.replace(launcher_.toUtf8(), launcher.toUtf8());
    QByteArray expectedAfterUninstall = c.afterUninstall;
    const auto backup = mcp.install(T::hermesAgent, launcher, test::kAgentBaseURL);
    // A backup exists exactly when there was a file to back up.
    EXPECT_EQ(backup.has_value(), c.before != "<none>");
    EXPECT_EQ(home.read(".hermes/config.yaml"), expected);
    EXPECT_EQ(fileMode(home.file(".hermes/config.yaml")), 0600u);
    EXPECT_EQ(mcp.status(T::hermesAgent, launcher, test::kAgentBaseURL), S::installed);
    EXPECT_EQ(mcp.install(T::hermesAgent, launcher, test::kAgentBaseURL), std::nullopt);
    EXPECT_TRUE(mcp.uninstall(T::hermesAgent).has_value());
    EXPECT_EQ(home.read(".hermes/config.yaml"), expectedAfterUninstall);
    EXPECT_EQ(mcp.status(T::hermesAgent, launcher, test::kAgentBaseURL), S::notInstalled);
  }
}

TEST_F(McpInstallerTest, HermesUpdateReplacesItsLine) {
  home_.write(".hermes/config.yaml",
              "mcp_servers:\n  other: {}\n  ondara: {\"command\": \"/old/ondara-mcp\", \"env\": "
              "{\"ONDARA_CALLER\": \"mcp:Hermes Agent\"}}\n");
  auto mcp = installer();
  EXPECT_EQ(mcp.status(T::hermesAgent, launcher_, test::kAgentBaseURL), S::needsUpdate);
  ASSERT_TRUE(mcp.install(T::hermesAgent, launcher_, test::kAgentBaseURL).has_value());
  const QList<QByteArray> lines = home_.read(".hermes/config.yaml").split('\n');
  // Four parts for three lines: header, ondara, other, and the empty part after the final line
  // feed.
  ASSERT_EQ(lines.size(), 4);
  // The entry was second before and is first now: an update removes the old line and inserts the
  // new one under the header, it does not edit in place.
  EXPECT_TRUE(lines[1].startsWith("  ondara: {\"args\":[]"));
  EXPECT_EQ(lines[2], "  other: {}");
  // For these same bytes status reports `unavailable`, but install throws `nameConflict`, since a
  // nested "ondara" block is there under the wanted name.
  EXPECT_EQ(mcpErrorOf([&] {
              home_.write(".hermes/config.yaml", "mcp_servers:\n  ondara:\n    command: x\n");
              mcp.install(T::hermesAgent, launcher_, test::kAgentBaseURL);
            }),
            MCPErrorCode::nameConflict);
}

// -- Codex -----------------------------------------------------------------------------------

// Keeps its server list as JSON in $CODEX_HOME/config.toml and logs its runs.

class CodexInstallerTest : public McpInstallerTest {
 protected:
  // The base constructor has already run, so the home and launcher exist at this point.
  CodexInstallerTest() {
    home_.writeCommand("codex", test::fakeCodexScript());
    environment_ = home_.with("FAKE_CODEX_LOG", home_.file("codex.log"));
    // A marker value, there to show that the installer does not hand its whole environment to the
    // program.
    environment_.insert("OPENAI_API_KEY", "sk-secret");
  }
  // One entry per run, in order. Skipping empty parts drops the one after the last line feed, so
  // the size equals the number of runs.
  QStringList runs() const {
    return QString::fromUtf8(home_.read("codex.log")).split('\n', Qt::SkipEmptyParts);
  }
  // Finds working folders the installer failed to clean up; an empty list is expected after
  // success and failure alike.
  QStringList leftFolders() const {
    return QDir(home_.file("tmp")).entryList({"ondara-mcp-config-*"}, QDir::Dirs | QDir::Hidden);
  }
  Environment environment_;
};

TEST_F(CodexInstallerTest, WithoutConfigTomlNothingRunsAndInstallAddsTheEntry) {
  auto mcp = installer(environment_);
  EXPECT_EQ(mcp.status(T::codex, launcher_, test::kAgentBaseURL), S::notInstalled);
  // With no config.toml the answer is already known, so status does not start the program at all.
  EXPECT_TRUE(runs().isEmpty());
  EXPECT_EQ(mcp.install(T::codex, launcher_, test::kAgentBaseURL + "/"), std::nullopt);
  // Install makes the change with "mcp add" and then lists the servers again to confirm that the
  // entry arrived.
  ASSERT_EQ(runs().size(), 2);
  EXPECT_EQ(runs()[0],
            "mcp add ondara --env ONDARA_BASE_URL=http://127.0.0.1:19280 --env "
            "ONDARA_CALLER=mcp:Codex -- " +
                launcher_);
  EXPECT_EQ(runs()[1], "mcp list --json");
  // The added line feed lets the search below match a whole line even when CODEX_HOME is the first
  // one.
  const QString env = "\n" + QString::fromUtf8(home_.read("codex.log.env"));
  // CODEX_HOME was not set by the test, yet the program receives it, so it works on the same
  // folder the installer has resolved.
  EXPECT_TRUE(env.contains("\nCODEX_HOME=" + home_.file(".codex") + "\n"));
  EXPECT_FALSE(env.contains("OPENAI_API_KEY"));
  EXPECT_EQ(mcp.status(T::codex, launcher_, test::kAgentBaseURL), S::installed);
  EXPECT_TRUE(leftFolders().isEmpty());

  // A second install only lists; uninstall removes through the program and backs up first.
  EXPECT_EQ(mcp.install(T::codex, launcher_, test::kAgentBaseURL), std::nullopt);
  EXPECT_EQ(runs().last(), "mcp list --json");
  const QByteArray before = home_.read(".codex/config.toml");
  const auto backup = mcp.uninstall(T::codex);
  ASSERT_TRUE(backup.has_value());
  QFile copy(*backup);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  // Equal to the bytes read before the uninstall, so the copy was taken before "mcp remove" ran.
  EXPECT_EQ(copy.readAll(), before);
  EXPECT_EQ(fileMode(*backup), 0600u);
  // The last two runs: the removal, then a list that confirms it, as after an install.
  EXPECT_EQ(runs().mid(runs().size() - 2), (QStringList{"mcp remove ondara", "mcp list --json"}));
  EXPECT_EQ(mcp.status(T::codex, launcher_, test::kAgentBaseURL), S::notInstalled);
}

TEST_F(CodexInstallerTest, ANetworkServerConflictsAndADisabledOneNeedsUpdate) {
  // The fake program takes this file as its server list, so JSON is written here in spite of the
  // file's name.
  home_.write(".codex/config.toml",
              R"([{"name":"ondara","transport":{"type":"streamable_http","url":"http://x"}}])");
  auto mcp = installer(environment_);
  EXPECT_EQ(mcp.status(T::codex, launcher_, test::kAgentBaseURL), S::conflict);
  EXPECT_EQ(mcpErrorOf([&] { mcp.install(T::codex, launcher_, test::kAgentBaseURL); }),
            MCPErrorCode::nameConflict);
  // Command, arguments and variables all equal the expected ones. "enabled": false alone makes the
  // difference, and since the entry is owned the result is an update and not a conflict.
  home_.write(
      ".codex/config.toml",
      R"([{"name":"ondara","enabled":false,"transport":{"type":"stdio","command":")" +
          launcher_.toUtf8() +
          R"(","args":[],"env":{"ONDARA_BASE_URL":"http://127.0.0.1:19280","ONDARA_CALLER":"mcp:Codex"}}}])");
  EXPECT_EQ(mcp.status(T::codex, launcher_, test::kAgentBaseURL), S::needsUpdate);
  // An object where a list of servers is expected cannot be interpreted, so the status is
  // `unavailable` and not `notInstalled`.
  home_.write(".codex/config.toml", "{}");
  EXPECT_EQ(mcp.status(T::codex, launcher_, test::kAgentBaseURL), S::unavailable);
}

TEST_F(CodexInstallerTest, AHangingOrFailingProgramFailsAndLeavesNoFolder) {
  // The file must exist, or status would answer `notInstalled` without running the program and its
  // failure would not be seen.
  home_.write(".codex/config.toml", "[]");
  for (const char* mode : {"hang", "fail"}) {
    environment_.insert("FAKE_CODEX_MODE", mode);
    auto mcp = installer(environment_);
    // Keeps the "hang" round short: the program is given up after 300 ms and reported with the
    // same code as one that exits with an error.
    mcp.setCommandTimeLimit(std::chrono::milliseconds(300));
    EXPECT_EQ(mcpErrorOf([&] { mcp.install(T::codex, launcher_, test::kAgentBaseURL); }),
              MCPErrorCode::commandFailed)
        << mode;
    // The same failure that makes install throw is turned into a status here.
    EXPECT_EQ(mcp.status(T::codex, launcher_, test::kAgentBaseURL), S::unavailable);
    EXPECT_TRUE(leftFolders().isEmpty()) << mode;
  }
}

TEST_F(CodexInstallerTest, WithoutTheProgramTheCommandIsUnavailable) {
  home_.write(".codex/config.toml", "[]");
  QFile::remove(home_.file("bin/codex"));
  // PATH is replaced so that a codex installed on the machine running the tests is not found
  // instead of the deleted fake. The two colons also leave empty entries in the list, and the
  // search has to cope with them and still find nothing.
  auto mcp = installer(environment_.contains("PATH") ? home_.with("PATH", "/nonexistent::")
                                                     : environment_);
  // A program that cannot be found has its own code, apart from `commandFailed` for one that
  // started and then failed or hung.
  EXPECT_EQ(mcpErrorOf([&] { mcp.install(T::codex, launcher_, test::kAgentBaseURL); }),
            MCPErrorCode::commandUnavailable);
}

}  // namespace
}  // namespace ondara::core
