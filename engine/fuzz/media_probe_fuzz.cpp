// ffprobe's answer: any text is a positive finite duration or "media_probe_failed" (400).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/media_edits/media_splice.hpp"
#include "ondara_sidecar/support/errors.hpp"

// Judges both outcomes of the duration parser: a returned number is checked for its range, a
// thrown OndaraError for its code and status together. Other exception types are not caught here,
// so they end the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  try {
    const double duration = media_splice::_parse_probe_duration(
        std::string_view(reinterpret_cast<const char*>(data), size));
    // The finite test is needed because infinity is also above zero.
    ondara::fuzz::check(std::isfinite(duration) && duration > 0.0, "a duration is positive");
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "media_probe_failed" && error.status_code() == 400,
                        "an unreadable answer is media_probe_failed");
  }
  return 0;
}
