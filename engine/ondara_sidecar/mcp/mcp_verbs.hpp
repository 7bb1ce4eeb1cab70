#pragma once
// The MCP server's tool table, its limits and the argument validation.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondara::sidecar::mcp {

inline constexpr std::int64_t MAX_REQUEST_BYTES = 268435456;
inline constexpr std::int64_t MAX_VOICE_IMPORT_BYTES = 16777216;
inline constexpr std::int64_t MAX_SPEECH_CHARS = 2000;

// A string property: type, minLength 1, description, then `constraints` in their order (a
// constraint that names one of the first three members replaces it in place).
nlohmann::ordered_json string(
    const std::string& description = "",
    const nlohmann::ordered_json& constraints = nlohmann::ordered_json::object());
// A tool descriptor; the annotations follow from the name.
nlohmann::ordered_json tool(
    const std::string& name, const std::string& description,
    const nlohmann::ordered_json& properties = nlohmann::ordered_json::object(),
    const std::vector<std::string>& required = {},
    const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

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
