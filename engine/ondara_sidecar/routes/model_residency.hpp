#pragma once
// The model-residency route: which models the model keeper holds loaded, and until when.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

// GET /v1/runtime/model-residency: the model keeper's snapshot.
http::Response model_keeper_snapshot(http::Request& request);

void register_model_residency_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
