/*
 * Derives the transcript card's text and search position from the values passed in, keeping no
 * state. The counter and both steps clamp the stored index first, so an index left over from a
 * longer match list still lands on a real match.
 */
#include "app/transcribe/logic/transcript_card_rules.hpp"

#include <QStringList>
#include <algorithm>

#include "app/ui_kit/text_lookup.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {

std::optional<QString> transcriptDisplayText(
    const std::optional<core::TranscriptResult>& transcript,
    const TranscriptDraftExportBuilder::DraftSnapshot& snapshot) {
  if (!transcript) return std::nullopt;
  const auto edited = TranscriptDraftExportBuilder::editedSegments(transcript, snapshot);
  if (!edited) return transcript->text;
  QStringList texts;
  for (const auto& segment : *edited) {
    const QString trimmed = core::text::trimmedWhitespaceAndNewlines(segment.text);
    // Blank segments are skipped so that the join leaves no double spaces; if all are blank the
    // result is an empty string, not nullopt.
    if (!trimmed.isEmpty()) texts.append(trimmed);
  }
  return texts.join(u' ');
}

int clampedSelection(int selectionIndex, qsizetype matchCount) {
  if (matchCount <= 0) return 0;
  return std::clamp(selectionIndex, 0, int(matchCount - 1));
}

QString transcriptSearchCounterText(const QString& query, qsizetype matchCount,
                                    int selectionIndex) {
  if (core::text::trimmedWhitespaceAndNewlines(query).isEmpty()) return {};
  if (matchCount <= 0) return localizedString(QStringLiteral("transcribe.transcript.no_matches"));
  return QStringLiteral("%1/%2")
      .arg(clampedSelection(selectionIndex, matchCount) + 1)
      .arg(matchCount);
}

int nextMatchIndex(int selectionIndex, qsizetype matchCount) {
  if (matchCount <= 0) return selectionIndex;
  return int((clampedSelection(selectionIndex, matchCount) + 1) % matchCount);
}

int previousMatchIndex(int selectionIndex, qsizetype matchCount) {
  if (matchCount <= 0) return selectionIndex;
  // matchCount is added before the modulo because C++ keeps a negative remainder: index 0 of 3
  // gives (0 - 1 + 3) % 3 = 2.
  return int((clampedSelection(selectionIndex, matchCount) - 1 + matchCount) % matchCount);
}

}  // namespace ondara::app
