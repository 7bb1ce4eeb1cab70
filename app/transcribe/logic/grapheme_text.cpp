#include "app/transcribe/logic/grapheme_text.hpp"

#include <QTextBoundaryFinder>

namespace ondara::app {

QList<CharacterRange> graphemeRanges(const QString& text) {
  QList<CharacterRange> ranges;
  if (text.isEmpty()) return ranges;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype lower = 0;
  for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
    if (next > lower) ranges.append({lower, next});
    lower = next;
  }
  return ranges;
}

bool isGraphemeBoundary(const QString& text, qsizetype position) {
  if (position <= 0 || position >= text.size()) return position == 0 || position == text.size();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(position);
  return finder.isAtBoundary();
}

std::optional<CharacterRange> firstOccurrence(const QString& haystack, const QString& needle,
                                              qsizetype from) {
  if (needle.isEmpty()) return std::nullopt;
  for (qsizetype at = haystack.indexOf(needle, from); at != -1;
       at = haystack.indexOf(needle, at + 1)) {
    const qsizetype end = at + needle.size();
    if (isGraphemeBoundary(haystack, at) && isGraphemeBoundary(haystack, end)) {
      return CharacterRange{at, end};
    }
  }
  return std::nullopt;
}

QList<CharacterRange> occurrences(const QString& haystack, const QString& needle) {
  QList<CharacterRange> found;
  qsizetype from = 0;
  while (from < haystack.size()) {
    const auto next = firstOccurrence(haystack, needle, from);
    if (!next) break;
    found.append(*next);
    from = next->upper;
  }
  return found;
}

}  // namespace ondara::app
