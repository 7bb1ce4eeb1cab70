#pragma once
// The artifact routes: an artifact's record and its removal, GET and HEAD of its content, and the
// import of raw media as a new artifact.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

// GET (and HEAD) "/v1/artifacts/{artifact_id}/content", POST "/v1/artifacts/import" (200
// with the import result), the import staged through the application's "scribe_stage", and
// GET "/v1/artifacts/{artifact_id}": {"id", "object": "artifact", "path", "display_name",
// "media_type", "size", "duration", "sample_rate", "created_at", "originating_job_id",
// "exists"}, the optional members left out when unknown; "exists" tells whether the row's
// file is a regular file inside the managed folders; and DELETE "/v1/artifacts/{artifact_id}"
// (200, {"id", "object": "artifact", "deleted": true}): the file and row go under the maintenance
// lock, refused with 409 "artifact_in_use" naming the holder while an active job, a voice or a
// project uses the artifact. An id without a row is 404 "artifact_not_found" on both.
void register_artifact_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
