#pragma once
// The Whisper recognition engine: model id and adapter.

#include <string>

#include "ondara_sidecar/adapters/stt.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char WHISPER_MODEL_ID[] = "whisper";

class MLXWhisperAdapter final : public STTAdapter {
 public:
  explicit MLXWhisperAdapter(std::string model_repo = "mlx-community/whisper-large-v3-turbo");

  const std::string& model_repo() const { return model_repo_; }
  TranscriptResult transcribe(const STTRequest& request) override;

 private:
  std::string model_repo_;
};

}  // namespace ondara::sidecar::adapters
