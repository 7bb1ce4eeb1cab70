#pragma once
// Search of a query in a transcript text, ignoring case and diacritics, as non-overlapping
// ranges of the original text in UTF-16 code units.

#include <QList>
#include <QLocale>
#include <QString>

namespace ondara::app {

struct TextMatchRange {
  qsizetype location = 0;
  qsizetype length = 0;

  bool operator==(const TextMatchRange&) const = default;
};

// The matches of `query` in `text` from the start, case- and diacritic-insensitively under
// `locale`; each search continues where the previous match ended. Empty text or query: none.
QList<TextMatchRange> searchMatchRanges(const QString& text, const QString& query,
                                        const QLocale& locale);

}  // namespace ondara::app
