// The null audio output: silent players whose positions follow the core clock.
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <deque>

#include "core/playback/audio_output.hpp"
#include "core/playback/media_duration.hpp"
#include "core/support/clock.hpp"

namespace ondara::core {
namespace {

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

// Rounds up to whole milliseconds, so a wait does not end before the moment it aims at: 0.0123 s
// becomes 13 ms. Negative times become 0.
Clock::Duration sleepFor(double seconds) {
  return Clock::Duration(static_cast<qint64>(std::ceil(std::max(seconds, 0.0) * 1000.0)));
}

// While playing, the position is not stored but computed as position_ plus the clock time since
// startedAt_, capped at the duration. Started at 2.0 s and asked 1.5 s later, the player answers
// 3.5 s.
class NullFilePlayer final : public AudioFilePlayer {
 public:
  NullFilePlayer(Clock& clock, double duration, bool refusesPlay)
      : clock_(clock), duration_(duration), refusesPlay_(refusesPlay) {}

  double duration() const override { return duration_; }
  double currentTime() const override {
    if (!playing_) return position_;
    return std::min(position_ + secondsBetween(startedAt_, clock_.now()), duration_);
  }
  void setCurrentTime(double seconds) override {
    position_ = std::clamp(seconds, 0.0, duration_);
    // position_ and startedAt_ form a pair: without a new start time, the time played before the
    // jump would be added to the new position. A running end watch is replaced because it waits
    // for the old end.
    startedAt_ = clock_.now();
    if (playing_) armEndWatch();
  }
  bool play() override {
    if (refusesPlay_) return false;
    if (playing_) return true;
    playing_ = true;
    startedAt_ = clock_.now();
    armEndWatch();
    return true;
  }
  void pause() override {
    // Read before playing_ is cleared; afterwards currentTime() would return the old position_ and
    // the time played would be lost.
    position_ = currentTime();
    playing_ = false;
    ++watch_;
  }
  // Stopping keeps the position; it does not go back to 0.
  void stop() override { pause(); }
  bool isPlaying() const override { return playing_; }
  float volume() const override { return volume_; }
  void setVolume(float volume) override { volume_ = volume; }

 private:
  // Raising watch_ makes every earlier wait stale, so only the newest one can end playback.
  void armEndWatch() { watchEnd(++watch_); }

  QCoro::Task<void> watchEnd(quint64 watch) {
    // The player may be destroyed during the sleep, so the coroutine keeps a guarded pointer and
    // its own reference to the clock and reads members only after the check.
    QPointer<NullFilePlayer> self(this);
    Clock& clock = clock_;
    co_await clock.sleep(sleepFor(duration_ - currentTime()));
    if (!self || self->watch_ != watch || !self->playing_) co_return;
    // If the end is not reached on waking, the rest is waited for again.
    if (self->currentTime() < self->duration_) {
      self->armEndWatch();
      co_return;
    }
    // The state is settled before the signal, so a slot sees a stopped player standing at its end.
    self->position_ = self->duration_;
    self->playing_ = false;
    Q_EMIT self->finished();
  }

  Clock& clock_;
  double duration_ = 0;
  bool refusesPlay_ = false;
  double position_ = 0;
  bool playing_ = false;
  Clock::TimePoint startedAt_{};
  float volume_ = 1.0F;
  quint64 watch_ = 0;
};

// Keeps its position in frames: scheduled_ is the end of all queued audio, played_ how far the
// clock has carried it, and each pending entry the frame at which its buffer ends. Buffers go to
// the output's record instead of a device.
class NullStreamPlayer final : public AudioStreamPlayer {
 public:
  NullStreamPlayer(NullAudioOutput& output, double sampleRate, int channels)
      : output_(output),
        sampleRate_(sampleRate),
        channels_(channels),
        engineStartFails_(output.streamEngineStartFails()) {}

  double sampleRate() const override { return sampleRate_; }
  int channelCount() const override { return channels_; }

  bool startEngine(QString* error) override {
    if (engineStartFails_) {
      if (error) *error = QStringLiteral("The null output refuses to start.");
      return false;
    }
    engineRunning_ = true;
    return true;
  }
  bool isEngineRunning() const override { return engineRunning_; }
  void stopEngine() override {
    // Time up to now is counted while the engine still runs; catchUp() adds nothing once the flag
    // is off.
    catchUp();
    engineRunning_ = false;
  }

  void play() override {
    if (playing_) return;
    playing_ = true;
    rendered_ = true;
    // Time spent paused must not count as played.
    lastUpdate_ = output_.clock().now();
    armWatch();
  }
  void pause() override {
    catchUp();
    playing_ = false;
    ++watch_;
  }
  void stop() override {
    playing_ = false;
    rendered_ = false;
    played_ = 0;
    scheduled_ = 0;
    // Completions of dropped buffers are not called.
    pending_.clear();
    ++watch_;
  }
  bool isPlaying() const override { return playing_; }
  float volume() const override { return volume_; }
  void setVolume(float volume) override { volume_ = volume; }

  void schedule(FloatPcmBuffer buffer, std::function<void()> completion) override {
    // Settles elapsed time against the old queue first. Otherwise time spent with nothing queued
    // would count as playing the new buffer.
    catchUp();
    const qint64 frames = buffer.frameLength();
    output_.record({sampleRate_, std::move(buffer)});
    scheduled_ += frames;
    // The entry holds the running total: with 1000 frames scheduled, a buffer of 480 ends at 1480.
    pending_.push_back({scheduled_, std::move(completion)});
    if (playing_) armWatch();
  }
  std::optional<qint64> playedSampleTime() const override {
    if (!rendered_) return std::nullopt;
    const_cast<NullStreamPlayer*>(this)->catchUp();
    return played_;
  }

 private:
  struct Pending {
    qint64 endFrame = 0;
    std::function<void()> completion;
  };

  // Moves the played position on by the clock (never past what was scheduled) and completes
  // every buffer played to its end.
  void catchUp() {
    const Clock::TimePoint now = output_.clock().now();
    if (playing_ && engineRunning_) {
      // Half a second at 24000 Hz adds 12000 frames, or fewer when less is queued.
      const auto frames = static_cast<qint64>(secondsBetween(lastUpdate_, now) * sampleRate_);
      played_ = std::min(played_ + frames, scheduled_);
    }
    lastUpdate_ = now;
    while (!pending_.empty() && pending_.front().endFrame <= played_) {
      std::function<void()> completion = std::move(pending_.front().completion);
      // Taken off the queue before its completion runs, so a completion that calls back into the
      // player does not meet the same entry again.
      pending_.pop_front();
      if (completion) completion();
    }
  }

  void armWatch() {
    if (pending_.empty()) return;
    // Waits for the first pending buffer only: with its end at 4800, 1200 played and 24000 Hz,
    // that is 0.15 s.
    watchNext(++watch_, static_cast<double>(pending_.front().endFrame - played_) / sampleRate_);
  }

  QCoro::Task<void> watchNext(quint64 watch, double seconds) {
    QPointer<NullStreamPlayer> self(this);
    Clock& clock = output_.clock();
    co_await clock.sleep(sleepFor(seconds));
    if (!self || self->watch_ != watch) co_return;
    self->catchUp();
    // catchUp() runs completions, which may stop or restart the player, so the watch number is
    // tested again.
    if (self && self->watch_ == watch && self->playing_) self->armWatch();
  }

  NullAudioOutput& output_;
  double sampleRate_ = 0;
  int channels_ = 1;
  // Taken from the output at construction; a later change there does not reach this player.
  bool engineStartFails_ = false;
  bool engineRunning_ = false;
  bool playing_ = false;
  bool rendered_ = false;
  float volume_ = 1.0F;
  qint64 played_ = 0;
  qint64 scheduled_ = 0;
  Clock::TimePoint lastUpdate_{};
  std::deque<Pending> pending_;
  quint64 watch_ = 0;
};

}  // namespace

NullAudioOutput::NullAudioOutput(Clock& clock) : clock_(clock) {}

NullAudioOutput::~NullAudioOutput() = default;

std::unique_ptr<AudioFilePlayer> NullAudioOutput::openFile(const QString& path) {
  const std::optional<double> duration = openedMediaDuration(path);
  if (!duration) return nullptr;
  return std::make_unique<NullFilePlayer>(clock_, *duration, filePlayRefused_);
}

std::unique_ptr<AudioStreamPlayer> NullAudioOutput::makeStreamPlayer(double sampleRate,
                                                                     int channels) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(sampleRate > 0) || channels < 1) return nullptr;
  return std::make_unique<NullStreamPlayer>(*this, sampleRate, channels);
}

qint64 NullAudioOutput::recordedStreamFrames() const {
  qint64 frames = 0;
  for (const RecordedStreamBuffer& recorded : recorded_) frames += recorded.buffer.frameLength();
  return frames;
}

}  // namespace ondara::core
