#pragma once
// The MCP server's client of the running engine.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace ondara::sidecar::mcp {

using JsonObject = nlohmann::ordered_json;

// A tool failure; `payload` has the shape of the engine's error envelope.
class ToolExecutionError : public std::runtime_error {
 public:
  explicit ToolExecutionError(JsonObject payload);
  const JsonObject& payload() const { return payload_; }

 private:
  JsonObject payload_;
};

// The error envelope {"error": {code, message, suggestion, retryable}} as a tool failure.
ToolExecutionError failure(const std::string& code, const std::string& message,
                           const std::string& suggestion, bool retryable = false);

class SidecarClient {
 public:
  SidecarClient() = default;
  // Carries one tool call out as one engine request and returns the engine's answer.
  JsonObject call(const std::string& name, const JsonObject& arguments);
};

}  // namespace ondara::sidecar::mcp
