#pragma once
// The MCP server's tool table, its limits and the argument validation.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>

namespace ondara::sidecar::mcp {

inline constexpr std::int64_t MAX_REQUEST_BYTES = 268435456;
inline constexpr std::int64_t MAX_VOICE_IMPORT_BYTES = 16777216;
inline constexpr std::int64_t MAX_SPEECH_CHARS = 2000;

// The 25 tool descriptors in publication order.
const nlohmann::ordered_json& TOOLS();
// Name to descriptor.
const nlohmann::ordered_json& TOOLS_BY_NAME();
// Tools whose call submits an engine job.
const std::set<std::string>& ASYNC_TOOLS();

// A refused tool argument; the message is the text sent to the client.
class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The checked arguments of a call, or ArgumentError.
nlohmann::ordered_json validate_arguments(const std::string& name,
                                          const nlohmann::ordered_json& arguments);

}  // namespace ondara::sidecar::mcp
