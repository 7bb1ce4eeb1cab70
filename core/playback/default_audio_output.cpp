// The audio output the application plays through when no test injects one: Qt Multimedia when
// the system lists an output device, else the null output. The choice is made at the first use,
// so a view model that never plays never starts the media back end.
#include "core/playback/audio_output.hpp"
#include "core/playback/qt_audio_output.hpp"

namespace ondara::core {
namespace {

class DefaultAudioOutput final : public AudioOutput {
 public:
  explicit DefaultAudioOutput(Clock& clock) : clock_(clock) {}

  std::unique_ptr<AudioFilePlayer> openFile(const QString& path) override {
    return chosen().openFile(path);
  }
  std::unique_ptr<AudioStreamPlayer> makeStreamPlayer(double sampleRate, int channels) override {
    return chosen().makeStreamPlayer(sampleRate, channels);
  }

 private:
  AudioOutput& chosen() {
    if (!output_) {
      const bool forcedNull = qEnvironmentVariable("ONDARA_AUDIO_OUTPUT") == QStringLiteral("null");
      if (!forcedNull && QtAudioOutput::hasOutputDevice()) {
        output_ = std::make_unique<QtAudioOutput>();
      } else {
        output_ = std::make_unique<NullAudioOutput>(clock_);
      }
    }
    return *output_;
  }

  Clock& clock_;
  std::unique_ptr<AudioOutput> output_;
};

}  // namespace

std::unique_ptr<AudioOutput> makeDefaultAudioOutput(Clock& clock) {
  return std::make_unique<DefaultAudioOutput>(clock);
}

}  // namespace ondara::core
