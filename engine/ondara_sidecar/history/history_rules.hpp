#pragma once
// The history policy for external callers: whether the operation a request starts stays out of
// the operation history.

#include <nlohmann/json.hpp>

#include "ondara_sidecar/http/request.hpp"

namespace ondara::sidecar::history_rules {

// The metadata key of the switch.
inline constexpr const char* HISTORY_INCLUDE_EXTERNAL_REQUESTS_KEY =
    "history.include_external_requests";

// The stored switch "history.include_external_requests"; off when missing or not an on-value
// ("1", "true", "yes", "on", after trimming and lower-casing). Read anew at every call.
bool include_external_requests_in_history();

// Stores the switch as "true" or "false" and returns history_rules_payload() read afterwards.
nlohmann::ordered_json set_include_external_requests_in_history(bool enabled);

// {"object": "storage.history_rules", "include_external_requests": <the switch>}.
nlohmann::ordered_json history_rules_payload();

// True when the request names a caller (X-Ondara-Caller) other than the desktop application.
bool is_external_history_request(const http::Request& request);

// True when `explicit_skip_history` is set; otherwise false while the switch is on, else whether
// the request comes from an external caller.
bool should_skip_history_for_request(const http::Request& request,
                                     bool explicit_skip_history = false);

}  // namespace ondara::sidecar::history_rules
