// A voice-conversion checkpoint's safetensors header is untrusted: every accepted tensor lies
// inside the data section, and a malformed header fails with a load error, never worse. Input:
// 8 bytes of data-section size (little-endian), then the header text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model_runtime/chatterbox_vc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace vc = ondara::model_runtime::chatterbox_vc;
  if (size < 8) return 0;
  std::uint64_t data_size = 0;
  for (int i = 7; i >= 0; --i) data_size = (data_size << 8) | data[i];
  const std::string_view header(reinterpret_cast<const char*>(data + 8), size - 8);
  try {
    const vc::Weights weights = vc::parse_safetensors_header(header, data_size);
    for (const auto& [name, array] : weights.arrays) {
      if (array.begin > array.end || array.end > data_size) __builtin_trap();
    }
  } catch (const ondara::model_runtime::RuntimeError&) {
  }
  return 0;
}
