// The audio output the application plays through when no test injects one.
#include "core/playback/audio_output.hpp"

namespace ondara::core {

std::unique_ptr<AudioOutput> makeDefaultAudioOutput(Clock& clock) {
  return std::make_unique<NullAudioOutput>(clock);
}

}  // namespace ondara::core
