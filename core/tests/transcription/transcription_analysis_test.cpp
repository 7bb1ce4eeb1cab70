// The edit and silence analyses and the unit-timing prefetch behind them, on a scripted engine:
// what each sends, stores and clears, on success, on failure and with a transcript of the caller's.
#include <gtest/gtest.h>

#include "transcription/transcription_flow_fixture.hpp"

namespace ondara::core::test {
namespace {

using namespace std::chrono_literals;

class TranscriptionAnalysisTest : public TranscriptionFlowTest {
 protected:
  void configureTextAI() {
    TextAIPrefsResponse prefs;
    prefs.configured = QStringLiteral("true");
    sidecar_->textaiPrefsScript.always(prefs);
  }
  // Earlier analyses' suggestions and errors, as a screen would hold them.
  void holdEarlierEditAnalysis(const TranscriptEditSuggestionResponse& earlier) {
    SidecarDisplayState state = model_->state();
    state.lastTranscriptEditSuggestions = earlier;
    state.transcriptEditSuggestionErrorCode = QStringLiteral("old_code");
    state.transcriptEditSuggestionError = QStringLiteral("old error");
    model_->setState(state);
  }
  // Answers each job status read by the job it asks about.
  void answerJobStatus(std::function<JobResponse(const QString&)> answer) {
    sidecar_->jobStatusScript.fallback = {
        [this, answer] { return answer(sidecar_->jobStatusRequests.back()); }, {}};
  }
};

TranscriptEditSuggestionResponse suggestions(const char* source) {
  TranscriptEditSuggestionResponse response;
  response.source = QString::fromLatin1(source);
  return response;
}

// A successful analysis sends the transcript with its prepared units and stores the response;
// the prepared transcript replaces the shown one only while that is still the same request's.
TEST_F(TranscriptionAnalysisTest, AnEditAnalysisStoresItsSuggestionsAndThePreparedTranscript) {
  const struct {
    const char* name;
    bool shownTranscriptReplaced;
  } cases[] = {{"the same transcript shown", false}, {"another transcript shown", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sidecar_->transcriptionRequests.clear();
    sidecar_->transcriptEditsRequests.clear();
    transcribeOnce();
    configureTextAI();
    holdEarlierEditAnalysis(suggestions("earlier"));
    sidecar_->textaiPrefsScript.queued.push_back({[] {
                                                    TextAIPrefsResponse prefs;
                                                    prefs.configured = QStringLiteral("true");
                                                    return prefs;
                                                  },
                                                  300ms});
    sidecar_->transcriptEditsScript.pushValue(suggestions("llm"));
    QCoro::Task<void> run = model_->analyzeCurrentTranscriptEdits(std::nullopt);
    if (c.shownTranscriptReplaced) {
      SidecarDisplayState state = model_->state();
      state.lastTranscript->requestID = QStringLiteral("req_other");
      model_->setState(state);
    }
    // The prefetch's unit job completes on its next poll.
    sidecar_->jobStatusScript.always(unitsJob("units_1"));
    runTask(std::move(run));

    ASSERT_EQ(sidecar_->transcriptEditsRequests.size(), 1);
    ASSERT_TRUE(sidecar_->transcriptEditsRequests.front().timingUnits);
    EXPECT_EQ(sidecar_->transcriptEditsRequests.front().timingUnits->size(), 2);
    EXPECT_EQ(model_->state().lastTranscriptEditSuggestions, suggestions("llm"));
    EXPECT_FALSE(model_->state().transcriptEditSuggestionErrorCode);
    EXPECT_FALSE(model_->state().transcriptEditSuggestionError);
    EXPECT_FALSE(model_->state().isAnalyzingTranscriptEdits);
    ASSERT_TRUE(model_->state().lastTranscript);
    if (c.shownTranscriptReplaced) {
      EXPECT_EQ(model_->state().lastTranscript->requestID, QStringLiteral("req_other"));
      EXPECT_FALSE(model_->state().lastTranscript->timingUnits);
    } else {
      ASSERT_TRUE(model_->state().lastTranscript->timingUnits);
      EXPECT_EQ(model_->state().lastTranscript->timingUnits->size(), 2);
    }
    EXPECT_EQ(sidecar_->transcriptionRequests.size(), 2) << "the prefetch's unit job only";
  }
}

// A failed analysis stores the error's code and message beside the earlier suggestions, which
// stay; an engine job_canceled is stored like any other.
TEST_F(TranscriptionAnalysisTest, AFailedEditAnalysisKeepsTheEarlierSuggestions) {
  transcribeOnce();
  sidecar_->jobStatusScript.always(unitsJob("units_1"));
  ASSERT_TRUE(settlePrefetch(*model_));
  configureTextAI();
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"llm_unavailable", "The provider did not answer."},
      {"job_canceled", "The analysis was canceled."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    holdEarlierEditAnalysis(suggestions("earlier"));
    sidecar_->transcriptEditsScript.pushFailure(
        SidecarUserError(QString::fromLatin1(c.code), QString::fromLatin1(c.message),
                         std::optional<QString>(), std::nullopt));
    runTask(model_->analyzeCurrentTranscriptEdits(std::nullopt));
    EXPECT_EQ(model_->state().transcriptEditSuggestionErrorCode, QString::fromLatin1(c.code));
    EXPECT_EQ(model_->state().transcriptEditSuggestionError, QString::fromLatin1(c.message));
    EXPECT_EQ(model_->state().lastTranscriptEditSuggestions, suggestions("earlier"));
    EXPECT_FALSE(model_->state().isAnalyzingTranscriptEdits);
  }
}

// The caller's transcript is sent as it is: no unit job, the shown transcript untouched.
TEST_F(TranscriptionAnalysisTest, AnEditAnalysisOfTheCallersTranscriptSendsItUnchanged) {
  transcribeOnce();
  sidecar_->jobStatusScript.always(unitsJob("units_1"));
  ASSERT_TRUE(settlePrefetch(*model_));
  const TranscriptResult shown = *model_->state().lastTranscript;
  configureTextAI();
  sidecar_->transcriptEditsScript.pushValue(suggestions("llm"));
  TranscriptResult override = shown;
  override.timingUnits.reset();
  override.segments.removeLast();
  override.text = QStringLiteral("hello");

  runTask(model_->analyzeCurrentTranscriptEdits(override));
  ASSERT_EQ(sidecar_->transcriptEditsRequests.size(), 1);
  EXPECT_EQ(sidecar_->transcriptEditsRequests.front(), override);
  EXPECT_EQ(sidecar_->transcriptionRequests.size(), 2) << "no unit job of its own";
  EXPECT_EQ(model_->state().lastTranscript, shown);
  EXPECT_EQ(model_->state().lastTranscriptEditSuggestions, suggestions("llm"));
}

// A transcript without audio or video to analyse fails before anything is sent.
TEST_F(TranscriptionAnalysisTest, ASilenceAnalysisWithoutSourceMediaSendsNothing) {
  transcribeOnce();
  TranscriptResult override = *model_->state().lastTranscript;
  override.sourceMediaURL = QUrl::fromLocalFile(home_.file("notes/talk.txt"));
  override.extractedAudioArtifact.reset();
  runTask(model_->analyzeCurrentTranscriptSilence(override, -40, 300, 50));
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("media_source_missing"));
  EXPECT_EQ(model_->state().errorMessage,
            QStringLiteral("Ondara could not find the source media for silence analysis."));
  EXPECT_EQ(model_->state().suggestion, QStringLiteral("Reopen the source media and try again."));
  EXPECT_TRUE(sidecar_->transcriptSilenceRequests.isEmpty());
  EXPECT_FALSE(model_->state().isAnalyzingTranscriptSilence);
}

// Units that cannot be prepared do not stop the silence analysis: the transcript goes as it is.
TEST_F(TranscriptionAnalysisTest, ASilenceAnalysisWhoseUnitsFailSendsTheTranscriptAsItIs) {
  transcribeOnce();
  sidecar_->jobStatusScript.always(job("units_1", JobStatus::failed));
  ASSERT_TRUE(settlePrefetch(*model_));
  sidecar_->submitTranscriptionJobScript.pushValue(job("units_2", JobStatus::queued));
  sidecar_->transcriptSilenceScript.pushValue(suggestions("silence"));

  runTask(model_->analyzeCurrentTranscriptSilence(std::nullopt, -40, 300, 50));
  EXPECT_EQ(sidecar_->transcriptionRequests.size(), 3) << "the analysis tried its own unit job";
  ASSERT_EQ(sidecar_->transcriptSilenceRequests.size(), 1);
  const AudioSilenceAnalysisRequestBody& sent = sidecar_->transcriptSilenceRequests.front();
  ASSERT_TRUE(sent.transcript);
  EXPECT_EQ(sent.transcript->segments.size(), 2);
  EXPECT_TRUE(sent.transcript->timingUnits.isEmpty());
  EXPECT_EQ(sent.sourceMedia.path, source_);
  EXPECT_EQ(model_->state().lastTranscriptSilenceSuggestions, suggestions("silence"));
  EXPECT_FALSE(model_->state().errorCode);
  EXPECT_FALSE(model_->state().isAnalyzingTranscriptSilence);
}

// A transcript of media that is not a local file gets no unit-timing prefetch.
TEST_F(TranscriptionAnalysisTest, ATranscriptOfARemoteSourceStartsNoPrefetch) {
  const QUrl remote(QStringLiteral("https://media.example/talk.wav"));
  model_->setSelectedTranscriptionSourceURL(remote);
  sidecar_->submitTranscriptionJobScript.pushValue(job("job_r", JobStatus::queued));
  sidecar_->jobStatusScript.pushValue(
      completedTranscription("job_r", {segmentResponse(1, 0, 1, "hello")}));
  runTask(model_->transcribeSelectedMedia());
  ASSERT_TRUE(model_->state().lastTranscript);
  EXPECT_EQ(model_->state().lastTranscript->sourceMediaURL, remote);
  EXPECT_EQ(sidecar_->transcriptionRequests.size(), 1);
  EXPECT_FALSE(model_->state().isPreparingTranscriptTimingUnits);
  EXPECT_FALSE(model_->state().transcriptTimingUnitsProgress);
  EXPECT_FALSE(model_->currentTranscriptTimingUnitsJobID());
}

// A transcript that comes with its units, or is itself at unit granularity (even one of silence,
// without a word), starts no prefetch, and an analysis of it sends no unit job: it uses those
// units, or the segments.
TEST_F(TranscriptionAnalysisTest, ATranscriptThatHasItsUnitsNeedsNoUnitJob) {
  const QList<TranscriptSegmentResponse> words{segmentResponse(1, 0, 1, "hello")};
  const QList<TranscriptSegmentResponse> units{segmentResponse(10, 0, 0.5, "hel"),
                                               segmentResponse(11, 0.5, 1, "lo")};
  const struct {
    const char* name;
    const char* granularity;
    QList<TranscriptSegmentResponse> segments;
    std::optional<QList<TranscriptSegmentResponse>> units;
    qsizetype sentUnits;
  } cases[] = {
      {"unit granularity", "unit", words, std::nullopt, 1},
      {"unit granularity without a word", "unit", {}, std::nullopt, 0},
      {"units in the result", "segment", words, units, 2},
  };
  configureTextAI();
  bool prefetchShown = false;
  QObject::connect(model_.get(), &AppViewModel::stateChanged, [&](const SidecarDisplayState& s) {
    prefetchShown = prefetchShown || s.isPreparingTranscriptTimingUnits;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prefetchShown = false;
    sidecar_->transcriptionRequests.clear();
    sidecar_->transcriptEditsRequests.clear();
    selectSource(source_);
    JobResponse done = completedTranscription("job_u", c.segments);
    done.result->timestampGranularity = QString::fromLatin1(c.granularity);
    done.result->timingUnits = c.units;
    sidecar_->submitTranscriptionJobScript.pushValue(job("job_u", JobStatus::queued));
    sidecar_->jobStatusScript.always(done);
    runTask(model_->transcribeSelectedMedia());
    ASSERT_TRUE(model_->state().lastTranscript);
    EXPECT_FALSE(prefetchShown);
    EXPECT_FALSE(model_->state().transcriptTimingUnitsProgress);
    EXPECT_FALSE(model_->currentTranscriptTimingUnitsJobID());

    sidecar_->transcriptEditsScript.pushValue(suggestions("llm"));
    runTask(model_->analyzeCurrentTranscriptEdits(std::nullopt));
    ASSERT_EQ(sidecar_->transcriptEditsRequests.size(), 1);
    ASSERT_TRUE(sidecar_->transcriptEditsRequests.front().timingUnits);
    EXPECT_EQ(sidecar_->transcriptEditsRequests.front().timingUnits->size(), c.sentUnits);
    EXPECT_EQ(sidecar_->transcriptionRequests.size(), 1) << "the transcription only";
  }
}

// An analysis that meets a running prefetch waits for it. A unit job that completes without
// segments gives the transcript an empty unit list, which the prefetch shows; the analysis then
// runs a unit job of its own and sends those units.
TEST_F(TranscriptionAnalysisTest, APrefetchWithoutUnitsLeavesTheAnalysisItsOwnUnitJob) {
  transcribeOnce();
  configureTextAI();
  sidecar_->transcriptEditsScript.pushValue(suggestions("llm"));
  std::optional<std::optional<QList<TranscriptSegment>>> shownUnitsAtOwnJob;
  bool prefetchRanAtOwnJob = true;
  sidecar_->submitTranscriptionJobScript.push([this, &shownUnitsAtOwnJob, &prefetchRanAtOwnJob] {
    shownUnitsAtOwnJob = model_->state().lastTranscript->timingUnits;
    prefetchRanAtOwnJob = model_->state().isPreparingTranscriptTimingUnits;
    return job("units_2", JobStatus::queued);
  });
  QCoro::Task<void> run = model_->analyzeCurrentTranscriptEdits(std::nullopt);
  answerJobStatus([](const QString& id) {
    if (id == QStringLiteral("units_2")) return unitsJob(id);
    JobResponse empty = job(id, JobStatus::completed, 100);
    empty.result = JobResultResponse{};
    return empty;
  });
  runTask(std::move(run));

  ASSERT_TRUE(shownUnitsAtOwnJob) << "the analysis ran a unit job of its own";
  ASSERT_TRUE(*shownUnitsAtOwnJob) << "the prefetch's transcript was shown first";
  EXPECT_TRUE((*shownUnitsAtOwnJob)->isEmpty());
  EXPECT_FALSE(prefetchRanAtOwnJob);
  EXPECT_EQ(sidecar_->transcriptionRequests.size(), 3);
  ASSERT_EQ(sidecar_->transcriptEditsRequests.size(), 1);
  ASSERT_TRUE(sidecar_->transcriptEditsRequests.front().timingUnits);
  EXPECT_EQ(sidecar_->transcriptEditsRequests.front().timingUnits->size(), 2);
  ASSERT_TRUE(model_->state().lastTranscript->timingUnits);
  EXPECT_EQ(model_->state().lastTranscript->timingUnits->size(), 2);
}

QCoro::Task<void> markingDone(QCoro::Task<void> task, bool& done) {
  co_await std::move(task);
  done = true;
}

// An analysis waiting for a prefetch that holds 100 when the prefetch is cancelled (another
// source chosen, or the transcription started again): the hold ends without the clock moving and
// the analysis gets the prefetched units, with no unit job of its own.
TEST_F(TranscriptionAnalysisTest, APrefetchCancelledInItsHoldHandsItsUnitsToTheWaitingAnalysis) {
  const struct {
    const char* name;
    bool transcribeAgain;
  } cases[] = {{"another source chosen", false}, {"the transcription started again", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock_.setAutoAdvance(true);
    sidecar_->transcriptionRequests.clear();
    sidecar_->transcriptSilenceRequests.clear();
    transcribeOnce();
    clock_.setAutoAdvance(false);
    bool releaseUnits = false;
    bool releaseSecond = false;
    answerJobStatus([&releaseUnits, &releaseSecond](const QString& id) {
      if (id == QStringLiteral("job_2")) {
        return releaseSecond ? completedTranscription(id, {segmentResponse(1, 0, 1, "hello")})
                             : job(id, JobStatus::processing, 10);
      }
      return id != QStringLiteral("units_1") || releaseUnits ? unitsJob(id)
                                                             : job(id, JobStatus::processing, 10);
    });
    sidecar_->transcriptSilenceScript.pushValue(suggestions("silence"));
    bool analysed = false;
    QCoro::Task<void> run = markingDone(
        model_->analyzeCurrentTranscriptSilence(std::nullopt, -40, 300, 50), analysed);
    releaseUnits = true;
    ASSERT_TRUE(spinUntil([&] {
      if (model_->state().transcriptTimingUnitsProgress == 100.0) return true;
      clock_.advance(500ms);
      return false;
    }));
    drainEvents();
    ASSERT_FALSE(analysed) << "the analysis waits for the prefetch's end";
    const Clock::TimePoint cancelledAt = clock_.now();

    bool transcribed = false;
    std::optional<QCoro::Task<void>> again;
    if (c.transcribeAgain) {
      sidecar_->submitTranscriptionJobScript.pushValue(job("job_2", JobStatus::queued));
      again.emplace(markingDone(model_->transcribeSelectedMedia(), transcribed));
    } else {
      const QString other = home_.file("media/other.wav");
      writeToneWav(other, 1.0);
      selectSource(other);
    }
    ASSERT_TRUE(spinUntil([&] { return analysed; }));
    EXPECT_EQ(clock_.now(), cancelledAt) << "the hold ended at the cancellation";
    ASSERT_EQ(sidecar_->transcriptSilenceRequests.size(), 1);
    ASSERT_TRUE(sidecar_->transcriptSilenceRequests.front().transcript);
    EXPECT_EQ(sidecar_->transcriptSilenceRequests.front().transcript->timingUnits.size(), 2);
    int unitJobs = 0;
    for (const TranscriptionRequest& request : sidecar_->transcriptionRequests) {
      if (request.timestampGranularity == QStringLiteral("unit")) ++unitJobs;
    }
    EXPECT_EQ(unitJobs, 1) << "the prefetch's unit job only";

    // The new transcription and its prefetch run to their end before the next case.
    if (c.transcribeAgain) {
      sidecar_->submitTranscriptionJobScript.pushValue(job("units_3", JobStatus::queued));
      releaseSecond = true;
      clock_.setAutoAdvance(true);
      clock_.advance(500ms);
      ASSERT_TRUE(spinUntil([&] { return transcribed; }));
      ASSERT_TRUE(settlePrefetch(*model_));
    }
  }
}

// A unit job that fails after another unit job took its place is neither cancelled nor cleared:
// the remembered id is the other job's.
TEST_F(TranscriptionAnalysisTest, AFailedUnitJobReplacedMeanwhileLeavesTheNewOne) {
  transcribeOnce();
  ASSERT_EQ(model_->currentTranscriptTimingUnitsJobID(), QStringLiteral("units_1"));
  // The shown transcript moves on, so the analysis prepares units of its own.
  SidecarDisplayState state = model_->state();
  state.lastTranscript->requestID = QStringLiteral("req_other");
  model_->setState(state);
  sidecar_->submitTranscriptionJobScript.pushValue(job("units_2", JobStatus::queued));
  sidecar_->transcriptSilenceScript.pushValue(suggestions("silence"));
  QCoro::Task<void> run = model_->analyzeCurrentTranscriptSilence(std::nullopt, -40, 300, 50);
  ASSERT_EQ(model_->currentTranscriptTimingUnitsJobID(), QStringLiteral("units_2"));

  bool firstFailed = false;
  bool release = false;
  answerJobStatus([&](const QString& id) {
    if (id == QStringLiteral("units_1")) {
      firstFailed = true;
      return job(id, JobStatus::failed);
    }
    return release ? unitsJob(id) : job(id, JobStatus::processing, 20);
  });
  ASSERT_TRUE(spinUntil([&] { return firstFailed; }));
  ASSERT_TRUE(settlePrefetch(*model_));
  EXPECT_FALSE(sidecar_->canceledJobIDs.contains(QStringLiteral("units_1")));
  EXPECT_EQ(model_->currentTranscriptTimingUnitsJobID(), QStringLiteral("units_2"));

  release = true;
  runTask(std::move(run));
  EXPECT_FALSE(model_->currentTranscriptTimingUnitsJobID());
  EXPECT_TRUE(sidecar_->canceledJobIDs.isEmpty());
  ASSERT_EQ(sidecar_->transcriptSilenceRequests.size(), 1);
  ASSERT_TRUE(sidecar_->transcriptSilenceRequests.front().transcript);
  EXPECT_EQ(sidecar_->transcriptSilenceRequests.front().transcript->timingUnits.size(), 2);
}

}  // namespace
}  // namespace ondara::core::test
