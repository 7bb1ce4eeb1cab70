#pragma once
// The media a media edit reads and one timed edit of it; transcript edit drafts keep these too.

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/json_codec.hpp"

namespace ondara::core {

// One media file, named as an engine artifact or as a local file path.
struct MediaEditSourceBody {
  std::optional<QString> artifactID;
  std::optional<QString> path;
  std::optional<QString> mediaType;

  bool operator==(const MediaEditSourceBody&) const = default;
  nlohmann::json toJson() const;
  static MediaEditSourceBody fromJson(const codec::Value& value);
};

// One timed edit ("remove" or "replace") of the source media.
struct MediaEditOperationBody {
  std::optional<QString> id;
  QString kind;
  QString source;
  double start = 0;
  double end = 0;
  std::optional<QString> text;
  QList<qint64> unitIDs;
  QList<qint64> segmentIDs;
  qint64 paddingBeforeMilliseconds = 0;
  qint64 paddingAfterMilliseconds = 0;
  std::optional<MediaEditSourceBody> replacementMedia;

  bool operator==(const MediaEditOperationBody&) const = default;
  nlohmann::json toJson() const;
  static MediaEditOperationBody fromJson(const codec::Value& value);
};

}  // namespace ondara::core
