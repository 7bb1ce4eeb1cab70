#include "ondara_sidecar/routes/media.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_media_routes(http::Application&, app_providers::CurrentConfig,
                           app_providers::CurrentTTSAdapters,
                           app_providers::CurrentVoiceSwapAdapters,
                           app_providers::CurrentSpeechModelIds,
                           app_providers::CurrentVoicesByModel,
                           app_providers::CurrentModelRefsByModel,
                           progress::StartIndeterminateJobProgress) {}

}  // namespace ondara::sidecar::routes
