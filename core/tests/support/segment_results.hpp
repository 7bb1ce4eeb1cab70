#pragma once
// A finished two-segment speech result of the application's own making, as the history keeps it.

#include <QString>

#include "core/api/speech_requests.hpp"

namespace ondara::core::test {

// Segments "seg_a" and "seg_b" completed, merged into the half-second WAV `artifactID` at `path`.
inline SpeechSegmentResult segmentsWithMergedFile(const QString& jobID, const QString& artifactID,
                                                  const QString& path) {
  SpeechSegmentResult segments;
  segments.jobID = jobID;
  segments.itemsTotal = 2;
  segments.itemsCompleted = 2;
  segments.executionMode = QStringLiteral("local_reuse");
  for (const char* id : {"seg_a", "seg_b"}) {
    SpeechSegmentResultItem item;
    item.id = QString::fromLatin1(id);
    item.status = QStringLiteral("completed");
    segments.items.push_back(item);
  }
  ArtifactSnapshot merged;
  merged.id = artifactID;
  merged.path = path;
  merged.mediaType = QStringLiteral("audio/wav");
  merged.durationSeconds = 0.5;
  segments.mergedArtifact = merged;
  return segments;
}

}  // namespace ondara::core::test
