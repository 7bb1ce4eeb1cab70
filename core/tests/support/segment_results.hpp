#pragma once
// A finished two-segment speech result of the application's own making, as the history keeps it.

#include <QString>

#include "core/api/speech_requests.hpp"

namespace ondara::core::test {

// Segments "seg_a" and "seg_b" completed, merged into the half-second WAV `artifactID` at `path`.
inline SpeechSegmentResult segmentsWithMergedFile(const QString& jobID, const QString& artifactID,
                                                  const QString& path) {
  QList<SpeechSegmentResultItem> items;
  for (const char* id : {"seg_a", "seg_b"}) {
    items.push_back(SpeechSegmentResultItem(QString::fromLatin1(id), QStringLiteral("completed"),
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            {}, std::nullopt));
  }
  ArtifactSnapshot merged;
  merged.id = artifactID;
  merged.path = path;
  merged.mediaType = QStringLiteral("audio/wav");
  merged.durationSeconds = 0.5;
  return SpeechSegmentResult(jobID, std::nullopt, 2, 2, 0, QStringLiteral("local_reuse"),
                             std::nullopt, std::move(items), std::nullopt, merged);
}

}  // namespace ondara::core::test
