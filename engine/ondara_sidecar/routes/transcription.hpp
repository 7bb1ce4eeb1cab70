#pragma once
// The transcription routes: synchronous and job transcription of media.

#include "ondara_sidecar/app_providers.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/progress.hpp"

namespace ondara::sidecar::routes {

void register_transcription_routes(
    http::Application& app, app_providers::CurrentConfig current_config,
    app_providers::CurrentSTTAdapters current_stt_adapters,
    progress::StartIndeterminateJobProgress start_indeterminate_job_progress);

}  // namespace ondara::sidecar::routes
