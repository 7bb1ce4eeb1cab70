/*
 * Builders that return plain records holding just the values a test passes, with a few fixed
 * fillers, while other fields keep their defaults. They nest from the inside out: `segment` makes
 * the pieces `transcript` collects, and `suggestion` makes the entries `suggestionResponse` wraps.
 * They share no state, so a test can change a returned record freely.
 */
#pragma once
// Small transcripts and suggestions for the transcript editor's tests.

#include <QList>
#include <QString>
#include <optional>

#include "app/transcribe/logic/transcript_clip_modification_draft.hpp"
#include "core/api/textai_records.hpp"
#include "core/api/transcription.hpp"

namespace ondara::app::test {

inline core::TranscriptSegment segment(qint64 id, double start, double end, const QString& text,
                                       std::optional<QString> timingOrigin = std::nullopt) {
  core::TranscriptSegment value;
  value.id = id;
  value.start = start;
  value.end = end;
  value.text = text;
  value.timingOrigin = std::move(timingOrigin);
  return value;
}

inline core::TranscriptResult transcript(QList<core::TranscriptSegment> segments,
                                         std::optional<QList<core::TranscriptSegment>> units = {},
                                         std::optional<QString> granularity = {}) {
  core::TranscriptResult value;
  // The separator depends on the text so far, so there is no leading space: "one" and "two" give
  // "one two".
  for (const auto& s : segments) value.text += (value.text.isEmpty() ? "" : " ") + s.text;
  value.modelID = QStringLiteral("m");
  // This is the end of the last segment in list order, not the largest end, so pass the segments
  // in time order. It has to be read before the list is moved from below.
  value.durationSeconds = segments.isEmpty() ? 0 : segments.last().end;
  value.segments = std::move(segments);
  value.timingUnits = std::move(units);
  value.timestampGranularity = std::move(granularity);
  value.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"));
  return value;
}

inline core::TranscriptEditSuggestion suggestion(const QString& id, const QString& kind,
                                                 double start, double end, const QString& text,
                                                 QList<qint64> segmentIDs = {},
                                                 QList<qint64> unitIDs = {}) {
  core::TranscriptEditSuggestion value;
  value.id = id;
  value.kind = kind;
  // The action is fixed; a test that needs another one sets it on the returned value.
  value.action = QStringLiteral("delete");
  value.start = start;
  value.end = end;
  value.text = text;
  value.segmentIDs = std::move(segmentIDs);
  value.matchedUnitIDs = std::move(unitIDs);
  return value;
}

// An engine answer holding `list`.
inline core::TranscriptEditSuggestionResponse suggestionResponse(
    QList<core::TranscriptEditSuggestion> list) {
  return {QStringLiteral("1"), QStringLiteral("engine"), std::move(list)};
}

inline TranscriptClipModificationDraft clipDraft(TranscriptClipModificationMode mode) {
  TranscriptClipModificationDraft draft;
  draft.mode = mode;
  return draft;
}

}  // namespace ondara::app::test
