#pragma once
// The model registry: the models the engine knows, with the languages each one speaks, and the
// status a catalogue variant carries when it is installed and usable.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/models/model_cache.hpp"

namespace ondara::sidecar::registry {

// One downloadable weight set of a model: a hub repository id.
struct RegistryVariant {
  std::string model_ref;
  std::string display_name = {};
  int recommended_min_memory_gb = 8;
};

// One known model. An empty `languages` means the registry says nothing about them. The
// dependency groups name the runtime packages the model needs.
struct RegistryEntry {
  std::string id;
  std::vector<std::string> languages = {};
  std::optional<std::string> dependency_group = {};
  std::vector<std::string> required_dependency_groups = {};
  // What the model can do beyond its task ("voice_design" for the voice-design models).
  std::vector<std::string> capability_tags = {};
  // The weight sets a download may fetch (the default reference first).
  std::vector<RegistryVariant> variants = {};
  // Hub repositories a download fetches first, when they are not in the cache.
  std::vector<std::string> implicit_dependencies = {};
  // The dotted task name ("tts.speech", "stt.transcribe", "llm.chat"...).
  std::string task = {};
  // The preset voices the model itself offers.
  std::vector<std::string> voices = {};
  std::string display_name = {};
  // Entries sharing weights or an engine name the same family.
  std::string shared_model_family = {};
  // The application surface that shows the model ("speech", "transcribe", "voice_swap"...).
  std::string primary_ui_surface = {};

  // {"id", "dependency_group", "required_dependency_groups"}: what the runtime descriptor reads.
  nlohmann::ordered_json runtime_attributes() const;
};

// The known models, in registry order.
extern const std::vector<RegistryEntry> REGISTRY;

// The entry of a model id, or null.
const RegistryEntry* find_entry(const std::string& id);

// The managed model cache (model_cache::hf_cache_dir).
using model_cache::hf_cache_dir;

// The cached snapshot of a hub reference "<org>/<name>" in the managed cache (refs/main, else the
// only snapshot); absent for anything else.
std::optional<std::filesystem::path> resolve_cached_model_path(const std::string& model_ref);
// The same snapshot: the managed cache is the only cache this registry looks in.
std::optional<std::filesystem::path> resolve_managed_cached_model_path(
    const std::string& model_ref);

// True when the rule of resolve_cached_model_path finds a snapshot of `model_ref` whose every
// link resolves.
bool _model_in_hf_cache(const std::string& model_ref);

// True when `model_ref` is present: a local folder reference ("/", "~" or ".") that exists, or a
// hub reference complete in the managed cache.
bool model_ref_cached(const std::string& model_ref);

// Status values of catalogue entries and their variants.
struct ModelStatus {
  // Usable: runtime in place and weights cached.
  static constexpr std::string_view AVAILABLE = "available";
  static constexpr std::string_view DEPENDENCY_MISSING = "dependency_missing";
  static constexpr std::string_view NOT_DOWNLOADED = "not_downloaded";
  static constexpr std::string_view NOT_INSTALLED = "not_installed";
};

// The languages of an entry: its own list, else what its model family declares.
std::vector<std::string> entry_languages(const RegistryEntry& entry);

// True when the runtime packages of `group` can be found (bundled or as a managed layer).
bool _dependency_group_installed(const std::string& group);

// The registry's own active variant: the first variant's reference (the empty text without one).
std::string resolve_active_variant(const RegistryEntry& entry);

// The status of `entry` for `active_variant` (the registry's own choice when absent):
// NOT_INSTALLED or DEPENDENCY_MISSING when its dependency group is missing (a managed runtime,
// or a bundled one), NOT_DOWNLOADED when the variant is not completely cached, else AVAILABLE.
std::string_view detect_model_status(const RegistryEntry& entry,
                                     const std::optional<std::string>& active_variant = {});

// The model entry of `entry`: its identity and state keys, its variants (each with model_ref,
// display_name, status and has_broken_cache), then every key of `extra_fields` as given.
nlohmann::ordered_json build_model_descriptor(const RegistryEntry& entry, bool auto_detected,
                                              const std::string& active_variant,
                                              const nlohmann::ordered_json& extra_fields);

// The items of `entry[key]` when that is a list, in order; nothing for any other value or a
// missing key. `entry` must be a JSON object (std::invalid_argument otherwise).
std::vector<nlohmann::ordered_json> descriptor_items(const nlohmann::ordered_json& entry,
                                                     std::string_view key);

}  // namespace ondara::sidecar::registry
