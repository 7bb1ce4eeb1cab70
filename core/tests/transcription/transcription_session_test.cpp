// The transcription workspace's player and clip recorder around a reset: what the reset stops and
// leaves alone, a recorder that gives no file, the clip meter, and the cut media's segments.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "transcription/transcription_flow_fixture.hpp"

namespace ondara::core::test {
namespace {

using namespace std::chrono_literals;

class TranscriptionSessionTest : public TranscriptionFlowTest {
 protected:
  PlaybackSessionModel& session() { return model_->playbackSession(); }
  const QList<double>& levels() { return model_->transcriptClipRecordingMeter().levels(); }

  QString wav(const QString& name, double seconds) {
    const QString path = home_.file(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeToneWav(path, seconds);
    return path;
  }
};

TranscriptSegment spokenSegment(double start, double end) {
  return {1, start, end, QStringLiteral("words"), std::nullopt, std::nullopt, std::nullopt};
}

// A reset to no source empties the player when it holds the source preview.
TEST_F(TranscriptionSessionTest, AResetWithoutASourceEmptiesThePlayerOfTheSourcePreview) {
  selectSource(source_);
  model_->previewSelectedTranscriptionAudio();
  ASSERT_TRUE(session().playbackState().isPlaying());
  ASSERT_EQ(session().currentPlaybackSource(), PlaybackSource::transcriptionSource);

  model_->setSelectedTranscriptionSourceURL(std::nullopt);
  EXPECT_FALSE(session().currentPlaybackSource());
  EXPECT_EQ(session().playerTitle(), QString());
  EXPECT_EQ(session().playbackState(), PlaybackState::idle());
  EXPECT_EQ(session().currentPlaybackDuration(), 0.0);
  EXPECT_FALSE(session().currentPlaybackPath());
  EXPECT_TRUE(session().playbackWaveformSamples().isEmpty());
  EXPECT_FALSE(model_->playbackService().isPlaying());
}

// Other media in the player plays on through a reset to no source.
TEST_F(TranscriptionSessionTest, AResetWithoutASourceLeavesOtherMediaPlaying) {
  const QString other = wav("media/other.wav", 2.0);
  selectSource(source_);
  model_->toggleAudioArtifact(other, QStringLiteral("Other"));
  ASSERT_TRUE(session().playbackState().isPlaying());
  AudioFilePlayer* loaded = model_->playbackService().audioPlayer();

  model_->setSelectedTranscriptionSourceURL(std::nullopt);
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(other));
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Other"));
  EXPECT_EQ(session().currentPlaybackPath(), other);
  EXPECT_TRUE(session().playbackState().isPlaying());
  EXPECT_EQ(model_->playbackService().audioPlayer(), loaded);
}

// A clip recording in progress ends with the reset; its file stays, the recording fields are
// empty and the meter too.
TEST_F(TranscriptionSessionTest, AResetStopsAClipRecordingAndKeepsItsFile) {
  ASSERT_NE(recorder_, nullptr);
  clock_.setAutoAdvance(false);
  selectSource(source_);
  runTask(model_->startTranscriptClipRecording(4, 30));
  ASSERT_TRUE(model_->state().isRecordingTranscriptClip);
  ASSERT_EQ(recorder_->started.size(), 1);
  const QString clip = recorder_->started.front();
  home_.write(QDir(home_.path()).relativeFilePath(clip), "clip audio");
  ASSERT_FALSE(levels().isEmpty());

  const QString other = wav("media/other.wav", 1.0);
  selectSource(other);
  EXPECT_EQ(recorder_->stops, 1);
  EXPECT_FALSE(model_->state().isRecordingTranscriptClip);
  EXPECT_FALSE(model_->state().activeTranscriptClipRecordingSegmentID);
  EXPECT_FALSE(model_->state().transcriptClipRecordingStartedAt);
  EXPECT_FALSE(model_->state().transcriptClipRecordingTargetDuration);
  EXPECT_FALSE(model_->state().lastTranscriptClipRecordingURL);
  EXPECT_FALSE(model_->state().lastTranscriptClipRecordingDuration);
  EXPECT_TRUE(levels().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(clip));
}

// A recorder that gives no file: the error is published, none returned, the fields cleared.
TEST_F(TranscriptionSessionTest, AStoppedRecordingWithoutAFileFails) {
  ASSERT_NE(recorder_, nullptr);
  clock_.setAutoAdvance(false);
  runTask(model_->startTranscriptClipRecording(4, 30));
  ASSERT_TRUE(model_->state().isRecordingTranscriptClip);
  recorder_->stopGivesNoFile = true;

  EXPECT_FALSE(model_->stopTranscriptClipRecording());
  EXPECT_EQ(model_->state().errorCode, QStringLiteral("transcript_clip_recording_stop_failed"));
  EXPECT_EQ(model_->state().errorMessage,
            QStringLiteral("Ondara stopped recording, but the clip file could not be resolved."));
  EXPECT_EQ(model_->state().suggestion, QStringLiteral("Record the clip again."));
  EXPECT_FALSE(model_->state().isRecordingTranscriptClip);
  EXPECT_FALSE(model_->state().activeTranscriptClipRecordingSegmentID);
  EXPECT_FALSE(model_->state().transcriptClipRecordingStartedAt);
  EXPECT_FALSE(model_->state().transcriptClipRecordingTargetDuration);
  EXPECT_FALSE(model_->state().lastTranscriptClipRecordingURL);
  EXPECT_FALSE(model_->state().lastTranscriptClipRecordingDuration);
  EXPECT_EQ(recorder_->stops, 1);
}

// While recording, the meter takes one level every 33 ms and keeps the last 75; a start and a
// stop each empty it, and nothing is sampled after the stop.
TEST_F(TranscriptionSessionTest, TheClipMeterSamplesEvery33MillisecondsAndKeeps75) {
  ASSERT_NE(recorder_, nullptr);
  clock_.setAutoAdvance(false);
  recorder_->level = 0.01;
  runTask(model_->startTranscriptClipRecording(4, 30));
  ASSERT_TRUE(spinUntil([this] { return levels().size() == 1; })) << levels().size();

  clock_.advance(32ms);
  drainEvents();
  EXPECT_EQ(levels().size(), 1) << "not before 33 ms";
  clock_.advance(1ms);
  ASSERT_TRUE(spinUntil([this] { return levels().size() == 2; })) << levels().size();

  for (int sample = 3; sample <= 100; ++sample) {
    recorder_->level = sample / 100.0;
    clock_.advance(33ms);
    const qsizetype expected = std::min<qsizetype>(sample, 75);
    ASSERT_TRUE(spinUntil([&] { return levels().size() == expected && levels().back() > 0.01; }))
        << sample << ": " << levels().size();
    ASSERT_DOUBLE_EQ(levels().back(), sample / 100.0);
  }
  EXPECT_DOUBLE_EQ(levels().front(), 0.26) << "the oldest 25 are gone";

  // A stop that gives no file leaves the meter; the next start empties it.
  recorder_->stopGivesNoFile = true;
  ASSERT_FALSE(model_->stopTranscriptClipRecording());
  clock_.advance(100ms);
  drainEvents();
  EXPECT_EQ(levels().size(), 75) << "no sample after the stop";
  recorder_->stopGivesNoFile = false;
  recorder_->level = 0.5;
  runTask(model_->startTranscriptClipRecording(5, 30));
  ASSERT_TRUE(spinUntil([this] { return !levels().isEmpty() && levels().back() == 0.5; }));
  EXPECT_EQ(levels(), QList<double>{0.5});

  ASSERT_TRUE(model_->stopTranscriptClipRecording());
  EXPECT_TRUE(levels().isEmpty());
  clock_.advance(100ms);
  drainEvents();
  EXPECT_TRUE(levels().isEmpty());
}

// The cut media's segment plays in the shared player under "Cut media"; a video goes to the
// preview pane as "cut"; a segment the cut removes whole plays nothing.
TEST_F(TranscriptionSessionTest, ACutMediaSegmentPlaysWhatIsLeftOfIt) {
  const QString cutAudio = wav("cache/cut.wav", 1.5);
  const QString cutVideo = home_.file("cache/cut.mp4");
  home_.write("cache/cut.mp4", "not decoded here");
  const QList<MediaEditOperationBody> operations{removedSpan(1.0, 1.5)};
  const auto cutMedia = [this](const QString& path) {
    SpeechResult media(QUrl::fromLocalFile(path), {}, {}, {}, {}, {}, ArtifactSnapshot{}, {});
    SidecarDisplayState state = model_->state();
    state.lastTranscriptCutMedia = media;
    model_->setState(state);
  };

  cutMedia(cutAudio);
  model_->playTranscriptCutMediaSegment(spokenSegment(1.0, 1.5), operations);
  EXPECT_FALSE(session().playbackState().isPlaying()) << "the segment is cut away whole";
  EXPECT_FALSE(model_->transcribeMediaPreviewPlaybackRequest());

  model_->playTranscriptCutMediaSegment(spokenSegment(1.5, 2.0), operations);
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Cut media"));
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(cutAudio));
  EXPECT_EQ(session().currentPlaybackPath(), cutAudio);
  EXPECT_TRUE(session().playbackState().isPlaying());
  EXPECT_DOUBLE_EQ(model_->playbackService().currentPlaybackTime(), 1.0)
      << "the segment's place in the cut media";

  model_->stopPlayback();
  cutMedia(cutVideo);
  model_->playTranscriptCutMediaSegment(spokenSegment(1.5, 2.0), operations);
  const auto& request = model_->transcribeMediaPreviewPlaybackRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->itemID, QStringLiteral("cut"));
  EXPECT_EQ(request->startTime, 1.0);
  EXPECT_EQ(request->endTime, 1.5);
  EXPECT_TRUE(request->segments.isEmpty());
  EXPECT_EQ(request->expectedURLPath, cutVideo);
  EXPECT_FALSE(session().playbackState().isPlaying());
}

// Without a selected source a segment plays nothing, and what the player holds stays.
TEST_F(TranscriptionSessionTest, ASegmentWithoutASourcePlaysNothing) {
  const QString other = wav("media/other.wav", 2.0);
  model_->toggleAudioArtifact(other, QStringLiteral("Other"));
  ASSERT_TRUE(session().playbackState().isPlaying());
  const SidecarDisplayState before = model_->state();
  AudioFilePlayer* loaded = model_->playbackService().audioPlayer();

  model_->playTranscriptionSegment(spokenSegment(0.5, 1.0));
  EXPECT_EQ(model_->state(), before);
  EXPECT_EQ(model_->playbackService().audioPlayer(), loaded);
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(other));
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Other"));
  EXPECT_TRUE(session().playbackState().isPlaying());
  EXPECT_FALSE(model_->transcribeMediaPreviewPlaybackRequest());
}

}  // namespace
}  // namespace ondara::core::test
