// Draft bodies and ids: the bytes split at the first newline into a job id and a JSON body. A
// body may only be refused with a 422 and an id only with a 400; an accepted payload is
// measured.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/routes/sketch_routes.hpp"
#include "ondara_sidecar/support/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string job_id = input.substr(0, newline);
  try {
    routes::_validate_draft_job_id(job_id);
    ondara::fuzz::check(
        !job_id.empty() && job_id.find('/') == std::string::npos && job_id.front() != '.',
        "an accepted id is plain");
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "draft_invalid_job_id", "an id is refused with 400");
  }
  if (newline == std::string::npos) return 0;
  http::Request request;
  request.method = "PUT";
  request.preread_body = input.substr(newline + 1);
  try {
    const auto update = routes::TranscriptDraftUpdateRequest::from_json(request.json_body());
    ondara::fuzz::check(update.payload.is_object(), "the payload is an object");
    ondara::fuzz::check(update.schema_version >= 1 && update.schema_version <= 999,
                        "the schema version is in range");
    ondara::fuzz::check(routes::_measured_draft_payload_bytes(update.payload) >= 2,
                        "a measured payload holds at least its braces");
  } catch (const http::ValidationError&) {
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.status_code() == 422, "a refused body answers 422");
  }
  return 0;
}
