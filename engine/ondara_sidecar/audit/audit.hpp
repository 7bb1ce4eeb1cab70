#pragma once
// The request audit component: what routes tell the audit layer about a request, who called, and
// which requests belong in the persisted request audit log.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ondara_sidecar/http/request.hpp"

namespace ondara::sidecar::audit {

// The request header that names the calling program ("ondara-app", an agent tool, ...).
inline constexpr const char* CALLER_HEADER = "X-Ondara-Caller";

// Who called: the X-Ondara-Caller header trimmed of white space, else the trimmed User-Agent;
// absent when both are missing or blank.
std::optional<std::string> caller_for_request(const http::Request& request);

// Records the capability a route serves and a JSON-ready summary of its input in
// request.state.audit_context ({"capability_id": ..., "input_summary": ...}).
void set_audit_context(http::Request& request, std::optional<std::string> capability_id,
                       nlohmann::ordered_json input_summary = nullptr);

// The "input_summary" object of the request's audit context, for keys added later; null when
// the context or its summary is not an object.
nlohmann::ordered_json* input_summary(http::Request& request);

// Adds an artifact the request produced to request.state.audit_output_artifact_ids (once).
void add_output_artifact_id(http::Request& request, const std::string& artifact_id);

}  // namespace ondara::sidecar::audit
