#include "ondara_sidecar/routes/factory_voices.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_factory_voice_routes(http::Application&, app_providers::CurrentConfig,
                                   app_providers::CurrentTTSAdapters) {}

}  // namespace ondara::sidecar::routes
