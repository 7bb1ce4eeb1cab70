#include "ondara_sidecar/routes/artifacts.hpp"

#include <stdexcept>

#include "ondara_sidecar/artifacts/artifact_delivery.hpp"
#include "ondara_sidecar/transcription/artifact_intake.hpp"
#include "ondara_sidecar/artifacts/scribe_stage.hpp"

namespace ondara::sidecar::routes {
namespace {

http::Response artifact_content(http::Request& request) {
  return artifact_delivery::artifact_delivery_response(request.path_param("artifact_id"),
                                                       request.method == "HEAD");
}

http::Response import_artifact(http::Request& request) {
  const auto staging =
      request.app ? request.app->state<scribe_stage::ScribeStage>("scribe_stage") : nullptr;
  if (!staging) throw std::logic_error("The application has no transcription staging.");
  return http::Response::json(artifact_intake::import_media(request, *staging));
}

}  // namespace

void register_artifact_routes(http::Application& app) {
  app.get("/v1/artifacts/{artifact_id}/content", artifact_content);
  app.post("/v1/artifacts/import", import_artifact);
}

}  // namespace ondara::sidecar::routes
