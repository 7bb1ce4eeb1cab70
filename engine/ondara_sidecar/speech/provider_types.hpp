#pragma once
// The provider operations the application hands its routes and the speech code: each call
// answers from the configuration of that moment, or from the one it is given.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "ondara_sidecar/adapters/stt.hpp"
#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/adapters/voice_swap.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/speech/service.hpp"

namespace ondara::sidecar::app_providers {

// Absent: the provider loads the configuration anew and uses it for the whole call.
using OptionalConfig = std::optional<config::SidecarConfig>;

// The provider operations as the route families receive them.
using CurrentConfig = std::function<config::SidecarConfig()>;
using CurrentModels = std::function<nlohmann::ordered_json(const OptionalConfig&)>;
using CurrentAgentManifest =
    std::function<std::shared_ptr<const nlohmann::ordered_json>(const OptionalConfig&)>;
using CurrentVoices = std::function<nlohmann::ordered_json(const OptionalConfig&)>;
using CurrentTTSAdapters =
    std::function<std::shared_ptr<const adapters::TTSAdapters>(const OptionalConfig&)>;
using CurrentSTTAdapters =
    std::function<std::shared_ptr<const adapters::STTAdapters>(const OptionalConfig&)>;
using CurrentVoiceSwapAdapters =
    std::function<std::shared_ptr<const adapters::VoiceSwapAdapters>(const OptionalConfig&)>;
using CurrentVoicesByModel = std::function<service::VoicesByModel(const OptionalConfig&)>;
using CurrentModelRefsByModel = std::function<service::ModelRefsByModel(const OptionalConfig&)>;
using CurrentSpeechModelIds = std::function<std::set<std::string>(const OptionalConfig&)>;

}  // namespace ondara::sidecar::app_providers
