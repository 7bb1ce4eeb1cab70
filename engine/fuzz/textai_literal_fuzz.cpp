// The relaxed literal reader: any bytes give an object or array that renders as JSON, nothing,
// a ReaderError or a ReaderLimitError.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/text_ai/textai_json_repair.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ondara::sidecar;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    if (const auto value = textai_json_repair::read_literal(bytes)) {
      ondara::fuzz::check(value->is_object() || value->is_array(), "only containers come back");
      (void)value->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
  } catch (const textai_json_repair::ReaderError&) {
  } catch (const textai_json_repair::ReaderLimitError&) {
  }
  return 0;
}
