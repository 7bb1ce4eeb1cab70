#pragma once
// The operation history's work on the state store: history entries and pages, the media edits
// linked to transcriptions, persisting a client-assembled speech generation (with the confined
// import of its merged audio), and deleting, clearing and purging entries.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/history/history_values.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::sidecar::history {

using persistence::PersistedJobRecord;
using persistence::StateStore;

// ---- entries ----

// The job's result when it is an object, else an empty object.
const Json& result_of(const PersistedJobRecord& record);

// The main artifact as stored: for a speech generation the first non-empty of
// primary_artifact and merged_artifact, else "artifact" for every task.
const Json& _history_artifact_value(const std::string& task_name, const Json& result);
bool _has_history_artifact(const std::string& task_name, const Json& result);
// The non-empty texts of `key` of the object requests, joined with "\n"; null when none.
Json _join_request_text(const std::vector<const Json*>& requests, std::string_view key);
// One history entry: the head and the block of the task.
Json history_item(const std::string& task_name, const std::string& job_id, const Json& result,
                  double created_at, double updated_at,
                  const PersistedJobRecord* latest_media_edit = nullptr,
                  bool has_edit_draft = false);

// ---- media edits of transcriptions ----

struct LinkKeys {
  std::set<std::string> ids;
  std::set<std::string> paths;  // normalised
};
struct MediaEditCandidate {
  PersistedJobRecord record;
  LinkKeys keys;
};

LinkKeys _transcription_link_keys(const PersistedJobRecord& job);
// Reads the edit manifest the result names (a missing or broken one adds nothing).
LinkKeys _media_job_link_keys(const Json& result, StateStore& store);
// A media job naming a transcription in "transcription_job_id" links to that one only;
// otherwise a shared source artifact id or normalised path links it.
bool _media_jobs_share_transcription_source(const PersistedJobRecord& transcription,
                                            const Json& result, StateStore& store);
// The finished media-edit and repair jobs linked to the transcription, in store order.
std::vector<PersistedJobRecord> _related_media_records_for_transcription(
    StateStore& store, const PersistedJobRecord& transcription_record);
std::vector<MediaEditCandidate> _completed_media_edit_candidates(StateStore& store);
std::optional<PersistedJobRecord> _latest_media_edit_for_transcription(
    const PersistedJobRecord& transcription_record,
    const std::vector<MediaEditCandidate>& candidates);
// The edited-media object; null when the edit has no output file.
Json _media_edit_history_item(const std::string& job_id, const Json& result, double created_at,
                              double updated_at);

// ---- pages ----

// {object, data, limit, offset, total, has_more, next_cursor} for the short task names.
Json history_page(const std::set<std::string>& task_names, std::int64_t limit,
                  const std::optional<std::string>& cursor, std::int64_t offset,
                  const std::string& speech_generation_source_mode = "all");

// Every listed job of the short task names, unpaged, as (short name, record) in store order.
std::vector<std::pair<std::string, PersistedJobRecord>> _history_records(
    const std::set<std::string>& task_names);

// ---- persisting ----

// The artifact object registered for the merged audio, the client's payload unregistered, or
// null. Only files in the artifact folder (registered in place) or in the cache's temporary
// folder (copied, never over an existing file) are taken; any other source passes through.
Json _import_history_artifact(const Json& value,
                              const std::optional<std::string>& originating_job_id);
// Stores the speech generation (or replaces the finished job of that id) under the maintenance
// lock and returns its entry.
Json persist_speech_generation_payload(const Json& payload, http::Request& request);

// ---- deleting, clearing, purging ----

struct ArtifactReferencePair {
  std::vector<std::string> ids;
  std::vector<std::string> paths;
};
// The ids and paths the results name through their artifact members and items, plus the
// artifacts the jobs originated, without project blobs.
ArtifactReferencePair _collect_history_payload_artifact_references(
    StateStore& store, const std::vector<Json>& results,
    const std::vector<std::string>& job_ids = {});
std::int64_t _count_history_payload_artifacts(StateStore& store, const std::vector<Json>& results,
                                              const std::vector<std::string>& job_ids = {});
void _delete_history_payload_artifacts(StateStore& store, const std::vector<Json>& results,
                                       const std::vector<std::string>& job_ids = {});

// {deleted, deleted_count, task, entry_id}; call under the maintenance lock.
Json delete_entry(const std::string& task_name, const std::string& entry_id);
// {deleted_count, task, deleted_ids}; call under the maintenance lock.
Json clear_entries(const std::string& task_name);
// {deleted_jobs, deleted_artifacts, <one count per task>}; takes the maintenance lock itself.
Json purge_expired_history(std::int64_t retention_days);

}  // namespace ondara::sidecar::history
