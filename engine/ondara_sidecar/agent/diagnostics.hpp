#pragma once
// The recognition diagnostics: the Qwen3-ASR real-model diagnostic run as a job of its own.

#include <nlohmann/json.hpp>
#include <string>

#include "ondara_sidecar/models/config.hpp"

namespace ondara::sidecar::diagnostics {

inline constexpr char DIAGNOSTIC_TASK[] = "stt.diagnostics.real_model";

// Builds the recognition adapters of `config` and runs the Qwen3-ASR diagnostic under the
// model-runtime lock (task DIAGNOSTIC_TASK), with `configured` true when the configuration
// selects "qwen3-asr" and the adapters hold it; marks the job `job_id` processing, then
// completed with the record as its result, or failed with the error (which is rethrown).
// Returns the record's JSON form.
nlohmann::ordered_json run_stt_diagnostic(const config::SidecarConfig& config,
                                          const std::string& job_id);

}  // namespace ondara::sidecar::diagnostics
