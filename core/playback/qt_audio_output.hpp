#pragma once
// The audio output on Qt Multimedia: QMediaPlayer with a QAudioOutput for files, QAudioSink in
// pull mode for streamed float buffers.

#include "core/playback/audio_output.hpp"

namespace ondara::core {

class QtAudioOutput final : public AudioOutput {
 public:
  std::unique_ptr<AudioFilePlayer> openFile(const QString& path) override;
  std::unique_ptr<AudioStreamPlayer> makeStreamPlayer(double sampleRate, int channels) override;

  // The system lists at least one audio output device.
  static bool hasOutputDevice();
};

}  // namespace ondara::core
