#pragma once
// The voice library routes.

#include "ondara_sidecar/app_providers.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/progress.hpp"

namespace ondara::sidecar::routes {

void register_voice_routes(
    http::Application& app, app_providers::CurrentConfig current_config,
    app_providers::CurrentTTSAdapters current_tts_adapters,
    app_providers::CurrentVoices current_voices,
    progress::StartIndeterminateJobProgress start_indeterminate_job_progress);

}  // namespace ondara::sidecar::routes
