// History route bodies: the bytes split at the first newline into a purge body and a persisted
// speech-generation body. An accepted purge period lies in 0..3650 and an accepted speech
// generation is a JSON object; everything else is refused with the route's own error.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/routes/history.hpp"
#include "ondara_sidecar/support/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');

  http::Request purge;
  purge.method = "POST";
  purge.preread_body = input.substr(0, newline);
  try {
    const auto days = routes::_purge_retention_days(purge);
    ondara::fuzz::check(!days || (*days >= 0 && *days <= 3650), "an accepted period is in range");
  } catch (const http::ValidationError&) {
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "invalid_request", "a refusal is a validation error");
  }

  if (newline == std::string::npos) return 0;
  http::Request persist;
  persist.method = "POST";
  persist.preread_body = input.substr(newline + 1);
  try {
    const auto payload = routes::_speech_generation_payload(persist);
    ondara::fuzz::check(payload.is_object(), "an accepted payload is an object");
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "history_invalid_payload" && error.status_code() == 400,
                        "a refusal is history_invalid_payload");
  }
  return 0;
}
