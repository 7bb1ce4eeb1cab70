// The agent skill installer over temporary homes: finding the packaged skill, versions, install
// into every target's skills folder, replacement, failed moves and foreign folders.

#include "core/agent/agent_skill_installer.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "core/agent/agent_skill_installer_verification.hpp"
#include "support/agent_home.hpp"
#include "support/file_bytes.hpp"

namespace ondara::core {
namespace {

using T = OndaraAgentSkillTarget;
using Installer = OndaraAgentSkillInstaller;
using InstallerErrorCode = OndaraAgentSkillInstallerError::Code;
using test::AgentHome;
using test::fileMode;

// These constants go into the install whose local file is compared with a golden. Only the time is
// masked there, so a change that reaches the file needs the golden changed as well.
const SpeechDefaultsResponse kDefaults{600, 40, true};
const QString kSlashedBaseURL = QStringLiteral("http://127.0.0.1:19280/");

// A packaged skill in <home>/bundle/AgentSkills/ondara.
void writeBundle(const AgentHome& home, const QByteArray& version = "2.3.4\n") {
  // This SKILL.md carries no version line, so the packaged version can come only from the version
  // file. Its exact text also serves the tests as proof that an old copy was replaced.
  home.write("bundle/AgentSkills/ondara/SKILL.md", "---\nname: ondara\n---\n");
  home.write("bundle/AgentSkills/ondara/reference.md", "reference\n");
  // The line break at the end is not part of the version: "2.3.4\n" is reported as 2.3.4.
  home.write("bundle/AgentSkills/ondara/ondara-skill-version.txt", version);
}

// Makes the target's agent tool look present through its own folder (the command probe's search
// of PATH runs only off the main thread).
void makePresent(const AgentHome& home, T target) {
  const char* folder = "";
  // The switch has no default, so compilers that check enum switches can point out a target added
  // without a folder.
  switch (target) {
    case T::cursor:
      folder = ".cursor";
      break;
    case T::claudeCode:
      folder = ".claude";
      break;
    case T::codex:
      folder = ".codex";
      break;
    case T::openCode:
      folder = ".config/opencode";
      break;
    case T::openClaw:
      folder = ".openclaw";
      break;
    case T::hermesAgent:
      folder = ".hermes";
      break;
    case T::pi:
      folder = ".pi";
      break;
    case T::sharedAgents:
      folder = ".agents";
      break;
  }
  // The marker is a visible file because an empty folder is not enough, and a .claude folder
  // holding only hidden entries does not count as present.
  home.write(QString::fromLatin1(folder) + QStringLiteral("/marker"), "x");
}

QStringList entries(const QString& folder) {
  // Hidden entries are included because the staging and backup folders start with a dot and would
  // otherwise go unnoticed. Sorting by name lets whole lists be compared. A missing folder also
  // gives an empty list, so an empty result does not prove that the folder exists.
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray golden(const char* name) {
  // The macro is a string literal joined with the path at compile time, so goldens are read from
  // the source tree whatever the working directory is.
  return test::readFileBytes(QStringLiteral(ONDARA_SOURCE_ROOT "/core/tests/golden/agent_skill/") +
                             QString::fromLatin1(name));
}

TEST(AgentSkillInstaller, InstallsIntoEveryTargetWithTheGoldenLocalFile) {
  // Each target gets its own home, so a folder made for one tool cannot make another look present.
  for (T target : agent_targets::allCases()) {
    SCOPED_TRACE(agent_targets::rawValue(target).toStdString());
    AgentHome home;
    writeBundle(home);
    makePresent(home, target);
    const Environment environment = home.with("ONDARA_STATE_DIR", "/srv/ondara/state");
    const QString destination =
        agent_targets::destinationDirectory(target, home.path(), environment);
    // Asked before anything is installed: ASSERT ends the test here, so nothing is written to a
    // destination that the guard refuses.
    ASSERT_TRUE(home.guard(destination));

    // Taken in UTC and to the second, in the same form as installed_at. Text in that form sorts as
    // time does, so the two can be compared as strings, and an install within the same second,
    // such as 10:00:05Z against 10:00:05Z, passes as equal.
    const QString before = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    Installer::install(target, kSlashedBaseURL, home.file("bundle"), kDefaults, home.path(),
                       environment);

    // The three packaged files and the local file that install adds, and nothing else.
    EXPECT_EQ(entries(destination), (QStringList{"SKILL.md", "ondara-skill-version.txt",
                                                 "ondara.local.json", "reference.md"}));
    EXPECT_EQ(test::readFileBytes(destination + "/reference.md"), "reference\n");
    // The filter matches any part of a name, so it finds staging and backup folders alike; neither
    // may remain beside the skill.
    EXPECT_EQ(entries(QFileInfo(destination).absolutePath()).filter("ondara-skill"), QStringList());
    QByteArray local = test::readFileBytes(destination + "/ondara.local.json");
    // The pattern also fixes the form of the time: whole seconds, a closing Z and no fraction.
    const QRegularExpression time(
        QStringLiteral("\"installed_at\": \"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)\""));
    const auto match = time.match(QString::fromUtf8(local));
    ASSERT_TRUE(match.hasMatch()) << local.toStdString();
    EXPECT_GE(match.captured(1), before);
    // The time is the one part that changes from run to run. With it masked, the file must equal
    // the golden byte for byte, and since all targets share one golden, the content may not depend
    // on the target.
    local.replace(match.captured(1).toUtf8(), "<time>");
    EXPECT_EQ(local, golden("ondara.local.json"));
    // Others may read the file: it must not keep the owner-only mode that temporary files often
    // have.
    EXPECT_EQ(fileMode(destination + "/ondara.local.json"), mode_t(0644));

    // Reads the installed copy against the same bundle, so both sides give 2.3.4 and no update is
    // due.
    const auto status =
        Installer::installStatus(target, home.file("bundle"), home.path(), environment);
    EXPECT_EQ(status.installedVersion, QString("2.3.4"));
    EXPECT_FALSE(status.needsUpdate());

    Installer::uninstall(target, home.path(), environment);
    EXPECT_FALSE(QFileInfo::exists(destination));
    // Only the ondara folder goes. The skills folder above it stays, since it may hold other
    // skills.
    EXPECT_TRUE(QFileInfo(QFileInfo(destination).absolutePath()).isDir());
  }
}

TEST(AgentSkillInstaller, ReplacingAnEarlierCopyDropsItsOwnFiles) {
  AgentHome home;
  writeBundle(home);
  makePresent(home, T::claudeCode);
  const QString destination = home.file(".claude/skills/ondara");
  home.write(".claude/skills/ondara/SKILL.md", "old\n");
  // The version file is what marks this copy as Ondara's. Its SKILL.md has no version line, so
  // without the file the install would refuse the folder as someone else's.
  home.write(".claude/skills/ondara/ondara-skill-version.txt", "0.9.0\n");
  home.write(".claude/skills/ondara/old-only.md", "old\n");
  // The installed 0.9.0 differs from the packaged 2.3.4.
  EXPECT_TRUE(
      Installer::installStatus(T::claudeCode, home.file("bundle"), home.path(), home.environment())
          .needsUpdate());

  Installer::install(T::claudeCode, "http://127.0.0.1:4000", home.file("bundle"), kDefaults,
                     home.path(), home.environment());
  // The folder is replaced as a whole and not merged, so a file that the new version no longer
  // ships does not linger.
  EXPECT_FALSE(QFileInfo::exists(destination + "/old-only.md"));
  EXPECT_EQ(test::readFileBytes(destination + "/SKILL.md"), "---\nname: ondara\n---\n");
  // The backup of the earlier copy is gone as well after a successful replacement.
  EXPECT_EQ(entries(home.file(".claude/skills")), QStringList{"ondara"});
  const auto config =
      OndaraAgentSkillLocalConfig::decode(test::readFileBytes(destination + "/ondara.local.json"));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->baseURL, "http://127.0.0.1:4000");
}

TEST(AgentSkillInstaller, FailedMovesKeepTheEarlierCopy) {
  const struct {
    const char* name;
    bool failMoveBack;
  } cases[] = {{"final move fails", false}, {"moving back fails too", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentHome home;
    writeBundle(home);
    makePresent(home, T::pi);
    const QString destination = home.file(".pi/agent/skills/ondara");
    const QString skills = QFileInfo(destination).absolutePath();
    home.write(".pi/agent/skills/ondara/SKILL.md", "old\n");
    // Marks the earlier copy as Ondara's, because "old" in SKILL.md carries no version line. Its
    // content is also checked later to show that the whole folder came back.
    home.write(".pi/agent/skills/ondara/ondara.local.json", "{}");
    // The manager below recognises the final move by comparing paths as text. If the written path
    // differed from the computed one, no move would fail and the test would check nothing.
    ASSERT_EQ(agent_targets::destinationDirectory(T::pi, home.path(), home.environment()),
              destination);

    auto standard = OndaraAgentSkillFileManager::standard();
    // A move reports failure by returning a message and success by returning nullopt. The order
    // under test is: earlier copy to backup, staging to destination, and on failure backup back to
    // destination. The name prefixes tell these moves apart.
    OndaraAgentSkillFileManager manager{
        [&](const QString& from, const QString& to) -> std::optional<QString> {
          const bool staging = QFileInfo(from).fileName().startsWith(".ondara-skill-staging-");
          const bool back = QFileInfo(from).fileName().startsWith(".ondara-skill-backup-");
          // Only the last step of the install fails. The move of the earlier copy into its backup
          // goes through the standard manager, so there is something to bring back.
          if (staging && to == destination) return QString("disk full");
          if (back && c.failMoveBack) return QString("still full");
          return standard.moveItem(from, to);
        }};
    try {
      Installer::install(T::pi, kSlashedBaseURL, home.file("bundle"), kDefaults, home.path(),
                         home.environment(), std::nullopt, manager);
      // Without this an install that wrongly succeeds would skip the catch block and the test
      // would pass unchecked.
      ADD_FAILURE() << "install succeeded";
    } catch (const OndaraAgentSkillInstallerError& error) {
      EXPECT_EQ(error.code(), InstallerErrorCode::fileOperationFailed);
      // The first failure leads the message even when moving back fails with "still full"
      // afterwards, so the cause is not hidden by its consequence.
      EXPECT_TRUE(error.message().startsWith("disk full")) << error.message().toStdString();
      const QStringList backups = entries(skills).filter(".ondara-skill-backup-");
      // The staging folder is cleared in both cases, as it holds only a copy of the packaged
      // skill.
      EXPECT_EQ(entries(skills).filter(".ondara-skill-staging-"), QStringList());
      // The backup is now the only copy of the earlier skill, so it has to be kept, and the
      // message must name its full path for the user to find it. Nothing stands at the
      // destination.
      if (c.failMoveBack) {
        ASSERT_EQ(backups.size(), 1);
        EXPECT_TRUE(error.message().contains(skills + "/" + backups.first()));
        EXPECT_EQ(test::readFileBytes(skills + "/" + backups.first() + "/SKILL.md"), "old\n");
        EXPECT_FALSE(QFileInfo::exists(destination));
      } else {
        // The backup was moved back, so both earlier files are in place again and no backup folder
        // remains.
        EXPECT_EQ(backups, QStringList());
        EXPECT_EQ(test::readFileBytes(destination + "/SKILL.md"), "old\n");
        EXPECT_EQ(test::readFileBytes(destination + "/ondara.local.json"), "{}");
      }
    }
  }
}

TEST(AgentSkillInstaller, AForeignOndaraFolderIsNeverReplacedOrRemoved) {
  // The second case holds the version key in the middle of a line. Only a line that begins with
  // it, after white space, marks a skill as Ondara's, so "no ondara-skill-version: line here"
  // stays the user's own.
  const struct {
    const char* name;
    QByteArray file;
    QByteArray content;
    // A skill folder (SKILL.md) is refused as install refuses it; any other folder is no skill.
    bool removalRefused;
  } cases[] = {
      {"user's own skill", "SKILL.md", "mine\n", true},
      {"user's skill naming the version line", "SKILL.md",
       "# mine\nno ondara-skill-version: line here\n", true},
      {"other files", "notes.txt", "mine\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentHome home;
    writeBundle(home);
    makePresent(home, T::cursor);
    const QString destination = home.file(".cursor/skills/ondara");
    home.write(".cursor/skills/ondara/" + QString::fromLatin1(c.file), c.content);
    try {
      Installer::install(T::cursor, kSlashedBaseURL, home.file("bundle"), kDefaults, home.path(),
                         home.environment());
      ADD_FAILURE() << "install succeeded";
    } catch (const OndaraAgentSkillInstallerError& error) {
      EXPECT_EQ(error.code(), InstallerErrorCode::fileOperationFailed);
      // The message names the folder in the way, so the user can tell which one to move.
      EXPECT_TRUE(error.message().contains(destination)) << error.message().toStdString();
    }
    try {
      Installer::uninstall(T::cursor, home.path(), home.environment());
      // Uninstall has two correct outcomes here. For a folder with only notes.txt it returns
      // quietly and removes nothing; for a folder with a foreign SKILL.md it must throw, and
      // reaching this line then fails the test.
      EXPECT_FALSE(c.removalRefused) << "uninstall succeeded";
    } catch (const OndaraAgentSkillInstallerError& error) {
      EXPECT_TRUE(c.removalRefused);
      EXPECT_EQ(error.code(), InstallerErrorCode::fileOperationFailed);
      EXPECT_EQ(error.message(),
                "The folder " + destination + " is not Ondara's skill; it was left unchanged.");
    }
    // Checked after both calls, so neither the refused install nor the uninstall may have added,
    // removed or changed a file.
    EXPECT_EQ(entries(destination), QStringList{QString::fromLatin1(c.file)});
    EXPECT_EQ(test::readFileBytes(destination + "/" + QString::fromLatin1(c.file)), c.content);
    // The refused install leaves no staging or backup folder behind either.
    EXPECT_EQ(entries(home.file(".cursor/skills")), QStringList{"ondara"});
  }
}

// A copy holding only SKILL.md is Ondara's skill when the file carries the version line, as the
// installed version reads it: install replaces it and uninstall removes it.
TEST(AgentSkillInstaller, ASkillFileWithTheVersionLineIsUpdatedAndRemoved) {
  // The first case has spaces around the line, which are trimmed to give 0.9.0. The second has the
  // key with nothing after it and CRLF line ends: the version reads as unknown, yet the line still
  // makes the folder Ondara's.
  const struct {
    const char* name;
    QByteArray skill;
    const char* version;
  } cases[] = {
      {"version line", "---\nname: ondara\n---\n  ondara-skill-version: 0.9.0 \n", "0.9.0"},
      {"empty version", "ondara-skill-version:\r\nbody\r\n", "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentHome home;
    writeBundle(home);
    makePresent(home, T::codex);
    const QString destination = home.file(".codex/skills/ondara");
    home.write(".codex/skills/ondara/SKILL.md", c.skill);
    const auto before =
        Installer::installStatus(T::codex, home.file("bundle"), home.path(), home.environment());
    EXPECT_EQ(before.installedVersion, QString::fromLatin1(c.version));
    // An unknown version counts as different from 2.3.4, so a copy without a readable version is
    // offered the update.
    EXPECT_TRUE(before.needsUpdate());

    Installer::install(T::codex, kSlashedBaseURL, home.file("bundle"), kDefaults, home.path(),
                       home.environment());
    EXPECT_EQ(test::readFileBytes(destination + "/SKILL.md"), "---\nname: ondara\n---\n");
    EXPECT_EQ(
        Installer::installStatus(T::codex, home.file("bundle"), home.path(), home.environment())
            .installedVersion,
        QString("2.3.4"));

    // The install has just added the version and local files, which would mark the folder by
    // themselves. Starting again with SKILL.md alone makes uninstall judge by the version line.
    ASSERT_TRUE(QDir(destination).removeRecursively());
    home.write(".codex/skills/ondara/SKILL.md", c.skill);
    Installer::uninstall(T::codex, home.path(), home.environment());
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_TRUE(QFileInfo(home.file(".codex/skills")).isDir());
  }
}

// A leftover empty folder of that name holds nothing of anyone's: install takes its place.
TEST(AgentSkillInstaller, AnEmptyOndaraFolderIsReplacedByTheSkill) {
  AgentHome home;
  writeBundle(home);
  makePresent(home, T::cursor);
  const QString destination = home.file(".cursor/skills/ondara");
  // Creates the missing parents too, so the skills folder exists and only the ondara folder in it
  // is empty.
  ASSERT_TRUE(QDir().mkpath(destination));
  Installer::install(T::cursor, kSlashedBaseURL, home.file("bundle"), kDefaults, home.path(),
                     home.environment());
  // After the install the folder is recognised as Ondara's, so a later install or uninstall will
  // accept it.
  EXPECT_TRUE(Installer::isOwnSkillDirectory(destination));
  EXPECT_TRUE(QFileInfo(destination + "/SKILL.md").isFile());
}

// A skill folder that is a symbolic link (a shared copy) loses the link only: replacing and
// removing it never empties the folder it points to.
TEST(AgentSkillInstaller, ALinkedSkillFolderIsReplacedAndRemovedWithoutItsTarget) {
  for (const bool uninstall : {false, true}) {
    SCOPED_TRACE(uninstall ? "uninstall" : "install");
    AgentHome home;
    writeBundle(home);
    makePresent(home, T::claudeCode);
    home.write("shared/ondara/SKILL.md", "shared\n");
    // The version file is seen through the link and makes the linked folder count as Ondara's;
    // otherwise both calls would refuse it.
    home.write("shared/ondara/ondara-skill-version.txt", "0.9.0\n");
    const QString destination = home.file(".claude/skills/ondara");
    // QFile::link creates no folders, so the parent must be there first.
    ASSERT_TRUE(QDir().mkpath(home.file(".claude/skills")));
    ASSERT_TRUE(QFile::link(home.file("shared/ondara"), destination));

    if (uninstall) {
      Installer::uninstall(T::claudeCode, home.path(), home.environment());
      // Both checks are needed: exists follows a link and is false for a broken one, so only
      // isSymLink shows that the link itself is gone.
      EXPECT_FALSE(QFileInfo(destination).isSymLink());
      EXPECT_FALSE(QFileInfo::exists(destination));
    } else {
      Installer::install(T::claudeCode, kSlashedBaseURL, home.file("bundle"), kDefaults,
                         home.path(), home.environment());
      // The destination is now a real folder. Had the link been kept, the new files would have
      // been written into the shared copy.
      EXPECT_FALSE(QFileInfo(destination).isSymLink());
      EXPECT_EQ(test::readFileBytes(destination + "/SKILL.md"), "---\nname: ondara\n---\n");
      EXPECT_EQ(entries(home.file(".claude/skills")), QStringList{"ondara"});
    }
    // The shared folder still has just its two files, so nothing was deleted from it and no local
    // file was added.
    EXPECT_EQ(entries(home.file("shared/ondara")),
              (QStringList{"SKILL.md", "ondara-skill-version.txt"}));
    EXPECT_EQ(test::readFileBytes(home.file("shared/ondara/SKILL.md")), "shared\n");
  }
}

TEST(AgentSkillInstaller, RefusalsTouchNothing) {
  AgentHome home;
  writeBundle(home);
  // No folder was made for the tool, so the install must stop at the missing agent.
  try {
    Installer::install(T::openClaw, kSlashedBaseURL, home.file("bundle"), kDefaults, home.path(),
                       home.environment());
    ADD_FAILURE() << "install succeeded";
  } catch (const OndaraAgentSkillInstallerError& error) {
    // Compares the whole error and not only its code, so the target carried in it is checked too.
    EXPECT_EQ(error, OndaraAgentSkillInstallerError(InstallerErrorCode::agentRuntimeNotFound, {},
                                                    T::openClaw));
  }
  // The refusal comes before any folder is created. A .openclaw folder left here could make the
  // tool look installed.
  EXPECT_FALSE(QFileInfo::exists(home.file(".openclaw")));

  makePresent(home, T::openClaw);
  try {
    // The agent is present now, but "nothing" names a bundle folder that does not exist.
    Installer::install(T::openClaw, kSlashedBaseURL, home.file("nothing"), kDefaults, home.path(),
                       home.environment());
    ADD_FAILURE() << "install succeeded";
  } catch (const OndaraAgentSkillInstallerError& error) {
    EXPECT_EQ(error.code(), InstallerErrorCode::bundledSkillNotFound);
  }
  // The packaged skill is looked up before the skills folder is made, so only the marker is there.
  EXPECT_EQ(entries(home.file(".openclaw")), QStringList{"marker"});

  // A file where the skills folder belongs.
  home.write(".openclaw/skills", "file");
  // A plain file named skills prevents the folder from being created. It is reported with its own
  // code and the file is left alone.
  try {
    Installer::install(T::openClaw, kSlashedBaseURL, home.file("bundle"), kDefaults, home.path(),
                       home.environment());
    ADD_FAILURE() << "install succeeded";
  } catch (const OndaraAgentSkillInstallerError& error) {
    EXPECT_EQ(error.code(), InstallerErrorCode::installDirectoryUnavailable);
  }
  EXPECT_EQ(home.read(".openclaw/skills"), "file");
}

TEST(AgentSkillInstaller, PackagedSkillIsFoundByItsCandidates) {
  // The two usual places need only SKILL.md. Anywhere else the folder must also hold reference.md
  // and the version file, so an unrelated skill in the bundle is not taken for Ondara's. An
  // AgentSkills/ondara folder without SKILL.md does not count.
  const struct {
    const char* name;
    QStringList files;
    std::optional<QString> found;
  } cases[] = {
      {"resource folder", {"AgentSkills/ondara/SKILL.md"}, "AgentSkills/ondara"},
      {"bare ondara folder", {"ondara/SKILL.md"}, "ondara"},
      {"elsewhere with both files",
       {"x/skill/SKILL.md", "x/skill/reference.md", "x/skill/ondara-skill-version.txt"},
       "x/skill"},
      {"elsewhere without version and reference",
       {"AgentSkills/ondara/notes", "x/skill/SKILL.md"},
       std::nullopt},
      {"nothing", {"AgentSkills/ondara/reference.md"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentHome home;
    for (const QString& file : c.files) home.write("bundle/" + file, "x\n");
    const auto found = Installer::bundledSkillDirectory(home.file("bundle"));
    if (c.found) {
      EXPECT_EQ(found, home.file("bundle/" + *c.found));
    } else {
      EXPECT_EQ(found, std::nullopt);
      // With no packaged skill to read, the version falls back to 0.1.0 instead of failing.
      EXPECT_EQ(Installer::bundledVersion(home.file("bundle")), "0.1.0");
    }
  }
}

TEST(AgentSkillInstaller, VersionsFollowTheirSources) {
  // The cases show the order of the sources: without SKILL.md there is no installed skill, then
  // come the local file, the version file and the line in SKILL.md, and last "unknown". A damaged
  // or empty local file passes the question on. The version file gives its first word, so "1.4.0
  // build 7" is 1.4.0. In SKILL.md the first line with the key decides, so an empty one gives
  // "unknown" although a later line says 9.
  const struct {
    const char* name;
    QMap<QString, QByteArray> files;
    std::optional<QString> installed;
  } cases[] = {
      {"no SKILL.md", {{"ondara-skill-version.txt", "1.0\n"}}, std::nullopt},
      {"local file wins",
       {{"SKILL.md", "ondara-skill-version: 3\n"},
        {"ondara-skill-version.txt", "2\n"},
        {"ondara.local.json", R"({"base_url":"b","installed_at":"t","skill_version":"1.5.0"})"}},
       "1.5.0"},
      {"damaged local file",
       {{"SKILL.md", "x"},
        {"ondara.local.json", "{"},
        {"ondara-skill-version.txt", "1.4.0 build 7\n"}},
       "1.4.0"},
      {"empty local version",
       {{"SKILL.md", "x"},
        {"ondara.local.json", R"({"base_url":"b","installed_at":"t","skill_version":""})"},
        {"ondara-skill-version.txt", " \n\t2.0\n"}},
       "2.0"},
      {"SKILL.md line",
       {{"SKILL.md", "# t\n\n  \tondara-skill-version: 1.2.3:beta   \nx\n"}},
       "1.2.3:beta"},
      {"empty SKILL.md line",
       {{"SKILL.md", "ondara-skill-version:   \nondara-skill-version: 9\n"}},
       "unknown"},
      {"nothing", {{"SKILL.md", "hello\n"}}, "unknown"},
      // White space and line breaks beyond ASCII, in UTF-8: a no-break space (\302\240), a
      // line separator (\342\200\250) and a next-line character (\302\205).
      {"version file split at no-break spaces",
       {{"SKILL.md", "x"}, {"ondara-skill-version.txt", "\302\2401.4.0\302\240build 7\n"}},
       "1.4.0"},
      {"version file split at a line separator",
       {{"SKILL.md", "x"}, {"ondara-skill-version.txt", "2.1\342\200\2502.2\n"}},
       "2.1"},
      {"SKILL.md lines split at a line separator",
       {{"SKILL.md", "# t\342\200\250ondara-skill-version: 4.2\342\200\250x"}},
       "4.2"},
      {"SKILL.md lines split at a next-line character",
       {{"SKILL.md", "# t\302\205\302\240ondara-skill-version:\302\2405.0\302\240"}},
       "5.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentHome home;
    home.makeFolder("skill");
    for (auto it = c.files.begin(); it != c.files.end(); ++it) {
      home.write("skill/" + it.key(), it.value());
    }
    EXPECT_EQ(Installer::installedVersion(home.file("skill")), c.installed);
  }

  // As plain text "0.9.0" sorts after "0.10.0", so this pair would go wrong if versions were
  // ordered as strings.
  OndaraAgentSkillInstallStatus status{T::pi, QString("0.9.0"), "0.10.0"};
  EXPECT_TRUE(status.needsUpdate());
  status.installedVersion = "0.10.0";
  EXPECT_FALSE(status.needsUpdate());
  // Without an installed version there is nothing to update: the skill is not installed, which is
  // a different state from out of date.
  status.installedVersion.reset();
  EXPECT_FALSE(status.isInstalled());
  EXPECT_FALSE(status.needsUpdate());
}

TEST(AgentSkillInstaller, TheRepositorySkillIsCompleteAndCopiedIntoTheBuild) {
  const QString sources = QStringLiteral(ONDARA_SOURCE_ROOT "/app/resources");
  const auto folder = Installer::bundledSkillDirectory(sources);
  ASSERT_TRUE(folder);
  const QString version = Installer::bundledVersion(sources);
  // 0.1.0 is also the answer when no skill is found, so the shipped version has to differ from it
  // to be told apart.
  EXPECT_NE(version, "0.1.0");
  // The version stands in two files that must be raised together. The line break in the search
  // ends the value: 1.2 would not match a line that says 1.2.3.
  EXPECT_TRUE(test::readFileBytes(*folder + "/SKILL.md")
                  .contains("ondara-skill-version: " + version.toUtf8() + "\n"));
  EXPECT_TRUE(test::readFileBytes(*folder + "/SKILL.md").contains("/agent/manifest?view=slim"));
  // Compares the build's copy with the sources byte for byte, so a build that kept an older copy
  // fails here.
  for (const char* name : {"SKILL.md", "reference.md", "ondara-skill-version.txt"}) {
    EXPECT_EQ(
        test::readFileBytes(QStringLiteral(ONDARA_BUILD_ROOT "/share/ondara/AgentSkills/ondara/") +
                            QString::fromLatin1(name)),
        test::readFileBytes(*folder + "/" + QString::fromLatin1(name)))
        << name;
  }
}

// The answers' optional members read null as absent; another type spoils the whole body.
TEST(SkillVerificationAnswers, NullMembersAreAbsent) {
  using namespace skill_verification;
  const std::optional<HealthProbe> health = decodeHealth(R"({"status":"ok","version":null})");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, "ok");
  EXPECT_FALSE(health->version);
  // A number where text belongs rejects the answer, although null in the same place was accepted.
  EXPECT_FALSE(decodeHealth(R"({"status":"ok","version":1})"));
  // The status is required, so null does not pass for it.
  EXPECT_FALSE(decodeHealth(R"({"status":null})"));

  const std::optional<ManifestProbe> manifest = decodeManifest(
      R"({"service":null,"service_version":null,"capabilities":[{"id":null},{"id":"a"}]})");
  ASSERT_TRUE(manifest);
  EXPECT_FALSE(manifest->service);
  // An entry whose id is null is still counted, so the list gives 2 and not 1.
  EXPECT_EQ(manifest->capabilities, 2);
  const std::optional<ManifestProbe> none = decodeManifest(R"({"capabilities":null})");
  ASSERT_TRUE(none);
  // A null list counts as empty, which gives 0 and not a failed decode.
  EXPECT_EQ(none->capabilities, 0);
  // One entry with an id of the wrong type is enough to reject the whole manifest.
  EXPECT_FALSE(decodeManifest(R"({"capabilities":[{"id":2}]})"));
}

}  // namespace
}  // namespace ondara::core
