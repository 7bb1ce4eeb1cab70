/*
 * Exercises the queue that syncs files in the background, using real files in a temporary home and
 * a captured log. One test holds the queue to look at its order, the other lets a sync fail; both
 * then wait until the queue is idle, because only after that are the log and the empty queue
 * settled.
 */
#include "ondara_sidecar/support/background_sync.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/engine_home.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;

class BackgroundSyncTest : public testing::Test {
 protected:
  // Syncs queued by earlier tests of the program are out of the way first.
  void SetUp() override { background_sync::wait_idle(); }

  test::TempEngineHome home_;
};

TEST_F(BackgroundSyncTest, QueuedFilesWaitTheirTurnInOrderAndAllRun) {
  const fs::path kept = home_.root() / "kept.bin";
  const fs::path removed = home_.root() / "removed.bin";
  test::write_text(kept, "kept");
  test::write_text(removed, "removed");
  test::LogCapture log;
  {
    // While the hold lives, both paths stay queued, so their order can be read and one file
    // removed before its sync is tried.
    background_sync::detail::Hold hold;
    background_sync::queue(kept);
    background_sync::queue(removed);
    EXPECT_EQ(background_sync::detail::queued(), (std::vector<fs::path>{kept, removed}));
    fs::remove(removed);
  }
  background_sync::wait_idle();
  EXPECT_TRUE(background_sync::detail::queued().empty());
  EXPECT_EQ(test::read_text(kept), "kept");
  EXPECT_FALSE(log.contains("files.background_sync_failed"));  // a file gone is no failure
}

TEST_F(BackgroundSyncTest, AFailedSyncIsLoggedAndTheQueueGoesOn) {
  test::write_text(home_.root() / "plain", "x");
  // The parent of this path is a regular file, so opening it fails for another reason than a
  // missing file, and that failure is logged.
  const fs::path unreachable = home_.root() / "plain" / "file.bin";
  const fs::path after = home_.root() / "after.bin";
  test::write_text(after, "after");
  test::LogCapture log;
  background_sync::queue(unreachable);
  background_sync::queue(after);
  background_sync::wait_idle();
  EXPECT_TRUE(log.contains("files.background_sync_failed path=" + unreachable.string()));
  EXPECT_TRUE(background_sync::detail::queued().empty());
}

}  // namespace
}  // namespace ondara::sidecar
