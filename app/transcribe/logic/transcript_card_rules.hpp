#pragma once
// What the transcript card shows, copies and searches, and how its search steps.

#include <QString>
#include <optional>

#include "app/transcribe/logic/transcript_draft_export_builder.hpp"

namespace ondara::app {

// The edited segments joined by single spaces when the draft edits something, else the
// transcript's own text; none without a transcript.
std::optional<QString> transcriptDisplayText(
    const std::optional<core::TranscriptResult>& transcript,
    const TranscriptDraftExportBuilder::DraftSnapshot& snapshot);
// "" for a blank query, the no-matches text without matches, else "P/N".
QString transcriptSearchCounterText(const QString& query, qsizetype matchCount, int selectionIndex);
// The stored index clamped to the matches (0 without matches).
int clampedSelection(int selectionIndex, qsizetype matchCount);
// The next and previous match, wrapping; the index unchanged without matches.
int nextMatchIndex(int selectionIndex, qsizetype matchCount);
int previousMatchIndex(int selectionIndex, qsizetype matchCount);

}  // namespace ondara::app
