#include "core/text/preprocess.hpp"

#include <unicode/regex.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/text/unicode.hpp"

namespace ondara::core::text {
namespace {

// A pattern compiled with no options, or none when it does not compile.
std::unique_ptr<icu::RegexMatcher> matcherFor(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto matcher = std::make_unique<icu::RegexMatcher>(icu::UnicodeString(pattern), 0, status);
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

// Every non-overlapping match of `pattern` replaced by the literal `replacement`.
QString replaceAll(const QString& text, const char16_t* pattern, const char16_t* replacement) {
  auto matcher = matcherFor(pattern);
  if (!matcher) return text;
  const icu::UnicodeString input = toICU(text);
  matcher->reset(input);
  UErrorCode status = U_ZERO_ERROR;
  // The replacements used here hold neither "$" nor "\", so nothing in them is a group reference.
  const icu::UnicodeString result = matcher->replaceAll(icu::UnicodeString(replacement), status);
  return U_FAILURE(status) ? text : fromICU(result);
}

// Dotted capital abbreviations written without their dots, e.g. "U.S.A." as "USA".
QString withoutAbbreviationDots(const QString& text) {
  auto matcher = matcherFor(u"\\b(?:[A-Z]\\.){2,}(?:[A-Z])?\\.?");
  if (!matcher) return text;
  const icu::UnicodeString input = toICU(text);
  matcher->reset(input);
  std::vector<std::pair<qsizetype, qsizetype>> ranges;
  UErrorCode status = U_ZERO_ERROR;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status)) break;
    ranges.emplace_back(start, end);
  }
  QString result = text;
  // From the last match back, so the earlier ranges stay valid.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    const auto [start, end] = *it;
    if (start < 0 || end > result.size() || start > end) continue;
    QString matched = result.mid(start, end - start);
    matched.remove(QLatin1Char('.'));
    result.replace(start, end - start, matched);
  }
  return result;
}

}  // namespace

QString preprocessSpeechInput(const QString& input, PreprocessSwitches switches) {
  QString text = input;
  if (switches.normalizeSpacing) {
    text = replaceAll(text, u"[^\\S\\r\\n]{2,}", u" ");
    text = replaceAll(text, u"\n{3,}", u"\n\n");
  }
  if (switches.stripReferenceNumbers) {
    text = replaceAll(text, u"(?<!\\w)\\[\\d+(?:\\s*,\\s*\\d+)*\\]", u"");
    text = replaceAll(text, u"(?:(?<=^)|(?<=\\s))\\.\\d{1,3}(?=(?:\\s|[)\\].,;:!?]|$))", u"");
  }
  if (switches.fixAbbreviations) text = withoutAbbreviationDots(text);
  if (switches.normalizeSpacing) {
    text = replaceAll(text, u"[^\\S\\r\\n]+\n", u"\n");
    text = trimmedWhitespaceAndNewlines(text);
  }
  return text;
}

}  // namespace ondara::core::text
