/*
 * Declares the one entry point that attaches the design job, candidate save and single voice
 * lookup handlers to an application, which must outlive them.
 */
#pragma once
// The voice design job routes.

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"

namespace ondara::sidecar::routes {

void register_voice_design_job_routes(http::Application& app,
                                      app_providers::CurrentConfig current_config,
                                      app_providers::CurrentTTSAdapters current_tts_adapters,
                                      app_providers::CurrentVoices current_voices);

}  // namespace ondara::sidecar::routes
