#include "ondara_sidecar/model_fetch_routes.hpp"

namespace ondara::sidecar::model_fetch_routes {

// This build serves no route of this family yet.
void register_model_fetch_routes(http::Application&, app_providers::CurrentConfig,
                                 app_providers::CurrentModels) {}

}  // namespace ondara::sidecar::model_fetch_routes
