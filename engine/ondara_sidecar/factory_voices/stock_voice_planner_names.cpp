// Display names of planned voices: the name pools, the cleaning of Chinese and other names,
// role suffixes, and the names chosen when a seed has none that fits.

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

// Decides what a planned voice is called, with one path for Chinese and one for other languages.
// Both clean the raw name first: fences, quotes, leading numbering and punctuation go, and the
// length is capped in code points. A Chinese name then counts as fitting when it is a pool entry
// or contains a role marker, while other names get a role suffix taken from the style tags.
// Replacement names are picked by a checksum of the seed's own texts, so an unchanged seed gets
// the same name again.
std::u32string strip32(std::u32string text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && ut::is_space(text[begin])) ++begin;
  while (end > begin && ut::is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Adds up the code points of the parts joined by spaces and takes the remainder: "a" and "b" give
// 97 + 32 + 98 = 227, and 227 % 24 = 11. Empty parts still add their space. The count must not be
// 0.
std::size_t pick_index(const std::vector<std::string>& parts, std::size_t count) {
  std::string basis;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) basis += ' ';
    basis += parts[i];
  }
  std::uint64_t sum = 0;
  ut::for_each_code_point(basis, [&](char32_t code, std::string_view) { sum += code; });
  return static_cast<std::size_t>(sum % count);
}

bool is_leading_numbering(char32_t c) {
  return ut::is_decimal_digit(c) || c == U'.' || c == U')' || c == U'-' || ut::is_space(c);
}

// The hyphen is left out on purpose of the shared set: the Chinese cleaner drops it by its own
// test, while other names keep it, as in "Anne-Marie".
constexpr std::u32string_view kNamePunctuation = U"\"'`，,。.!！?？:：;；|/_";

// Runs before punctuation is removed, so "3) Ana" becomes "Ana" while digits further in, as in
// "Ana 3", stay.
std::u32string drop_leading_numbering(std::u32string text) {
  std::size_t start = 0;
  while (start < text.size() && is_leading_numbering(text[start])) ++start;
  return text.substr(start);
}

}  // namespace

namespace detail {

// ---- Name tables ----

std::vector<std::string> _chinese_display_name_pool(const Json& gender) {
  // The match is exact, so any other value, null included, gets the second pool. Callers trim the
  // gender first.
  return gender.is_string() && gender.get_ref<const std::string&>() == "Female"
             ? CHINESE_POOL_FEMALE
             : CHINESE_POOL_OTHER;
}

std::vector<std::string> _fallback_names_for_language(std::string_view language,
                                                      std::string_view gender) {
  const std::string key = ut::lower(language);
  if (key == "chinese" || key == "zh" || key == "zh-cn" || key == "mandarin") {
    if (gender == "Female") return CHINESE_POOL_FEMALE;
    if (gender == "Male") return CHINESE_POOL_OTHER;
    // With neither gender given, both pools are offered, 48 names in all.
    std::vector<std::string> both = CHINESE_POOL_FEMALE;
    both.insert(both.end(), CHINESE_POOL_OTHER.begin(), CHINESE_POOL_OTHER.end());
    return both;
  }
  // Gender plays no part here: these rows mix male and female names.
  return fallback_name_row(key);
}

// ---- Display names ----

bool _is_productized_chinese_display_name(std::string_view name) {
  // A byte search is enough for the markers below, because a UTF-8 sequence cannot match in the
  // middle of another character.
  if (!_contains_cjk(name)) return false;
  if (contains(CHINESE_POOL_FEMALE, name) || contains(CHINESE_POOL_OTHER, name)) return true;
  for (const auto& marker : CHINESE_ROLE_MARKERS) {
    if (name.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// Spaces and hyphens are dropped, not replaced: "1. 温柔-旁白！" becomes "温柔旁白". The result can be
// empty when nothing but numbering and punctuation was given.
std::string _clean_factory_display_name(std::string_view text) {
  const std::u32string points = drop_leading_numbering(ut::to_u32(_clean_textai_facade(text)));
  std::u32string kept;
  for (char32_t c : points) {
    if (c == U'-' || kNamePunctuation.find(c) != std::u32string_view::npos || ut::is_space(c)) {
      continue;
    }
    kept += c;
  }
  return ut::to_utf8(strip32(kept.substr(0, 12)));
}

// A seed without any of these fields sums five spaces to 160, and 160 % 24 = 16 picks "科普男声".
// Names in use are not looked at here.
std::string _fallback_chinese_display_name(const Json& seed) {
  const std::string gender = ut::strip(seed_text(value_of(seed, "gender")));
  const std::vector<std::string> parts{
      seed_text(value_of(seed, "display_name")),      seed_text(value_of(seed, "summary")),
      seed_text(value_of(seed, "design_prompt")),     seed_text(value_of(seed, "reference_text")),
      seed_text(value_of(seed, "reference_text_zh")), style_text(value_of(seed, "style_tags"))};
  const auto pool = _chinese_display_name_pool(Json(gender));
  return pool[pick_index(parts, pool.size())];
}

// Each run of punctuation becomes one space, then runs of white space shrink to one: "2.
// Clara__Story / News" becomes "Clara Story News".
std::string _clean_non_chinese_display_name(std::string_view text) {
  const std::u32string points = drop_leading_numbering(ut::to_u32(_clean_textai_facade(text)));
  std::u32string spaced;
  bool in_run = false;
  for (char32_t c : points) {
    const bool punct = kNamePunctuation.find(c) != std::u32string_view::npos;
    if (punct && !in_run) spaced += U' ';
    if (!punct) spaced += c;
    in_run = punct;
  }
  std::u32string single;
  in_run = false;
  for (char32_t c : spaced) {
    const bool space = ut::is_space(c);
    if (space && !in_run) single += U' ';
    if (!space) single += c;
    in_run = space;
  }
  // The inner strip keeps a leading space from counting towards the 48; the outer one removes a
  // space left at the end by the cut.
  return ut::to_utf8(strip32(strip32(single).substr(0, 48)));
}

namespace {

// Every byte outside a-z and 0-9 splits, accented letters included: "José News" gives "jos" and
// "news".
std::vector<std::string> ascii_words(std::string_view name) {
  const std::string lowered = ut::lower(name);
  std::vector<std::string> words;
  std::string word;
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::exchange(word, {}));
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool ends_in_voice(std::string_view name) {
  const auto words = ascii_words(name);
  return !words.empty() && words.back() == "voice";
}

}  // namespace

// A role word counts at any place in the name, so "News Clara" needs no suffix.
bool _has_non_chinese_role_suffix(std::string_view name) {
  const auto words = ascii_words(name);
  for (const auto& word : words) {
    if (contains(ROLE_WORDS, word)) return true;
  }
  // "Voice" after another word is the role of last resort.
  return words.size() >= 2 && words.back() == "voice";
}

// The order of ROLE_SUFFIXES decides, not that of the tags: Narration with Story Teller gives
// "Story". Tags are compared with their case.
std::string _role_suffix_for_seed(const Json& seed) {
  const Json& tags = value_of(seed, "style_tags");
  std::set<std::string> present;
  if (tags.is_array()) {
    for (const auto& tag : tags) present.insert(text_form(tag));
  } else {
    present.insert(seed_text(tags));
  }
  for (const auto& [tag, suffix] : ROLE_SUFFIXES) {
    if (present.count(tag)) return suffix;
  }
  return "Voice";
}

// Calling this again on its own result adds no second suffix, since each suffix is itself a role
// word. The 48 limit applies before the suffix, so the result can be longer.
std::string _ensure_non_chinese_role_display_name(std::string_view name, const Json& seed) {
  std::string cleaned = _clean_non_chinese_display_name(name);
  if (cleaned.empty()) cleaned = "Voice";
  if (_has_non_chinese_role_suffix(cleaned)) return cleaned;
  const std::string suffix = _role_suffix_for_seed(seed);
  // A lone "Voice" is not seen as having a role, so this line prevents "Voice Voice"; with a News
  // tag it still becomes "Voice News".
  if (suffix == "Voice" && ends_in_voice(cleaned)) return cleaned;
  return cleaned + " " + suffix;
}

std::string _fallback_non_chinese_display_name(const Json& seed) {
  const std::string language = _canonical_factory_language(value_of(seed, "language"));
  std::string gender = seed_text(value_of(seed, "gender"));
  if (gender.empty()) gender = "Female";
  gender = ut::strip(gender);
  const std::vector<std::string> parts{
      seed_text(value_of(seed, "display_name")), seed_text(value_of(seed, "summary")),
      seed_text(value_of(seed, "design_prompt")), seed_text(value_of(seed, "reference_text")),
      style_text(value_of(seed, "style_tags"))};
  const auto names = _fallback_names_for_language(language, gender);
  return _ensure_non_chinese_role_display_name(names[pick_index(parts, names.size())], seed);
}

}  // namespace detail
}  // namespace ondara::sidecar::stock_voice_planner
