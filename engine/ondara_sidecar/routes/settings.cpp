#include "ondara_sidecar/routes/settings.hpp"

#include <nlohmann/json.hpp>

#include "ondara_sidecar/speech/speech_defaults.hpp"

namespace ondara::sidecar::routes {
namespace {

constexpr const char* SPEECH_GENERATION_PATH = "/v1/settings/speech-generation";

http::Response get_speech_generation(http::Request&) {
  return http::Response::json(nlohmann::ordered_json(speech_defaults::speech_defaults_payload()));
}

// A body that is not JSON, or not the three members with their types, is 422 invalid_request.
// A value outside its range is stored as sent and reads back as its default.
http::Response post_speech_generation(http::Request& request) {
  return http::Response::json(
      nlohmann::ordered_json(speech_defaults::set_speech_defaults(request.json_body())));
}

}  // namespace

void register_settings_routes(http::Application& app) {
  app.get(SPEECH_GENERATION_PATH, get_speech_generation);
  app.post(SPEECH_GENERATION_PATH, post_speech_generation);
}

}  // namespace ondara::sidecar::routes
