#include "ondara_sidecar/registry.hpp"

#include <stdexcept>

#include "ondara_sidecar/hub_client.hpp"
#include "ondara_sidecar/paths.hpp"

namespace ondara::sidecar::registry {

// No entry lists languages yet: each model falls back to what its family declares.
const std::vector<RegistryEntry> REGISTRY = {
    {"kokoro", {}, "bundled-mlx-audio", {}},
    {"chatterbox-turbo", {}, "bundled-mlx-audio", {}},
    {"qwen3-tts", {}, "bundled-mlx-audio", {}},
    {"chatterbox-multilingual", {}, "bundled-mlx-audio", {}},
    {"omnivoice", {}, "bundled-mlx-audio", {}, {"voice_design"}},
    {"voxcpm", {}, "bundled-mlx-audio", {}, {"voice_design"}},
    {"qwen3-tts-custom-voice", {}, "bundled-mlx-audio", {}},
    {"qwen3-tts-voice-design", {}, "bundled-mlx-audio", {}, {"voice_design"}},
    {"whisper", {}, "bundled-mlx-audio", {}},
    {"qwen3-asr", {}, "bundled-mlx-audio", {}},
    {"qwen3-forced-aligner", {}, "bundled-mlx-audio", {}},
    {"chatterbox-vc", {}, "bundled-mlx-audio", {}},
};

nlohmann::ordered_json RegistryEntry::runtime_attributes() const {
  return {
      {"id", id},
      {"dependency_group", dependency_group ? nlohmann::ordered_json(*dependency_group) : nullptr},
      {"required_dependency_groups", required_dependency_groups}};
}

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

std::vector<nlohmann::ordered_json> descriptor_items(const nlohmann::ordered_json& entry,
                                                     std::string_view key) {
  if (!entry.is_object()) throw std::invalid_argument("model descriptor is not an object");
  const auto it = entry.find(std::string(key));
  if (it == entry.end() || !it->is_array()) return {};
  return {it->begin(), it->end()};
}

}  // namespace ondara::sidecar::registry
