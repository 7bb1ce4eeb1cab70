#pragma once
// The errors a request or a route raises: an HTTP status with a detail text, and a request that
// does not fit the route's request model.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace ondara::sidecar::http {

// An HTTP error with a status and a detail text (404 for an unknown path, 405 for a wrong
// method, or raised by a route). Becomes the envelope through the HTTP error handler.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string detail);
  int status() const { return status_; }
  const std::string& detail() const { return detail_; }

 private:
  int status_;
  std::string detail_;
};

// A request that does not fit the route's request model. `problems` is a JSON list of
// {"loc": [...], "msg": "...", "type": "..."} objects.
class ValidationError : public std::runtime_error {
 public:
  explicit ValidationError(nlohmann::ordered_json problems);
  const nlohmann::ordered_json& problems() const { return problems_; }

 private:
  nlohmann::ordered_json problems_;
};

// Throws a ValidationError of one problem: {"loc": [where, name], "msg": message, "type": type}.
[[noreturn]] void refuse_input(const char* where, const std::string& name,
                               const std::string& message, const char* type);

}  // namespace ondara::sidecar::http
