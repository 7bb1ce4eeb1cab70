#include "ondara_sidecar/routes/transcription.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_transcription_routes(http::Application&, app_providers::CurrentConfig,
                                   app_providers::CurrentSTTAdapters,
                                   progress::StartIndeterminateJobProgress) {}

}  // namespace ondara::sidecar::routes
