#pragma once
// Managed job inputs: raw media imported as a new artifact, and private snapshots of earlier
// artifacts taken as transcription inputs. Both are open only to callers with the loopback token
// (OndaraError "local_key_required", 403) and leave nothing behind when they fail.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "ondara_sidecar/artifacts/scribe_stage.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/transcription/scribe_intake.hpp"

namespace ondara::sidecar::artifact_intake {

// Throws "local_key_required" unless the request carries the engine's token.
void require_input_token(const http::Request& request);

// Stores the request body (Content-Type one of the accepted audio or video types, else
// "unsupported_media_type" 415 before any byte is read; at most the import limit) as a new
// artifact and answers {"id", "object": "artifact", "media_type", "size", "duration": null,
// "created_at", "sha256" (of the received bytes), "content_path"}. The staged upload is released
// in every case; an artifact saved before a later failure is removed again.
nlohmann::ordered_json import_media(http::Request& request, scribe_stage::ScribeStage& staging);

// A staged snapshot of the artifact's file as a transcription input (empty fields, the stored
// media type, no file name); the caller owns and releases it. A request body with any byte is
// "ambiguous_media_input" (400). The artifact's stored media type must be accepted exactly
// (415), its stored and copied size at most the transcription limit ("Referenced media is too
// large.", 413), and the copy must match the row and the file must not change while it is
// copied ("artifact_delivery_unavailable" "Referenced media changed.", 404).
scribe_intake::UploadedTranscription receive_artifact_reference(http::Request& request,
                                                                scribe_stage::ScribeStage& staging,
                                                                const std::string& artifact_id);

namespace detail {

// Called after each chunk of a referenced artifact is read into its stage, with the bytes read
// so far (tests only: lets one change the file in the middle of the copy). Empty by default.
inline std::function<void(std::int64_t)> _after_reference_chunk;

scribe_intake::UploadedTranscription _snapshot_reference(scribe_stage::ScribeStage& staging,
                                                         const std::string& artifact_id);

}  // namespace detail

}  // namespace ondara::sidecar::artifact_intake
