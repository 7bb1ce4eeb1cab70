#pragma once
// The application's request layers, error handlers and own routes. Internal to the application
// factory (and its tests).

#include <array>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::app {

inline constexpr const char* REQUEST_ID_HEADER = "X-Request-ID";
inline constexpr std::array<std::string_view, 4> LOOPBACK_HOSTS = {"127.0.0.1", "::1",
                                                                   "::ffff:127.0.0.1", "localhost"};

// --- Loopback host, origin and token guard ---

// Scheme, lower-case host without brackets, and port (80/443 when the URL names none).
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};

// LOOPBACK_HOSTS plus the trimmed, lower-cased, non-empty entries of
// ONDARA_SIDECAR_ALLOWED_HOSTS (read anew on every call).
std::set<std::string> loopback_allowed_hosts();

// The origin of an http or https URL; absent for any other scheme, a missing host, user
// information, a bad port or a malformed bracketed address.
std::optional<Origin> url_origin(std::string_view text);

// True for a numeric loopback address: 127.0.0.0/8, ::1 or ::ffff:127.0.0.0/104.
bool is_loopback_peer(const std::optional<std::string>& address);

// Refuses with 403 a request from a non-loopback peer, one that does not address an allowed
// loopback host, a cross-origin or cross-site browser request, and one without the engine token
// (GET and HEAD of exactly "/health" excepted).
http::Response loopback_origin_guard(http::Request& request, const http::Next& next);

// --- Request id and request audit ---

// The client's X-Request-ID reduced to [a-zA-Z0-9._-], at most 64 characters, beginning "req_";
// a fresh "req_" + 32 hex id when nothing usable is left.
std::string sanitize_request_id(const std::optional<std::string>& value);

// True when the response's content type begins "text/event-stream".
bool is_sse_streaming_response(const http::Response& response);

// Gives every request its request id (request state and X-Request-ID response header), times it
// and writes its request audit row when the audit policy keeps it; event streams are recorded
// when the stream ends. One per application.
http::Middleware make_request_id_middleware();

// --- Error envelope handlers ---

http::Response ondara_error_handler(http::Request& request, const OndaraError& error);
http::Response validation_error_handler(http::Request& request, const http::ValidationError& error);
http::Response http_error_handler(http::Request& request, const http::HttpError& error);
// The generic 500 envelope; the error's text goes to the engine log only.
http::Response unhandled_error_handler(http::Request& request, std::exception_ptr error);

// The request layers in their order (body limits inside the request id and audit layer, the
// loopback guard outside both) and the error handlers, as the engine's application has them.
void add_request_layers(http::Application& app);

// --- The application's own routes ---

// GET /health: status, version, runtime snapshot, and app_version/app_build when set.
http::Response health(http::Request& request);
// GET /v1/models: {"object": "list", "data": current_models()}.
http::Handler make_list_models(
    std::function<std::shared_ptr<const nlohmann::ordered_json>()> current_models);

}  // namespace ondara::sidecar::app
