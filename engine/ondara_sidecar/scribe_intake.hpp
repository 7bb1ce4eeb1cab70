#pragma once
// Media uploads received into the transcription staging: a raw body, or the "file" part of a
// multipart/form-data body, stored in a staged file within a byte limit.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/scribe_stage.hpp"

namespace ondara::sidecar::scribe_intake {

// Bytes per read or write piece.
inline constexpr std::size_t CHUNK_SIZE = 65536;

// The received media. The holder owns `source` and releases it when done.
struct UploadedTranscription {
  scribe_stage::StagedMedia source;
  std::map<std::string, std::string> fields;  // form fields other than the media part, as bytes
  std::string media_type;
  std::optional<std::string> filename;
};

// Streams the request body into a new staged file of `staging`. The media type is the
// Content-Type before its first ";", trimmed ("application/octet-stream" when empty). A body of
// exactly "multipart/form-data" contributes its "file" part (its content type and file name
// become media_type and filename) and keeps its other fields. OndaraError
// "request_body_too_large" "Media upload is too large." (413) past `byte_limit` (default: the
// limit of "/v1/jobs/audio/transcriptions"), "invalid_audio" "Media input must not be empty."
// (400) for zero media bytes, and the multipart parser's "invalid_multipart" / "missing_file".
// Every failure releases the staged file first.
UploadedTranscription receive_transcription(http::Request& request,
                                            scribe_stage::ScribeStage& staging,
                                            std::optional<std::uint64_t> byte_limit = {});

}  // namespace ondara::sidecar::scribe_intake
