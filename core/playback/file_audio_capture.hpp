#pragma once
// A capture input made of WAV files: the microphone and the system-audio monitor each play one
// file's frames in real time on the core clock, in slices, from the file's start at every start;
// a stream whose file has played out has ended.
// Tests, CI and the screenshot runs record through it; it never opens a sound device.

#include <QString>
#include <chrono>
#include <memory>

#include "core/playback/audio_capture.hpp"

namespace ondara::core {

class Clock;

class FileAudioCapture final : public AudioCapture {
 public:
  struct Options {
    // The file each input plays; an empty path means the input does not exist.
    QString microphoneFile;
    QString systemAudioFile;
    // How often buffers are handed over, and the most frames in one buffer.
    std::chrono::milliseconds slice{20};
    qint64 framesPerBuffer = 1024;
    // How long a stop takes to close the input (a device's close latency).
    std::chrono::milliseconds closeDelay{0};
  };

  FileAudioCapture(Clock& clock, Options options);
  ~FileAudioCapture() override;

  void setMicrophoneFile(const QString& path) { options_.microphoneFile = path; }
  void setSystemAudioFile(const QString& path) { options_.systemAudioFile = path; }
  void setCloseDelay(std::chrono::milliseconds delay) { options_.closeDelay = delay; }

  bool hasInput(AudioCaptureSource source) const override;
  // The file's 16-bit samples (float ones for a float WAV) at its own rate and channels. A
  // requested format must match the file's rate and channels. A missing or unreadable file, or
  // one that does not match, fails with RecordingError 4 (microphone) or 8 (system audio).
  std::unique_ptr<AudioCaptureStream> start(AudioCaptureSource source,
                                            std::optional<AudioCaptureFormat> requested,
                                            BufferHandler onBuffer) override;

 private:
  Clock& clock_;
  Options options_;
};

}  // namespace ondara::core
