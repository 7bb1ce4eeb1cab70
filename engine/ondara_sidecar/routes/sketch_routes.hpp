#pragma once
// The transcript draft routes.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_transcript_draft_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
