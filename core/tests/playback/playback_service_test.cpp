// The shared player on the null output and a manual clock: files, ranges, seeks, streamed PCM,
// waveform requests; the session, display and meter models.
#include "core/playback/playback_service.hpp"

#include <gtest/gtest.h>

#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <thread>

#include "core/support/clock.hpp"
#include "core/viewmodel/playback_models.hpp"
#include "support/event_wait.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Delivers what is queued; the null output plays on the manual clock, on this thread.
void settle() { test::drainEvents(); }

// Fixture with one service on a null output. The service is built from the output, the clock and
// the cache, so those three are declared before it, which also makes it the first of the four to
// be destroyed. The cache gets generate() in place of a real file reader, so waveform tests choose
// when a result is ready and what it holds.
class PlaybackServiceTest : public ::testing::Test {
 protected:
  PlaybackServiceTest()
      : output_(clock_),
        cache_([this](const QString& path, qint64 count, const WaveformCancelFlag& cancelled) {
          return generate(path, count, cancelled);
        }),
        service_(output_, clock_, cache_) {
    // With auto advance off, time moves only when a test advances the clock, so positions can be
    // checked against exact spans.
    clock_.setAutoAdvance(false);
    service_.onPlaybackFinished = [this] { ++finished_; };
    fiveSeconds_ = dir_.filePath("five.wav");
    test::writeToneWav(fiveSeconds_, 5.0, 8000);
  }

  // Moves the clock on in ticks of the progress timer.
  void play(std::chrono::milliseconds span) {
    // The span is rounded up to whole ticks: play(250ms) moves the clock by 300 ms. Events are
    // delivered after each tick, so an end or a change of range is handled before time goes on; a
    // single large jump would leave them all until afterwards.
    for (auto done = 0ms; done < span; done += 100ms) {
      clock_.advance(100ms);
      settle();
    }
  }

  // Stands in for reading a file and runs on a worker while the test thread carries on. The bar
  // value tells the files apart: 0.5 for second.wav, 1.0 for another path.
  std::optional<QList<double>> generate(const QString& path, qint64 count,
                                        const WaveformCancelFlag& cancelled) {
    // Set before the wait, so a test that sees it knows the request is running and not merely
    // queued.
    generateStarted_.store(true);
    while (holdGenerate_.load() && !(cancelled && cancelled->load())) std::this_thread::yield();
    // A cancelled call leaves the loop early but still returns bars, not nullopt. Whether they
    // reach a caller is therefore decided outside this function, which is what the delivery tests
    // check.
    return QList<double>(count, path.endsWith("second.wav") ? 0.5 : 1.0);
  }

  QTemporaryDir dir_;
  ManualClock clock_;
  NullAudioOutput output_;
  WaveformSampleCache cache_;
  PlaybackService service_;
  QString fiveSeconds_;
  // Counts calls of onPlaybackFinished; tests compare it to prove that an end was reported once or
  // not at all.
  int finished_ = 0;
  // Both flags are atomic because the test thread and the thread inside generate() use them at the
  // same time.
  std::atomic<bool> holdGenerate_{false};
  std::atomic<bool> generateStarted_{false};
};

TEST_F(PlaybackServiceTest, LoadsAFileMeasuredAndNotPlaying) {
  ASSERT_TRUE(service_.loadFile(fiveSeconds_));
  EXPECT_EQ(service_.mode(), PlaybackService::Mode::file);
  EXPECT_DOUBLE_EQ(service_.playbackDuration(), 5.0);
  EXPECT_FALSE(service_.isPlaying());
  // A failed load does not keep the earlier file: the service falls back to idle, and play() then
  // has nothing to start.
  EXPECT_FALSE(service_.loadFile(dir_.filePath("missing.wav")));
  EXPECT_EQ(service_.mode(), PlaybackService::Mode::idle);
  EXPECT_FALSE(service_.play());
}

TEST_F(PlaybackServiceTest, PlaysToTheNaturalEndOnceThenRewindsOnPlay) {
  service_.loadFile(fiveSeconds_);
  ASSERT_TRUE(service_.play());
  play(2000ms);
  // The tolerance is a little more than one 100 ms tick, since the position may lag by that much.
  // The progress below is 2.0 / 5.0 = 0.4, and 0.11 s of 5 s is about 0.022, within its 0.03.
  EXPECT_NEAR(service_.currentPlaybackTime(), 2.0, 0.11);
  EXPECT_NEAR(service_.playbackProgress(), 0.4, 0.03);
  // Together with the first span this makes 5.5 s on a 5 s file. The ticks after the end would
  // show up as a second finish if the end were reported again.
  play(3500ms);
  EXPECT_EQ(finished_, 1);
  EXPECT_DOUBLE_EQ(service_.playbackProgress(), 1.0);
  EXPECT_EQ(service_.mode(), PlaybackService::Mode::file) << "the file stays loaded";
  ASSERT_TRUE(service_.play());
  EXPECT_EQ(service_.currentPlaybackTime(), 0) << "play after the end starts again";
}

TEST_F(PlaybackServiceTest, AQueuedEndOfAnEarlierFileDoesNotEndTheNextOne) {
  AudioFilePlayer* first = service_.loadFile(fiveSeconds_);
  ASSERT_TRUE(first);
  // This end is still undelivered when the next load replaces the player. Since the new player may
  // sit at the same address, comparing pointers would not be enough to recognise the signal as
  // stale.
  Q_EMIT first->finished();
  // The same file again: the new player is likely to take the freed player's address.
  ASSERT_TRUE(service_.loadFile(fiveSeconds_));
  ASSERT_TRUE(service_.play());
  // A stale end that was not dropped would arrive here, after play(), and stop the new player.
  settle();
  EXPECT_EQ(finished_, 0);
  EXPECT_TRUE(service_.isPlaying());
  EXPECT_DOUBLE_EQ(service_.playbackProgress(), 0);
}

TEST_F(PlaybackServiceTest, RangesAreCleanedSortedAndEndOnce) {
  service_.loadFile(fiveSeconds_);
  // The reversed range and the one that starts below zero are both dropped, leaving 3 to 4. Had
  // the second survived, sorting would have put it first and the position would not be 3.
  ASSERT_TRUE(service_.play(QList<PlaybackTimeRange>{{2, 1}, {-1, 0.005}, {3, 4}}));
  EXPECT_DOUBLE_EQ(service_.currentPlaybackTime(), 3.0);
  play(1500ms);
  EXPECT_EQ(finished_, 1);
  EXPECT_FALSE(service_.isPlaying());
  EXPECT_NEAR(service_.audioPlayer()->currentTime(), 4.0, 0.11);
  // The file still has a second left after the range. A player that was not stopped at 4 would now
  // run on to the end of the file and report a second finish.
  play(1000ms);
  EXPECT_EQ(finished_, 1) << "called once";

  ASSERT_TRUE(service_.play()) << "the ranges are cleared: play goes on from 4";
  play(300ms);
  // More than 4.1 proves that playback moved on from the end of the range, and neither went back
  // to 3 nor stopped at 4 again.
  EXPECT_GT(service_.currentPlaybackTime(), 4.1);
}

TEST_F(PlaybackServiceTest, AllInvalidRangesChangeNothing) {
  service_.loadFile(fiveSeconds_);
  service_.seek(1.0);
  // The second range runs forwards and lies inside the file, but at 5 ms it is too short to count.
  // With no range left the call fails before it touches the position set by the seek.
  EXPECT_FALSE(service_.play(QList<PlaybackTimeRange>{{2, 1}, {1, 1.005}}));
  EXPECT_DOUBLE_EQ(service_.currentPlaybackTime(), 1.0);
  EXPECT_FALSE(service_.isPlaying());
}

TEST_F(PlaybackServiceTest, OutOfOrderRangesPlayInOrderAndResumeRealigns) {
  service_.loadFile(fiveSeconds_);
  ASSERT_TRUE(service_.play(QList<PlaybackTimeRange>{{3, 3.5}, {1, 1.5}}));
  EXPECT_DOUBLE_EQ(service_.currentPlaybackTime(), 1.0);
  // The first range lasts 0.5 s, so 600 ms carries playback past 1.5, where the service must jump
  // to 3 and not play the gap.
  play(600ms);
  EXPECT_GE(service_.currentPlaybackTime(), 3.0) << "moved on to the second range";
  service_.pause();
  const double paused = service_.currentPlaybackTime();
  ASSERT_TRUE(service_.play());
  EXPECT_DOUBLE_EQ(service_.currentPlaybackTime(), paused) << "inside a range it stays";
  // At most 0.5 s of the second range is left, so 800 ms is enough to end it.
  play(800ms);
  EXPECT_EQ(finished_, 1);

  // Past every range (the file played on to its end): resume starts at the first range.
  ASSERT_TRUE(service_.play(QList<PlaybackTimeRange>{{0.5, 1}}));
  service_.pause();
  // The position is set on the player itself because service_.seek() would cancel the ranges, and
  // resume would then have nothing to realign to.
  service_.audioPlayer()->setCurrentTime(4.0);
  ASSERT_TRUE(service_.play());
  EXPECT_DOUBLE_EQ(service_.currentPlaybackTime(), 0.5);
}

TEST_F(PlaybackServiceTest, SeeksClampAndEndRangePlayback) {
  service_.seek(2.0);
  EXPECT_EQ(service_.currentPlaybackTime(), 0) << "nothing loaded, nothing changes";
  service_.loadFile(fiveSeconds_);
  service_.seek(99);
  // A seek past the end lands 0.01 s before it, so the file is still playable from there and does
  // not count as finished.
  EXPECT_DOUBLE_EQ(service_.currentPlaybackTime(), 4.99);
  service_.seek(-3);
  EXPECT_DOUBLE_EQ(service_.currentPlaybackTime(), 0);
  service_.seekToProgress(0.5);
  EXPECT_DOUBLE_EQ(service_.currentPlaybackTime(), 2.5);
  ASSERT_TRUE(service_.play(QList<PlaybackTimeRange>{{1, 2}}));
  // The target lies outside the range 1 to 2. If the range were still in force, playback would not
  // run on from 3 to 5.
  service_.seek(3.0);
  // Two seconds are left from 3.0, so 2.5 s reaches the end of the file with five ticks to spare.
  play(2500ms);
  EXPECT_EQ(finished_, 1) << "the seek cancelled the range: the file played to its end";
  EXPECT_DOUBLE_EQ(service_.currentPlaybackTime(), 5.0);
}

TEST_F(PlaybackServiceTest, PlayUntilStopsAtTheEndTime) {
  service_.loadFile(fiveSeconds_);
  ASSERT_TRUE(service_.play(std::optional<double>(1.0)));
  // This passes the end time by half a second, while the 5 s file on its own would still be
  // playing.
  play(1500ms);
  EXPECT_EQ(finished_, 1);
  EXPECT_FALSE(service_.isPlaying());
}

TEST_F(PlaybackServiceTest, VolumeIsOneWithNothingLoadedAndReachesBothPlayers) {
  EXPECT_DOUBLE_EQ(service_.volume(), 1.0);
  // With nothing loaded the call is accepted but not remembered: the file loaded next still
  // reports 1.0.
  service_.setVolume(0.3);
  service_.loadFile(fiveSeconds_);
  EXPECT_DOUBLE_EQ(service_.volume(), 1.0) << "a later player keeps its own volume";
  service_.setVolume(0.25);
  EXPECT_DOUBLE_EQ(service_.volume(), 0.25);
}

// Packs samples as little-endian 16-bit PCM, low byte first, whatever the byte order of the host.
// For example 7 becomes 07 00, and -32767, which is 0x8001, becomes 01 80.
QByteArray pcm16(const QList<qint16>& samples) {
  QByteArray bytes;
  for (qint16 sample : samples) {
    bytes.append(static_cast<char>(sample & 0xff));
    bytes.append(static_cast<char>((sample >> 8) & 0xff));
  }
  return bytes;
}

TEST_F(PlaybackServiceTest, StreamChunksAreCheckedAndConverted) {
  // streamChannels is the format the stream is opened with, while channels and rate are what the
  // chunk claims to be. A chunk that disagrees with the open stream is refused.
  struct Case {
    const char* name;
    int streamChannels;
    int channels;
    QByteArray chunk;
    int rate;
    bool accepted;
    qint64 frames;
  };
  // A frame takes 2 bytes per channel. Ten stereo bytes are 10 / 4 = 2 whole frames, and the 2
  // bytes left over are dropped. A lone byte on a mono stream is accepted without effect, but a
  // stereo chunk that holds only one sample is refused.
  const Case cases[] = {
      {"one byte: nothing scheduled", 1, 1, QByteArray(1, '\0'), 22050, true, 0},
      {"stereo chunk of one sample", 2, 2, pcm16({7}), 22050, false, 0},
      {"stereo 10 bytes: 2 frames, last sample dropped", 2, 2, pcm16({1, 2, 3, 4, 5}), 22050, true,
       2},
      {"another rate", 1, 1, pcm16({1, 2}), 24000, false, 0},
      {"mono chunk for a stereo stream", 2, 1, pcm16({1, 2}), 22050, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own output, so the recorded frame count starts at zero; the clock and the
    // cache can be shared.
    NullAudioOutput output(clock_);
    PlaybackService service(output, clock_, cache_);
    ASSERT_TRUE(service.startStreamingPCMPlayback(22050, c.streamChannels));
    auto* node = service.audioPlayerNode();
    EXPECT_EQ(service.appendStreamingPCM16(c.chunk, c.rate, c.channels), c.accepted);
    EXPECT_EQ(output.recordedStreamFrames(), c.frames);
    EXPECT_EQ(service.audioPlayerNode(), node) << "the stream was not restarted";
  }
}

TEST_F(PlaybackServiceTest, StreamSamplesAreScaledBy32767) {
  // Nothing was started before this, so the chunk's own rate and channel count set the format of
  // the stream.
  ASSERT_TRUE(service_.appendStreamingPCM16(pcm16({32767, -32767, 0}), 24000, 1))
      << "the first chunk starts the stream";
  ASSERT_EQ(output_.recordedStreamBuffers().size(), 1u);
  const auto& samples = output_.recordedStreamBuffers()[0].buffer.channels[0];
  // Full scale must come out as exactly 1: dividing by 32768 would give about 0.99997 and fail
  // here.
  EXPECT_FLOAT_EQ(samples[0], 1.0F);
  EXPECT_FLOAT_EQ(samples[1], -1.0F);
  EXPECT_EQ(service_.mode(), PlaybackService::Mode::stream);
  EXPECT_TRUE(service_.isStreamingPlayback());
}

TEST_F(PlaybackServiceTest, AChunkAfterFinishStillPlaysThenTheStreamEnds) {
  ASSERT_TRUE(service_.startStreamingPCMPlayback(1000, 1));
  // At 1000 Hz, 500 samples last 0.5 s, so the two chunks together make the 1.0 s expected below.
  ASSERT_TRUE(service_.appendStreamingPCM16(pcm16(QList<qint16>(500, 100)), 1000, 1));
  service_.finishStreamingPCMPlayback();
  // Finishing only marks that the stream may end once it has drained. Audio that comes later still
  // joins the queue and puts off the end.
  ASSERT_TRUE(service_.appendStreamingPCM16(pcm16(QList<qint16>(500, 100)), 1000, 1));
  EXPECT_DOUBLE_EQ(service_.playbackDuration(), 1.0);
  // At 0.6 s the first buffer has completed and the second is 0.1 s in. The end must wait until no
  // buffer is outstanding, not just for the first completion.
  play(600ms);
  EXPECT_EQ(finished_, 0) << "the second buffer is still playing";
  play(600ms);
  EXPECT_EQ(finished_, 1);
  EXPECT_DOUBLE_EQ(service_.playbackProgress(), 1.0);
  // 1.2 s have passed on the clock, but the reported time stops at the length of the queued audio.
  EXPECT_DOUBLE_EQ(service_.currentPlaybackTime(), 1.0);
  EXPECT_EQ(service_.mode(), PlaybackService::Mode::stream) << "kept until stop()";
}

TEST_F(PlaybackServiceTest, APausedStreamStaysSilentWhenAChunkArrives) {
  ASSERT_TRUE(service_.appendStreamingPCM16(pcm16(QList<qint16>(500, 100)), 1000, 1));
  // The first chunk started both the stream and its playback, with no call to play().
  ASSERT_TRUE(service_.audioPlayerNode()->isPlaying());
  service_.pause();
  ASSERT_TRUE(service_.appendStreamingPCM16(pcm16(QList<qint16>(500, 100)), 1000, 1));
  EXPECT_FALSE(service_.audioPlayerNode()->isPlaying()) << "the user paused it";
  EXPECT_DOUBLE_EQ(service_.playbackDuration(), 1.0) << "the chunk is queued all the same";
  // Resuming also lifts the hold that pause() put on arriving chunks, so the next one leaves the
  // node playing.
  service_.play();
  EXPECT_TRUE(service_.audioPlayerNode()->isPlaying());
  ASSERT_TRUE(service_.appendStreamingPCM16(pcm16(QList<qint16>(500, 100)), 1000, 1));
  EXPECT_TRUE(service_.audioPlayerNode()->isPlaying());
}

TEST_F(PlaybackServiceTest, ABufferPlayedBeforeStopDoesNotDrainTheNextStream) {
  ASSERT_TRUE(service_.startStreamingPCMPlayback(1000, 1));
  // 200 samples at 1000 Hz last 0.2 s, less than the 300 ms the clock moves next, so the buffer is
  // played out before stop().
  ASSERT_TRUE(service_.appendStreamingPCM16(pcm16(QList<qint16>(200, 100)), 1000, 1));
  // The buffer plays out; its completion is queued to this thread but not yet delivered.
  clock_.advance(300ms);
  service_.stop();
  ASSERT_TRUE(service_.startStreamingPCMPlayback(1000, 1));
  ASSERT_TRUE(service_.appendStreamingPCM16(pcm16(QList<qint16>(1000, 100)), 1000, 1));
  // From here the new stream ends as soon as its queue is empty. If the old completion were
  // counted against its single buffer, it would end at once.
  service_.finishStreamingPCMPlayback();
  settle();
  EXPECT_EQ(finished_, 0) << "the new stream's second of audio is still queued";
  // The new stream holds 1.0 s of audio, so its real end falls within this span.
  play(1100ms);
  EXPECT_EQ(finished_, 1);
}

TEST_F(PlaybackServiceTest, AStreamThatCannotStartLeavesTheServiceIdle) {
  output_.setStreamEngineStartFails(true);
  EXPECT_FALSE(service_.startStreamingPCMPlayback(24000, 1));
  EXPECT_EQ(service_.mode(), PlaybackService::Mode::idle);
  // An append while idle tries to start a stream by itself, and that start fails as well, so the
  // chunk is refused.
  EXPECT_FALSE(service_.appendStreamingPCM16(pcm16({1, 2}), 24000, 1));
}

TEST_F(PlaybackServiceTest, StopResetsEverythingWithoutFinishing) {
  service_.loadFile(fiveSeconds_);
  service_.play();
  play(500ms);
  // Created after the load, so it counts only the change that stop() makes, from 5 to 0.
  QSignalSpy durations(&service_, &PlaybackService::playbackDurationChanged);
  service_.stop();
  EXPECT_EQ(service_.mode(), PlaybackService::Mode::idle);
  EXPECT_EQ(service_.currentPlaybackTime(), 0);
  EXPECT_EQ(service_.playbackDuration(), 0);
  EXPECT_EQ(durations.count(), 1);
  EXPECT_EQ(finished_, 0);
}

TEST_F(PlaybackServiceTest, OnlyTheLatestWaveformRequestIsDelivered) {
  const QString second = dir_.filePath("second.wav");
  test::writeToneWav(second, 1.0, 8000);
  QList<QList<double>> delivered;
  auto record = [&](const QList<double>& samples) { delivered.push_back(samples); };

  holdGenerate_ = true;
  service_.loadFile(fiveSeconds_);
  service_.loadWaveformSamples(fiveSeconds_, 4, record);
  // The first request must already be inside generate(). Otherwise the test would only cover a
  // request dropped from the queue, not one overtaken while it runs.
  ASSERT_TRUE(test::spinUntil([this] { return generateStarted_.load(); }));
  service_.loadFile(second);
  service_.loadWaveformSamples(second, 4, record);
  holdGenerate_ = false;
  ASSERT_TRUE(test::spinUntil([&] { return delivered.size() == 1; }));
  // One more round of events gives a late result of the first request the chance to show up.
  settle();
  EXPECT_EQ(delivered.size(), 1);
  EXPECT_EQ(delivered[0], QList<double>(4, 0.5)) << "the second file's bars only";

  // The flag is still true from the earlier calls and must be cleared, or the wait below would
  // pass at once.
  generateStarted_ = false;
  holdGenerate_ = true;
  // Eight bars and not four: the four-bar result of this file is already cached, so asking for it
  // again would not enter generate().
  service_.loadWaveformSamples(second, 8, record);
  ASSERT_TRUE(test::spinUntil([this] { return generateStarted_.load(); }));
  service_.stop();
  holdGenerate_ = false;
  // The released worker would deliver within a few milliseconds: time for it to come if stop()
  // let it.
  QTest::qWait(200);
  EXPECT_EQ(delivered.size(), 1) << "stop() drops the running request";
}

TEST_F(PlaybackServiceTest, AWaveformAskedForOutsideFileModeIsNeverDelivered) {
  const struct {
    const char* name;
    // Brings a new service into the mode under test before the waveform is requested.
    std::function<void(PlaybackService&)> enter;
  } cases[] = {
      {"idle", [](PlaybackService&) {}},
      {"streaming", [](PlaybackService& service) { service.startStreamingPCMPlayback(1000, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackService service(output_, clock_, cache_);
    c.enter(service);
    bool delivered = false;
    service.loadWaveformSamples(fiveSeconds_, 4, [&](const QList<double>&) { delivered = true; });
    // The request's watcher goes once its result came back and was looked at.
    ASSERT_TRUE(
        test::spinUntil([&] { return service.findChildren<QFutureWatcherBase*>().isEmpty(); }));
    // Checked only after the watcher has gone, so the test cannot pass merely because the result
    // had not come back yet.
    EXPECT_FALSE(delivered);
  }
}

// -- The models --

TEST(PlaybackModels, SessionStartsIdleAndResetKeepsTheVolume) {
  PlaybackSessionModel session;
  EXPECT_EQ(session.playbackState(), PlaybackState::idle());
  EXPECT_FALSE(session.currentPlaybackSource());
  EXPECT_TRUE(session.playerTitle().isEmpty());
  EXPECT_DOUBLE_EQ(session.playbackVolume(), 1.0);

  // The session is moved away from its starting values first, so that reset() has something to
  // undo; of these values only the volume may survive it.
  session.setPlaybackVolume(0.4);
  session.setPlayerTitle("Take");
  session.setPlaybackState(PlaybackState::playing());
  session.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
  session.setActiveSpeechSegmentPlaybackID(QStringLiteral("seg"));
  session.setCurrentPlaybackDuration(3);
  session.setCurrentPlaybackPath(QStringLiteral("/a.wav"));
  session.setPlaybackWaveformSamples({0.5});
  session.setStreamingPlaybackActive(true);
  session.setSpeechSegmentsContinuousPlaybackActive(true);
  session.reset();
  EXPECT_DOUBLE_EQ(session.playbackVolume(), 0.4);
  EXPECT_EQ(session.playbackState(), PlaybackState::idle());
  EXPECT_FALSE(session.currentPlaybackSource());
  EXPECT_FALSE(session.activeSpeechSegmentPlaybackID());
  EXPECT_FALSE(session.currentPlaybackPath());
  EXPECT_TRUE(session.playbackWaveformSamples().isEmpty());
  EXPECT_EQ(session.currentPlaybackDuration(), 0);
  EXPECT_FALSE(session.isStreamingPlaybackActive());
  EXPECT_FALSE(session.speechSegmentsContinuousPlaybackActive());
  EXPECT_TRUE(session.playerTitle().isEmpty());
}

TEST(PlaybackModels, StateAndSourceEquality) {
  // Equality includes the message of a failure and, further down, the path of an artifact, not
  // only the kind.
  EXPECT_NE(PlaybackState::failed("A"), PlaybackState::failed("B"));
  EXPECT_EQ(PlaybackState::failed("A"), PlaybackState::failed("A"));
  EXPECT_EQ(PlaybackState::idle(), PlaybackState::idle());
  EXPECT_NE(PlaybackState::idle(), PlaybackState::ready());
  EXPECT_NE(PlaybackSource::audioArtifact("/a"), PlaybackSource::audioArtifact("/b"));
  EXPECT_EQ(PlaybackSource::speechGeneration, PlaybackSource::speechGeneration);
  EXPECT_NE(PlaybackSource::voiceSwap, PlaybackSource::voiceSwapSource);
}

TEST(PlaybackModels, MeterKeepsTheNewestLevels) {
  RecordingMeterModel meter;
  QSignalSpy changes(&meter, &RecordingMeterModel::levelsChanged);
  meter.reset();
  EXPECT_EQ(changes.count(), 0) << "resetting an empty list notifies nothing";
  // Levels run from 0.01 to 0.76 with room for 75, so the last append pushes out 0.01 and leaves
  // 0.02 in front.
  for (int i = 1; i <= 76; ++i) meter.appendLevel(i / 100.0, 75);
  ASSERT_EQ(meter.levels().size(), 75);
  EXPECT_DOUBLE_EQ(meter.levels().front(), 0.02) << "the 76th level dropped the first";
  meter.reset();
  EXPECT_TRUE(meter.levels().isEmpty());
  // 76 appends and one reset of a filled list make 77; the reset of the empty list added nothing.
  EXPECT_EQ(changes.count(), 77);

  RecordingMeterModel none;
  // With a limit of zero even the level just added is dropped.
  none.appendLevel(0.5, 0);
  none.appendLevel(0.6, 0);
  EXPECT_TRUE(none.levels().isEmpty());
}

TEST(PlaybackModels, DisplayUpdatesFromTheService) {
  ManualClock clock;
  NullAudioOutput output(clock);
  WaveformSampleCache cache;
  PlaybackService service(output, clock, cache);
  PlaybackDisplayModel display;
  QSignalSpy progress(&display, &PlaybackDisplayModel::progressChanged);
  display.update(service);
  // Nothing changed in the service between the two calls, yet the second one signals as well.
  display.update(service);
  EXPECT_EQ(progress.count(), 2) << "every assignment notifies";
}

}  // namespace
}  // namespace ondara::core
