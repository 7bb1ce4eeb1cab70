#include "ondara_sidecar/adapters/qwen3_listen.hpp"

#include "ondara_sidecar/adapters/family_support.hpp"

namespace ondara::sidecar::adapters {

Qwen3ListenAdapter::Qwen3ListenAdapter(std::string model_repo,
                                       std::optional<std::string> aligner_model_repo,
                                       double alignment_window_seconds)
    : STTAdapter(QWEN3_ASR_MODEL_ID),
      model_repo_(std::move(model_repo)),
      aligner_model_repo_(std::move(aligner_model_repo)),
      alignment_window_seconds_(alignment_window_seconds > 1.0 ? alignment_window_seconds : 1.0) {}

TranscriptResult Qwen3ListenAdapter::transcribe(const STTRequest&) {
  raise_engine_unavailable("Qwen3-ASR transcription", "stt.transcribe");
}

}  // namespace ondara::sidecar::adapters
