#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::app {
namespace {

// The variable's value when it holds a non-empty text.
std::optional<std::string> set_value(const char* variable) {
  auto value = paths::env(variable);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

http::Response health(http::Request&) {
  // The last answer with what it was made from: an unchanged runtime snapshot and app identity
  // are not serialised again.
  struct Answer {
    runtime_latch::MLXRuntimeSnapshot runtime;
    std::optional<std::string> app_version;
    std::optional<std::string> app_build;
    http::Response response;
  };
  static std::mutex mutex;
  static std::shared_ptr<const Answer> kept;
  auto answer = std::make_shared<Answer>(Answer{runtime_latch::mlx_runtime_snapshot(),
                                                set_value("ONDARA_APP_VERSION"),
                                                set_value("ONDARA_APP_BUILD"), {}});
  std::shared_ptr<const Answer> last;
  {
    std::lock_guard lock(mutex);
    last = kept;
  }
  if (last && last->runtime == answer->runtime && last->app_version == answer->app_version &&
      last->app_build == answer->app_build) {
    return last->response;
  }
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["status"] = "ok";
  payload["version"] = ONDARA_ENGINE_VERSION;
  payload["runtime"] = answer->runtime.as_dict();
  if (answer->app_version) payload["app_version"] = *answer->app_version;
  if (answer->app_build) payload["app_build"] = *answer->app_build;
  answer->response = http::Response::json(payload);
  std::lock_guard lock(mutex);
  kept = answer;
  return answer->response;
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
