#pragma once
// The operation history routes.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/http/request.hpp"

namespace ondara::sidecar::routes {

void register_history_routes(http::Application& app);

// The body of a persisted speech generation: a JSON object, else "history_invalid_payload".
nlohmann::ordered_json _speech_generation_payload(http::Request& request);
// The purge body: a required object whose retention_days is null or an integer in 0..3650;
// anything else is a validation error.
std::optional<std::int64_t> _purge_retention_days(http::Request& request);

}  // namespace ondara::sidecar::routes
