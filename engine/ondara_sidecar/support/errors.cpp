/*
 * Builds the engine's error values and renders them as the JSON envelope sent under "error".
 */
#include "ondara_sidecar/support/errors.hpp"

#include <cerrno>
#include <system_error>

namespace ondara::sidecar {

// The base class is initialised first, so what() gets its "code: message" text before `args` is
// moved from. Without an explicit type the status decides: 503 gives "server_error", 404
// "invalid_request_error".
OndaraError::OndaraError(OndaraErrorArgs args)
    : std::runtime_error(args.code + ": " + args.message), args_(std::move(args)) {
  if (args_.type) {
    type_ = *args_.type;
  } else {
    type_ = args_.status_code >= 500 ? "server_error" : "invalid_request_error";
  }
}

OndaraError make_ondara_error(std::string code, std::string message, int status_code) {
  OndaraErrorArgs args;
  args.code = std::move(code);
  args.message = std::move(message);
  args.status_code = status_code;
  return OndaraError(std::move(args));
}

// Call it straight after the failure, as later calls may overwrite errno.
void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

nlohmann::ordered_json error_body(const OndaraError& error, const std::string& request_id,
                                  const nlohmann::ordered_json& details) {
  nlohmann::ordered_json inner;
  inner["code"] = error.code();
  inner["message"] = error.message();
  inner["type"] = error.type();
  inner["retryable"] = error.retryable();
  inner["request_id"] = request_id;
  inner["suggestion"] = error.suggestion();
  // Null `details` falls back to the error's own; when both are null the key is left out.
  const auto& chosen = details.is_null() ? error.details() : details;
  if (!chosen.is_null()) inner["details"] = chosen;
  nlohmann::ordered_json body;
  body["error"] = std::move(inner);
  return body;
}

}  // namespace ondara::sidecar
