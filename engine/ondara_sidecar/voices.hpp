#pragma once
// Voice assets: the preset voices of the configured engines, and the look-ups speech uses.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/config.hpp"

namespace ondara::sidecar::voices {

// One voice asset as the voice look-up gives it.
struct VoiceAsset {
  std::string id{};
  std::string display_name{};
  std::string source_type{};  // "factory", "cloned", "designed", "preset", ...
  std::optional<std::string> primary_language{};
  std::vector<std::optional<std::string>> languages{};  // entries may be absent or blank
  std::optional<std::string> reference_audio_path{};
  std::optional<std::string> reference_text{};

  bool operator==(const VoiceAsset&) const = default;
};

// The voice assets for the configuration: the preset voice of each engine family that has one,
// in the voice list's JSON form (id "<model>:<voice>", display_name and runtime_voice_id the
// voice, source_type "preset", kind "preset_voice", status "ready", compatible_model_ids).
nlohmann::ordered_json build_voice_assets(const config::SidecarConfig& config);

// The asset with this id among the voice assets of the current configuration; absent when none
// has it.
std::optional<VoiceAsset> get_voice_asset_by_id(const std::string& voice_asset_id);

// (reference audio path, reference text) of the asset. std::invalid_argument "Voice asset
// inputs are incomplete for voice asset <id>." when either is absent or empty;
// std::system_error (no_such_file_or_directory) when the recording is not a file.
std::pair<std::string, std::string> resolve_voice_asset_inputs(const VoiceAsset& voice_asset);

}  // namespace ondara::sidecar::voices
