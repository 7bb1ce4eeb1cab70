// The generation queue's insertion, update, deletion and autoplay rules, and the progress
// ticker that moves a plain generation's item, and pruning after history deletions.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <memory>

#include "core/settings/settings.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/event_wait.hpp"
#include "support/qt_print.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::core {
namespace {

using Update = AppViewModel::SpeechQueueItemUpdate;

// Each test gets a fresh view model with a manual clock and no real engine, so time moves and
// items change only as the test drives them. The two helpers work as a pair: one adds an item and
// hands back its id, the other reads the queue through the current state.
class SpeechQueueUpdatesTest : public test::FakeSidecarViewModelTest {
 protected:
  QString enqueue(bool autoplay = true) {
    SpeechGenerationRequestSnapshot request;
    request.input = QStringLiteral("Hello");
    return model_->enqueueSpeechGeneration(request, SpeechGenerationQueueDisplayMode::standard,
                                           autoplay);
  }
  // Index 0 is the newest item, so after another enqueue the same index names a different one. The
  // reference points into the live queue; a test that needs an earlier value copies it first.
  const SpeechGenerationQueueItem& item(qsizetype index = 0) const {
    return model_->state().speechGenerationQueue.at(index);
  }
};

TEST_F(SpeechQueueUpdatesTest, NewItemsStandNewestFirst) {
  const QString first = enqueue();
  const QString second = enqueue();
  // The classes hold only upper-case hex digits, so an id built from a lower-case UUID fails here.
  EXPECT_TRUE(QRegularExpression("^speech_gen_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                 "[0-9A-F]{12}$")
                  .match(first)
                  .hasMatch())
      << first.toStdString();
  ASSERT_EQ(model_->state().speechGenerationQueue.size(), 2);
  EXPECT_EQ(item(0).id, second);
  EXPECT_EQ(item(1).id, first);
  EXPECT_EQ(item(0).status, SpeechGenerationQueueStatus::queued);
  // Exact equality works because nothing has moved the manual clock since the item was added.
  EXPECT_EQ(item(0).createdAt, clock_.wallNow());
  EXPECT_FALSE(item(0).pendingScriptSubmission);
}

TEST_F(SpeechQueueUpdatesTest, ProgressIsClampedAndNeverLowered) {
  const QString id = enqueue();
  const struct {
    double given;
    double stored;
  } steps[] = {{-5, 0}, {60, 60}, {40, 60}, {150, 100}};
  for (const auto& step : steps) {
    model_->updateSpeechGenerationQueueItem(id, Update{.progress = step.given});
    EXPECT_EQ(item().progress, step.stored) << step.given;
  }
}

TEST_F(SpeechQueueUpdatesTest, UpdatesSetOnlyGivenValuesAndStampTheTime) {
  const QString id = enqueue();
  model_->updateSpeechGenerationQueueItem(id, Update{.status = SpeechGenerationQueueStatus::failed,
                                                     .errorCode = QStringLiteral("boom"),
                                                     .errorMessage = QStringLiteral("It broke.")});
  // A copy, not a reference, as the next update would otherwise change the value it is compared
  // with.
  const SpeechGenerationQueueItem failed = item();
  clock_.advance(std::chrono::seconds(3));
  // An update with no values still counts as one: it must move updatedAt and nothing else.
  // Comparing the whole item shows that status, error code and message all survive.
  model_->updateSpeechGenerationQueueItem(id, Update{});
  SpeechGenerationQueueItem expected = failed;
  expected.updatedAt = clock_.wallNow();
  EXPECT_EQ(item(), expected);
  EXPECT_NE(failed.updatedAt, item().updatedAt);

  // Completing is the exception to "only given values": the update names neither error field, yet
  // both left by the failure must go.
  model_->updateSpeechGenerationQueueItem(
      id, Update{.status = SpeechGenerationQueueStatus::completed, .jobID = QStringLiteral("j")});
  EXPECT_FALSE(item().errorCode);
  EXPECT_FALSE(item().errorMessage);
  EXPECT_EQ(item().jobID, "j");

  // An unknown id is ignored without a trace; comparing the whole queue would also catch a changed
  // timestamp.
  const auto before = model_->state().speechGenerationQueue;
  model_->updateSpeechGenerationQueueItem("speech_gen_missing", Update{.progress = 5});
  EXPECT_EQ(model_->state().speechGenerationQueue, before);
}

TEST_F(SpeechQueueUpdatesTest, DeletionKeepsTheOthersAndIgnoresLaterUpdates) {
  const QString first = enqueue();
  const QString second = enqueue();
  const QString third = enqueue();
  // The queue reads third, second, first, so this takes out the middle item and the order of its
  // neighbours must hold.
  model_->deleteSpeechGenerationQueueItem(second);
  ASSERT_EQ(model_->state().speechGenerationQueue.size(), 2);
  EXPECT_EQ(item(0).id, third);
  EXPECT_EQ(item(1).id, first);
  // A late update for a deleted item must not bring it back.
  model_->updateSpeechGenerationQueueItem(second, Update{.progress = 10});
  EXPECT_EQ(model_->state().speechGenerationQueue.size(), 2);
}

TEST_F(SpeechQueueUpdatesTest, AutoplayRuleAndIdleQueue) {
  const QString quiet = enqueue(false);
  // With no item, or an id the queue does not hold, the answer follows the user's setting, which
  // is still on here.
  EXPECT_TRUE(model_->shouldAutoplayPreviewForQueueItem(std::nullopt));
  EXPECT_TRUE(model_->shouldAutoplayPreviewForQueueItem(QStringLiteral("speech_gen_other")));
  // The setting is on, so this refusal comes from the item's own flag, given as false when it was
  // queued.
  EXPECT_FALSE(model_->shouldAutoplayGeneratedAudioForQueueItem(quiet));
  defaults_.setValue(QString::fromLatin1(OndaraSettingKeys::autoplayGeneratedAudio), false);
  EXPECT_FALSE(model_->shouldAutoplayPreviewForQueueItem(std::nullopt));
  EXPECT_FALSE(model_->shouldAutoplayPreviewForQueueItem(QStringLiteral("speech_gen_other")));

  // One queued item is enough to make the queue busy; a canceled status ends that without any
  // deletion.
  EXPECT_FALSE(model_->speechGenerationQueueIsIdle());
  model_->updateSpeechGenerationQueueItem(quiet,
                                          Update{.status = SpeechGenerationQueueStatus::canceled});
  EXPECT_TRUE(model_->speechGenerationQueueIsIdle());
}

// Runs the event loop until the ticker has finished `periods` periods (and asked for the next);
// answers whether it did.
[[nodiscard]] bool runTickerPeriods(const ManualClock& clock, int periods) {
  // One period is 350 ms. Waiting for one more than asked proves the last one's work is done: for
  // 1 period the target is 700 ms, reached only when the ticker goes to sleep a second time. The
  // total runs from the clock's start, so the counts are absolute, not per call.
  const auto target = std::chrono::milliseconds(350) * (periods + 1);
  return test::spinUntil([&] { return clock.totalSlept() >= target; });
}

TEST_F(SpeechQueueUpdatesTest, TickerCreepsTowardsTheCeilingAndStops) {
  const QString id = enqueue();
  SidecarDisplayState generating = model_->state();
  // The ticker lives on this flag; clearing it further down is what ends it.
  generating.isGenerating = true;
  model_->setState(generating);
  model_->startSpeechProgressTicker(id);

  // The first two steps each close 8 % of the gap to 92: 0.08 * 92 = 7.36, then 7.36 + 0.08 *
  // 84.64 = 14.1312. That rule alone would give only about 88.7 after 40 periods, so the third row
  // also demands that the ceiling is really reached, and the fourth that it is not passed.
  const struct {
    int periods;
    double progress;
  } steps[] = {{1, 7.36}, {2, 14.1312}, {40, 92}, {45, 92}};
  for (const auto& step : steps) {
    ASSERT_TRUE(runTickerPeriods(clock_, step.periods)) << step.periods;
    ASSERT_TRUE(model_->speechProgressDisplay().progress()) << step.periods;
    EXPECT_NEAR(*model_->speechProgressDisplay().progress(), step.progress, 1e-9) << step.periods;
    EXPECT_NEAR(*item().progress, step.progress, 1e-9);
  }
  // The test never sets this status; the ticker moves the item on from queued.
  EXPECT_EQ(item().status, SpeechGenerationQueueStatus::generating);

  // Read afresh, because the ticker has changed the queue since the first copy and setting that
  // one again would undo its progress.
  generating = model_->state();
  generating.isGenerating = false;
  model_->setState(generating);
  EXPECT_TRUE(test::spinUntil([this] { return !model_->isSpeechProgressTickerRunning(); }));
}

TEST_F(SpeechQueueUpdatesTest, TickerNeverLowersAHigherShownProgress) {
  const QString id = enqueue();
  SidecarDisplayState generating = model_->state();
  generating.isGenerating = true;
  model_->setState(generating);
  // 95 lies above the ticker's ceiling of 92, so no tick can raise it.
  model_->speechProgressDisplay().setProgress(95);
  model_->startSpeechProgressTicker(id);
  ASSERT_TRUE(runTickerPeriods(clock_, 3));
  EXPECT_EQ(model_->speechProgressDisplay().progress(), 95);
  // A tick that cannot raise the display leaves the item alone too, in progress and in status.
  EXPECT_FALSE(item().progress);
  EXPECT_EQ(item().status, SpeechGenerationQueueStatus::queued);
  // Here the stop is asked for while isGenerating is still set; the loop is spun until the ticker
  // reports its end.
  model_->stopSpeechProgressTicker();
  EXPECT_TRUE(test::spinUntil([this] { return !model_->isSpeechProgressTickerRunning(); }));
}

TEST_F(SpeechQueueUpdatesTest, HistoryDeletionPrunesWhatBelongsToTheJobs) {
  EXPECT_FALSE(model_->speechWorkspaceHasActiveSession());
  const QString byResult = enqueue();
  const QString byHistory = enqueue();
  const QString unrelated = enqueue();
  EXPECT_TRUE(model_->speechWorkspaceHasActiveSession());

  // Each item is tied to a deletion in its own way: one by the job id within its result, one by
  // its history id, the third by neither.
  SpeechResult resultOfJob({}, {}, {}, {}, {}, QStringLiteral("job_result"), ArtifactSnapshot{},
                           {});
  model_->updateSpeechGenerationQueueItem(byResult, Update{.speechResult = resultOfJob});
  model_->updateSpeechGenerationQueueItem(byHistory, Update{.historyID = QStringLiteral("hist_1")});
  SidecarDisplayState withCurrent = model_->state();
  SpeechResult current({}, {}, {}, {}, {}, QStringLiteral("job_current"), ArtifactSnapshot{}, {});
  withCurrent.lastSpeechGeneration = current;
  withCurrent.lastSpeech = current;
  model_->setState(withCurrent);

  // An empty deletion clears nothing, and the whole state must stay as it was.
  EXPECT_FALSE(model_->deletingSpeechHistoryClearsWorkspace({}));
  model_->pruneSpeechWorkspaceAfterHistoryDeletion({});
  EXPECT_EQ(model_->state(), withCurrent);

  EXPECT_TRUE(model_->deletingSpeechHistoryClearsWorkspace({"job_result"}));
  // Both kinds of id may come in one list, and a repeated one does no harm. The latest result
  // belongs to job_current, which is not named, so it stays.
  model_->pruneSpeechWorkspaceAfterHistoryDeletion({"job_result", "hist_1", "job_result"});
  ASSERT_EQ(model_->state().speechGenerationQueue.size(), 1);
  EXPECT_EQ(item().id, unrelated);
  EXPECT_EQ(model_->state().lastSpeechGeneration, current);

  SidecarDisplayState withSegments = model_->state();
  withSegments.lastSpeechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  withSegments.lastSpeechSegments->jobID = QStringLiteral("job_segments");
  model_->setState(withSegments);
  // Only the segments carry this job id, yet deleting it also clears both latest results, though
  // theirs is job_current. The unrelated queue item stays.
  EXPECT_TRUE(model_->deletingSpeechHistoryClearsWorkspace({"job_segments"}));
  model_->pruneSpeechWorkspaceAfterHistoryDeletion({"job_segments"});
  EXPECT_EQ(model_->state().speechGenerationQueue.size(), 1);
  EXPECT_FALSE(model_->state().lastSpeechGeneration);
  EXPECT_FALSE(model_->state().lastSpeech);
  EXPECT_FALSE(model_->state().lastSpeechSegments);

  model_->clearSpeechWorkspaceSession();
  EXPECT_FALSE(model_->speechWorkspaceHasActiveSession());
}

TEST_F(SpeechQueueUpdatesTest, DraftsFollowTheInputTextAndTheChunkLimit) {
  EXPECT_TRUE(model_->speechLongTextSegments().isEmpty());
  SidecarDisplayState withText = model_->state();
  // 150 + 2 + 100 + 1 = 253 characters in two sentences; the split falls between them, and ids
  // count from 1 with three digits.
  withText.inputText = QString(150, QLatin1Char('a')) + ". " + QString(100, QLatin1Char('b')) + ".";
  model_->setState(withText);
  const auto drafts = model_->speechSegmentsDraftItems();
  ASSERT_EQ(drafts.size(), 2);
  EXPECT_EQ(drafts.at(1).id, "segment_002");
  EXPECT_EQ(drafts, model_->speechLongTextSegments());
}

}  // namespace
}  // namespace ondara::core
