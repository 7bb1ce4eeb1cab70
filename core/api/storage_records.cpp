#include "core/api/storage_records.hpp"

namespace ondara::core {

SpeechDefaultsResponse SpeechDefaultsResponse::fromJson(const codec::Value& value) {
  return {value.required<qint64>("auto_segment_max_chunk_characters"),
          value.required<qint64>("auto_segment_crossfade_ms"),
          value.required<bool>("auto_segment_normalize_audio")};
}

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

StorageSummaryResponse StorageSummaryResponse::fromJson(const codec::Value& value) {
  value.requireObject();
  return {value.json()};
}

LocalDataClearResponse LocalDataClearResponse::fromJson(const codec::Value& value) {
  value.requireObject();
  return {value.json()};
}

StorageTemporaryClearResponse StorageTemporaryClearResponse::fromJson(const codec::Value& value) {
  value.requireObject();
  return {value.json()};
}

StorageUnreferencedArtifactsClearResponse StorageUnreferencedArtifactsClearResponse::fromJson(
    const codec::Value& value) {
  value.requireObject();
  return {value.json()};
}

AuditPurgeResponse AuditPurgeResponse::fromJson(const codec::Value& value) {
  value.requireObject();
  return {value.json()};
}

HistoryPurgeResponse HistoryPurgeResponse::fromJson(const codec::Value& value) {
  value.requireObject();
  return {value.json()};
}

StaleJobsPurgeResponse StaleJobsPurgeResponse::fromJson(const codec::Value& value) {
  value.requireObject();
  return {value.json()};
}

}  // namespace ondara::core
