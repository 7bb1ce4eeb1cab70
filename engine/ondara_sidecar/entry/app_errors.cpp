/*
 * Turns each kind of failure into a JSON error response with a matching status and the request's
 * id. The handlers first bring their input into the form of an OndaraError, then pass it to one
 * envelope function, so the responses share one shape. Only the handler for unexpected errors also
 * writes to the log.
 */
#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::app {
namespace {

// The id the request-id layer gave the request, or a fresh one when it never ran.
std::string request_id_of(const http::Request& request) {
  if (request.state.request_id) return *request.state.request_id;
  return ids::new_request_id();
}

OndaraError make_error(std::string code, std::string message, std::string type, int status_code,
                       bool retryable, std::string suggestion) {
  OndaraErrorArgs args;
  args.code = std::move(code);
  args.message = std::move(message);
  args.type = std::move(type);
  args.status_code = status_code;
  args.retryable = retryable;
  args.suggestion = std::move(suggestion);
  return OndaraError(std::move(args));
}

http::Response envelope(const OndaraError& error, const std::string& request_id,
                        const nlohmann::ordered_json& details = nullptr) {
  // The same id goes into the body builder and the header, so a client can quote either.
  auto response = http::Response::json(error_body(error, request_id, details), error.status_code());
  response.set_header(REQUEST_ID_HEADER, request_id);
  return response;
}

std::string describe(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so it is answered before the try
  // block.
  if (!error) return "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

http::Response ondara_error_handler(http::Request& request, const OndaraError& error) {
  return envelope(error, request_id_of(request));
}

http::Response validation_error_handler(http::Request& request,
                                        const http::ValidationError& error) {
  const OndaraError envelope_error =
      make_error("invalid_request", "Request validation failed.", "invalid_request_error", 422,
                 false, "Check request JSON, query parameters, and content type.");
  const auto& problems = error.problems();
  // Without recorded problems the details are an empty array rather than null, so they are an
  // array or whatever the validator supplied.
  return envelope(envelope_error, request_id_of(request),
                  problems.is_null() ? nlohmann::ordered_json::array() : problems);
}

http::Response http_error_handler(http::Request& request, const http::HttpError& error) {
  // Only 404 gets a code of its own: a 405, for example, becomes "http_error" but keeps status 405
  // and its detail text as the message.
  const OndaraError envelope_error = make_error(
      error.status() == 404 ? "not_found" : "http_error", error.detail(), "invalid_request_error",
      error.status(), false, "Check the endpoint path and HTTP method.");
  return envelope(envelope_error, request_id_of(request));
}

http::Response unhandled_error_handler(http::Request& request, std::exception_ptr error) {
  // Taken once and reused: without an id in the request state, a second call would make a
  // different one, and the log line would no longer match the response.
  const std::string request_id = request_id_of(request);
  // The error's text stays out of the envelope but goes to the log: an unexpected failure that
  // left no trace anywhere could not be diagnosed.
  log::get()->error("request.unhandled_error request_id={} error={}", request_id, describe(error));
  const OndaraError envelope_error =
      make_error("internal_error", "Unexpected Ondara service error.", "server_error", 500, true,
                 "Retry once, then inspect Diagnostics Logs if the error persists.");
  return envelope(envelope_error, request_id);
}

}  // namespace ondara::sidecar::app
