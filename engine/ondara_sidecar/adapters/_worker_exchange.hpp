#pragma once
// What the OmniVoice and VoxCPM workers and their clients share: the payload value rules, the
// worker's command line, its standard output moved to standard error while the job runs, the one
// result line, the audio as hexadecimal text, and the client's bounded run of one worker.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/runtimes/sealed_spawn.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::adapters::worker_exchange {

using nlohmann::ordered_json;

// ---- payload values ----

// Absent, null, false, zero, "", [] and {}.
bool is_empty(const ordered_json* value);
// A string unchanged; other values as Python's str() writes them ("True", "None", "42").
std::string text_form(const ordered_json& value);
// The member's text form when not empty, else `fallback`.
std::string text_or(const ordered_json& object, const char* member, std::string fallback);
// The value when it is a string (also ""), else absent.
std::optional<std::string> optional_str(const ordered_json* value);
// The member, or null when absent.
const ordered_json& member(const ordered_json& object, const char* name);

// ---- worker side ----

// JSON text as the workers read it: also the words NaN, Infinity and -Infinity as numbers.
// Throws the parser's errors, with their positions in `text`.
ordered_json decode_payload(std::string_view text);
// The member when `object` is an object that has it, else null.
const ordered_json* find(const ordered_json& object, const char* name);
// The member as a number or a whole number by the parcel rules; absent when it is missing.
std::optional<double> number(const ordered_json& object, const char* name);
std::optional<std::int64_t> whole(const ordered_json& object, const char* name);
// The request settings both workers take from a request payload.
TTSRequestOptions request_options(const ordered_json& payload);

// The parsed options of a worker, or the exit status it ends with (usage or an error).
struct WorkerOptions {
  std::optional<std::string> mode;
  std::string payload;
};
// Long options `--name value` or `--name=value` from `names`, each required, and -h/--help.
// Help: usage on stdout, status 0. Errors: usage and the error on stderr, status 2.
// `modes`, when not empty, are the accepted values of --mode.
std::variant<WorkerOptions, int> parse_worker_options(const std::vector<std::string>& argv,
                                                      const std::vector<std::string>& names,
                                                      const std::vector<std::string>& modes);

// While alive, descriptor 1 writes to what descriptor 2 writes to; stdio buffers are flushed on
// both edges.
class StdoutToStderr {
 public:
  StdoutToStderr();
  ~StdoutToStderr();
  StdoutToStderr(const StdoutToStderr&) = delete;
  StdoutToStderr& operator=(const StdoutToStderr&) = delete;

 private:
  int saved_ = -1;
};

// Writes the object as one line (non-ASCII kept, ", " and ": ") and a line feed, flushed.
void write_result_line(const ordered_json& object);
// {"ok": false, "error": {code, message, suggestion, status_code, retryable}}.
ordered_json error_object(const std::string& code, const std::string& message,
                          const std::optional<std::string>& suggestion, int status_code,
                          bool retryable);
// The worker's last line and exit status: {"ok": true, "result": output} and 0.
int write_success(ordered_json output);
// The error's own result line, and 1.
int write_failure(const OndaraError& error);
// An unexpected failure under `code` (status 500, retryable, "Check sidecar logs."), and 1.
int write_failure(const std::string& code, const std::exception& error);

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(std::string_view bytes);
// Pairs of hex digits (either case), ASCII white space between pairs skipped; std::invalid_argument
// for anything else.
std::string from_hex(std::string_view text);

// ---- client side ----

// The value, or null when absent.
template <typename T>
ordered_json optional_json(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}
// The request as the worker reads it; "response_format" after "voice" when asked for.
ordered_json request_payload(const TTSRequest& request, bool with_response_format);
// The worker error's "status_code" when it is a whole number from 100 to 599, else 500.
int worker_status_code(const ordered_json& error);

// Builds the worker's start; a seam for tests.
using CommandBuilder = std::function<sealed_spawn::WorkerCommand(
    const std::string& module, const std::vector<std::string>& arguments)>;
CommandBuilder default_command_builder();

// Both streams have bounds: a runaway worker (an endless progress bar, a dumped array) would
// otherwise grow the engine's memory until it fails. Output past the cap is refused as invalid
// output; of standard error only the tail that holds the last line is kept.
struct RunLimits {
  std::chrono::milliseconds timeout;
  std::size_t max_output_bytes = std::size_t{512} << 20;
  std::size_t kept_error_bytes = std::size_t{64} << 10;
};

struct WorkerRun {
  int exit_status = -1;
  std::string standard_output;
  std::string error_tail;  // the last kept_error_bytes of standard error
  bool timed_out = false;
  bool output_too_large = false;
};

// Runs one worker: the arguments on its standard input, the folder of ondara-sidecar as working
// folder, the worker environment; killed and reaped at the limit or when its output passes the
// cap. Standard error is also written line by line to the engine log under `log_channel`: every
// failure of the exchange tells the user to inspect the sidecar logs, which would otherwise hold
// nothing of what the worker said.
WorkerRun run_worker(const CommandBuilder& builder, const std::string& module,
                     const std::vector<std::string>& arguments, const RunLimits& limits,
                     const std::string& log_channel);

// The last line of `error_text` once white space is trimmed from both ends, whole; empty when
// nothing is left.
std::string error_preview(std::string_view error_text);

// ---- the client's failures ----

inline constexpr char kRetryOrInspect[] = "Retry the request or inspect sidecar logs.";
inline constexpr char kInspectAndRetry[] = "Inspect sidecar logs and retry the request.";

// A failed exchange with the worker: 500, "server_error", retryable, `capability` as its fallback
// capability and `cause` attached.
OndaraError client_error(std::string code, std::string message, std::string suggestion,
                         const char* capability = "tts.speech", std::exception_ptr cause = nullptr);

}  // namespace ondara::sidecar::adapters::worker_exchange
