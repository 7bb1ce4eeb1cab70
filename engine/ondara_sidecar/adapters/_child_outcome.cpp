/*
 * Turns a finished worker run into its "result" object or an exception. child_result tests the run
 * in a fixed order, from timeout through unusable output to success, then an error the worker
 * reported, then a general failure, and the first match decides. A ChildFamily supplies the code
 * prefix, the label and the function pointers through which child_result reads a reported error,
 * so both workers share one path.
 */
#include "ondara_sidecar/adapters/_child_outcome.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "ondara_sidecar/runtimes/child_parcels.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters::child_outcome {

using worker_exchange::client_error;
using worker_exchange::kInspectAndRetry;

bool retryable_when_not_empty(const ordered_json& member) {
  return !worker_exchange::is_empty(&member);
}

bool retryable_when_truthy(const ordered_json& member) { return json_text::truthy(member); }

namespace {

// Optional sign, then decimal digits only, white space around allowed.
bool whole_number_text(const std::string& text) {
  const std::string stripped = unicode_text::strip(text);
  std::size_t from = !stripped.empty() && (stripped[0] == '+' || stripped[0] == '-') ? 1 : 0;
  // Requiring more than the sign refuses "" and "-", for which std::all_of would be true over no
  // characters.
  return stripped.size() > from &&
         std::all_of(stripped.begin() + static_cast<std::ptrdiff_t>(from), stripped.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int status_code_truncating_reals(const ordered_json& error) {
  const ordered_json& status = worker_exchange::member(error, "status_code");
  if (worker_exchange::is_empty(&status)) return 500;
  double number = 0.0;
  if (status.is_boolean()) {
    number = 1.0;  // true reads as 1
  } else if (status.is_number()) {
    number = status.get<double>();
    if (!std::isfinite(number)) {
      throw std::invalid_argument(
          "cannot convert a worker status that is not finite to an integer");
    }
    // Cutting comes before the range check, so 599.9 becomes 599 and is kept, while 99.9 becomes
    // 99 and ends as 500.
    number = std::trunc(number);
  } else if (status.is_string()) {
    try {
      number = static_cast<double>(child_parcels::optional_int(status).value_or(0));
    } catch (const std::exception&) {
      // A whole number too large for 64 bits still is one; anything else fails the call.
      if (!whole_number_text(status.get<std::string>())) throw;
      return 500;
    }
  } else {
    throw std::invalid_argument("a worker status must be a number or a text: " + status.dump());
  }
  // Any whole number is a status to the worker protocol, but only 100..599 can be sent as an
  // HTTP status; the rest keep the worker's code and message with 500.
  return number >= 100.0 && number <= 599.0 ? static_cast<int>(number) : 500;
}

const ChildFamily kOmnivoiceFamily{.code_prefix = "omnivoice_child",
                                   .label = "OmniVoice worker",
                                   .error_type = "server_error",
                                   .retryable = retryable_when_not_empty,
                                   .status_code = worker_exchange::worker_status_code,
                                   .refuse_non_object = true};

const ChildFamily kVoxcpmFamily{.code_prefix = "voxcpm_child",
                                .label = "VoxCPM worker",
                                .error_type = "dependency_error",
                                .retryable = retryable_when_truthy,
                                .status_code = status_code_truncating_reals,
                                .refuse_non_object = false};

ordered_json child_result(const worker_exchange::WorkerRun& run, double timeout_seconds,
                          const ChildFamily& family) {
  const std::string& prefix = family.code_prefix;
  const std::string& label = family.label;
  // Tested first, since a worker killed midway may leave blank or partial output that the later
  // checks would report as something else. The seconds are cut to a whole number, so 90.5 reads
  // "90".
  if (run.timed_out) {
    const std::string seconds = std::to_string(static_cast<std::int64_t>(timeout_seconds));
    throw client_error(
        prefix + "_timeout", label + " did not finish within " + seconds + " seconds.",
        "Retry the request. If it keeps timing out, inspect sidecar logs.", "tts.speech",
        std::make_exception_ptr(
            std::runtime_error("the worker was killed after " + seconds + " seconds")));
  }
  if (run.output_too_large) {
    throw client_error(prefix + "_invalid_output", label + " returned invalid output.",
                       kInspectAndRetry);
  }
  const std::string output = unicode_text::strip(run.standard_output);
  // Comes before any look at the exit status: a worker that crashes without printing gives
  // "_no_output", not "_failed", and its standard error is not quoted.
  if (output.empty()) {
    throw client_error(prefix + "_no_output", label + " exited without returning a result.",
                       kInspectAndRetry);
  }
  ordered_json response;
  try {
    // The whole stripped output must be one JSON document; a stray log line beside it makes the
    // run invalid.
    response = ordered_json::parse(output);
  } catch (const ordered_json::exception&) {  // a syntax error or a number past a double
    throw client_error(prefix + "_invalid_output", label + " returned invalid output.",
                       kInspectAndRetry, "tts.speech", std::current_exception());
  }
  // For the output [1], OmniVoice stops here with "_invalid_output"; VoxCPM goes on, finds no
  // members and ends at "_failed".
  if (family.refuse_non_object && !response.is_object()) {
    throw client_error(prefix + "_invalid_output", label + " result must be a JSON object.",
                       kInspectAndRetry);
  }
  const ordered_json& result = worker_exchange::member(response, "result");
  const ordered_json& ok = worker_exchange::member(response, "ok");
  // All conditions must hold: "ok" as 1 or "true" does not count, nor does a good answer with a
  // non-zero exit. An empty object is a valid result.
  if (run.exit_status == 0 && ok.is_boolean() && ok.get<bool>() && result.is_object()) {
    return result;
  }
  const ordered_json& error = worker_exchange::member(response, "error");
  if (error.is_object()) {
    // The status reader may throw on a value that is no number, and that exception then leaves
    // child_result in place of the OndaraError.
    const int status = family.status_code(error);
    const auto retryable = error.find("retryable");
    throw OndaraError({.code = worker_exchange::text_or(error, "code", prefix + "_failed"),
                       .message = worker_exchange::text_or(error, "message", label + " failed."),
                       .type = family.error_type,
                       .status_code = status,
                       .retryable = retryable == error.end() || family.retryable(*retryable),
                       .suggestion = worker_exchange::text_or(error, "suggestion",
                                                              "Inspect sidecar logs and retry."),
                       .fallback_capability = "tts.speech"});
  }
  const std::string preview = worker_exchange::error_preview(run.error_tail);
  throw client_error(prefix + "_failed", label + " failed.",
                     preview.empty() ? "Inspect sidecar logs and retry." : preview);
}

}  // namespace ondara::sidecar::adapters::child_outcome
