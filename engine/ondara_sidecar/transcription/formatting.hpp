#pragma once
// Transcripts as the engine hands them out: JSON, plain text, SubRip and WebVTT renderings, the
// HTTP answer of a finished transcription, the objects and headers that describe an artifact,
// and the reading of multipart transcription uploads.

#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/adapters/stt.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::formatting {

// Renderings.

struct Rendering {
  std::string content;     // UTF-8
  std::string media_type;  // e.g. "application/x-subrip"
  std::string extension;   // without a dot
};

// "json" (indented JSON of _transcript_body), "text" (the text unchanged), "srt" (SubRip) and any
// other name (WebVTT), compared exactly. The subtitle formats raise std::domain_error for a
// segment time that is not finite.
Rendering _format_transcript(const adapters::TranscriptResult& transcript,
                             std::string_view response_format);

// {"text", "language", "duration", "model", "segments"[, "timing_units"][, "timestamp_source"]
// [, "timestamp_granularity"]}; the optional members only when present and not empty. Segment
// objects are {"id", "start", "end", "text", "speaker"[, "timing_origin"]}.
nlohmann::ordered_json _transcript_body(const adapters::TranscriptResult& transcript);

// Artifacts.

// {"id", "path", "media_type", "size", "duration", "sample_rate", "created_at",
// "originating_job_id"}, absent values as null.
nlohmann::ordered_json _artifact_body(const artifacts::Artifact& artifact);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// "X-Ondara-Artifact-ID", "-Path", "-Media-Type", "-Size", "-Created-At", then, when present,
// "X-Ondara-Artifact-Duration" (three decimals), "X-Ondara-Artifact-Sample-Rate" and
// "X-Ondara-Originating-Job-ID" (not when empty), in that order.
HeaderList _artifact_headers(const artifacts::Artifact& artifact);

// Transcription responses.

struct TranscriptionResponseOptions {
  std::optional<std::string> originating_job_id{};
  bool include_artifact = true;
  // A connection whose open write transaction the artifact row joins; absent: registered at once.
  sqlite::Connection* connection = nullptr;
  // Receives the saved artifact, so the caller can publish or remove it with its job.
  std::vector<artifacts::Artifact>* published_artifacts = nullptr;
};

// Status 200 with "X-Ondara-Model" and, when the rendering was saved as an artifact, the
// artifact headers. "json" answers the transcript object with the member "artifact" last (when
// saved); the other formats answer the rendered bytes with the rendering's media type, the same
// bytes the artifact holds. Failures of rendering and saving pass unchanged; a saved artifact
// stays saved when a later step fails.
http::Response _transcription_response(const adapters::TranscriptResult& transcript,
                                       std::string_view response_format,
                                       const TranscriptionResponseOptions& options = {});

// Multipart uploads.

struct MultipartOptions {
  bool require_file = true;
  // Also refuse another media type than multipart/form-data, a defect of the message or of a
  // part, a part without a name, a repeated name and a disposition other than form-data.
  bool strict = false;
  std::string fallback_capability = "stt.transcribe";
};

// Field name -> bytes. The part named "file" also gives "_file_name" (its non-empty file name as
// UTF-8) and "_file_content_type" (its lower-case media type, "text/plain" by default); these
// keys share the map with the form's own fields.
using MultipartFields = std::map<std::string, std::string>;

// Reads a buffered "multipart/form-data" body; `full_content_type` is the request's whole
// Content-Type value (empty when missing). Raises OndaraError "invalid_multipart" for a body
// that is not multipart (and the strict refusals), "missing_file" when a file is required and
// no part is named "file". Without `strict`, unnamed parts are skipped and a later part of the
// same name replaces the earlier one.
MultipartFields _parse_transcription_multipart(std::string_view full_content_type,
                                               std::string_view body,
                                               const MultipartOptions& options = {});

// The refusals _parse_transcription_multipart raises: "invalid_multipart" "Multipart media
// request is malformed." and "missing_file" (both 400), for uploads read some other way.
OndaraError _malformed_multipart_error(const std::string& fallback_capability,
                                       std::exception_ptr cause = nullptr);
OndaraError _missing_file_error(const std::string& fallback_capability);

// The value as UTF-8 text without white space at either end; absent for an absent value or
// when nothing is left. Bytes that are not valid UTF-8 raise std::invalid_argument.
std::optional<std::string> _decode_multipart_text(std::optional<std::string_view> value);

namespace detail {

// "HH:MM:SS,mmm" (srt) or "HH:MM:SS.mmm": milliseconds rounded half to even, a time before zero
// as zero, hours with at least two digits and never wrapped. std::domain_error for a time that
// is not finite or whose milliseconds exceed 64 bits.
std::string _subtitle_timestamp(double seconds, bool srt);
std::string _format_srt(const adapters::TranscriptResult& transcript);
std::string _format_vtt(const adapters::TranscriptResult& transcript);

}  // namespace detail

}  // namespace ondara::sidecar::formatting
