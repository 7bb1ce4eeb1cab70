#pragma once
// The MLX multilingual speech engines, OmniVoice and VoxCPM: records and adapters. They are
// registered under the ids of the torch-runtime modules (omnivoice_speech, voxcpm_speech).

#include <string>

#include "ondara_sidecar/adapters/tts.hpp"

namespace ondara::sidecar::adapters {

// The model references VoxCPM and OmniVoice load when neither the request nor the configuration
// names another.
inline constexpr char DEFAULT_MLX_VOXCPM_MODEL[] = "mlx-community/VoxCPM2-8bit";
inline constexpr char DEFAULT_MLX_OMNIVOICE_MODEL[] = "mlx-community/OmniVoice-bfloat16";

struct MLXOmniVoiceConfig {
  std::string model;
  std::string language;

  std::string to_text() const;
  bool operator==(const MLXOmniVoiceConfig&) const = default;
};

struct MLXVoxCPMConfig {
  std::string model;
  std::string default_voice;

  std::string to_text() const;
  bool operator==(const MLXVoxCPMConfig&) const = default;
};

class MLXOmniVoiceSpeechAdapter final : public TTSAdapter {
 public:
  explicit MLXOmniVoiceSpeechAdapter(MLXOmniVoiceConfig config);

  const MLXOmniVoiceConfig& config() const { return config_; }
  TTSResult generate(const TTSRequest& request) override;
  std::string config_text() const override { return config_.to_text(); }

 private:
  MLXOmniVoiceConfig config_;
};

class MLXVoxCPMSpeechAdapter final : public TTSAdapter {
 public:
  explicit MLXVoxCPMSpeechAdapter(MLXVoxCPMConfig config);

  const MLXVoxCPMConfig& config() const { return config_; }
  TTSResult generate(const TTSRequest& request) override;
  std::string config_text() const override { return config_.to_text(); }

 private:
  MLXVoxCPMConfig config_;
};

}  // namespace ondara::sidecar::adapters
