// Voice import uploads: the bytes as a multipart/form-data body (boundary "b") read into the
// import form and its request, and as the reference WAV whose length and silence the import
// checks. Malformed input may only be refused with the import's own errors.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/routes/voice_imports.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/voice_library/voice_intake.hpp"

namespace {

using namespace ondara::sidecar;

void read_form(std::string_view body) {
  try {
    const auto form =
        routes::detail::read_voice_import_form("multipart/form-data; boundary=b", body);
    const auto request = voice_intake::VoiceImportRequest::from_json(form.metadata);
    ondara::fuzz::check(voice_intake::VoiceImportRequest::from_json(request.to_json()) == request,
                        "a read request reads again from its JSON form");
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.status_code() == 400 || error.status_code() == 422,
                        "a refused form answers 400 or 422");
  } catch (const http::ValidationError&) {
    // Metadata that is no JSON text: the application answers 422.
  }
}

void read_sample(std::string_view wav) {
  try {
    const auto facts = voice_intake::_reference_sample_facts(wav);
    ondara::fuzz::check(std::isfinite(facts.duration) && facts.duration >= 0,
                        "a sample length is a finite number of seconds");
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "invalid_media", "a refused sample is invalid media");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_form(bytes);
  read_sample(bytes);
  return 0;
}
