// The transcription workspace's playback on the null output and a manual clock: source segments,
// the video hand-off, the cut preview, the source toggle and restore, repaired clips, and the
// texts of a refused clip recording.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/fake_sidecar.hpp"
#include "support/null_playback.hpp"
#include "support/run_task.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// A microphone the user has not allowed.
class RefusedMicrophone final : public VoiceCloneRecordingService {
 public:
  double currentLevel() const override { return 0; }
  // The task finishes at once with false, so a recording start is refused before it could reach a
  // device. The other overrides only complete the interface: no level, nothing recorded, no file
  // to hand back.
  QCoro::Task<bool> requestMicrophoneAccess() override { co_return false; }
  void startRecording(const QString&) override {}
  std::optional<QUrl> stopRecording() override { return std::nullopt; }
};

// Start and end are seconds in the source media. The id is always 1 and the three trailing
// optionals stay empty, so tests that use this helper differ only in the span they ask for.
TranscriptSegment spokenSegment(double start, double end) {
  return {1, start, end, QStringLiteral("words"), std::nullopt, std::nullopt, std::nullopt};
}

// The span uses the same source timeline, in seconds, as spokenSegment, so a segment and its cuts
// can be compared directly. Fields not set here keep the defaults of MediaEditOperationBody.
MediaEditOperationBody removedSpan(double start, double end) {
  MediaEditOperationBody operation;
  operation.kind = QStringLiteral("delete");
  operation.source = QStringLiteral("segment");
  operation.start = start;
  operation.end = end;
  return operation;
}

// Each test gets its own home directory, settings and model, and playback moves only when play()
// is called, so positions can be checked closely. Member order matters: defaults_ is built from a
// path inside home_, and model_, declared last, is destroyed before the sidecar, the preferences
// and the playback support it was given.
class TranscriptPlaybackFlowTest : public ::testing::Test {
 protected:
  TranscriptPlaybackFlowTest() : defaults_(home_.file("config/settings.json")) {
    AppViewModelEnvironment environment = playback_.environment(defaults_);
    // The factory has to be replaced before the model is constructed, because the environment is
    // handed over in its constructor.
    environment.makeTranscriptClipRecorder = [] { return std::make_unique<RefusedMicrophone>(); };
    // The fake engine takes the player's clock, so engine waits and playback share one time.
    sidecar_ = std::make_shared<test::FakeSidecar>(playback_.clock);
    model_ =
        std::make_unique<AppViewModel>(sidecar_, AppSelectionPreferences(defaults_), environment);
  }

  // Names may contain folders, as in engine/copy.wav, so the parent directory is created before
  // the file is written. The full path is returned so that tests can compare it with the path the
  // session reports.
  QString wav(const QString& name, double seconds) {
    const QString path = home_.file(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::writeToneWav(path, seconds, 8000);
    return path;
  }
  // Changes one field in a copy of the current state and sets it back, which keeps whatever a test
  // stored there before.
  void select(const QString& path) {
    SidecarDisplayState state = model_->state();
    state.selectedTranscriptionSourceURL = QUrl::fromLocalFile(path);
    model_->setState(state);
  }
  // Reads the position in seconds from the playback service itself, while titles, sources and play
  // state are read from the session.
  double now() { return model_->playbackService().currentPlaybackTime(); }
  PlaybackSessionModel& session() { return model_->playbackSession(); }
  void play(std::chrono::milliseconds span) { playback_.play(span); }

  test::CoreHome home_;
  test::NullPlayback playback_;
  UserDefaults defaults_;
  std::shared_ptr<test::FakeSidecar> sidecar_;
  std::unique_ptr<AppViewModel> model_;
};

TEST_F(TranscriptPlaybackFlowTest, ASegmentPlaysAtLeastFiftyMillisecondsAndNotPastTheMedia) {
  select(wav("media/talk.wav", 6.0));
  // The segment is only 10 ms long. Stretched to the 50 ms minimum it ends at 5.05 s, which is the
  // lower bound checked below.
  model_->playTranscriptionSegment(spokenSegment(5.0, 5.01));
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::transcriptionSource);
  EXPECT_EQ(session().playerTitle(), QStringLiteral("talk"));
  EXPECT_DOUBLE_EQ(now(), 5.0);
  EXPECT_TRUE(session().playbackState().isPlaying());
  // Much longer than the stretched segment: without the stop, the position would be near 5.5 s and
  // the upper bound would fail.
  play(500ms);
  EXPECT_FALSE(session().playbackState().isPlaying());
  EXPECT_GE(now(), 5.05);
  EXPECT_LE(now(), 5.15) << "stopped within one tick of the player";

  // The file lasts 6 s, so this segment lies wholly outside it. The position may rest at the end
  // but must not pass it.
  model_->playTranscriptionSegment(spokenSegment(7.0, 8.0));
  play(500ms);
  EXPECT_LE(now(), 6.0) << "a segment after the media's end plays nothing beyond it";
}

TEST_F(TranscriptPlaybackFlowTest, AVideoSegmentIsHandedToThePreviewPane) {
  const QString movie = home_.file("media/talk.mp4");
  // The text content is enough because this path looks at the .mp4 name and never opens an audio
  // player on the file.
  home_.write("media/talk.mp4", "not decoded here");
  select(movie);
  model_->playTranscriptionSegment(spokenSegment(1.5, 2.5));
  const auto& request = model_->transcribeMediaPreviewPlaybackRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->itemID, QStringLiteral("source"));
  EXPECT_EQ(request->startTime, 1.5);
  EXPECT_EQ(request->endTime, 2.5);
  // No cuts are involved, so the span is given by startTime and endTime alone and the segment list
  // stays empty.
  EXPECT_TRUE(request->segments.isEmpty());
  EXPECT_EQ(request->expectedURLPath, movie);
  // The session must stay idle and no audio player may be loaded; otherwise the sound would play
  // here as well as in the pane.
  EXPECT_FALSE(session().playbackState().isPlaying());
  EXPECT_EQ(model_->playbackService().audioPlayer(), nullptr);
}

TEST_F(TranscriptPlaybackFlowTest, TheCutPreviewPlaysOnlyWhatIsKept) {
  select(wav("media/talk.wav", 4.0));
  // The cut from 0.5 to 2.5 covers the segment from 1.0 to 2.0 completely. No kept span is left,
  // so not even a player is loaded.
  model_->playTranscriptCutLightweightPreview(spokenSegment(1.0, 2.0), {removedSpan(0.5, 2.5)});
  EXPECT_FALSE(session().playbackState().isPlaying()) << "the whole segment is removed";
  EXPECT_EQ(model_->playbackService().audioPlayer(), nullptr);

  // Two spans are kept, 1.0 to 1.2 and 1.8 to 2.0, which is 0.4 s of sound in all. Positions below
  // are still in source time, not in the time of the shortened result.
  model_->playTranscriptCutLightweightPreview(spokenSegment(1.0, 2.0), {removedSpan(1.2, 1.8)});
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Cut preview"));
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::transcriptionSource);
  EXPECT_TRUE(session().playbackState().isPlaying());
  // Playing straight through would reach about 1.4 s. A position of 1.8 or more is possible only
  // if playback jumped from the end of the first kept span to the start of the second.
  play(400ms);
  EXPECT_GE(now(), 1.8) << "the removed span is skipped";
  play(1000ms);
  EXPECT_FALSE(session().playbackState().isPlaying());
  EXPECT_GE(now(), 2.0);
  EXPECT_LE(now(), 2.15) << "stopped within one tick after the last kept span";
}

TEST_F(TranscriptPlaybackFlowTest, TheToggleStartsPausesAndResumesTheSource) {
  select(wav("media/talk.wav", 3.0));
  model_->toggleSelectedTranscriptionAudioPreview();
  EXPECT_TRUE(model_->isPreviewingSelectedTranscriptionAudio());
  play(500ms);
  // The second press pauses: the state becomes ready and the position is kept for the next press.
  model_->toggleSelectedTranscriptionAudioPreview();
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  const double paused = now();
  // Guards the comparison at the end. If the pause had happened at 0, a restart from the beginning
  // would look the same as a resume.
  ASSERT_GT(paused, 0.3);
  model_->toggleSelectedTranscriptionAudioPreview();
  EXPECT_TRUE(model_->isPreviewingSelectedTranscriptionAudio());
  EXPECT_DOUBLE_EQ(now(), paused) << "resumed where it paused";
}

// A history entry's source: pressed while it plays it pauses, while ready it resumes; another
// entry starts anew under its own request, title and source; a source file that is gone plays
// the engine's audio copy.
TEST_F(TranscriptPlaybackFlowTest, HistoryEntriesPlayPauseResumeAndFallBackToTheAudioCopy) {
  TranscriptionHistoryEntry first;
  first.id = QStringLiteral("tr_1");
  first.requestID = QStringLiteral("req_1");
  first.sourceDisplayName = QStringLiteral("Interview");
  first.sourceMediaURL = QUrl::fromLocalFile(wav("media/interview.wav", 3.0));
  model_->toggleTranscriptionHistoryPlayback(first);
  // The source value carries the entry's id, so two history entries are different sources even
  // though both are played from the history.
  EXPECT_EQ(session().currentPlaybackSource(),
            PlaybackSource::transcriptionHistorySource(QStringLiteral("tr_1")));
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Interview"));
  // Playing an entry also puts its request id into the shown state; the second entry below must
  // replace it.
  EXPECT_EQ(model_->state().requestID, QStringLiteral("req_1"));
  EXPECT_TRUE(session().playbackState().isPlaying());
  play(500ms);
  model_->toggleTranscriptionHistoryPlayback(first);
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  const double paused = now();
  ASSERT_GT(paused, 0.3);
  model_->toggleTranscriptionHistoryPlayback(first);
  EXPECT_TRUE(session().playbackState().isPlaying());
  EXPECT_DOUBLE_EQ(now(), paused) << "resumed where it paused";

  TranscriptionHistoryEntry second;
  second.id = QStringLiteral("tr_2");
  second.requestID = QStringLiteral("req_2");
  second.sourceDisplayName = QStringLiteral("Lecture");
  // This file is never created, so only the path in sourceArtifact can be played.
  second.sourceMediaURL = QUrl::fromLocalFile(home_.file("media/gone.wav"));
  const QString copy = wav("engine/lecture.wav", 2.0);
  ArtifactSnapshot artifact;
  artifact.path = copy;
  artifact.mediaType = QStringLiteral("audio/wav");
  second.sourceArtifact = artifact;
  model_->toggleTranscriptionHistoryPlayback(second);
  EXPECT_EQ(session().currentPlaybackSource(),
            PlaybackSource::transcriptionHistorySource(QStringLiteral("tr_2")));
  EXPECT_EQ(session().playerTitle(), QStringLiteral("Lecture"));
  EXPECT_EQ(model_->state().requestID, QStringLiteral("req_2"));
  EXPECT_EQ(session().currentPlaybackPath(), copy);
  EXPECT_TRUE(session().playbackState().isPlaying());
  // The first entry was already past 0.3 s and playing, so a position under 0.1 shows that neither
  // its position nor its player state was carried over.
  EXPECT_LT(now(), 0.1) << "another entry starts from its beginning";
}

TEST_F(TranscriptPlaybackFlowTest, ADeletedSourcePlaysTheEnginesCopyAndRestoreReloadsIt) {
  const QString source = wav("media/talk.wav", 2.0);
  const QString copy = wav("engine/copy.wav", 2.0);
  select(source);
  TranscriptResult transcript;
  // The transcript names the selected file as its source. That ties the engine's copy in
  // sourceArtifact to the current selection.
  transcript.sourceMediaURL = QUrl::fromLocalFile(source);
  ArtifactSnapshot artifact;
  artifact.path = copy;
  artifact.mediaType = QStringLiteral("audio/wav");
  transcript.sourceArtifact = artifact;
  SidecarDisplayState state = model_->state();
  state.lastTranscript = transcript;
  model_->setState(state);
  // Removed only after the selection and the transcript are in place, so the model meets a file
  // that disappeared later.
  QFile::remove(source);

  model_->previewSelectedTranscriptionAudio();
  EXPECT_EQ(session().currentPlaybackPath(), copy);
  EXPECT_TRUE(session().playbackState().isPlaying());
  // The player's address is kept to tell a reload from a no-op: an unchanged pointer with playback
  // still running means restore left the loaded file alone.
  AudioFilePlayer* loaded = model_->playbackService().audioPlayer();
  model_->restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded();
  EXPECT_EQ(model_->playbackService().audioPlayer(), loaded) << "it already holds the source";
  EXPECT_TRUE(session().playbackState().isPlaying());

  // Another file takes over the player, so the next restore has real work to do: it must bring
  // back both the transcription source and the copy's path.
  model_->toggleAudioArtifact(wav("other.wav", 1.0), QStringLiteral("Other"));
  model_->restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded();
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::transcriptionSource);
  EXPECT_EQ(session().currentPlaybackPath(), copy);
  EXPECT_FALSE(session().playbackState().isPlaying()) << "restored, not played";
}

// A streamed preview whose file has arrived holds that file: restoring the source does not load
// it again over the stream.
TEST_F(TranscriptPlaybackFlowTest, AFileHeldByTheStreamPlayerIsNotLoadedAgain) {
  const QString source = wav("media/talk.wav", 2.0);
  select(source);
  // Starts a stream without loading a file. The two session setters below then describe it as
  // holding the selected source, the state in which restore must do nothing.
  ASSERT_TRUE(model_->playbackService().startStreamingPCMPlayback(24000, 1));
  session().setCurrentPlaybackSource(PlaybackSource::transcriptionSource);
  session().setCurrentPlaybackPath(source);

  model_->restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded();
  // Loading the file would leave stream mode and create an audio player, so mode, node and player
  // are checked together.
  EXPECT_EQ(model_->playbackService().mode(), PlaybackService::Mode::stream);
  EXPECT_NE(model_->playbackService().audioPlayerNode(), nullptr);
  EXPECT_EQ(model_->playbackService().audioPlayer(), nullptr) << "the file was loaded again";
}

TEST_F(TranscriptPlaybackFlowTest, ARepairedClipPlaysTheCachedMediaOfItsPrefixElseTheLast) {
  // Writes a one second file and wraps it in a result whose artifact states the same duration.
  const auto media = [this](const QString& name) {
    SpeechResult result(QUrl::fromLocalFile(wav(name, 1.0)), {}, {}, {}, {}, {},
                        ArtifactSnapshot{{}, {}, {}, {}, 1.0, {}, {}}, {});
    return result;
  };
  SidecarDisplayState state = model_->state();
  state.lastTranscriptRepairMedia = media("last.wav");
  // The part of the key before the bar is what a prefix must equal. "clip-1" therefore finds this
  // entry, while "clip" only begins the key and falls back to the last repair.
  state.transcriptRepairMediaCache.insert(QStringLiteral("clip-1|model=m"), media("cached.wav"));
  model_->setState(state);

  struct Case {
    const char* name;
    std::optional<QString> prefix;
    const char* played;
  };
  const Case cases[] = {
      {"matching prefix", QStringLiteral("clip-1"), "cached.wav"},
      {"no match", QStringLiteral("clip-2"), "last.wav"},
      {"a prefix that only begins the key", QStringLiteral("clip"), "last.wav"},
      {"no prefix", std::nullopt, "last.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases play the same last.wav, so playback is stopped first to keep one case's player
    // and position out of the next.
    model_->stopPlayback();
    // The segment's 3 to 4 s lie beyond the one second clip. Starting at 0.0 shows that these
    // times belong to the source and are not applied to the replacement.
    model_->playTranscriptRepairMediaSegment(spokenSegment(3.0, 4.0), c.prefix);
    EXPECT_EQ(session().currentPlaybackPath(), home_.file(QString::fromLatin1(c.played)));
    EXPECT_EQ(session().playerTitle(), QStringLiteral("Repaired media"));
    EXPECT_DOUBLE_EQ(now(), 0.0) << "the whole replacement clip, from its start";
    EXPECT_TRUE(session().playbackState().isPlaying());
  }
}

TEST_F(TranscriptPlaybackFlowTest, ARefusedMicrophoneNamesNoOtherPlatform) {
  test::runTask(model_->startTranscriptClipRecording(1, 2));
  EXPECT_EQ(model_->state().errorCode,
            QStringLiteral("transcript_clip_recording_permission_denied"));
  EXPECT_EQ(model_->state().suggestion,
            QStringLiteral("Enable microphone permission for Ondara in system settings, then try "
                           "recording again."));
  // A refusal must not leave the recording flag set, or the workspace would show a recording that
  // never began.
  EXPECT_FALSE(model_->state().isRecordingTranscriptClip);
}

}  // namespace
}  // namespace ondara::core
