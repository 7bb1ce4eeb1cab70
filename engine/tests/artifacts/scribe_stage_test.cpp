// The transcription staging: private session folders and staged files, their release and the
// closing of a store, and the recovery of abandoned sessions, which removes only session folders
// whose owner is gone.

#include "ondara_sidecar/artifacts/scribe_stage.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "ondara_sidecar/runtimes/model_feed_stage.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::scribe_stage {
namespace {

namespace fs = std::filesystem;

// Exactly 32 lower-case digits, the length a session name needs. The near misses below are made by
// taking one away or adding one.
const std::string kHex = "0123456789abcdef0123456789abcdef";

class ScribeStageTest : public ::testing::Test {
 protected:
  // Only names the folder. Cases that need it on disk create it, so the others can check that it
  // was not made.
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
    // flock belongs to the open file description, so a lock taken through this separate open
    // conflicts with other opens even in the same process. The caller must keep the returned
    // descriptor, because closing it gives the lock up.
    UniqueFd fd(::open((folder / "owner.lock").c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_TRUE(fd);
    EXPECT_EQ(::flock(fd.get(), LOCK_EX | LOCK_NB), 0);
    return fd;
  }

  test::TempEngineHome home_;
};

TEST_F(ScribeStageTest, RemovesSessionsWhoseOwnerIsGoneAndKeepsLiveOnes) {
  const fs::path abandoned = session("session-123-" + kHex);
  // A session folder without an owner lock has no owner to wait for, so recovery removes it as
  // well.
  const fs::path without_lock = session("session-7-" + kHex.substr(0, 31) + "f", false);
  const fs::path live = session("session-456-" + kHex);
  // Held until the end of the test. A temporary would release the lock at once, and the live
  // session would then look abandoned.
  const UniqueFd owner = hold_owner_lock(live);

  ScribeStage(root()).recover_abandoned();

  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_FALSE(fs::exists(without_lock));
  EXPECT_TRUE(fs::exists(live / ("input-" + kHex + ".media")));
  // Recovery leaves its own lock file behind in the root, readable and writable by the owner
  // alone.
  EXPECT_EQ(test::file_mode(root() / ".sessions.lock"), 0600u);
}

TEST_F(ScribeStageTest, LeavesStrangersLinksAndFilesAlone) {
  // The linked folder has a free owner.lock, so a recovery that followed the link would take it
  // for an abandoned session and delete files outside the root.
  const fs::path outside = home_.root() / "elsewhere";
  fs::create_directories(outside);
  test::write_text(outside / "owner.lock", "");
  fs::create_directories(root());
  fs::create_directory_symlink(outside, root() / ("session-1-" + kHex));
  test::write_text(root() / ("session-2-" + kHex), "a file named like a session");
  const std::string strangers[] = {
      "session-3-" + kHex.substr(1),                 // 31 digits
      "session-4-" + kHex + "0",                     // 33 digits
      "session-5-0123456789ABCDEF0123456789abcdef",  // upper case
      "session--" + kHex,                            // no process id
      "session-x6-" + kHex,                          // not decimal
      "Session-7-" + kHex,
      "other",
  };
  // Each of these folders gets a free owner.lock and a staged file, so nothing but the name keeps
  // it from being removed.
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
  // The target exists and can be opened, so the refusal comes from the link itself and not from a
  // missing file. The error also leaves the session folder in place.
  fs::create_symlink(home_.root() / "target", folder / "owner.lock");

  EXPECT_THROW(ScribeStage(root()).recover_abandoned(), std::system_error);
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(home_.root() / "target"));
}

TEST_F(ScribeStageTest, AMissingRootIsNotCreated) {
  // Recovery puts a lock file into a root that exists, so this pins that it does not make the root
  // just to do that.
  ScribeStage(root()).recover_abandoned();
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(ScribeStageTest, DefaultRootsLieInTheStateFolder) {
  // Puts the temporary home into the environment, where the default constructor and the model
  // input recovery find their folders.
  const test::ScopedEnvironment env(home_.environment());
  EXPECT_EQ(ScribeStage().root(), home_.state_dir() / "transcription-inputs");

  // Model inputs follow the same folder naming and owner lock rule, so a session with a free lock
  // is removed there too.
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
  // A repeated close does nothing. The root is still missing afterwards because folders are first
  // made by allocate, not by the constructor or by close.
  stage.close();
  EXPECT_TRUE(stage.closed());
  EXPECT_FALSE(fs::exists(root()));
}

// The session folders under the root.
std::vector<fs::path> sessions_in(const fs::path& root) {
  std::vector<fs::path> found;
  if (!fs::exists(root)) return found;
  for (const auto& entry : fs::directory_iterator(root)) {
    // Skips .sessions.lock, which is a file beside the session folders.
    if (entry.is_directory()) found.push_back(entry.path());
  }
  return found;
}

// Tries the lock through a new open and drops it again on return, when the descriptor closes. A
// file that cannot be opened also gives false.
bool lock_is_free(const fs::path& lock_file) {
  const UniqueFd fd(::open(lock_file.c_str(), O_RDWR | O_CLOEXEC));
  return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

TEST_F(ScribeStageTest, AllocateCreatesAPrivateSessionAndEmptyFiles) {
  ScribeStage stage(root());
  const StagedMedia first = stage.allocate();
  const StagedMedia second = stage.allocate();
  const StagedMedia wav = stage.allocate(".wav");

  const auto sessions = sessions_in(root());
  // Three allocations share one session folder; it is made by the first and reused by the others.
  ASSERT_EQ(sessions.size(), 1u);
  const fs::path session = sessions.front();
  // The name carries the process id and 32 random-looking hex digits, the form that recovery
  // accepts as a session.
  EXPECT_TRUE(
      std::regex_match(session.filename().string(),
                       std::regex("session-" + std::to_string(::getpid()) + "-[0-9a-f]{32}")));
  EXPECT_EQ(test::file_mode(root()), 0700u);
  EXPECT_EQ(test::file_mode(root() / ".sessions.lock"), 0600u);
  EXPECT_EQ(test::file_mode(session), 0700u);
  EXPECT_EQ(test::file_mode(session / "owner.lock"), 0600u);
  // The store holds the owner lock for as long as its session lives, which is what protects the
  // session from recovery.
  EXPECT_FALSE(lock_is_free(session / "owner.lock"));
  for (const StagedMedia& media : {first, second, wav}) {
    EXPECT_EQ(media.path.parent_path(), session);
    EXPECT_EQ(media.size, 0);
    EXPECT_EQ(fs::file_size(media.path), 0u);
    EXPECT_EQ(test::file_mode(media.path), 0600u);
  }
  EXPECT_TRUE(
      std::regex_match(first.path.filename().string(), std::regex("input-[0-9a-f]{32}\\.media")));
  EXPECT_NE(first.path, second.path);
  EXPECT_EQ(wav.path.extension(), ".wav");
}

TEST_F(ScribeStageTest, RefusesOtherSuffixesBeforeTheClosedState) {
  ScribeStage stage(root());
  // The second round runs on a closed store and still expects the suffix error, so the suffix is
  // checked before the closed state. The match is exact: the dot is needed and upper case is
  // refused.
  for (const bool closed : {false, true}) {
    if (closed) stage.close();
    for (const char* suffix : {".mp3", "wav", ".WAV", ""}) {
      try {
        stage.allocate(suffix);
        ADD_FAILURE() << suffix;
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unsupported private media suffix");
      }
    }
  }
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(ScribeStageTest, ReleaseDeletesOnceAndIgnoresStrangers) {
  ScribeStage stage(root());
  const StagedMedia media = stage.allocate();
  const StagedMedia gone = stage.allocate();
  // Deletes the file behind the store's back; releasing it later must still succeed.
  fs::remove(gone.path);
  const fs::path stranger = media.path.parent_path() / "stranger";
  test::write_text(stranger, "not staged here");

  media.release();
  media.release();
  gone.release();
  // The file lies in the session folder but was not handed out by allocate, so release leaves it
  // alone.
  stage.release(stranger);

  EXPECT_FALSE(fs::exists(media.path));
  EXPECT_TRUE(fs::exists(stranger));
}

TEST_F(ScribeStageTest, CloseEndsTheSessionWithTheLastRelease) {
  ScribeStage stage(root());
  const StagedMedia first = stage.allocate();
  const StagedMedia second = stage.allocate();
  const fs::path session = first.path.parent_path();
  // Two files are still outstanding, so close only marks the store and the folder stays. The first
  // release leaves one file, and the second leaves none and removes the session.
  stage.close();
  try {
    stage.allocate();
    ADD_FAILURE() << "allocated after close";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Transcription input staging is closed");
  }

  first.release();
  EXPECT_TRUE(fs::exists(session));
  second.release();
  EXPECT_FALSE(fs::exists(session));
  // The lock file serves all sessions under the root, so it outlives any one of them.
  EXPECT_TRUE(fs::exists(root() / ".sessions.lock"));
}

TEST_F(ScribeStageTest, CloseWithoutOutstandingFilesEndsTheSessionAtOnce) {
  ScribeStage stage(root());
  // The session stays after its last file is released as long as the store is open; it is close
  // that removes it here.
  stage.allocate().release();
  stage.close();
  EXPECT_TRUE(sessions_in(root()).empty());
  stage.close();
}

TEST_F(ScribeStageTest, LiveSessionsSurviveARecoveryOfTheirOwnProcess) {
  ScribeStage first(root());
  ScribeStage second(root());
  const StagedMedia a = first.allocate();
  const StagedMedia b = second.allocate();
  EXPECT_NE(a.path.parent_path(), b.path.parent_path());

  // Both sessions carry the id of this running process, as would the recovering store's own.
  // Recovery goes by the owner locks, which the two stores hold through opens of their own.
  ScribeStage(root()).recover_abandoned();

  EXPECT_TRUE(fs::exists(a.path));
  EXPECT_TRUE(fs::exists(b.path));
}

TEST_F(ScribeStageTest, StagedMediaKeepsItsSessionAliveAfterTheStoreIsGone) {
  std::optional<StagedMedia> media;
  {
    // The store is destroyed at the end of this block, yet the media keeps the session and its
    // owner lock alive, so the recovery below finds the folder locked. The final release then
    // removes it.
    ScribeStage one_shot(root());
    media = one_shot.allocate(".wav");
    one_shot.close();
  }
  const fs::path session = media->path.parent_path();
  ScribeStage(root()).recover_abandoned();
  EXPECT_TRUE(fs::exists(media->path));

  media->release();
  EXPECT_FALSE(fs::exists(session));
}

// Lets this process open only `extra` more descriptors while it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int extra) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    // dup returns the lowest free number, and the limit is one above the highest number allowed.
    // With 5 free and extra 1 the limit becomes 6, so 5 can still be opened and 6 cannot.
    // Descriptor 0 must be open for this to work.
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit limited = saved_;
    // Lowers the soft limit and leaves the hard one, so the destructor may raise it again without
    // special rights.
    limited.rlim_cur = static_cast<rlim_t>(lowest_free + extra);
    ::setrlimit(RLIMIT_NOFILE, &limited);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

TEST_F(ScribeStageTest, AFileThatCannotBeCreatedLeavesTheSessionAndRecordsNothing) {
  ScribeStage stage(root());
  // Starts the session while descriptors are still available, so that under the limit the staged
  // file is the only thing left to create.
  stage.allocate().release();
  const auto sessions = sessions_in(root());
  ASSERT_EQ(sessions.size(), 1u);
  {
    const DescriptorLimit none(0);
    EXPECT_THROW(stage.allocate(), std::system_error);
  }
  EXPECT_EQ(sessions_in(root()), sessions);
  // The lock file is still there and untouched; is_empty would throw if it were missing.
  EXPECT_TRUE(fs::is_empty(sessions.front() / "owner.lock"));
  stage.close();  // nothing is outstanding, so the session ends at once
  EXPECT_TRUE(sessions_in(root()).empty());
}

TEST_F(ScribeStageTest, AnOwnerLockThatCannotBeTakenLeavesNoSession) {
  // A root so long that a session folder fits in a path but its owner.lock does not.
  const std::size_t pid_digits = std::to_string(::getpid()).size();
  // The root is to be 4048 characters less the digits of the process id. With a five-digit id that
  // is 4043; the slash and the 46-character session name bring the folder to 4090, which fits
  // Linux's limit of 4096 with its ending zero. "/owner.lock" makes it 4101, which does not.
  fs::path long_root = home_.state_dir();
  while (long_root.string().size() + 200 < 4048 - pid_digits) long_root /= std::string(150, 'd');
  // The loop stops with 50 to 200 characters left, so this last part, without its slash, has 49 to
  // 199 and stays below the usual limit of 255 for one name.
  long_root /= std::string(4048 - pid_digits - long_root.string().size() - 1, 'r');
  // The failure `allocate` raises.
  const auto failure_of = [](ScribeStage& stage) -> std::optional<fs::filesystem_error> {
    // Returns a copy of the error, or nothing when allocate succeeds; other exception types pass
    // through.
    try {
      stage.allocate();
    } catch (const fs::filesystem_error& error) {
      return error;
    }
    return std::nullopt;
  };
  ScribeStage too_long(long_root);
  // The second attempt shows that the first left no half-made session behind: it starts anew and
  // fails at the same place.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto error = failure_of(too_long);
    ASSERT_TRUE(error) << attempt;
    EXPECT_EQ(error->code().value(), ENAMETOOLONG) << attempt;
    EXPECT_EQ(error->path1().filename(), "owner.lock") << attempt;
    EXPECT_TRUE(sessions_in(long_root).empty()) << attempt;
  }

  // With no descriptor left for owner.lock, removing the new folder fails too and that failure
  // wins; no session is kept, so the next allocate starts one under a new name.
  ScribeStage stage(root());
  std::optional<fs::filesystem_error> error;
  {
    // One descriptor gets allocate as far as creating the session folder, but it is in use when
    // owner.lock is to be opened.
    const DescriptorLimit one(1);
    error = failure_of(stage);
  }
  const auto left = sessions_in(root());
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code().value(), EMFILE);
  EXPECT_EQ(error->path1(), left.front());  // the removal's failure, not owner.lock's
  EXPECT_FALSE(fs::exists(left.front() / "owner.lock"));
  const StagedMedia media = stage.allocate();
  EXPECT_NE(media.path.parent_path(), left.front());
  EXPECT_TRUE(fs::is_regular_file(media.path));
  EXPECT_FALSE(lock_is_free(media.path.parent_path() / "owner.lock"));
  media.release();
  stage.close();
  // The folder left by the failed attempt has no owner lock, so recovery takes it as abandoned.
  // Recovery works on a closed store too.
  stage.recover_abandoned();
  EXPECT_TRUE(sessions_in(root()).empty());
}

TEST_F(ScribeStageTest, AReleaseThatFailsKeepsThePathOutstanding) {
  ScribeStage stage(root());
  const StagedMedia media = stage.allocate();
  fs::remove(media.path);
  // A folder with something in it cannot be deleted the way a single file is, so the release has
  // to fail.
  fs::create_directories(media.path / "in the way");

  EXPECT_THROW(media.release(), std::system_error);

  fs::remove_all(media.path);
  test::write_text(media.path, "back");
  // Deletes the file only because the failed release kept the path on record; a forgotten path
  // would be ignored like a stranger's, and the file would stay.
  media.release();
  EXPECT_FALSE(fs::exists(media.path));
}

TEST_F(ScribeStageTest, ASessionThatCannotBeRemovedStaysLockedUntilAnotherClose) {
  ScribeStage stage(root());
  stage.allocate().release();
  const fs::path session = sessions_in(root()).front();
  {
    // Listing a folder takes a descriptor, so with none to spare the session cannot be emptied and
    // close throws.
    const DescriptorLimit none(0);
    EXPECT_THROW(stage.close(), std::filesystem::filesystem_error);
  }
  EXPECT_TRUE(fs::exists(session));
  // The lock is kept after the failure, so a recovery elsewhere does not take the folder while
  // this store may still remove it.
  EXPECT_FALSE(lock_is_free(session / "owner.lock"));
  EXPECT_THROW(stage.allocate(), std::runtime_error);

  // The store counts as closed since the failed attempt, but this call tries the removal again
  // because the session is still there.
  stage.close();
  EXPECT_FALSE(fs::exists(session));
}

TEST_F(ScribeStageTest, ALinkedSessionsLockRefusesSessionsAndRecovery) {
  fs::create_directories(root());
  test::write_text(home_.root() / "target", "");
  // The target exists, so opening through the link would work; the link itself is refused. Without
  // this lock neither a new session nor a recovery may go ahead, and no session folder is made.
  fs::create_symlink(home_.root() / "target", root() / ".sessions.lock");
  ScribeStage stage(root());

  EXPECT_THROW(stage.allocate(), std::system_error);
  EXPECT_THROW(stage.recover_abandoned(), std::system_error);
  EXPECT_TRUE(sessions_in(root()).empty());
  EXPECT_TRUE(fs::is_symlink(root() / ".sessions.lock"));
}

}  // namespace
}  // namespace ondara::sidecar::scribe_stage
