#include "ondara_sidecar/adapters/whisper_listen.hpp"

#include "ondara_sidecar/adapters/family_support.hpp"

namespace ondara::sidecar::adapters {

MLXWhisperAdapter::MLXWhisperAdapter(std::string model_repo)
    : STTAdapter(WHISPER_MODEL_ID), model_repo_(std::move(model_repo)) {}

TranscriptResult MLXWhisperAdapter::transcribe(const STTRequest&) {
  raise_engine_unavailable("Whisper transcription", "stt.transcribe");
}

}  // namespace ondara::sidecar::adapters
