/*
 * Declares the call that adds a waiting and a queued form of the recognition diagnostic to an
 * application.
 */
#pragma once
// The recognition diagnostics routes.

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"

namespace ondara::sidecar::routes {

void register_diagnostic_routes(http::Application& app,
                                app_providers::CurrentConfig current_config);

}  // namespace ondara::sidecar::routes
