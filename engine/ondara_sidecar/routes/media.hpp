#pragma once
// The media edit routes: applying transcript edits to media and repairing one stretch by
// synthesis, each accepted as a job (202) whose work runs on its own named thread.

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/jobs/progress.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"

namespace ondara::sidecar::routes {

inline constexpr char MEDIA_APPLY_EDITS_TASK[] = "media.apply_edits";
inline constexpr char MEDIA_REPAIR_SYNTHESIS_TASK[] = "media.repair_synthesis";

void register_media_routes(
    http::Application& app, app_providers::CurrentConfig current_config,
    app_providers::CurrentTTSAdapters current_tts_adapters,
    app_providers::CurrentVoiceSwapAdapters current_voice_swap_adapters,
    app_providers::CurrentSpeechModelIds current_speech_model_ids,
    app_providers::CurrentVoicesByModel current_voices_by_model,
    app_providers::CurrentModelRefsByModel current_model_refs_by_model,
    progress::StartIndeterminateJobProgress start_indeterminate_job_progress);

}  // namespace ondara::sidecar::routes
