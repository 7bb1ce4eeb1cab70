// The voice-conversion route's query reader takes any query string a client sends: a value out
// of bounds is refused with the validation error, never worse. Input: "name=value&..." as the
// router hands it over (already decoded).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ondara_sidecar/routes/speech_voice_swap.hpp"
#include "ondara_sidecar/support/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sidecar = ondara::sidecar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sidecar::http::Request request;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('&', start), text.size());
    const std::string_view pair = text.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    request.query.emplace(
        std::string(pair.substr(0, equals)),
        equals == std::string_view::npos ? "" : std::string(pair.substr(equals + 1)));
    start = end + 1;
  }
  try {
    const auto query = sidecar::routes::voice_swap::read_voice_swap_query(request);
    if (query.speed < 0.5 || query.speed > 2.0) __builtin_trap();
  } catch (const sidecar::OndaraError& error) {
    if (error.status_code() != 422) __builtin_trap();
  }
  return 0;
}
