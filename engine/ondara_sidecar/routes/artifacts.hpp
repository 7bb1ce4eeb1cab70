#pragma once
// The artifact routes: GET and HEAD of an artifact's content, and the import of raw media as a
// new artifact.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

// GET (and HEAD) "/v1/artifacts/{artifact_id}/content" and POST "/v1/artifacts/import" (200
// with the import result), the import staged through the application's "scribe_stage".
void register_artifact_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
