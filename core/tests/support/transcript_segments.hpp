#pragma once
// Transcript segments built in one call for the transcript tests.

#include <QString>
#include <optional>
#include <utility>

#include "core/api/transcription.hpp"

namespace ondara::core::test {

// A segment of its own id, times, text and speaker; no words or other members.
inline TranscriptSegment segment(qint64 id, double start, double end,
                                 QString text = QStringLiteral("x"),
                                 std::optional<QString> speaker = std::nullopt) {
  TranscriptSegment s;
  s.id = id;
  s.start = start;
  s.end = end;
  s.text = std::move(text);
  s.speaker = std::move(speaker);
  return s;
}

}  // namespace ondara::core::test
