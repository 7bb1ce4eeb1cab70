// Result processing of the Qwen3-ASR adapter: reading the models' loose results, timed units,
// their repair against the recognised text, estimated units, sentence segments and the window
// selections. Texts are handled as code points; the scanners below are written by hand so that
// every character class is exactly the one named here.

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "ondara_sidecar/adapters/qwen3_listen.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters {
namespace {

using Segments = std::vector<TranscriptSegment>;
// The least time an estimated unit gets per character of the matching form.
// _estimated_units_in_gap compares the whole gap with it, so 10 missing characters need a gap of
// at least 0.2 s.
constexpr double kSecondsPerCharacter = 0.02;

// The UTF-8 byte length is an upper bound on the number of code points, so the reserve avoids
// regrowth. Code that needs positions works on this form, because an index here is a character and
// not a byte.
std::u32string to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  unicode_text::for_each_code_point(text,
                                    [&](char32_t code, std::string_view) { out.push_back(code); });
  return out;
}

// Picks one to four bytes by the size of the code point: the lead byte holds the top bits and each
// further byte holds six more. U+00E9 takes the second branch and becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

bool is_space(char32_t c) { return unicode_text::is_space(c); }

// Returns a view into the caller's characters, so the text must outlive it. Where a temporary is
// passed in, the callers copy the result into a std::u32string within the same expression.
std::u32string_view trim32(std::u32string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string trim(std::string_view text) { return unicode_text::strip(text); }

bool is_blank(std::string_view text) { return trim(text).empty(); }

bool in(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// The punctuation the matching form deletes besides white space.
constexpr std::u32string_view kMatchSeparators =
    U".,!?;:\"'()[]{}<>-\uFF0C\u3002\uFF01\uFF1F\uFF1B\uFF1A\u201C\u201D\u2018\u2019\u3001\u2026"
    U"\u00B7\u300A\u300B\u3010\u3011\u300C\u300D\u300E\u300F";

bool is_match_separator(char32_t c) { return is_space(c) || in(c, kMatchSeparators); }

// Two texts count as equal in this file when their matching forms are equal. Only separators are
// dropped; case and accents stay, so "Hi, yo" gives "Hiyo" and differs from "hiyo".
std::u32string match_form(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text) {
    if (!is_match_separator(c)) out.push_back(c);
  }
  return out;
}

// Length in code points without separators. It is the weight used to share out time and the
// measure for long sentences, so "don't" counts as 4.
std::size_t match_length(std::string_view text) { return match_form(to_u32(text)).size(); }

// A decimal digit of any script (category Nd).
bool is_decimal_digit(char32_t c) {
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// A word character as Python's str patterns read \w: a letter, a character with a numeric
// type, or "_".
bool is_word_char(char32_t c) {
  if (c == U'_') return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  if (type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER || type == U_TITLECASE_LETTER ||
      type == U_MODIFIER_LETTER || type == U_OTHER_LETTER) {
    return true;
  }
  // The numeric type also covers characters that are not decimal digits, such as superscript two
  // or the fraction one half, which the general category test above would miss.
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Covers the main ideograph block, hiragana and katakana, and the Hangul syllables.
// _needs_space_between puts no space next to a character from these ranges.
bool is_cjk(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0xAC00 && c <= 0xD7AF);
}

// The ASCII quotes stand both here and in kNoSpaceAfter, so joining puts no space on either side
// of them.
constexpr std::u32string_view kNoSpaceBefore =
    U".,!?;:)]}\"'\u3002\uFF0C\uFF01\uFF1F\uFF1B\uFF1A\uFF09\u300B\u3011\u300D\u300F";
constexpr std::u32string_view kNoSpaceAfter = U"([{\"'\u300A\u3010\u300C\u300E";
// Each character here and in kClauseSeparators is also in kMatchSeparators. That must stay so:
// scan_pieces may skip leading separators, and the sentence lengths still have to add up to the
// matching length of the whole text.
constexpr std::u32string_view kSentenceTerminators = U".!?;\u3002\uFF01\uFF1F\uFF1B\u2026";
// Closing marks that stay with the sentence they follow. ASCII quotes are not among them, so in a
// text such as `Go." Now` the quote opens the next piece.
constexpr std::u32string_view kSentenceClosers =
    U"\u201D\u2019\u300D\u300F\u300B\u3011\u3017\uFF09)";
constexpr std::u32string_view kClauseSeparators = U",;:\uFF0C\u3001\uFF1B\uFF1A";
constexpr std::u32string_view kEndTestClosers = U")]}\"'\u300B\u3011\u300D\u300F";
// Holds the same characters as kSentenceTerminators. If the two sets drift apart, the text-guided
// split and the unit-by-unit fallback in merge_units will end sentences in different places.
constexpr std::u32string_view kEndTestEndings = U".!?\u3002\uFF01\uFF1F\uFF1B;\u2026";

// All matches of "body+ (separators+ closers* | $)" where the body is a run of characters
// outside `separators` (or, with `decimal_points`, a "." between two decimal digits).
std::vector<std::u32string_view> scan_pieces(std::u32string_view text,
                                             std::u32string_view separators, bool decimal_points) {
  std::vector<std::u32string_view> out;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n) {
      const char32_t c = text[j];
      if (!in(c, separators)) {
        ++j;
      } else if (decimal_points && c == U'.' && j > 0 && j + 1 < n &&
                 is_decimal_digit(text[j - 1]) && is_decimal_digit(text[j + 1])) {
        ++j;
      } else {
        break;
      }
    }
    // Reached when a separator stands at the very start, or right after closers that ended the
    // previous piece. Such separators belong to no piece and are dropped; stepping on by one also
    // keeps the loop from standing still.
    if (j == i) {  // no match begins here
      ++i;
      continue;
    }
    const std::size_t body_end = j;
    while (j < n && in(text[j], separators)) ++j;
    // Closers are taken only after at least one separator. Without this step a closing bracket
    // after a full stop would become the first character of the next sentence.
    if (j > body_end) {
      while (j < n && in(text[j], kSentenceClosers)) ++j;
    }
    // The pieces are views into `text`, so callers keep the decoded characters in a local variable
    // for as long as they walk the result.
    out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// The one place where a segment is rebuilt from another: speaker and confidence carry over, while
// id, times, text and origin come from the caller. Any further field that copies should keep has
// to be passed on here too.
TranscriptSegment copy_with(const TranscriptSegment& unit, std::int64_t id, double start,
                            double end, std::string text,
                            std::optional<TimingOrigin> timing_origin) {
  return TranscriptSegment(
      id, start, end, std::move(text),
      {.speaker = unit.speaker, .confidence = unit.confidence, .timing_origin = timing_origin});
}

// Merges the origins of the half-open range [begin, end), so a segment built from several units
// reports where all of their times came from.
std::optional<TimingOrigin> merged_origin(const Segments& units, std::size_t begin,
                                          std::size_t end) {
  detail::TimingOriginSet set;
  for (std::size_t i = begin; i < end; ++i) set.add(units[i].timing_origin);
  return set.merged();
}

// Python's float() of a text: surrounding white space, a sign, digits with single "_" between
// them, a fraction, an exponent, or the words inf, infinity and nan.
std::optional<double> parse_python_float(std::string_view raw) {
  const std::string trimmed = trim(raw);
  std::string digits;
  std::size_t i = 0;
  const std::size_t n = trimmed.size();
  if (i < n && (trimmed[i] == '+' || trimmed[i] == '-')) digits.push_back(trimmed[i++]);
  // The words are compared in lower case and after the sign, so "-Infinity" and "+inf" are both
  // read. At this point `digits` holds nothing but the sign.
  const std::string rest = support::ascii_lower(std::string_view(trimmed).substr(i));
  if (rest == "inf" || rest == "infinity") {
    return digits == "-" ? -INFINITY : INFINITY;
  }
  if (rest == "nan") return NAN;
  bool any_digit = false;
  // Appends digits to `digits` and leaves out the underscores. One is accepted only between two
  // digits: "1_000" gives 1000, while "_1", "1_" and "1__0" stop the scan early and are then
  // rejected because no digit was seen or text is left over.
  auto read_digits = [&](bool& seen) {
    bool last_digit = false;
    while (i < n) {
      const char c = trimmed[i];
      if (c >= '0' && c <= '9') {
        digits.push_back(c);
        seen = last_digit = true;
        ++i;
      } else if (c == '_' && last_digit && i + 1 < n && trimmed[i + 1] >= '0' &&
                 trimmed[i + 1] <= '9') {
        last_digit = false;
        ++i;
      } else {
        break;
      }
    }
  };
  read_digits(any_digit);
  if (i < n && trimmed[i] == '.') {
    digits.push_back('.');
    ++i;
    read_digits(any_digit);
  }
  // Digits may stand on either side of the point, so ".5" and "5." are numbers, but a lone "." or
  // a lone sign is not.
  if (!any_digit) return std::nullopt;
  if (i < n && (trimmed[i] == 'e' || trimmed[i] == 'E')) {
    digits.push_back('e');
    ++i;
    if (i < n && (trimmed[i] == '+' || trimmed[i] == '-')) digits.push_back(trimmed[i++]);
    bool exponent_digit = false;
    read_digits(exponent_digit);
    if (!exponent_digit) return std::nullopt;
  }
  // The whole text must be used up. Without this test "1.5s" would pass as 1.5, as std::stod would
  // also stop quietly at the first foreign character.
  if (i != n) return std::nullopt;
  try {
    return std::stod(digits);
  } catch (const std::out_of_range&) {
    // std::stod throws when a value does not fit a double. Here "1e400" becomes infinity and
    // "1e-400" becomes 0.0, so neither is treated as unreadable text.
    return digits.find('e') != std::string::npos && digits.find("e-") != std::string::npos
               ? 0.0
               : (digits[0] == '-' ? -INFINITY : INFINITY);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A time value: a number or a numeric text; absent for anything else.
std::optional<double> time_number(const LooseValue& value) {
  if (value.is_number()) return value.as_number();
  if (value.is_text()) return parse_python_float(value.as_text());
  return std::nullopt;
}

// std::to_chars gives the shortest digits that read back to the same double, which drops the
// fraction of whole numbers. The suffix turns "1" back into "1.0"; forms with an exponent,
// infinity and NaN are left alone.
std::string shortest_decimal(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// A value as text, the way the result's own text form reads.
std::string text_of(const LooseValue& value) {
  switch (value.kind()) {
    case LooseValue::Kind::text:
      return value.as_text();
    case LooseValue::Kind::boolean:
      return value.as_bool() ? "True" : "False";
    case LooseValue::Kind::integer:
      return std::to_string(value.as_integer());
    case LooseValue::Kind::real:
      return shortest_decimal(value.as_number());
    case LooseValue::Kind::null:
      return "None";
    default: {
      std::string out = value.is_list() ? "[" : "{";
      for (std::size_t i = 0; i < value.items().size(); ++i) {
        if (i > 0) out += ", ";
        // Keys and items are parallel lists, so the same index serves both. Nested values go
        // through text_of again.
        if (!value.is_list()) out += value.keys()[i] + ": ";
        out += text_of(value.items()[i]);
      }
      return out + (value.is_list() ? "]" : "}");
    }
  }
}

// The first character in title case, the others in lower case (full case mappings).
std::string capitalized(const std::string& text) {
  const icu::UnicodeString whole = icu::UnicodeString::fromUTF8(text);
  if (whole.isEmpty()) return text;
  // The first code point may take two UTF-16 units, so the split uses its real length and never
  // cuts a surrogate pair. The empty text has to return before this.
  const int32_t first_length = U16_LENGTH(whole.char32At(0));
  icu::UnicodeString first(whole, 0, first_length);
  icu::UnicodeString rest(whole, first_length);
  // Only the first character is mapped here and the rest is lowered separately, so "fRENCH"
  // becomes "French". The root locale keeps the result independent of the machine's language
  // settings.
  first.toTitle(nullptr, icu::Locale::getRoot(),
                U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
  std::string head;
  std::string tail;
  first.toUTF8String(head);
  rest.toUTF8String(tail);
  return head + unicode_text::lower(tail);
}

// A static value, so that member() can return a reference that stays valid when nothing was found.
const LooseValue& null_value() {
  static const LooseValue null;
  return null;
}

// The member `name` of a result (a mapping's key or a record's member); null when absent.
const LooseValue& member(const LooseValue& value, std::string_view name) {
  const LooseValue* found = value.get(name);
  return found != nullptr ? *found : null_value();
}

OndaraError repair_failure() {
  return OndaraError({.code = "alignment_failed",
                      .message = "Forced-alignment units do not match the transcription text.",
                      .type = "server_error",
                      .status_code = 500,
                      .retryable = true,
                      .suggestion = "Retry the transcription, use Whisper, or disable forced "
                                    "alignment.",
                      .fallback_capability = "stt.transcribe"});
}

// Checks that units have text, run forward, last longer than zero and stay within [0, duration].
// Neighbours may overlap, and the last may overrun the end, by up to kQwen3TimeTolerance. The
// finite tests come first because NaN would make the comparisons after them false and slip
// through.
bool valid_timeline(const Segments& units, double duration) {
  double previous_end = 0.0;
  for (const auto& unit : units) {
    if (is_blank(unit.text) || !std::isfinite(unit.start) || !std::isfinite(unit.end) ||
        unit.start < 0 || unit.start < previous_end - kQwen3TimeTolerance ||
        unit.end <= unit.start || unit.end > duration + kQwen3TimeTolerance) {
      return false;
    }
    previous_end = unit.end;
  }
  return true;
}

}  // namespace

std::optional<double> qwen3_python_float(std::string_view text) { return parse_python_float(text); }

// ---- Matching form -----------------------------------------------------------------------------

std::string Qwen3ListenAdapter::_normalized_match_text(std::string_view text) {
  return to_utf8(match_form(to_u32(text)));
}

// Yields one entry per code point, in the order of the matching form, so entry k here is character
// k there.
std::vector<std::string> Qwen3ListenAdapter::_normalized_text_chars(std::string_view text) {
  std::vector<std::string> out;
  for (char32_t c : to_u32(text)) {
    if (!is_match_separator(c)) out.push_back(to_utf8(std::u32string_view(&c, 1)));
  }
  return out;
}

// Maps each matching-form position back to its place in the original, counted in code points and
// not bytes. In "Hi, yo" position 2 is the "y" with span [4, 5). The list is as long as the
// matching form, which repair_units relies on when it uses one index for both.
std::vector<CharSpan> Qwen3ListenAdapter::_normalized_text_char_spans(std::string_view text) {
  std::vector<CharSpan> out;
  const std::u32string chars = to_u32(text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (is_match_separator(chars[i])) continue;
    out.push_back({to_utf8(std::u32string_view(&chars[i], 1)), static_cast<std::int64_t>(i),
                   static_cast<std::int64_t>(i) + 1});
  }
  return out;
}

namespace {

// The surface text of matching-form positions [start, end) of `chars` (the text's code points).
std::string surface_of(std::u32string_view chars, const std::vector<CharSpan>& spans,
                       std::int64_t start, std::int64_t end) {
  // An empty, reversed or out-of-range request gives an empty text and not an error.
  if (start < 0 || end <= start || end > static_cast<std::int64_t>(spans.size())) return {};
  const auto begin = static_cast<std::size_t>(spans[static_cast<std::size_t>(start)].start);
  // The end comes from the last character inside the range, so separators between the first and
  // last character are kept and those outside are not. For "Hi, yo", positions [1, 3) give "i, y",
  // while [0, 2) gives "Hi" without the comma.
  const auto stop = static_cast<std::size_t>(spans[static_cast<std::size_t>(end - 1)].end);
  if (begin >= stop || stop > chars.size()) return {};
  return to_utf8(chars.substr(begin, stop - begin));
}

}  // namespace

std::string Qwen3ListenAdapter::_surface_text_for_normalized_span(
    std::string_view text, const std::vector<CharSpan>& spans, std::int64_t start,
    std::int64_t end) {
  return surface_of(to_u32(text), spans, start, end);
}

// ---- Joining and splitting ---------------------------------------------------------------------

bool Qwen3ListenAdapter::_needs_space_between(std::string_view left, std::string_view right) {
  const std::u32string l = to_u32(left);
  const std::u32string r = to_u32(right);
  if (l.empty() || r.empty()) return false;
  // A CJK character on either side is enough to leave out the space, so mixed text such as a Latin
  // word followed by an ideograph is joined directly.
  if (is_cjk(l.front()) || is_cjk(r.front())) return false;
  // This searches for the whole of `right` inside the set, so it is meant for single characters,
  // which is what _join_unit_text passes.
  if (std::u32string_view(kNoSpaceBefore).find(r) != std::u32string_view::npos) return false;
  if (std::u32string_view(kNoSpaceAfter).find(l) != std::u32string_view::npos) return false;
  return true;
}

// Trims each part, skips empty ones and decides on a space from the two characters that meet.
// {"Hello", ",", "world"} becomes "Hello, world": no space before the comma, one after it.
std::string Qwen3ListenAdapter::_join_unit_text(const std::vector<std::string>& parts) {
  if (parts.empty()) return {};
  std::u32string result(trim32(to_u32(parts.front())));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::u32string part(trim32(to_u32(parts[i])));
    if (part.empty()) continue;
    if (result.empty()) {
      result = part;
      continue;
    }
    const char32_t last = result.back();
    const char32_t first = part.front();
    if (_needs_space_between(to_utf8(std::u32string_view(&last, 1)),
                             to_utf8(std::u32string_view(&first, 1)))) {
      result.push_back(U' ');
    }
    result += part;
  }
  return to_utf8(result);
}

// Gives a unit the spelling of the original text and cuts it at white space into one unit per
// word. If the surface does not have the same matching form as the unit, the unit comes back
// unchanged, so recognised content is never swapped for something else.
std::vector<TranscriptSegment> Qwen3ListenAdapter::_split_unit_using_original_surface(
    const TranscriptSegment& unit, const std::string& surface_text) {
  const std::u32string surface(trim32(to_u32(surface_text)));
  if (surface.empty()) return {unit};
  const std::u32string unit_norm = match_form(to_u32(unit.text));
  if (unit_norm.empty() || unit_norm != match_form(surface)) return {unit};
  if (std::none_of(surface.begin(), surface.end(), is_space)) {
    if (to_utf8(surface) == trim(unit.text)) return {unit};
    // With a single word only the spelling changes. The times are untouched, so the origin is kept
    // and not marked as estimated.
    return {copy_with(unit, unit.id, unit.start, unit.end, to_utf8(surface), unit.timing_origin)};
  }
  std::vector<std::u32string> runs;
  for (std::size_t i = 0; i < surface.size();) {
    if (is_space(surface[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < surface.size() && !is_space(surface[j])) ++j;
    std::u32string run = surface.substr(i, j - i);
    // A run made only of separators, such as a lone dash, gets no unit, since it would have weight
    // zero and therefore no duration.
    if (!match_form(run).empty()) runs.push_back(std::move(run));
    i = j;
  }
  if (runs.size() < 2) return {unit};
  std::vector<double> weights;
  double total_weight = 0;
  for (const auto& run : runs) {
    weights.push_back(static_cast<double>(match_form(run).size()));
    total_weight += weights.back();
  }
  const double duration = unit.end - unit.start;
  // The negated comparison also rejects a NaN duration, which `duration <= 0` would let through.
  if (total_weight <= 0 || !(duration > 0)) return {unit};
  Segments out;
  double consumed = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    // Time is shared out by matching length. A unit from 1.0 to 2.2 s with the surface "ab cdef"
    // has weights 2 and 4, so "ab" runs from 1.0 to 1.4 and "cdef" from 1.4 to 2.2.
    const double start = unit.start + (duration * consumed) / total_weight;
    consumed += weights[k];
    // The last piece takes the unit's own end, so rounding cannot leave a gap or an overrun. Every
    // piece carries the same id until repair_units renumbers them.
    const double end =
        k + 1 == runs.size() ? unit.end : unit.start + (duration * consumed) / total_weight;
    out.push_back(copy_with(unit, unit.id, start, end, to_utf8(runs[k]), TimingOrigin::estimated));
  }
  return out;
}

// ---- Sentences ---------------------------------------------------------------------------------

bool Qwen3ListenAdapter::_ends_sentence(const std::string& text) {
  const std::u32string chars = to_u32(text);
  std::u32string_view rest = trim32(chars);
  if (rest.empty()) return false;
  while (!rest.empty() && in(rest.back(), kEndTestClosers)) rest.remove_suffix(1);
  return !rest.empty() && in(rest.back(), kEndTestEndings);
}

std::vector<std::string> Qwen3ListenAdapter::_split_sentences(const std::string& text) {
  const std::u32string chars = to_u32(text);
  std::vector<std::string> out;
  for (const auto piece : scan_pieces(chars, kSentenceTerminators, true)) {
    const std::u32string_view sentence = trim32(piece);
    if (sentence.empty()) continue;
    for (auto& part : _split_long_sentence(to_utf8(sentence))) out.push_back(std::move(part));
  }
  return out;
}

// Packs clauses greedily: each is added while the total matching length stays within max_chars.
// With a limit of 10 and clauses of 4, 5 and 3 characters the result is one segment of 9 and one
// of 3. A single clause over the limit stays whole, as does a sentence without clause separators.
std::vector<std::string> Qwen3ListenAdapter::_split_long_sentence(const std::string& sentence,
                                                                  std::size_t max_chars) {
  if (match_length(sentence) <= max_chars) return {sentence};
  const std::u32string chars = to_u32(sentence);
  std::vector<std::string> clauses;
  for (const auto piece : scan_pieces(chars, kClauseSeparators, false)) {
    const std::u32string_view clause = trim32(piece);
    if (!clause.empty()) clauses.push_back(to_utf8(clause));
  }
  if (clauses.size() < 2) return {sentence};
  std::vector<std::string> segments;
  std::string current;
  for (const auto& clause : clauses) {
    if (current.empty()) {
      current = clause;
      continue;
    }
    const std::size_t current_length = match_length(current);
    if (current_length >= max_chars || current_length + match_length(clause) > max_chars) {
      segments.push_back(current);
      current = clause;
    } else {
      current = _join_unit_text({current, clause});
    }
  }
  if (!current.empty()) segments.push_back(current);
  if (segments.empty()) return {sentence};
  return segments;
}

// ---- Timed units -------------------------------------------------------------------------------

std::vector<LooseValue> Qwen3ListenAdapter::_flatten_timestamp_units(
    const LooseValue& raw_time_stamps) {
  if (raw_time_stamps.is_null()) return {};
  if (!raw_time_stamps.is_list()) return {raw_time_stamps};
  const auto& items = raw_time_stamps.items();
  if (!items.empty() && std::all_of(items.begin(), items.end(),
                                    [](const LooseValue& item) { return item.is_list(); })) {
    std::vector<LooseValue> out;
    for (const auto& inner : items) {
      out.insert(out.end(), inner.items().begin(), inner.items().end());
    }
    return out;
  }
  return items;
}

LooseValue Qwen3ListenAdapter::_timestamp_field(const LooseValue& unit,
                                                std::initializer_list<std::string_view> names) {
  if (unit.is_mapping()) {
    // The order of `names` is the order of preference, so with both "text" and "word" present
    // "text" wins for the text field.
    for (const auto name : names) {
      if (const LooseValue* found = unit.find_key(name)) return *found;
    }
    return {};
  }
  if (unit.is_list() && unit.items().size() >= 3) {
    const auto has = [&](std::string_view wanted) {
      return std::find(names.begin(), names.end(), wanted) != names.end();
    };
    // A plain list has no names, so the position decides: text first, then start, then end. The
    // names asked for only show which of the three the caller wants.
    if (has("text") || has("word") || has("char")) return unit.items()[0];
    if (has("start") || has("start_time")) return unit.items()[1];
    if (has("end") || has("end_time")) return unit.items()[2];
  }
  for (const auto name : names) {
    if (const LooseValue* found = unit.find_member(name)) return *found;
  }
  return {};
}

// Turns raw entries into units and silently skips those that lack a text or a readable time. The
// id is the position in the flattened raw list, so skipped entries leave gaps in the ids.
std::vector<TranscriptSegment> Qwen3ListenAdapter::_map_timestamp_units(
    const LooseValue& raw_time_stamps, std::optional<double> duration) {
  Segments units;
  const auto items = _flatten_timestamp_units(raw_time_stamps);
  for (std::size_t index = 0; index < items.size(); ++index) {
    const LooseValue text =
        _timestamp_field(items[index], {"text", "word", "char", "token", "unit"});
    const LooseValue start_value =
        _timestamp_field(items[index], {"start_time", "start", "begin", "begin_time"});
    const LooseValue end_value =
        _timestamp_field(items[index], {"end_time", "end", "stop", "stop_time"});
    if (text.is_null() || start_value.is_null() || end_value.is_null()) continue;
    auto start = time_number(start_value);
    auto end = time_number(end_value);
    if (!start || !end) continue;
    if (duration) {
      // Units placed in the audio carry their times out; NaN has no place (it would pass every
      // comparison below). Without a duration times are taken as they are.
      if (std::isnan(*start) || std::isnan(*end)) continue;
      start = std::min(std::max(*start, 0.0), *duration);
      end = std::min(std::max(*end, 0.0), *duration);
    }
    // Clamping can empty a unit. With a duration of 10 s, a unit from 9.5 to 10.4 is shortened to
    // end at 10.0, but one from 10.2 to 10.6 collapses to zero length and is dropped here.
    if (*end <= *start) continue;
    std::string unit_text = trim(text_of(text));
    if (unit_text.empty()) continue;
    units.emplace_back(static_cast<std::int64_t>(index), *start, *end, std::move(unit_text),
                       TranscriptSegmentOptions{.timing_origin = TimingOrigin::model});
  }
  return units;
}

std::vector<TranscriptSegment> Qwen3ListenAdapter::_map_alignment_segments(
    const LooseValue& result, std::optional<double> duration) {
  // A present "items" member settles the matter, even if no unit comes out of it. Only without it
  // are the result itself and then its "segments" tried.
  if (const LooseValue* items = result.get("items")) return _map_timestamp_units(*items, duration);
  auto units = _map_timestamp_units(result, duration);
  if (!units.empty()) return units;
  return _map_timestamp_units(member(result, "segments"), duration);
}

// ---- Reading results ---------------------------------------------------------------------------

std::string Qwen3ListenAdapter::_extract_text(const LooseValue& result) {
  const LooseValue& text = member(result, "text");
  if (text.is_text() && !text.as_text().empty()) return trim(text.as_text());
  std::vector<std::string> pieces;
  const LooseValue& segments = member(result, "segments");
  for (const auto& segment : segments.items()) {
    const LooseValue& piece =
        segment.is_mapping()
            ? (segment.find_key("text") != nullptr ? *segment.find_key("text") : null_value())
            : member(segment, "text");
    pieces.push_back(piece.is_null() ? std::string() : trim(text_of(piece)));
  }
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) joined += (i > 0 ? " " : "") + pieces[i];
  joined = trim(joined);
  if (!joined.empty()) return joined;
  std::string from_units;
  // No duration is passed, so no unit is lost by being clamped to the audio; an entry still needs
  // readable times with its end after its start to add its text.
  const auto units = _map_timestamp_units(member(result, "time_stamps"));
  for (std::size_t i = 0; i < units.size(); ++i) from_units += (i > 0 ? " " : "") + units[i].text;
  return trim(from_units);
}

std::optional<std::string> Qwen3ListenAdapter::_extract_language(
    const LooseValue& result, const std::optional<std::string>& request_language) {
  const LooseValue* value = &member(result, "language");
  if (value->is_list()) value = value->items().empty() ? &null_value() : &value->items().front();
  // The literal text "None" counts as no language, since it is what a null value turns into when
  // written out as text. The request's language then applies.
  if (value->is_text() && !value->as_text().empty() && value->as_text() != "None") {
    return value->as_text();
  }
  return request_language;
}

std::string Qwen3ListenAdapter::_aligner_language(const std::optional<std::string>& language) {
  if (!language || language->empty()) return "English";
  const std::string trimmed = trim(*language);
  if (trimmed.empty()) return "English";
  const std::string lowered = unicode_text::lower(trimmed);
  // Codes are compared in lower case. A value that is not a known code is taken to be a language
  // name and only has its case put in order, so "german" becomes "German".
  for (const auto& [code, name] : QWEN3_ALIGNER_LANGUAGE_NAMES) {
    if (code == lowered) return name;
  }
  return capitalized(trimmed);
}

// ---- Sentence segments -------------------------------------------------------------------------

std::vector<TranscriptSegment> Qwen3ListenAdapter::_reindex_segments(const Segments& segments) {
  Segments out;
  for (std::size_t p = 0; p < segments.size(); ++p) {
    if (segments[p].text.empty()) continue;
    const auto& s = segments[p];
    out.push_back(
        copy_with(s, static_cast<std::int64_t>(p), s.start, s.end, s.text, s.timing_origin));
  }
  return out;
}

// Cuts units where the original text's sentences end, found by counting matching-form characters.
// For "Hi there. Go now." the sentences end at 7 and 12; the units "Hi", "there", "Go", "now"
// reach 2, 7, 9 and 12, so segments close after "there" and "now". An empty result tells
// merge_units to fall back to its own split.
std::vector<TranscriptSegment> Qwen3ListenAdapter::_segment_units_using_original_text(
    const Segments& units, const std::string& original_text) {
  const auto sentences = _split_sentences(original_text);
  if (sentences.size() < 2) return {};
  const std::u32string original_norm = match_form(to_u32(original_text));
  std::vector<std::size_t> unit_lengths;
  std::u32string joined;
  for (const auto& unit : units) {
    const std::u32string norm = match_form(to_u32(unit.text));
    unit_lengths.push_back(norm.size());
    joined += norm;
  }
  // Counting characters only works if units and text spell the same thing. It also guarantees that
  // the last unit lands on the last boundary, so no unit is left without a segment.
  if (joined != original_norm) return {};
  std::map<std::size_t, std::size_t> boundaries;
  std::size_t total = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    total += match_length(sentences[i]);
    // A sentence with no matching characters, such as a stray closing quote, has the same total as
    // the one before it. The later index overwrites the earlier, so both are put out together.
    boundaries[total] = i + 1;
  }
  Segments out;
  std::size_t text_offset = 0;
  std::size_t unit_index = 0;
  std::size_t sentence_start = 0;
  std::size_t bucket_start = 0;
  while (unit_index < units.size()) {
    text_offset += unit_lengths[unit_index];
    ++unit_index;
    while (unit_index < units.size() && unit_lengths[unit_index] == 0) ++unit_index;
    const auto found = boundaries.find(text_offset);
    // A unit that runs across a sentence end skips that boundary. The bucket then grows until a
    // unit and a sentence end at the same place, and the segment holds all sentences up to there.
    if (found == boundaries.end()) continue;
    const std::size_t sentence_end = found->second;
    std::vector<std::string> texts(sentences.begin() + static_cast<std::ptrdiff_t>(sentence_start),
                                   sentences.begin() + static_cast<std::ptrdiff_t>(sentence_end));
    out.emplace_back(
        static_cast<std::int64_t>(out.size()), units[bucket_start].start, units[unit_index - 1].end,
        _join_unit_text(texts),
        TranscriptSegmentOptions{.timing_origin = merged_origin(units, bucket_start, unit_index)});
    sentence_start = sentence_end;
    bucket_start = unit_index;
  }
  return out;
}

std::vector<TranscriptSegment> Qwen3ListenAdapter::_merge_units_into_sentence_segments(
    const Segments& units, const std::optional<std::string>& original_text) {
  auto span = performance::performance_span("stt_segment_map");
  return performance::traced(span, [&] { return merge_units(units, original_text); });
}

// The original text guides the split when it can. Otherwise units are gathered until one ends with
// a sentence terminator, and each segment spans from its first unit's start to its last unit's
// end.
std::vector<TranscriptSegment> Qwen3ListenAdapter::merge_units(
    const Segments& units, const std::optional<std::string>& original_text) {
  if (units.empty()) return {};
  if (original_text && !original_text->empty()) {
    auto guided = _segment_units_using_original_text(units, *original_text);
    if (!guided.empty()) return guided;
  }
  Segments out;
  Segments bucket;
  const auto flush = [&] {
    if (bucket.empty()) return;
    std::vector<std::string> texts;
    for (const auto& unit : bucket) texts.push_back(unit.text);
    const std::string text = trim(_join_unit_text(texts));
    if (!text.empty()) {
      out.emplace_back(
          static_cast<std::int64_t>(out.size()), bucket.front().start, bucket.back().end, text,
          TranscriptSegmentOptions{.timing_origin = merged_origin(bucket, 0, bucket.size())});
    }
    bucket.clear();
  };
  for (const auto& unit : units) {
    if (is_blank(unit.text)) continue;
    bucket.push_back(unit);
    if (_ends_sentence(unit.text)) flush();
  }
  // Puts out what remains when the last unit does not end a sentence.
  flush();
  return out;
}

// ---- Estimated units ---------------------------------------------------------------------------

std::vector<std::string> Qwen3ListenAdapter::_estimated_gap_token_texts(const std::string& text) {
  const std::u32string chars = to_u32(text);
  const std::size_t n = chars.size();
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    if (is_ascii_letter(chars[i])) {
      while (j < n && is_ascii_letter(chars[j])) ++j;
      if (j + 1 < n && chars[j] == U'\'' && is_ascii_letter(chars[j + 1])) {
        j += 1;
        while (j < n && is_ascii_letter(chars[j])) ++j;
      }
    } else if (is_decimal_digit(chars[i])) {
      while (j < n && is_decimal_digit(chars[j])) ++j;
      if (j + 1 < n && (chars[j] == U'.' || chars[j] == U',') && is_decimal_digit(chars[j + 1])) {
        j += 1;
        while (j < n && is_decimal_digit(chars[j])) ++j;
      }
    } else if (is_word_char(chars[i]) && !is_space(chars[i])) {
      j = i + 1;
    } else {
      ++i;
      continue;
    }
    const std::u32string token = chars.substr(i, j - i);
    if (!match_form(token).empty()) out.push_back(to_utf8(token));
    i = j;
  }
  return out;
}

std::vector<TranscriptSegment> Qwen3ListenAdapter::_estimated_units_in_gap(const std::string& text,
                                                                           double start,
                                                                           double end) {
  const auto tokens = _estimated_gap_token_texts(text);
  if (tokens.empty()) return {};
  std::vector<double> weights;
  double total_weight = 0;
  for (const auto& token : tokens) {
    weights.push_back(static_cast<double>(match_length(token)));
    total_weight += weights.back();
  }
  // Refuses gaps too short for the text, which leaves the caller to attach the text to a
  // neighbouring unit. The comparison is negated so that a NaN bound is refused as well.
  if (total_weight <= 0 || !(end - start >= total_weight * kSecondsPerCharacter)) return {};
  const double gap = end - start;
  double consumed = 0;
  Segments out;
  for (std::size_t index = 0; index < tokens.size(); ++index) {
    // Shares the gap by matching length: "hi there" in a gap from 1.0 to 1.7 s gives "hi" 1.0 to
    // 1.2 and "there" 1.2 to 1.7. The confidence of 0.0 and the estimated origin set these units
    // apart from measured ones.
    const double token_start = start + (gap * consumed) / total_weight;
    consumed += weights[index];
    const double token_end =
        index + 1 == tokens.size() ? end : start + (gap * consumed) / total_weight;
    out.emplace_back(
        static_cast<std::int64_t>(index), token_start, token_end, tokens[index],
        TranscriptSegmentOptions{.confidence = 0.0, .timing_origin = TimingOrigin::estimated});
  }
  return out;
}

std::vector<TranscriptSegment> Qwen3ListenAdapter::_estimated_missing_units_before(
    const std::string& text, const std::optional<TranscriptSegment>& previous_segment,
    const TranscriptSegment& next_segment, std::optional<double> duration) {
  const double previous_end =
      previous_segment ? previous_segment->end : std::max(next_segment.start, 0.0);
  const double gap_start = std::max(previous_end, 0.0);
  double gap_end = std::max(next_segment.start, gap_start);
  // This can push the end below the start when the previous unit already reaches past the
  // duration. The length is then negative and _estimated_units_in_gap returns nothing.
  if (duration) gap_end = std::min(gap_end, *duration);
  return _estimated_units_in_gap(text, gap_start, gap_end);
}

std::vector<TranscriptSegment> Qwen3ListenAdapter::_estimated_missing_units_after(
    const std::string& text, const std::optional<TranscriptSegment>& previous_segment,
    std::optional<double> duration) {
  // The gap after the last unit is bounded only by the audio's length. If that is unknown,
  // repair_units adds the trailing text to the last unit.
  if (!previous_segment || !duration) return {};
  const double gap_start = std::max(previous_segment->end, 0.0);
  const double gap_end = std::max(*duration, gap_start);
  return _estimated_units_in_gap(text, gap_start, gap_end);
}

// ---- Repair ------------------------------------------------------------------------------------

std::vector<TranscriptSegment> Qwen3ListenAdapter::_repair_units_against_original_text(
    const Segments& units, const std::string& original_text, std::optional<double> duration) {
  auto span = performance::performance_span("stt_unit_repair");
  return performance::traced(span, [&] { return repair_units(units, original_text, duration); });
}

// Walks the units along the original's matching form. `cursor` is the first character not yet
// covered; a unit found at it takes the original spelling, and one found further on shows that the
// text in between is missing. That text is estimated into the gap or merged into a neighbour. With
// no units or no matchable text there is nothing to compare, and the units are only renumbered.
std::vector<TranscriptSegment> Qwen3ListenAdapter::repair_units(const Segments& units,
                                                                const std::string& original_text,
                                                                std::optional<double> duration) {
  if (units.empty() || original_text.empty()) return _reindex_segments(units);
  const auto spans = _normalized_text_char_spans(original_text);
  if (spans.empty()) return _reindex_segments(units);
  const std::u32string original_chars = to_u32(original_text);
  const std::u32string original_norm = match_form(original_chars);
  const auto surface = [&](std::size_t a, std::size_t b) {
    return surface_of(original_chars, spans, static_cast<std::int64_t>(a),
                      static_cast<std::int64_t>(b));
  };
  const auto last_of = [](const Segments& list) -> std::optional<TranscriptSegment> {
    if (list.empty()) return std::nullopt;
    return list.back();
  };
  Segments repaired;
  std::size_t cursor = 0;
  const auto append_split = [&](const TranscriptSegment& unit, const std::string& surface_text) {
    for (auto& piece : _split_unit_using_original_surface(unit, surface_text)) {
      repaired.push_back(std::move(piece));
    }
  };
  for (const auto& unit : units) {
    const std::u32string unit_norm = match_form(to_u32(unit.text));
    if (unit_norm.empty()) {
      repaired.push_back(unit);
      continue;
    }
    // Searching from the cursor keeps the order, so a repeated word matches its next occurrence
    // and not one already used.
    const std::size_t m = original_norm.find(unit_norm, cursor);
    if (m == std::u32string::npos) {
      // A unit not found ahead is kept and the cursor stays put, so later units can still match.
      // Its extra characters then show up in the spelling check at the end.
      repaired.push_back(unit);
      continue;
    }
    const std::size_t match_end = m + unit_norm.size();
    if (m == cursor) {
      append_split(unit, surface(m, match_end));
    } else {
      const std::string missing = surface(cursor, m);
      auto estimated = _estimated_missing_units_before(missing, last_of(repaired), unit, duration);
      if (!estimated.empty()) {
        for (auto& piece : estimated) repaired.push_back(std::move(piece));
        append_split(unit, surface(m, match_end));
      } else {
        // The gap had no room, so the missing characters are put in front of this unit. The
        // matching form is enough here, because append_split only compares matching forms and then
        // takes the spelling from the surface.
        const std::string pending_prefix = to_utf8(original_norm.substr(cursor, m - cursor));
        const TranscriptSegment merged =
            copy_with(unit, unit.id, unit.start, unit.end, pending_prefix + unit.text,
                      merge_timing_origins({unit.timing_origin, TimingOrigin::estimated}));
        append_split(merged, surface(cursor, match_end));
      }
    }
    cursor = match_end;
  }
  // What is left after the last match is estimated up to the end of the audio, or else joined to
  // the last unit without changing its times. The merged origin records that those times no longer
  // cover only measured text.
  if (cursor < original_norm.size()) {
    const std::string trailing = surface(cursor, original_norm.size());
    auto trailing_units = _estimated_missing_units_after(trailing, last_of(repaired), duration);
    if (!trailing_units.empty()) {
      for (auto& piece : trailing_units) repaired.push_back(std::move(piece));
    } else if (!repaired.empty()) {
      // Copied by value, because pop_back destroys the element that a reference would point to.
      const TranscriptSegment last = repaired.back();
      repaired.pop_back();
      repaired.push_back(
          copy_with(last, last.id, last.start, last.end, _join_unit_text({last.text, trailing}),
                    merge_timing_origins({last.timing_origin, TimingOrigin::estimated})));
    }
  }
  // Split pieces share their unit's id and estimated units count from zero, so ids become unique
  // only here.
  repaired = _reindex_segments(repaired);
  std::u32string spelled;
  for (const auto& unit : repaired) spelled += to_u32(unit.text);
  // The repaired units must spell the original exactly, apart from separators. A unit with a word
  // that is not in the text fails here, so units that disagree with the transcript are not
  // returned.
  if (match_form(spelled) != original_norm) throw repair_failure();
  return repaired;
}

// ---- Windows -----------------------------------------------------------------------------------

std::vector<TranscriptSegment> Qwen3ListenAdapter::_select_window_segments(const Segments& segments,
                                                                           bool is_final_window) {
  // Before the final window the last segment is held back, as the window's end may have cut it
  // short. A lone segment is that last one, so nothing is selected.
  if (segments.empty()) return {};
  if (is_final_window) return segments;
  if (segments.size() == 1) return {};
  return Segments(segments.begin(), segments.end() - 1);
}

// Finds how much of one segment can be put out early. It needs valid timelines and units that
// spell the segment, and takes the last unit whose end agrees with a boundary unit's end and lies
// clear of the window's end. Any failed condition gives an empty result, meaning nothing is
// selected.
std::vector<TranscriptSegment> Qwen3ListenAdapter::_select_window_unit_prefix(
    const Segments& units, const TranscriptSegment& segment, double duration,
    const Segments& boundary_units) {
  if (boundary_units.size() < 2 || !std::isfinite(duration) || duration <= 0) return {};
  if (!valid_timeline(boundary_units, duration) || !valid_timeline(units, duration)) return {};
  std::vector<std::string> texts;
  for (const auto& unit : units) texts.push_back(unit.text);
  if (_normalized_match_text(_join_unit_text(texts)) != _normalized_match_text(segment.text)) {
    return {};
  }
  // Keeps away from the window's end by a tenth of its length, at most 5 s: a 30 s window is
  // usable up to 27 s, a 120 s window up to 115 s.
  const double safe_end = duration - std::min(duration * 0.1, 5.0);
  std::vector<double> safe_boundaries;
  // The last boundary unit is left out, since its end is the end of the material and not a point
  // between two units.
  for (std::size_t i = 0; i + 1 < boundary_units.size(); ++i) {
    if (boundary_units[i].end <= safe_end) safe_boundaries.push_back(boundary_units[i].end);
  }
  std::optional<std::size_t> cutoff_index;
  for (std::size_t index = 0; index < units.size(); ++index) {
    if (units[index].end > safe_end) break;
    for (const double boundary : safe_boundaries) {
      if (std::abs(units[index].end - boundary) <= kQwen3TimeTolerance) {
        cutoff_index = index;
        // Leaves only the loop over boundaries. The outer loop goes on, so a later unit that also
        // agrees replaces the index and the longest prefix wins.
        break;
      }
    }
  }
  if (!cutoff_index) return {};
  const Segments prefix(units.begin(),
                        units.begin() + static_cast<std::ptrdiff_t>(*cutoff_index) + 1);
  return _merge_units_into_sentence_segments(prefix);
}

std::vector<TranscriptSegment> Qwen3ListenAdapter::_select_units_before_cutoff(
    const Segments& units, double cutoff_seconds) {
  Segments out;
  for (const auto& unit : units) {
    // Keeps whole units only: one that starts before the cutoff but ends after it, beyond the
    // tolerance, is dropped and not shortened. The negated test also drops a NaN end.
    if (!(unit.end <= cutoff_seconds + kQwen3TimeTolerance)) continue;
    // The id is the size of the output so far, so the kept units are numbered from 0 without gaps.
    out.push_back(copy_with(unit, static_cast<std::int64_t>(out.size()), unit.start, unit.end,
                            unit.text, unit.timing_origin));
  }
  return out;
}

}  // namespace ondara::sidecar::adapters
