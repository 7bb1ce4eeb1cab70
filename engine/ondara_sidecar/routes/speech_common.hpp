#pragma once
// What the speech routes and the code they hand work to share.

#include <cstdint>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/app_providers.hpp"
#include "ondara_sidecar/artifacts.hpp"
#include "ondara_sidecar/progress.hpp"
#include "ondara_sidecar/schemas.hpp"

namespace ondara::sidecar::speech_piece_delivery {
class PreparedArtifacts;
}  // namespace ondara::sidecar::speech_piece_delivery

namespace ondara::sidecar::routes {

// The providers handed to the speech routes, fixed once built.
struct SpeechRouteDependencies {
  const app_providers::CurrentConfig current_config;
  const app_providers::CurrentTTSAdapters current_tts_adapters;
  const app_providers::CurrentSTTAdapters current_stt_adapters;
  const app_providers::CurrentVoiceSwapAdapters current_voice_swap_adapters;
  const app_providers::CurrentSpeechModelIds current_speech_model_ids;
  const app_providers::CurrentVoicesByModel current_voices_by_model;
  const app_providers::CurrentModelRefsByModel current_model_refs_by_model;
  const progress::StartIndeterminateJobProgress start_indeterminate_job_progress;
};

// Bytes that are no integer-PCM WAV file ("fmt " before "data", at least one channel).
class WavError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// {"id", "path", "media_type", "size", "duration", "sample_rate", "created_at"}.
nlohmann::ordered_json artifact_result_payload(const artifacts::Artifact& artifact);

// The error object of a failed item or stream. An OndaraError gives {"code", "message", "type",
// "retryable"[, "suggestion"][, "fallback_capability"]}; any other failure a fixed object under
// `fallback_code` that never carries the failure's own text. Null for no error.
nlohmann::ordered_json speech_error_payload(const std::exception_ptr& error,
                                            const std::string& fallback_code = "internal_error");

struct SegmentItemResultArgs {
  const schemas::SpeechSegmentItem& item;
  const schemas::SpeechRequest& item_payload;
  std::string item_id;
  std::string status;
  const artifacts::Artifact* artifact = nullptr;
  std::exception_ptr error;  // null: no failure
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
};

// The record of one segment item: "id", "speaker_id", "status", "progress" (100.0),
// "artifact", "error", "started_at", "completed_at", "request", "output_name", "metadata".
nlohmann::ordered_json speech_segments_item_result_payload(const SegmentItemResultArgs& args);

// The records whose "status" is exactly `status`.
std::int64_t count_segment_items(const std::vector<nlohmann::ordered_json>& items,
                                 std::string_view status);

struct SpeechSegmentsResultArgs {
  std::string job_id;
  std::optional<std::string> request_id;
  const schemas::SpeechSegmentRequest& payload;
  const std::vector<nlohmann::ordered_json>& item_results;
  std::string execution_mode;
  std::string execution_reason;
  bool persist_artifact = false;
  const std::map<std::string, std::string>* item_audio = nullptr;  // plan id -> WAV bytes
  // Absent: final files are registered at once. Given: they are written into it unregistered.
  speech_piece_delivery::PreparedArtifacts* deferred = nullptr;
};

// Writes the final files of a segment job as the request's export options ask (the merged
// audio: the completed items' audio joined end to end) and returns the job's final result.
nlohmann::ordered_json build_speech_segments_result_payload(const SpeechSegmentsResultArgs& args);

// Frames divided by the frame rate (0.0 for a rate of 0); WavError for bytes that are no WAV.
double wav_duration_seconds(std::string_view wav);

}  // namespace ondara::sidecar::routes
