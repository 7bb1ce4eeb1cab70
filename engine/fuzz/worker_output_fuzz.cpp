// A speech worker's standard output as the OmniVoice and VoxCPM clients read it: a result object
// or one OndaraError, never another failure, for either exit status and either family.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "ondara_sidecar/adapters/_child_outcome.hpp"
#include "ondara_sidecar/support/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace outcome = ondara::sidecar::adapters::child_outcome;
  ondara::sidecar::adapters::worker_exchange::WorkerRun run;
  run.standard_output.assign(reinterpret_cast<const char*>(data), size);
  run.error_tail = run.standard_output;
  for (const outcome::ChildFamily* family : {&outcome::kOmnivoiceFamily, &outcome::kVoxcpmFamily}) {
    for (const int status : {0, 1}) {
      run.exit_status = status;
      try {
        const auto result = outcome::child_result(run, 30.0, *family);
        ondara::fuzz::check(result.is_object() && status == 0, "a result is an object of exit 0");
      } catch (const ondara::sidecar::OndaraError& error) {
        ondara::fuzz::check(error.status_code() >= 100 && error.status_code() <= 599,
                            "an error status is an HTTP status");
      }
    }
  }
  return 0;
}
