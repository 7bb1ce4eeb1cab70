/*
 * Cuts script text in two, joins two blocks and builds the signature line and the voice error. A
 * requested offset and the automatic search both end in speechScriptSplitAt, which trims the
 * halves and refuses a cut that leaves one of them empty. Callers pass UTF-16 offsets, while the
 * automatic search counts grapheme clusters and turns its result back into a UTF-16 offset through
 * the boundary table just before cutting. The functions keep no state between calls.
 */
#include "core/viewmodel/speech/speech_script_text.hpp"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <QVector>
#include <cstdlib>

#include "core/text/unicode.hpp"

namespace ondara::core {
namespace {

// The UTF-16 offsets where each grapheme cluster starts, then the text's length.
QVector<qsizetype> graphemeBoundaries(const QString& text) {
  QVector<qsizetype> boundaries;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // toNextBoundary gives -1 past the last boundary, which ends the loop. "ab" yields 0, 1, 2, and
  // empty text yields a single 0, so the caller's cluster count is the size minus one.
  for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) boundaries.append(at);
  if (boundaries.isEmpty() || boundaries.last() != text.size()) boundaries.append(text.size());
  return boundaries;
}

bool isGraphemeBoundary(const QString& text, qsizetype offset) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(offset);
  return finder.isAtBoundary();
}

}  // namespace

std::optional<SpeechScriptSplit> speechScriptSplitAt(const QString& text, qsizetype utf16Offset) {
  // Offsets 0 and text.size() pass this range check but leave one side empty, so they still end in
  // no split further down.
  if (utf16Offset < 0 || utf16Offset > text.size()) return std::nullopt;
  QString head = text::trimmedWhitespaceAndNewlines(text.left(utf16Offset));
  QString tail = text::trimmedWhitespaceAndNewlines(text.mid(utf16Offset));
  if (head.isEmpty() || tail.isEmpty()) return std::nullopt;
  return SpeechScriptSplit{std::move(head), std::move(tail)};
}

std::optional<SpeechScriptSplit> speechScriptAutomaticSplit(const QString& text) {
  const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
  const QVector<qsizetype> bounds = graphemeBoundaries(trimmed);
  const qsizetype count = bounds.size() - 1;
  if (count < 2) return std::nullopt;
  QStringList characters;
  for (qsizetype i = 0; i < count; ++i) {
    characters.append(trimmed.mid(bounds[i], bounds[i + 1] - bounds[i]));
  }
  // Integer division: five clusters give 2, so an odd text without candidates has the shorter half
  // first. With at least two clusters this is 1 or more and below count.
  const qsizetype half = count / 2;
  const QString lineBreak = QStringLiteral("\n");

  // Candidate positions count characters from the start; only inner ones are kept.
  QList<QVector<qsizetype>> tiers(3);
  // The extra step past a matched pair keeps three line breaks in a row from counting as two
  // overlapping pairs. The position noted is the one after both breaks.
  for (qsizetype i = 0; i + 1 < count; ++i) {
    if (characters[i] == lineBreak && characters[i + 1] == lineBreak) {
      tiers[0].append(i + 2);
      ++i;
    }
  }
  // Single breaks join the same tier, so closeness to the middle decides between them and the
  // pairs. In "a\n\nb" the middle is 2: the pair offers 3, this pass adds 2 and 3, and 2 wins.
  // Trimming then removes the break left on either side.
  for (qsizetype i = 0; i < count; ++i) {
    if (characters[i] == lineBreak) tiers[0].append(i + 1);
  }
  static const QStringList sentenceEnds = {QStringLiteral("."),      QStringLiteral("!"),
                                           QStringLiteral("?"),      QStringLiteral("\u3002"),
                                           QStringLiteral("\uff01"), QStringLiteral("\uff1f"),
                                           QStringLiteral(";"),      QStringLiteral("\uff1b")};
  static const QStringList pauses = {QStringLiteral(","),      QStringLiteral("\uff0c"),
                                     QStringLiteral("\u3001"), QStringLiteral(":"),
                                     QStringLiteral("\uff1a"), QStringLiteral(" ")};
  for (qsizetype i = 0; i < count; ++i) {
    if (sentenceEnds.contains(characters[i])) tiers[1].append(i + 1);
    if (pauses.contains(characters[i])) tiers[2].append(i + 1);
  }
  qsizetype position = half;
  // A tier is consulted when the ones before it have no inner candidate, however far from the
  // middle theirs lie. "Hi. A long, long line" has 21 clusters and middle 10: the full stop gives
  // 3, and it wins over the comma's 11.
  for (const QVector<qsizetype>& candidates : tiers) {
    std::optional<qsizetype> best;
    for (const qsizetype candidate : candidates) {
      // A mark that ends the text yields a candidate equal to count; cutting there would leave no
      // tail, so it must not keep the next tier from being tried.
      if (candidate <= 0 || candidate >= count) continue;
      if (!best || std::abs(candidate - half) < std::abs(*best - half)) best = candidate;
    }
    if (best) {
      position = *best;
      break;
    }
  }
  return speechScriptSplitAt(trimmed, bounds[position]);
}

std::optional<SpeechScriptSplit> speechScriptSplitAtOffset(const QString& text,
                                                           qsizetype utf16Offset) {
  // Testing the range first means the boundary finder is placed strictly inside the text. An
  // offset between the two surrogates of an emoji is refused here, so no half character reaches
  // either part.
  if (utf16Offset <= 0 || utf16Offset >= text.size() || !isGraphemeBoundary(text, utf16Offset)) {
    return std::nullopt;
  }
  return speechScriptSplitAt(text, utf16Offset);
}

std::optional<SpeechScriptSplit> speechScriptSplit(const QString& text,
                                                   std::optional<qsizetype> utf16Offset) {
  if (utf16Offset) {
    // An unusable offset is not reported: it falls through to the automatic split, so offset 0
    // behaves like no offset.
    if (auto parts = speechScriptSplitAtOffset(text, *utf16Offset)) return parts;
  }
  return speechScriptAutomaticSplit(text);
}

QString speechScriptJoinedText(const QString& first, const QString& second) {
  const QString head = text::trimmedWhitespaceAndNewlines(first);
  const QString tail = text::trimmedWhitespaceAndNewlines(second);
  if (head.isEmpty()) return tail;
  if (tail.isEmpty()) return head;
  return head + QStringLiteral("\n\n") + tail;
}

QString speechScriptSignatureNumber(std::optional<double> value) {
  // QString::number ignores the user's locale, so 1.5 becomes "1.5000" everywhere. An absent value
  // gives an empty string, which differs from the "0.0000" of a real zero.
  return value ? QString::number(*value, 'f', 4) : QString();
}

QString speechScriptSegmentSignature(const SpeechSegmentDraftItem& item) {
  QStringList pairs;
  // QMap iterates in ascending key order.
  for (auto it = item.metadata.constBegin(); it != item.metadata.constEnd(); ++it) {
    pairs.append(it.key() + QLatin1Char('=') + it.value());
  }
  // Every field keeps its place even when empty, so a value can't slide into its neighbour's slot:
  // id "s1" with text "Hello" and nothing else gives "s1|Hello||||||". An absent option and an
  // empty one sign alike.
  return QStringList{item.id,
                     item.text,
                     item.voice.value_or(QString()),
                     item.voiceAssetID.value_or(QString()),
                     item.language.value_or(QString()),
                     item.instructions.value_or(QString()),
                     item.outputName.value_or(QString()),
                     pairs.join(QLatin1Char('&'))}
      .join(QLatin1Char('|'));
}

SidecarUserError speechScriptVoiceUnavailableError(const QString& speakerName) {
  return SidecarUserError(
      QStringLiteral("speech_script_voice_unavailable"),
      speakerName + QStringLiteral("'s voice is not available for the current Speech Engine."),
      QStringLiteral("Choose a compatible voice in Role Voices, or switch back to a Speech Engine "
                     "that supports this role voice."),
      std::nullopt);
}

}  // namespace ondara::core
