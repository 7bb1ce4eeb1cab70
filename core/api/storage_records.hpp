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

// The answers of the storage summary and the clean-up and purge routes. The client reads none of
// their members: each keeps the engine's JSON object as it came.
struct StorageSummaryResponse {
  nlohmann::json raw = nlohmann::json::object();

  bool operator==(const StorageSummaryResponse&) const = default;
  static StorageSummaryResponse fromJson(const codec::Value& value);
};
struct LocalDataClearResponse {
  nlohmann::json raw = nlohmann::json::object();

  bool operator==(const LocalDataClearResponse&) const = default;
  static LocalDataClearResponse fromJson(const codec::Value& value);
};
struct StorageTemporaryClearResponse {
  nlohmann::json raw = nlohmann::json::object();

  bool operator==(const StorageTemporaryClearResponse&) const = default;
  static StorageTemporaryClearResponse fromJson(const codec::Value& value);
};
struct StorageUnreferencedArtifactsClearResponse {
  nlohmann::json raw = nlohmann::json::object();

  bool operator==(const StorageUnreferencedArtifactsClearResponse&) const = default;
  static StorageUnreferencedArtifactsClearResponse fromJson(const codec::Value& value);
};
struct AuditPurgeResponse {
  nlohmann::json raw = nlohmann::json::object();

  bool operator==(const AuditPurgeResponse&) const = default;
  static AuditPurgeResponse fromJson(const codec::Value& value);
};
struct HistoryPurgeResponse {
  nlohmann::json raw = nlohmann::json::object();

  bool operator==(const HistoryPurgeResponse&) const = default;
  static HistoryPurgeResponse fromJson(const codec::Value& value);
};
struct StaleJobsPurgeResponse {
  nlohmann::json raw = nlohmann::json::object();

  bool operator==(const StaleJobsPurgeResponse&) const = default;
  static StaleJobsPurgeResponse fromJson(const codec::Value& value);
};

}  // namespace ondara::core
