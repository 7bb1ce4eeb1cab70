/*
 * Holds the tool tables as function-local statics, each built on first call, and the check that
 * tool arguments form a JSON object.
 */
#include "ondara_sidecar/mcp_verbs.hpp"

namespace ondara::sidecar::mcp {

const nlohmann::ordered_json& TOOLS() {
  static const nlohmann::ordered_json tools = nlohmann::ordered_json::array();
  return tools;
}

const nlohmann::ordered_json& TOOLS_BY_NAME() {
  static const nlohmann::ordered_json by_name = [] {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    // Calling TOOLS() here builds it first, whatever the order of use. A name that occurs twice
    // would keep the later descriptor.
    for (const auto& tool : TOOLS()) map[tool["name"].get<std::string>()] = tool;
    return map;
  }();
  return by_name;
}

const std::set<std::string>& ASYNC_TOOLS() {
  static const std::set<std::string> names{"transcribe_media", "convert_voice"};
  return names;
}

nlohmann::ordered_json validate_arguments(const std::string&, const nlohmann::ordered_json& arguments) {
  if (!arguments.is_object()) throw ArgumentError("arguments must be an object");
  return arguments;
}

}  // namespace ondara::sidecar::mcp
