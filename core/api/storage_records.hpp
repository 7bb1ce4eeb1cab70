#pragma once
// Storage rules, speech-generation settings, the storage summary and the clean-up results.

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/json_codec.hpp"

namespace ondara::core {

// The engine's settings for cutting long speech input into segments.
struct SpeechDefaultsResponse {
  qint64 autoSegmentMaxChunkCharacters = 0;
  qint64 autoSegmentCrossfadeMilliseconds = 0;
  bool autoSegmentNormalizeAudio = false;

  bool operator==(const SpeechDefaultsResponse&) const = default;
  static SpeechDefaultsResponse fromJson(const codec::Value& value);
};

struct SpeechDefaultsUpdateRequest {
  qint64 autoSegmentMaxChunkCharacters = 0;
  qint64 autoSegmentCrossfadeMilliseconds = 0;
  bool autoSegmentNormalizeAudio = false;

  bool operator==(const SpeechDefaultsUpdateRequest&) const = default;
  nlohmann::json toJson() const;
};

// Retention days of the request audit and the operation history.
struct DiskKeepRulesResponse {
  qint64 auditRetentionDays = 0;
  qint64 historyRetentionDays = 0;

  bool operator==(const DiskKeepRulesResponse&) const = default;
  static DiskKeepRulesResponse fromJson(const codec::Value& value);
};

struct DiskKeepRulesUpdateRequest {
  qint64 auditRetentionDays = 0;
  qint64 historyRetentionDays = 0;

  bool operator==(const DiskKeepRulesUpdateRequest&) const = default;
  nlohmann::json toJson() const;
};

// Whether requests of other callers enter the operation history.
struct StorageHistoryRulesResponse {
  bool includeExternalRequests = false;

  bool operator==(const StorageHistoryRulesResponse&) const = default;
  static StorageHistoryRulesResponse fromJson(const codec::Value& value);
};

struct StorageHistoryRulesUpdateRequest {
  bool includeExternalRequests = false;

  bool operator==(const StorageHistoryRulesUpdateRequest&) const = default;
  nlohmann::json toJson() const;
};

// One kind of engine data in the storage summary; absent measurements stay absent.
struct StorageSummaryCategory {
  QString id;
  QString path;
  qint64 bytes = 0;
  std::optional<QString> modifiedAt;
  std::optional<QList<QString>> extraPaths;
  std::optional<qint64> rowCount;
  std::optional<qint64> fileBytes;
  std::optional<qint64> stateTableBytes;
  std::optional<qint64> auditTableBytes;
  std::optional<qint64> mainFileBytes;
  std::optional<qint64> walBytes;
  std::optional<qint64> freelistBytes;

  bool operator==(const StorageSummaryCategory&) const = default;
  static StorageSummaryCategory fromJson(const codec::Value& value);
};

// Artifact files that no record references.
struct StorageUnreferencedArtifactsSummary {
  qint64 bytes = 0;
  qint64 fileCount = 0;

  bool operator==(const StorageUnreferencedArtifactsSummary&) const = default;
  static StorageUnreferencedArtifactsSummary fromJson(const codec::Value& value);
};

// The answer of GET v1/storage/summary; the two rule members are absent when not reported.
struct StorageSummaryResponse {
  qint64 totalBytes = 0;
  QList<StorageSummaryCategory> categories;
  StorageUnreferencedArtifactsSummary unreferencedArtifacts;
  std::optional<StorageHistoryRulesResponse> historyRules;
  std::optional<DiskKeepRulesResponse> retentionPolicy;

  bool operator==(const StorageSummaryResponse&) const = default;
  static StorageSummaryResponse fromJson(const codec::Value& value);
};

// What one clean-up or purge removed; every member is required.
struct LocalDataClearResponse {
  qint64 deletedJobs = 0;
  qint64 deletedArtifactRecords = 0;
  qint64 deletedFiles = 0;
  qint64 deletedVoiceAssets = 0;
  qint64 deletedTemporaryFiles = 0;
  bool keptModelCache = false;
  bool keptDiagnosticLogs = false;

  bool operator==(const LocalDataClearResponse&) const = default;
  static LocalDataClearResponse fromJson(const codec::Value& value);
};

struct StorageTemporaryClearResponse {
  qint64 deletedFiles = 0;

  bool operator==(const StorageTemporaryClearResponse&) const = default;
  static StorageTemporaryClearResponse fromJson(const codec::Value& value);
};

struct StorageUnreferencedArtifactsClearResponse {
  qint64 deletedFiles = 0;
  qint64 deletedBytes = 0;

  bool operator==(const StorageUnreferencedArtifactsClearResponse&) const = default;
  static StorageUnreferencedArtifactsClearResponse fromJson(const codec::Value& value);
};

// Keys "deleted_jobs", "model_download_jobs", "skipped_history_jobs" and "failed_jobs".
struct StaleJobsPurgeResponse {
  qint64 deletedJobs = 0;
  qint64 deletedModelDownloadJobs = 0;
  qint64 deletedSkippedHistoryJobs = 0;
  qint64 deletedFailedJobs = 0;

  bool operator==(const StaleJobsPurgeResponse&) const = default;
  static StaleJobsPurgeResponse fromJson(const codec::Value& value);
};

struct AuditPurgeResponse {
  qint64 retentionDays = 0;
  qint64 deletedRows = 0;

  bool operator==(const AuditPurgeResponse&) const = default;
  static AuditPurgeResponse fromJson(const codec::Value& value);
};

// The per-kind counts are keyed by the history task names ("speech_generation",
// "transcription", "voice_swap").
struct HistoryPurgeResponse {
  qint64 retentionDays = 0;
  qint64 deletedJobs = 0;
  qint64 deletedArtifacts = 0;
  qint64 deletedSpeechGenerations = 0;
  qint64 deletedTranscriptions = 0;
  qint64 deletedVoiceSwaps = 0;

  bool operator==(const HistoryPurgeResponse&) const = default;
  static HistoryPurgeResponse fromJson(const codec::Value& value);
};

}  // namespace ondara::core
