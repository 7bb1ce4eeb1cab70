#include <memory>
#include <optional>
#include <string>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/support/kept_value.hpp"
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
  struct Sources {
    runtime_latch::MLXRuntimeSnapshot runtime;
    std::optional<std::string> app_version;
    std::optional<std::string> app_build;
    bool operator==(const Sources&) const = default;
  };
  static support::KeptValue<Sources, http::Response> kept;
  return kept.get(Sources{runtime_latch::mlx_runtime_snapshot(), set_value("ONDARA_APP_VERSION"),
                          set_value("ONDARA_APP_BUILD")},
                  [](const Sources& sources) {
                    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
                    payload["status"] = "ok";
                    payload["version"] = ONDARA_ENGINE_VERSION;
                    payload["runtime"] = sources.runtime.as_dict();
                    if (sources.app_version) payload["app_version"] = *sources.app_version;
                    if (sources.app_build) payload["app_build"] = *sources.app_build;
                    return http::Response::json(payload);
                  });
}

http::Handler make_list_models(
    std::function<std::shared_ptr<const nlohmann::ordered_json>()> current_models) {
  // The last answer with the catalogue it was made from: an unchanged catalogue (the same kept
  // object, or an equal rebuilt one) is not serialised again.
  using Kept = support::KeptValue<std::shared_ptr<const nlohmann::ordered_json>, http::Response>;
  return [current_models = std::move(current_models),
          kept = std::make_shared<Kept>()](http::Request&) {
    std::shared_ptr<const nlohmann::ordered_json> models = current_models();
    const auto last = kept->last();
    if (last && (last->stamp == models || *last->stamp == *models)) return last->value;
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["object"] = "list";
    payload["data"] = *models;
    return kept->keep(std::move(models), http::Response::json(payload))->value;
  };
}

}  // namespace ondara::sidecar::app
