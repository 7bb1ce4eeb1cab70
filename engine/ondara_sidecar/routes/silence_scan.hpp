#pragma once
// The audio analysis routes.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_silence_scan_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
