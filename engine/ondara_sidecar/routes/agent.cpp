#include "ondara_sidecar/routes/agent.hpp"

#include <memory>
#include <string>
#include <utility>

#include "ondara_sidecar/agent/catalog.hpp"
#include "ondara_sidecar/support/kept_value.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

// The view of the request; anything but "full" or "slim" fails validation.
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
  // The last answer of each view with the manifest and origin it was made from, given again
  // while both are the same. Kept for the speed aim of GET /agent/manifest?view=slim, at least
  // half the requests per second of a bare server sending the same body
  // (engine/bench/http_bench.cpp): answering each request anew reaches about 0.4 of it.
  struct Sources {
    std::shared_ptr<const ordered_json> manifest;
    std::string origin;
    bool operator==(const Sources&) const = default;
  };
  struct Kept {
    support::KeptValue<Sources, http::Response> full;
    support::KeptValue<Sources, http::Response> slim;
  };
  app.get("/agent/manifest", [manifest = std::move(current_agent_manifest),
                              kept = std::make_shared<Kept>()](http::Request& request) {
    const std::string view = manifest_view(request);
    std::shared_ptr<const ordered_json> current = manifest(std::nullopt);
    if (!current || !current->is_object()) {
      throw std::invalid_argument("agent manifest is not an object");
    }
    const bool slim = view == "slim";
    return (slim ? kept->slim : kept->full)
        .get(Sources{std::move(current), _service_origin(request)}, [slim](const Sources& sources) {
          ordered_json copy = *sources.manifest;
          copy["base_url"] = sources.origin;
          return http::Response::json(slim ? catalog::slim_agent_manifest(copy) : copy);
        });
  });
}

}  // namespace ondara::sidecar::routes
