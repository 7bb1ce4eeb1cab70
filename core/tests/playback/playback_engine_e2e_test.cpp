// Playback of what the real engine generates, through the view model on the null output: a
// generated file, a streamed preview and a two-segment job previewed segment by segment.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/api/speech_segment_result.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/event_wait.hpp"
#include "support/fake_sidecar.hpp"
#include "support/null_playback.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Lays out a model in the form of a Hugging Face cache: refs/main names a snapshot, and the folder
// of that name holds the files. The name in both places must match, or the reference leads
// nowhere. It returns its argument so that it can be called inside a member initialiser, before
// the engine is constructed.
const test::CoreHome& withSpeechModel(const test::CoreHome& home) {
  const QString repo = QStringLiteral(
      ".ondara/models/hf-cache/models--mlx-community--Qwen3-TTS-12Hz-0.6B-Base-8bit");
  home.write(repo + QStringLiteral("/refs/main"), "fixture0001");
  const nlohmann::json config = {{"family", "qwen3_tts"}, {"sample_rate", 24000}};
  home.write(repo + QStringLiteral("/snapshots/fixture0001/config.json"),
             QByteArray::fromStdString(config.dump()));
  // Filler bytes in place of real weights.
  home.write(repo + QStringLiteral("/snapshots/fixture0001/model.safetensors"),
             QByteArray(4096, '\x01'));
  return home;
}

// Joins a real engine to a view model on the null output. The view model itself is given a fake
// sidecar; the tests call the engine through client_ and hand the results over. The order of the
// members matters: the home folder comes first, then the engine that reads it, then the playback
// parts, and the view model last, so it is destroyed before what it was built from.
class PlaybackEngineTest : public ::testing::Test {
 protected:
  PlaybackEngineTest() : defaults_(home_.file("config/settings.json")) {
    // Built in the body, when every member it draws on has been constructed.
    model_ = std::make_unique<AppViewModel>(std::make_shared<test::FakeSidecar>(playback_.clock),
                                            AppSelectionPreferences(defaults_),
                                            playback_.environment(defaults_));
  }

  // One request shape for the tests that generate a single text; only the text differs.
  SpeechGenerationRequest request(const QString& text) const {
    return SpeechGenerationRequest(QStringLiteral("qwen3-tts"), {}, QStringLiteral("default"), {},
                                   text, {}, {}, 1.0, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
  }

  void play(std::chrono::milliseconds span) { playback_.play(span); }

  AppViewModel& vm() { return *model_; }
  PlaybackSessionModel& session() { return model_->playbackSession(); }

  test::CoreHome home_;
  // The initialiser writes the model files first, so they are in place when the engine is
  // constructed.
  test::EngineRunner engine_{withSpeechModel(home_)};
  URLSessionSidecarHTTPClient client_;
  test::NullPlayback playback_;
  // A short name for the output inside playback_, so it has to be declared after it.
  NullAudioOutput& output_ = playback_.output;
  UserDefaults defaults_;
  std::unique_ptr<AppViewModel> model_;
};

TEST_F(PlaybackEngineTest, AGeneratedResultLoadsPlaysToItsEndAndRests) {
  const SpeechResult result = AppViewModel::normalizedSpeechResult(
      test::runTask(client_.createSpeech(engine_.baseURL(), request("Hello from the harbour."))));
  session().setCurrentPlaybackSource(PlaybackSource::speechGeneration);
  vm().loadSpeechResultForPlayback(result);
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  // The waveform is worked out in the background, so the test waits for its 144 samples and does
  // not expect them right after loading.
  ASSERT_TRUE(
      test::spinUntil([this] { return session().playbackWaveformSamples().size() == 144; }));
  const double duration = vm().playbackService().duration();
  // Rules out an empty or nearly empty result, with which the checks after playback would show
  // little.
  ASSERT_GT(duration, 0.2);
  vm().playCurrentSpeech();
  // Plays a little past the end: a file of 1.234 s gives 1234 + 300 = 1534 ms. The margin also
  // covers the fraction lost in the cast.
  play(std::chrono::milliseconds(static_cast<int>(duration * 1000) + 300));
  // At its end the player returns to ready and leaves the progress at full, not at the start.
  EXPECT_EQ(session().playbackState(), PlaybackState::ready());
  EXPECT_DOUBLE_EQ(vm().playbackDisplay().progress(), 1.0);
}

TEST_F(PlaybackEngineTest, AStreamedPreviewPlaysAndItsResultLoadsOnceDrained) {
  // Clears earlier playback before the first chunk can arrive.
  vm().resetPlaybackForStreamingPreview();
  SpeechStreamCallbacks callbacks;
  int chunks = 0;
  // Captures local variables by reference, which holds because runTask below returns only after
  // the stream has finished.
  callbacks.onAudioChunk = [&](QByteArray audio, qint64 sampleRate) {
    ++chunks;
    vm().appendStreamingPreviewAudio(audio, static_cast<int>(sampleRate));
  };
  const SpeechResult result = AppViewModel::normalizedSpeechResult(test::runTask(
      client_.createSpeechStream(engine_.baseURL(), request("A short streamed line."), callbacks)));
  ASSERT_GT(chunks, 0) << engine_.output().toStdString();
  // Playing already, with no call to start it: the appended chunks did that.
  EXPECT_EQ(session().playbackState(), PlaybackState::playing());
  EXPECT_GT(output_.recordedStreamFrames(), 0);
  // Set before the stream is finished, since the result is picked up once the remaining audio has
  // been played.
  vm().pendingStreamingPreviewSpeechResult = result;
  vm().playbackService().finishStreamingPCMPlayback();
  // Finishing says that no more audio will come; what is already queued is still played before the
  // switch to the file.
  EXPECT_EQ(vm().playbackService().mode(), PlaybackService::Mode::stream) << "still draining";
  // Runs past the whole streamed length, so the queue is empty and the result has been loaded.
  play(std::chrono::milliseconds(
      static_cast<int>(vm().playbackService().playbackDuration() * 1000) + 300));
  EXPECT_EQ(vm().playbackService().mode(), PlaybackService::Mode::file);
  EXPECT_EQ(session().currentPlaybackPath(), result.audioURL.toLocalFile());
  // Emptied when loaded, so the same result is not loaded a second time.
  EXPECT_FALSE(vm().pendingStreamingPreviewSpeechResult);
}

TEST_F(PlaybackEngineTest, ATwoSegmentJobIsPreviewedThenContinuesInTheMergedFile) {
  SpeechSegmentDraftItem first(QStringLiteral("seg_1"), {}, {}, {}, {}, {}, {}, {});
  first.text = QStringLiteral("The first part of the story.");
  SpeechSegmentDraftItem second(QStringLiteral("seg_2"), QStringLiteral("And here is how it ends."),
                                {}, {}, {}, {}, {}, {});
  const SpeechSegmentsRequest segments(QStringLiteral("qwen3-tts"), {}, QStringLiteral("default"),
                                       {}, {first, second}, 0, false, {}, {}, 1.0, {}, {}, {}, {},
                                       {}, {}, {}, {}, {}, false, {});
  JobResponse job = test::runTask(client_.submitSpeechSegmentJob(engine_.baseURL(), segments));
  // Ties the preview to this job before the first poll hands over a segment.
  vm().beginSpeechSegmentsPreview(job.id);

  QStringList played;
  // A job that never ends leaves the loop here and then fails the status check below, instead of
  // hanging the test run.
  const auto deadline = std::chrono::steady_clock::now() + test::kWaitLimit;
  while (isActive(job.status) && std::chrono::steady_clock::now() < deadline) {
    QThread::msleep(20);
    job = test::runTask(client_.getJobStatus(engine_.baseURL(), job.id));
    // Every poll hands over the job's result as it stands, including polls where no new segment is
    // ready.
    vm().previewCompletedSpeechSegment(makeSpeechSegmentResult(job.id, job.requestID, job.result));
    // Notes each source once, though the same one is seen on many polls.
    if (const auto& source = session().currentPlaybackSource();
        source && !played.contains(source->identity)) {
      played << source->identity;
    }
  }
  // Also catches a job that failed or ran out of time; the engine's output goes into the message.
  ASSERT_EQ(job.status, JobStatus::completed) << engine_.output().toStdString();
  ASSERT_FALSE(played.isEmpty()) << "the first segment played while the job ran";
  const SpeechSegmentResult result = makeSpeechSegmentResult(job.id, job.requestID, job.result);
  // Both the artifact and its path are optional, and both are dereferenced below.
  ASSERT_TRUE(result.mergedArtifact && result.mergedArtifact->path);
  // Moves playback on by 300 ms, so that there is a position to carry over into the merged file.
  play(300ms);

  SpeechResult merged(QUrl::fromLocalFile(*result.mergedArtifact->path), {},
                      QStringLiteral("qwen3-tts"), QStringLiteral("default"), {}, {},
                      *result.mergedArtifact, result);
  // Switches from the segment to the merged file in the middle of playback, and answers true when
  // the preview could be carried on.
  ASSERT_TRUE(vm().finishSpeechSegmentsPreview(AppViewModel::normalizedSpeechResult(merged)));
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::speechGeneration);
  EXPECT_EQ(session().currentPlaybackPath(), *result.mergedArtifact->path);
  // The switch must not stop the sound or fall back to ready.
  EXPECT_EQ(session().playbackState(), PlaybackState::playing());
  // 300 ms were played, so a restart from zero would fail here, while the limit of 0.25 leaves 50
  // ms of slack.
  EXPECT_GT(vm().playbackService().currentPlaybackTime(), 0.25) << "at the spoken position";
}

}  // namespace
}  // namespace ondara::core
