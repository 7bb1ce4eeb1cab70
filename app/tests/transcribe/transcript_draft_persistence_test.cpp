// The draft autosave over scripted engine operations and a manual clock: the quiet period, the
// equal-content skip, conflict recovery, the retry loop of failed saves, restores racing edits,
// the pending-save files surviving into a new model and the flush of all models.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <deque>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/logic/transcript_draft_persistence_model.hpp"
#include "core/api/errors.hpp"
#include "support/core_home.hpp"
#include "support/event_log.hpp"
#include "support/event_wait.hpp"
#include "support/run_task.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;
using core::SidecarUserError;
using core::TranscriptEditDraftPayload;
using core::TranscriptionDraftResponse;
using core::TranscriptionDraftSaveResponse;

// The fixture's tests build a TranscriptDraftPersistenceModel over a shared store, clock and
// scripted engine, and edits reach the model only as changes to that store. The model calls back
// into FakeDrafts, which records the attempt and answers from its queues, so a test can check both
// the calls made and the model's dirty flag, revisions and pending saves. Tracking starts with
// syncActiveTranscript; an edit before it has no effect. Time stands still until a test moves it.
// Pending saves can also live in a folder, which a second model reads when it is built.
const QString kJob = QStringLiteral("job_0123456789abcdef0123456789abcdef");
// The key is separate from the job ID: the restore test shows the same job under other keys, and
// restoredDraftTranscriptKey reports the key a draft was applied for.
const QString kKey = QStringLiteral("req|/tmp/a.wav|whisper|");

// Scripted draft operations: each call takes the next answer (an error when it holds one) and,
// when told, waits on the clock first.
class FakeDrafts {
 public:
  explicit FakeDrafts(core::Clock& clock) : clock_(clock) {}

  // One recorded attempt. Failed saves are recorded too, so the size of saves counts attempts, not
  // successes.
  struct SaveCall {
    QString jobID;
    qint64 expectedRevision = 0;
    TranscriptEditDraftPayload payload;
  };

  // An entry of nullopt lets that save succeed, and so does an empty queue; only entries holding
  // an error make a save throw.
  std::deque<std::optional<SidecarUserError>> saveFailures;
  // An empty queue answers nullopt, which stands for an engine that holds no draft of the job.
  std::deque<std::variant<std::optional<TranscriptionDraftResponse>, SidecarUserError>> fetches;
  // Unlike the two queues this is not used up: each delete fails until the test resets it.
  std::optional<SidecarUserError> deleteFailure;
  core::Clock::Duration fetchDelay{0};
  // With a delay the save stays in flight until the clock has moved that far; at zero the fake
  // never suspends.
  core::Clock::Duration saveDelay{0};
  // The revision the next successful save returns. A failed save does not use one up, so a test
  // can set it to continue from a fetched revision.
  qint64 nextRevision = 1;
  std::vector<SaveCall> saves;
  int fetchCount = 0;
  int deleteCount = 0;

  // The callbacks capture this, so the fake must outlive the models built from it. The fixture
  // holds the fake as a member, while the models are locals of the test bodies and go first.
  TranscriptDraftPersistenceModel::Dependencies dependencies() {
    return {[this](QString jobID) { return fetch(std::move(jobID)); },
            [this](QString jobID, qint64 revision, TranscriptEditDraftPayload payload) {
              return save(std::move(jobID), revision, std::move(payload));
            },
            [this](QString jobID) { return remove(std::move(jobID)); }};
  }

 private:
  QCoro::Task<std::optional<TranscriptionDraftResponse>> fetch(QString) {
    ++fetchCount;
    // The call is counted before the wait and its answer taken after it, so a test may still fill
    // the queue while the fetch is under way.
    if (fetchDelay.count() > 0) co_await clock_.sleep(fetchDelay);
    if (fetches.empty()) co_return std::nullopt;
    // The answer is copied because pop_front destroys the element that front refers to.
    auto next = fetches.front();
    fetches.pop_front();
    if (auto* error = std::get_if<SidecarUserError>(&next)) throw *error;
    co_return std::get<0>(next);
  }
  QCoro::Task<TranscriptionDraftSaveResponse> save(QString jobID, qint64 revision,
                                                   TranscriptEditDraftPayload payload) {
    // Recorded before the wait, so a test can see a save that has started but not landed.
    saves.push_back({jobID, revision, payload});
    if (saveDelay.count() > 0) co_await clock_.sleep(saveDelay);
    if (!saveFailures.empty()) {
      auto failure = saveFailures.front();
      saveFailures.pop_front();
      // Thrown inside the coroutine, the error reaches the model where it awaits the save, not
      // where it makes the call.
      if (failure) throw *failure;
    }
    co_return TranscriptionDraftSaveResponse{jobID, nextRevision++, std::nullopt};
  }
  QCoro::Task<core::TranscriptionDraftDeleteResponse> remove(QString jobID) {
    ++deleteCount;
    if (deleteFailure) throw *deleteFailure;
    co_return core::TranscriptionDraftDeleteResponse{jobID, true};
  }

  core::Clock& clock_;
};

// The one failure the model answers with a refetch and a second save instead of deferring at once.
SidecarUserError conflict() {
  return SidecarUserError(QStringLiteral("revision_conflict"), QStringLiteral("Stale."),
                          std::nullopt, std::nullopt);
}
// A failure that may pass: the payload is kept as pending and the retry loop sends it again.
SidecarUserError offline() {
  return SidecarUserError(QStringLiteral("sidecar_unreachable"), QStringLiteral("Down."),
                          std::nullopt, std::nullopt);
}

// Schema version 1 is the one the model accepts; the restore test passes 2 to get a draft ignored.
TranscriptionDraftResponse stored(qint64 revision, TranscriptEditDraftPayload payload,
                                  qint64 schemaVersion = 1) {
  return {kJob, revision, schemaVersion, std::move(payload), std::nullopt};
}

// Only the removed units are set, so an empty set gives the same payload as a default-constructed
// one.
TranscriptEditDraftPayload units(std::set<qint64> ids) {
  TranscriptEditDraftPayload payload;
  payload.mediaRemovalUnitIDs = std::move(ids);
  return payload;
}

// The clock is declared before the fake that refers to it, so it is constructed first and
// destroyed last.
class DraftPersistenceTest : public ::testing::Test {
 protected:
  // Without this the clock could move by itself, and the checks one millisecond before a deadline
  // would prove nothing.
  DraftPersistenceTest() : drafts_(clock_) { clock_.setAutoAdvance(false); }

  // The two numbers are nanoseconds: a quiet period of 1.5 s and a retry interval of 15 s, which
  // the tests step through as 1500ms and 15s. Tests that look at pending files pass a folder.
  std::unique_ptr<TranscriptDraftPersistenceModel> makeModel(QString folder = {}) {
    return std::make_unique<TranscriptDraftPersistenceModel>(
        store_, drafts_.dependencies(), 1'500'000'000, 15'000'000'000,
        TranscriptDraftPersistenceModel::Options{&clock_, std::move(folder)});
  }
  // Moving the clock only makes sleeps due; draining the events lets the coroutines waiting on
  // them run on before the next expectation.
  void advance(core::Clock::Duration by) {
    clock_.advance(by);
    core::test::drainEvents();
  }
  // Replaces the whole set rather than adding to it, so edit({}) undoes all edits.
  void edit(std::set<qint64> ids) { store_.setMediaRemovalUnitIDs(std::move(ids)); }

  core::test::CoreHome home_;
  core::ManualClock clock_;
  FakeDrafts drafts_;
  TranscribeWorkspaceDraftStore store_;
  core::test::EventLog events_;
};

// Each edit restarts the wait. With edits at 0, 1000 and 2000 ms, the save is due at 3500 ms:
// nothing has been sent at 3499, and one save with the last content goes out a millisecond later.
TEST_F(DraftPersistenceTest, ABurstOfEditsIsOneSaveAfterTheQuietPeriod) {
  auto model = makeModel();
  edit({9});  // no active job: nothing is tracked
  EXPECT_FALSE(model->isDirty());
  model->syncActiveTranscript(kJob, kKey, false);
  edit({1});
  advance(1000ms);
  edit({1, 2});
  advance(1000ms);
  edit({1, 2, 3});
  advance(1499ms);
  EXPECT_TRUE(drafts_.saves.empty());
  advance(1ms);
  ASSERT_EQ(drafts_.saves.size(), 1u);
  EXPECT_EQ(drafts_.saves[0].jobID, kJob);
  // Revision 0 is sent for a job whose stored revision is not known yet; the answer to this save
  // brings revision 1.
  EXPECT_EQ(drafts_.saves[0].expectedRevision, 0);
  EXPECT_EQ(drafts_.saves[0].payload.mediaRemovalUnitIDs, (std::set<qint64>{1, 2, 3}));
  EXPECT_EQ(model->revisionsByJobID().at(kJob), 1);
  // The same content again sends nothing; new content goes with the known revision.
  edit({1, 2, 3});
  advance(1500ms);
  EXPECT_EQ(drafts_.saves.size(), 1u);
  edit({4});
  advance(1500ms);
  ASSERT_EQ(drafts_.saves.size(), 2u);
  EXPECT_EQ(drafts_.saves[1].expectedRevision, 1);
  EXPECT_EQ(model->inFlightSaves(), 0);
}

TEST_F(DraftPersistenceTest, ChangesWhileSwitchingOrRestoringAreNotTracked) {
  auto model = makeModel();
  model->syncActiveTranscript(kJob, kKey, false);
  // After flushPendingSave the model ignores changes until the next syncActiveTranscript, so the
  // edit below belongs to no transcript.
  model->flushPendingSave();
  edit({1});
  EXPECT_FALSE(model->isDirty());
  model->syncActiveTranscript(kJob, kKey, false);
  // The store changes here as it does on a restore. Counting that as an edit would send a draft
  // straight back to where it came from.
  store_.applyPersistedPayload(units({2}));
  EXPECT_FALSE(model->isDirty());
  // Two seconds exceed the quiet period, so a save wrongly started by either change would have
  // shown up by now.
  advance(2s);
  EXPECT_TRUE(drafts_.saves.empty());
}

TEST_F(DraftPersistenceTest, AConflictRefetchesOnceAndSavesWithTheEnginesRevision) {
  auto model = makeModel();
  model->syncActiveTranscript(kJob, kKey, false);
  drafts_.saveFailures = {conflict()};
  drafts_.fetches.push_back(stored(7, units({5})));
  // The engine holds revision 7, so the save that follows the refetch is answered with 8.
  drafts_.nextRevision = 8;
  edit({1});
  core::test::runTask(model->flushNow());
  ASSERT_EQ(drafts_.saves.size(), 2u);
  EXPECT_EQ(drafts_.fetchCount, 1);
  EXPECT_EQ(drafts_.saves[1].expectedRevision, 7);
  // The local payload wins over the fetched one.
  EXPECT_EQ(drafts_.saves[1].payload.mediaRemovalUnitIDs, (std::set<qint64>{1}));
  EXPECT_EQ(model->revisionsByJobID().at(kJob), 8);
  EXPECT_TRUE(model->pendingFailedSaves().empty());

  // Two conflicts in a row: a second fetch, then the payload is kept for later.
  drafts_.saveFailures = {conflict(), conflict()};
  // The save with revision 8 conflicts, the fetch gives 9, the save with 9 conflicts too, and the
  // second fetch gives 10. There the model stops: two more saves make 4 and two more fetches make
  // 3.
  drafts_.fetches = {stored(9, {}), stored(10, {})};
  edit({2});
  core::test::runTask(model->flushNow());
  EXPECT_EQ(drafts_.saves.size(), 4u);
  EXPECT_EQ(drafts_.fetchCount, 3);
  EXPECT_EQ(model->pendingFailedSaves().at(kJob).mediaRemovalUnitIDs, (std::set<qint64>{2}));
  const auto deferred = events_.named(QStringLiteral("transcript.draft_save_deferred"));
  // A single event so far means that the first conflict, which the second save resolved, was not
  // logged as deferred.
  ASSERT_EQ(deferred.size(), 1u);
  EXPECT_EQ(deferred[0].value(QStringLiteral("reason")),
            QStringLiteral("revision_conflict_retry_exhausted"));
  EXPECT_EQ(deferred[0].value(QStringLiteral("action")), QStringLiteral("save"));
  EXPECT_EQ(deferred[0].value(QStringLiteral("job_id")), kJob);

  // A conflict whose refetch finds nothing.
  drafts_.saveFailures = {conflict()};
  // No fetch answer is queued, so the refetch returns nullopt and there is no revision to save
  // with.
  edit({3});
  core::test::runTask(model->flushNow());
  EXPECT_EQ(events_.named(QStringLiteral("transcript.draft_save_deferred"))
                .back()
                .value(QStringLiteral("reason")),
            QStringLiteral("revision_conflict_refetch_failed"));
}

// The attempts fall at 1.5 s, 16.5 s and 31.5 s after the edit. The two queued errors use up the
// first two, and the third goes through.
TEST_F(DraftPersistenceTest, AFailedSaveIsRetriedEveryFifteenSecondsUntilItGoesThrough) {
  auto model = makeModel();
  model->syncActiveTranscript(kJob, kKey, false);
  drafts_.saveFailures = {offline(), offline()};
  edit({1});
  advance(1500ms);
  ASSERT_EQ(drafts_.saves.size(), 1u);
  EXPECT_EQ(model->pendingFailedSaves().count(kJob), 1u);
  EXPECT_EQ(events_.named(QStringLiteral("transcript.draft_save_deferred"))
                .back()
                .value(QStringLiteral("reason")),
            QStringLiteral("sidecar_unreachable: Down."));
  // One millisecond short of the interval, to show that the retry is neither early nor triggered
  // by the failure itself.
  advance(14'999ms);
  EXPECT_EQ(drafts_.saves.size(), 1u);
  advance(1ms);
  EXPECT_EQ(drafts_.saves.size(), 2u);  // fails again
  advance(15s);
  ASSERT_EQ(drafts_.saves.size(), 3u);
  EXPECT_TRUE(model->pendingFailedSaves().empty());
  // The loop ends at its next wake-up; nothing more is sent.
  advance(15s);
  advance(15s);
  EXPECT_EQ(drafts_.saves.size(), 3u);
  // True needs both no unsaved edits and no pending save left in a registered model.
  EXPECT_TRUE(core::test::runTask(TranscriptDraftPersistenceModel::flushAllRegisteredModels()));
}

// The quiet period has taken the edits and its save is still on its way: a flush ends only
// once that save has landed.
TEST_F(DraftPersistenceTest, AFlushWaitsForTheSaveTheQuietPeriodStarted) {
  auto model = makeModel();
  model->syncActiveTranscript(kJob, kKey, false);
  drafts_.saveDelay = 1s;
  edit({1});
  advance(1500ms);
  ASSERT_EQ(drafts_.saves.size(), 1u);
  ASSERT_EQ(model->inFlightSaves(), 1);
  // The model is already clean while its save is in flight, so a flush that looked only at the
  // dirty flag would return too early.
  ASSERT_FALSE(model->isDirty());
  bool flushed = false;
  // The lambda captures nothing: a coroutine does not keep its lambda alive, so captures would
  // dangle once this temporary is gone. The model and flag come in as reference parameters and
  // outlive the task.
  auto flush = [](TranscriptDraftPersistenceModel& m, bool& done) -> QCoro::Task<void> {
    co_await m.flushNow();
    done = true;
  }(*model, flushed);
  // Gives the flush the chance to finish wrongly; without it the next check would pass even if the
  // flush did not wait for the save.
  core::test::drainEvents();
  EXPECT_FALSE(flushed);
  advance(1s);
  EXPECT_TRUE(flushed);
  EXPECT_EQ(model->revisionsByJobID().at(kJob), 1);
  // Still one save: the flush joined the running one and sent none of its own.
  EXPECT_EQ(drafts_.saves.size(), 1u);
  core::test::runTask(std::move(flush));
}

// An empty payload is sent as a delete, and only if the model knows a revision of the job. An edit
// undone before its first save therefore causes no call at all.
TEST_F(DraftPersistenceTest, ClearingEveryEditDeletesOnlyAKnownDraft) {
  auto model = makeModel();
  model->syncActiveTranscript(kJob, kKey, false);
  edit({1});
  edit({});
  core::test::runTask(model->flushNow());
  EXPECT_EQ(drafts_.deleteCount, 0);
  EXPECT_TRUE(drafts_.saves.empty());
  edit({1});
  core::test::runTask(model->flushNow());
  edit({});
  // The draft was saved above, so its revision is known and clearing the edits now calls the
  // delete, which fails.
  drafts_.deleteFailure = offline();
  core::test::runTask(model->flushNow());
  EXPECT_EQ(drafts_.deleteCount, 1);
  ASSERT_EQ(model->pendingFailedSaves().count(kJob), 1u);
  // A pending entry with an empty payload is how the model remembers a delete it still owes.
  EXPECT_TRUE(model->pendingFailedSaves().at(kJob).isEmpty());
  // A pending delete restores nothing.
  model->syncActiveTranscript(kJob, kKey, true);
  // Fetching here would bring back the draft the user has just cleared, as the engine still has
  // it.
  EXPECT_EQ(drafts_.fetchCount, 0);
  drafts_.deleteFailure.reset();
  advance(15s);
  EXPECT_EQ(drafts_.deleteCount, 2);
  EXPECT_TRUE(model->pendingFailedSaves().empty());
  // Once the delete succeeds the revision is forgotten too, so the next save of this job starts
  // again from 0.
  EXPECT_TRUE(model->revisionsByJobID().empty());
}

TEST_F(DraftPersistenceTest, ARestoreAppliesTheSavedDraftUnlessTheUserEditedMeanwhile) {
  auto model = makeModel();
  drafts_.fetches.push_back(stored(4, units({7})));
  model->syncActiveTranscript(kJob, kKey, true);
  core::test::drainEvents();
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (std::set<qint64>{7}));
  EXPECT_EQ(model->restoredDraftTranscriptKey(), kKey);
  // Applying the fetched draft must not mark the model dirty, or each restore would be followed by
  // a needless save.
  EXPECT_FALSE(model->isDirty());
  // Restored content is known to be stored: flushing it sends nothing.
  EXPECT_TRUE(drafts_.saves.empty());

  // A fetch that returns after an edit records the revision and changes nothing.
  drafts_.fetchDelay = 500ms;
  drafts_.fetches.push_back(stored(6, units({8})));
  // Moving to another key clears the restored key, so the check after the late fetch cannot pass
  // on a value left from the first restore.
  model->syncActiveTranscript(kJob, QStringLiteral("other"), false);
  EXPECT_EQ(model->restoredDraftTranscriptKey(), std::nullopt);
  model->syncActiveTranscript(kJob, kKey, true);
  // The edit lands while the fetch is still waiting. The user's content stays, but revision 6 is
  // recorded, so that a later save can name the engine's current revision.
  edit({1});
  advance(500ms);
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (std::set<qint64>{1}));
  EXPECT_EQ(model->revisionsByJobID().at(kJob), 6);
  EXPECT_EQ(model->restoredDraftTranscriptKey(), std::nullopt);

  // A draft of a newer schema, or of a transcript no longer shown, is ignored.
  drafts_.fetches.push_back(stored(11, units({9}), 2));
  model->syncActiveTranscript(kJob, kKey, true);
  advance(500ms);
  drafts_.fetches.push_back(stored(12, units({9})));
  model->syncActiveTranscript(kJob, kKey, true);
  // The job stays the same and only the key changes, so the answer has to be matched against the
  // key as well.
  model->syncActiveTranscript(kJob, QStringLiteral("next"), false);
  advance(500ms);
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (std::set<qint64>{1}));
  // Neither 11 nor 12 is recorded. That differs from the edit case above, where the content was
  // left out but its revision kept.
  EXPECT_EQ(model->revisionsByJobID().at(kJob), 6);

  // A failing fetch is logged with the job id only.
  drafts_.fetches.push_back(offline());
  model->syncActiveTranscript(kJob, kKey, true);
  advance(500ms);
  const auto failed = events_.named(QStringLiteral("transcript.draft_restore_failed"));
  ASSERT_EQ(failed.size(), 1u);
  // The error text stays out of this event, unlike the deferred-save event, which carries a
  // reason.
  EXPECT_EQ(failed[0].keys(), QList<QString>{QStringLiteral("job_id")});
}

TEST_F(DraftPersistenceTest, APendingSaveSurvivesIntoTheNextModel) {
  const QString folder = home_.file(QStringLiteral("pending"));
  {
    auto model = makeModel(folder);
    model->syncActiveTranscript(kJob, kKey, false);
    drafts_.saveFailures = {offline()};
    edit({3, 4});
    core::test::runTask(model->flushNow());
    // The flush reports the leftover but does not send it again: the save would now succeed, and
    // the saves counted at the end would not match.
    EXPECT_FALSE(core::test::runTask(TranscriptDraftPersistenceModel::flushAllRegisteredModels()));
  }
  const QString file = folder + QLatin1Char('/') + kJob + QStringLiteral(".json");
  ASSERT_TRUE(QFile::exists(file));
  // QFile::permissions also reports flags for the current user. The mask drops them, so the
  // comparison is exactly owner read and write, with nothing for group or others.
  const auto modes = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                     QFile::ExeOther;
  EXPECT_EQ(QFile::permissions(file) & modes, QFile::ReadOwner | QFile::WriteOwner);
  // Just the one file: writing it leaves no temporary file beside it.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);

  // Empties the store, so that units 3 and 4 can only come back from the pending file.
  store_.reset();
  // The constructor reads the folder, so the pending save is there before any transcript is
  // active.
  auto next = makeModel(folder);
  ASSERT_EQ(next->pendingFailedSaves().count(kJob), 1u);
  // The pending payload wins over the engine's copy: no fetch.
  next->syncActiveTranscript(kJob, kKey, true);
  EXPECT_EQ(drafts_.fetchCount, 0);
  // The pending payload is applied within the sync call itself; no clock step or event drain is
  // needed.
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (std::set<qint64>{3, 4}));
  EXPECT_EQ(next->restoredDraftTranscriptKey(), kKey);
  // The retry loop sends it; success removes the file.
  advance(15s);
  ASSERT_EQ(drafts_.saves.size(), 2u);
  EXPECT_EQ(drafts_.saves[1].payload.mediaRemovalUnitIDs, (std::set<qint64>{3, 4}));
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(next->pendingFailedSaves().empty());
}

TEST_F(DraftPersistenceTest, APendingDeleteSurvivesIntoTheNextModelAndIsSent) {
  const QString folder = home_.file(QStringLiteral("pending"));
  {
    auto model = makeModel(folder);
    model->syncActiveTranscript(kJob, kKey, false);
    edit({1});
    // This save succeeds, which gives the first model a known revision and lets the cleared edits
    // lead to a delete.
    core::test::runTask(model->flushNow());
    edit({});
    drafts_.deleteFailure = offline();
    core::test::runTask(model->flushNow());
    ASSERT_EQ(drafts_.deleteCount, 1);
  }
  const QString file = folder + QLatin1Char('/') + kJob + QStringLiteral(".json");
  ASSERT_TRUE(QFile::exists(file));

  // The next run knows no revision of the job, only the pending empty payload.
  drafts_.deleteFailure.reset();
  store_.reset();
  auto next = makeModel(folder);
  ASSERT_EQ(next->pendingFailedSaves().count(kJob), 1u);
  // With no known revision a freshly cleared edit would send nothing. The pending entry alone has
  // to be reason enough for the delete, or the engine would keep the draft.
  ASSERT_TRUE(next->revisionsByJobID().empty());
  // No transcript was synced in this model, so the retry loop must have started from the file
  // alone.
  advance(15s);
  EXPECT_EQ(drafts_.deleteCount, 2);
  EXPECT_TRUE(next->pendingFailedSaves().empty());
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(core::test::runTask(TranscriptDraftPersistenceModel::flushAllRegisteredModels()));
}

// A save the engine refuses for good is dropped and logged, on disk too, so a later run neither
// retries it every 15 s nor fails the flush of all models; a refusal that can pass later stays.
TEST_F(DraftPersistenceTest, ASaveTheEngineRefusesForGoodIsDroppedNotRetried) {
  const QString folder = home_.file(QStringLiteral("pending"));
  const QString file = folder + QLatin1Char('/') + kJob + QStringLiteral(".json");
  for (const char* code :
       {"draft_payload_too_large", "draft_job_not_found", "draft_job_task_mismatch"}) {
    SCOPED_TRACE(code);
    const SidecarUserError refusal(QString::fromLatin1(code), QStringLiteral("No."), std::nullopt,
                                   std::nullopt);
    // A pending save a run before wrote (engine down then) is refused at its first retry.
    {
      // The first model only leaves a pending file behind; it ends with this scope, so its own
      // retry loop cannot send the save.
      drafts_.saveFailures = {offline()};
      auto earlier = makeModel(folder);
      earlier->syncActiveTranscript(kJob, kKey, false);
      edit({1});
      core::test::runTask(earlier->flushNow());
    }
    ASSERT_TRUE(QFile::exists(file));
    // The fake lives through all three rounds, so saves are counted relative to the start of each
    // round.
    const std::size_t savesBefore = drafts_.saves.size();
    drafts_.saveFailures = {refusal};
    auto model = makeModel(folder);
    ASSERT_EQ(model->pendingFailedSaves().count(kJob), 1u);
    advance(15s);
    EXPECT_EQ(drafts_.saves.size(), savesBefore + 1);
    EXPECT_TRUE(model->pendingFailedSaves().empty());
    EXPECT_FALSE(QFile::exists(file));
    const auto dropped = events_.named(QStringLiteral("transcript.draft_save_dropped"));
    ASSERT_FALSE(dropped.empty());
    // Events of earlier rounds are still in the log, so the last one is the one to read.
    EXPECT_EQ(dropped.back().value(QStringLiteral("reason")),
              QString::fromLatin1(code) + QStringLiteral(": No."));
    EXPECT_EQ(dropped.back().value(QStringLiteral("action")), QStringLiteral("save"));
    EXPECT_EQ(dropped.back().value(QStringLiteral("job_id")), kJob);

    // A fresh edit refused the same way never reaches the pending folder.
    drafts_.saveFailures = {refusal};
    model->syncActiveTranscript(kJob, kKey, false);
    edit({2});
    core::test::runTask(model->flushNow());
    EXPECT_TRUE(model->pendingFailedSaves().empty());
    EXPECT_FALSE(QFile::exists(file));
    advance(15s);
    // One retry of the old save and one try of the fresh edit; the 15 s just passed added no
    // third.
    EXPECT_EQ(drafts_.saves.size(), savesBefore + 2);
    EXPECT_TRUE(core::test::runTask(TranscriptDraftPersistenceModel::flushAllRegisteredModels()));
    // The model goes before the store is cleared, so no live model sees the reset, and the next
    // round's edit({1}) is a change again.
    model.reset();
    store_.reset();
  }

  // A job still running refuses with a code that can pass later: the save stays pending.
  auto model = makeModel(folder);
  model->syncActiveTranscript(kJob, kKey, false);
  drafts_.saveFailures = {SidecarUserError(QStringLiteral("draft_job_not_completed"),
                                           QStringLiteral("Busy."), std::nullopt, std::nullopt)};
  edit({3});
  core::test::runTask(model->flushNow());
  EXPECT_EQ(model->pendingFailedSaves().count(kJob), 1u);
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_FALSE(core::test::runTask(TranscriptDraftPersistenceModel::flushAllRegisteredModels()));
}

// An accepted ID is "job_" followed by 32 lower-case hex digits. The ID becomes a file name in the
// pending folder, so upper case, a 33rd digit, a path part and an empty string are all refused.
TEST_F(DraftPersistenceTest, PendingSaveFilesNeedAJobIDAndAKnownSchema) {
  EXPECT_TRUE(TranscriptDraftPersistenceModel::isPendingSaveJobID(kJob));
  for (const char* id : {"job-1", "job_0123456789ABCDEF0123456789abcdef", "../job_0123",
                         "job_0123456789abcdef0123456789abcdef0", ""}) {
    EXPECT_FALSE(TranscriptDraftPersistenceModel::isPendingSaveJobID(QString::fromLatin1(id)))
        << id;
  }
  const QString folder = home_.file(QStringLiteral("pending"));
  // Each of the three files fails differently: a schema version other than 1, content that is not
  // JSON, and a name that is not a job ID. Loading skips them and the model is built all the same.
  home_.write(QStringLiteral("pending/job_ffffffffffffffffffffffffffffffff.json"),
              R"({"schema_version":2,"payload":{}})");
  home_.write(QStringLiteral("pending/job_eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.json"), "not json");
  home_.write(QStringLiteral("pending/notes.json"), "{}");
  auto model = makeModel(folder);
  EXPECT_TRUE(model->pendingFailedSaves().empty());
}

TEST_F(DraftPersistenceTest, FlushOfAllModelsSavesDirtyModelsAndReportsLeftovers) {
  // With no dirty or pending model registered there is nothing to lose, so the answer is true.
  EXPECT_TRUE(core::test::runTask(TranscriptDraftPersistenceModel::flushAllRegisteredModels()));
  auto model = makeModel();
  model->syncActiveTranscript(kJob, kKey, false);
  edit({1});
  // The clock has not moved, so the save comes from the flush itself and not from the quiet
  // period.
  EXPECT_TRUE(core::test::runTask(TranscriptDraftPersistenceModel::flushAllRegisteredModels()));
  EXPECT_EQ(drafts_.saves.size(), 1u);
  EXPECT_FALSE(model->isDirty());
  drafts_.saveFailures = {offline()};
  edit({2});
  EXPECT_FALSE(core::test::runTask(TranscriptDraftPersistenceModel::flushAllRegisteredModels()));
  model.reset();
  // A destroyed model no longer counts, so its unsent save cannot fail the flush of models created
  // later.
  EXPECT_TRUE(core::test::runTask(TranscriptDraftPersistenceModel::flushAllRegisteredModels()));
}

TEST(DraftPersistenceHashTest, EqualPayloadsHashAlikeAndReasonsReadAsCodeAndMessage) {
  const QString hash = TranscriptDraftPersistenceModel::payloadHash(units({1, 2}));
  EXPECT_EQ(hash.size(), 64);
  // The IDs are held in a std::set, so the order they were given in is already gone; this equality
  // is what the equal-content skip relies on.
  EXPECT_EQ(hash, TranscriptDraftPersistenceModel::payloadHash(units({2, 1})));
  EXPECT_NE(hash, TranscriptDraftPersistenceModel::payloadHash(units({1})));
  EXPECT_EQ(TranscriptDraftPersistenceModel::failureReason(offline()),
            QStringLiteral("sidecar_unreachable: Down."));
  // A plain exception has no code, so its message stands alone without the "code: " prefix.
  EXPECT_EQ(TranscriptDraftPersistenceModel::failureReason(std::runtime_error("boom")),
            QStringLiteral("boom"));
}

}  // namespace
}  // namespace ondara::app
