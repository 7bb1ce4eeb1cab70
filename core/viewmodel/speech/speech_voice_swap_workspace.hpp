#pragma once
// What the speech workspace reads of the voice conversion workspace when the catalogue or the
// voice assets change. The voice conversion part implements it; speech reaches it through
// viewModelPart<SpeechVoiceSwapWorkspace>.

#include <optional>

#include "core/api/model_catalog.hpp"

namespace ondara::core {

class SpeechVoiceSwapWorkspace {
 public:
  virtual std::optional<TTSModelOption> voiceSwapConversionModel() const = 0;

 protected:
  ~SpeechVoiceSwapWorkspace() = default;
};

}  // namespace ondara::core
