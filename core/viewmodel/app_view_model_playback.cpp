// The view model's share of playback: forgetting the current speech.
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::core {

void AppViewModel::clearCurrentSpeech() {
  stopPlayback();
  changeState([](SidecarDisplayState& state) {
    state.lastSpeech.reset();
    state.lastSpeechGeneration.reset();
    state.lastSpeechSegments.reset();
    state.lastSpeechGenerationContext.reset();
  });
}

}  // namespace ondara::core
