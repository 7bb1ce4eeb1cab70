#pragma once
// The voice facade: the preset voices of the configured engines, the user's designed and
// cloned voices, and the look-ups speech uses.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/support/file_identity.hpp"
#include "ondara_sidecar/voice_library/voice_kinds.hpp"

namespace ondara::sidecar::voices {

using voice_kinds::VoiceAsset;

// The voice catalogue in its full JSON form: the preset voice of each engine family that has
// one (id "<model>:<voice>", kind "preset_voice", compatible_model_ids), then the designed,
// then the cloned voices in store order.
nlohmann::ordered_json build_voice_assets(const config::SidecarConfig& config);

// The asset with this id among the voices of the current configuration; absent when none has
// it.
std::optional<VoiceAsset> get_voice_asset_by_id(const std::string& voice_asset_id);

// (reference audio path, reference text) of the asset. std::invalid_argument "Voice asset
// inputs are incomplete for voice asset <id>." when either is absent or empty;
// std::system_error (no_such_file_or_directory) when the recording is not a file.
std::pair<std::string, std::string> resolve_voice_asset_inputs(const VoiceAsset& voice_asset);

// The preset voices that build_voice_assets lists, as records (the to_dict form), with
// "reference_audio_path" the preview MP3 in the preset sample folder.
nlohmann::ordered_json preset_voice_assets(const config::SidecarConfig& config);

// ONDARA_FACTORY_VOICE_MANIFEST when set and not blank (read at every call), else
// assets/stock_voice_planner/manifest.json beside the engine executable.
std::filesystem::path factory_voice_manifest_path();

// What the voice catalogue was read from: the store's voice write counts (this process's and
// the database's) and the factory manifest file's identity (absent: not present). Take it before
// reading the catalogue; when a later one is equal, nothing the catalogue lists has changed
// since.
struct VoiceSourceStamp {
  std::uint64_t store_generation = 0;
  std::int64_t store_revision = 0;
  std::string factory_manifest;
  file_identity::FileIdentity factory_manifest_file;

  bool operator==(const VoiceSourceStamp&) const = default;
};
VoiceSourceStamp voice_source_stamp();

}  // namespace ondara::sidecar::voices
