#include "ondara_sidecar/registry.hpp"

#include <stdexcept>

namespace ondara::sidecar::registry {

// No entry lists languages yet: each model falls back to what its family declares.
const std::vector<RegistryEntry> REGISTRY = {
    {"kokoro", {}},
    {"chatterbox-turbo", {}},
    {"qwen3-tts", {}},
    {"chatterbox-multilingual", {}},
    {"omnivoice", {}},
    {"voxcpm", {}},
    {"qwen3-tts-custom-voice", {}},
    {"qwen3-tts-voice-design", {}},
    {"whisper", {}},
    {"qwen3-asr", {}},
    {"qwen3-forced-aligner", {}},
};

std::vector<nlohmann::ordered_json> descriptor_items(const nlohmann::ordered_json& entry,
                                                     std::string_view key) {
  if (!entry.is_object()) throw std::invalid_argument("model descriptor is not an object");
  const auto it = entry.find(std::string(key));
  if (it == entry.end() || !it->is_array()) return {};
  return {it->begin(), it->end()};
}

}  // namespace ondara::sidecar::registry
