// Script detection of the planner's texts, the cleaning of text-AI answers, and the trimming of
// preview texts to a number of CJK characters or words.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/factory_voices/stock_voice_planner.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_planner_detail.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::stock_voice_planner {

namespace {

namespace ut = unicode_text;

// Tests and shortens texts by code point, so that multi-byte characters are neither miscounted nor
// cut in half. The script tests look for one code point in a fixed range, and
// _text_matches_language combines them into a rule per language. _clean_textai_facade peels white
// space, a code fence and quotes off an answer, in that order. The two trimmers return a text
// within its limit unchanged and otherwise cut it, then tidy the end.
bool contains_in(std::string_view text, char32_t first, char32_t last) {
  bool found = false;
  ut::for_each_code_point(text, [&](char32_t code, std::string_view) {
    found = found || (code >= first && code <= last);
  });
  return found;
}

// An empty `chars` means white space; otherwise only the listed characters are dropped.
std::u32string rstrip32(std::u32string text, std::u32string_view chars = {}) {
  std::size_t end = text.size();
  const auto drop = [&](char32_t c) {
    return chars.empty() ? ut::is_space(c) : chars.find(c) != std::u32string_view::npos;
  };
  while (end > 0 && drop(text[end - 1])) --end;
  text.resize(end);
  return text;
}

}  // namespace

namespace detail {

// Text without an opening fence comes back untouched. The first matching tag wins and case counts,
// so a tag that begins another must be listed after it.
std::string strip_fence(const std::string& text, const std::vector<std::u32string>& tags) {
  std::u32string body = ut::to_u32(text);
  const std::u32string fence = U"```";
  if (body.compare(0, 3, fence) != 0) return text;
  std::size_t start = 3;
  for (const auto& tag : tags) {
    if (body.compare(start, tag.size(), tag) == 0) {
      start += tag.size();
      break;
    }
  }
  while (start < body.size() && ut::is_space(body[start])) ++start;
  body.erase(0, start);
  std::u32string rest = rstrip32(body);
  // The opening fence is already erased, so a lone "```" is not matched twice. Without a closing
  // fence the body keeps its trailing white space.
  if (rest.size() >= 3 && rest.compare(rest.size() - 3, 3, fence) == 0) {
    rest.resize(rest.size() - 3);
    body = rstrip32(rest);
  }
  return ut::to_utf8(body);
}

// ---- Scripts and trimming ----

bool _contains_cjk(std::string_view text) { return contains_in(text, 0x4E00, 0x9FFF); }
// One range spans both the Hiragana and the Katakana block.
bool _contains_hiragana_or_katakana(std::string_view text) {
  return contains_in(text, 0x3040, 0x30FF);
}
bool _contains_hangul(std::string_view text) { return contains_in(text, 0xAC00, 0xD7AF); }
bool _contains_cyrillic(std::string_view text) { return contains_in(text, 0x0400, 0x04FF); }
bool _contains_devanagari(std::string_view text) { return contains_in(text, 0x0900, 0x097F); }

// One character of the script is enough: "Hello 你" passes as Chinese. Blank text matches no
// language.
bool _text_matches_language(std::string_view text, const Json& language) {
  const std::string trimmed = ut::strip(text);
  if (trimmed.empty()) return false;
  const std::string key = ut::lower(_canonical_factory_language(language));
  if (key == "chinese") return _contains_cjk(trimmed);
  // Kanji alone is accepted, as short Japanese texts may have no kana.
  if (key == "japanese") return _contains_hiragana_or_katakana(trimmed) || _contains_cjk(trimmed);
  if (key == "korean") return _contains_hangul(trimmed);
  if (key == "russian") return _contains_cyrillic(trimmed);
  if (key == "hindi") return _contains_devanagari(trimmed);
  static const std::set<std::string> latin{"english", "french",  "german",
                                           "spanish", "italian", "portuguese"};
  // Latin languages are tested by the absence of the other scripts, so they are not told apart and
  // digits alone pass.
  if (latin.count(key)) {
    return !_contains_cjk(trimmed) && !_contains_hiragana_or_katakana(trimmed) &&
           !_contains_hangul(trimmed) && !_contains_cyrillic(trimmed) &&
           !_contains_devanagari(trimmed);
  }
  // A language without a rule is accepted rather than rejected.
  return true;
}

std::string _clean_textai_facade(std::string_view text) {
  std::string cleaned = ut::strip(text);
  cleaned = ut::strip(strip_fence(cleaned, {U"text", U"markdown"}));
  std::size_t begin = 0, end = cleaned.size();
  // Quotes need not be paired, and white space inside them stays. Comparing bytes works since
  // ASCII values do not occur inside multi-byte UTF-8 characters.
  const auto quote = [](char c) { return c == '"' || c == '\''; };
  while (begin < end && quote(cleaned[begin])) ++begin;
  while (end > begin && quote(cleaned[end - 1])) --end;
  return cleaned.substr(begin, end - begin);
}

// Only characters in 0x4E00-0x9FFF count towards the limit; punctuation, kana and Latin letters
// are kept but free.
std::string _trim_cjk_preview_text(std::string_view text, std::int64_t max_chars) {
  const std::u32string points = ut::to_u32(text);
  std::int64_t count = 0;
  std::size_t cutoff = points.size();
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i] >= 0x4E00 && points[i] <= 0x9FFF && ++count > max_chars) {
      cutoff = i;
      break;
    }
  }
  if (cutoff == points.size()) return std::string(text);
  std::u32string trimmed = rstrip32(points.substr(0, cutoff));
  std::int64_t sentence_end = -1;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (std::u32string_view(U"。！？!?").find(trimmed[i]) != std::u32string_view::npos) {
      sentence_end = static_cast<std::int64_t>(i);
    }
  }
  // Going back to a sentence end is allowed only if enough text remains. With 60 code points left
  // the threshold is 30: an end mark at 40 keeps 41, one at 25 is ignored and the hard cut stands.
  const std::int64_t threshold = std::max<std::int64_t>(20, trimmed.size() / 2);
  if (sentence_end >= threshold) trimmed = rstrip32(trimmed.substr(0, sentence_end + 1));
  return ut::to_utf8(trimmed);
}

// With a limit of 4, "Well, this is fine: really good" becomes "Well, this is fine." A limit of 0
// gives an empty text without a full stop.
std::string _trim_word_preview_text(std::string_view text, std::int64_t max_words) {
  const std::u32string points = ut::to_u32(text);
  std::vector<std::u32string> words;
  std::u32string word;
  for (char32_t c : points) {
    if (ut::is_space(c)) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  if (static_cast<std::int64_t>(words.size()) <= max_words) return std::string(text);
  std::u32string joined;
  for (std::int64_t i = 0; i < max_words; ++i) {
    if (i) joined += U' ';
    joined += words[static_cast<std::size_t>(i)];
  }
  // Loose separators go first, so that the added full stop does not follow a comma or colon.
  joined = rstrip32(joined, U" ,;:");
  if (!joined.empty() &&
      std::u32string_view(U".!?").find(joined.back()) == std::u32string_view::npos) {
    joined += U'.';
  }
  return ut::to_utf8(joined);
}

}  // namespace detail
}  // namespace ondara::sidecar::stock_voice_planner
