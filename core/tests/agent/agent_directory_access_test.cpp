// Folder grants of the Cursor and Hermes configuration folders, with a scripted backend that
// counts starts and stops, and the path-keeping default backend.

#include "core/agent/agent_directory_access.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <stdexcept>

#include "core/settings/settings.hpp"
#include "support/agent_home.hpp"

namespace ondara::core {
namespace {

using T = OndaraAgentSkillTarget;
using DirectoryErrorCode = OndaraAgentDirectoryError::Code;
using Access = OndaraAgentDirectoryAccess;
using test::AgentHome;

// Runs the call and turns its outcome into a value: the code of a directory error, or nullopt when
// the call returns normally. Other exception types are not caught here and leave the helper, so
// the tests that expect a std::runtime_error use EXPECT_THROW instead.
template <typename F>
std::optional<DirectoryErrorCode> directoryErrorOf(F&& call) {
  try {
    call();
  } catch (const OndaraAgentDirectoryError& error) {
    return error.code();
  }
  return std::nullopt;
}

// Bookmarks are "bm:" and the path (resolved cleaned); a resolution may be stale or refused.
struct ScriptedBackend {
  // A refused start is recorded too, because the path is appended before grantStart is returned.
  // The lists keep the order and the number of calls, which lets a test match each stop to a
  // start.
  QStringList started, stopped;
  bool grantStart = true;
  bool stale = false;
  bool failCreate = false;
  bool failResolve = false;
  // The target whose folder rules the validate callback applies. It is separate from the target
  // given to Access, so a test for another tool sets both.
  T target = T::cursor;

  // The callbacks capture this and read the flags at each call, so a test can change a flag after
  // it has built the Access and the next call follows the new value.
  Access::Backend backend() {
    Access::Backend b;
    b.create = [this](const QString& path) {
      if (failCreate) throw std::runtime_error("bookmark refused");
      return ("bm:" + path).toUtf8();
    };
    // Dropping the three characters of "bm:" leaves the path, and cleaning it turns
    // "/x/granted/../granted" into "/x/granted". The resolved path can thus differ from the stored
    // text, which the refresh test relies on.
    b.resolve = [this](const QByteArray& data) {
      if (failResolve || !data.startsWith("bm:")) throw std::runtime_error("unresolvable");
      return Access::Resolved{QDir::cleanPath(QString::fromUtf8(data.mid(3))), stale};
    };
    b.start = [this](const QString& path) {
      started << path;
      return grantStart;
    };
    b.stop = [this](const QString& path) { stopped << path; };
    // Validation is the real one and not scripted, so folders and marker files must exist on disk
    // for a grant to pass.
    b.validate = [this](const QString& path) { Access::validateDirectory(target, path); };
    return b;
  }
};

class DirectoryAccessTest : public ::testing::Test {
 protected:
  // The settings path comes from home_, so home_ has to be declared before defaults_: members are
  // initialised in declaration order, whatever the order in this list.
  DirectoryAccessTest() : defaults_(home_.file("settings.json")) {}
  AgentHome home_;
  UserDefaults defaults_;
  ScriptedBackend scripted_;
};

TEST_F(DirectoryAccessTest, KeysDefaultsAndValidation) {
  // The keys are spelled out because grants are found again by them: under a changed key an
  // already stored grant would no longer be read.
  EXPECT_EQ(Access::bookmarkKey(T::cursor), "agentAPI.cursor.configurationDirectoryBookmark");
  EXPECT_EQ(Access::bookmarkKey(T::hermesAgent), "agentAPI.hermes.configurationDirectoryBookmark");
  EXPECT_TRUE(Access::supports(T::cursor));
  EXPECT_FALSE(Access::supports(T::codex));
  EXPECT_EQ(Access::defaultDirectory(T::cursor, home_.path(), home_.environment()),
            home_.file(".cursor"));
  // The tilde in HERMES_HOME stands for the home folder, so "~/h" gives <home>/h.
  EXPECT_EQ(
      Access::defaultDirectory(T::hermesAgent, home_.path(), home_.with("HERMES_HOME", "~/h")),
      home_.file("h"));

  home_.makeFolder("a/.cursor");
  home_.makeFolder("cursor-config");
  // Here mcp.json is itself a folder, which shows that the marker has to be a file.
  home_.makeFolder("dir-marker/mcp.json");
  home_.write("with-marker/mcp.json", "{}");
  home_.makeFolder("hermes-empty");
  home_.write("hermes/config.yaml", "");
  home_.write("plain-file", "");
  // Cursor's folder passes by its name .cursor, even when empty, or by an mcp.json file inside it;
  // a Hermes folder needs config.yaml, which may be empty. A right name does not help when the
  // folder is missing, as missing/.cursor shows.
  const struct {
    T target;
    const char* folder;
    bool valid;
  } cases[] = {
      {T::cursor, "a/.cursor", true},        {T::cursor, "cursor-config", false},
      {T::cursor, "dir-marker", false},      {T::cursor, "with-marker", true},
      {T::cursor, "missing/.cursor", false}, {T::cursor, "plain-file", false},
      {T::hermesAgent, "a/.cursor", false},  {T::hermesAgent, "hermes-empty", false},
      {T::hermesAgent, "hermes", true},
  };
  for (const auto& c : cases) {
    const auto error =
        directoryErrorOf([&] { Access::validateDirectory(c.target, home_.file(c.folder)); });
    EXPECT_EQ(error == std::nullopt, c.valid) << c.folder;
    if (error) {
      EXPECT_EQ(*error, DirectoryErrorCode::invalidDirectory);
    }
  }
}

TEST_F(DirectoryAccessTest, OtherTargetsHaveNoAccessEvenWithAStoredValue) {
  // The stored value is well formed and points to an existing folder, so the refusal below can
  // only come from the target.
  defaults_.setValue(Access::bookmarkKey(T::codex), QString("bm:" + home_.path()));
  scripted_.target = T::codex;
  Access access(T::codex, defaults_, scripted_.backend());
  EXPECT_EQ(directoryErrorOf([&] { access.open(home_.path(), home_.environment()); }),
            DirectoryErrorCode::accessUnavailable);
  EXPECT_EQ(directoryErrorOf([&] { access.remember(home_.path()); }),
            DirectoryErrorCode::accessUnavailable);
  // Covers open and remember together: both refuse before they reach the backend's start.
  EXPECT_TRUE(scripted_.started.isEmpty());
}

TEST_F(DirectoryAccessTest, WithoutAGrantTheDefaultFolderServesWithoutAccess) {
  Access access(T::cursor, defaults_, scripted_.backend());
  // With neither a grant nor a .cursor folder, open answers null instead of throwing.
  EXPECT_EQ(access.open(home_.path(), home_.environment()), nullptr);
  home_.makeFolder(".cursor");
  {
    // The block ends the lease before the lists are checked, so the empty stopped list also covers
    // the end of a lease that had no grant.
    auto lease = access.open(home_.path(), home_.environment());
    ASSERT_NE(lease, nullptr);
    EXPECT_EQ(lease->directory(), home_.file(".cursor"));
  }
  EXPECT_TRUE(scripted_.started.isEmpty());
  EXPECT_TRUE(scripted_.stopped.isEmpty());
}

TEST_F(DirectoryAccessTest, RememberStoresAGrantThatOpensAndStopsOnce) {
  home_.write("granted/mcp.json", "{}");
  const QString folder = home_.file("granted");
  Access access(T::cursor, defaults_, scripted_.backend());
  // Dropping the returned lease at once ends its access, which gives the first stop.
  access.remember(folder).reset();
  EXPECT_EQ(scripted_.stopped, QStringList{folder});
  EXPECT_EQ(defaults_.value(Access::bookmarkKey(T::cursor)).toString(), "bm:" + folder);

  {
    auto lease = access.open(home_.path(), home_.environment());
    ASSERT_NE(lease, nullptr);
    EXPECT_EQ(lease->directory(), folder);
    // Still one, from remember: the open lease stops its access only when the block ends.
    EXPECT_EQ(scripted_.stopped.size(), 1);
  }
  // One start and one stop for remember, then one of each for open.
  EXPECT_EQ(scripted_.started, (QStringList{folder, folder}));
  EXPECT_EQ(scripted_.stopped, (QStringList{folder, folder}));
}

TEST_F(DirectoryAccessTest, AnInvalidOrUnbookmarkableChoiceStoresNothing) {
  home_.makeFolder("cursor-config");
  Access access(T::cursor, defaults_, scripted_.backend());
  // The folder exists but has neither the name nor the marker. Access is started before the folder
  // is validated, so the failure has to stop it again, hence one stop.
  EXPECT_EQ(directoryErrorOf([&] { access.remember(home_.file("cursor-config")); }),
            DirectoryErrorCode::invalidDirectory);
  EXPECT_EQ(scripted_.stopped.size(), 1);
  home_.write("ok/mcp.json", "{}");
  scripted_.failCreate = true;
  // The backend's own exception passes through unchanged, and the access already started is still
  // stopped, which makes two.
  EXPECT_THROW(access.remember(home_.file("ok")), std::runtime_error);
  EXPECT_EQ(scripted_.stopped.size(), 2);
  scripted_.failCreate = false;
  scripted_.grantStart = false;
  EXPECT_EQ(directoryErrorOf([&] { access.remember(home_.file("ok")); }),
            DirectoryErrorCode::accessUnavailable);
  // A start that was refused has nothing to stop, so the count stays at two.
  EXPECT_EQ(scripted_.stopped.size(), 2);
  EXPECT_FALSE(defaults_.contains(Access::bookmarkKey(T::cursor)));
}

TEST_F(DirectoryAccessTest, AStaleGrantIsRefreshedAndBadGrantsAreUnavailable) {
  home_.write("granted/mcp.json", "{}");
  const QString key = Access::bookmarkKey(T::cursor);
  Access access(T::cursor, defaults_, scripted_.backend());
  // The path is stored uncleaned on purpose: only then does the refreshed value differ from the
  // old one and prove that it was written again.
  defaults_.setValue(key, QString("bm:" + home_.path() + "/granted/../granted"));
  scripted_.stale = true;
  ASSERT_NE(access.open(home_.path(), home_.environment()), nullptr);
  EXPECT_EQ(defaults_.value(key).toString(), "bm:" + home_.file("granted"));
  scripted_.stale = false;

  // Only the last case gets past start: the folder "gone" does not exist, so validation fails and
  // the access is stopped once. The others fail before or at start and need no stop.
  const struct {
    const char* name;
    QVariant stored;
    bool grantStart;
    int stops;
  } cases[] = {
      {"not a bookmark value", QVariant(qlonglong(5)), true, 0},
      {"unresolvable", QVariant(QString("garbage")), true, 0},
      {"start refused", QVariant(QString("bm:" + home_.file("granted"))), false, 0},
      {"no longer valid", QVariant(QString("bm:" + home_.file("gone"))), true, 1},
  };
  for (const auto& c : cases) {
    // A new backend for each case starts with empty lists and default flags, so the stop counts do
    // not add up across cases.
    ScriptedBackend scripted;
    scripted.grantStart = c.grantStart;
    Access failing(T::cursor, defaults_, scripted.backend());
    defaults_.setValue(key, c.stored);
    EXPECT_EQ(directoryErrorOf([&] { failing.open(home_.path(), home_.environment()); }),
              DirectoryErrorCode::accessUnavailable)
        << c.name;
    EXPECT_EQ(scripted.stopped.size(), c.stops) << c.name;
    EXPECT_EQ(defaults_.value(key), c.stored) << c.name;  // never removed
  }
}

TEST_F(DirectoryAccessTest, PerformSetsTheHermesHomeOnlyForHermes) {
  home_.write("hermes/config.yaml", "");
  // Set before remember, because validation would otherwise apply Cursor's rules to the Hermes
  // folder.
  scripted_.target = T::hermesAgent;
  Access hermes(T::hermesAgent, defaults_, scripted_.backend());
  auto lease = hermes.remember(home_.file("hermes"));
  // A conflicting value shows that the leased folder wins over the one already in the environment.
  const Environment environment = home_.with("HERMES_HOME", "/elsewhere");
  EXPECT_EQ(
      lease->perform(environment, [](const Environment& e) { return e.value("HERMES_HOME"); }),
      home_.file("hermes"));
  // The call receives a changed copy; the caller's environment keeps its own value.
  EXPECT_EQ(environment.value("HERMES_HOME"), "/elsewhere");
  // The exception thrown inside the call reaches the caller with its type kept.
  EXPECT_THROW(
      lease->perform(environment,
                     [](const Environment&) -> int { throw std::runtime_error("passes through"); }),
      std::runtime_error);

  home_.write("c/mcp.json", "{}");
  Access cursor(T::cursor, defaults_, ScriptedBackend().backend());
  EXPECT_EQ(cursor.remember(home_.file("c"))
                ->perform(environment, [](const Environment& e) { return e; }),
            environment);
}

TEST_F(DirectoryAccessTest, TheDefaultBackendKeepsThePath) {
  home_.write("h/config.yaml", "");
  {
    Access access(T::hermesAgent, defaults_);
    access.remember(home_.file("h"));
  }
  // Writes the settings out before a second UserDefaults reads the same file, so the grant is
  // checked as stored and not as held in memory.
  defaults_.sync();
  UserDefaults reread(home_.file("settings.json"));
  // The default backend's bookmark is the plain path, without any prefix.
  EXPECT_EQ(reread.value(Access::bookmarkKey(T::hermesAgent)).toString(), home_.file("h"));
  // The Access is a temporary that is gone after this statement, while its lease is read below, so
  // a lease has to stand without it.
  auto lease = Access(T::hermesAgent, reread).open(home_.path(), home_.environment());
  ASSERT_NE(lease, nullptr);
  EXPECT_EQ(lease->directory(), home_.file("h"));
}

}  // namespace
}  // namespace ondara::core
