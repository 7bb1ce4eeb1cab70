#pragma once
// The model registry: the models the engine knows, with the languages each one speaks, and the
// status a catalogue variant carries when it is installed and usable.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::registry {

// One known model. An empty `languages` means the registry says nothing about them.
struct RegistryEntry {
  std::string id;
  std::vector<std::string> languages;
};

// The known models, in registry order.
extern const std::vector<RegistryEntry> REGISTRY;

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
