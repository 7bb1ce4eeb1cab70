// The relaxed JSON reader: any text parses or throws ParseError, and whatever parses writes out
// as strict JSON that reads back to the same document.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/agent/relaxed_json.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::core;
  nlohmann::json document;
  try {
    document = relaxed_json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const relaxed_json::ParseError&) {
    return 0;
  }
  const std::string written = relaxed_json::write(document);
  ondara::fuzz::check(nlohmann::json::parse(written) == document,
                      "the written document reads back unchanged");
  ondara::fuzz::check(relaxed_json::parse(written) == document,
                      "the relaxed reader reads strict JSON unchanged");
  return 0;
}
