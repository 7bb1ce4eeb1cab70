/*
 * Gives the two exceptions their data beside the what() text, and packs a single refused input
 * into the JSON list that ValidationError carries.
 */
#include "ondara_sidecar/http/http_errors.hpp"

#include <utility>

namespace ondara::sidecar::http {

// The base is built first and copies the text; only then is `detail` moved away.
HttpError::HttpError(int status, std::string detail)
    : std::runtime_error(detail), status_(status), detail_(std::move(detail)) {}

ValidationError::ValidationError(nlohmann::ordered_json problems)
    : std::runtime_error("Request validation failed."), problems_(std::move(problems)) {}

void refuse_input(const char* where, const std::string& name, const std::string& message,
                  const char* type) {
  throw ValidationError(nlohmann::ordered_json::array(
      {{{"loc", nlohmann::ordered_json::array({where, name})}, {"msg", message}, {"type", type}}}));
}

}  // namespace ondara::sidecar::http
