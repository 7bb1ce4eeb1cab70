#pragma once
// Transcript edit drafts: one revisioned JSON payload per transcription job, saved with an
// optimistic revision check inside one immediate write transaction.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/store/required_field.hpp"
#include "ondara_sidecar/store/store_contract.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::persistence {

// The largest measured payload of a draft, in bytes (4 MiB).
inline constexpr std::int64_t MAX_DRAFT_PAYLOAD_BYTES = 4194304;

struct TranscriptEditDraftRecord {
  std::string transcription_job_id{};
  std::int64_t revision = 0;
  std::int64_t schema_version = 0;
  nlohmann::ordered_json payload{};  // an object
  std::string created_at{};          // ISO 8601 UTC, "+00:00"
  std::string updated_at{};

  bool operator==(const TranscriptEditDraftRecord&) const = default;
};

// The UTC time now: date, "T", time (microseconds only when not zero), "+00:00".
std::string draft_timestamp_iso();

// One save, every field named: {.transcription_job_id = ..., .expected_revision = ...,
// .schema_version = ..., .payload = ...}. Leaving a field out does not compile; C++ has no way
// to refuse positional initialisation of an aggregate, so naming the fields is the callers' rule.
struct DraftSave {
  RequiredField<std::string> transcription_job_id;
  RequiredField<std::int64_t> expected_revision;
  RequiredField<std::int64_t> schema_version;
  RequiredField<nlohmann::ordered_json> payload;
};

class SQLiteSketchRoutesMixin : public virtual SQLitePersistenceHost {
 public:
  // Absent when the job has no draft or its stored payload is not a JSON object.
  std::optional<TranscriptEditDraftRecord> load_transcript_edit_draft(
      const std::string& transcription_job_id);
  // Creates the draft (expected revision 0, no row) or moves it from revision R to R + 1
  // (expected revision R); anything else raises the revision conflict and writes nothing.
  TranscriptEditDraftRecord save_transcript_edit_draft(const DraftSave& save);
  // The number of drafts removed, in one transaction however long the list; an empty list
  // touches nothing.
  std::int64_t delete_transcript_edit_drafts(const std::vector<std::string>& transcription_job_ids);
  // Those of the ids that have a draft; an empty list touches nothing.
  std::set<std::string> transcript_edit_draft_job_ids(
      const std::vector<std::string>& transcription_job_ids);
};

}  // namespace ondara::sidecar::persistence
