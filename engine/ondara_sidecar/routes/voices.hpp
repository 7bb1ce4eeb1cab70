#pragma once
// The voice library routes.

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/jobs/progress.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"
#include "ondara_sidecar/speech/schemas.hpp"

namespace ondara::sidecar::routes {

// Registers GET /voices (the voice list over the catalogue `current_voices` gives on each
// request), the design preview and save, the clone save, PATCH and DELETE /voices/{voice_id}
// and the replay preview POST /voices/{voice_id}/preview.
void register_voice_routes(
    http::Application& app, app_providers::CurrentConfig current_config,
    app_providers::CurrentTTSAdapters current_tts_adapters,
    app_providers::CurrentVoices current_voices,
    progress::StartIndeterminateJobProgress start_indeterminate_job_progress);

namespace detail {

// 409 "voice_duplicate_name" when a voice other than `exclude_voice_id` has the name, both
// trimmed and fully case-folded. A blank name passes.
void _ensure_unique_voice_display_name(const nlohmann::ordered_json& voices,
                                       const std::string& display_name,
                                       const std::optional<std::string>& exclude_voice_id = {});

// The speech request of a design generation: the sample text spoken in the described voice
// ("default", "wav", speed 1.0) with the payload's sampling settings; "omnivoice" leaves
// temperature, top_p and repetition_penalty unset.
adapters::TTSRequest _design_tts_request(const schemas::VoiceDesignPreviewRequest& payload,
                                         const std::optional<std::string>& language);
adapters::TTSRequest _design_tts_request(const schemas::VoiceDesignSaveRequest& payload,
                                         const std::optional<std::string>& language);

}  // namespace detail

}  // namespace ondara::sidecar::routes
