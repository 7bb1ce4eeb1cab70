#pragma once
// The one capture interface of the application: open the microphone or the system-audio monitor,
// hand over buffers with their format, stop. Back ends are Qt Multimedia (qt_audio_capture) and a
// WAV file fed in real time on the core clock (file_audio_capture) for tests and machines without
// a sound device. Also here: the live input level that every capture feeds, and the sample
// conversion of system-audio captures to 16-bit PCM.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ondara::core {

enum class AudioCaptureSource { microphone, systemAudio };

enum class AudioSampleFormat { uint8, int16, int32, float32 };

// Interleaved PCM of one rate and channel count.
struct AudioCaptureFormat {
  int sampleRate = 0;
  int channelCount = 0;
  AudioSampleFormat sampleFormat = AudioSampleFormat::int16;

  int bytesPerSample() const;
  int bytesPerFrame() const { return bytesPerSample() * channelCount; }
  bool operator==(const AudioCaptureFormat&) const = default;
};

// One buffer of captured audio, as the input delivered it.
struct AudioCaptureBuffer {
  AudioCaptureFormat format;
  QByteArray data;

  qint64 frameCount() const;
};

// A failure of the recording layer ("Ondara.VoiceCloneRecording"): its code and its own message.
// Callers show their own texts for it.
class RecordingError : public std::runtime_error {
 public:
  RecordingError(int code, const QString& message);
  int code() const { return code_; }

  static RecordingError recorderFailedToStart();    // 1
  static RecordingError noMicrophone();             // 3
  static RecordingError microphoneNotAttached();    // 4
  static RecordingError meteringNotAttached();      // 5
  static RecordingError noSystemAudioInput();       // 8
  static RecordingError outputFormatUnavailable();  // 9
  static RecordingError converterUnavailable();     // 10
  static RecordingError outputBufferUnavailable();  // 11

 private:
  int code_;
};

// One open input. Buffers arrive on the capture's own thread (or on the main thread for the
// file-backed input) until stop() returns; after that none arrives.
class AudioCaptureStream {
 public:
  virtual ~AudioCaptureStream() = default;
  // Stops at once; blocks until no buffer is in delivery any more.
  virtual void stop() = 0;
  // Stops without blocking the caller's event loop; the default stops at once.
  virtual QCoro::Task<void> stopAsync();
  // False once the input has ended by itself (its device gone, its file played out).
  virtual bool isRunning() const { return true; }
};

class AudioCapture {
 public:
  using BufferHandler = std::function<void(const AudioCaptureBuffer&)>;

  virtual ~AudioCapture() = default;
  // Whether the input exists (Qt 6.4 has no microphone permission: an input means access).
  virtual bool hasInput(AudioCaptureSource source) const = 0;
  // Opens the input (in `requested` when given; else in the input's own format) and starts
  // handing buffers to `onBuffer`. Throws RecordingError (or the platform's error) when the
  // input cannot be opened.
  virtual std::unique_ptr<AudioCaptureStream> start(AudioCaptureSource source,
                                                    std::optional<AudioCaptureFormat> requested,
                                                    BufferHandler onBuffer) = 0;
};

// The platform capture (Qt Multimedia).
std::unique_ptr<AudioCapture> makeQtAudioCapture();

// -- The live level ------------------------------------------------------------------------------

// The level target of one buffer's samples: 0.1 x peak + 1.75 x RMS, gated to 0 below 0.016 and
// capped at 1.
double liveLevelTarget(double peak, double sumOfSquares, qint64 count);

// The level the meters show, 0 to 1, shared between capture threads and the main thread.
class VoiceCloneLiveLevelMeter {
 public:
  double level() const;
  void setLevel(double level);
  // Moves the level towards the buffer's target (90 % of the way when rising, 80 % when
  // falling). Float and 16-bit samples count (all channels pooled); other formats and empty
  // buffers leave the level alone.
  void update(const AudioCaptureBuffer& buffer);

 private:
  mutable std::mutex mutex_;
  double level_ = 0;
};

// The level of a recorder's average power in decibels: (power + 60) / 60 within 0...1, 0 for a
// non-finite power.
double recorderPowerLevel(double averagePowerDecibels);

// -- System-audio conversion ---------------------------------------------------------------------

// Frames allocated for converting `inputFrames` frames: the rate ratio's whole frames plus 8.
qint64 convertedFrameCapacity(double fileSampleRate, double inputSampleRate, qint64 inputFrames);

// A buffer converted to the file format: room for `capacityFrames`, `frames` of them filled.
struct ConvertedAudio {
  std::vector<std::int16_t> samples;
  qint64 capacityFrames = 0;
  qint64 frames = 0;
};

// Converts a buffer to interleaved 16-bit samples of `fileFormat` (same rate and channels as the
// buffer). Throws RecordingError 10 when the formats differ otherwise.
ConvertedAudio convertToInt16(const AudioCaptureBuffer& buffer,
                              const AudioCaptureFormat& fileFormat);

}  // namespace ondara::core
