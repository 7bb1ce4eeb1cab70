#pragma once
// The model registry: the models the engine knows, with the languages each one speaks, and the
// status a catalogue variant carries when it is installed and usable.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::registry {

// One downloadable weight set of a model: a hub repository id.
struct RegistryVariant {
  std::string model_ref;
};

// One known model. An empty `languages` means the registry says nothing about them. The
// dependency groups name the runtime packages the model needs.
struct RegistryEntry {
  std::string id;
  std::vector<std::string> languages;
  std::optional<std::string> dependency_group;
  std::vector<std::string> required_dependency_groups;
  // What the model can do beyond its task ("voice_design" for the voice-design models).
  std::vector<std::string> capability_tags = {};
  // The weight sets a download may fetch (the default reference first).
  std::vector<RegistryVariant> variants = {};
  // Hub repositories a download fetches first, when they are not in the cache.
  std::vector<std::string> implicit_dependencies = {};

  // {"id", "dependency_group", "required_dependency_groups"}: what the runtime descriptor reads.
  nlohmann::ordered_json runtime_attributes() const;
};

// The known models, in registry order.
extern const std::vector<RegistryEntry> REGISTRY;

// The entry of a model id, or null.
const RegistryEntry* find_entry(const std::string& id);

// The managed model cache: ONDARA_MODEL_CACHE_ROOT ("~" expanded), else "models/hf-cache" in the
// product folder. Hub repositories lie directly in it as
// "models--<org>--<name>/snapshots/<commit>".
std::filesystem::path _hf_cache_dir();

// The cached snapshot of a hub reference "<org>/<name>" in the managed cache (refs/main, else the
// only snapshot); absent for anything else.
std::optional<std::filesystem::path> resolve_cached_model_path(const std::string& model_ref);
// The same snapshot: the managed cache is the only cache this registry looks in.
std::optional<std::filesystem::path> resolve_managed_cached_model_path(
    const std::string& model_ref);

// True when the rule of resolve_cached_model_path finds a snapshot of `model_ref` whose every
// link resolves.
bool _model_in_hf_cache(const std::string& model_ref);

// Status values of catalogue entries and their variants.
struct ModelStatus {
  // The variant is installed and usable (the catalogue's "installed").
  static constexpr std::string_view AVAILABLE = "installed";
};

// The items of `entry[key]` when that is a list, in order; nothing for any other value or a
// missing key. `entry` must be a JSON object (std::invalid_argument otherwise).
std::vector<nlohmann::ordered_json> descriptor_items(const nlohmann::ordered_json& entry,
                                                     std::string_view key);

}  // namespace ondara::sidecar::registry
