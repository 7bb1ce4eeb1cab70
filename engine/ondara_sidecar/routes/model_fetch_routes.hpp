#pragma once
// The model download and runtime install job routes.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"

namespace ondara::sidecar::model_fetch_routes {

// The request bodies, as the routes read them (422 invalid_request for anything else; members
// beyond these are ignored, strings are taken as sent).
struct ModelDownloadRequest {
  std::string model;
  std::optional<std::string> model_ref;
};
struct ModelDownloadCacheClearRequest {
  std::string model_ref;
};
struct RuntimeCapabilityInstallRequest {
  std::string capability_id;
};
ModelDownloadRequest parse_model_download_request(const nlohmann::ordered_json& body);
ModelDownloadCacheClearRequest parse_cache_clear_request(const nlohmann::ordered_json& body);
RuntimeCapabilityInstallRequest parse_runtime_install_request(const nlohmann::ordered_json& body);

void register_model_fetch_routes(http::Application& app,
                                 app_providers::CurrentConfig current_config,
                                 app_providers::CurrentModels current_models);

}  // namespace ondara::sidecar::model_fetch_routes
