// Model input staging: one private session per staged input, exactly the given bytes, removed
// whole at release.

#include "ondara_sidecar/runtimes/model_feed_stage.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "support/engine_home.hpp"

namespace ondara::sidecar::model_feed_stage {
namespace {

namespace fs = std::filesystem;

class ModelFeedStageTest : public ::testing::Test {
 protected:
  fs::path root() const { return home_.state_dir() / "model-inputs"; }
  std::vector<fs::path> sessions() const {
    std::vector<fs::path> found;
    if (!fs::exists(root())) return found;
    for (const auto& entry : fs::directory_iterator(root())) {
      if (entry.path().filename().string().starts_with("session-")) found.push_back(entry.path());
    }
    return found;
  }

  test::TempEngineHome home_;
  test::ScopedEnvironment env_{{{"ONDARA_STATE_DIR", home_.state_dir().string()}}};
};

TEST_F(ModelFeedStageTest, EachStagingHasItsOwnSessionRemovedAtRelease) {
  const std::string bytes("RIFF\0\x01\x02wav", 10);
  const scribe_stage::StagedMedia first = stage_model_input(bytes);
  const scribe_stage::StagedMedia second = stage_model_input("");
  EXPECT_EQ(test::read_text(first.path), bytes);
  EXPECT_EQ(test::read_text(second.path), "");
  EXPECT_EQ(first.path.extension(), ".wav");
  EXPECT_TRUE(first.path.filename().string().starts_with("input-"));
  EXPECT_EQ(test::file_mode(first.path), 0600u);
  EXPECT_NE(first.path.parent_path(), second.path.parent_path());
  EXPECT_EQ(sessions().size(), 2u);

  first.release();
  EXPECT_FALSE(fs::exists(first.path.parent_path()));
  EXPECT_TRUE(fs::exists(second.path));
  first.release();  // a second release does nothing
  second.release();
  EXPECT_TRUE(sessions().empty());
}

// The file-size limit makes the write fail with EFBIG part way through: the caller gets that
// failure, and neither the staged file nor its session is left.
TEST_F(ModelFeedStageTest, AFailedWriteLeavesNoFileAndNoSession) {
  const std::string bytes(64, 'w');
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Nothing is printed while the limit holds: the test's output may be a file.
  std::optional<fs::filesystem_error> failure;
  try {
    static_cast<void>(stage_model_input(bytes));
  } catch (const fs::filesystem_error& error) {
    failure = error;
  }
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_TRUE(failure) << "the write did not fail";
  EXPECT_EQ(failure->code(), std::errc::file_too_large) << failure->what();
  const fs::path staged = failure->path1();
  EXPECT_TRUE(staged.filename().string().starts_with("input-")) << staged;
  EXPECT_FALSE(fs::exists(fs::symlink_status(staged)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(staged.parent_path())));
  EXPECT_TRUE(sessions().empty());
}

TEST_F(ModelFeedStageTest, RecoveryLeavesLiveSessionsAndCreatesNothing) {
  recover_abandoned_model_inputs();
  EXPECT_FALSE(fs::exists(root()));
  const scribe_stage::StagedMedia lease = stage_model_input("x");
  fs::create_directories(root() / ("session-1-" + std::string(32, 'a')));  // no owner.lock
  fs::create_directories(root() / "session-1-abc");                        // too short: kept
  recover_abandoned_model_inputs();
  EXPECT_TRUE(fs::exists(lease.path));
  EXPECT_FALSE(fs::exists(root() / ("session-1-" + std::string(32, 'a'))));
  EXPECT_TRUE(fs::exists(root() / "session-1-abc"));
  lease.release();
}

}  // namespace
}  // namespace ondara::sidecar::model_feed_stage
