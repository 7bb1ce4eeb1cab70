#pragma once
// How the OmniVoice and VoxCPM clients read a finished worker run: its result object, or the
// OndaraError that a timeout, unusable output or a worker-reported error maps to.

#include <nlohmann/json.hpp>
#include <string>

#include "ondara_sidecar/adapters/_worker_exchange.hpp"

namespace ondara::sidecar::adapters::child_outcome {

using nlohmann::ordered_json;

// What sets one worker family's failures apart.
struct ChildFamily {
  // Codes are the prefix with "_timeout", "_invalid_output", "_no_output" and "_failed".
  std::string code_prefix;
  // The start of every message ("OmniVoice worker").
  std::string label;
  // The type of an error the worker reported itself.
  std::string error_type;
  // Reads the "retryable" member of an error the worker reported.
  bool (*retryable)(const ordered_json& member);
  // Reads the HTTP status of an error the worker reported.
  int (*status_code)(const ordered_json& error);
  // Whether a parsed response that is not a JSON object is refused on its own.
  bool refuse_non_object = false;
};

// "retryable" true when the member is not empty (not null, false, 0, "", [] or {}).
bool retryable_when_not_empty(const ordered_json& member);
// "retryable" true when the member's truth value is true.
bool retryable_when_truthy(const ordered_json& member);
// The worker error's "status_code" converted to a whole number (a real cut toward zero, a text
// parsed, true as 1; an empty value gives 500); only 100..599 is kept, anything else gives 500.
// A value that is no number at all (a list, "x", infinity) fails with std::invalid_argument or
// child_parcels::WorkerValueError.
int status_code_truncating_reals(const ordered_json& error);

// OmniVoice: the worker's own errors are rebuilt as "server_error", "retryable" counts when not
// empty, a status must be a whole number, and a response that is not an object is refused before
// its members are read.
extern const ChildFamily kOmnivoiceFamily;
// VoxCPM: the worker's own errors are rebuilt as "dependency_error", "retryable" is read by its
// truth value, a real status is cut to a whole number, and a response that is not an object is
// read as one without members.
extern const ChildFamily kVoxcpmFamily;

// The "result" of a run that exited with 0 and answered "ok" true with an object "result".
// Otherwise throws OndaraError (fallback capability "tts.speech"): "<prefix>_timeout" after
// `timeout_seconds`, "<prefix>_invalid_output" for output over the cap or not JSON,
// "<prefix>_no_output" for blank output, the worker's own error object rebuilt under the
// family's type (its status read by the family, 100..599 else 500, "retryable" true when missing),
// and otherwise
// "<prefix>_failed" with the last line of standard error as its suggestion.
ordered_json child_result(const worker_exchange::WorkerRun& run, double timeout_seconds,
                          const ChildFamily& family);

}  // namespace ondara::sidecar::adapters::child_outcome
