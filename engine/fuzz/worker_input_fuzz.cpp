// The worker child's standard input: a configuration line and an arguments line.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "ondara_sidecar/runtimes/sealed_spawn.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    static_cast<void>(ondara::sidecar::sealed_spawn::parse_worker_input(input));
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
