#pragma once
// Searching a text for a pattern as a user of a locale reads it: case ignored, accents kept, and
// only whole characters match (a pattern ending in "o" does not match the "o" of "ó").

#include <unicode/tblcoll.h>

#include <QLocale>
#include <QString>
#include <memory>

namespace ondara::core::text {

class LocaleTextSearch {
 public:
  explicit LocaleTextSearch(QString pattern, const QLocale& locale = QLocale::system());

  // True when `text` holds the pattern; an empty pattern is found in every text.
  bool foundIn(const QString& text) const;

 private:
  QString pattern_;
  std::unique_ptr<icu::RuleBasedCollator> collator_;
};

}  // namespace ondara::core::text
