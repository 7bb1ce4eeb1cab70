#include "ondara_sidecar/voices.hpp"

#include <string>

namespace ondara::sidecar::voices {

nlohmann::ordered_json build_voice_assets(const config::SidecarConfig& config) {
  const std::pair<const char*, const std::string*> presets[] = {
      {"kokoro", &config.kokoro_voice},
      {"qwen3-tts-custom-voice", &config.qwen3_tts_voice},
      {"voxcpm", &config.voxcpm_voice},
  };
  nlohmann::ordered_json assets = nlohmann::ordered_json::array();
  for (const auto& [model, voice] : presets) {
    assets.push_back({{"id", std::string(model) + ":" + *voice},
                      {"name", *voice},
                      {"source_type", "preset"},
                      {"compatible_model_ids", {model}}});
  }
  return assets;
}

}  // namespace ondara::sidecar::voices
