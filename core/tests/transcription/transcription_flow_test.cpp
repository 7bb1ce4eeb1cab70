// The transcription flows against a scripted engine on a manual clock: the transcription start,
// its cancellation, the timing-units prefetch, the analyses, media edits, repairs, the workspace
// reset and clip recordings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "transcription/transcription_flow_fixture.hpp"

namespace ondara::core::test {
namespace {

using namespace std::chrono_literals;

// Drives one whole run from submission to history, then checks the timing-units prefetch that
// starts after it. A listener records what is published and when on the manual clock, so the
// length of the hold at 100 can be measured exactly.
TEST_F(TranscriptionFlowTest, ATranscriptionPublishesItsTranscriptAndHoldsOneHundredForAMoment) {
  selectSource(source_);
  // Scripted answers are used in the order they are pushed, so this order mirrors the calls:
  // submit job_1, poll it at 40, poll it as completed, then submit the prefetch units_1. A new
  // request placed in between by the flow would take an answer meant for the next one.
  sidecar_->submitTranscriptionJobScript.pushValue(job("job_1", JobStatus::queued));
  sidecar_->jobStatusScript.pushValue(job("job_1", JobStatus::processing, 40));
  sidecar_->jobStatusScript.pushValue(completedTranscription(
      "job_1", {segmentResponse(1, 0, 1, "hello"), segmentResponse(2, 1, 2, "world")}));
  sidecar_->submitTranscriptionJobScript.pushValue(job("units_1", JobStatus::queued));
  // The standing answer takes over once the pushed ones are used up. It leaves units_1 processing,
  // so the prefetch is still under way when the last assertions look at it.
  sidecar_->jobStatusScript.always(job("units_1", JobStatus::processing));

  // Each entry pairs a progress value with the clock time at which it was first published; an
  // empty optional means no progress is shown.
  QList<std::pair<Clock::TimePoint, std::optional<double>>> progress;
  std::optional<Clock::TimePoint> doneAt;
  QObject::connect(model_.get(), &AppViewModel::stateChanged, [&](const SidecarDisplayState& s) {
    // A state change that leaves the progress as it was adds no entry. The time stored with 100 is
    // therefore the moment it appeared, not that of a later publish that still carried it.
    if (progress.isEmpty() || progress.back().second != s.transcriptionJobProgress) {
      progress.push_back({clock_.now(), s.transcriptionJobProgress});
    }
    // Before the run isTranscribing is false too, so the transcript is required as well. The
    // doneAt guard keeps the first such moment, since the prefetch goes on publishing states that
    // meet the same condition.
    if (!s.isTranscribing && s.lastTranscript && !doneAt) doneAt = clock_.now();
  });
  runTask(model_->transcribeSelectedMedia());

  const SidecarDisplayState& state = model_->state();
  ASSERT_TRUE(state.lastTranscript);
  EXPECT_EQ(state.lastTranscript->transcriptionJobID, QStringLiteral("job_1"));
  EXPECT_EQ(state.lastTranscript->requestID, QStringLiteral("req_job_1"));
  EXPECT_EQ(state.lastTranscript->segments.size(), 2);
  EXPECT_EQ(state.requestID, QStringLiteral("req_job_1"));
  ASSERT_EQ(state.recentTranscriptionHistory.size(), 1);
  EXPECT_EQ(state.recentTranscriptionHistory.front().id, QStringLiteral("job_1"));
  EXPECT_FALSE(state.isTranscribing);
  EXPECT_FALSE(state.transcriptionJobProgress);
  EXPECT_FALSE(model_->currentTranscriptionJobID());

  // An empty optional compares unequal to 100.0, so entries without progress are passed over.
  const auto hundred = std::find_if(progress.begin(), progress.end(),
                                    [](const auto& p) { return p.second == 100.0; });
  ASSERT_NE(hundred, progress.end());
  ASSERT_TRUE(doneAt);
  // Both times come from the manual clock, so the difference is exact and needs no tolerance: if
  // 100 appears at T, the run must end at T + 900 ms.
  EXPECT_EQ(*doneAt - hundred->first, std::chrono::milliseconds(900));
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(),
                          [](const auto& p) { return p.second == 40.0; }));

  // The request and the prefetch that followed it.
  ASSERT_EQ(sidecar_->transcriptionRequests.size(), 2);
  // The user's own request asks for artifacts and goes into the history. The prefetch does
  // neither, which is why the history above holds one entry although two jobs were submitted.
  const TranscriptionRequest& request = sidecar_->transcriptionRequests[0];
  EXPECT_EQ(request.mediaURL, QUrl::fromLocalFile(source_));
  EXPECT_EQ(request.modelID, QStringLiteral("qwen3-asr"));
  EXPECT_TRUE(request.includeArtifacts);
  EXPECT_FALSE(request.skipHistory);
  const TranscriptionRequest& units = sidecar_->transcriptionRequests[1];
  EXPECT_EQ(units.timestampGranularity, QStringLiteral("unit"));
  EXPECT_TRUE(units.skipHistory);
  EXPECT_FALSE(units.includeArtifacts);
  EXPECT_TRUE(model_->state().isPreparingTranscriptTimingUnits);
  EXPECT_EQ(model_->currentTranscriptTimingUnitsJobID(), QStringLiteral("units_1"));
}

// Two runs stop before they submit: one has no source, the other has a source but a model that is
// not downloaded.
TEST_F(TranscriptionFlowTest, PreconditionsPublishTheirErrors) {
  runTask(model_->transcribeSelectedMedia());
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("media_missing"));

  selectSource(source_);
  // The state is copied after the source is selected because setState puts back the whole state. A
  // copy taken earlier would drop the source, and the run would end in media_missing again.
  SidecarDisplayState state = model_->state();
  state.transcriptionModels.front().status = ModelStatus::notDownloaded;
  model_->setState(state);
  runTask(model_->transcribeSelectedMedia());
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("stt_model_unavailable"));
  EXPECT_EQ(model_->state().suggestion,
            QStringLiteral("Download the selected STT model, then try again."));
  EXPECT_FALSE(model_->state().isTranscribing);
  // The count covers both runs above, so neither precondition failure got as far as the engine.
  EXPECT_EQ(sidecar_->callCount("submitTranscriptionJob"), 0);
}

// A new transcription first cancels the running units job and waits for that cancel. A second
// press in that gap has to be turned away although the new job has not been submitted yet.
TEST_F(TranscriptionFlowTest, ADoublePressDuringTheUnitsCancelSubmitsOnce) {
  transcribeOnce();
  ASSERT_EQ(model_->currentTranscriptTimingUnitsJobID(), QStringLiteral("units_1"));
  // The units job's cancel answers slowly: both presses arrive while it is awaited.
  sidecar_->cancelJobScript.pushValue(job("units_1", JobStatus::canceled), 200ms);
  // Submission and completion are scripted for one job only. Both presses together may use just
  // this one pair of answers.
  sidecar_->submitTranscriptionJobScript.pushValue(job("job_2", JobStatus::queued));
  sidecar_->jobStatusScript.pushValue(
      completedTranscription("job_2", {segmentResponse(1, 0, 1, "again")}));
  // A QCoro task runs as soon as it is called, up to its first suspension. The first press is thus
  // already waiting for the slow cancel when the next line makes the second press.
  QCoro::Task<void> first = model_->transcribeSelectedMedia();
  QCoro::Task<void> second = model_->transcribeSelectedMedia();
  runTask(std::move(second));
  runTask(std::move(first));
  // Prefetches go through the same submit call, so the plain call count would be higher. Counting
  // the segment submissions leaves the unit jobs out: one from transcribeOnce and one for job_2
  // make 2.
  EXPECT_EQ(segmentSubmissions(), 2) << "one for the first run, one for the double press";
  EXPECT_EQ(model_->state().lastTranscript->transcriptionJobID, QStringLiteral("job_2"));
}

// The user cancels while the submit call is still unanswered, when there is no job id to send. The
// request to cancel has to be remembered and applied to job_up once the engine has named it.
TEST_F(TranscriptionFlowTest, ACancelDuringTheUploadReachesTheNewJob) {
  selectSource(source_);
  sidecar_->submitTranscriptionJobScript.pushValue(job("job_up", JobStatus::queued), 1000ms);
  // The engine reports the job as canceled on each poll, so the run can end however often it asks.
  sidecar_->jobStatusScript.always(job("job_up", JobStatus::canceled));
  QCoro::Task<void> run = model_->transcribeSelectedMedia();
  // The busy flag is up as soon as the call returns, before the engine has answered the
  // submission. That is what lets the user cancel during the upload.
  ASSERT_TRUE(model_->state().isTranscribing);
  runTask(model_->cancelTranscription());
  // The run is awaited after the cancel because the id arrives only with the submit answer, 1000
  // ms after the start. The assertions below need both tasks to have ended.
  runTask(std::move(run));
  EXPECT_TRUE(sidecar_->canceledJobIDs.contains(QStringLiteral("job_up")));
  EXPECT_FALSE(model_->state().isTranscribing);
  EXPECT_FALSE(model_->state().errorMessage) << "a cancel publishes no error";
  EXPECT_FALSE(model_->state().lastTranscript);
}

// Two cancels of the same job fail in different ways. An engine that no longer knows the job
// leaves nothing to report, while any useful advice in another failure has to reach the user under
// the flow's own error code.
TEST_F(TranscriptionFlowTest, ACancelFailureKeepsTheEnginesSuggestion) {
  selectSource(source_);
  sidecar_->submitTranscriptionJobScript.pushValue(job("job_c", JobStatus::queued));
  // The slow first poll holds the run in its wait, so there is a job to cancel both times. The
  // standing answer after it reports the job canceled and lets the run end.
  sidecar_->jobStatusScript.push([] { return job("job_c", JobStatus::processing, 5); }, 600ms);
  sidecar_->jobStatusScript.always(job("job_c", JobStatus::canceled));
  // The failures are used in this order: the first cancel gets job_not_found, the second gets
  // engine_busy with a suggestion.
  sidecar_->cancelJobScript.pushFailure(
      SidecarUserError("job_not_found", "gone", std::optional<QString>(), std::nullopt));
  sidecar_->cancelJobScript.pushFailure(
      SidecarUserError("engine_busy", "busy", QStringLiteral("Wait a moment."), std::nullopt));
  QCoro::Task<void> run = model_->transcribeSelectedMedia();
  // The submission is answered without a delay, so the job id is known before the event loop is
  // run.
  ASSERT_EQ(model_->currentTranscriptionJobID(), QStringLiteral("job_c"));
  runTask(model_->cancelTranscription());
  EXPECT_FALSE(model_->state().errorCode) << "job_not_found is silent";
  runTask(model_->cancelTranscription());
  // The engine's code engine_busy is replaced by the flow's transcription_cancel_failed, but its
  // suggestion is passed on unchanged.
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("transcription_cancel_failed"));
  EXPECT_EQ(model_->state().suggestion, QStringLiteral("Wait a moment."));
  // The run is brought to its end here so that no suspended flow is left over when the test's
  // objects go away.
  runTask(std::move(run));
}

// A view model released while the flow awaits the engine: the flow does nothing more and
// returns normally.
TEST_F(TranscriptionFlowTest, AReleasedViewModelEndsTheSuspendedFlowQuietly) {
  // Released during the upload: no wait for the job follows.
  selectSource(source_);
  // The delay leaves the flow suspended inside the submit call, which is the moment at which the
  // view model is destroyed below.
  sidecar_->submitTranscriptionJobScript.pushValue(job("job_r", JobStatus::queued), 500ms);
  sidecar_->jobStatusScript.pushValue(
      completedTranscription("job_r", {segmentResponse(1, 0, 1, "late")}));
  QCoro::Task<void> upload = model_->transcribeSelectedMedia();
  ASSERT_TRUE(model_->state().isTranscribing);
  // The task outlives the view model. After this line the flow may not touch the model when it
  // resumes, so it has to notice the release after the await.
  model_.reset();
  EXPECT_NO_THROW(runTask(std::move(upload)));
  EXPECT_EQ(sidecar_->callCount("submitTranscriptionJob"), 1);
  // A completed status was scripted and goes unused. The missing poll is the flow's own decision,
  // not the result of a script that ran out.
  EXPECT_EQ(sidecar_->callCount("getJobStatus"), 0);
}

// The view model goes away at the flow's second waiting point, when the job is submitted and its
// status is awaited. The job then completes, but neither its result nor a prefetch may follow.
TEST_F(TranscriptionFlowTest, AViewModelReleasedDuringTheJobWaitStartsNoPrefetch) {
  selectSource(source_);
  sidecar_->submitTranscriptionJobScript.pushValue(job("job_w", JobStatus::queued));
  sidecar_->jobStatusScript.push(
      [] { return completedTranscription("job_w", {segmentResponse(1, 0, 1, "late")}); }, 500ms);
  QCoro::Task<void> wait = model_->transcribeSelectedMedia();
  // Knowing the job id proves that the flow is past the upload and is waiting for the job, so the
  // release below hits the intended point.
  ASSERT_EQ(model_->currentTranscriptionJobID(), QStringLiteral("job_w"));
  model_.reset();
  EXPECT_NO_THROW(runTask(std::move(wait)));
  EXPECT_EQ(sidecar_->transcriptionRequests.size(), 1) << "no unit-timing prefetch";
  EXPECT_EQ(sidecar_->callCount("submitTranscriptionJob"), 1);
}

// The job's own mapping: unit granularity without timing units gives the segments as units, no
// artifact leaves every artifact field empty, the extracted audio keeps its sample rate, and the
// analyses and their errors of an earlier transcript are cleared.
TEST_F(TranscriptionFlowTest, ACompletedJobMapsItsTranscriptAndClearsTheEarlierAnalyses) {
  // Every field that is expected empty at the end is filled first. A default response is enough
  // for this, because an optional that holds an empty response still counts as set.
  SidecarDisplayState earlier = model_->state();
  earlier.lastTranscriptEditSuggestions = TranscriptEditSuggestionResponse{};
  earlier.lastTranscriptSilenceSuggestions = TranscriptEditSuggestionResponse{};
  earlier.lastTranscriptSpeechActivity = AudioSpeechActivityAnalysisResponse{};
  earlier.transcriptEditSuggestionErrorCode = QStringLiteral("a");
  earlier.transcriptEditSuggestionError = QStringLiteral("b");
  earlier.transcriptSilenceSuggestionErrorCode = QStringLiteral("c");
  earlier.transcriptSilenceSuggestionError = QStringLiteral("d");
  earlier.transcriptSpeechActivityErrorCode = QStringLiteral("e");
  earlier.transcriptSpeechActivityError = QStringLiteral("f");
  model_->setState(earlier);

  selectSource(source_);
  JobResponse done = completedTranscription(
      "job_u", {segmentResponse(1, 0, 1, "hello"), segmentResponse(2, 1, 2, "world")});
  // The result claims unit granularity but carries no timing units. Its two segments must then
  // serve as the units, which the comparison of timingUnits with segments checks below.
  done.result->timestampGranularity = QStringLiteral("unit");
  done.result->timingUnits.reset();
  // Without an artifact the transcript has to end up with a default snapshot. One comparison with
  // ArtifactSnapshot{} then covers all of its fields.
  done.result->artifact.reset();
  TranscriptArtifactResponse extracted;
  extracted.id = QStringLiteral("art_x");
  extracted.path = home_.file("extracted.wav");
  extracted.sampleRate = 16000;
  done.result->extractedAudioArtifact = extracted;
  sidecar_->submitTranscriptionJobScript.pushValue(job("job_u", JobStatus::queued));
  sidecar_->jobStatusScript.pushValue(done);
  // These answers are for a prefetch, should one follow a transcript that already has units. The
  // assertions do not depend on whether it does.
  sidecar_->submitTranscriptionJobScript.pushValue(job("units_u", JobStatus::queued));
  sidecar_->jobStatusScript.always(job("units_u", JobStatus::processing));
  runTask(model_->transcribeSelectedMedia());

  const SidecarDisplayState& state = model_->state();
  ASSERT_TRUE(state.lastTranscript);
  const TranscriptResult& transcript = *state.lastTranscript;
  ASSERT_TRUE(transcript.timingUnits);
  EXPECT_EQ(*transcript.timingUnits, transcript.segments);
  EXPECT_EQ(transcript.timestampGranularity, QStringLiteral("unit"));
  EXPECT_EQ(transcript.artifact, ArtifactSnapshot{});
  ASSERT_TRUE(transcript.extractedAudioArtifact);
  EXPECT_EQ(transcript.extractedAudioArtifact->sampleRate, 16000);
  EXPECT_EQ(transcript.extractedAudioArtifact->id, QStringLiteral("art_x"));
  EXPECT_FALSE(state.lastTranscriptEditSuggestions);
  EXPECT_FALSE(state.lastTranscriptSilenceSuggestions);
  EXPECT_FALSE(state.lastTranscriptSpeechActivity);
  EXPECT_FALSE(state.transcriptEditSuggestionErrorCode);
  EXPECT_FALSE(state.transcriptEditSuggestionError);
  EXPECT_FALSE(state.transcriptSilenceSuggestionErrorCode);
  EXPECT_FALSE(state.transcriptSilenceSuggestionError);
  EXPECT_FALSE(state.transcriptSpeechActivityErrorCode);
  EXPECT_FALSE(state.transcriptSpeechActivityError);
}

// A transcription history entry comes back as the workspace's source and transcript; a missing
// granularity reads as "segment".
TEST_F(TranscriptionFlowTest, AHistoryEntryBecomesTheWorkspacesTranscript) {
  // The workspace starts with unit granularity and stale analyses. The old granularity matters for
  // the first pass of the loop: an entry without one must set "segment" and not leave "unit"
  // standing.
  SidecarDisplayState earlier = model_->state();
  earlier.lastTranscriptEditSuggestions = TranscriptEditSuggestionResponse{};
  earlier.lastTranscriptSilenceSuggestions = TranscriptEditSuggestionResponse{};
  earlier.transcriptEditSuggestionError = QStringLiteral("old");
  earlier.transcriptSilenceSuggestionError = QStringLiteral("old");
  earlier.transcriptionTimestampGranularity = QStringLiteral("unit");
  model_->setState(earlier);

  TranscriptionHistoryEntry entry;
  entry.id = QStringLiteral("job_hist");
  entry.requestID = QStringLiteral("req_hist");
  entry.modelID = QStringLiteral("qwen3-asr");
  entry.language = QStringLiteral("de");
  entry.text = QStringLiteral("hallo");
  entry.durationSeconds = 2;
  entry.segments = {TranscriptSegment{1, 0, 1, QStringLiteral("hallo"), {}, {}, {}}};
  entry.sourceMediaURL = QUrl::fromLocalFile(source_);
  // The entry without a granularity comes first, while "unit" from the earlier state is still in
  // place. The setting thus goes from "unit" to "segment" and, in the second pass, back to "unit".
  for (const std::optional<QString>& granularity :
       {std::optional<QString>(), std::optional<QString>(QStringLiteral("unit"))}) {
    SCOPED_TRACE(granularity.value_or("absent").toStdString());
    entry.timestampGranularity = granularity;
    model_->selectTranscriptionHistoryEntry(entry);
    const SidecarDisplayState& state = model_->state();
    EXPECT_EQ(state.transcriptionTimestampGranularity, granularity.value_or("segment"));
    EXPECT_EQ(state.transcriptionLanguage, QStringLiteral("de"));
    EXPECT_EQ(state.selectedTranscriptionSourceURL, QUrl::fromLocalFile(source_));
    EXPECT_EQ(state.requestID, QStringLiteral("req_hist"));
    ASSERT_TRUE(state.lastTranscript);
    EXPECT_EQ(state.lastTranscript->transcriptionJobID, QStringLiteral("job_hist"));
    EXPECT_EQ(state.lastTranscript->requestID, QStringLiteral("req_hist"));
    EXPECT_EQ(state.lastTranscript->segments, entry.segments);
    // The fallback to "segment" applies to the workspace setting only. The transcript keeps
    // exactly what the entry says, so an absent granularity stays absent there.
    EXPECT_EQ(state.lastTranscript->timestampGranularity, granularity);
    EXPECT_EQ(state.lastTranscript->sourceMediaURL, QUrl::fromLocalFile(source_));
    EXPECT_FALSE(state.lastTranscriptEditSuggestions);
    EXPECT_FALSE(state.lastTranscriptSilenceSuggestions);
    EXPECT_FALSE(state.transcriptEditSuggestionError);
    EXPECT_FALSE(state.transcriptSilenceSuggestionError);
  }
}

// With nothing running, a cancel returns without a call to the engine and without an error, so it
// may be issued at any time.
TEST_F(TranscriptionFlowTest, ACancelWithNoRunningJobSendsNothing) {
  runTask(model_->cancelTranscription());
  EXPECT_TRUE(sidecar_->canceledJobIDs.isEmpty());
  EXPECT_EQ(sidecar_->callCount("cancelJob"), 0);
  EXPECT_FALSE(model_->state().errorCode);
}

// A job may report completion and still bring no result. That counts as a failed transcription:
// the busy state ends, an error is published and no empty transcript appears.
TEST_F(TranscriptionFlowTest, ACompletedJobWithoutAResultFails) {
  selectSource(source_);
  sidecar_->submitTranscriptionJobScript.pushValue(job("job_e", JobStatus::queued));
  sidecar_->jobStatusScript.pushValue(job("job_e", JobStatus::completed, 100));
  runTask(model_->transcribeSelectedMedia());
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("transcription_failed"));
  EXPECT_FALSE(model_->state().isTranscribing);
  EXPECT_FALSE(model_->state().lastTranscript);
}

// The source changes while the old source's upload is still unanswered. The run goes on to its
// end, but its transcript must not appear under the new source, and no prefetch may start for it.
TEST_F(TranscriptionFlowTest, AResetMidRunPublishesNothingOfTheOldSource) {
  selectSource(source_);
  // The submit answer is held back for 1000 ms, which leaves time to choose another source before
  // the job even has an id.
  sidecar_->submitTranscriptionJobScript.pushValue(job("job_a", JobStatus::queued), 1000ms);
  sidecar_->jobStatusScript.pushValue(
      completedTranscription("job_a", {segmentResponse(1, 0, 1, "file a")}));
  QCoro::Task<void> run = model_->transcribeSelectedMedia();
  const QString other = home_.file("media/other.wav");
  writeToneWav(other, 1.0);
  // Selecting another file resets the workspace, and from here on the suspended run belongs to a
  // source that is no longer shown. It still has to be awaited, because it adds the finished job
  // to the history.
  selectSource(other);
  runTask(std::move(run));
  EXPECT_FALSE(model_->state().lastTranscript);
  // The finished transcription is in the history all the same: the engine kept it.
  ASSERT_EQ(model_->state().recentTranscriptionHistory.size(), 1);
  EXPECT_EQ(model_->state().recentTranscriptionHistory.front().id, "job_a");
  EXPECT_FALSE(model_->state().isTranscribing);
  EXPECT_EQ(sidecar_->transcriptionRequests.size(), 1) << "no prefetch for a dropped result";
}

// The provider check comes before the analysis and takes 300 ms here. During that time the busy
// flag is not up, so the flag alone cannot hold back a second press; the flow needs a guard that
// is set earlier.
TEST_F(TranscriptionFlowTest, EditAnalysisNeedsAConfiguredProviderAndFetchesOnceForTwoPresses) {
  transcribeOnce();
  TextAIPrefsResponse prefs;
  // The setting is a text and its case counts: "True" is taken as not configured, while "true"
  // lets the analysis go on in the unit job test further down.
  prefs.configured = QStringLiteral("True");
  sidecar_->textaiPrefsScript.pushValue(prefs, 300ms);
  // The busy flag is published only once the configuration check has passed.
  bool everBusy = false;
  const QMetaObject::Connection watch = QObject::connect(
      model_.get(), &AppViewModelBase::stateChanged, [&everBusy](const SidecarDisplayState& state) {
        // The flag is collected over all published states, since a short rise and fall would be
        // invisible in the final state.
        everBusy = everBusy || state.isAnalyzingTranscriptEdits;
      });
  QCoro::Task<void> first = model_->analyzeCurrentTranscriptEdits(std::nullopt);
  QCoro::Task<void> second = model_->analyzeCurrentTranscriptEdits(std::nullopt);
  runTask(std::move(second));
  runTask(std::move(first));
  QObject::disconnect(watch);
  EXPECT_FALSE(everBusy);
  // Two presses and one fetch mean that the second press returned while the first was waiting for
  // its answer.
  EXPECT_EQ(sidecar_->callCount("fetchTextaiPrefs"), 1);
  EXPECT_EQ(model_->state().errorCode,
            QStringLiteral("transcript_edit_analysis_unconfigured_provider"));
  EXPECT_FALSE(model_->state().isAnalyzingTranscriptEdits);
  EXPECT_EQ(sidecar_->callCount("analyzeTranscriptEdits"), 0);
}

// The analysis is asked for while the prefetch is still running. It waits for that job instead of
// submitting another, and joins the prefetched units with the segments of the transcript it was
// given.
TEST_F(TranscriptionFlowTest, AnOverridesSilenceAnalysisGetsThePrefetchedUnits) {
  transcribeOnce();
  // The prefetch's job completes on its next poll with two units.
  JobResponse units = job("units_1", JobStatus::completed, 100);
  JobResultResponse result;
  // A unit job delivers its units as ordinary segments of the result. The one word is split at 0.5
  // s into two units, ids 10 and 11.
  result.segments = QList<TranscriptSegmentResponse>{segmentResponse(10, 0, 0.5, "hel"),
                                                     segmentResponse(11, 0.5, 1, "lo")};
  units.result = result;
  sidecar_->jobStatusScript.always(units);
  TranscriptEditSuggestionResponse silence;
  silence.source = QStringLiteral("silence");
  sidecar_->transcriptSilenceScript.pushValue(silence);

  // The override is a copy of the shown transcript with its last segment removed. One segment
  // against two units in the request shows which part came from where.
  TranscriptResult override = *model_->state().lastTranscript;
  override.segments.removeLast();
  runTask(model_->analyzeCurrentTranscriptSilence(override, -40, 300, 50));
  ASSERT_EQ(sidecar_->transcriptSilenceRequests.size(), 1);
  const AudioSilenceAnalysisRequestBody& sent = sidecar_->transcriptSilenceRequests.front();
  ASSERT_TRUE(sent.transcript);
  EXPECT_EQ(sent.transcript->segments.size(), 1) << "the override's own segments";
  EXPECT_EQ(sent.transcript->timingUnits.size(), 2) << "the prefetched units";
  // The caller passes -40, 300 and 50; the frame duration of 20 is filled in by the flow.
  EXPECT_EQ(sent.frameDurationMilliseconds, 20);
  EXPECT_EQ(sent.sourceMedia.path, source_);
  // The two requests are the transcription and its prefetch, so the analysis submitted no unit job
  // of its own.
  EXPECT_EQ(sidecar_->transcriptionRequests.size(), 2) << "no second unit job";
  EXPECT_EQ(model_->state().lastTranscriptSilenceSuggestions, silence);
  // The units also go into the shown transcript, although the analysis ran on an override.
  ASSERT_TRUE(model_->state().lastTranscript->timingUnits);
  EXPECT_EQ(model_->state().lastTranscript->timingUnits->size(), 2);
  EXPECT_FALSE(model_->state().isAnalyzingTranscriptSilence);
}

// A prefetch that succeeds shows its units, holds 100 for 0.9 s, then clears its fields.
TEST_F(TranscriptionFlowTest, APrefetchHoldsOneHundredBeforeItEnds) {
  transcribeOnce();
  std::optional<Clock::TimePoint> hundredAt;
  std::optional<Clock::TimePoint> clearedAt;
  QObject::connect(model_.get(), &AppViewModel::stateChanged, [&](const SidecarDisplayState& s) {
    // The first publish of 100 is kept. Later states that still carry it do not move the start of
    // the hold.
    if (s.transcriptTimingUnitsProgress == 100.0 && !hundredAt) hundredAt = clock_.now();
    // The end is looked for only after 100 was seen, so a state without a prefetch before that
    // point cannot be mistaken for it.
    if (hundredAt && !s.isPreparingTranscriptTimingUnits && !clearedAt) clearedAt = clock_.now();
  });
  // The standing answer changes from processing to completed, which lets the waiting prefetch
  // finish at its next poll.
  sidecar_->jobStatusScript.always(unitsJob("units_1"));
  ASSERT_TRUE(settlePrefetch(*model_));
  ASSERT_TRUE(hundredAt);
  ASSERT_TRUE(clearedAt);
  EXPECT_EQ(*clearedAt - *hundredAt, std::chrono::milliseconds(900));
  EXPECT_FALSE(model_->state().transcriptTimingUnitsProgress);
  ASSERT_TRUE(model_->state().lastTranscript->timingUnits);
  EXPECT_EQ(model_->state().lastTranscript->timingUnits->size(), 2);
}

// A prefetch whose transcript has left the screen publishes nothing into it, yet ends itself.
TEST_F(TranscriptionFlowTest, APrefetchForATranscriptNoLongerShownPublishesNothing) {
  transcribeOnce();
  SidecarDisplayState moved = model_->state();
  // The job id and the segments stay the same. The changed request id alone is enough for the flow
  // to see that this is no longer the transcript it prepares units for.
  moved.lastTranscript->requestID = QStringLiteral("req_other");
  model_->setState(moved);
  sidecar_->jobStatusScript.always(unitsJob("units_1"));
  ASSERT_TRUE(settlePrefetch(*model_));
  // The busy flag and the progress belong to the prefetch, not to the transcript. They have to be
  // cleared even when the units are dropped, or the display would show a preparation without end.
  EXPECT_FALSE(model_->state().isPreparingTranscriptTimingUnits);
  EXPECT_FALSE(model_->state().transcriptTimingUnitsProgress);
  ASSERT_TRUE(model_->state().lastTranscript);
  EXPECT_FALSE(model_->state().lastTranscript->timingUnits);
}

// A unit job that fails is cancelled on the engine while the flow still remembers it.
TEST_F(TranscriptionFlowTest, AFailedUnitJobIsCancelledOnTheEngine) {
  transcribeOnce();
  // The failure reaches the flow through an ordinary status answer while it still holds the job's
  // id, so it can name units_1 in the cancel. Afterwards the id is forgotten and the transcript
  // stays without units.
  sidecar_->jobStatusScript.always(job("units_1", JobStatus::failed));
  ASSERT_TRUE(settlePrefetch(*model_));
  EXPECT_EQ(sidecar_->canceledJobIDs, QStringList{"units_1"});
  EXPECT_FALSE(model_->currentTranscriptTimingUnitsJobID());
  EXPECT_FALSE(model_->state().lastTranscript->timingUnits);
}

// A unit job that completes without a result fails the edit analysis that needed it.
TEST_F(TranscriptionFlowTest, AUnitJobWithoutAResultFailsWithUnitTimingFailed) {
  transcribeOnce();
  sidecar_->jobStatusScript.always(job("units_1", JobStatus::completed, 100));
  // The prefetch has to end first, because an analysis started earlier would join it. Once it has
  // ended without units, the analysis must submit its own job, units_2, and that one fails in the
  // same way.
  ASSERT_TRUE(settlePrefetch(*model_));
  sidecar_->submitTranscriptionJobScript.pushValue(job("units_2", JobStatus::queued));
  sidecar_->jobStatusScript.always(job("units_2", JobStatus::completed, 100));
  TextAIPrefsResponse prefs;
  // The lower-case "true" passes the provider check, so the flow gets as far as the unit job.
  prefs.configured = QStringLiteral("true");
  sidecar_->textaiPrefsScript.pushValue(prefs);
  runTask(model_->analyzeCurrentTranscriptEdits(std::nullopt));
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("unit_timing_failed"));
  // The same empty result is handled differently by its two users: the background prefetch just
  // ends, while the analysis the user asked for publishes an error with advice.
  EXPECT_EQ(model_->state().errorMessage, QStringLiteral("Ondara could not prepare unit timing."));
  EXPECT_EQ(model_->state().suggestion,
            QStringLiteral("Try Analyze Edits again after the transcription job finishes."));
  EXPECT_EQ(sidecar_->callCount("analyzeTranscriptEdits"), 0);
  EXPECT_TRUE(sidecar_->canceledJobIDs.isEmpty()) << "a completed job is not cancelled";
}

// Builds a response that differs from others by its summary text. Comparing whole responses then
// shows which run's result is stored.
AudioSpeechActivityAnalysisResponse speechRegions(QString summary) {
  AudioSpeechActivityAnalysisResponse response;
  response.schemaVersion = QStringLiteral("ondara.speech_activity.v1");
  response.source = QStringLiteral("engine");
  response.summaryText = std::move(summary);
  return response;
}

// Each run stores its own outcome: a result replaces the last one, a failure (a cancellation
// too) is kept beside it and leaves the last result in place.
TEST_F(TranscriptionFlowTest, SpeechActivityStoresItsResultAndKeepsItThroughFailures) {
  // Without a shown transcript or an override there is nothing to analyse. The error left by this
  // call is also the one that the successful run below has to clear.
  runTask(model_->analyzeCurrentTranscriptSpeechActivity(std::nullopt, -40, 20, 50, 200, 300));
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("transcript_missing"));
  EXPECT_FALSE(model_->state().isAnalyzingTranscriptSpeechActivity);
  transcribeOnce();

  const AudioSpeechActivityAnalysisResponse found = speechRegions(QStringLiteral("2 regions"));
  sidecar_->speechActivityScript.pushValue(found);
  runTask(model_->analyzeCurrentTranscriptSpeechActivity(std::nullopt, -40, 20, 50, 200, 300));
  EXPECT_EQ(model_->state().lastTranscriptSpeechActivity, found);
  EXPECT_FALSE(model_->state().transcriptSpeechActivityErrorCode);
  EXPECT_FALSE(model_->state().errorMessage) << "the earlier error is cleared by the run";

  // The failure is published twice, as the analysis's own error and as the general one. The result
  // of the run before it stays stored.
  sidecar_->speechActivityScript.pushFailure(SidecarUserError(
      "vad_failed", "The detector failed.", std::optional<QString>(), std::nullopt));
  runTask(model_->analyzeCurrentTranscriptSpeechActivity(std::nullopt, -40, 20, 50, 200, 300));
  EXPECT_EQ(model_->state().transcriptSpeechActivityErrorCode, QStringLiteral("vad_failed"));
  EXPECT_EQ(model_->state().transcriptSpeechActivityError, QStringLiteral("The detector failed."));
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("vad_failed"));
  EXPECT_EQ(model_->state().errorMessage, QStringLiteral("The detector failed."));
  EXPECT_EQ(model_->state().lastTranscriptSpeechActivity, found);
  EXPECT_FALSE(model_->state().isAnalyzingTranscriptSpeechActivity);

  // A cancellation is recorded in the analysis's own fields, but the general message is empty
  // afterwards. The general code still reads vad_failed from the previous failure, because the run
  // clears the message and leaves the code.
  sidecar_->speechActivityScript.pushFailure(TaskCancelled());
  runTask(model_->analyzeCurrentTranscriptSpeechActivity(std::nullopt, -40, 20, 50, 200, 300));
  EXPECT_EQ(model_->state().transcriptSpeechActivityErrorCode, QStringLiteral("job_canceled"));
  EXPECT_EQ(model_->state().transcriptSpeechActivityError, QStringLiteral("The job was canceled."));
  EXPECT_FALSE(model_->state().errorMessage) << "a cancellation shows no error";
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("vad_failed"))
      << "the shown error's code is not the run's to clear";
  EXPECT_EQ(model_->state().lastTranscriptSpeechActivity, found);
  EXPECT_FALSE(model_->state().isAnalyzingTranscriptSpeechActivity);

  // Four runs were made and three requests sent: the first one stopped at the missing transcript.
  ASSERT_EQ(sidecar_->speechActivityRequests.size(), 3);
  EXPECT_EQ(sidecar_->speechActivityRequests.front().minimumGapMilliseconds, 300);
}

// The transcript is handed in, so no transcription is needed beforehand. The first part checks
// that a second run started during the first has no visible effect, the second part that a source
// which is not media stops the run before it sends anything.
TEST_F(TranscriptionFlowTest, SpeechActivityIgnoresASecondRunAndNeedsPlayableMedia) {
  TranscriptResult spoken;
  spoken.sourceMediaURL = QUrl::fromLocalFile(source_);
  spoken.segments = {TranscriptSegment{1, 0, 1, QStringLiteral("hello"), {}, {}, {}}};
  const AudioSpeechActivityAnalysisResponse found = speechRegions(QStringLiteral("1 region"));
  sidecar_->speechActivityScript.pushValue(found, 500ms);
  QCoro::Task<void> first =
      model_->analyzeCurrentTranscriptSpeechActivity(spoken, -40, 20, 50, 200, 300);
  // The call publishes the busy flag before its first suspension, and the second run is turned
  // away on meeting a run in progress.
  ASSERT_TRUE(model_->state().isAnalyzingTranscriptSpeechActivity);

  SidecarDisplayState shown = model_->state();
  // A run that is carried out clears the error message at its start. With a message on screen, a
  // second run that got too far would show by removing it.
  shown.errorMessage = QStringLiteral("an error on screen");
  model_->setState(shown);
  int published = 0;
  const QMetaObject::Connection counting =
      QObject::connect(model_.get(), &AppViewModel::stateChanged, [&published] { ++published; });
  // The second run ends before it suspends: nothing of it may show.
  QCoro::Task<void> second =
      model_->analyzeCurrentTranscriptSpeechActivity(spoken, -30, 20, 50, 200, 300);
  EXPECT_EQ(published, 0);
  EXPECT_EQ(model_->state(), shown);
  // The counter is cut off before the first run resumes, since that run publishes its result and
  // the end of its busy state.
  QObject::disconnect(counting);
  runTask(std::move(second));
  runTask(std::move(first));
  // The second run used -30 instead of -40. With one request sent, a differing setting does not
  // make it a run of its own.
  EXPECT_EQ(sidecar_->speechActivityRequests.size(), 1);
  EXPECT_EQ(model_->state().lastTranscriptSpeechActivity, found);
  EXPECT_FALSE(model_->state().isAnalyzingTranscriptSpeechActivity);

  // Same segments, but the source now points to a text file. The transcript alone is not enough,
  // as the engine analyses the audio.
  TranscriptResult notes = spoken;
  notes.sourceMediaURL = QUrl::fromLocalFile(home_.file("media/notes.txt"));
  runTask(model_->analyzeCurrentTranscriptSpeechActivity(notes, -40, 20, 50, 200, 300));
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("media_source_missing"));
  EXPECT_EQ(model_->state().errorMessage,
            QStringLiteral("Ondara could not find the source media for speech activity analysis."));
  EXPECT_EQ(model_->state().suggestion, QStringLiteral("Reopen the source media and try again."));
  EXPECT_FALSE(model_->state().isAnalyzingTranscriptSpeechActivity);
  EXPECT_EQ(sidecar_->speechActivityRequests.size(), 1) << "nothing is sent without media";
}

// Finished cut media is kept under the caller's cache key. The key alone does not allow reuse: the
// file behind it has to be readable as well, so the test works with a real file on disk and takes
// it away later.
TEST_F(TranscriptionFlowTest, ApplyEditsReusesCutMediaOnlyWhileItsFileIsReadable) {
  transcribeOnce();
  const QString cutPath = home_.file("cache/cut.wav");
  QDir().mkpath(QFileInfo(cutPath).absolutePath());
  writeToneWav(cutPath, 1.0);
  JobResponse done = job("edit_1", JobStatus::completed, 100);
  JobResultResponse result;
  TranscriptArtifactResponse artifact;
  artifact.id = QStringLiteral("cut_art");
  // The engine's answer names a file that already exists, because the flow looks at the path
  // before it reuses the media.
  artifact.path = cutPath;
  artifact.mediaType = QStringLiteral("audio/wav");
  artifact.duration = 1.0;
  artifact.sampleRate = 24000;
  result.artifact = artifact;
  done.result = result;
  // Standing answers are used because the job is submitted twice: once at the start and again
  // after the file was removed.
  sidecar_->mediaApplyEditsScript.always(job("edit_1", JobStatus::queued));
  sidecar_->jobStatusScript.always(done);

  MediaEditOperationBody cut;
  cut.kind = QStringLiteral("remove");
  cut.source = QStringLiteral("manual");
  // The cut removes the stretch from 1 s to 2 s. The engine's result has no transcript of its own,
  // so the flow remaps the shown one, and just the segment from 0 s to 1 s is left.
  cut.start = 1;
  cut.end = 2;
  runTask(model_->applyTranscriptEditsToMedia({cut}, std::nullopt, QStringLiteral("k1"),
                                              std::nullopt, std::nullopt));
  ASSERT_TRUE(model_->state().lastTranscriptCutMedia);
  EXPECT_EQ(model_->state().lastTranscriptCutMediaCacheKey, QStringLiteral("k1"));
  // The engine reported a rate of 24000, but the stored cut media carries none.
  EXPECT_FALSE(model_->state().lastTranscriptCutMedia->artifact.sampleRate);
  ASSERT_TRUE(model_->state().lastTranscriptCutTranscript);
  EXPECT_EQ(model_->state().lastTranscriptCutTranscript->segments.size(), 1)
      << "the local remap keeps the first second";
  EXPECT_FALSE(model_->state().isApplyingTranscriptMediaSplice);
  EXPECT_EQ(sidecar_->callCount("submitMediaApplyEditsJob"), 1);

  // Same operations and same key with the file still there: the stored media is used and the
  // submit count stays at 1.
  runTask(model_->applyTranscriptEditsToMedia({cut}, std::nullopt, QStringLiteral("k1"),
                                              std::nullopt, std::nullopt));
  EXPECT_EQ(sidecar_->callCount("submitMediaApplyEditsJob"), 1) << "reused";

  // With the file gone, the stored media under k1 no longer counts, and the same call submits a
  // second job.
  QFile::remove(cutPath);
  runTask(model_->applyTranscriptEditsToMedia({cut}, std::nullopt, QStringLiteral("k1"),
                                              std::nullopt, std::nullopt));
  EXPECT_EQ(sidecar_->callCount("submitMediaApplyEditsJob"), 2) << "a gone file is made again";

  // An empty list of operations is refused with an error of its own, since there is nothing to
  // cut.
  runTask(model_->applyTranscriptEditsToMedia({}, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt));
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("media_edit_ranges_missing"));
}

// A cancellation can come from the engine, as a job status, or from the wait itself, as
// TaskCancelled. Unlike speech activity, where a cancellation shows no message, both ways publish
// an error code here, for edits and for repairs.
TEST_F(TranscriptionFlowTest, ACancelledMediaEditOrRepairTellsTheUser) {
  transcribeOnce();
  sidecar_->mediaApplyEditsScript.always(job("edit_c", JobStatus::queued));
  sidecar_->mediaRepairScript.always(job("repair_c", JobStatus::queued));
  MediaEditOperationBody cut;
  cut.kind = QStringLiteral("remove");
  cut.source = QStringLiteral("manual");
  cut.start = 1;
  cut.end = 2;
  const std::function<void()> edit = [&] {
    runTask(model_->applyTranscriptEditsToMedia({cut}, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt));
  };
  const std::function<void()> repair = [&] {
    // A repair that was cancelled returns no preview, so the caller can tell it from a finished
    // one without reading the state.
    EXPECT_FALSE(runTask(model_->repairTranscriptClipBySynthesis(0.5, 1.0, QStringLiteral("hi"))));
  };
  struct Case {
    const char* name;
    // The cases refer to the two functions above and do not copy them, so both have to outlive the
    // table.
    const std::function<void()>& run;
    bool engineCanceled;  // else the wait itself is cancelled
    const char* code;
  };
  const Case cases[] = {
      {"edit canceled by the engine", edit, true, "job_canceled"},
      {"edit wait cancelled", edit, false, "media_apply_edits_failed"},
      {"repair canceled by the engine", repair, true, "job_canceled"},
      {"repair wait cancelled", repair, false, "media_repair_synthesis_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarDisplayState state = model_->state();
    // The code is cleared before each case. Otherwise one that published nothing could pass on the
    // code left by the case before it.
    state.errorCode.reset();
    model_->setState(state);
    if (c.engineCanceled) {
      // The repair case gets this answer too, with the edit job's id in it. The status decides the
      // outcome.
      sidecar_->jobStatusScript.always(job("edit_c", JobStatus::canceled));
    } else {
      sidecar_->jobStatusScript.alwaysFail(TaskCancelled());
    }
    c.run();
    EXPECT_EQ(model_->state().errorCode, QString::fromLatin1(c.code));
    EXPECT_FALSE(model_->state().isApplyingTranscriptMediaSplice);
    // The progress has to go together with the busy flag, or a finished edit would still show a
    // job under way.
    EXPECT_FALSE(model_->state().transcriptMediaEditJobProgress);
  }
}

// The key has to name every speech setting that changes the sound of a repair, because an equal
// key allows an existing clip to be used again. The expected text fixes the order and the number
// format.
TEST_F(TranscriptionFlowTest, RepairKeyListsTheSpeechSettings) {
  SidecarDisplayState state = model_->state();
  state.selectedModelID = QStringLiteral("m1");
  state.selectedModelVariantRef.reset();
  state.selectedVoiceID = QStringLiteral("v");
  state.speechLanguage.reset();
  // The instructions are set, yet their field in the key stays empty. A setting the selected model
  // does not use must not lead to a different key.
  state.speechInstructions = QStringLiteral("ignored without a model that takes them");
  state.speed = 1;
  state.speechTemperature = 0.9;
  state.speechTopP = 1;
  state.speechRepetitionPenalty = 1.05;
  state.speechSteps = 32;
  state.speechCFGScale = 2;
  state.speechPace = 1;
  state.speechExaggeration = 0.5;
  state.preprocessNormalizeSpacing = true;
  state.preprocessFixAbbreviations = true;
  state.preprocessStripReferenceNumbers = true;
  model_->setState(state);
  TranscriptionJobFlow flow(model_.get());
  // An absent value keeps its name and has nothing after the equals sign. Real numbers have at
  // least one decimal, so a speed of 1 reads 1.0, while the step count is written as the whole
  // number 32.
  EXPECT_EQ(flow.repairPreviewCacheKey(QStringLiteral("P")),
            QStringLiteral("P|model=m1|modelRef=|voice=v|voiceAsset=|language=|instructions=|"
                           "speed=1.0|temperature=0.9|topP=1.0|repetitionPenalty=1.05|steps=32|"
                           "cfgScale=2.0|pace=1.0|exaggeration=0.5|normalizeSpacing=true|"
                           "fixAbbreviations=true|stripReferenceNumbers=true"));
  // The flow object is the same one as before. It reads the state anew for each key, and a speed
  // of 1.25 keeps both decimals.
  state.speed = 1.25;
  model_->setState(state);
  EXPECT_TRUE(
      flow.repairPreviewCacheKey(QStringLiteral("P")).contains(QStringLiteral("|speed=1.25|")));
}

// A repeated repair with the same window, text and settings is answered from the existing clip. As
// with cut media, the file has to be there; without it the job runs again.
TEST_F(TranscriptionFlowTest, ARepeatedRepairRunsOneJobWhileItsClipExists) {
  transcribeOnce();
  const QString clipPath = home_.file("cache/media-repair-1.wav");
  QDir().mkpath(QFileInfo(clipPath).absolutePath());
  writeToneWav(clipPath, 1.5);
  JobResponse done = job("repair_1", JobStatus::completed, 100);
  JobResultResponse result;
  TranscriptArtifactResponse artifact;
  artifact.path = clipPath;
  artifact.mediaType = QStringLiteral("audio/wav");
  artifact.duration = 1.5;
  result.artifact = artifact;
  TranscriptArtifactResponse replacement;
  replacement.id = QStringLiteral("rep");
  result.replacementArtifact = replacement;
  done.result = result;
  sidecar_->mediaRepairScript.always(job("repair_1", JobStatus::queued));
  sidecar_->jobStatusScript.always(done);

  const auto repair = [&] {
    // The text has white space around it on purpose. The request must carry just "hi", which is
    // checked below.
    return runTask(model_->repairTranscriptClipBySynthesis(0.5, 1.0, QStringLiteral("  hi \n"),
                                                           std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, QStringLiteral("clip-1")));
  };
  const std::optional<TranscriptClipReplacementPreview> first = repair();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->outputDuration, 1.5);
  ASSERT_TRUE(first->replacementArtifact);
  EXPECT_EQ(sidecar_->mediaRepairRequests.front().targetText, QStringLiteral("hi"));
  EXPECT_FALSE(model_->state().isApplyingTranscriptMediaSplice);
  // The key of the repair in progress is cleared at the end, together with the busy flag, so that
  // no repair seems to be running.
  EXPECT_FALSE(model_->state().activeTranscriptRepairMediaCacheKey);

  const std::optional<TranscriptClipReplacementPreview> again = repair();
  ASSERT_TRUE(again);
  // The replacement artifact comes from the engine's answer. A preview made from the existing clip
  // has no such answer behind it, so it lacks this part, and callers have to expect that.
  EXPECT_FALSE(again->replacementArtifact);
  EXPECT_EQ(sidecar_->callCount("submitMediaRepairSynthesisJob"), 1);

  // Deleting the clip brings the count to 2. The refused calls below must leave it there.
  QFile::remove(clipPath);
  repair();
  EXPECT_EQ(sidecar_->callCount("submitMediaRepairSynthesisJob"), 2);

  // An empty window, or a text of white space and line breaks only, names no clip to repair.
  const struct {
    double start;
    double end;
    const char* text;
  } noClip[] = {{1, 1, "x"}, {0.5, 1.0, " \n\t\u00a0\n "}};
  for (const auto& c : noClip) {
    SCOPED_TRACE(c.text);
    SidecarDisplayState cleared = model_->state();
    cleared.errorCode.reset();
    model_->setState(cleared);
    EXPECT_FALSE(runTask(
        model_->repairTranscriptClipBySynthesis(c.start, c.end, QString::fromUtf8(c.text))));
    EXPECT_EQ(model_->state().errorCode, QStringLiteral("media_repair_clip_missing"));
    EXPECT_EQ(model_->state().errorMessage,
              QStringLiteral("No repairable transcript clip is selected."));
    EXPECT_EQ(sidecar_->callCount("submitMediaRepairSynthesisJob"), 2);
  }
}

// The request is compared with what the body builder makes of the same state, so a setting lost
// between the workspace and the request shows up. The instructions and the voice are checked
// directly as well.
TEST_F(TranscriptionFlowTest, ARepairSendsWhatTheBodyBuilderMakesOfTheWorkspace) {
  transcribeOnce();
  const QString clipPath = home_.file("cache/media-repair-2.wav");
  QDir().mkpath(QFileInfo(clipPath).absolutePath());
  writeToneWav(clipPath, 0.5);
  JobResponse done = job("repair_2", JobStatus::completed, 100);
  JobResultResponse result;
  TranscriptArtifactResponse artifact;
  artifact.path = clipPath;
  artifact.mediaType = QStringLiteral("audio/wav");
  result.artifact = artifact;
  done.result = result;
  sidecar_->mediaRepairScript.always(job("repair_2", JobStatus::queued));
  sidecar_->jobStatusScript.always(done);

  TTSModelOption directed;
  directed.id = QStringLiteral("directed");
  directed.status = ModelStatus::available;
  directed.instructionsSupported = true;
  TTSModelOption plain = directed;
  // Both models are alike except for the id and the support for instructions, so a difference in
  // what is sent can come from nothing else.
  plain.id = QStringLiteral("plain");
  plain.instructionsSupported = false;
  struct Case {
    const char* name;
    const char* modelID;
    const char* instructions;
    // The instructions expected in the request; an empty optional means that none may be sent.
    std::optional<QString> sent;
  };
  const Case cases[] = {
      {"blank instructions to a model that takes them", "directed", " \n ", std::nullopt},
      {"trimmed instructions", "directed", "  calm \n", QStringLiteral("calm")},
      {"a model without instructions", "plain", "calm", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarDisplayState state = model_->state();
    state.models = {directed, plain};
    state.selectedModelID = QString::fromLatin1(c.modelID);
    state.selectedModelVariantRef = QStringLiteral("ref-1");
    // With no voice selected, the request still has to name one, and "default" is expected below.
    state.selectedVoiceID.clear();
    state.speechLanguage = QStringLiteral("de");
    state.speechInstructions = QString::fromLatin1(c.instructions);
    state.speed = 1.1;
    state.speechTemperature = 0.7;
    state.speechSteps = 12;
    model_->setState(state);
    ASSERT_TRUE(runTask(model_->repairTranscriptClipBySynthesis(
        0.5, 1.0, QStringLiteral(" hi "), 0.0, 0.4, std::nullopt, std::nullopt, std::nullopt)));

    ASSERT_FALSE(sidecar_->mediaRepairRequests.isEmpty());
    const MediaRepairSynthesisBody& sent = sidecar_->mediaRepairRequests.back();
    // The expected speech settings are built from the same state that the flow used. The text is
    // left empty here, because the text to speak comes from the repair window.
    const SpeechGenerationRequest speech(
        state.selectedModelID, state.selectedModelVariantRef, QString(),
        model_->selectedVoiceAssetIDForSpeechRequest(), QString(),
        SpeechTextCleanupBody{state.preprocessNormalizeSpacing, state.preprocessFixAbbreviations,
                              state.preprocessStripReferenceNumbers},
        state.speechInstructions, state.speed, state.speechTemperature, state.speechTopP,
        state.speechRepetitionPenalty, state.speechSteps, state.speechCFGScale, state.speechPace,
        state.speechExaggeration, state.speechLanguage, std::nullopt, std::nullopt);
    // The source media is taken over from the sent body, so the comparison says nothing about it.
    // The other values are those of the call above, with " hi " trimmed to "hi".
    const MediaRepairWindow window{sent.sourceMedia, 0.5, 1.0, QStringLiteral("hi"),
                                   std::nullopt,     0.0, 0.4};
    EXPECT_EQ(sent, makeMediaRepairSynthesisBody(window, speech,
                                                 QString::fromLatin1(c.modelID) == directed.id));
    // The builder produced the expected body too, so a mistake inside it would be on both sides of
    // the comparison above. These two checks do not go through the builder.
    EXPECT_EQ(sent.instructions, c.sent);
    EXPECT_EQ(sent.voice, QStringLiteral("default"));
  }
}

// The reset has two parts with different conditions: the transcript and its prefetch go with each
// selection, while the repair clips on disk are removed only when the source really changes.
TEST_F(TranscriptionFlowTest, TheResetClearsTheWorkspaceAndRepairPreviewsOnlyOnAChange) {
  transcribeOnce();
  const QString splice = home_.file(".cache/Ondara/media-edits");
  QDir().mkpath(splice);
  home_.write(".cache/Ondara/media-edits/media-repair-a.wav", "x");
  // A second file in the same folder, without the media-repair- prefix. It must survive, as the
  // cleanup goes by file name and does not empty the folder.
  home_.write(".cache/Ondara/media-edits/keep.wav", "x");
  ASSERT_TRUE(QFileInfo::exists(splice + "/media-repair-a.wav"));

  selectSource(source_);
  EXPECT_FALSE(model_->state().lastTranscript);
  EXPECT_FALSE(model_->state().isPreparingTranscriptTimingUnits);
  // Either outcome is accepted: the engine has already been told to cancel, or the flow no longer
  // holds the id.
  EXPECT_TRUE(sidecar_->canceledJobIDs.contains(QStringLiteral("units_1")) ||
              !model_->currentTranscriptTimingUnitsJobID());
  EXPECT_TRUE(QFileInfo::exists(splice + "/media-repair-a.wav")) << "same source keeps them";

  // Going from a source to none is a change, so this time the repair clip is removed.
  model_->clearTranscriptionWorkspaceSession();
  EXPECT_FALSE(model_->state().selectedTranscriptionSourceURL);
  EXPECT_FALSE(QFileInfo::exists(splice + "/media-repair-a.wav"));
  EXPECT_TRUE(QFileInfo::exists(splice + "/keep.wav"));
}

// An error is put on screen first, because the two outcomes of the panel treat it differently:
// dismissing the panel leaves it, choosing a file clears it.
TEST_F(TranscriptionFlowTest, TheOpenPanelChoosesTheSource) {
  model_->applyError(SidecarUserError(QStringLiteral("stale_code"), QStringLiteral("Stale."),
                                      QStringLiteral("Old advice."), std::nullopt),
                     model_->state().phase);
  // An empty answer plays the user who closes the panel without a choice.
  openPanel_.answer.reset();
  model_->chooseMediaForTranscription();
  EXPECT_FALSE(model_->state().selectedTranscriptionSourceURL);
  ASSERT_TRUE(openPanel_.lastRequest);
  // The panel offers audio and video alike, but takes a single file, as the workspace has one
  // source.
  EXPECT_TRUE(openPanel_.lastRequest->allowsAudio && openPanel_.lastRequest->allowsVideo);
  EXPECT_FALSE(openPanel_.lastRequest->allowsMultipleSelection);
  EXPECT_EQ(model_->state().errorMessage, QStringLiteral("Stale.")) << "a cancel changes nothing";
  EXPECT_EQ(model_->state().suggestion, QStringLiteral("Old advice."));
  openPanel_.answer = source_;
  model_->chooseMediaForTranscription();
  EXPECT_EQ(model_->state().selectedTranscriptionSourceURL, QUrl::fromLocalFile(source_));
  EXPECT_FALSE(model_->state().errorMessage);
  EXPECT_FALSE(model_->state().suggestion);
}

TEST_F(TranscriptionFlowTest, AClipRecordingStopsItselfAtItsTarget) {
  // The fake recorder is reached through a pointer, so a missing one ends the test here and not in
  // a crash further down.
  ASSERT_NE(recorder_, nullptr);
  // The requested 0.05 s is below the shortest target, so it is raised: the state shows 0.1.
  runTask(model_->startTranscriptClipRecording(4, 0.05));
  ASSERT_TRUE(model_->state().isRecordingTranscriptClip);
  EXPECT_EQ(model_->state().transcriptClipRecordingTargetDuration, 0.1);
  ASSERT_EQ(recorder_->started.size(), 1);
  EXPECT_TRUE(recorder_->started.front().endsWith(".wav"));
  EXPECT_EQ(QFileInfo(recorder_->started.front()).dir().dirName(),
            QStringLiteral("transcript-clip-recordings"));
  // Nobody calls stop here; the recording's own timer has to end it.
  ASSERT_TRUE(spinUntil([this] { return !model_->state().isRecordingTranscriptClip; }));
  ASSERT_TRUE(model_->state().lastTranscriptClipRecordingDuration);
  // The automatic stop may come a little after the target. The stored duration must not exceed the
  // 0.1 s that was asked for.
  EXPECT_LE(*model_->state().lastTranscriptClipRecordingDuration, 0.1);
  EXPECT_EQ(model_->state().lastTranscriptClipRecordingURL,
            QUrl::fromLocalFile(recorder_->started.front()));

  recorder_->access = false;
  runTask(model_->startTranscriptClipRecording(5, 1));
  EXPECT_EQ(model_->state().errorCode,
            QStringLiteral("transcript_clip_recording_permission_denied"));
  // Access is granted again before the recorder is made to fail. Otherwise the permission error
  // would come first and the start would not be tried.
  recorder_->access = true;
  recorder_->startFails = true;
  runTask(model_->startTranscriptClipRecording(5, 1));
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("transcript_clip_recording_start_failed"));
  EXPECT_FALSE(model_->state().isRecordingTranscriptClip);
}

TEST_F(TranscriptionFlowTest, CutPlaybackAndClipCancelDoNothingWithNothingToActOn) {
  ASSERT_NE(recorder_, nullptr);
  // This is a copy, not a reference to the live state, so the comparison below can reveal any
  // change made by the two calls.
  const auto before = model_->state();
  TranscriptSegment segment;
  segment.id = 1;
  segment.start = 0;
  segment.end = 1;
  model_->playTranscriptCutMediaSegment(segment, {});
  model_->cancelTranscriptClipRecordingIfNeeded();
  EXPECT_EQ(model_->state(), before);
  EXPECT_EQ(recorder_->stops, 0);

  // A running recording stops and keeps its file.
  runTask(model_->startTranscriptClipRecording(4, 30));
  // The target of 30 s is far off, so the stop seen below comes from the cancel and not from the
  // timer.
  ASSERT_TRUE(model_->state().isRecordingTranscriptClip);
  model_->cancelTranscriptClipRecordingIfNeeded();
  EXPECT_FALSE(model_->state().isRecordingTranscriptClip);
  EXPECT_EQ(recorder_->stops, 1);
  EXPECT_EQ(model_->state().lastTranscriptClipRecordingURL,
            QUrl::fromLocalFile(recorder_->started.front()));
}

// A recording stopped by hand leaves its timer behind. When that timer ends, it must recognise
// that another recording has taken over, or it would cut the new one short.
TEST_F(TranscriptionFlowTest, AnEarlierRecordingsAutomaticStopLeavesTheNextRecordingRunning) {
  ASSERT_NE(recorder_, nullptr);
  // With automatic advance on, the clock could run to a timer's end by itself. Here time has to
  // move in chosen steps, so that the first timer ends well before the second.
  clock_.setAutoAdvance(false);
  runTask(model_->startTranscriptClipRecording(4, 1));
  ASSERT_TRUE(model_->stopTranscriptClipRecording());
  runTask(model_->startTranscriptClipRecording(5, 30));
  ASSERT_TRUE(model_->state().isRecordingTranscriptClip);

  // Two seconds are past the first recording's target of 1 s, but far from the second one's 30 s.
  clock_.advance(std::chrono::seconds(2));
  // The earlier recording's timer ends on this clock move; what it does runs on this thread.
  drainEvents();
  EXPECT_TRUE(model_->state().isRecordingTranscriptClip);
  EXPECT_EQ(model_->state().activeTranscriptClipRecordingSegmentID, 5);
  // The one stop counted is the manual one. The old timer has ended without adding another.
  EXPECT_EQ(recorder_->stops, 1);

  // The clock now stands at 42 s, past the second target of 30 s, so the second recording's own
  // timer has to work still. It brings the count to 2.
  clock_.advance(std::chrono::seconds(40));
  ASSERT_TRUE(spinUntil([this] { return !model_->state().isRecordingTranscriptClip; }));
  EXPECT_EQ(recorder_->stops, 2);
}

// Deletion is limited to the folder the service makes its recordings in. The check has to use the
// full path, because the folder name and the file name can occur elsewhere.
TEST_F(TranscriptionFlowTest, OnlyRecordingsOfTheServicesOwnFolderAreDeleted) {
  const QString own = model_->transcriptClipRecordingService().makeRecordingURL().toLocalFile();
  const QString second = model_->transcriptClipRecordingService().makeRecordingURL().toLocalFile();
  EXPECT_NE(own, second);
  EXPECT_EQ(QFileInfo(own).absolutePath(), QFileInfo(second).absolutePath());
  // The service hands out a path, and the clip is written there by the test. The write helper
  // takes paths relative to the test's home folder, hence the conversion.
  home_.write(QDir(home_.path()).relativeFilePath(own), "clip");
  home_.write("elsewhere/transcript-clip-recordings/clip-X.wav", "foreign");
  const QString foreign = home_.file("elsewhere/transcript-clip-recordings/clip-X.wav");

  model_->deleteTemporaryTranscriptClipRecording(QUrl::fromLocalFile(foreign));
  EXPECT_TRUE(QFileInfo::exists(foreign)) << "a same-named foreign folder's clip survives";
  model_->deleteTemporaryTranscriptClipRecording(QUrl::fromLocalFile(own));
  EXPECT_FALSE(QFileInfo::exists(own));
  // Deleting a clip that is already gone, or none at all, has to pass without harm. Callers need
  // not check first.
  model_->deleteTemporaryTranscriptClipRecording(QUrl::fromLocalFile(own));
  model_->deleteTemporaryTranscriptClipRecording(std::nullopt);
}

// Drafts are the exception among these operations: an engine error goes to the caller as an
// exception and is not published, so the caller has to handle conflicts itself.
TEST_F(TranscriptionFlowTest, DraftOperationsPassThroughAndThrow) {
  TranscriptEditDraftPayload payload;
  payload.manuallyEditedSegmentIDs = {2};
  // The engine answers a save that expects revision 2 with revision 3. The caller has to pass that
  // number on with its next save.
  sidecar_->draftSaveScript.pushValue({QStringLiteral("job_1"), 3, std::nullopt});
  const TranscriptionDraftSaveResponse saved =
      runTask(model_->saveTranscriptionEditDraft(QStringLiteral("job_1"), 2, payload));
  EXPECT_EQ(saved.revision, 3);
  ASSERT_EQ(sidecar_->draftSaveRequests.size(), 1);
  EXPECT_EQ(sidecar_->draftSaveRequests.front().expectedRevision, 2);
  EXPECT_EQ(sidecar_->draftSaveRequests.front().payload, payload);
  sidecar_->draftSaveScript.pushFailure(
      SidecarUserError("revision_conflict", "stale", std::optional<QString>(), std::nullopt));
  EXPECT_THROW(runTask(model_->saveTranscriptionEditDraft(QStringLiteral("job_1"), 2, payload)),
               SidecarUserError);
  EXPECT_FALSE(model_->state().errorCode) << "nothing is published";
  // No stored draft is a normal answer and gives an empty result, not an error.
  sidecar_->draftFetchScript.pushValue(std::nullopt);
  EXPECT_FALSE(runTask(model_->fetchTranscriptionEditDraft(QStringLiteral("job_1"))));
}

// Walks through the rules in one sequence, and later steps build on the state left by earlier
// ones. First comes the choice of a model variant, then the language, the timestamp hint and the
// timeline texts.
TEST_F(TranscriptionFlowTest, SelectionRulesAndDerivedTexts) {
  TranscriptionModelOption asr = model_->state().transcriptionModels.front();
  ModelVariant a;
  a.modelRef = QStringLiteral("A");
  a.status = ModelStatus::notDownloaded;
  ModelVariant b;
  b.modelRef = QStringLiteral("B");
  b.status = ModelStatus::available;
  asr.variants = {a, b};
  asr.activeVariant = QStringLiteral("A");
  SidecarDisplayState state = model_->state();
  state.transcriptionModels = {asr};
  // The stored reference fits none of the model's variants, so a new one has to be chosen. A is
  // active but not downloaded, and the choice falls on B, which is available.
  state.selectedTranscriptionModelVariantRef = QStringLiteral("other-model-ref");
  model_->setState(state);
  model_->selectTranscriptionModel(QStringLiteral("qwen3-asr"));
  EXPECT_EQ(model_->state().selectedTranscriptionModelVariantRef, QStringLiteral("B"));
  EXPECT_EQ(model_->state().selectedLibraryModelID, QStringLiteral("stt.transcribe:qwen3-asr"));
  ModelVariant c = b;
  c.modelRef = QStringLiteral("C");
  asr.variants = {a, b, c};
  asr.activeVariant = QStringLiteral("C");
  asr.modelRef = QStringLiteral("B");
  // The copied state still holds other-model-ref, so putting it back makes the choice open again.
  // B and C are both available now: the model's own reference says B, its active variant says C.
  state.transcriptionModels = {asr};
  model_->setState(state);
  model_->selectTranscriptionModel(QStringLiteral("qwen3-asr"));
  EXPECT_EQ(model_->state().selectedTranscriptionModelVariantRef, QStringLiteral("B"))
      << "the model's own reference decides, not its active variant";
  model_->selectTranscriptionModelVariant(QStringLiteral("A"));
  model_->selectTranscriptionModel(QStringLiteral("qwen3-asr"));
  EXPECT_EQ(model_->state().selectedTranscriptionModelVariantRef, QStringLiteral("A"))
      << "a ref of the model stays even when not downloaded";
  // A reference that is passed in explicitly is taken as it is, even though Z is not among the
  // model's variants.
  model_->selectTranscriptionModel(QStringLiteral("qwen3-asr"), QStringLiteral("Z"));
  EXPECT_EQ(model_->state().selectedTranscriptionModelVariantRef, QStringLiteral("Z"));
  // An unknown model has no variants to choose from. The reference is dropped from the state and
  // from the stored defaults, so the old one cannot come back at the next start.
  model_->selectTranscriptionModel(QStringLiteral("nope"));
  EXPECT_FALSE(model_->state().selectedTranscriptionModelVariantRef);
  EXPECT_FALSE(
      defaults_.contains(QStringLiteral("ondara.selection.transcription.model_variant_ref")));
  // With no known model selected, no variant stands in the way, so this answer is true. The
  // effective status is what reports the missing model.
  EXPECT_TRUE(model_->selectedTranscriptionModelVariantIsAvailable());
  EXPECT_EQ(model_->selectedTranscriptionModelEffectiveStatus(), ModelStatus::notInstalled);

  model_->setTranscriptionLanguage(QStringLiteral("  de "));
  EXPECT_EQ(model_->normalizedTranscriptionLanguage(), QStringLiteral("de"));
  // An empty language means that none is chosen. Its key is removed from the defaults instead of
  // being stored with an empty value.
  model_->setTranscriptionLanguage(QString());
  EXPECT_FALSE(model_->normalizedTranscriptionLanguage());
  EXPECT_FALSE(defaults_.contains(QStringLiteral("ondara.selection.transcription.language")));

  // The value is compared with its case: "Unit" is not taken as unit granularity and gives no
  // hint. The exact "unit" does, because the selected model is still the unknown one from above.
  model_->setTranscriptionTimestampGranularity(QStringLiteral("Unit"));
  EXPECT_FALSE(model_->selectedTranscriptionTimestampHint());
  model_->setTranscriptionTimestampGranularity(QStringLiteral("unit"));
  EXPECT_EQ(model_->selectedTranscriptionTimestampHint(),
            QStringLiteral("Choose an STT model before requesting unit timestamps."));

  // The setting is "unit" at this point, but there is no transcript. The title follows the
  // transcript's granularity, not the setting, and so speaks of segments.
  EXPECT_EQ(model_->transcriptTimelineTitle(), QStringLiteral("Segment Timeline"));
  EXPECT_FALSE(model_->transcriptTimelineSummary());
  // The local copy is out of date after all the selections above. It is read again so that
  // setState does not bring the old values back.
  state = model_->state();
  TranscriptResult t;
  t.segments = {TranscriptSegment{}, TranscriptSegment{}, TranscriptSegment{}};
  t.timestampGranularity = QStringLiteral("unit");
  state.lastTranscript = t;
  model_->setState(state);
  // The three segments give the count and the granularity gives the word "units". This transcript
  // sets nothing else, so its origin reads as unknown.
  EXPECT_EQ(model_->transcriptTimelineSummary(), QStringLiteral("3 units from unknown"));
  EXPECT_EQ(model_->transcriptTimelineTitle(), QStringLiteral("Unit Timeline"));
}

// An export must replace the destination with a complete file or leave it untouched. The
// destination therefore has old content from the start, which a failed export has to preserve.
TEST_F(TranscriptionFlowTest, HistoryExportsWriteWholeFilesOrLeaveTheOldOne) {
  TranscriptionHistoryEntry entry;
  entry.id = QStringLiteral("job_h");
  entry.text = QStringLiteral("hello world");
  entry.segments = {TranscriptSegment{1, 0, 1, QStringLiteral("hello"), {}, {}, {}}};
  entry.sourceMediaURL = QUrl::fromLocalFile(home_.file("media/talk.final.mov"));
  const QString destination = home_.file("exports/out.srt");
  home_.write("exports/out.srt", "old subtitles");
  savePanel_.answer = destination;

  // Reads the file from disk at each call, as it is compared once after a failed export and once
  // after a successful one. A file that cannot be opened reads as empty and fails the comparison.
  const auto contents = [&] {
    QFile file(destination);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  model_->exportTranscriptionHistoryEntry(entry, QStringLiteral("pdf"));
  // The export goes on in a task after the call returns, so its outcome may be checked only once
  // the task has ended.
  ASSERT_TRUE(spinUntil([&] { return !model_->exportTask.isRunning(); }));
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("transcript_export_failed"));
  EXPECT_EQ(contents(), QByteArray("old subtitles")) << "a failed export keeps the old file";
  // The proposed name takes the source's name without its last suffix, so talk.final.mov gives
  // talk.final. A format that cannot be rendered is offered with the json suffix.
  EXPECT_EQ(savePanel_.offeredNames.back(), QStringLiteral("talk.final.json"));

  model_->exportTranscriptionHistoryEntry(entry, QStringLiteral("srt"));
  ASSERT_TRUE(spinUntil([&] { return !model_->exportTask.isRunning(); }));
  // The segment from 0 s to 1 s becomes entry number 1 with times down to the millisecond. The old
  // content is replaced entirely, not appended to.
  EXPECT_EQ(contents(), QByteArray("1\n00:00:00,000 --> 00:00:01,000\nhello\n"));
  EXPECT_EQ(savePanel_.offeredNames.back(), QStringLiteral("talk.final.srt"));

  // The entry has no edited media, and its source file was not written to disk. Both errors are
  // there as soon as the call returns, so no wait is needed.
  model_->exportEditedTranscriptionHistoryMedia(entry);
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("history_cut_media_missing"));
  model_->exportTranscriptionHistorySourceMedia(entry);
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("history_source_media_not_found"));
}

// The edited subtitles are the remapped transcript under "cut-transcript.<ext>", and the display
// takes its request id; without them the export says so.
TEST_F(TranscriptionFlowTest, EditedSubtitlesExportTheRemappedTranscript) {
  TranscriptionHistoryEntry entry;
  entry.id = QStringLiteral("job_e");
  // Without an edited snapshot the call ends with an error at once; no save panel is needed.
  model_->exportEditedTranscriptionHistoryTranscript(entry, QStringLiteral("srt"));
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("history_cut_transcript_missing"));
  EXPECT_EQ(model_->state().errorMessage,
            QStringLiteral("No clipped subtitles are available for this history entry."));

  EditedTranscriptionHistorySnapshot edited;
  edited.id = QStringLiteral("edit_1");
  TranscriptResult cut;
  cut.text = QStringLiteral("kept");
  // The times do not start at zero, so the subtitles show that the cut transcript's own times are
  // used: 0.5 to 1.5 becomes 00:00:00,500 to 00:00:01,500.
  cut.segments = {TranscriptSegment{1, 0.5, 1.5, QStringLiteral("kept"), {}, {}, {}}};
  cut.requestID = QStringLiteral("req_cut");
  edited.transcript = cut;
  entry.editedMedia = edited;
  const QString destination = home_.file("exports/cut.srt");
  QDir().mkpath(home_.file("exports"));
  savePanel_.answer = destination;
  model_->exportEditedTranscriptionHistoryTranscript(entry, QStringLiteral("srt"));
  ASSERT_TRUE(spinUntil([&] { return !model_->exportTask.isRunning(); }));
  EXPECT_EQ(savePanel_.offeredNames.back(), QStringLiteral("cut-transcript.srt"));
  // Takes the path as a parameter because two files are read back, the subtitles and the JSON
  // render.
  const auto written = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  EXPECT_EQ(written(destination), QByteArray("1\n00:00:00,500 --> 00:00:01,500\nkept\n"));
  EXPECT_EQ(model_->state().requestID, QStringLiteral("req_cut")) << "the cut transcript's";

  // A JSON render says where its text came from and that it was edited.
  const QString json = home_.file("exports/cut.json");
  savePanel_.answer = json;
  model_->exportEditedTranscriptionHistoryTranscript(entry, QStringLiteral("json"));
  ASSERT_TRUE(spinUntil([&] { return !model_->exportTask.isRunning(); }));
  EXPECT_EQ(savePanel_.offeredNames.back(), QStringLiteral("cut-transcript.json"));
  const QJsonObject rendered =
      QJsonDocument::fromJson(written(json)).object().value("export").toObject();
  EXPECT_EQ(rendered.value("text_source").toString(), QStringLiteral("cut_media_remapped"));
  // A missing key reads as false here, so the check fails when the mark is absent as well as when
  // it is false.
  EXPECT_TRUE(rendered.value("edited").toBool(false));

  // A cancelled save panel writes nothing and changes nothing.
  savePanel_.answer.reset();
  // The request id is set to another value first. An export that went on would put req_cut back,
  // and the comparison of the whole states would show it.
  SidecarDisplayState before = model_->state();
  before.requestID = QStringLiteral("req_before");
  model_->setState(before);
  model_->exportEditedTranscriptionHistoryTranscript(entry, QStringLiteral("srt"));
  EXPECT_FALSE(model_->exportTask.isRunning());
  EXPECT_EQ(model_->state(), before);
  EXPECT_EQ(written(destination), QByteArray("1\n00:00:00,500 --> 00:00:01,500\nkept\n"));
}

// Audio source media is exported as audio, named by its artifact id, else by its display name
// with its dots made dashes.
TEST_F(TranscriptionFlowTest, AudioSourceMediaIsExportedAsAudioUnderItsName) {
  TranscriptionHistoryEntry entry;
  entry.id = QStringLiteral("job_a");
  entry.sourceMediaURL = QUrl::fromLocalFile(source_);
  entry.sourceDisplayName = QStringLiteral("talk.final");
  ArtifactSnapshot audio;
  // The media type is written in mixed case on purpose: it still has to be recognised as audio.
  audio.mediaType = QStringLiteral("Audio/WAV");
  const struct {
    const char* name;
    std::optional<QString> id;
    QString base;
  } cases[] = {
      {"with an artifact id", QStringLiteral("art_audio"), QStringLiteral("art_audio")},
      {"without one", std::nullopt, QStringLiteral("talk-final")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    audio.id = c.id;
    entry.sourceArtifact = audio;
    model_->exportTranscriptionHistorySourceMedia(entry);
    ASSERT_TRUE(spinUntil([&] { return !model_->exportTask.isRunning(); }));
    ASSERT_FALSE(savePanel_.offeredNames.isEmpty());
    // The dot after the base marks the end of the name, so a longer name with the same beginning
    // would fail. Which suffix follows is left open.
    EXPECT_TRUE(savePanel_.offeredNames.back().startsWith(c.base + "."))
        << savePanel_.offeredNames.back().toStdString();
  }
}

// The edited media: audio as audio under its id (else "cut-media"), other media copied as
// "cut-media.<ext>"; a missing path or file says which.
TEST_F(TranscriptionFlowTest, EditedMediaExportsAsAudioOrAsACopy) {
  TranscriptionHistoryEntry entry;
  entry.id = QStringLiteral("job_m");
  EditedTranscriptionHistorySnapshot edited;
  edited.id = QStringLiteral("edit_m");
  entry.editedMedia = edited;
  const char* const again = "Run Clip Media again to regenerate the edited result.";
  // The snapshot is there but has no path at all, which gives the message that the file is
  // unavailable. A path without a file behind it has the same code but another message, as the
  // loop below shows.
  model_->exportEditedTranscriptionHistoryMedia(entry);
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("history_cut_media_not_found"));
  EXPECT_EQ(model_->state().errorMessage, QStringLiteral("The clipped media file is unavailable."));
  EXPECT_EQ(model_->state().suggestion, QString::fromLatin1(again));
  // A path that is there, empty or naming no file, has no file at it.
  for (const QString& path : {QString(""), home_.file("media/gone.mov")}) {
    // The empty text is a path that is set, unlike the absent one above. It therefore falls under
    // "no longer exists", the same as a path to a file that is gone.
    entry.editedMedia->artifact.path = path;
    model_->exportEditedTranscriptionHistoryMedia(entry);
    EXPECT_EQ(model_->state().errorCode, QStringLiteral("history_cut_media_not_found"));
    EXPECT_EQ(model_->state().errorMessage,
              QStringLiteral("The clipped media file no longer exists."));
    EXPECT_EQ(model_->state().suggestion, QString::fromLatin1(again));
  }

  QDir().mkpath(home_.file("exports"));
  const QString audioDestination = home_.file("exports/cut-audio.wav");
  savePanel_.answer = audioDestination;
  entry.editedMedia->artifact.path = source_;
  entry.editedMedia->artifact.mediaType = QStringLiteral("audio/wav");
  // The artifact has an id in the first pass and none in the second, so the offered names begin
  // with "art_cut." and then "cut-media.".
  for (const std::optional<QString>& id :
       {std::optional<QString>(QStringLiteral("art_cut")), std::optional<QString>()}) {
    entry.editedMedia->artifact.id = id;
    model_->exportEditedTranscriptionHistoryMedia(entry);
    ASSERT_TRUE(spinUntil([&] { return !model_->exportTask.isRunning(); }));
    EXPECT_TRUE(savePanel_.offeredNames.back().startsWith(id.value_or("cut-media") + "."))
        << savePanel_.offeredNames.back().toStdString();
  }

  home_.write("media/cut.mov", "a cut movie");
  const QString copyDestination = home_.file("exports/cut-copy.mov");
  savePanel_.answer = copyDestination;
  entry.editedMedia->artifact.path = home_.file("media/cut.mov");
  entry.editedMedia->artifact.mediaType = QStringLiteral("video/quicktime");
  // The id is set here as well, but it names audio exports only. The movie is still offered as
  // cut-media.mov.
  entry.editedMedia->artifact.id = QStringLiteral("art_cut");
  model_->exportEditedTranscriptionHistoryMedia(entry);
  ASSERT_TRUE(spinUntil([&] { return !model_->exportTask.isRunning(); }));
  EXPECT_EQ(savePanel_.offeredNames.back(), QStringLiteral("cut-media.mov"));
  QFile copy(copyDestination);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  // The copy has to match byte for byte. The content is plain text, so this path must not try to
  // read it as media.
  EXPECT_EQ(copy.readAll(), QByteArray("a cut movie"));
}

// Source media that is not audio is copied unchanged under a fixed name. Neither the artifact's id
// nor the display name is used; only the suffix comes from the source.
TEST_F(TranscriptionFlowTest, NonAudioSourceMediaIsOfferedAsSourceMedia) {
  home_.write("media/talk.final.mov", "not really a movie");
  TranscriptionHistoryEntry entry;
  entry.id = QStringLiteral("job_v");
  entry.sourceMediaURL = QUrl::fromLocalFile(home_.file("media/talk.final.mov"));
  entry.sourceDisplayName = QStringLiteral("talk.final.mov");
  const QString destination = home_.file("exports/copy.mov");
  // An older file lies at the destination, so the copy has to replace what is there.
  home_.write("exports/copy.mov", "an older copy");
  savePanel_.answer = destination;
  struct Case {
    const char* name;
    std::optional<ArtifactSnapshot> artifact;
  };
  ArtifactSnapshot video;
  video.id = QStringLiteral("art_source");
  video.mediaType = QStringLiteral("video/quicktime");
  // The second case has no artifact and hence no media type. The file still has to be treated as
  // something other than audio and get the same name.
  const Case cases[] = {{"a video artifact with an id", video}, {"no source artifact", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entry.sourceArtifact = c.artifact;
    model_->exportTranscriptionHistorySourceMedia(entry);
    ASSERT_TRUE(spinUntil([&] { return !model_->exportTask.isRunning(); }));
    EXPECT_EQ(savePanel_.offeredNames.back(), QStringLiteral("source-media.mov"));
    QFile copy(destination);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("not really a movie"));
  }
}

}  // namespace
}  // namespace ondara::core::test
