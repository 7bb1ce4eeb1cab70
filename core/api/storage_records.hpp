#pragma once
// Storage rules, speech-generation settings, the storage summary and the clean-up results.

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

// Records of the storage summary and clean-up routes (filled by the storage operations).
struct StorageSummaryResponse {
  bool operator==(const StorageSummaryResponse&) const = default;
};
struct LocalDataClearResponse {
  bool operator==(const LocalDataClearResponse&) const = default;
};
struct StorageTemporaryClearResponse {
  bool operator==(const StorageTemporaryClearResponse&) const = default;
};
struct StorageUnreferencedArtifactsClearResponse {
  bool operator==(const StorageUnreferencedArtifactsClearResponse&) const = default;
};
struct AuditPurgeResponse {
  bool operator==(const AuditPurgeResponse&) const = default;
};
struct HistoryPurgeResponse {
  bool operator==(const HistoryPurgeResponse&) const = default;
};
struct StaleJobsPurgeResponse {
  bool operator==(const StaleJobsPurgeResponse&) const = default;
};

}  // namespace ondara::core
