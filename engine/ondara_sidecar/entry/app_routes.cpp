#include <memory>
#include <mutex>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::app {
namespace {

// Adds `key` with the variable's value when the variable holds a non-empty text.
void add_when_set(nlohmann::ordered_json& payload, const char* key, const char* variable) {
  auto value = paths::env(variable);
  if (value && !value->empty()) payload[key] = std::move(*value);
}

}  // namespace

http::Response health(http::Request&) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["status"] = "ok";
  payload["version"] = ONDARA_ENGINE_VERSION;
  payload["runtime"] = runtime_latch::mlx_runtime_snapshot().as_dict();
  add_when_set(payload, "app_version", "ONDARA_APP_VERSION");
  add_when_set(payload, "app_build", "ONDARA_APP_BUILD");
  return http::Response::json(payload);
}

http::Handler make_list_models(
    std::function<std::shared_ptr<const nlohmann::ordered_json>()> current_models) {
  // The last answer with the catalogue it was made from: an unchanged catalogue (the same kept
  // object, or an equal rebuilt one) is not serialised again.
  struct Answer {
    std::shared_ptr<const nlohmann::ordered_json> models;
    http::Response response;
  };
  struct Kept {
    std::mutex mutex;
    std::shared_ptr<const Answer> last;
  };
  return [current_models = std::move(current_models),
          kept = std::make_shared<Kept>()](http::Request&) {
    std::shared_ptr<const nlohmann::ordered_json> models = current_models();
    std::shared_ptr<const Answer> last;
    {
      std::lock_guard lock(kept->mutex);
      last = kept->last;
    }
    if (last && (last->models == models || *last->models == *models)) return last->response;
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["object"] = "list";
    payload["data"] = *models;
    auto answer =
        std::make_shared<const Answer>(Answer{std::move(models), http::Response::json(payload)});
    std::lock_guard lock(kept->mutex);
    kept->last = answer;
    return answer->response;
  };
}

}  // namespace ondara::sidecar::app
