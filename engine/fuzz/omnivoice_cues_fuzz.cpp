// An OmniVoice voice description and spoken text, as a speech request carries them. The first
// line is the description, the rest the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ondara_sidecar/adapters/omnivoice_cues.hpp"
#include "ondara_sidecar/support/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string value(input.substr(0, newline));
  const std::string_view text =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  try {
    static_cast<void>(
        ondara::sidecar::adapters::omnivoice_cues::normalize_instructions(value, text));
  } catch (const ondara::sidecar::OndaraError&) {
  }
  return 0;
}
