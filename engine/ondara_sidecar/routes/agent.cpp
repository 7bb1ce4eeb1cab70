#include "ondara_sidecar/routes/agent.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "ondara_sidecar/agent/catalog.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

// The view of the request; anything but "full" or "slim" fails validation. The parameter's
// description, for an API schema (the engine serves none): "Discovery shape: omit or `full` for
// complete manifest (includes models[] and voice enumerations); `slim` omits those — use with
// /v1/models and /voices."
std::string manifest_view(const http::Request& request) {
  const std::optional<std::string> view = request.query_param("view");
  if (!view || *view == "full" || *view == "slim") return view.value_or("full");
  throw http::ValidationError(ordered_json::array({{{"type", "enum"},
                                                    {"loc", ordered_json::array({"query", "view"})},
                                                    {"msg", "Input should be 'full' or 'slim'"},
                                                    {"input", *view},
                                                    {"ctx", {{"expected", "'full' or 'slim'"}}}}}));
}

}  // namespace

std::string _service_origin(const http::Request& request) {
  const std::string scheme = request.scheme.empty() ? "http" : request.scheme;
  if (!request.server_host) {
    std::string base = scheme + "://" + request.header("Host").value_or("");
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  std::string host = *request.server_host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  const int default_port = scheme == "https" ? 443 : 80;
  const int port = request.server_port;
  const std::string port_part = port == 0 || port == default_port ? "" : ":" + std::to_string(port);
  return scheme + "://" + host + port_part;
}

void register_agent_routes(http::Application& app,
                           app_providers::CurrentAgentManifest current_agent_manifest) {
  app.get("/agent/manifest",
          [manifest = std::move(current_agent_manifest)](http::Request& request) {
            const std::string view = manifest_view(request);
            const std::shared_ptr<const ordered_json> current = manifest(std::nullopt);
            if (!current || !current->is_object()) {
              throw std::invalid_argument("agent manifest is not an object");
            }
            // The request's own copy: the provider's document is never changed.
            ordered_json copy = *current;
            copy["base_url"] = _service_origin(request);
            return http::Response::json(view == "slim" ? catalog::slim_agent_manifest(copy) : copy);
          });
}

}  // namespace ondara::sidecar::routes
