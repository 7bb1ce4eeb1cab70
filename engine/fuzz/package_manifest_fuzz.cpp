// A runtime package's manifest.json, as the package step reads it.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "ondara_sidecar/runtimes/runtime_setup.hpp"

// Feeds the same bytes to two readers in turn; only the manifest parser may refuse, with
// std::invalid_argument, and the requirement name reader runs whether or not it did.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    static_cast<void>(ondara::sidecar::runtime_setup::parse_package_manifest(text));
  } catch (const std::invalid_argument&) {
  }
  static_cast<void>(ondara::sidecar::runtime_setup::requirement_name(text));
  return 0;
}
