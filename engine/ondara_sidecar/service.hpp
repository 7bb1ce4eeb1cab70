#pragma once
// The speech service's adapter builders and per-model look-ups.

#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "ondara_sidecar/adapters/stt.hpp"
#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/adapters/voice_swap.hpp"
#include "ondara_sidecar/config.hpp"
#include "ondara_sidecar/jobs.hpp"

namespace ondara::sidecar::service {

// Model id -> voice names the model accepts.
using VoicesByModel = std::map<std::string, std::set<std::string>>;
// Model id -> (model reference -> status).
using ModelRefsByModel = std::map<std::string, std::map<std::string, std::string>>;

// Fresh maps of model id -> newly built adapter for each engine the configuration enables.
adapters::TTSAdapters build_tts_adapters(const config::SidecarConfig& config);
adapters::STTAdapters build_stt_adapters(const config::SidecarConfig& config);
adapters::VoiceSwapAdapters build_voice_swap_adapters(const config::SidecarConfig& config);

// Marks the job failed with the error object of `error`: an OndaraError gives its code, message
// and suggestion (and, with details, "details", "type", "retryable", "status_code"); any other
// failure `fallback_code` with a generic message, its own text going only to the engine log. A
// cancelled job stays cancelled. Failures of the job manager propagate.
void update_job_error(const std::string& job_id, const std::exception_ptr& error,
                      const std::string& fallback_code = "internal_error",
                      jobs::JobManager& manager = jobs::default_job_manager());

VoicesByModel voices_by_model(const config::SidecarConfig& config);

// From each catalogue entry's own model_ref and status and those of its variants (objects),
// wherever both are texts.
ModelRefsByModel model_refs_by_model(const nlohmann::ordered_json& models);

}  // namespace ondara::sidecar::service
