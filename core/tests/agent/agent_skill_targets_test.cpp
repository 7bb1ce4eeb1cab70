// Agent tools' skills folders, the Hermes home and tool presence, over temporary homes.

#include "core/agent/agent_skill_targets.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <future>

#include "core/agent/hermes_paths.hpp"
#include "support/agent_home.hpp"
#include "support/core_home.hpp"

namespace ondara::core {
namespace {

using T = OndaraAgentSkillTarget;
using test::AgentHome;

// Taking every target to text and back shows that no two share a raw value and that none is
// missing from the parser.
TEST(AgentSkillTargets, RawValuesAreExactAndListsKeepTheirOrder) {
  for (T target : agent_targets::allCases()) {
    EXPECT_EQ(agent_targets::fromRawValue(agent_targets::rawValue(target)), target);
  }
  // Matching is exact: another case, a shortened name, an empty text or a trailing space gives no
  // target.
  for (const char* wrong : {"hermes", "Cursor", "claudecode", "", "sharedAgents "}) {
    EXPECT_EQ(agent_targets::fromRawValue(QString::fromLatin1(wrong)), std::nullopt) << wrong;
  }
  // A new target changes this count, which is a reminder to extend the tables in these tests too.
  EXPECT_EQ(agent_targets::allCases().size(), 8);
  EXPECT_EQ(agent_targets::installDisplayOrder().first(), T::sharedAgents);
  EXPECT_EQ(agent_targets::installDisplayOrder().last(), T::hermesAgent);
  EXPECT_EQ(agent_targets::displayName(T::sharedAgents), "Shared (.agents)");
  EXPECT_EQ(agent_targets::logoResourceExtension(T::openCode), "png");
  EXPECT_EQ(agent_targets::logoResourceExtension(T::openClaw), "svg");
  EXPECT_EQ(agent_targets::skillsPathNote(T::cursor), std::nullopt);
  EXPECT_TRUE(agent_targets::skillsPathNote(T::hermesAgent).has_value());
}

TEST(HermesPaths, HomeFolderFollowsHermesHome) {
  // The result is worked out from text alone, so this home need not exist.
  const QString home = QStringLiteral("/home/u");
  const struct {
    // A null string leaves the variable unset, while the blank one is set; both fall back to
    // .hermes in the home.
    QString value;
    QString expected;
  } cases[] = {
      {QString(), "/home/u/.hermes"},
      {"   ", "/home/u/.hermes"},
      {"~", "/home/u"},
      {"  ~/agents/hermes \n", "/home/u/agents/hermes"},
      {"/srv/hermes", "/srv/hermes"},
      {"~other/hermes", "~other/hermes"},
  };
  for (const auto& c : cases) {
    Environment environment;
    if (!c.value.isNull()) environment.insert("HERMES_HOME", c.value);
    // White space is trimmed before the tilde is looked at, so "  ~/agents/hermes \n" becomes
    // /home/u/agents/hermes. Only "~" alone or before a slash is expanded; "~other/hermes" stays
    // as it is.
    EXPECT_EQ(OndaraHermesPaths::homeDirectory(home, environment), c.expected)
        << c.value.toStdString();
  }
}

TEST(AgentSkillTargets, SkillsFoldersFollowTheirVariablesAndTheGrantedFolder) {
  AgentHome home;
  test::CoreHome user;
  // The tilde in CODEX_HOME follows the current user's HOME and not the home argument, so HOME has
  // to point to the temporary home for the expected paths to hold.
  user.setEnv("HOME", home.path());
  // The folder is never created here, as the skills path is computed without looking at the disk.
  const QString granted = home.file("granted");
  // A grant changes the result for Cursor and Hermes alone, and for Hermes it wins over
  // HERMES_HOME: "~/h" with a grant gives granted/skills. The other tools keep their own folder
  // when a grant is passed.
  const struct {
    T target;
    const char* variable;
    QString value;
    bool withGrant;
    QString expected;
  } cases[] = {
      {T::codex, nullptr, {}, false, ".codex/skills"},
      {T::codex, "CODEX_HOME", "  \n", false, ".codex/skills"},
      {T::codex, "CODEX_HOME", "~/agents/codex", false, "agents/codex/skills"},
      {T::codex, "CODEX_HOME", home.file("abs/codex"), false, "abs/codex/skills"},
      {T::codex, nullptr, {}, true, ".codex/skills"},
      {T::hermesAgent, nullptr, {}, false, ".hermes/skills"},
      {T::hermesAgent, "HERMES_HOME", "~/h", false, "h/skills"},
      {T::hermesAgent, "HERMES_HOME", "~/h", true, "granted/skills"},
      {T::cursor, nullptr, {}, false, ".cursor/skills"},
      {T::cursor, nullptr, {}, true, "granted/skills"},
      {T::claudeCode, nullptr, {}, true, ".claude/skills"},
      {T::openCode, nullptr, {}, true, ".config/opencode/skills"},
      {T::openClaw, nullptr, {}, false, ".openclaw/skills"},
      {T::pi, nullptr, {}, true, ".pi/agent/skills"},
      {T::sharedAgents, nullptr, {}, true, ".agents/skills"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(agent_targets::rawValue(c.target).toStdString() + " " + c.expected.toStdString());
    const Environment environment =
        c.variable ? home.with(c.variable, c.value) : home.environment();
    const std::optional<QString> grant =
        c.withGrant ? std::optional<QString>(granted) : std::nullopt;
    const QString folder =
        agent_targets::skillsRootDirectory(c.target, home.path(), environment, grant);
    EXPECT_TRUE(home.guard(folder));
    EXPECT_EQ(folder, home.file(c.expected));
    // The destination is the skills folder plus "ondara", for the same variables and grant.
    EXPECT_EQ(agent_targets::destinationDirectory(c.target, home.path(), environment, grant),
              home.file(c.expected + "/ondara"));
  }
}

// `probe` run on a thread other than the main one, where the command probe may start `which`.
template <typename F>
auto offTheMainThread(F probe) {
  // The async policy is given because the default one may put the work off until get and run it on
  // the calling thread, the very thread to avoid. get waits for the end, so what the probe
  // captured by reference is still alive, and it passes on an exception.
  return std::async(std::launch::async, std::move(probe)).get();
}

// The targets judged present after `setUp` in a fresh home, asked off the main thread.
QList<T> presentAfter(const std::function<Environment(AgentHome&)>& setUp,
                      std::optional<QString> grant = std::nullopt) {
  AgentHome home;
  test::CoreHome user;
  user.setEnv("HOME", home.path());
  // The files are made on the calling thread before the probe starts, so the two do not overlap.
  const Environment environment = setUp(home);
  return offTheMainThread([&] {
    QList<T> present;
    for (T target : agent_targets::allCases()) {
      // The grant is given as a name inside the home, because callers cannot know the path of a
      // home that is created here.
      if (agent_targets::isRuntimeInstalled(
              target, home.path(), environment,
              grant ? std::optional<QString>(home.file(*grant)) : std::nullopt)) {
        present << target;
      }
    }
    return present;
  });
}

TEST(AgentSkillTargets, PresenceFromDesktopEntriesCommandsAndFolders) {
  const auto keep = [](AgentHome& h) { return h.environment(); };
  // The starting point: a bare home has no tool present, so what the cases below find comes from
  // their own set-up and not from the machine running the tests.
  EXPECT_EQ(presentAfter(keep), QList<T>{});

  // The expected lists follow the order of allCases, in which the targets are asked. The shared
  // folder is present along with Codex, OpenCode, OpenClaw or Pi, but not because of Claude Code,
  // Cursor or Hermes alone.
  const struct {
    const char* name;
    std::function<Environment(AgentHome&)> setUp;
    QList<T> expected;
  } cases[] = {
      {"a .claude with only hidden entries",
       [](AgentHome& h) {
         // Hidden files and folders do not show that the tool is in use, so .claude counts only
         // once it has a visible entry, as in the next case.
         h.write(".claude/.credentials.json", "{}");
         h.makeFolder(".claude/.cache");
         return h.environment();
       },
       {}},
      {"a .claude with a file",
       [](AgentHome& h) {
         h.write(".claude/settings.json", "{}");
         return h.environment();
       },
       {T::claudeCode}},
      {"Cursor's desktop entry in the user's applications",
       [](AgentHome& h) {
         h.write(".local/share/applications/cursor.desktop", "[Desktop Entry]\n");
         return h.environment();
       },
       {T::cursor}},
      {"Claude's desktop entry in a system data folder",
       [](AgentHome& h) {
         h.write("share/applications/Claude.desktop", "[Desktop Entry]\n");
         return h.environment();
       },
       {T::claudeCode}},
      {"commands on the PATH make the shared folder present",
       [](AgentHome& h) {
         h.writeCommand("opencode", "#!/bin/sh\n");
         return h.environment();
       },
       {T::openCode, T::sharedAgents}},
      {"a command in ~/.local/bin",
       [](AgentHome& h) {
         // Found without being on the PATH in use: this folder is one of the fixed places that are
         // tried.
         h.write(".local/bin/hermes", "#!/bin/sh\n", 0755);
         return h.environment();
       },
       {T::hermesAgent}},
      {"a file that is not executable is no command",
       [](AgentHome& h) {
         // Written without the execute bit into a folder for commands, so the name alone is not
         // enough.
         h.write("bin/pi", "#!/bin/sh\n", 0644);
         return h.environment();
       },
       {}},
      {"a command in another PATH folder",
       [](AgentHome& h) {
         h.write("tools/openclaw", "#!/bin/sh\n", 0755);
         return h.with("PATH", h.file("tools") + ":/usr/bin");
       },
       {T::openClaw, T::sharedAgents}},
      {"CODEX_HOME elsewhere replaces ~/.codex",
       [](AgentHome& h) {
         // The default folder has content, but the variable names another one that does not exist.
         // The default is then not consulted, so Codex is absent.
         h.write(".codex/config.toml", "");
         return h.with("CODEX_HOME", "~/agents/codex");
       },
       {}},
      {"a non-empty CODEX_HOME",
       [](AgentHome& h) {
         h.write("agents/codex/config.toml", "");
         // The spaces around the value are trimmed before the tilde is expanded.
         return h.with("CODEX_HOME", " ~/agents/codex ");
       },
       {T::codex, T::sharedAgents}},
      {"a blank CODEX_HOME falls back to ~/.codex",
       [](AgentHome& h) {
         h.write(".codex/config.toml", "");
         // A blank value counts as unset, so the default folder decides again.
         return h.with("CODEX_HOME", "  ");
       },
       {T::codex, T::sharedAgents}},
      {"the Hermes home from HERMES_HOME",
       [](AgentHome& h) {
         h.write("hh/config.yaml", "");
         return h.with("HERMES_HOME", "~/hh");
       },
       {T::hermesAgent}},
      {"~/.agents alone",
       [](AgentHome& h) {
         h.write(".agents/skills/x/SKILL.md", "");
         return h.environment();
       },
       {T::sharedAgents}},
      {"~/.pi",
       [](AgentHome& h) {
         h.write(".pi/agent/settings.json", "");
         return h.environment();
       },
       {T::pi, T::sharedAgents}},
  };
  for (const auto& c : cases) EXPECT_EQ(presentAfter(c.setUp), c.expected) << c.name;
}

TEST(AgentSkillTargets, CommandsApplicationsAndTheCodexTildeUseTheCurrentUsersOwnHome) {
  // Two separate homes tell apart what is looked up in the home argument and what in the current
  // user's own HOME.
  AgentHome argument;
  AgentHome own;
  test::CoreHome user;
  user.setEnv("HOME", own.path());
  Environment environment = argument.environment();
  // Without this variable the user's data folder defaults to .local/share under the home, which is
  // the place the test means to tell apart.
  environment.remove("XDG_DATA_HOME");
  const auto present = [&](T target) {
    return agent_targets::isRuntimeInstalled(target, argument.path(), environment);
  };
  // In the home argument only: not found.
  argument.write(".local/bin/openclaw", "#!/bin/sh\n", 0755);
  argument.write(".local/share/applications/Cursor.desktop", "");
  // Both files exist, but in the wrong home, so a lookup that used the argument would wrongly find
  // them.
  EXPECT_FALSE(present(T::openClaw));
  EXPECT_FALSE(present(T::cursor));
  // In the current user's own home: found.
  own.write(".local/bin/openclaw", "#!/bin/sh\n", 0755);
  own.write(".local/share/applications/Cursor.desktop", "");
  EXPECT_TRUE(present(T::openClaw));
  EXPECT_TRUE(present(T::cursor));

  // The tools' own folders stay in the home argument.
  argument.write(".pi/agent/settings.json", "");
  // Placed in the user's own home on purpose: Claude Code's folder is sought in the argument, so
  // it must stay absent.
  own.write(".claude/settings.json", "");
  EXPECT_TRUE(present(T::pi));
  EXPECT_FALSE(present(T::claudeCode));

  const Environment codex = argument.with("CODEX_HOME", "~/agents/codex");
  // The tilde leads to the user's own home although the path of the other one is passed in.
  EXPECT_EQ(agent_targets::skillsRootDirectory(T::codex, argument.path(), codex),
            own.file("agents/codex/skills"));
  argument.write("agents/codex/config.toml", "");
  // The folder now has content in the argument's home, but the expanded CODEX_HOME points to the
  // other one, so Codex is still absent until the file is written there.
  EXPECT_FALSE(agent_targets::isRuntimeInstalled(T::codex, argument.path(), codex));
  own.write("agents/codex/config.toml", "");
  EXPECT_TRUE(agent_targets::isRuntimeInstalled(T::codex, argument.path(), codex));
}

TEST(AgentSkillTargets, OnlyAProbeOffTheMainThreadSearchesThePath) {
  AgentHome home;
  test::CoreHome user;
  user.setEnv("HOME", home.path());
  home.write("tools/openclaw", "#!/bin/sh\n", 0755);
  home.write("tools/pi", "#!/bin/sh\n", 0644);
  // The tools folder is on the PATH and is not one of the fixed folders, so only a search of the
  // PATH can find the command.
  const Environment environment = home.with("PATH", home.file("tools") + ":/usr/bin:/bin");
  const auto present = [&](T target) {
    return agent_targets::isRuntimeInstalled(target, home.path(), environment);
  };
  // The command is there and executable, yet it is not found, since on the main thread the PATH is
  // not searched.
  EXPECT_FALSE(present(T::openClaw));
  EXPECT_TRUE(offTheMainThread([&] { return present(T::openClaw); }));
  // The search is allowed on this thread, but the file has mode 0644 and so is no command.
  EXPECT_FALSE(offTheMainThread([&] { return present(T::pi); }));
  // The fixed folders are tried on the main thread too.
  home.write(".local/bin/openclaw", "#!/bin/sh\n", 0755);
  // With the copy on the PATH removed, the one in ~/.local/bin is the only one left to find.
  QFile::remove(home.file("tools/openclaw"));
  EXPECT_TRUE(present(T::openClaw));
}

TEST(AgentSkillTargets, AGrantedFolderDecidesCursorAndHermesAlone) {
  // Gives both tools every ordinary sign: a desktop entry and a folder for Cursor, a command for
  // Hermes. What changes below is then due to the grant alone.
  const auto cursorEverywhere = [](AgentHome& h) {
    h.write(".local/share/applications/Cursor.desktop", "");
    h.write(".cursor/x", "");
    h.writeCommand("hermes", "#!/bin/sh\n");
    return h.environment();
  };
  // The granted folder does not exist, and that outweighs the signs: neither tool is present.
  EXPECT_EQ(presentAfter(cursorEverywhere, QString("missing")), QList<T>{});
  EXPECT_EQ(presentAfter(
                [&](AgentHome& h) {
                  // An empty folder is enough here. It is asked only whether the granted folder
                  // exists, not whether it holds the tool's marker files.
                  h.makeFolder("granted");
                  return cursorEverywhere(h);
                },
                QString("granted")),
            (QList<T>{T::cursor, T::hermesAgent}));
  // The same set-up without a grant finds both tools, which shows that the signs do count when no
  // folder was granted.
  EXPECT_EQ(presentAfter(cursorEverywhere), (QList<T>{T::cursor, T::hermesAgent}));
}

}  // namespace
}  // namespace ondara::core
