/*
 * Gathers voices from the config's presets, the factory manifest and the voice vault as VoiceAsset
 * values, and hands them out as one JSON list or singly by id. The voices are not cached: each
 * full listing or lookup reads the manifest and the store anew. voice_source_stamp collects the
 * store's counters and the identity of the manifest file, so that a caller can tell whether those
 * sources have changed without loading them.
 */
#include "ondara_sidecar/voice_library/voices.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/kept_value.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/voice_library/factory_manifest.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"

namespace ondara::sidecar::voices {
namespace {

// The id joins model and voice: "v1" configured for kokoro gives "kokoro:v1". Changing a
// configured voice therefore changes the id of its preset.
std::vector<VoiceAsset> preset_voice_list(const config::SidecarConfig& config) {
  const std::pair<const char*, const std::string*> presets[] = {
      {"kokoro", &config.kokoro_voice},
      {"qwen3-tts-custom-voice", &config.qwen3_tts_voice},
      {"voxcpm", &config.voxcpm_voice},
  };
  std::vector<VoiceAsset> assets;
  for (const auto& [model, voice] : presets) {
    assets.push_back(VoiceAsset{.id = std::string(model) + ":" + *voice,
                                .display_name = *voice,
                                .source_type = "preset",
                                .kind = "preset_voice",
                                .runtime_voice_id = *voice,
                                .compatible_model_ids = {model}});
  }
  return assets;
}

// The built-in voices of the factory manifest, read anew each time; none when it is missing or
// unreadable.
std::vector<VoiceAsset> factory_voice_list() {
  const std::filesystem::path manifest = factory_voice_manifest_path();
  std::error_code error;
  if (!std::filesystem::exists(manifest, error)) return {};
  std::vector<stock_voice_spread::VoiceEntry> entries;
  // A broken manifest costs only the factory voices; the other sources are still listed.
  try {
    entries = stock_voice_spread::load_manifest_entries(manifest);
  } catch (const std::exception& failure) {
    log::get()->warn("voices.factory_manifest_unreadable path={} error={}", manifest.string(),
                     failure.what());
    return {};
  }
  std::vector<VoiceAsset> assets;
  for (auto& entry : entries) {
    std::filesystem::path audio = paths::expand_user(entry.reference_audio_path);
    // A relative audio path counts from the manifest's folder, not from the working folder:
    // "a.wav" in "/x/manifest.json" becomes "/x/a.wav".
    if (audio.is_relative()) audio = manifest.parent_path() / audio;
    assets.push_back(VoiceAsset{.id = "factory:" + entry.id,
                                .display_name = std::move(entry.display_name),
                                .source_type = "factory",
                                .kind = "factory_reference_voice",
                                .languages = {entry.language},
                                .primary_language = entry.language,
                                .origin_model_id = "ondara-factory",
                                .preview_text = entry.reference_text,
                                .sample_text = entry.reference_text,
                                .reference_text = entry.reference_text,
                                .reference_audio_path = audio.string(),
                                .gender = std::move(entry.gender),
                                .style_tags = std::move(entry.style_tags),
                                .summary = std::move(entry.summary)});
  }
  return assets;
}

// Presets first, then the factory voices, then designed, then cloned voices.
std::vector<VoiceAsset> all_voice_assets(const config::SidecarConfig& config) {
  std::vector<VoiceAsset> assets = preset_voice_list(config);
  for (VoiceAsset& asset : factory_voice_list()) assets.push_back(std::move(asset));
  // Unlike a manifest that cannot be read, a failing vault load is not caught here; its error
  // reaches the caller.
  for (auto* load :
       {&voice_vault::load_designed_voice_assets, &voice_vault::load_cloned_voice_assets}) {
    std::vector<VoiceAsset> loaded = load();
    assets.reserve(assets.size() + loaded.size());
    std::move(loaded.begin(), loaded.end(), std::back_inserter(assets));
  }
  return assets;
}

}  // namespace

nlohmann::ordered_json build_voice_assets(const config::SidecarConfig& config) {
  nlohmann::ordered_json assets = nlohmann::ordered_json::array();
  for (VoiceAsset& asset : all_voice_assets(config)) assets.push_back(std::move(asset).to_dict());
  return assets;
}

// The first match in the order of all_voice_assets wins. It is moved out of a temporary list that
// ends with the loop, so the caller gets its own value.
std::optional<VoiceAsset> get_voice_asset_by_id(const std::string& voice_asset_id) {
  for (VoiceAsset& asset : all_voice_assets(config::load_config())) {
    if (asset.id == voice_asset_id) return std::move(asset);
  }
  return std::nullopt;
}

// Adds a file test to the vault's check. Incomplete inputs throw std::invalid_argument first; a
// path that is absent, a folder or cannot be examined throws std::system_error.
std::pair<std::string, std::string> resolve_voice_asset_inputs(const VoiceAsset& voice_asset) {
  auto inputs = voice_vault::resolve_voice_asset_inputs(voice_asset);
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(inputs.first, ignored)) {
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "Reference audio of voice asset " + voice_asset.id + " is missing");
  }
  return inputs;
}

std::filesystem::path factory_voice_manifest_path() {
  // A blank variable counts as unset and leads to the manifest beside the executable.
  if (auto value = paths::env_nonblank("ONDARA_FACTORY_VOICE_MANIFEST")) {
    return paths::env("ONDARA_FACTORY_VOICE_MANIFEST").value_or(*value);
  }
  return paths::executable_dir() / "assets" / "stock_voice_planner" / "manifest.json";
}

namespace {

// factory_voice_manifest_path() as text, worked out again only when its variable changes.
const std::string& kept_factory_manifest_text() {
  // Stamped with the variable's value (none: unset).
  thread_local support::LocalKeptValue<std::optional<std::string>, std::string> kept;
  // Each thread keeps its own value, so no lock is needed, but the returned reference should not
  // be held past this thread's next call.
  const char* variable = std::getenv("ONDARA_FACTORY_VOICE_MANIFEST");
  const auto* last = kept.last();
  // An unset variable matches only an empty stamp; a set one is compared by its text. With the
  // stamp "/a", the value "/a" reuses the kept path and "/b" has it worked out anew.
  const bool same = last != nullptr &&
                    (variable == nullptr ? !last->stamp : last->stamp && *last->stamp == variable);
  if (same) return last->value;
  return kept
      .keep(variable == nullptr ? std::nullopt : std::optional<std::string>(variable),
            factory_voice_manifest_path().string())
      .value;
}

}  // namespace

VoiceSourceStamp voice_source_stamp() {
  auto& store = persistence::get_default_state_store();
  VoiceSourceStamp stamp{.store_generation = store.voice_assets_generation(),
                         .store_revision = store.voice_assets_revision(),
                         .factory_manifest = kept_factory_manifest_text(),
                         .factory_manifest_file = {}};
  // Filled in afterwards because it is taken from the path already held in the stamp. The presets
  // have no part in it, as they come from the config.
  stamp.factory_manifest_file = file_identity::of_path(stamp.factory_manifest);
  return stamp;
}

nlohmann::ordered_json preset_voice_assets(const config::SidecarConfig& config) {
  // The preset recordings lie beside the manifest, so the variable that moves the manifest moves
  // this folder as well.
  const auto presets = factory_voice_manifest_path().parent_path() / "audio" / "presets";
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (VoiceAsset& asset : preset_voice_list(config)) {
    std::string stem = asset.id;
    // Windows does not allow colons in file names, so "kokoro:v1" points to "kokoro_v1.mp3". The
    // asset's own id keeps its colon, and the file is not checked for existence.
    for (char& c : stem) {
      if (c == ':') c = '_';
    }
    asset.reference_audio_path = (presets / (stem + ".mp3")).string();
    if (!asset.primary_language) asset.primary_language = "English";
    // The model that speaks the preset.
    if (!asset.origin_model_id && !asset.compatible_model_ids.empty()) {
      asset.origin_model_id = asset.compatible_model_ids.front();
    }
    records.push_back(std::move(asset).to_dict());
  }
  return records;
}

}  // namespace ondara::sidecar::voices
