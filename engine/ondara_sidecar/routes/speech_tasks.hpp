#pragma once
// The speech job routes and their runners: a single text or a list of segments accepted as a
// queued job (202) whose generation runs later on the inference thread.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/jobs/progress.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/speech/speech_piece_delivery.hpp"

namespace ondara::sidecar::routes {

// POST /v1/jobs/audio/speech (query `idempotency_key`) and POST /v1/jobs/audio/speech-segments
// (body `idempotency_key`), both answering 202 with the job record. The handlers keep `app`,
// whose state "model_dispatcher" runs the jobs.
void register_speech_job_routes(http::Application& app,
                                const speech_common::SharedSpeechRouteDependencies& deps);

// Runs one single-text speech job on the calling (inference) thread: marks it processing,
// generates and publishes its output. A failure is recorded on the job (fallback code
// "generation_failed"; a cancelled job stays cancelled) and not raised; only a failure of that
// recording escapes. Artifacts the job prepared but never published are removed in every case.
void run_speech_job(const std::string& job_id, adapters::TTSAdapter& adapter,
                    const schemas::SpeechRequest& payload,
                    const std::optional<std::string>& request_id,
                    const progress::StartIndeterminateJobProgress& start_progress = {});

// The work of run_speech_job without its failure recording and clean-up: nothing happens for a
// job that is missing or no longer queued or processing. Failures pass.
void run_speech_job_sync(const std::string& job_id, adapters::TTSAdapter& adapter,
                         const schemas::SpeechRequest& payload,
                         const std::optional<std::string>& request_id,
                         const progress::StartIndeterminateJobProgress& start_progress = {});

// Runs one segment speech job: `item_payloads` holds one speech request per item, in item
// order. Failures are recorded as run_speech_job does (fallback "speech_segments_job_failed").
void run_speech_segments_job(const std::string& job_id, adapters::TTSAdapter& adapter,
                             const schemas::SpeechSegmentRequest& payload,
                             const std::vector<schemas::SpeechRequest>& item_payloads,
                             const std::optional<std::string>& request_id);

// The work of run_speech_segments_job. `reusable_items` (item id -> earlier item record)
// replaces the look-up of the request's reuse source; `item_checkpoint` runs inside every
// segment publication's transaction. Failures pass.
void run_speech_segments_job_sync(
    const std::string& job_id, adapters::TTSAdapter& adapter,
    const schemas::SpeechSegmentRequest& payload,
    const std::vector<schemas::SpeechRequest>& item_payloads,
    const std::optional<std::string>& request_id,
    const std::optional<std::map<std::string, nlohmann::ordered_json>>& reusable_items =
        std::nullopt,
    const speech_piece_delivery::TakeCheckpoint& item_checkpoint = {});

}  // namespace ondara::sidecar::routes
