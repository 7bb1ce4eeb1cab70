/*
 * Renders a finished transcript as JSON, plain text, SubRip or WebVTT, wraps it in an HTTP
 * response, and reads multipart uploads into a map of fields. For a response the transcript is
 * rendered first, then optionally saved as an artifact, and only then are body and headers put
 * together, so a rendering failure leaves no artifact behind. The JSON answer comes from the same
 * function as the saved JSON but gains the artifact's description, which exists only after the
 * save. The upload reader works on a body held whole in memory and shares no state with the
 * rendering half.
 */
#include "ondara_sidecar/transcription/formatting.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/mime_multipart.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::formatting {
namespace {

using adapters::TranscriptResult;
using adapters::TranscriptSegment;

// The two optional members differ: a missing speaker is written as null, while a missing
// timing_origin leaves its member out. An empty timing_origin that is present is still written.
nlohmann::ordered_json segment_body(const TranscriptSegment& segment) {
  nlohmann::ordered_json body;
  body["id"] = segment.id;
  body["start"] = segment.start;
  body["end"] = segment.end;
  body["text"] = segment.text;
  body["speaker"] = segment.speaker ? nlohmann::ordered_json(*segment.speaker) : nullptr;
  if (segment.timing_origin) body["timing_origin"] = *segment.timing_origin;
  return body;
}

nlohmann::ordered_json segment_list(const std::vector<TranscriptSegment>& segments) {
  // Starting from an explicit array makes a transcript without segments give [] and not null.
  auto list = nlohmann::ordered_json::array();
  for (const auto& segment : segments) list.push_back(segment_body(segment));
  return list;
}

std::string fixed3(double value) {
  // The largest double has 309 digits before the point; with a sign, the point and three decimals
  // that makes 314 characters, so the conversion cannot run out of room. Unlike printf, to_chars
  // ignores the locale: 1.5 gives "1.500" everywhere.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  return std::string(buffer, result.ptr);
}

// Multipart errors.

// An invalid_multipart or missing_file error of a malformed upload.
OndaraError upload_error(std::string code, std::string message, std::string suggestion,
                         const std::string& fallback_capability,
                         std::exception_ptr cause = nullptr) {
  // Marked as not retryable, because sending the same malformed body again would fail the same
  // way.
  OndaraErrorArgs args;
  args.code = std::move(code);
  args.message = std::move(message);
  args.type = "invalid_request_error";
  args.status_code = 400;
  args.retryable = false;
  args.suggestion = std::move(suggestion);
  args.fallback_capability = fallback_capability;
  args.cause = std::move(cause);
  return OndaraError(std::move(args));
}

OndaraError malformed_multipart(const std::string& fallback_capability,
                                std::exception_ptr cause = nullptr) {
  return upload_error("invalid_multipart", "Multipart media request is malformed.",
                      "Send multipart/form-data with a WAV file field named 'file'.",
                      fallback_capability, std::move(cause));
}

OndaraError missing_file(const std::string& fallback_capability) {
  return upload_error("missing_file", "Multipart transcription request must include a file field.",
                      "Send multipart/form-data with an audio file field named 'file'.",
                      fallback_capability);
}

// A strict-mode refusal of one part: only the code and the message are given.
OndaraError invalid_field(std::string message) {
  OndaraErrorArgs args;
  args.code = "invalid_multipart";
  args.message = std::move(message);
  return OndaraError(std::move(args));
}

// Adds one part to `fields`. The strict checks come before the store, so a refused part leaves the
// map as it was, and the duplicate test sees only parts read earlier.
void read_part(const support::MimePart& part, const MultipartOptions& options,
               MultipartFields& fields) {
  const auto name = part.param("Content-Disposition", "name");
  if (!name || name->empty()) {
    if (options.strict) throw invalid_field("Multipart field must have a name.");
    return;
  }
  if (options.strict && (fields.contains(*name) || part.disposition_type() != "form-data")) {
    throw invalid_field("Duplicate or invalid multipart field.");
  }
  auto content = part.content();
  // Defects are looked at before the bytes are moved out of the content below. A lenient read
  // keeps whatever could be decoded, and a part without content becomes an empty field.
  if (options.strict && (!part.defects().empty() || (content && !content->defects.empty()))) {
    throw invalid_field("Multipart field encoding is malformed.");
  }
  // A part's content is always bytes here: no field can lack a byte payload.
  fields[*name] = content ? std::move(content->bytes) : std::string();
  if (*name != "file") return;
  const auto file_name = part.filename();
  // In a lenient read a second "file" part without a file name leaves the name of the first in
  // place, while the content type is replaced each time.
  if (file_name && !file_name->empty()) fields["_file_name"] = *file_name;
  fields["_file_content_type"] = part.content_type();
}

}  // namespace

namespace detail {

std::string _subtitle_timestamp(double seconds, bool srt) {
  // Rounding happens once, on whole milliseconds, so a carry reaches the seconds and minutes by
  // itself: 59.9996 becomes 60000 ms and prints as one minute. Halves go to the even neighbour in
  // the default rounding mode: 0.0625 s is 62.5 ms and gives 62.
  const double rounded = std::nearbyint(seconds * 1000.0);
  // Tested after the multiplication, so it also catches a finite time such as 1e306 whose product
  // overflows to infinity, besides NaN and infinite input.
  if (!std::isfinite(rounded)) {
    throw std::domain_error("A subtitle time must be a finite number of seconds.");
  }
  // Converting a double of 2^63 or more to a 64-bit integer is undefined, so the bound is tested
  // before the cast. No lower bound is needed, as negative values become zero without being cast.
  if (rounded >= std::ldexp(1.0, 63)) {
    throw std::domain_error("A subtitle time is too large.");
  }
  const std::int64_t ms = rounded < 0 ? 0 : static_cast<std::int64_t>(rounded);
  // With 3661.5 seconds, ms is 3661500: 1 hour, then 61500 ms left for 1 minute, then 1500 ms for
  // 1 second, and 500 remain, giving "01:01:01,500" in SubRip.
  return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3'600'000, ms % 3'600'000 / 60'000,
                     ms % 60'000 / 1'000, srt ? ',' : '.', ms % 1'000);
}

std::string _format_srt(const TranscriptResult& transcript) {
  std::string document;
  std::size_t number = 0;
  for (const auto& segment : transcript.segments) {
    // Each cue ends without a line break, so the separator supplies both the end of the text and
    // the blank line before the next number. It is left out before the first cue, when `number` is
    // still 0.
    if (number > 0) document += "\n\n";
    document += fmt::format("{}\n{} --> {}\n", ++number, _subtitle_timestamp(segment.start, true),
                            _subtitle_timestamp(segment.end, true));
    document += segment.text;
  }
  // Closes the last cue's text line. A transcript without segments therefore gives a single line
  // break, not an empty document.
  return document + "\n";
}

std::string _format_vtt(const TranscriptResult& transcript) {
  std::string document = "WEBVTT\n";
  for (const auto& segment : transcript.segments) {
    // The leading line break makes the blank line that parts a cue from the header or from the cue
    // before it. Without segments only the "WEBVTT" line remains.
    document += fmt::format("\n{} --> {}\n", _subtitle_timestamp(segment.start, false),
                            _subtitle_timestamp(segment.end, false));
    document += segment.text;
    document += "\n";
  }
  return document;
}

}  // namespace detail

nlohmann::ordered_json _transcript_body(const TranscriptResult& transcript) {
  nlohmann::ordered_json body;
  body["text"] = transcript.text;
  // A missing language stays visible as null, unlike the optional members further down, which are
  // left out when absent or empty.
  body["language"] = transcript.language ? nlohmann::ordered_json(*transcript.language) : nullptr;
  body["duration"] = transcript.duration;
  body["model"] = transcript.model;
  body["segments"] = segment_list(transcript.segments);
  if (transcript.timing_units && !transcript.timing_units->empty()) {
    body["timing_units"] = segment_list(*transcript.timing_units);
  }
  if (transcript.timestamp_source && !transcript.timestamp_source->empty()) {
    body["timestamp_source"] = *transcript.timestamp_source;
  }
  if (transcript.timestamp_granularity && !transcript.timestamp_granularity->empty()) {
    body["timestamp_granularity"] = *transcript.timestamp_granularity;
  }
  return body;
}

Rendering _format_transcript(const TranscriptResult& transcript, std::string_view response_format) {
  if (response_format == "json") {
    json_text::Options options;
    options.ensure_ascii = false;
    options.indent = 2;
    return {json_text::dumps(_transcript_body(transcript), options), "application/json", "json"};
  }
  if (response_format == "text") return {transcript.text, "text/plain; charset=utf-8", "txt"};
  if (response_format == "srt") {
    return {detail::_format_srt(transcript), "application/x-subrip", "srt"};
  }
  // Any name not matched above ends here, so "SRT" in capitals also gives WebVTT. A caller that
  // wants unknown names refused must check them beforehand.
  return {detail::_format_vtt(transcript), "text/vtt; charset=utf-8", "vtt"};
}

nlohmann::ordered_json _artifact_body(const artifacts::Artifact& artifact) {
  nlohmann::ordered_json body;
  body["id"] = artifact.id;
  body["path"] = artifact.path.string();
  body["media_type"] = artifact.media_type;
  body["size"] = artifact.size_bytes;
  body["duration"] =
      artifact.duration_seconds ? nlohmann::ordered_json(*artifact.duration_seconds) : nullptr;
  body["sample_rate"] =
      artifact.sample_rate ? nlohmann::ordered_json(*artifact.sample_rate) : nullptr;
  body["created_at"] = artifact.created_at;
  // An empty job id is passed on as "" here, whereas _artifact_headers drops it.
  body["originating_job_id"] =
      artifact.originating_job_id ? nlohmann::ordered_json(*artifact.originating_job_id) : nullptr;
  return body;
}

HeaderList _artifact_headers(const artifacts::Artifact& artifact) {
  HeaderList headers{
      {"X-Ondara-Artifact-ID", artifact.id},
      {"X-Ondara-Artifact-Path", artifact.path.string()},
      {"X-Ondara-Artifact-Media-Type", artifact.media_type},
      {"X-Ondara-Artifact-Size", std::to_string(artifact.size_bytes)},
      {"X-Ondara-Artifact-Created-At", artifact.created_at},
  };
  if (artifact.duration_seconds) {
    // The header carries the duration as text with three decimals; the JSON object keeps the
    // unrounded number.
    headers.emplace_back("X-Ondara-Artifact-Duration", fixed3(*artifact.duration_seconds));
  }
  if (artifact.sample_rate) {
    headers.emplace_back("X-Ondara-Artifact-Sample-Rate", std::to_string(*artifact.sample_rate));
  }
  if (artifact.originating_job_id && !artifact.originating_job_id->empty()) {
    headers.emplace_back("X-Ondara-Originating-Job-ID", *artifact.originating_job_id);
  }
  return headers;
}

http::Response _transcription_response(const TranscriptResult& transcript,
                                       std::string_view response_format,
                                       const TranscriptionResponseOptions& options) {
  return performance::traced(
      "transcription_finalize", options.originating_job_id, [&]() -> http::Response {
        // Rendering comes before the save, since its content, media type and extension are what
        // the artifact is made from.
        Rendering rendering = _format_transcript(transcript, response_format);
        // Listed in their documented order (the model, then the artifact's); the HTTP
        // transport keeps a response's headers in a map sorted by name and sends them so.
        HeaderList headers{{"X-Ondara-Model", transcript.model}};
        std::optional<artifacts::Artifact> artifact;
        if (options.include_artifact) {
          artifacts::SaveOptions save;
          save.media_type = rendering.media_type;
          save.extension = rendering.extension;
          save.duration_seconds = transcript.duration;
          save.originating_job_id = options.originating_job_id;
          save.connection = options.connection;
          artifact = artifacts::save_artifact(rendering.content, save);
          // Recorded directly after the save, so a caller that cleans up after an exception in the
          // steps below still knows about the artifact.
          if (options.published_artifacts) options.published_artifacts->push_back(*artifact);
          for (auto& header : _artifact_headers(*artifact)) headers.push_back(std::move(header));
        }
        http::Response response;
        if (response_format == "json") {
          // The body is built anew because the saved JSON cannot describe its own artifact. The
          // HTTP answer therefore has the extra member and the stored file does not.
          auto body = _transcript_body(transcript);
          if (artifact) body["artifact"] = _artifact_body(*artifact);
          response = http::Response::json(body);
        } else {
          // The content may be moved out only now, after save_artifact has used it.
          response = http::Response::text(std::move(rendering.content), rendering.media_type);
        }
        // The headers are set last because the assignments above replace the whole response
        // object, along with any header set earlier.
        for (const auto& [name, value] : headers) response.set_header(name, value);
        return response;
      });
}

MultipartFields _parse_transcription_multipart(std::string_view full_content_type,
                                               std::string_view body,
                                               const MultipartOptions& options) {
  const auto message = support::parse_mime_multipart(full_content_type, body);
  // A body that is not multipart is refused in both modes; a different multipart subtype and
  // defects of the message count only when strict.
  if (!message.is_multipart || (options.strict && (message.media_type != "multipart/form-data" ||
                                                   !message.defects.empty()))) {
    throw malformed_multipart(options.fallback_capability);
  }
  MultipartFields fields;
  for (const auto& part : message.parts) read_part(part, options, fields);
  // Checked after the loop, since the file part may stand anywhere in the form. An empty file
  // still counts as present.
  if (options.require_file && !fields.contains("file")) {
    throw missing_file(options.fallback_capability);
  }
  return fields;
}

OndaraError _malformed_multipart_error(const std::string& fallback_capability,
                                       std::exception_ptr cause) {
  return malformed_multipart(fallback_capability, std::move(cause));
}

OndaraError _missing_file_error(const std::string& fallback_capability) {
  return missing_file(fallback_capability);
}

std::optional<std::string> _decode_multipart_text(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  // Validity is checked on the raw bytes, before the text is stripped.
  if (!unicode_text::is_valid_utf8(*value))
    throw std::invalid_argument("Multipart text is not valid UTF-8.");
  std::string text = unicode_text::strip(*value);
  // A blank field counts as one that was not sent: " en " gives "en", while three spaces give no
  // value.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace ondara::sidecar::formatting
