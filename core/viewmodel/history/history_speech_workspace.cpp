// The player title of a speech generation: its segments' texts, else its input, with white
// space collapsed.
#include "core/viewmodel/history/history_speech_workspace.hpp"

#include <QStringList>
#include <utility>

#include "core/text/long_text_split.hpp"
#include "core/text/unicode.hpp"

namespace ondara::core {

// Walks Unicode scalars, not UTF-16 units, so a character outside the basic plane is tested and
// kept whole. White space at either end vanishes: "  a \n b " gives "a b", and text of nothing but
// white space gives an empty string.
QString HistorySpeechWorkspace::normalizedSpeechDisplayText(const QString& text) {
  QStringList words;
  QString word;
  for (const char32_t scalar : text.toUcs4()) {
    if (text::isWhitespaceOrNewline(scalar)) {
      // The exchange hands the finished word over and empties the buffer; the guard keeps a run of
      // blanks from adding empty words.
      if (!word.isEmpty()) words.append(std::exchange(word, QString()));
      continue;
    }
    word += QString::fromUcs4(&scalar, 1);
  }
  if (!word.isEmpty()) words.append(word);
  return words.join(QLatin1Char(' '));
}

std::optional<QString> HistorySpeechWorkspace::speechSegmentsDisplayText(
    const std::optional<SpeechSegmentResult>& segments) {
  if (!segments) return std::nullopt;
  QStringList texts;
  for (const SpeechSegmentResultItem& item : segments->items) {
    if (!item.request) continue;
    // The first field that is set wins, even when it is blank; such an item is then dropped below,
    // not retried with the next field.
    const std::optional<QString>& taken = item.request->input ? item.request->input
                                          : item.request->originalInput
                                              ? item.request->originalInput
                                              : item.request->processedInput;
    if (!taken) continue;
    const QString normalized = normalizedSpeechDisplayText(*taken);
    if (!normalized.isEmpty()) texts.append(normalized);
  }
  // Nothing usable is reported as nullopt, not as an empty string, so that value_or in the title
  // falls back to the input.
  if (texts.isEmpty()) return std::nullopt;
  return texts.join(QLatin1Char(' '));
}

QString HistorySpeechWorkspace::speechGenerationDisplayTitle(
    const QString& input, const std::optional<SpeechSegmentResult>& segments) {
  const QString text =
      speechSegmentsDisplayText(segments).value_or(normalizedSpeechDisplayText(input));
  // The cut comes after joining, so the spaces between segments count towards the 40.
  return text::prefixCharacters(text, 40);
}

}  // namespace ondara::core
