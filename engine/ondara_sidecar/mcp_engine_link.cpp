/*
 * Packs a failure into an exception that carries a JSON error envelope beside a fixed what() text.
 */
#include "ondara_sidecar/mcp_engine_link.hpp"

#include <utility>

namespace ondara::sidecar::mcp {

ToolExecutionError::ToolExecutionError(JsonObject payload)
    : std::runtime_error("MCP tool execution failed"), payload_(std::move(payload)) {}

ToolExecutionError failure(const std::string& code, const std::string& message,
                           const std::string& suggestion, bool retryable) {
  // ordered_json keeps insertion order, so the members are serialised as code, message, type,
  // retryable, suggestion. The type is always api_error; callers choose the rest.
  JsonObject error = JsonObject::object();
  error["code"] = code;
  error["message"] = message;
  error["type"] = "api_error";
  error["retryable"] = retryable;
  error["suggestion"] = suggestion;
  JsonObject envelope = JsonObject::object();
  envelope["error"] = std::move(error);
  return ToolExecutionError(std::move(envelope));
}

JsonObject SidecarClient::call(const std::string&, const JsonObject&) {
  throw std::logic_error("engine requests are not available");
}

}  // namespace ondara::sidecar::mcp
