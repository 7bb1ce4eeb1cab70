#pragma once
// User-perceived characters (extended grapheme clusters) of a text, as UTF-16 offsets.

#include <QList>
#include <QString>

#include "app/transcribe/logic/character_range.hpp"

namespace ondara::app {

// The range of every character of `text`, in order.
QList<CharacterRange> graphemeRanges(const QString& text);
// True when `position` starts or ends a character of `text` (0 and the length count).
bool isGraphemeBoundary(const QString& text, qsizetype position);
// Every non-overlapping occurrence of `needle`, searched left to right, plain and case-sensitive,
// whose both ends lie on character boundaries.
QList<CharacterRange> occurrences(const QString& haystack, const QString& needle);
// The first such occurrence at or after `from`, or none.
std::optional<CharacterRange> firstOccurrence(const QString& haystack, const QString& needle,
                                              qsizetype from = 0);

}  // namespace ondara::app
