#pragma once
// Voice assets of the configured engines.

#include <nlohmann/json.hpp>

#include "ondara_sidecar/config.hpp"

namespace ondara::sidecar::voices {

// The voice assets for the configuration: the preset voice of each engine family that has one
// (id "<model>:<voice>", name, source_type "preset", compatible_model_ids).
nlohmann::ordered_json build_voice_assets(const config::SidecarConfig& config);

}  // namespace ondara::sidecar::voices
