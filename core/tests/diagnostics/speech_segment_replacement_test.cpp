// Segment results of jobs, the merged timeline, replacing one segment with a local merge on
// generated WAV files, and persisting a replaced result with its reconciliation.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

constexpr int kRate = 24000;

// Writes a mono float WAV whose samples all hold 0.2, so only its length matters to the tests. The
// path comes back so that a call can stand inside an artifact's initialiser.
QString writeTone(const QString& path, double seconds) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  // There is no handle to ask after a failed open, and libsndfile then gives the reason for a null
  // argument.
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  // The product is cut to whole frames: 0.25 s gives 6000 and 0.5 s gives 12000.
  const auto frames = static_cast<sf_count_t>(seconds * kRate);
  std::vector<float> samples(static_cast<size_t>(frames), 0.2F);
  sf_writef_float(file, samples.data(), frames);
  // Closing completes the WAV header, so it has to happen before a merge or the player reads the
  // file.
  sf_close(file);
  return path;
}

// A regeneration's request that names no parameter.
SpeechSegmentItemRequestSnapshot noRequest() {
  return SpeechSegmentItemRequestSnapshot({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                          {}, {}, {}, {}, {});
}

// Builds an item whose artifact exists only when a duration or a path is given. The test is for
// presence and not for value, so a duration of 0.0 still makes an artifact, while a failed segment
// with neither has none.
SpeechSegmentResultItem segment(const QString& id, const QString& status,
                                std::optional<double> duration,
                                std::optional<QString> path = std::nullopt) {
  SpeechSegmentResultItem item(id, status, {}, {}, {}, {}, {}, {});
  if (duration || path) {
    item.artifact = ArtifactSnapshot{};
    item.artifact->durationSeconds = duration;
    item.artifact->path = path;
  }
  return item;
}

// Records the diagnostics events of a test next to the fake sidecar and the model of the base
// fixture. Tests that need a full starting point call currentResult(), then overwrite parts of the
// state.
class SpeechSegmentReplacementTest : public test::FakeSidecarViewModelTest {
 protected:
  SpeechSegmentReplacementTest() {
    // The observer is set through a static call and captures this, so it would outlive the
    // fixture. The destructor therefore has to replace it with an empty one.
    RuntimeDiagnosticsLogger::setObserver(
        [this](const QString& event, const RuntimeDiagnosticsLogger::Metadata& metadata) {
          events_.append({event, metadata});
        });
  }
  ~SpeechSegmentReplacementTest() override { RuntimeDiagnosticsLogger::setObserver({}); }

  // Brings the crossfade into the model by way of a scripted sidecar answer, which one fetch
  // consumes. The assertion shows that the model holds the value as sent, so a negative one such
  // as -20 is not clamped here but has to be dealt with by the timeline.
  void setCrossfade(qint64 milliseconds) {
    sidecar_->speechDefaultsScript.pushValue({200, milliseconds, false});
    test::runTask(model_->fetchSpeechDefaults());
    ASSERT_EQ(model_->speechDefaults().autoSegmentCrossfadeMilliseconds, milliseconds);
  }
  QString file(const QString& name) const { return home_.file(name); }
  // Looks through everything recorded since the fixture was built, setup included, and compares
  // the exact event name without its metadata.
  bool logged(const QString& name) const {
    return std::any_of(events_.cbegin(), events_.cend(),
                       [&](const auto& event) { return event.first == name; });
  }

  // A current three-segment result of "job_seg" whose second segment failed, its queue item
  // and history entry.
  SpeechSegmentResult currentResult() {
    // The counts agree with the items: three in total, two completed, one failed. The completed
    // segments get real one-second files because a local merge has to read them.
    SpeechSegmentResult result(QStringLiteral("job_seg"), QStringLiteral("req_seg"), 3, 2, 1, {},
                               {},
                               {segment("a", "completed", 1.0, writeTone(file("a.wav"), 1.0)),
                                segment("b", "failed", std::nullopt),
                                segment("c", "completed", 1.0, writeTone(file("c.wav"), 1.0))},
                               {}, {});
    // Gives the failed segment an error, so that a replacement has something to clear.
    result.items[1].error = SidecarUserError(QStringLiteral("boom"), QStringLiteral("Broke."),
                                             std::nullopt, std::nullopt);
    result.mergedArtifact = ArtifactSnapshot{};
    // This id does not fit the "art_" plus 32 hex digits pattern that the tests expect of a local
    // merge, which tells the two kinds of merged audio apart.
    result.mergedArtifact->id = QStringLiteral("art_engine");
    // Two seconds is "a" and "c" without the failed segment: 1.0 + 1.0.
    result.mergedArtifact->path = writeTone(file("merged.wav"), 2.0);
    SidecarDisplayState state = model_->state();
    state.lastSpeechSegments = result;
    // Longer than the player title may be, so that the cut to 36 characters can be seen.
    state.inputText = QString(50, QLatin1Char('w'));
    SpeechHistoryEntry entry;
    // The history entry goes by the job's id and holds the same result as the queue item and the
    // current state, so one replacement has three places to reach.
    entry.id = result.jobID;
    entry.speechSegments = result;
    state.recentSpeechHistory = {entry};
    // Has to come before the enqueue: this copy of the state was taken earlier and lacks the new
    // queue item, so setting it afterwards would drop that item.
    model_->setState(state);
    const QString id =
        model_->enqueueSpeechGeneration({}, SpeechGenerationQueueDisplayMode::standard, false);
    model_->updateSpeechGenerationQueueItem(id, {.speechSegments = result});
    return result;
  }

  // Name and metadata in the order of logging. GoogleTest builds a new fixture for each test, so
  // nothing carries over from one to the next.
  QList<std::pair<QString, RuntimeDiagnosticsLogger::Metadata>> events_;
};

TEST_F(SpeechSegmentReplacementTest, MergedTimelineTable) {
  using Range = std::optional<SpeechSegmentPlaybackRange>;
  // Start, end and duration of a range that no case computes, so finding it in the output means
  // that it was left as it was.
  const SpeechSegmentPlaybackRange old{9, 10, 1};
  const struct {
    const char* name;
    qint64 crossfade;
    QList<SpeechSegmentResultItem> items;
    // One entry for each item; an empty one means that the segment must come out without a range.
    QList<Range> expected;
  } cases[] = {
      {"50 ms crossfade",
       50,
       {segment("1", "completed", 2.0), segment("2", "completed", 3.0),
        segment("3", "completed", 1.0)},
       {Range({0, 2, 2}), Range({1.95, 4.95, 3}), Range({4.9, 5.9, 1})}},
      {"a negative crossfade abuts",
       -20,
       {segment("1", "completed", 2.0), segment("2", "completed", 3.0),
        segment("3", "completed", 1.0)},
       {Range({0, 2, 2}), Range({2, 5, 3}), Range({5, 6, 1})}},
      {"a failed segment keeps its range and does not advance",
       50,
       {segment("1", "completed", 2.0), segment("2", "failed", 3.0),
        segment("3", "completed", 1.0)},
       {Range({0, 2, 2}), std::nullopt, Range({1.95, 2.95, 1})}},
      {"no or zero duration keeps the old range",
       50,
       {segment("1", "completed", std::nullopt), segment("2", "completed", 0.0),
        segment("3", "completed", 1.0)},
       {Range(old), Range(old), Range({0, 1, 1})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setCrossfade(c.crossfade);
    QList<SpeechSegmentResultItem> items = c.items;
    for (SpeechSegmentResultItem& item : items) {
      // Only the last case has items that match here, one with no duration and one with zero. They
      // are given the old range beforehand to show that the layout neither clears nor moves it.
      // The third segment then starts at 0 with no crossfade taken off, because nothing was placed
      // before it.
      if (item.id != "3" && (!item.artifact || !item.artifact->durationSeconds ||
                             *item.artifact->durationSeconds == 0)) {
        item.playbackRange = old;
      }
    }
    if (QString(c.name).startsWith("a failed")) items[1].playbackRange.reset();
    const QList<SpeechSegmentResultItem> laidOut =
        model_->speechSegmentItemsWithMergedTimeline(items);
    for (qsizetype i = 0; i < laidOut.size(); ++i) {
      const Range& expected = c.expected.at(i);
      ASSERT_EQ(laidOut.at(i).playbackRange.has_value(), expected.has_value()) << i;
      // Both sides are empty at this point, so there are no numbers to compare.
      if (!expected) continue;
      // Compared with a tolerance because 0.05 has no exact binary form, so 1.95 and 4.9 may
      // differ in the last digits.
      EXPECT_NEAR(laidOut.at(i).playbackRange->startSeconds, expected->startSeconds, 1e-9) << i;
      EXPECT_NEAR(laidOut.at(i).playbackRange->endSeconds, expected->endSeconds, 1e-9) << i;
      EXPECT_NEAR(laidOut.at(i).playbackRange->durationSeconds, expected->durationSeconds, 1e-9);
    }
  }
}

// Without a base the call falls back to the current result. A new fixture has none, so the answer
// is empty and the state must not change at all.
TEST_F(SpeechSegmentReplacementTest, NothingToReplaceWithoutAResult) {
  // Plain auto drops the reference, which makes this a copy. A reference would compare the state
  // with itself after the call.
  const auto before = model_->state();
  EXPECT_FALSE(test::runTask(model_->replaceSpeechSegment(
      std::nullopt, QStringLiteral("a"),
      SpeechResult({}, {}, {}, {}, {}, {}, ArtifactSnapshot{}, {}), noRequest())));
  EXPECT_EQ(model_->state(), before);
}

TEST_F(SpeechSegmentReplacementTest, ReplacingAFailedSegmentMergesLocallyAndUpdatesEveryPlace) {
  // Without an overlap the lengths simply add up, so starts and frame counts can be checked
  // exactly.
  setCrossfade(0);
  const SpeechSegmentResult base = currentResult();
  // The artifact names both the file and its length of 0.5 s. The timeline works from the stated
  // duration and the merge from the file, so the two have to agree.
  SpeechResult regenerated(
      {}, {}, {}, {}, {}, {},
      ArtifactSnapshot{{}, writeTone(file("b-new.wav"), 0.5), {}, {}, 0.5, {}, {}}, {});
  // One field is filled so that the comparison below cannot be met by an empty default request.
  SpeechSegmentItemRequestSnapshot request({}, {}, {}, {}, {}, {}, QStringLiteral("Again."), {}, {},
                                           {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
  const std::optional<SpeechSegmentResult> replaced = test::runTask(
      model_->replaceSpeechSegment(std::nullopt, QStringLiteral("b"), regenerated, request));
  ASSERT_TRUE(replaced);
  // The counts follow the items after the replacement: two completed and one failed become three
  // and none.
  EXPECT_EQ(replaced->itemsCompleted, 3);
  EXPECT_EQ(replaced->itemsFailed, 0);
  EXPECT_EQ(replaced->itemsTotal, 3);
  EXPECT_EQ(replaced->items.at(1).status, "completed");
  EXPECT_FALSE(replaced->items.at(1).error);
  EXPECT_EQ(replaced->items.at(1).request, request);
  // "c" now starts after "a" and the new "b": 1.0 + 0.5.
  EXPECT_NEAR(replaced->items.at(2).playbackRange->startSeconds, 1.5, 1e-9);
  ASSERT_TRUE(replaced->mergedArtifact && replaced->mergedArtifact->path);
  EXPECT_TRUE(QRegularExpression("^art_[0-9a-f]{32}$")
                  .match(replaced->mergedArtifact->id.value_or(""))
                  .hasMatch());
  // 24000 + 12000 + 24000 frames, which shows that the new segment's audio is in the merged file.
  EXPECT_EQ(test::soundFrames(*replaced->mergedArtifact->path), 60000);

  const SidecarDisplayState& state = model_->state();
  EXPECT_EQ(state.lastSpeechSegments, replaced);
  ASSERT_TRUE(state.lastSpeech);
  EXPECT_EQ(state.lastSpeech->artifact.path, replaced->mergedArtifact->path);
  EXPECT_EQ(state.lastSpeech->speechJobID, "job_seg");
  // The merged audio becomes the current speech as a plain result tied to its job; the segments
  // themselves stay in lastSpeechSegments.
  EXPECT_FALSE(state.lastSpeech->speechSegments);
  EXPECT_EQ(state.requestID, "req_seg");
  // Taken from the 50-character input text and cut to 36.
  EXPECT_EQ(model_->playbackSession().playerTitle(), QString(36, QLatin1Char('w')));
  EXPECT_EQ(state.speechGenerationQueue.front().speechSegments, replaced);
  EXPECT_EQ(state.speechGenerationQueue.front().progress, 100);
  EXPECT_EQ(state.recentSpeechHistory.front().speechSegments, replaced);
  // The history entry takes its time from the new merged audio.
  EXPECT_EQ(state.recentSpeechHistory.front().updatedAt, replaced->mergedArtifact->createdAt);
}

// While another segment is still incomplete no local merge can be made: the replacement still
// lands with the base's merged audio, and the last one merges locally.
TEST_F(SpeechSegmentReplacementTest, SegmentsAreRepairedOneAtATime) {
  setCrossfade(0);
  SpeechSegmentResult base = currentResult();
  // The item loses its artifact as well as its status, so there is no audio for "c" to merge. The
  // counts are set by hand to match the items.
  base.items[2] = segment("c", "failed", std::nullopt);
  base.itemsCompleted = 1;
  base.itemsFailed = 2;
  SidecarDisplayState state = model_->state();
  // Only the current result changes. That is the one the calls below start from, since they pass
  // no base.
  state.lastSpeechSegments = base;
  model_->setState(state);

  SpeechResult first({}, {}, {}, {}, {}, {},
                     ArtifactSnapshot{{}, writeTone(file("b-new.wav"), 0.5), {}, {}, 0.5, {}, {}},
                     {});
  const std::optional<SpeechSegmentResult> once = test::runTask(
      model_->replaceSpeechSegment(std::nullopt, QStringLiteral("b"), first, noRequest()));
  ASSERT_TRUE(once);
  EXPECT_EQ(once->items.at(1).status, "completed");
  EXPECT_EQ(once->itemsCompleted, 2);
  EXPECT_EQ(once->itemsFailed, 1);
  // Equality with the base's artifact, its id included, shows that no merge took place although
  // "b" now has audio.
  EXPECT_EQ(once->mergedArtifact, base.mergedArtifact);
  EXPECT_EQ(model_->state().lastSpeechSegments, once);

  SpeechResult second(
      {}, {}, {}, {}, {}, {},
      ArtifactSnapshot{{}, writeTone(file("c-new.wav"), 0.25), {}, {}, 0.25, {}, {}}, {});
  // Starts from the result of the first replacement, which has become the current one, so "b" is
  // already repaired and "c" completes the set.
  const std::optional<SpeechSegmentResult> twice = test::runTask(
      model_->replaceSpeechSegment(std::nullopt, QStringLiteral("c"), second, noRequest()));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->itemsFailed, 0);
  ASSERT_TRUE(twice->mergedArtifact && twice->mergedArtifact->path);
  EXPECT_TRUE(QRegularExpression("^art_[0-9a-f]{32}$")
                  .match(twice->mergedArtifact->id.value_or(""))
                  .hasMatch());
  // 1.0 + 0.5 + 0.25 s is 1.75 s, or 42000 frames.
  EXPECT_EQ(test::soundFrames(*twice->mergedArtifact->path), 42000);
}

// A merge that could be made but fails still replaces the segment everywhere; the result keeps
// the base's merged audio, which then lacks the new segment.
TEST_F(SpeechSegmentReplacementTest, AFailedLocalMergeKeepsTheOldMergedAudio) {
  const SpeechSegmentResult base = currentResult();
  // The regenerated segment's file is no audio: the merge cannot read it. It is a temporary
  // speech file, which the replaced result now names, so it stays.
  QFile broken(QDir(*client::temporaryAudioFolder()).filePath("speech-broken.wav"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not audio");
  broken.close();
  SpeechResult regenerated({}, {}, {}, {}, {}, {},
                           ArtifactSnapshot{{}, broken.fileName(), {}, {}, 0.5, {}, {}}, {});
  const std::optional<SpeechSegmentResult> replaced = test::runTask(
      model_->replaceSpeechSegment(std::nullopt, QStringLiteral("b"), regenerated, noRequest()));
  // The failed merge shows only in the diagnostics; the call itself still returns a result.
  EXPECT_TRUE(logged(QStringLiteral("speech_segments.local_merge.failed")));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->items.at(1).status, "completed");
  EXPECT_EQ(replaced->items.at(1).artifact->path, broken.fileName());
  // The count goes by the segments' status, so it reaches three although the merged audio holds
  // only two of them.
  EXPECT_EQ(replaced->itemsCompleted, 3);
  EXPECT_EQ(replaced->mergedArtifact, base.mergedArtifact);
  const SidecarDisplayState& state = model_->state();
  EXPECT_EQ(state.lastSpeechSegments, replaced);
  ASSERT_TRUE(state.lastSpeech);
  EXPECT_EQ(state.lastSpeech->artifact.path, base.mergedArtifact->path);
  EXPECT_EQ(state.speechGenerationQueue.front().speechSegments, replaced);
  EXPECT_EQ(state.recentSpeechHistory.front().speechSegments, replaced);
  EXPECT_TRUE(QFile::exists(broken.fileName()));

  // Called directly on the same segments, the merge step returns a result without merged audio.
  // Keeping the base's artifact is therefore the work of replaceSpeechSegment().
  const SpeechSegmentResult regenerated2 =
      test::runTask(model_->speechSegmentsByRegeneratingMergedArtifact(*replaced));
  EXPECT_FALSE(regenerated2.mergedArtifact);
  EXPECT_EQ(regenerated2.itemsFailed, 0);
}

// A result that is not the current one is replaced in its own queue items and history entries;
// the current speech and the player stay as they were.
TEST_F(SpeechSegmentReplacementTest, ReplacingInAnotherJobsResultLeavesTheCurrentSpeechAlone) {
  setCrossfade(0);
  // Runs first because it fills the queue and the history with "job_seg". The state copied below
  // keeps both while another job takes the place of the current result.
  const SpeechSegmentResult base = currentResult();
  SpeechSegmentResult other(QStringLiteral("job_other"), {}, 0, 0, 0, {}, {}, {}, {}, {});
  SpeechResult current({}, {}, {}, {}, {}, {}, ArtifactSnapshot{}, {});
  current.audioURL = QUrl::fromLocalFile(file("current.wav"));
  current.speechJobID = other.jobID;
  SidecarDisplayState state = model_->state();
  state.lastSpeechSegments = other;
  state.lastSpeech = current;
  state.lastSpeechGeneration = current;
  state.requestID = QStringLiteral("req_current");
  model_->setState(state);
  model_->playbackSession().setPlayerTitle(QStringLiteral("Current title"));

  SpeechResult regenerated(
      {}, {}, {}, {}, {}, {},
      ArtifactSnapshot{{}, writeTone(file("b-new.wav"), 0.5), {}, {}, 0.5, {}, {}}, {});
  // The base is passed explicitly; without it the call would take the current result, "job_other",
  // which has no segment "b".
  const std::optional<SpeechSegmentResult> replaced = test::runTask(
      model_->replaceSpeechSegment(base, QStringLiteral("b"), regenerated, noRequest()));
  ASSERT_TRUE(replaced && replaced->mergedArtifact);
  // A new merge was made, so the unchanged current speech below is not just the effect of nothing
  // having happened.
  EXPECT_NE(replaced->mergedArtifact, base.mergedArtifact);
  const SidecarDisplayState& after = model_->state();
  EXPECT_EQ(after.lastSpeechSegments, other);
  EXPECT_EQ(after.lastSpeech, current);
  EXPECT_EQ(after.lastSpeechGeneration, current);
  EXPECT_EQ(after.requestID, "req_current");
  EXPECT_EQ(model_->playbackSession().playerTitle(), "Current title");
  EXPECT_EQ(after.speechGenerationQueue.front().speechSegments, replaced);
  ASSERT_TRUE(after.speechGenerationQueue.front().speechResult);
  // The queue item's playable result and the history entry's own artifact both move to the new
  // file, along with the segments they hold.
  EXPECT_EQ(after.speechGenerationQueue.front().speechResult->artifact.path,
            replaced->mergedArtifact->path);
  EXPECT_EQ(after.recentSpeechHistory.front().speechSegments, replaced);
  EXPECT_EQ(after.recentSpeechHistory.front().artifact.path, replaced->mergedArtifact->path);
}

TEST_F(SpeechSegmentReplacementTest, PersistenceKeepsTemporaryFilesTheHistoryStillNames) {
  // The file has to lie in this folder because the test is about which temporary files are removed
  // after persisting.
  const QString temp = *client::temporaryAudioFolder();
  SpeechSegmentResult replaced(QStringLiteral("job_seg"), {}, 0, 0, 0, {}, {}, {}, {},
                               ArtifactSnapshot{});
  replaced.mergedArtifact->path = writeTone(QDir(temp).filePath("speech-merged.wav"), 0.1);
  SidecarDisplayState state = model_->state();
  state.lastSpeechSegments = replaced;
  model_->setState(state);

  // The engine kept our file: it stays.
  SpeechHistoryEntry kept;
  kept.id = QStringLiteral("job_seg");
  kept.inputText = QString(50, QLatin1Char('p'));
  kept.artifact = *replaced.mergedArtifact;
  kept.speechSegments = replaced;
  // Each scripted value answers one persist call, so the second call below needs its own.
  sidecar_->persistSegmentsHistoryScript.pushValue(kept);
  ASSERT_TRUE(test::runTask(model_->persistSpeechSegmentReplacement(replaced)));
  EXPECT_TRUE(QFileInfo::exists(*replaced.mergedArtifact->path));
  ASSERT_EQ(model_->state().recentSpeechHistory.size(), 1);
  EXPECT_EQ(model_->state().lastSpeech->artifact.path, replaced.mergedArtifact->path);
  EXPECT_EQ(model_->state().lastSpeech->speechJobID, "job_seg");
  // Titled as the history shows the entry: at most 40 characters.
  EXPECT_EQ(model_->playbackSession().playerTitle(), QString(40, QLatin1Char('p')));

  // The engine answers with its own copy: ours goes, and the entry stands once, first.
  SpeechHistoryEntry copied = kept;
  copied.artifact.path = file("engine-copy.wav");
  // Both paths have to change, or the entry would still name the temporary file and so keep it.
  copied.speechSegments->mergedArtifact->path = copied.artifact.path;
  sidecar_->persistSegmentsHistoryScript.pushValue(copied);
  const std::optional<SpeechSegmentResult> reconciled =
      test::runTask(model_->persistSpeechSegmentReplacement(replaced));
  ASSERT_TRUE(reconciled);
  EXPECT_EQ(reconciled->mergedArtifact->path, copied.artifact.path);
  // The caller's result still holds the old path, which no longer exists. Later work has to use
  // the reconciled result instead.
  EXPECT_FALSE(QFileInfo::exists(*replaced.mergedArtifact->path));
  // The answer has the same id as the entry already there, so it replaces that entry instead of
  // adding a second.
  ASSERT_EQ(model_->state().recentSpeechHistory.size(), 1);
  EXPECT_EQ(model_->state().recentSpeechHistory.front().artifact.path, copied.artifact.path);
  EXPECT_EQ(sidecar_->persistedSegments.size(), 2);
}

TEST_F(SpeechSegmentReplacementTest, PersistenceFailuresAreLoggedNotShown) {
  SpeechSegmentResult replaced(QStringLiteral("job_x"), {}, 0, 0, 0, {}, {}, {}, {}, {});
  sidecar_->persistSegmentsHistoryScript.pushFailure(
      SidecarUserError(QStringLiteral("speech_history_persist_failed"),
                       QStringLiteral("Could not persist."), std::nullopt, std::nullopt));
  EXPECT_FALSE(test::runTask(model_->persistSpeechSegmentReplacement(replaced)));
  EXPECT_TRUE(logged(QStringLiteral("speech_segments.persist_replacement.failed")));
  // The failure leaves no error code in the state; the log and the empty return value are the only
  // traces.
  EXPECT_FALSE(model_->state().errorCode);

  // No entry in the answer and none after the reload: the reconciliation is missing.
  EXPECT_FALSE(test::runTask(model_->persistSpeechSegmentReplacement(replaced)));
  EXPECT_TRUE(logged(QStringLiteral("speech_segments.persist_replacement.reconcile_missing")));
  // One fetch over both calls: the failed persist does not reload the history, while the answer
  // without an entry does.
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("fetchSpeechHistory")), 1);
}

TEST_F(SpeechSegmentReplacementTest, SegmentResultsOfJobRecords) {
  JobResponse job;
  job.id = QStringLiteral("job_1");
  job.requestID = QStringLiteral("req_1");
  // A job without a result still gives its ids, with zero counts and no items.
  SpeechSegmentResult bare = AppViewModel::speechSegmentsResult(job);
  EXPECT_EQ(bare.jobID, "job_1");
  EXPECT_EQ(bare.requestID, "req_1");
  EXPECT_EQ(bare.itemsTotal, 0);
  EXPECT_TRUE(bare.items.isEmpty());

  JobResultResponse result;
  SpeechSegmentResultItemResponse item;
  item.id = QStringLiteral("s");
  item.status = QStringLiteral("completed");
  item.artifact = TranscriptArtifactResponse{};
  item.artifact->sampleRate = 24000;
  item.artifact->size = 1024;
  item.error = JobErrorResponse{QStringLiteral("e"), QStringLiteral("m"), std::nullopt};
  // The end lies before the start and the duration fits neither, so the 7.0 checked below shows
  // that the duration is copied and not worked out from the other two.
  item.playbackRange = SpeechSegmentPlaybackRangeResponse{3.0, 2.5, 7.0};
  result.items = QList<SpeechSegmentResultItemResponse>{item, item, item};
  job.result = result;
  SpeechSegmentResult three = AppViewModel::speechSegmentsResult(job);
  // The total falls back to the number of items when the job gives none. The completed count has
  // no such fallback and stays 0 although all three items are completed.
  EXPECT_EQ(three.itemsTotal, 3);
  EXPECT_EQ(three.itemsCompleted, 0);
  // The sample rate is dropped on the way, while the size is carried over as sizeBytes.
  EXPECT_FALSE(three.items.front().artifact->sampleRate);
  EXPECT_EQ(three.items.front().artifact->sizeBytes, 1024);
  // The job's own request id is not passed on to the errors of its items.
  EXPECT_FALSE(three.items.front().error->requestID);
  EXPECT_EQ(three.items.front().playbackRange->durationSeconds, 7.0);
  // A total given by the job wins over the number of items: 5, not 3.
  job.result->itemsTotal = 5;
  EXPECT_EQ(AppViewModel::speechSegmentsResult(job).itemsTotal, 5);

  SpeechSegmentResult merged = three;
  merged.mergedArtifact = ArtifactSnapshot{};
  merged.mergedArtifact->id = QStringLiteral("art_m");
  // An id alone is not enough to play; merged audio without a path gives no result.
  EXPECT_FALSE(model_->mergedSpeechResult(merged));
  merged.mergedArtifact->path = QStringLiteral("/m.wav");
  const SpeechSegmentsRequest request(QStringLiteral("kokoro"), {}, QStringLiteral("af_heart"), {},
                                      {}, 0, false, {}, {}, 1.3, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                      false, {});
  const std::optional<SpeechResult> playable = model_->mergedSpeechResult(merged, request);
  ASSERT_TRUE(playable);
  // The request's speed is used when there is one.
  EXPECT_EQ(playable->generationSpeed, 1.3);
  EXPECT_EQ(playable->speechJobID, "job_1");
  EXPECT_FALSE(playable->speechSegments);
  // Without a request: the selection, at its speed unless the app applies the tempo itself.
  TTSModelOption byTheEngine = test::speechModel(QStringLiteral("kokoro"));
  TTSModelOption byTheApp = test::speechModel(QStringLiteral("tempo-model"));
  byTheApp.speedControlMode = QStringLiteral("postprocess_tempo");
  model_->applyModels({byTheEngine, byTheApp});
  model_->setSpeed(1.25);
  // The speed is set once, before the loop, so the 1.0 of the second model comes from its speed
  // control mode and not from another setting.
  for (const auto& [modelID, speed] : {std::pair{"kokoro", 1.25}, std::pair{"tempo-model", 1.0}}) {
    model_->selectModel(QString::fromLatin1(modelID));
    const std::optional<SpeechResult> selected = model_->mergedSpeechResult(merged);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->modelID, modelID);
    EXPECT_EQ(selected->voiceID, model_->state().selectedVoiceID);
    EXPECT_EQ(selected->generationSpeed, speed) << modelID;
  }

  SpeechSegmentResult statuses(
      {}, {}, 0, 0, 0, {}, {},
      {segment("1", "completed", 1.0), segment("2", "failed", 1.0), segment("3", "failed", 1.0)},
      {}, {});
  statuses.items[2].error =
      SidecarUserError(QStringLiteral("late"), QStringLiteral("Late."), std::nullopt, std::nullopt);
  // The search ends at the first segment that is not completed. Segment 2 has no error, so the
  // answer is empty and the error of segment 3 is not reached.
  EXPECT_FALSE(AppViewModel::firstSpeechSegmentFailure(statuses));
  statuses.items[1] = segment("2", "Completed", 1.0);
  statuses.items[1].error =
      SidecarUserError(QStringLiteral("case"), QStringLiteral("Case."), std::nullopt, std::nullopt);
  // The status is compared with its case, so "Completed" counts as not completed and that
  // segment's error is returned.
  EXPECT_EQ(AppViewModel::firstSpeechSegmentFailure(statuses)->code, "case");
  // Reads the result's own failed count and not the items: it is 0 here although segment 3 failed,
  // and zero gives an empty answer.
  EXPECT_FALSE(AppViewModel::speechSegmentsPartialFailureCount(statuses));
  statuses.itemsFailed = 2;
  EXPECT_EQ(AppViewModel::speechSegmentsPartialFailureCount(statuses), 2);
  EXPECT_FALSE(AppViewModel::speechSegmentsPartialFailureCount(std::nullopt));
}

TEST_F(SpeechSegmentReplacementTest, NormalisationAndPlayerPreparation) {
  SpeechResult bare({}, {}, {}, {}, {}, {}, ArtifactSnapshot{}, {});
  bare.audioURL = QUrl::fromLocalFile(file("bare.wav"));
  bare.artifact.sampleRate = 24000;
  const SpeechResult normalized = AppViewModel::normalizedSpeechResult(bare);
  // An empty path is filled from the audio URL and a missing media type becomes WAV; the sample
  // rate is cleared. Values that are already there stay, as the second result shows.
  EXPECT_EQ(normalized.artifact.path, file("bare.wav"));
  EXPECT_EQ(normalized.artifact.mediaType, "audio/wav");
  EXPECT_FALSE(normalized.artifact.sampleRate);
  SpeechResult kept = bare;
  kept.artifact.path = QStringLiteral("/kept.wav");
  kept.artifact.mediaType = QStringLiteral("audio/flac");
  EXPECT_EQ(AppViewModel::normalizedSpeechResult(kept).artifact.path, "/kept.wav");
  EXPECT_EQ(AppViewModel::normalizedSpeechResult(kept).artifact.mediaType, "audio/flac");

  PlaybackSessionModel& session = model_->playbackSession();
  const QUrl tone = QUrl::fromLocalFile(writeTone(file("tone.wav"), 2.0));
  ArtifactSnapshot measured;
  // Differs from the 2.0 s of the tone file, so that the source of the reported duration can be
  // told.
  measured.durationSeconds = 12.5;
  // The first URL is the path to show and the second the file to load. "shown.wav" is never
  // written, yet the player gets ready, and the artifact's 12.5 s wins over the length of the
  // file.
  model_->preparePlayer(QUrl::fromLocalFile(file("shown.wav")), tone, measured, true);
  EXPECT_EQ(session.playbackState(), PlaybackState::ready());
  EXPECT_EQ(session.currentPlaybackDuration(), 12.5);
  EXPECT_EQ(session.currentPlaybackPath(), file("shown.wav"));
  // Without a second URL the first one is loaded, and without an artifact the duration comes from
  // the file.
  model_->preparePlayer(tone, std::nullopt, std::nullopt, false);
  EXPECT_EQ(session.currentPlaybackDuration(), 2.0);

  // When loading fails the duration is 0, even though the artifact states 12.5 s.
  model_->preparePlayer(QUrl::fromLocalFile(file("absent.wav")), std::nullopt, measured, true);
  EXPECT_EQ(session.playbackState(),
            PlaybackState::failed("Generated WAV could not be loaded for playback."));
  EXPECT_EQ(session.currentPlaybackDuration(), 0);
}

}  // namespace
}  // namespace ondara::core
