/*
 * Plays audio files and streams of float buffers, with one player class for each, both made by the
 * factory methods at the end. A streamed buffer goes through schedule() into a queue device, and
 * the sink pulls it from there once play() has started it. Completions do not come from the sink:
 * a timer compares its played time with the end frame of the waiting buffers. For that, scheduled_
 * counts frames since the last stop(), and base_ shifts that count onto the clock of the current
 * sink. startEngine() must succeed before play() has an effect.
 */
#include "core/playback/qt_audio_output.hpp"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QAudioSink>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/playback/media_duration.hpp"

namespace ondara::core {
namespace {

// The position has two sources: the media player while playing_ is set, position_ otherwise. Code
// that clears playing_ must first bring position_ up to date.
class QtFilePlayer final : public AudioFilePlayer {
 public:
  QtFilePlayer(const QString& path, double duration) : duration_(duration) {
    player_.setAudioOutput(&output_);
    player_.setSource(QUrl::fromLocalFile(path));
    connect(&player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
              if (status == QMediaPlayer::EndOfMedia) {
                // With the position left at the end, a later play() finishes at once; to hear the
                // file again, the caller first seeks back.
                position_ = duration_;
                playing_ = false;
                Q_EMIT finished();
              }
            });
  }

  double duration() const override { return duration_; }
  double currentTime() const override { return playing_ ? player_.position() / 1000.0 : position_; }
  void setCurrentTime(double seconds) override {
    position_ = std::clamp(seconds, 0.0, duration_);
    player_.setPosition(static_cast<qint64>(position_ * 1000.0));
  }
  bool play() override {
    if (player_.error() != QMediaPlayer::NoError) return false;
    // Nothing left to play (an empty file among them): the natural end comes at once.
    if (position_ >= duration_) {
      // The zero timer delivers finished() from the event loop, after play() has returned. If
      // playback has been started from an earlier position by then, the signal is dropped.
      QTimer::singleShot(0, this, [this] {
        if (!playing_) Q_EMIT finished();
      });
      return true;
    }
    // QMediaPlayer::stop() rewinds to the beginning, so the position kept in position_ is set
    // again before playing.
    player_.setPosition(static_cast<qint64>(position_ * 1000.0));
    player_.play();
    playing_ = true;
    return true;
  }
  void pause() override {
    // Read before playing_ is cleared, since currentTime() would otherwise return the old
    // position_.
    position_ = currentTime();
    player_.pause();
    playing_ = false;
  }
  void stop() override {
    pause();
    player_.stop();
  }
  bool isPlaying() const override { return playing_; }
  float volume() const override { return output_.volume(); }
  void setVolume(float volume) override { output_.setVolume(volume); }

 private:
  QMediaPlayer player_;
  QAudioOutput output_;
  double duration_ = 0;
  double position_ = 0;
  bool playing_ = false;
};

// The sink's pull source: scheduled buffers as interleaved floats, silence while starved.
class BufferQueueDevice final : public QIODevice {
 public:
  explicit BufferQueueDevice(int channels) : channels_(channels) { open(QIODevice::ReadOnly); }

  void push(FloatPcmBuffer buffer) {
    std::lock_guard lock(mutex_);
    const qint64 frames = buffer.frameLength();
    // Turns one array per channel into frame order: in stereo, frame 2 of channel 1 lands at index
    // 2 * 2 + 1 = 5. The buffer must hold at least channels_ channels.
    std::vector<float> interleaved(static_cast<size_t>(frames * channels_));
    for (qint64 frame = 0; frame < frames; ++frame) {
      for (int channel = 0; channel < channels_; ++channel) {
        interleaved[static_cast<size_t>(frame * channels_ + channel)] =
            buffer.channels[static_cast<size_t>(channel)][static_cast<size_t>(frame)];
      }
    }
    queued_.push_back(std::move(interleaved));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    queued_.clear();
    offset_ = 0;
    bytesRead_ = 0;
  }
  // The scheduled frames handed to the sink so far (silence not counted).
  qint64 framesRead() {
    std::lock_guard lock(mutex_);
    return bytesRead_ / (channels_ * static_cast<qint64>(sizeof(float)));
  }
  bool isSequential() const override { return true; }
  // A fixed amount, whatever the queue holds, so the sink keeps asking and readData() can answer
  // with silence.
  qint64 bytesAvailable() const override { return 1 << 16; }

 protected:
  // Copies queued data first, across buffer borders if needed, then fills up with whole frames of
  // silence. In stereo a frame has 8 bytes: a request for 4096 bytes with 1000 queued gives those
  // 1000 and 3096 of silence, and bytesRead_ grows by 1000 only.
  qint64 readData(char* data, qint64 maxSize) override {
    std::lock_guard lock(mutex_);
    qint64 written = 0;
    while (written < maxSize && !queued_.empty()) {
      const std::vector<float>& front = queued_.front();
      const qint64 bytes = static_cast<qint64>(front.size() * sizeof(float)) - offset_;
      const qint64 take = std::min(bytes, maxSize - written);
      std::memcpy(data + written, reinterpret_cast<const char*>(front.data()) + offset_,
                  static_cast<size_t>(take));
      written += take;
      offset_ += take;
      if (offset_ >= static_cast<qint64>(front.size() * sizeof(float))) {
        queued_.pop_front();
        offset_ = 0;
      }
    }
    bytesRead_ += written;
    const qint64 frameBytes = channels_ * static_cast<qint64>(sizeof(float));
    const qint64 silence = (maxSize - written) / frameBytes * frameBytes;
    std::memset(data + written, 0, static_cast<size_t>(silence));
    return written + silence;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  int channels_ = 1;
  std::mutex mutex_;
  std::deque<std::vector<float>> queued_;
  // Bytes, not samples, already taken from the front buffer.
  qint64 offset_ = 0;
  qint64 bytesRead_ = 0;
};

class QtStreamPlayer final : public AudioStreamPlayer {
 public:
  QtStreamPlayer(double sampleRate, int channels)
      : sampleRate_(sampleRate), channels_(channels), device_(channels) {
    format_.setSampleRate(static_cast<int>(sampleRate));
    format_.setChannelCount(channels);
    format_.setSampleFormat(QAudioFormat::Float);
    // The player only reports the change; moving to another output takes a new startEngine().
    connect(&devices_, &QMediaDevices::audioOutputsChanged, this,
            [this] { Q_EMIT configurationChanged(); });
    completionTimer_.setInterval(20);
    connect(&completionTimer_, &QTimer::timeout, this, &QtStreamPlayer::completePlayed);
  }
  ~QtStreamPlayer() override { stopEngine(); }

  double sampleRate() const override { return sampleRate_; }
  int channelCount() const override { return channels_; }

  bool startEngine(QString* error) override {
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull() || !output.isFormatSupported(format_)) {
      if (error) *error = QStringLiteral("The audio output does not take this format.");
      return false;
    }
    // A new sink starts from nothing: play() starts it, and its played frames count from the
    // frames the queue has handed out so far.
    sink_ = std::make_unique<QAudioSink>(output, format_);
    sink_->setVolume(volume_);
    started_ = false;
    // The new sink's clock starts at zero while scheduled_ goes on. If 1000 frames were handed out
    // before, a buffer ending at frame 1500 is due when this sink has played 500.
    base_ = -device_.framesRead();
    return true;
  }
  bool isEngineRunning() const override {
    // Other errors, such as an underrun, still count as running.
    return sink_ && sink_->error() != QAudio::OpenError && sink_->error() != QAudio::FatalError;
  }
  // Queued buffers, waiting completions and the frame count stay, so a following startEngine() and
  // play() go on with what is left.
  void stopEngine() override {
    completionTimer_.stop();
    if (sink_) sink_->stop();
    sink_.reset();
    started_ = false;
  }

  void play() override {
    if (!sink_) return;
    if (!started_) {
      sink_->start(&device_);
      started_ = true;
    } else {
      sink_->resume();
    }
    playing_ = true;
    completionTimer_.start();
  }
  void pause() override {
    if (sink_ && started_) sink_->suspend();
    playing_ = false;
  }
  void stop() override {
    // The sink stops before the queue is cleared, so it does not go on pulling from a queue being
    // reset.
    if (sink_) sink_->stop();
    started_ = false;
    playing_ = false;
    completionTimer_.stop();
    device_.clear();
    // The completions of dropped buffers are not called.
    pending_.clear();
    scheduled_ = 0;
    base_ = 0;
  }
  bool isPlaying() const override { return playing_; }
  float volume() const override { return volume_; }
  void setVolume(float volume) override {
    volume_ = volume;
    if (sink_) sink_->setVolume(volume);
  }
  void schedule(FloatPcmBuffer buffer, std::function<void()> completion) override {
    // Taken before the buffer is moved into the queue.
    const qint64 frames = buffer.frameLength();
    // A starved sink played silence: the new buffer starts where the sink is now.
    if (const auto played = playedSampleTime(); played && *played > scheduled_ + base_) {
      // With 4800 frames scheduled, base_ 0 and 7200 played, base_ becomes 2400. A new buffer of
      // 4800 frames then ends at 9600 + 2400 = 12000 on the sink's clock.
      base_ = *played - scheduled_;
    }
    device_.push(std::move(buffer));
    scheduled_ += frames;
    pending_.push_back({scheduled_, std::move(completion)});
  }
  std::optional<qint64> playedSampleTime() const override {
    if (!sink_ || !started_) return std::nullopt;
    // Microseconds to frames: 500000 at 48000 Hz is 24000.
    return static_cast<qint64>(static_cast<double>(sink_->processedUSecs()) * sampleRate_ / 1e6);
  }

 private:
  struct Pending {
    qint64 endFrame = 0;
    std::function<void()> completion;
  };

  void completePlayed() {
    const std::optional<qint64> played = playedSampleTime();
    while (played && !pending_.empty() && pending_.front().endFrame + base_ <= *played) {
      // Taken out and popped before the call, because a completion may itself call schedule() or
      // stop() and change pending_.
      std::function<void()> completion = std::move(pending_.front().completion);
      pending_.pop_front();
      if (completion) completion();
    }
  }

  double sampleRate_ = 0;
  int channels_ = 1;
  QAudioFormat format_;
  QMediaDevices devices_;
  // Declared before sink_, so it is destroyed after the sink that reads from it.
  BufferQueueDevice device_;
  std::unique_ptr<QAudioSink> sink_;
  QTimer completionTimer_;
  std::deque<Pending> pending_;
  qint64 scheduled_ = 0;
  qint64 base_ = 0;
  float volume_ = 1.0F;
  bool started_ = false;
  bool playing_ = false;
};

}  // namespace

std::unique_ptr<AudioFilePlayer> QtAudioOutput::openFile(const QString& path) {
  const std::optional<double> duration = openedMediaDuration(path);
  if (!duration) return nullptr;
  return std::make_unique<QtFilePlayer>(path, *duration);
}

std::unique_ptr<AudioStreamPlayer> QtAudioOutput::makeStreamPlayer(double sampleRate,
                                                                   int channels) {
  // Written as a negation so that a NaN rate is refused too.
  if (!(sampleRate > 0) || channels < 1) return nullptr;
  return std::make_unique<QtStreamPlayer>(sampleRate, channels);
}

bool QtAudioOutput::hasOutputDevice() { return !QMediaDevices::audioOutputs().isEmpty(); }

}  // namespace ondara::core
