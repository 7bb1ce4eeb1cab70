/*
 * Finds character boundaries in UTF-16 text and searches for substrings that respect them. ASCII
 * text takes a shortcut; the rest goes through QTextBoundaryFinder. The searches take plain
 * code-unit matches and keep those whose two ends both pass the boundary test.
 */
#include "app/transcribe/logic/grapheme_text.hpp"

#include <QTextBoundaryFinder>

namespace ondara::app {
namespace {

// ASCII without a carriage return: every code unit is a character of its own (only "\r\n"
// joins two ASCII code units into one).
bool isSimpleText(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x80 || c.unicode() == u'\r') return false;
  }
  return true;
}

}  // namespace

QList<CharacterRange> graphemeRanges(const QString& text) {
  QList<CharacterRange> ranges;
  if (text.isEmpty()) return ranges;
  if (isSimpleText(text)) {
    ranges.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) ranges.append({i, i + 1});
    return ranges;
  }
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype lower = 0;
  // The finder starts at 0, so the first call already yields the end of the first character; -1
  // means no boundary is left.
  for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
    if (next > lower) ranges.append({lower, next});
    lower = next;
  }
  return ranges;
}

bool isGraphemeBoundary(const QString& text, qsizetype position) {
  // Both ends of the text count even when it is empty; positions outside it never do.
  if (position <= 0 || position >= text.size()) return position == 0 || position == text.size();
  const auto ascii = [&](qsizetype i) { return text[i].unicode() < 0x80; };
  // Between two ASCII code units the only joined pair is "\r\n".
  if (ascii(position - 1) && ascii(position))
    return !(text[position - 1] == u'\r' && text[position] == u'\n');
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(position);
  return finder.isAtBoundary();
}

std::optional<CharacterRange> firstOccurrence(const QString& haystack, const QString& needle,
                                              qsizetype from) {
  if (needle.isEmpty()) return std::nullopt;
  // A rejected match moves the search on by one code unit only, since a valid one may overlap it.
  // With "e" sought in "e", U+0301, "e", the match at 0 ends inside a character and the one at 2
  // is returned.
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
    // An empty needle yields none here, which ends the loop; a real match is never empty, so
    // `from` grows each round.
    const auto next = firstOccurrence(haystack, needle, from);
    if (!next) break;
    found.append(*next);
    from = next->upper;
  }
  return found;
}

}  // namespace ondara::app
