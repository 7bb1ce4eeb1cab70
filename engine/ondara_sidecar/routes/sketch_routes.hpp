#pragma once
// The transcript edit-draft routes: GET, PUT and DELETE of the pending edits of one finished
// transcription job, with a revision counter for optimistic concurrency.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

inline constexpr char TRANSCRIPTION_TASK[] = "stt.transcribe";
inline constexpr char DRAFT_OBJECT[] = "transcription.edit_draft";

// The PUT body; any member besides these three is refused.
// An explicit record read member by member: it has no model configuration to derive.
struct TranscriptDraftUpdateRequest {
  std::int64_t expected_revision = 0;  // >= 0
  std::int64_t schema_version = 1;     // 1..999
  nlohmann::ordered_json payload;      // an object

  // 422 "invalid_request" for a body outside the model.
  static TranscriptDraftUpdateRequest from_json(const nlohmann::ordered_json& body);
};

// Raises 400 "draft_invalid_job_id" unless the id is a plain identifier: not blank, at most
// 200 code points, no "/", not ".", no leading ".".
void _validate_draft_job_id(const std::string& job_id);

// The payload's size in bytes as sorted-key, ASCII-escaped JSON with ", " and ": ".
std::int64_t _measured_draft_payload_bytes(const nlohmann::ordered_json& payload);

void register_transcript_draft_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
