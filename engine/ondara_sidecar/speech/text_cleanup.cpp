/*
 * Rewrites speech input text through a fixed chain of regular-expression passes, each switched on
 * by an option. The patterns are written in a short class notation that is spelled out for ICU and
 * compiled during static initialization. Each call converts the UTF-8 text to UTF-16, hands the
 * result of one pass to the next and converts back at the end. The order of the passes matters,
 * because later ones work on what earlier ones leave.
 */
#include "ondara_sidecar/speech/text_cleanup.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::text_cleanup {
namespace {

using Pattern = std::unique_ptr<const icu::RegexPattern>;

// The patterns' classes, spelled out: "\s" is Unicode white space (with U+001C..U+001F), "\h"
// the same without CR and LF, "\w" a letter, a number or "_", "\d" a decimal digit. (ICU's own
// "\s", "\w" and "$" differ; "\b" is written as a look-behind.)
std::string spell_classes(std::string_view pattern) {
  constexpr std::string_view space = R"([\p{White_Space}\x{1C}-\x{1F}])";
  std::string spelled;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A backslash that ends the pattern has nothing to escape and is copied as it is.
    if (pattern[i] != '\\' || i + 1 == pattern.size()) {
      spelled += pattern[i];
      continue;
    }
    const char escaped = pattern[++i];
    if (escaped == 's') {
      spelled += space;
    } else if (escaped == 'h') {
      // "--" is ICU's set difference, and the outer brackets keep the result one class, so the
      // quantifier in "\h{2,}" applies to all of it.
      spelled += "[" + std::string(space) + R"(--[\r\n]])";
    } else if (escaped == 'w') {
      spelled += R"([\p{L}\p{N}_])";
    } else if (escaped == 'd') {
      spelled += R"(\p{Nd})";
    } else {
      // Escapes outside the four classes, such as "\[", "\A" and "\n", go to ICU unchanged.
      spelled += {'\\', escaped};
    }
  }
  return spelled;
}

// Runs while the namespace-scope patterns are initialized, where nothing can catch the exception,
// so a malformed pattern ends the process at load.
Pattern compile(std::string_view source) {
  UParseError parse_error;
  UErrorCode status = U_ZERO_ERROR;
  Pattern pattern(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(spell_classes(source)), 0,
                                             parse_error, status));
  if (U_FAILURE(status)) {
    throw std::logic_error(std::string("bad speech text pattern: ") + u_errorName(status));
  }
  return pattern;
}

// Compiled once per process; matchers are made per call, so any thread may use them.
const Pattern MULTISPACE_RE = compile(R"(\h{2,})");
const Pattern BLANK_LINES_RE = compile(R"(\n{3,})");
const Pattern SPACE_BEFORE_NEWLINE_RE = compile(R"(\h+\n)");
// Matches "[3]" and "[1, 2]", but not the index in "a[1]", where a word character stands right
// before the bracket.
const Pattern BRACKET_CITATION_RE = compile(R"((?<!\w)\[\d+(?:\s*,\s*\d+)*\])");
// Matches ".12" in "see .12, then". "3.14" stays because a digit precedes the dot, and ".1234"
// stays because a fourth digit follows.
const Pattern DOT_REFERENCE_RE = compile(R"((?:\A|(?<=\s))\.\d{1,3}(?=\s|[)\].,;:!?]|\z))");
// At least two letter-dot pairs are needed, so "U.S.A." and "U.S.A" match while a lone "A." and
// the lower-case "e.g." do not.
const Pattern ABBREVIATION_RE = compile(R"((?<!\w)(?:[A-Z]\.){2,}[A-Z]?\.?)");

void check(UErrorCode status) {
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("speech text cleanup failed: ") + u_errorName(status));
  }
}

// The matcher refers to `text` and `pattern` without copying them, so both must outlive it.
std::unique_ptr<icu::RegexMatcher> matcher(const Pattern& pattern, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> result(pattern->matcher(text, status));
  check(status);
  return result;
}

// Every non-overlapping match, left to right, replaced by `replacement` (no "$" or "\").
icu::UnicodeString replace_all(const Pattern& pattern, const icu::UnicodeString& text,
                               const char* replacement) {
  UErrorCode status = U_ZERO_ERROR;
  auto result =
      matcher(pattern, text)->replaceAll(icu::UnicodeString(replacement, -1, US_INV), status);
  check(status);
  return result;
}

// Every abbreviation match replaced by itself without its dots.
icu::UnicodeString remove_abbreviation_dots(const icu::UnicodeString& text) {
  auto found = matcher(ABBREVIATION_RE, text);
  icu::UnicodeString result;
  // UTF-16 index just past the last match copied. In "the U.S. and" the match is 4 to 8: "the "
  // and "US" are appended, then the tail from 8, giving "the US and".
  std::int32_t copied = 0;
  UErrorCode status = U_ZERO_ERROR;
  while (found->find(status)) {
    const std::int32_t start = found->start(status);
    const std::int32_t end = found->end(status);
    check(status);
    result.append(text, copied, start - copied);
    icu::UnicodeString abbreviation(text, start, end - start);
    abbreviation.findAndReplace(u".", u"");
    result.append(abbreviation);
    copied = end;
  }
  // find() also returns false on an error, so the status tells a failed search from the end of the
  // matches.
  check(status);
  result.append(text, copied, text.length() - copied);
  return result;
}

}  // namespace

std::string apply_speech_text_cleanup(
    const std::string& text, const std::optional<schemas::SpeechTextCleanupRequest>& options) {
  if (!options) return text;
  const auto& enabled = *options;
  // Returning early spares the UTF-16 round trip, which would replace malformed UTF-8 with U+FFFD.
  if (!enabled.normalize_spacing && !enabled.strip_reference_numbers &&
      !enabled.fix_abbreviations) {
    return text;
  }
  auto current = icu::UnicodeString::fromUTF8(text);
  if (enabled.normalize_spacing) {
    current = replace_all(MULTISPACE_RE, current, " ");
    current = replace_all(BLANK_LINES_RE, current, "\n\n");
  }
  if (enabled.strip_reference_numbers) {
    // Brackets go first because that can expose a dot reference: "end [1].2" becomes "end .2", and
    // only then does a space precede ".2".
    current = replace_all(BRACKET_CITATION_RE, current, "");
    current = replace_all(DOT_REFERENCE_RE, current, "");
  }
  if (enabled.fix_abbreviations) current = remove_abbreviation_dots(current);
  // Runs after the removals because they can leave a space at a line's end: "a [1]\nb" has become
  // "a \nb" and now turns into "a\nb".
  if (enabled.normalize_spacing) current = replace_all(SPACE_BEFORE_NEWLINE_RE, current, "\n");
  std::string result;
  current.toUTF8String(result);
  return enabled.normalize_spacing ? unicode_text::strip(result) : result;
}

std::optional<nlohmann::ordered_json> speech_text_cleanup_dict(
    const std::optional<schemas::SpeechTextCleanupRequest>& options) {
  if (!options) return std::nullopt;
  return nlohmann::ordered_json{{"normalize_spacing", options->normalize_spacing},
                                {"fix_abbreviations", options->fix_abbreviations},
                                {"strip_reference_numbers", options->strip_reference_numbers}};
}

}  // namespace ondara::sidecar::text_cleanup
