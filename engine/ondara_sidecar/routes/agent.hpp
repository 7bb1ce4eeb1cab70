#pragma once
// The agent capability routes.

#include <string>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"

namespace ondara::sidecar::routes {

// The origin of the listening socket the request came in on: scheme, "://", host (an IPv6
// address in brackets) and ":port" unless it is the scheme's default.
std::string _service_origin(const http::Request& request);

// GET /agent/manifest[?view=full|slim]: the manifest for the configuration of that moment, with
// `base_url` the service origin; any other view is refused with 422.
void register_agent_routes(http::Application& app,
                           app_providers::CurrentAgentManifest current_agent_manifest);

}  // namespace ondara::sidecar::routes
