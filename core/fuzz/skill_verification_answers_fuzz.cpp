// The engine answers the skill check reads: any bytes decode or are refused without failing,
// and a decoded manifest never counts fewer than zero capabilities.

#include <cstddef>
#include <cstdint>

#include "core/agent/agent_skill_installer_verification.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::core::skill_verification;
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const auto health = decodeHealth(body)) {
    ondara::fuzz::check(!health->version || !health->version->isNull(), "a version is a text");
  }
  if (const auto manifest = decodeManifest(body)) {
    ondara::fuzz::check(manifest->capabilities >= 0, "the count is not negative");
  }
  return 0;
}
