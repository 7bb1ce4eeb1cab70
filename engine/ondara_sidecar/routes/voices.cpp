#include "ondara_sidecar/routes/voices.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_voice_routes(http::Application&, app_providers::CurrentConfig,
                           app_providers::CurrentTTSAdapters, app_providers::CurrentVoices,
                           progress::StartIndeterminateJobProgress) {}

}  // namespace ondara::sidecar::routes
