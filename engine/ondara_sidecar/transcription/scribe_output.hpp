#pragma once
// Publication of a finished transcription: its source and transcript artifacts, its HTTP
// response and the job's result document, made visible together in one state-store transaction
// or not at all.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ondara_sidecar/adapters/stt.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/artifacts/scribe_stage.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/jobs/task_finisher.hpp"

namespace ondara::sidecar::scribe_output {

// The source media as the client sent it: bytes in memory, or a staged file (copied, never
// read into memory, never released here).
using SourceAudio = std::variant<std::string_view, scribe_stage::StagedMedia>;

struct PublishTranscriptionOptions {
  const adapters::TranscriptResult& transcript;
  const adapters::STTRequest& stt_request;  // audio, model, language, timestamp_granularity
  std::string response_format;              // "json", "text", "srt"; anything else is WebVTT
  SourceAudio source_audio;
  std::string source_media_type;
  std::string source_extension;
  std::optional<std::string> source_media_path;  // as the client reported it
  bool include_artifacts = false;
  bool skip_history = false;
  std::optional<std::string> request_id;
  std::optional<std::string> source_artifact_id{};
};

// Completes the job with its result document and returns the transcription's HTTP response.
// With include_artifacts the source artifact is saved first (a "video/" source as the recognised
// WAV, "audio/wav" "wav"), then the transcript artifact. OndaraError "job_canceled" (409) when
// the job was no longer queued or processing and nothing was published; every other failure
// passes unchanged, with no artifact file or row left and the job unchanged.
http::Response publish_transcription(const std::string& job_id,
                                     const PublishTranscriptionOptions& options);

// {"id", "path", "media_type", "size", "duration", "created_at"}.
nlohmann::ordered_json artifact_payload(const artifacts::Artifact& artifact);

// The publication callback publish_transcription hands to complete_result_job: saves the
// artifacts, puts the response into `response` and returns the result document. `options` and
// `response` must outlive it.
task_finisher::Publish publish(const std::string& job_id,
                               const PublishTranscriptionOptions& options,
                               std::optional<http::Response>& response);

}  // namespace ondara::sidecar::scribe_output
