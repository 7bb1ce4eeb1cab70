// The shared player after a stream output's configuration change: a stopped engine is started
// again and told to play unless the stream is paused; a failed restart is logged.
#include <gtest/gtest.h>

#include "core/playback/playback_service.hpp"
#include "core/support/clock.hpp"
#include "support/event_log.hpp"
#include "support/event_wait.hpp"

namespace ondara::core {
namespace {

// What the service did to its stream player.
struct StreamCalls {
  // Counts every attempt, including failed ones, so the failing case below also expects 2.
  int engineStarts = 0;
  int plays = 0;
  bool engineRunning = false;
  // Affects restarts only: the first start succeeds regardless, because the stream has to be
  // running before its engine can be lost.
  bool restartFails = false;
};

// A stream player without sound that writes what it is told into a StreamCalls owned by the
// output. It keeps a reference, so the output must outlive the player.
class ScriptedStreamPlayer final : public AudioStreamPlayer {
 public:
  explicit ScriptedStreamPlayer(StreamCalls& calls) : calls_(calls) {}

  double sampleRate() const override { return 24000; }
  int channelCount() const override { return 1; }
  bool startEngine(QString* error) override {
    ++calls_.engineStarts;
    if (calls_.engineStarts > 1 && calls_.restartFails) {
      if (error) *error = QStringLiteral("no output");
      return false;
    }
    calls_.engineRunning = true;
    return true;
  }
  bool isEngineRunning() const override { return calls_.engineRunning; }
  void stopEngine() override { calls_.engineRunning = false; }
  void play() override {
    ++calls_.plays;
    playing_ = true;
  }
  void pause() override { playing_ = false; }
  void stop() override { playing_ = false; }
  bool isPlaying() const override { return playing_; }
  float volume() const override { return 1.0F; }
  void setVolume(float) override {}
  // Buffers are discarded and their completions are not called, so no stream drains while a test
  // runs.
  void schedule(FloatPcmBuffer, std::function<void()>) override {}
  std::optional<qint64> playedSampleTime() const override { return std::nullopt; }

  // The output device went away and took the engine with it.
  void loseEngine() {
    // The engine is marked as stopped before the signal goes out, because a handler that still
    // found it running would leave it alone.
    calls_.engineRunning = false;
    Q_EMIT configurationChanged();
  }

 private:
  StreamCalls& calls_;
  bool playing_ = false;
};

// Hands out scripted stream players and opens no files. The counters live here, so a test can read
// them without going through the player.
class ScriptedOutput final : public AudioOutput {
 public:
  std::unique_ptr<AudioFilePlayer> openFile(const QString&) override { return nullptr; }
  std::unique_ptr<AudioStreamPlayer> makeStreamPlayer(double, int) override {
    auto player = std::make_unique<ScriptedStreamPlayer>(calls);
    last = player.get();
    return player;
  }

  StreamCalls calls;
  // Not owned: the service holds the player, and this pointer is valid only as long as that player
  // exists.
  ScriptedStreamPlayer* last = nullptr;
};

TEST(StreamEngineRestart, AStoppedEngineStartsAgainAndPlaysUnlessPaused) {
  // Starting the stream accounts for one engine start and one play. A successful restart adds one
  // of each, a paused stream gets the start but no play, and a failed restart gets no play but one
  // logged event.
  const struct {
    const char* name;
    bool paused;
    bool restartFails;
    int engineStarts;
    int plays;
    bool logged;
  } cases[] = {
      {"playing", false, false, 2, 2, false},
      {"paused", true, false, 2, 1, false},
      {"restart fails", false, true, 2, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    clock.setAutoAdvance(false);
    // Declared before the service, so the counters and the output are still there when the service
    // releases its player.
    ScriptedOutput output;
    output.calls.restartFails = c.restartFails;
    WaveformSampleCache cache;
    PlaybackService service(output, clock, cache);
    test::EventLog events;
    ASSERT_TRUE(service.startStreamingPCMPlayback(24000, 1));
    ASSERT_NE(output.last, nullptr);
    if (c.paused) service.pause();

    output.last->loseEngine();
    // Lets a handler that was queued by the signal run before the counters are read.
    test::drainEvents();
    EXPECT_EQ(output.calls.engineStarts, c.engineStarts);
    EXPECT_EQ(output.calls.plays, c.plays);
    const auto logged = events.named(QStringLiteral("playback.stream.engine_restart_failed"));
    EXPECT_EQ(logged.size(), c.logged ? 1U : 0U);
    if (c.logged && !logged.empty()) {
      EXPECT_EQ(logged.front().value(QStringLiteral("error")), QStringLiteral("no output"));
    }
  }
}

TEST(StreamEngineRestart, ARunningEngineIsLeftAlone) {
  ManualClock clock;
  clock.setAutoAdvance(false);
  ScriptedOutput output;
  WaveformSampleCache cache;
  PlaybackService service(output, clock, cache);
  ASSERT_TRUE(service.startStreamingPCMPlayback(24000, 1));
  // The engine is still marked as running, so the signal alone must not cause a restart or another
  // play.
  Q_EMIT output.last->configurationChanged();
  test::drainEvents();
  EXPECT_EQ(output.calls.engineStarts, 1);
  EXPECT_EQ(output.calls.plays, 1);
}

}  // namespace
}  // namespace ondara::core
