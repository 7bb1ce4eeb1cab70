// Recovery of abandoned staging sessions: only session folders whose owner is gone are removed.

#include "ondara_sidecar/scribe_stage.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "ondara_sidecar/model_feed_stage.hpp"
#include "ondara_sidecar/unique_fd.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::scribe_stage {
namespace {

namespace fs = std::filesystem;

// 32 lower-case hex digits, the length and case a session name must end with. The names that
// recovery must ignore are made by changing this value slightly.
const std::string kHex = "0123456789abcdef0123456789abcdef";

class ScribeStageTest : public ::testing::Test {
 protected:
  // Only computes the path. The folder appears when a test creates something in it, which the test
  // of a missing root relies on.
  fs::path root() const { return home_.state_dir() / "transcription-inputs"; }

  // A session folder with a staged file and, unless told otherwise, its owner lock file.
  fs::path session(const std::string& name, bool with_owner_lock = true) {
    const fs::path folder = root() / name;
    fs::create_directories(folder);
    test::write_text(folder / ("input-" + kHex + ".media"), "media");
    if (with_owner_lock) test::write_text(folder / "owner.lock", "");
    return folder;
  }

  // Locks the session's owner lock through an open of its own, as a live owner does.
  UniqueFd hold_owner_lock(const fs::path& folder) {
    // A flock lock belongs to the open file description, so this separate open conflicts with the
    // recovery's own, even within one process. The lock lasts until the descriptor is closed, so
    // the caller must keep the returned value.
    UniqueFd fd(::open((folder / "owner.lock").c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_TRUE(fd);
    EXPECT_EQ(::flock(fd.get(), LOCK_EX | LOCK_NB), 0);
    return fd;
  }

  test::TempEngineHome home_;
};

TEST_F(ScribeStageTest, RemovesSessionsWhoseOwnerIsGoneAndKeepsLiveOnes) {
  const fs::path abandoned = session("session-123-" + kHex);
  // The name is valid but there is no owner lock file, which counts as abandoned too.
  const fs::path without_lock = session("session-7-" + kHex.substr(0, 31) + "f", false);
  const fs::path live = session("session-456-" + kHex);
  // Has to stay in scope until after the recovery, or the live session would look abandoned.
  const UniqueFd owner = hold_owner_lock(live);

  ScribeStage(root()).recover_abandoned();

  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_FALSE(fs::exists(without_lock));
  EXPECT_TRUE(fs::exists(live / ("input-" + kHex + ".media")));
  EXPECT_EQ(test::file_mode(root() / ".sessions.lock"), 0600u);
}

TEST_F(ScribeStageTest, LeavesStrangersLinksAndFilesAlone) {
  // The link gets a valid session name and its target holds an unlocked owner lock, so a recovery
  // that followed links would take it for an abandoned session.
  const fs::path outside = home_.root() / "elsewhere";
  fs::create_directories(outside);
  test::write_text(outside / "owner.lock", "");
  fs::create_directories(root());
  fs::create_directory_symlink(outside, root() / ("session-1-" + kHex));
  test::write_text(root() / ("session-2-" + kHex), "a file named like a session");
  // Each name breaks the session pattern in one place. The folders get an unlocked owner lock, so
  // the name alone keeps them from being removed.
  const std::string strangers[] = {
      "session-3-" + kHex.substr(1),                 // 31 digits
      "session-4-" + kHex + "0",                     // 33 digits
      "session-5-0123456789ABCDEF0123456789abcdef",  // upper case
      "session--" + kHex,                            // no process id
      "session-x6-" + kHex,                          // not decimal
      "Session-7-" + kHex,
      "other",
  };
  for (const std::string& name : strangers) session(name);

  ScribeStage(root()).recover_abandoned();

  EXPECT_TRUE(fs::is_symlink(root() / ("session-1-" + kHex)));
  EXPECT_TRUE(fs::exists(outside / "owner.lock"));
  EXPECT_TRUE(fs::is_regular_file(root() / ("session-2-" + kHex)));
  for (const std::string& name : strangers) EXPECT_TRUE(fs::exists(root() / name)) << name;
}

TEST_F(ScribeStageTest, AnOwnerLockThatIsALinkStopsTheRecovery) {
  const fs::path folder = session("session-8-" + kHex, false);
  test::write_text(home_.root() / "target", "");
  // The link points to an existing file, so following it would succeed. Recovery throws instead,
  // and both the session and the target stay.
  fs::create_symlink(home_.root() / "target", folder / "owner.lock");

  EXPECT_THROW(ScribeStage(root()).recover_abandoned(), std::system_error);
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(home_.root() / "target"));
}

TEST_F(ScribeStageTest, AMissingRootIsNotCreated) {
  ScribeStage(root()).recover_abandoned();
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(ScribeStageTest, DefaultRootsLieInTheStateFolder) {
  // Must be set before the default constructor runs, as that takes its root from the environment.
  const test::ScopedEnvironment env(home_.environment());
  EXPECT_EQ(ScribeStage().root(), home_.state_dir() / "transcription-inputs");

  // Model inputs use the same session naming under another folder, and their recovery takes no
  // root argument, so this checks its default path.
  const fs::path model_input = home_.state_dir() / "model-inputs" / ("session-9-" + kHex);
  fs::create_directories(model_input);
  test::write_text(model_input / "owner.lock", "");
  model_feed_stage::recover_abandoned_model_inputs();
  EXPECT_FALSE(fs::exists(model_input));
}

TEST_F(ScribeStageTest, CloseMarksTheStagingClosed) {
  ScribeStage stage(root());
  EXPECT_FALSE(stage.closed());
  stage.close();
  // A second close is harmless, and neither call creates the root folder.
  stage.close();
  EXPECT_TRUE(stage.closed());
  EXPECT_FALSE(fs::exists(root()));
}

}  // namespace
}  // namespace ondara::sidecar::scribe_stage
