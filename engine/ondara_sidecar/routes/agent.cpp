#include "ondara_sidecar/routes/agent.hpp"

#include <utility>

namespace ondara::sidecar::routes {

void register_agent_routes(http::Application& app,
                           app_providers::CurrentAgentManifest current_agent_manifest) {
  app.get("/agent/manifest", [manifest = std::move(current_agent_manifest)](http::Request&) {
    return http::Response::json(manifest(std::nullopt));
  });
}

}  // namespace ondara::sidecar::routes
