#pragma once
// Input schemas of the ten dialogue project tools.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ondara::sidecar::mcp {

// (name, description, properties, required, further schema members) -> tool descriptor
using ToolBuilder = std::function<nlohmann::ordered_json(
    const std::string&, const std::string&, const nlohmann::ordered_json&,
    const std::vector<std::string>&, const nlohmann::ordered_json&)>;
// (description, constraints) -> string property
using StringBuilder =
    std::function<nlohmann::ordered_json(const std::string&, const nlohmann::ordered_json&)>;

// The ten descriptors, newly built on each call.
std::vector<nlohmann::ordered_json> dialogue_tools(const ToolBuilder& tool,
                                                   const StringBuilder& string);

}  // namespace ondara::sidecar::mcp
