#include "ondara_sidecar/routes/model_residency.hpp"

#include "ondara_sidecar/inference/model_keeper.hpp"

namespace ondara::sidecar::routes {

http::Response model_keeper_snapshot(http::Request&) {
  return http::Response::json(model_keeper::default_model_keeper().snapshot());
}

void register_model_residency_routes(http::Application& app) {
  app.get("/v1/runtime/model-residency", model_keeper_snapshot);
}

}  // namespace ondara::sidecar::routes
