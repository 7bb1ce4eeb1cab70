// The playback service on Qt Multimedia: a file, ranges and a stream reach their ends. Runs only
// where the system lists an audio output (the test command starts a PulseAudio null sink).
#include "core/playback/qt_audio_output.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "core/playback/playback_service.hpp"
#include "core/support/clock.hpp"
#include "support/event_wait.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

// Runs the service on the real output and the system clock, so the tests wait for events instead
// of moving time. The service is created in SetUp() and declared after the output and the cache it
// is built from, which therefore outlive it.
class QtAudioOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp() also keeps the test body from running, so service_ is not used while it
    // is still null.
    if (!QtAudioOutput::hasOutputDevice()) GTEST_SKIP() << "no audio output device";
    service_ = std::make_unique<PlaybackService>(output_, systemClock(), cache_);
    service_->onPlaybackFinished = [this] { ++finished_; };
    tone_ = dir_.filePath("tone.wav");
    test::writeToneWav(tone_, 0.6, 24000);
  }

  QTemporaryDir dir_;
  QtAudioOutput output_;
  WaveformSampleCache cache_;
  std::unique_ptr<PlaybackService> service_;
  QString tone_;
  int finished_ = 0;
};

TEST_F(QtAudioOutputTest, AFilePlaysToItsEnd) {
  ASSERT_TRUE(service_->loadFile(tone_));
  EXPECT_NEAR(service_->playbackDuration(), 0.6, 1e-9) << "known when the load returns";
  ASSERT_TRUE(service_->play());
  ASSERT_TRUE(test::spinUntil([this] { return finished_ == 1; })) << finished_;
  EXPECT_DOUBLE_EQ(service_->playbackProgress(), 1.0);
  EXPECT_FALSE(service_->loadFile(dir_.filePath("missing.wav")));
}

TEST_F(QtAudioOutputTest, ARangeEndsOnce) {
  ASSERT_TRUE(service_->loadFile(tone_));
  // The range ends 0.3 s before the file does, so a finish at the right place can be told from the
  // natural end.
  ASSERT_TRUE(service_->play(QList<PlaybackTimeRange>{{0.1, 0.3}}));
  ASSERT_TRUE(test::spinUntil([this] { return finished_ == 1; })) << finished_;
  EXPECT_FALSE(service_->isPlaying());
  // The lower bound leaves 0.05 s for a position that is reported slightly behind the end of the
  // range.
  EXPECT_GE(service_->audioPlayer()->currentTime(), 0.25);
  // A second end would come from the player's own timer: time enough for it to fire.
  QTest::qWait(300);
  EXPECT_EQ(finished_, 1);
}

TEST_F(QtAudioOutputTest, AStreamDrainsThenFinishes) {
  ASSERT_TRUE(service_->startStreamingPCMPlayback(24000, 1));
  // 24000 / 5 = 4800 frames of 2 bytes each, which is 0.2 s of mono audio and the time expected at
  // the end.
  ASSERT_TRUE(service_->appendStreamingPCM16(QByteArray(24000 / 5 * 2, '\1'), 24000, 1));
  service_->finishStreamingPCMPlayback();
  ASSERT_TRUE(test::spinUntil([this] { return finished_ == 1; })) << finished_;
  EXPECT_DOUBLE_EQ(service_->currentPlaybackTime(), 0.2);
}

TEST_F(QtAudioOutputTest, AnEmptyFileEndsAtOnce) {
  const QString empty = dir_.filePath("empty.wav");
  test::writeSilentWav(empty, 0.0);
  ASSERT_TRUE(service_->loadFile(empty));
  EXPECT_DOUBLE_EQ(service_->playbackDuration(), 0.0);
  // With a length of zero, play() still succeeds and the end is reported through the event loop,
  // so callers need no special case.
  ASSERT_TRUE(service_->play());
  EXPECT_TRUE(test::spinUntil([this] { return finished_ == 1; })) << finished_;
  EXPECT_FALSE(service_->isPlaying());
}

TEST_F(QtAudioOutputTest, AStreamPlaysOnAfterItsEngineStartsAgain) {
  // Works on the stream player directly, without the service, which would otherwise handle
  // restarts itself.
  std::unique_ptr<AudioStreamPlayer> player = output_.makeStreamPlayer(24000, 1);
  ASSERT_NE(player, nullptr);
  // 2400 frames at 24000 Hz last a tenth of a second.
  const auto tenth = [] {
    FloatPcmBuffer buffer;
    buffer.channels.assign(1, std::vector<float>(2400, 0.1F));
    return buffer;
  };
  int completed = 0;
  ASSERT_TRUE(player->startEngine(nullptr));
  player->schedule(tenth(), [&] { ++completed; });
  player->play();
  ASSERT_TRUE(test::spinUntil([&] { return completed == 1; })) << completed;

  // As after a configuration change that stopped the engine.
  ASSERT_TRUE(player->startEngine(nullptr));
  // The second callback can only come if the restarted engine really takes and plays new buffers.
  player->schedule(tenth(), [&] { ++completed; });
  player->play();
  EXPECT_TRUE(test::spinUntil([&] { return completed == 2; })) << completed;
  EXPECT_GT(player->playedSampleTime().value_or(0), 0);
  player->stopEngine();
}

}  // namespace
}  // namespace ondara::core
