#pragma once
// The agent capability routes.

#include "ondara_sidecar/app_providers.hpp"
#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

// GET /agent/manifest: the manifest for the configuration of that moment.
void register_agent_routes(http::Application& app,
                           app_providers::CurrentAgentManifest current_agent_manifest);

}  // namespace ondara::sidecar::routes
