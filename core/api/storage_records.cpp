/*
 * Maps the engine's storage and speech settings, its storage summary and its clean-up results
 * between JSON and plain structs. Replies are read by static fromJson functions that ask a codec
 * value for each key as required or optional; updates are written by toJson through an
 * ObjectWriter. The functions share no state. Most readers fill their struct by position, so the
 * order of the keys in the braces must follow the order of the members in the header.
 */
#include "core/api/storage_records.hpp"

namespace ondara::core {

SpeechDefaultsResponse SpeechDefaultsResponse::fromJson(const codec::Value& value) {
  // Both numbers are qint64, so swapping these two lines would still compile and would exchange
  // the chunk length with the crossfade time.
  return {value.required<qint64>("auto_segment_max_chunk_characters"),
          value.required<qint64>("auto_segment_crossfade_ms"),
          value.required<bool>("auto_segment_normalize_audio")};
}

// All three settings are written each time, so a caller changing one must fill in the others too;
// a member left alone goes out as its default 0 or false.
nlohmann::json SpeechDefaultsUpdateRequest::toJson() const {
  return codec::ObjectWriter()
      .set("auto_segment_max_chunk_characters", autoSegmentMaxChunkCharacters)
      .set("auto_segment_crossfade_ms", autoSegmentCrossfadeMilliseconds)
      .set("auto_segment_normalize_audio", autoSegmentNormalizeAudio)
      .take();
}

DiskKeepRulesResponse DiskKeepRulesResponse::fromJson(const codec::Value& value) {
  return {value.required<qint64>("audit_retention_days"),
          value.required<qint64>("history_retention_days")};
}

// As with the speech settings, both periods are always sent: setting only the audit days would
// send 0 for the history days.
nlohmann::json DiskKeepRulesUpdateRequest::toJson() const {
  return codec::ObjectWriter()
      .set("audit_retention_days", auditRetentionDays)
      .set("history_retention_days", historyRetentionDays)
      .take();
}

StorageHistoryRulesResponse StorageHistoryRulesResponse::fromJson(const codec::Value& value) {
  return {value.required<bool>("include_external_requests")};
}

nlohmann::json StorageHistoryRulesUpdateRequest::toJson() const {
  return codec::ObjectWriter().set("include_external_requests", includeExternalRequests).take();
}

// Filled by name rather than by position, which keeps the long run of optional qint64 members from
// being mixed up. Only id, path and bytes must be present.
StorageSummaryCategory StorageSummaryCategory::fromJson(const codec::Value& v) {
  StorageSummaryCategory c;
  c.id = v.required<QString>("id");
  c.path = v.required<QString>("path");
  c.bytes = v.required<qint64>("bytes");
  c.modifiedAt = v.optional<QString>("modified_at");
  c.extraPaths = v.optional<QList<QString>>("extra_paths");
  c.rowCount = v.optional<qint64>("row_count");
  c.fileBytes = v.optional<qint64>("file_bytes");
  c.stateTableBytes = v.optional<qint64>("state_table_bytes");
  c.auditTableBytes = v.optional<qint64>("audit_table_bytes");
  c.mainFileBytes = v.optional<qint64>("main_file_bytes");
  c.walBytes = v.optional<qint64>("wal_bytes");
  c.freelistBytes = v.optional<qint64>("freelist_bytes");
  return c;
}

StorageUnreferencedArtifactsSummary StorageUnreferencedArtifactsSummary::fromJson(
    const codec::Value& v) {
  // Bytes come first here, while the result of clearing these artifacts has the file count first;
  // each order follows its own struct.
  return {v.required<qint64>("bytes"), v.required<qint64>("file_count")};
}

StorageSummaryResponse StorageSummaryResponse::fromJson(const codec::Value& v) {
  // The total is taken as reported and is not compared with the sum of the categories.
  return {v.required<qint64>("total_bytes"),
          v.required<QList<StorageSummaryCategory>>("categories"),
          v.required<StorageUnreferencedArtifactsSummary>("unreferenced_artifacts"),
          v.optional<StorageHistoryRulesResponse>("history_rules"),
          v.optional<DiskKeepRulesResponse>("retention_policy")};
}

LocalDataClearResponse LocalDataClearResponse::fromJson(const codec::Value& v) {
  return {v.required<qint64>("deleted_jobs"),
          v.required<qint64>("deleted_artifact_records"),
          v.required<qint64>("deleted_files"),
          v.required<qint64>("deleted_voice_assets"),
          v.required<qint64>("deleted_temporary_files"),
          v.required<bool>("kept_model_cache"),
          v.required<bool>("kept_diagnostic_logs")};
}

StorageTemporaryClearResponse StorageTemporaryClearResponse::fromJson(const codec::Value& v) {
  return {v.required<qint64>("deleted_files")};
}

StorageUnreferencedArtifactsClearResponse StorageUnreferencedArtifactsClearResponse::fromJson(
    const codec::Value& v) {
  return {v.required<qint64>("deleted_files"), v.required<qint64>("deleted_bytes")};
}

StaleJobsPurgeResponse StaleJobsPurgeResponse::fromJson(const codec::Value& v) {
  // The last three keys lack the "deleted_" prefix that their members carry: "failed_jobs" fills
  // deletedFailedJobs.
  return {v.required<qint64>("deleted_jobs"), v.required<qint64>("model_download_jobs"),
          v.required<qint64>("skipped_history_jobs"), v.required<qint64>("failed_jobs")};
}

AuditPurgeResponse AuditPurgeResponse::fromJson(const codec::Value& v) {
  return {v.required<qint64>("retention_days"), v.required<qint64>("deleted_rows")};
}

HistoryPurgeResponse HistoryPurgeResponse::fromJson(const codec::Value& v) {
  // The three per-kind counts are read independently of "deleted_jobs"; nothing here checks that
  // they add up to it.
  return {v.required<qint64>("retention_days"),    v.required<qint64>("deleted_jobs"),
          v.required<qint64>("deleted_artifacts"), v.required<qint64>("speech_generation"),
          v.required<qint64>("transcription"),     v.required<qint64>("voice_swap")};
}

}  // namespace ondara::core
