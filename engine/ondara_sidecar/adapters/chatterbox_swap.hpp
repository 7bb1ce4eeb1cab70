#pragma once
// The Chatterbox voice-conversion engine: model id, record and adapter.

#include <string>

#include "ondara_sidecar/adapters/voice_swap.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char CHATTERBOX_SWAP_MODEL_ID[] = "chatterbox-vc";

struct ChatterboxSwapConfig {
  std::string model = "mlx-community/chatterbox-vc-fp16";

  std::string to_text() const;
  bool operator==(const ChatterboxSwapConfig&) const = default;
};

class ChatterboxSwapAdapter final : public VoiceSwapAdapter {
 public:
  explicit ChatterboxSwapAdapter(ChatterboxSwapConfig config);

  const ChatterboxSwapConfig& config() const { return config_; }
  VoiceSwapResult convert(const VoiceSwapRequest& request) override;

 private:
  ChatterboxSwapConfig config_;
};

}  // namespace ondara::sidecar::adapters
