// The OmniVoice and VoxCPM workers' readings of a payload, and the client's readings of a
// worker's audio text and standard error.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <string_view>

#include "ondara_sidecar/adapters/_worker_exchange.hpp"
#include "ondara_sidecar/adapters/omnivoice_child.hpp"
#include "ondara_sidecar/adapters/voxcpm_child.hpp"

// No result is checked here: a run fails only on a crash or on an exception that escapes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sidecar = ondara::sidecar;
  namespace wx = sidecar::adapters::worker_exchange;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    // Only std::invalid_argument counts as a refusal of bad hex; another exception type ends the
    // run.
    static_cast<void>(wx::from_hex(text));
  } catch (const std::invalid_argument&) {
  }
  // Outside any try, so it has to cope with arbitrary bytes without throwing.
  static_cast<void>(wx::error_preview(text));
  // With exceptions turned off, malformed text gives a discarded value instead of a throw.
  const auto value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return 0;
  // Wraps one reader at a time, so a payload refused by the first still reaches the other three.
  const auto guarded = [](auto&& read) {
    try {
      read();
    } catch (const std::exception&) {
    }
  };
  guarded([&] { static_cast<void>(sidecar::omnivoice_child::request_from_payload(value)); });
  guarded([&] { static_cast<void>(sidecar::voxcpm_child::request_from_payload(value)); });
  guarded([&] { static_cast<void>(sidecar::omnivoice_child::config_from_payload(value)); });
  guarded([&] { static_cast<void>(sidecar::voxcpm_child::config_from_payload(value)); });
  return 0;
}
