// Media edits and clip repairs on a scripted engine: the cut transcript a finished edit gives, the
// repaired clip's preview, their failures and where each plays; and the job waits of every
// transcription-side job (the stall ages, the poll limit, the fallback failure messages).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "transcription/transcription_flow_fixture.hpp"

namespace ondara::core::test {
namespace {

using namespace std::chrono_literals;

TranscriptArtifactResponse artifactAt(const QString& path, const char* mediaType, double duration) {
  TranscriptArtifactResponse artifact;
  artifact.id = QStringLiteral("art_") + QFileInfo(path).baseName();
  artifact.path = path;
  artifact.mediaType = QString::fromLatin1(mediaType);
  artifact.duration = duration;
  artifact.sampleRate = 24000;
  return artifact;
}

JobResponse finishedWith(const char* id, std::optional<TranscriptArtifactResponse> artifact) {
  JobResponse done = job(QString::fromLatin1(id), JobStatus::completed, 100);
  done.requestID = QStringLiteral("req_") + done.id;
  JobResultResponse result;
  result.artifact = std::move(artifact);
  done.result = result;
  return done;
}

RemappedTranscriptResponse remappedKept(std::optional<QString> model) {
  RemappedTranscriptResponse remapped;
  remapped.text = QStringLiteral("kept words");
  remapped.language = QStringLiteral("de");
  remapped.duration = 1.25;
  remapped.model = std::move(model);
  remapped.segments = {segmentResponse(1, 0, 1.25, "kept words")};
  remapped.timestampGranularity = QStringLiteral("segment");
  return remapped;
}

class TranscriptionMediaEditTest : public TranscriptionFlowTest {
 protected:
  PlaybackSessionModel& session() { return model_->playbackSession(); }

  QString wav(const QString& name, double seconds) {
    const QString path = home_.file(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeToneWav(path, seconds);
    return path;
  }
  // A transcript of the source on screen, with its units, and no prefetch running.
  void showTranscript(const QString& sourcePath) {
    TranscriptResult transcript;
    transcript.text = QStringLiteral("hello world");
    transcript.language = QStringLiteral("en");
    transcript.durationSeconds = 2;
    transcript.modelID = QStringLiteral("qwen3-asr");
    transcript.segments = {TranscriptSegment{1, 0, 1, QStringLiteral("hello"), {}, {}, {}},
                           TranscriptSegment{2, 1, 2, QStringLiteral("world"), {}, {}, {}}};
    transcript.timingUnits = transcript.segments;
    transcript.requestID = QStringLiteral("req_t");
    transcript.transcriptionJobID = QStringLiteral("job_t");
    transcript.sourceMediaURL = QUrl::fromLocalFile(sourcePath);
    ArtifactSnapshot sourceArtifact;
    sourceArtifact.id = QStringLiteral("art_source");
    sourceArtifact.path = sourcePath;
    sourceArtifact.mediaType = QStringLiteral("audio/wav");
    transcript.sourceArtifact = sourceArtifact;
    SidecarDisplayState state = model_->state();
    state.selectedTranscriptionSourceURL = transcript.sourceMediaURL;
    state.lastTranscript = transcript;
    state.errorCode.reset();
    state.errorMessage.reset();
    model_->setState(state);
  }
  void applyEdits(std::optional<QList<TranscriptSegment>> edited = std::nullopt,
                  std::optional<TranscriptResult> override = std::nullopt) {
    runTask(model_->applyTranscriptEditsToMedia({removedSpan(1, 2)}, std::nullopt, std::nullopt,
                                                std::move(edited), std::move(override)));
  }
  void editJobEndsWith(const JobResponse& final) {
    sidecar_->mediaApplyEditsScript.always(job("edit_1", JobStatus::queued));
    sidecar_->jobStatusScript.always(final);
  }
  void repairJobEndsWith(const JobResponse& final) {
    sidecar_->mediaRepairScript.always(job("repair_1", JobStatus::queued));
    sidecar_->jobStatusScript.always(final);
  }
};

// The engine's remapped transcript becomes the cut transcript: its text, language, duration and
// model (else the shown transcript's), the transcript artifact without its rate (else JSON of
// the remapped length), and the edited media as its source.
TEST_F(TranscriptionMediaEditTest, TheEnginesRemappedTranscriptBecomesTheCutTranscript) {
  const QString cutPath = wav("cache/cut.wav", 1.25);
  const struct {
    const char* name;
    std::optional<QString> model;
    bool transcriptArtifact;
    bool transcriptGoneMeanwhile;
    const char* expectedModel;
  } cases[] = {
      {"model and artifact from the job", QStringLiteral("whisper"), true, false, "whisper"},
      {"the shown transcript's model, a JSON artifact", std::nullopt, false, false, "qwen3-asr"},
      {"no model when no transcript is shown any more", std::nullopt, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showTranscript(source_);
    JobResponse done = finishedWith("edit_1", artifactAt(cutPath, "audio/wav", 1.25));
    done.result->remappedTranscript = remappedKept(c.model);
    if (c.transcriptArtifact) {
      done.result->transcriptArtifact =
          artifactAt(home_.file("cache/cut.json"), "application/json", 1.25);
    }
    editJobEndsWith(done);
    if (c.transcriptGoneMeanwhile) {
      sidecar_->jobStatusScript.fallback = {[this, done] {
                                              SidecarDisplayState state = model_->state();
                                              state.lastTranscript.reset();
                                              model_->setState(state);
                                              return done;
                                            },
                                            {}};
    }
    applyEdits();

    ASSERT_TRUE(model_->state().lastTranscriptCutTranscript);
    const TranscriptResult& cut = *model_->state().lastTranscriptCutTranscript;
    EXPECT_EQ(cut.text, QStringLiteral("kept words"));
    EXPECT_EQ(cut.language, QStringLiteral("de"));
    EXPECT_EQ(cut.durationSeconds, 1.25);
    EXPECT_EQ(cut.modelID, QString::fromLatin1(c.expectedModel));
    ASSERT_EQ(cut.segments.size(), 1);
    EXPECT_EQ(cut.segments.front().text, QStringLiteral("kept words"));
    EXPECT_EQ(cut.requestID, QStringLiteral("req_edit_1"));
    EXPECT_EQ(cut.sourceMediaURL, QUrl::fromLocalFile(cutPath));
    if (c.transcriptArtifact) {
      EXPECT_EQ(cut.artifact.path, home_.file("cache/cut.json"));
      EXPECT_EQ(cut.artifact.id, QStringLiteral("art_cut"));
      EXPECT_FALSE(cut.artifact.sampleRate);
    } else {
      EXPECT_EQ(cut.artifact.mediaType, QStringLiteral("application/json"));
      EXPECT_EQ(cut.artifact.durationSeconds, 1.25);
      EXPECT_FALSE(cut.artifact.path);
    }
    ASSERT_TRUE(model_->state().lastTranscriptCutMedia);
    EXPECT_EQ(model_->state().lastTranscriptCutMedia->audioURL, QUrl::fromLocalFile(cutPath));
    EXPECT_EQ(model_->state().lastTranscriptCutMedia->modelID, QStringLiteral("media.apply_edits"));
    EXPECT_EQ(model_->state().lastSpeech, model_->state().lastTranscriptCutMedia);
  }
}

// The caller's result transcript goes to the engine as the edited transcript and is the cut
// transcript, whatever the engine remapped.
TEST_F(TranscriptionMediaEditTest, AResultTranscriptOfTheCallersIsSentAndPublished) {
  showTranscript(source_);
  JobResponse done = finishedWith("edit_1", artifactAt(wav("cache/cut.wav", 1), "audio/wav", 1));
  done.result->remappedTranscript = remappedKept(QStringLiteral("whisper"));
  editJobEndsWith(done);
  TranscriptResult override;
  override.text = QStringLiteral("hello");
  override.segments = {TranscriptSegment{1, 0, 1, QStringLiteral("hello"), {}, {}, {}}};
  override.requestID = QStringLiteral("req_mine");
  applyEdits(std::nullopt, override);

  ASSERT_EQ(sidecar_->mediaApplyEditsRequests.size(), 1);
  EXPECT_EQ(sidecar_->mediaApplyEditsRequests.front().editedTranscript,
            MediaEditTranscriptBody::from(override));
  EXPECT_EQ(model_->state().lastTranscriptCutTranscript, override);
}

// Edited segments make the request's transcript: their joined text and the segments, no source
// artifact and no job id; the local remap of a job without a remapped transcript starts there.
TEST_F(TranscriptionMediaEditTest, EditedSegmentsMakeTheRequestsTranscript) {
  showTranscript(source_);
  editJobEndsWith(finishedWith("edit_1", artifactAt(wav("cache/cut.wav", 1), "audio/wav", 1)));
  const QList<TranscriptSegment> edited{
      TranscriptSegment{1, 0, 1, QStringLiteral("hallo"), {}, {}, {}},
      TranscriptSegment{2, 1, 2, QStringLiteral("welt"), {}, {}, {}}};
  applyEdits(edited);

  TranscriptResult expected = *model_->state().lastTranscript;
  expected.text = QStringLiteral("hallo welt");
  expected.segments = edited;
  expected.sourceArtifact.reset();
  expected.transcriptionJobID.reset();
  ASSERT_EQ(sidecar_->mediaApplyEditsRequests.size(), 1);
  const MediaApplyEditsBody& sent = sidecar_->mediaApplyEditsRequests.front();
  EXPECT_EQ(sent.transcript, MediaEditTranscriptBody::from(expected));
  EXPECT_EQ(sent.transcriptionJobID, QStringLiteral("job_t")) << "the shown transcript's job";
  EXPECT_FALSE(sent.editedTranscript);
  ASSERT_TRUE(model_->state().lastTranscriptCutTranscript);
  ASSERT_EQ(model_->state().lastTranscriptCutTranscript->segments.size(), 1);
  EXPECT_EQ(model_->state().lastTranscriptCutTranscript->segments.front().text,
            QStringLiteral("hallo"));
}

// A finished edit without an output file fails; nothing of a cut is published.
TEST_F(TranscriptionMediaEditTest, AnEditWithoutAnOutputArtifactFails) {
  showTranscript(source_);
  editJobEndsWith(finishedWith("edit_1", std::nullopt));
  applyEdits();
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("media_edit_missing_artifact"));
  EXPECT_EQ(
      model_->state().errorMessage,
      QStringLiteral("Ondara finished the media edit but did not return an output artifact."));
  EXPECT_FALSE(model_->state().isApplyingTranscriptMediaSplice);
  EXPECT_FALSE(model_->state().transcriptMediaEditJobProgress);
  EXPECT_FALSE(model_->currentTranscriptMediaEditJobID());
  EXPECT_FALSE(model_->state().lastTranscriptCutMedia);
  EXPECT_FALSE(model_->state().lastTranscriptCutMediaCacheKey);
  EXPECT_FALSE(model_->state().lastTranscriptCutTranscript);
  EXPECT_FALSE(model_->state().lastTranscriptMediaEdit);
}

// Edited audio plays in the shared player as "Edited media"; edited video goes to the preview
// pane as "cut", from its start, with the player stopped.
TEST_F(TranscriptionMediaEditTest, EditedMediaPlaysAsAudioOrInThePreviewPane) {
  showTranscript(source_);
  const QString audio = wav("cache/cut.wav", 1);
  editJobEndsWith(finishedWith("edit_1", artifactAt(audio, "audio/wav", 1)));
  applyEdits();
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Edited media"));
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(audio));
  EXPECT_TRUE(session().playbackState().isPlaying());
  EXPECT_FALSE(model_->transcribeMediaPreviewPlaybackRequest());

  const QString video = home_.file("cache/cut.mp4");
  home_.write("cache/cut.mp4", "not decoded here");
  editJobEndsWith(finishedWith("edit_2", artifactAt(video, "video/mp4", 1)));
  applyEdits();
  const auto& request = model_->transcribeMediaPreviewPlaybackRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->itemID, QStringLiteral("cut"));
  EXPECT_EQ(request->startTime, 0.0);
  EXPECT_FALSE(request->endTime);
  EXPECT_TRUE(request->segments.isEmpty());
  EXPECT_EQ(request->expectedURLPath, video);
  EXPECT_FALSE(session().playbackState().isPlaying());
}

// A repair needs audio to speak into: a source that is neither audio nor video, without an
// extracted audio track, is refused before anything is sent.
TEST_F(TranscriptionMediaEditTest, ARepairOfMediaWithoutAnAudioTrackIsRefused) {
  const QString notes = home_.file("media/talk.txt");
  home_.write("media/talk.txt", "words");
  showTranscript(notes);
  EXPECT_FALSE(runTask(model_->repairTranscriptClipBySynthesis(0.5, 1.0, QStringLiteral("hi"))));
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("media_repair_video_not_supported"));
  EXPECT_EQ(model_->state().errorMessage,
            QStringLiteral("Repair Clip needs an extracted audio track for this video."));
  EXPECT_EQ(sidecar_->callCount("submitMediaRepairSynthesisJob"), 0);
  EXPECT_FALSE(model_->state().isApplyingTranscriptMediaSplice);
}

TEST_F(TranscriptionMediaEditTest, ARepairWithoutAnOutputArtifactFails) {
  showTranscript(source_);
  repairJobEndsWith(finishedWith("repair_1", std::nullopt));
  EXPECT_FALSE(runTask(model_->repairTranscriptClipBySynthesis(
      0.5, 1.0, QStringLiteral("hi"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      QStringLiteral("clip-1"))));
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("media_repair_missing_artifact"));
  EXPECT_EQ(
      model_->state().errorMessage,
      QStringLiteral("Ondara finished the media repair but did not return an output artifact."));
  EXPECT_FALSE(model_->state().isApplyingTranscriptMediaSplice);
  EXPECT_FALSE(model_->state().activeTranscriptRepairMediaCacheKey);
  EXPECT_FALSE(model_->currentTranscriptMediaEditJobID());
  EXPECT_FALSE(model_->state().lastTranscriptRepairMedia);
  EXPECT_TRUE(model_->state().transcriptRepairMediaCache.isEmpty());
}

// The preview's length is the job's output duration when it gives one, else the clip's.
TEST_F(TranscriptionMediaEditTest, ARepairsOutputDurationComesFromTheJobFirst) {
  const QString clip = wav("cache/media-repair-1.wav", 1.5);
  const struct {
    const char* name;
    std::optional<double> outputDuration;
    double expected;
  } cases[] = {{"the job's", 2.25, 2.25}, {"the clip's", std::nullopt, 1.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showTranscript(source_);
    JobResponse done = finishedWith("repair_1", artifactAt(clip, "audio/wav", 1.5));
    done.result->outputDuration = c.outputDuration;
    repairJobEndsWith(done);
    const std::optional<TranscriptClipReplacementPreview> preview =
        runTask(model_->repairTranscriptClipBySynthesis(0.5, 1.0, QStringLiteral("hi")));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->outputDuration, c.expected);
  }
}

// Without a cache key nothing is read from or written to the repair cache: every repair runs a
// job, and no key is remembered.
TEST_F(TranscriptionMediaEditTest, ARepairWithoutACacheKeyRunsAJobEachTime) {
  showTranscript(source_);
  const QString clip = wav("cache/media-repair-1.wav", 1.0);
  repairJobEndsWith(finishedWith("repair_1", artifactAt(clip, "audio/wav", 1.0)));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(runTask(model_->repairTranscriptClipBySynthesis(0.5, 1.0, QStringLiteral("hi"))));
    EXPECT_EQ(sidecar_->callCount("submitMediaRepairSynthesisJob"), run);
    EXPECT_TRUE(model_->state().transcriptRepairMediaCache.isEmpty());
    EXPECT_FALSE(model_->state().lastTranscriptRepairMediaCacheKey);
    ASSERT_TRUE(model_->state().lastTranscriptRepairMedia);
    EXPECT_EQ(model_->state().lastTranscriptRepairMedia->audioURL, QUrl::fromLocalFile(clip));
  }
}

// A repaired clip with a preview segment plays that segment of the clip as "Repaired media";
// without one, audio plays whole as "Repaired clip" and video goes to the preview pane as
// "preview".
TEST_F(TranscriptionMediaEditTest, ARepairedClipPlaysItsSegmentItsAudioOrInThePreviewPane) {
  showTranscript(source_);
  const QString clip = wav("cache/media-repair-1.wav", 1.0);
  repairJobEndsWith(finishedWith("repair_1", artifactAt(clip, "audio/wav", 1.0)));
  const TranscriptSegment segment{1, 0.5, 1.0, QStringLiteral("hi"), {}, {}, {}};
  ASSERT_TRUE(runTask(model_->repairTranscriptClipBySynthesis(
      0.5, 1.0, QStringLiteral("hi"), std::nullopt, std::nullopt, std::nullopt, segment,
      QStringLiteral("clip-1"))));
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Repaired media"));
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(clip));
  EXPECT_TRUE(session().playbackState().isPlaying());
  EXPECT_EQ(model_->state().lastTranscriptRepairMediaCacheKey,
            TranscriptionJobFlow(model_.get()).repairPreviewCacheKey(QStringLiteral("clip-1")));

  const QString whole = wav("cache/media-repair-3.wav", 1.0);
  repairJobEndsWith(finishedWith("repair_3", artifactAt(whole, "audio/wav", 1.0)));
  ASSERT_TRUE(runTask(model_->repairTranscriptClipBySynthesis(0.5, 1.0, QStringLiteral("hi"))));
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Repaired clip"));
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(whole));
  EXPECT_TRUE(session().playbackState().isPlaying());

  const QString video = home_.file("cache/media-repair-2.mp4");
  home_.write("cache/media-repair-2.mp4", "not decoded here");
  repairJobEndsWith(finishedWith("repair_2", artifactAt(video, "video/mp4", 1.0)));
  ASSERT_TRUE(runTask(model_->repairTranscriptClipBySynthesis(0.5, 1.0, QStringLiteral("hi"))));
  const auto& request = model_->transcribeMediaPreviewPlaybackRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->itemID, QStringLiteral("preview"));
  EXPECT_EQ(request->startTime, 0.0);
  EXPECT_FALSE(request->endTime);
  EXPECT_EQ(request->expectedURLPath, video);
  EXPECT_FALSE(session().playbackState().isPlaying());
}

// One media edit or repair at a time. While an edit waits for its job, a second edit or repair
// sends nothing and leaves the busy flag alone; cut media or a repaired clip held under the
// caller's key still plays, and an edit under a key that no longer matches drops the held cut
// media before it is refused. The running edit, which has no key, leaves none behind.
TEST_F(TranscriptionMediaEditTest, WhileAnEditRunsOnlyHeldMediaPlays) {
  showTranscript(source_);
  const QString cutPath = wav("cache/cut.wav", 1);
  editJobEndsWith(finishedWith("edit_1", artifactAt(cutPath, "audio/wav", 1)));
  runTask(model_->applyTranscriptEditsToMedia({removedSpan(1, 2)}, std::nullopt,
                                              QStringLiteral("k1"), std::nullopt, std::nullopt));
  const QString clipPath = wav("cache/media-repair-1.wav", 0.5);
  repairJobEndsWith(finishedWith("repair_1", artifactAt(clipPath, "audio/wav", 0.5)));
  ASSERT_TRUE(runTask(model_->repairTranscriptClipBySynthesis(
      0.5, 1.0, QStringLiteral("hi"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      QStringLiteral("clip-1"))));
  const SidecarDisplayState held = model_->state();
  ASSERT_EQ(held.lastTranscriptCutMediaCacheKey, QStringLiteral("k1"));
  ASSERT_TRUE(held.lastTranscriptCutMedia);

  // The first edit stays in its job wait until the clock moves.
  clock_.setAutoAdvance(false);
  sidecar_->mediaApplyEditsScript.always(job("edit_2", JobStatus::queued));
  sidecar_->jobStatusScript.always(job("edit_2", JobStatus::processing, 10));
  QCoro::Task<void> first = model_->applyTranscriptEditsToMedia(
      {removedSpan(0, 1)}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(model_->state().isApplyingTranscriptMediaSplice);
  ASSERT_EQ(sidecar_->callCount("submitMediaApplyEditsJob"), 2);

  enum class Call { edit, repair };
  const struct {
    const char* name;
    Call call;
    std::optional<QString> key;
    std::optional<QString> plays;  // the held file played again
    bool cutMediaKept;
  } cases[] = {
      {"edit without a key", Call::edit, std::nullopt, std::nullopt, true},
      {"edit under the held key", Call::edit, QStringLiteral("k1"), cutPath, true},
      {"edit under another key", Call::edit, QStringLiteral("k2"), std::nullopt, false},
      {"repair without a key", Call::repair, std::nullopt, std::nullopt, true},
      {"repair of the held clip", Call::repair, QStringLiteral("clip-1"), clipPath, true},
      {"repair of another clip", Call::repair, QStringLiteral("clip-2"), std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_->stopPlayback();
    SidecarDisplayState state = model_->state();
    state.lastTranscriptCutMedia = held.lastTranscriptCutMedia;
    state.lastTranscriptCutMediaCacheKey = held.lastTranscriptCutMediaCacheKey;
    state.lastTranscriptCutTranscript.reset();
    model_->setState(state);

    if (c.call == Call::edit) {
      runTask(model_->applyTranscriptEditsToMedia({removedSpan(1, 2)}, std::nullopt, c.key,
                                                  std::nullopt, std::nullopt));
      EXPECT_EQ(model_->state().lastTranscriptCutTranscript.has_value(), c.plays.has_value());
    } else {
      const std::optional<TranscriptClipReplacementPreview> preview = runTask(
          model_->repairTranscriptClipBySynthesis(0.5, 1.0, QStringLiteral("hi"), std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt, c.key));
      ASSERT_EQ(preview.has_value(), c.plays.has_value());
      if (preview) {
        EXPECT_EQ(preview->editedMedia.audioURL, QUrl::fromLocalFile(clipPath));
        EXPECT_FALSE(preview->replacementArtifact);
        EXPECT_EQ(preview->outputDuration, 0.5);
      }
    }
    EXPECT_EQ(sidecar_->callCount("submitMediaApplyEditsJob"), 2);
    EXPECT_EQ(sidecar_->callCount("submitMediaRepairSynthesisJob"), 1);
    EXPECT_TRUE(model_->state().isApplyingTranscriptMediaSplice) << "the first edit's";
    EXPECT_EQ(model_->state().transcriptMediaEditJobProgress, 0.0);
    EXPECT_EQ(session().playbackState().isPlaying(), c.plays.has_value());
    if (c.plays) {
      EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(*c.plays));
    }
    if (c.cutMediaKept) {
      EXPECT_EQ(model_->state().lastTranscriptCutMedia, held.lastTranscriptCutMedia);
      EXPECT_EQ(model_->state().lastTranscriptCutMediaCacheKey, QStringLiteral("k1"));
    } else {
      EXPECT_FALSE(model_->state().lastTranscriptCutMedia);
      EXPECT_FALSE(model_->state().lastTranscriptCutMediaCacheKey);
      EXPECT_FALSE(model_->state().lastTranscriptCutTranscript);
    }
  }

  const QString secondCut = wav("cache/cut-2.wav", 1);
  sidecar_->jobStatusScript.always(finishedWith("edit_2", artifactAt(secondCut, "audio/wav", 1)));
  clock_.setAutoAdvance(true);
  clock_.advance(std::chrono::seconds(5));
  runTask(std::move(first));
  EXPECT_FALSE(model_->state().isApplyingTranscriptMediaSplice);
  EXPECT_FALSE(model_->state().transcriptMediaEditJobProgress);
  ASSERT_TRUE(model_->state().lastTranscriptCutMedia);
  EXPECT_EQ(model_->state().lastTranscriptCutMedia->audioURL, QUrl::fromLocalFile(secondCut));
  EXPECT_FALSE(model_->state().lastTranscriptCutMediaCacheKey);
}

// -- The job waits --

// A kind of transcription-side job: the age at which its stalled record ends the wait, and the
// message of a failure without an error of its own.
struct WaitedJob {
  const char* name;
  double stallAge;
  const char* failureMessage;
};

class TranscriptionJobWaitTest : public TranscriptionMediaEditTest {
 protected:
  // Runs `flow` with each status read of its job answered by `answer(read)`, reads counted from
  // 1; the error code it published, none when it finished.
  std::optional<QString> run(const QString& flow, std::function<JobResponse(int)> answer) {
    showTranscript(source_);
    const QString clip = wav("cache/media-repair-1.wav", 1.0);
    int reads = 0;
    sidecar_->jobStatusScript.fallback = {[&reads, answer] { return answer(++reads); }, {}};
    if (flow == QStringLiteral("transcription")) {
      sidecar_->submitTranscriptionJobScript.pushValue(job("w", JobStatus::queued));
      runTask(model_->transcribeSelectedMedia());
    } else if (flow == QStringLiteral("unit timing")) {
      SidecarDisplayState state = model_->state();
      state.lastTranscript->timingUnits.reset();
      model_->setState(state);
      TextAIPrefsResponse prefs;
      prefs.configured = QStringLiteral("true");
      sidecar_->textaiPrefsScript.always(prefs);
      sidecar_->transcriptEditsScript.always(TranscriptEditSuggestionResponse{});
      sidecar_->submitTranscriptionJobScript.pushValue(job("w", JobStatus::queued));
      runTask(model_->analyzeCurrentTranscriptEdits(std::nullopt));
    } else if (flow == QStringLiteral("media edit")) {
      sidecar_->mediaApplyEditsScript.always(job("w", JobStatus::queued));
      applyEdits();
    } else {
      sidecar_->mediaRepairScript.always(job("w", JobStatus::queued));
      (void)runTask(model_->repairTranscriptClipBySynthesis(0.5, 1.0, QStringLiteral("hi")));
    }
    sidecar_->jobStatusScript.fallback = {[] { return JobResponse{}; }, {}};
    return model_->state().errorCode;
  }

  // The finished job of each flow.
  JobResponse finished(const QString& flow) {
    if (flow == QStringLiteral("transcription")) {
      JobResponse done = completedTranscription("w", {segmentResponse(1, 0, 1, "hello")});
      done.result->timestampGranularity = QStringLiteral("unit");
      return done;
    }
    if (flow == QStringLiteral("unit timing")) return unitsJob("w");
    return finishedWith("w", artifactAt(home_.file("cache/media-repair-1.wav"), "audio/wav", 1));
  }

  // A running job at `progress` whose record was last updated `age` seconds ago.
  JobResponse running(double progress, double age) {
    JobResponse record = job("w", JobStatus::processing, progress);
    record.updatedAt = static_cast<double>(clock_.wallNow().toMSecsSinceEpoch()) / 1000.0 - age;
    return record;
  }
};

const WaitedJob kWaitedJobs[] = {
    {"transcription", 20, "The transcription job failed."},
    {"unit timing", 20, "The unit timing job failed."},
    {"media edit", 12, "The media edit job failed."},
    {"media repair", 12, "The media repair job failed."},
};

// A job at 95 % or more whose record is as old as its flow's stall age ends the wait with
// job_timeout; a younger record, or one below 95 %, is polled on to its end.
TEST_F(TranscriptionJobWaitTest, AJobStalledNearItsEndTimesOutAtItsFlowsAge) {
  const struct {
    const char* name;
    double progress;
    double ageBeyondStall;  // added to the flow's stall age
    bool timesOut;
  } cases[] = {
      {"at the stall age", 95, 0, true},
      {"a second younger", 95, -1, false},
      {"below 95 %", 94, 30, false},
  };
  for (const WaitedJob& flow : kWaitedJobs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(flow.name) + ", " + c.name);
      const QString name = QString::fromLatin1(flow.name);
      const std::optional<QString> code = run(name, [&](int read) {
        return read == 1 ? running(c.progress, flow.stallAge + c.ageBeyondStall) : finished(name);
      });
      if (c.timesOut) {
        EXPECT_EQ(code, QStringLiteral("job_timeout"));
        EXPECT_EQ(model_->state().errorMessage,
                  QStringLiteral("Ondara stopped receiving progress updates from the job."));
      } else {
        EXPECT_FALSE(code) << code.value_or(QString()).toStdString();
      }
    }
  }
}

// A failed job without an error of its own fails with its flow's message.
TEST_F(TranscriptionJobWaitTest, AFailedJobWithoutAnErrorFailsWithItsFlowsMessage) {
  for (const WaitedJob& flow : kWaitedJobs) {
    SCOPED_TRACE(flow.name);
    const std::optional<QString> code =
        run(QString::fromLatin1(flow.name), [](int) { return job("w", JobStatus::failed); });
    EXPECT_EQ(code, QStringLiteral("job_failed"));
    EXPECT_EQ(model_->state().errorMessage, QString::fromLatin1(flow.failureMessage));
  }
}

// The wait reads a running job 3600 times before it gives up; reads without reported progress
// count no further against it.
TEST_F(TranscriptionJobWaitTest, AJobIsReadUpTo3600TimesWithOrWithoutProgress) {
  const QString flow = QStringLiteral("media edit");
  EXPECT_FALSE(run(flow, [&](int read) {
    return read < 3600 ? job("w", JobStatus::processing, 0) : finished(flow);
  })) << "3599 reads without progress, then the end";
  EXPECT_EQ(run(flow, [](int) { return job("w", JobStatus::processing, 10); }),
            QStringLiteral("job_timeout"));
  EXPECT_EQ(model_->state().errorMessage,
            QStringLiteral("Ondara did not receive a final response from the job."));
  EXPECT_EQ(sidecar_->jobStatusRequests.size(), 3600 + 3600);
}

}  // namespace
}  // namespace ondara::core::test
