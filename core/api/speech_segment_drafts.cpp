/*
 * Cuts the text with splitSpeechLongText and turns at most the first 200 chunks, in order, into
 * drafts that hold an id and the chunk text; further chunks get no draft.
 */
#include "core/api/speech_segment_drafts.hpp"

#include <algorithm>

#include "core/text/long_text_split.hpp"

namespace ondara::core {
namespace {

constexpr qsizetype kMaxSegmentDrafts = 200;

}  // namespace

QList<SpeechSegmentDraftItem> speechSegmentDraftItems(const QString& text,
                                                      qint64 maxChunkCharacters) {
  QList<SpeechSegmentDraftItem> drafts;
  const QList<QString> chunks = text::splitSpeechLongText(text, maxChunkCharacters);
  for (qsizetype index = 0; index < std::min(chunks.size(), kMaxSegmentDrafts); ++index) {
    // The number is padded to three digits, so index 0 gives "segment_001" and index 199, the last
    // one possible, "segment_200".
    drafts.append(SpeechSegmentDraftItem(
        QStringLiteral("segment_%1").arg(index + 1, 3, 10, QLatin1Char('0')), chunks.at(index),
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}));
  }
  return drafts;
}

}  // namespace ondara::core
