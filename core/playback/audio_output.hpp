#pragma once
// The one audio output of the application: a file player (open, play, pause, seek, volume, a
// natural-end signal) and a stream player (scheduled float buffers with completions, the played
// sample time, a configuration-change signal). The playback service drives it; back ends are
// Qt Multimedia and a null output on the core clock for machines without a sound device.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ondara::core {

class Clock;

// One opened file. Its duration is known once openFile returns it.
class AudioFilePlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual double duration() const = 0;
  virtual double currentTime() const = 0;
  virtual void setCurrentTime(double seconds) = 0;
  // False when the player refuses to start.
  virtual bool play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
  virtual float volume() const = 0;
  virtual void setVolume(float volume) = 0;

 Q_SIGNALS:
  // The file played to its end (the player stays loaded, paused at the end).
  void finished();
};

// Float frames, one vector per channel, all of one length.
struct FloatPcmBuffer {
  std::vector<std::vector<float>> channels;

  qint64 frameLength() const {
    return channels.empty() ? 0 : static_cast<qint64>(channels.front().size());
  }
};

// An output graph with one player that plays scheduled buffers in order.
class AudioStreamPlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual double sampleRate() const = 0;
  virtual int channelCount() const = 0;

  // The output graph ("engine").
  virtual bool startEngine(QString* error) = 0;
  virtual bool isEngineRunning() const = 0;
  virtual void stopEngine() = 0;

  // The player ("node").
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
  virtual float volume() const = 0;
  virtual void setVolume(float volume) = 0;
  // `completion` runs once the buffer has played, possibly on another thread.
  virtual void schedule(FloatPcmBuffer buffer, std::function<void()> completion) = 0;
  // Frames played since the player started; none before it rendered anything or once stopped.
  virtual std::optional<qint64> playedSampleTime() const = 0;

 Q_SIGNALS:
  // The output device or its format changed; the engine may have stopped.
  void configurationChanged();
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // A player for the file, or null when it cannot be opened.
  virtual std::unique_ptr<AudioFilePlayer> openFile(const QString& path) = 0;
  // A stopped stream player in 32-bit float at the rate and channel count, or null when the
  // format cannot be made.
  virtual std::unique_ptr<AudioStreamPlayer> makeStreamPlayer(double sampleRate, int channels) = 0;
};

// What the null output heard of a stream: every scheduled buffer, in order.
struct RecordedStreamBuffer {
  double sampleRate = 0;
  FloatPcmBuffer buffer;
};

// Plays silently on `clock`: positions move with the clock while playing, files are opened and
// measured with libsndfile, and every streamed buffer is recorded.
class NullAudioOutput final : public AudioOutput {
 public:
  explicit NullAudioOutput(Clock& clock);
  ~NullAudioOutput() override;

  std::unique_ptr<AudioFilePlayer> openFile(const QString& path) override;
  std::unique_ptr<AudioStreamPlayer> makeStreamPlayer(double sampleRate, int channels) override;

  const std::vector<RecordedStreamBuffer>& recordedStreamBuffers() const { return recorded_; }
  qint64 recordedStreamFrames() const;
  // The stream players made from now on fail to start their engine (tests of set-up failures).
  void setStreamEngineStartFails(bool fails) { streamEngineStartFails_ = fails; }
  // The file players opened from now on refuse to play.
  void setFilePlayRefused(bool refused) { filePlayRefused_ = refused; }

  Clock& clock() { return clock_; }
  void record(RecordedStreamBuffer buffer) { recorded_.push_back(std::move(buffer)); }
  bool streamEngineStartFails() const { return streamEngineStartFails_; }
  bool filePlayRefused() const { return filePlayRefused_; }

 private:
  Clock& clock_;
  std::vector<RecordedStreamBuffer> recorded_;
  bool streamEngineStartFails_ = false;
  bool filePlayRefused_ = false;
};

// Qt Multimedia when the system lists an audio output device, else the null output on `clock`.
std::unique_ptr<AudioOutput> makeDefaultAudioOutput(Clock& clock);

}  // namespace ondara::core
