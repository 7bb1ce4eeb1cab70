// Tool argument validation over arbitrary JSON: it accepts the arguments unchanged or refuses
// them with a message, and never fails otherwise.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.hpp"
#include "ondara_sidecar/mcp/mcp_verbs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar::mcp;
  if (size < 1) return 0;
  const auto& tools = TOOLS();
  const std::string name = tools[data[0] % tools.size()]["name"].get<std::string>();
  auto arguments = nlohmann::ordered_json::parse(data + 1, data + size, nullptr, false);
  if (arguments.is_discarded()) return 0;
  try {
    auto checked = validate_arguments(name, arguments);
    ondara::fuzz::check(checked == arguments, "accepted arguments are unchanged");
  } catch (const ArgumentError& e) {
    ondara::fuzz::check(std::string(e.what()).size() > 0, "a refusal has a message");
  }
  return 0;
}
