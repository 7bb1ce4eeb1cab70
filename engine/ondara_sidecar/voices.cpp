/*
 * Turns the voice settings of the configuration into catalogue entries and answers look-ups by id.
 * A look-up loads the configuration and builds the whole list again, as no state is kept here
 * between calls. The asset it returns has only its id, name and source type filled, so resolving
 * that asset's inputs ends in std::invalid_argument.
 */
#include "ondara_sidecar/voices.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace ondara::sidecar::voices {

nlohmann::ordered_json build_voice_assets(const config::SidecarConfig& config) {
  const std::pair<const char*, const std::string*> presets[] = {
      {"kokoro", &config.kokoro_voice},
      {"qwen3-tts-custom-voice", &config.qwen3_tts_voice},
      {"voxcpm", &config.voxcpm_voice},
  };
  nlohmann::ordered_json assets = nlohmann::ordered_json::array();
  for (const auto& [model, voice] : presets) {
    // With the voice "af_heart", the first entry gets the id "kokoro:af_heart". An empty voice
    // setting still yields an entry, with the id "kokoro:".
    assets.push_back({{"id", std::string(model) + ":" + *voice},
                      {"object", "voice"},
                      {"display_name", *voice},
                      {"source_type", "preset"},
                      {"kind", "preset_voice"},
                      {"status", "ready"},
                      {"languages", nlohmann::ordered_json::array()},
                      {"compatible_model_ids", nlohmann::ordered_json::array({model})},
                      {"runtime_voice_id", *voice}});
  }
  return assets;
}

std::optional<VoiceAsset> get_voice_asset_by_id(const std::string& voice_asset_id) {
  for (const auto& asset : build_voice_assets(config::load_config())) {
    if (asset.at("id") != voice_asset_id) continue;
    return VoiceAsset{.id = voice_asset_id,
                      .display_name = asset.at("display_name").get<std::string>(),
                      .source_type = asset.at("source_type").get<std::string>()};
  }
  return std::nullopt;
}

std::pair<std::string, std::string> resolve_voice_asset_inputs(const VoiceAsset& voice_asset) {
  // Absent and empty are folded together here, so one check covers both.
  const std::string path = voice_asset.reference_audio_path.value_or("");
  const std::string text = voice_asset.reference_text.value_or("");
  if (path.empty() || text.empty()) {
    throw std::invalid_argument("Voice asset inputs are incomplete for voice asset " +
                                voice_asset.id + ".");
  }
  // The error-code overload keeps the check from throwing, so an inaccessible path or a directory
  // ends in the same error as a missing file.
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) {
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "Reference audio of voice asset " + voice_asset.id + " is missing");
  }
  return {path, text};
}

}  // namespace ondara::sidecar::voices
