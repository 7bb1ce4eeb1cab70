#pragma once
// The Qwen3-ASR recognition engine: model id and adapter.

#include <optional>
#include <string>

#include "ondara_sidecar/adapters/stt.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char QWEN3_ASR_MODEL_ID[] = "qwen3-asr";

class Qwen3ListenAdapter final : public STTAdapter {
 public:
  static constexpr double DEFAULT_ALIGNMENT_WINDOW_SECONDS = 100.0;

  // An absent aligner repository turns forced alignment off.
  explicit Qwen3ListenAdapter(std::string model_repo = "mlx-community/Qwen3-ASR-0.6B-8bit",
                              std::optional<std::string> aligner_model_repo = std::nullopt,
                              double alignment_window_seconds = DEFAULT_ALIGNMENT_WINDOW_SECONDS);

  const std::string& model_repo() const { return model_repo_; }
  const std::optional<std::string>& aligner_model_repo() const { return aligner_model_repo_; }
  double alignment_window_seconds() const { return alignment_window_seconds_; }

  TranscriptResult transcribe(const STTRequest& request) override;

 private:
  std::string model_repo_;
  std::optional<std::string> aligner_model_repo_;
  double alignment_window_seconds_;
};

}  // namespace ondara::sidecar::adapters
