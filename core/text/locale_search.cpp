#include "core/text/locale_search.hpp"

#include <unicode/stsearch.h>

#include "core/text/unicode.hpp"

namespace ondara::core::text {

LocaleTextSearch::LocaleTextSearch(QString pattern, const QLocale& locale)
    : pattern_(std::move(pattern)) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale(locale.name().toLatin1().constData()), status));
  if (U_FAILURE(status)) return;
  // Secondary strength: letters and accents count, case does not.
  collator->setStrength(icu::Collator::SECONDARY);
  collator_.reset(dynamic_cast<icu::RuleBasedCollator*>(collator.get()));
  if (collator_) collator.release();
}

bool LocaleTextSearch::foundIn(const QString& text) const {
  if (pattern_.isEmpty()) return true;
  if (text.isEmpty()) return false;
  // Without a collator (no data for any locale) the case-folded forms are compared.
  if (!collator_) return caseFolded(text).contains(caseFolded(pattern_));
  UErrorCode status = U_ZERO_ERROR;
  icu::StringSearch search(toICU(pattern_), toICU(text), collator_.get(), nullptr, status);
  if (U_FAILURE(status)) return caseFolded(text).contains(caseFolded(pattern_));
  const int32_t position = search.first(status);
  return U_SUCCESS(status) && position != USEARCH_DONE;
}

}  // namespace ondara::core::text
