#pragma once
// Artifact records: the engine's record of one managed artifact, the application's copy of it,
// and the application's short view of an artifact that answers and streams describe.

#include <QString>
#include <optional>

#include "core/api/json_codec.hpp"

namespace ondara::core {

// The answer of GET v1/artifacts/{id}.
struct ArtifactDetailResponse {
  QString id;
  QString object;
  QString path;
  QString displayName;
  std::optional<QString> mediaType;
  std::optional<qint64> size;
  std::optional<double> duration;
  std::optional<qint64> sampleRate;
  std::optional<QString> createdAt;
  std::optional<QString> originatingJobID;
  bool exists = false;

  bool operator==(const ArtifactDetailResponse&) const = default;
  static ArtifactDetailResponse fromJson(const codec::Value& value);
};

struct PersistedArtifactDetail {
  QString id;
  QString object;
  QString path;
  QString displayName;
  std::optional<QString> mediaType;
  std::optional<qint64> sizeBytes;
  std::optional<double> durationSeconds;
  std::optional<qint64> sampleRate;
  // The engine's time stamp unchanged.
  std::optional<QString> createdAt;
  std::optional<QString> originatingJobID;
  bool exists = false;

  bool operator==(const PersistedArtifactDetail&) const = default;
  static PersistedArtifactDetail from(const ArtifactDetailResponse& response);
};

// The application's short view of an artifact. Its JSON form names the members as the fields
// are named ("sizeBytes", not "size_bytes"), every one optional.
struct ArtifactSnapshot {
  std::optional<QString> id;
  std::optional<QString> path;
  std::optional<QString> mediaType;
  std::optional<qint64> sizeBytes;
  std::optional<double> durationSeconds;
  std::optional<qint64> sampleRate;
  std::optional<QString> createdAt;

  bool operator==(const ArtifactSnapshot&) const = default;
  static ArtifactSnapshot fromJson(const codec::Value& value);
  nlohmann::json toJson() const;
};

}  // namespace ondara::core
