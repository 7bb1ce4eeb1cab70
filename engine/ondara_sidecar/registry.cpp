/*
 * Answers what a known model needs from a constant table, and whether its weights are on disk from
 * the hub cache. Cache lookups share one path: the cache folder is worked out, the hub client
 * picks a snapshot in it, and the completeness check walks that snapshot's links. The functions
 * keep no state between calls, so a cache answer holds only for the moment of asking.
 */
#include "ondara_sidecar/registry.hpp"

#include <stdexcept>

#include "ondara_sidecar/adapters/polyglot_speech.hpp"
#include "ondara_sidecar/hub_client.hpp"
#include "ondara_sidecar/paths.hpp"

namespace ondara::sidecar::registry {

// No entry lists languages yet: each model falls back to what its family declares.
const std::vector<RegistryEntry> REGISTRY = {
    {"kokoro", {}, "bundled-mlx-audio", {}, {}, {{"mlx-community/Kokoro-82M-bf16"}}},
    {"chatterbox-turbo",
     {},
     "bundled-mlx-audio",
     {},
     {},
     {{"mlx-community/chatterbox-turbo-fp16"}}},
    {"qwen3-tts",
     {},
     "bundled-mlx-audio",
     {},
     {},
     {{"mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit"}}},
    {"chatterbox-multilingual",
     {},
     "bundled-mlx-audio",
     {},
     {},
     {{"mlx-community/chatterbox-multilingual-fp16"}}},
    {"omnivoice",
     {},
     "bundled-mlx-audio",
     {},
     {"voice_design"},
     {{adapters::DEFAULT_MLX_OMNIVOICE_MODEL}}},
    {"voxcpm",
     {},
     "bundled-mlx-audio",
     {},
     {"voice_design"},
     {{adapters::DEFAULT_MLX_VOXCPM_MODEL}}},
    {"qwen3-tts-custom-voice",
     {},
     "bundled-mlx-audio",
     {},
     {},
     {{"mlx-community/Qwen3-TTS-12Hz-0.6B-CustomVoice-8bit"}}},
    {"qwen3-tts-voice-design",
     {},
     "bundled-mlx-audio",
     {},
     {"voice_design"},
     {{"mlx-community/Qwen3-TTS-12Hz-1.7B-VoiceDesign-4bit"}}},
    {"whisper", {}, "bundled-mlx-audio", {}, {}, {{"mlx-community/whisper-large-v3-turbo"}}},
    {"qwen3-asr", {}, "bundled-mlx-audio", {}, {}, {{"mlx-community/Qwen3-ASR-0.6B-8bit"}}},
    {"qwen3-forced-aligner",
     {},
     "bundled-mlx-audio",
     {},
     {},
     {{"mlx-community/Qwen3-ForcedAligner-0.6B-4bit"}}},
    {"chatterbox-vc", {}, "bundled-mlx-audio", {}, {}, {{"mlx-community/chatterbox-vc-fp16"}}},
};

nlohmann::ordered_json RegistryEntry::runtime_attributes() const {
  // An absent group is written as null instead of being left out, so the result has the same three
  // keys for each entry.
  return {
      {"id", id},
      {"dependency_group", dependency_group ? nlohmann::ordered_json(*dependency_group) : nullptr},
      {"required_dependency_groups", required_dependency_groups}};
}

// The match is exact and case-sensitive, and the pointer refers into REGISTRY, so callers must not
// free it.
const RegistryEntry* find_entry(const std::string& id) {
  for (const RegistryEntry& entry : REGISTRY) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

std::filesystem::path _hf_cache_dir() {
  if (auto root = paths::env_nonblank("ONDARA_MODEL_CACHE_ROOT")) return paths::expand_user(*root);
  return paths::product_dir() / "models" / "hf-cache";
}

std::optional<std::filesystem::path> resolve_cached_model_path(const std::string& model_ref) {
  return hub_client::cached_snapshot(model_ref, _hf_cache_dir().string());
}

std::optional<std::filesystem::path> resolve_managed_cached_model_path(
    const std::string& model_ref) {
  return resolve_cached_model_path(model_ref);
}

bool _model_in_hf_cache(const std::string& model_ref) {
  const std::optional<std::filesystem::path> snapshot = resolve_cached_model_path(model_ref);
  if (!snapshot) return false;
  std::error_code error;
  // The walk does not follow links to folders, so links behind a linked folder go unchecked; an
  // empty snapshot passes.
  for (std::filesystem::recursive_directory_iterator it(*snapshot, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    // is_symlink() looks at the link itself while exists() follows it, so together they catch a
    // link whose target is gone.
    if (it->is_symlink(entry_error) && !std::filesystem::exists(it->path(), entry_error)) {
      return false;
    }
  }
  // A failed open or step also turns the iterator into the end iterator, so only `error` tells a
  // broken walk from a finished one.
  return !error;
}

std::vector<nlohmann::ordered_json> descriptor_items(const nlohmann::ordered_json& entry,
                                                     std::string_view key) {
  // find() on a non-object returns end(), so without this check a malformed descriptor would pass
  // for one that lacks the key.
  if (!entry.is_object()) throw std::invalid_argument("model descriptor is not an object");
  const auto it = entry.find(std::string(key));
  if (it == entry.end() || !it->is_array()) return {};
  return {it->begin(), it->end()};
}

}  // namespace ondara::sidecar::registry
