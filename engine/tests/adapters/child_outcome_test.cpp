/*
 * Runs worker results made by hand through child_result for two families, OmniVoice and VoxCPM,
 * and checks either the returned JSON or the error it raises. The finished helper builds a run,
 * and failure_of turns the raised OndaraError into a plain Failure whose fields the tests compare.
 * A shared table holds the cases where both families must behave alike, and separate tests pin
 * where they differ: a reply that is not an object, and a status that is a real number or no
 * number. No child process is started, since exit status, output, stderr tail and flags are set
 * directly on the run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/_child_outcome.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::adapters::child_outcome {
namespace {

using worker_exchange::WorkerRun;

// The loops below take the addresses of these references, because an initializer list can hold
// pointers but not references.
const ChildFamily& kOmni = kOmnivoiceFamily;
const ChildFamily& kVox = kVoxcpmFamily;

// The exit status defaults to 1, so a case that wants an accepted run has to pass 0 itself. Flags
// such as timed_out keep the defaults of WorkerRun and are set afterwards by the tests that need
// them.
WorkerRun finished(std::string output, int status = 1, std::string error_tail = "") {
  WorkerRun run;
  run.exit_status = status;
  run.standard_output = std::move(output);
  run.error_tail = std::move(error_tail);
  return run;
}

// The fields of a caught error, copied out so they can be compared after the exception is gone.
// The cause is kept only as present or absent, and the field order must match the braced return in
// failure_of.
struct Failure {
  std::string code;
  std::string message;
  std::string type;
  int status = 0;
  bool retryable = false;
  std::string suggestion;
  bool has_cause = false;
};

// Expects child_result to raise an OndaraError and returns its fields. Another exception type that
// does not derive from OndaraError passes through uncaught. The 12.75 seconds matter to the
// timeout row, whose message says 12: the limit is shown cut to whole seconds, not rounded to 13.
Failure failure_of(const WorkerRun& run, const ChildFamily& family) {
  try {
    child_result(run, 12.75, family);
  } catch (const OndaraError& error) {
    // Checked here rather than in the table, so each error that passes through this helper must
    // name the same fallback capability.
    EXPECT_EQ(error.fallback_capability(), std::optional<std::string>("tts.speech"));
    return {error.code(),
            error.message(),
            error.type(),
            error.status_code(),
            error.retryable(),
            error.suggestion(),
            error.cause() != nullptr};
  }
  // Reached when child_result returned normally. ADD_FAILURE does not stop the test, so the
  // default Failure with status 0 goes back to the caller and its comparisons fail as well.
  ADD_FAILURE() << "run accepted: " << run.standard_output;
  return {};
}

TEST(ChildOutcome, ASuccessfulRunGivesItsResultInBothFamilies) {
  const WorkerRun run = finished(R"({"ok": true, "result": {"audio_bytes": "00"}})", 0);
  for (const ChildFamily* family : {&kOmni, &kVox}) {
    // The result member alone comes back, without the surrounding object that holds ok.
    EXPECT_EQ(child_result(run, 1.0, *family), nlohmann::ordered_json({{"audio_bytes", "00"}}));
  }
}

// The same child failures through both families: the codes and messages differ only by the
// family's prefix and label, a worker-reported error takes the family's type.
TEST(ChildOutcome, BothFamiliesMapTheSameChildFailures) {
  // This run has no output either, yet its row expects _timeout and not _no_output, so the timeout
  // has to be looked at before the blank output.
  WorkerRun timed_out;
  timed_out.timed_out = true;
  // The output is valid JSON on purpose: the flag alone must lead to _invalid_output. Its row
  // expects no cause, unlike the rows where parsing itself fails and the parse error is attached.
  WorkerRun too_large = finished("{}");
  too_large.output_too_large = true;
  struct Case {
    const char* label;
    WorkerRun run;
    std::string code_suffix;
    std::string message_tail;  // after the label; empty: the worker's own message
    std::string message;       // the worker's own message
    int status;
    bool retryable;
    std::string suggestion;
    bool worker_reported = false;
    bool has_cause = false;
  };
  // Used when the output is blank, over the cap or unparsable. A readable reply that gives no
  // suggestion and has no stderr line gets the shorter sentence ending in "and retry." instead.
  const std::string inspect = "Inspect sidecar logs and retry the request.";
  // For a reply without an error object, the suggestion is the last non-blank stderr line:
  // "trace\nlast words\n\n" gives "last words". Carriage return, form feed, \x1c and U+2028 also
  // end a line, a line of 400 characters is not shortened, and escape sequences stay. Once the
  // worker sends an error object, empty or unusable members fall back one by one: an empty code
  // becomes _failed and status 700 becomes 500. A missing retryable counts as true, while null, 0
  // and "" count as false.
  const std::vector<Case> cases = {
      {"timeout", timed_out, "_timeout", " did not finish within 12 seconds.", "", 500, true,
       "Retry the request. If it keeps timing out, inspect sidecar logs.", false, true},
      {"output over the cap", too_large, "_invalid_output", " returned invalid output.", "", 500,
       true, inspect},
      {"blank output", finished(" \n\t"), "_no_output", " exited without returning a result.", "",
       500, true, inspect},
      {"not JSON", finished("{oops"), "_invalid_output", " returned invalid output.", "", 500, true,
       inspect, false, true},
      {"a number past a double", finished(R"({"ok": true, "result": {"seconds": 1e400}})"),
       "_invalid_output", " returned invalid output.", "", 500, true, inspect, false, true},
      {"no error object", finished(R"({"ok": false})", 1, "trace\nlast words\n\n"), "_failed",
       " failed.", "", 500, true, "last words"},
      {"stderr split at every text line break",
       finished(R"({"ok": false})", 1,
                "one\rtwo\fthree\x1c"
                "four\u2028five six \n"),
       "_failed", " failed.", "", 500, true, "five six"},
      {"the last stderr line whole", finished(R"({"ok": false})", 1, "x\n" + std::string(400, 'y')),
       "_failed", " failed.", "", 500, true, std::string(400, 'y')},
      {"stderr control characters kept",
       finished(R"({"ok": false})", 1, "trace\n\x1b[31mboom\x1b[0m\n"), "_failed", " failed.", "",
       500, true, "\x1b[31mboom\x1b[0m"},
      {"no error, quiet stderr", finished(R"({"ok": false, "error": "x"})"), "_failed", " failed.",
       "", 500, true, "Inspect sidecar logs and retry."},
      {"ok but exit 1", finished(R"({"ok": true, "result": {}})", 1), "_failed", " failed.", "",
       500, true, "Inspect sidecar logs and retry."},
      {"worker error in full",
       finished(R"({"ok": false, "error": {"code": "model_gone", "message": "Gone.",)"
                R"( "suggestion": "Fetch it.", "status_code": 404, "retryable": false,)"
                R"( "type": "ignored"}})"),
       "", "", "Gone.", 404, false, "Fetch it.", true},
      {"worker error, empty members",
       finished(R"({"ok": false, "error": {"code": "", "status_code": 700}})"), "_failed",
       " failed.", "", 500, true, "Inspect sidecar logs and retry.", true},
      {"retryable null", finished(R"({"ok": false, "error": {"retryable": null}})"), "_failed",
       " failed.", "", 500, false, "Inspect sidecar logs and retry.", true},
      {"retryable zero", finished(R"({"ok": false, "error": {"retryable": 0}})"), "_failed",
       " failed.", "", 500, false, "Inspect sidecar logs and retry.", true},
      {"retryable empty text", finished(R"({"ok": false, "error": {"retryable": ""}})"), "_failed",
       " failed.", "", 500, false, "Inspect sidecar logs and retry.", true},
      {"retryable text false", finished(R"({"ok": false, "error": {"retryable": "false"}})"),
       "_failed", " failed.", "", 500, true, "Inspect sidecar logs and retry.", true},
      {"retryable list", finished(R"({"ok": false, "error": {"retryable": [0]}})"), "_failed",
       " failed.", "", 500, true, "Inspect sidecar logs and retry.", true},
      {"status as text", finished(R"({"ok": false, "error": {"status_code": "503"}})"), "_failed",
       " failed.", "", 503, true, "Inspect sidecar logs and retry.", true},
  };
  for (const ChildFamily* family : {&kOmni, &kVox}) {
    for (const auto& row : cases) {
      SCOPED_TRACE(family->code_prefix + ": " + row.label);
      const Failure got = failure_of(row.run, *family);
      // An empty suffix in a worker-reported row means the worker's own code is expected
      // unchanged, without the family prefix.
      const bool own_code = row.worker_reported && row.code_suffix.empty();
      EXPECT_EQ(got.code, own_code ? "model_gone" : family->code_prefix + row.code_suffix);
      EXPECT_EQ(got.message,
                row.message_tail.empty() ? row.message : family->label + row.message_tail);
      // The full worker error sends "type": "ignored", which must not reach the caller.
      EXPECT_EQ(got.type, row.worker_reported ? family->error_type : "server_error");
      EXPECT_EQ(got.status, row.status);
      EXPECT_EQ(got.retryable, row.retryable);
      EXPECT_EQ(got.suggestion, row.suggestion);
      EXPECT_EQ(got.has_cause, row.has_cause);
    }
  }
}

TEST(ChildOutcome, OnlyOmniVoiceRefusesAResponseThatIsNotAnObject) {
  // Exit status 0 and parsable JSON are not enough. OmniVoice reports invalid output, while VoxCPM
  // treats the array as an ordinary failure and so takes its suggestion from stderr.
  const WorkerRun run = finished("[1, 2]", 0, "last line");
  const Failure omni = failure_of(run, kOmni);
  EXPECT_EQ(omni.code, "omnivoice_child_invalid_output");
  EXPECT_EQ(omni.message, "OmniVoice worker result must be a JSON object.");
  EXPECT_EQ(omni.suggestion, "Inspect sidecar logs and retry the request.");
  const Failure vox = failure_of(run, kVox);
  EXPECT_EQ(vox.code, "voxcpm_child_failed");
  EXPECT_EQ(vox.message, "VoxCPM worker failed.");
  EXPECT_EQ(vox.suggestion, "last line");
}

// A worker status the HTTP layer cannot send becomes 500 in both families; only VoxCPM reads a
// real number by its whole part.
TEST(ChildOutcome, OnlyVoxCPMCutsARealStatusToItsWholePart) {
  // The status is raw JSON text spliced into the reply, so "\"404\"" is a JSON string and true is
  // a boolean.
  struct Case {
    const char* status;
    int omni;
    int vox;
  };
  // VoxCPM cuts first and checks the range after: 599.9 becomes 599 and passes, 99.9 becomes 99
  // and is refused. OmniVoice takes a real number only when it has no fraction, as in 404.0. 1e300
  // and the 20-digit text fit no 64-bit integer and must still end as 500, not as a failed
  // conversion.
  for (const Case& row : std::vector<Case>{{"404.5", 500, 404},
                                           {"404.0", 404, 404},
                                           {"\"404\"", 404, 404},
                                           {"599.9", 500, 599},
                                           {"99.9", 500, 500},
                                           {"42", 500, 500},
                                           {"-404.5", 500, 500},
                                           {"1e300", 500, 500},
                                           {"true", 500, 500},
                                           {"\"99999999999999999999\"", 500, 500}}) {
    SCOPED_TRACE(row.status);
    const WorkerRun run =
        finished(std::string(R"({"ok": false, "error": {"code": "gone", "status_code": )") +
                 row.status + "}}");
    const Failure omni = failure_of(run, kOmni);
    const Failure vox = failure_of(run, kVox);
    EXPECT_EQ(omni.status, row.omni);
    EXPECT_EQ(vox.status, row.vox);
    // Replacing an unusable status leaves the worker's code in place.
    EXPECT_EQ(vox.code, "gone");
  }
}

// A worker status that is no whole number at all: OmniVoice answers 500, VoxCPM fails the call
// with the conversion's own failure.
TEST(ChildOutcome, OnlyVoxCPMFailsOnAStatusThatIsNoNumber) {
  // The text "404.5" fails for VoxCPM although the bare number 404.5 is cut to 404, because text
  // must be a whole number.
  for (const char* status : {"\"404.5\"", "\"x\"", "[1]", "{\"a\": 1}"}) {
    SCOPED_TRACE(status);
    const WorkerRun run = finished(
        std::string(R"({"ok": false, "error": {"code": "gone", "status_code": )") + status + "}}");
    EXPECT_EQ(failure_of(run, kOmni).status, 500);
    // Calls child_result directly, since failure_of expects an OndaraError and this is a standard
    // exception.
    EXPECT_THROW(child_result(run, 12.0, kVox), std::invalid_argument);
  }
}

// Compares the two functions with each other only; the expected answers for values such as null,
// 0, "" and [0] are fixed by the shared table above. Texts and containers count by being
// non-empty, so "no" and [0] are true.
TEST(ChildOutcome, TheTwoRetryableReadingsAgree) {
  for (const char* text : {"null", "false", "true", "0", "1", "0.0", "\"\"", "\"no\"", "[]", "[0]",
                           "{}", "{\"a\": 1}"}) {
    const auto value = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(retryable_when_not_empty(value), retryable_when_truthy(value)) << text;
  }
}

}  // namespace
}  // namespace ondara::sidecar::adapters::child_outcome
