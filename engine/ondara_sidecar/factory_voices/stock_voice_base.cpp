/*
 * Turns loosely typed JSON fields into the checked, canonical text that factory voice records use.
 * A single field value passes through trimmed_text first, so null, an empty-like value and blank
 * text all count as missing from there on. Style tags and languages are then folded into a lookup
 * key and searched in constant maps filled during static initialisation; an unknown tag is
 * dropped, while an unknown language passes through as typed. The remaining helpers build ids,
 * extensions, timestamps and voice-design instructions from their arguments, the clock and random
 * hex digits, and keep no state between calls.
 */
#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"

#include <cstdio>
#include <ctime>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::stock_voice_base {

namespace fs = std::filesystem;

namespace {

// Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character are all
// 0x80 or above and cannot equal "_" or "-". The underscore pass runs first, so an underscore
// turned into "-" is seen again by the hyphen pass; both callers pass the same character twice,
// which makes the order harmless.
std::string fold_key(std::string_view text, char underscore_to, char hyphen_to) {
  std::string key(text);
  for (char& c : key) {
    if (c == '_') c = underscore_to;
  }
  for (char& c : key) {
    if (c == '-') c = hyphen_to;
  }
  return key;
}

}  // namespace

// An unset variable and a blank one both end as empty text and so mean off, as does any word
// outside the four accepted ones: " TRUE " turns the tools on, "enabled" does not.
bool dev_tools_enabled() {
  const std::string value =
      unicode_text::lower(unicode_text::strip(paths::env("ONDARA_DEV_TOOLS").value_or("")));
  return value == "1" || value == "true" || value == "yes" || value == "on";
}

const std::set<std::string> FACTORY_VOICE_STATUSES{"draft",    "generating", "ready", "approved",
                                                   "rejected", "published",  "failed"};

namespace detail {

// The shared static null lets a missing key be returned by reference without a dangling temporary.
// A value that is not an object also yields null, since find() then returns end(). The result
// otherwise points into `object` and must not outlive it.
const Loose& member(const Loose& object, const char* key) {
  static const Loose null_value;
  const auto found = object.find(key);
  return found == object.end() ? null_value : *found;
}

bool is_empty_like(const Loose& value) { return !json_text::truthy(value); }

// A number 0 or a false counts as missing here, not as the text "0" or "false". Text made of white
// space is not empty-like but still ends up empty after the strip, so callers test the result and
// not the input.
std::string trimmed_text(const Loose& value) {
  if (is_empty_like(value)) return {};
  if (value.is_string()) return unicode_text::strip(value.get_ref<const std::string&>());
  return unicode_text::strip(json_text::py_str(value));
}

std::string _normalize_required_text(const Loose& value, std::string_view field_name) {
  std::string text = trimmed_text(value);
  if (text.empty()) {
    throw OndaraError(
        {.code = "invalid_factory_voice_record",
         .message = "Factory voice field is required: " + std::string(field_name) + ".",
         .status_code = 400,
         .retryable = false});
  }
  return text;
}

std::optional<std::string> _normalize_optional_text(const Loose& value) {
  std::string text = trimmed_text(value);
  if (text.empty()) return std::nullopt;
  return text;
}

// Each run of characters other than ASCII letters and digits becomes one hyphen, and hyphens at
// both ends are cut. "Émile  Noir!" lowers to "émile  noir!", gives "-mile-noir-" and then
// "mile-noir", followed by the random suffix. A name written wholly in Chinese leaves a lone
// hyphen, hence the "voice-" fallback.
std::string _unique_factory_voice_id(std::string_view display_name) {
  const std::string lowered = unicode_text::lower(display_name);
  // Every byte of a non-ASCII character is >= 0x80, so byte runs match code point runs.
  std::string slug;
  bool in_run = false;
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug.push_back(c);
      in_run = false;
    } else if (!in_run) {
      slug.push_back('-');
      in_run = true;
    }
  }
  // The search for the last character needs no check of its own: once a first non-hyphen exists, a
  // last one does too.
  const auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) {
    slug.clear();
  } else {
    slug = slug.substr(first, slug.find_last_not_of('-') - first + 1);
  }
  if (slug.empty()) slug = "voice-" + ids::uuid4_hex().substr(0, 8);
  return slug + "-" + ids::uuid4_hex().substr(0, 6);
}

// Dots, slashes and spaces are dropped wherever they stand, so ".MP3" gives "mp3" and "tar.gz"
// gives "targz". The result can therefore be appended to a file name without adding a path
// separator or a second dot.
std::string _safe_extension(std::string_view extension) {
  std::string out;
  for (char c : extension) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out.empty() ? "wav" : out;
}

std::string _timestamp_text(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto micros_total = duration_cast<microseconds>(instant.time_since_epoch()).count();
  auto seconds_total = micros_total / 1000000;
  auto micros = micros_total % 1000000;
  // Division and remainder truncate toward zero, so an instant before 1970 leaves a negative
  // remainder. Half a second before the epoch is -500000 microseconds: seconds 0 and micros
  // -500000 become -1 and 500000, which prints as 1969-12-31T23:59:59.500000+00:00.
  if (micros < 0) {
    micros += 1000000;
    seconds_total -= 1;
  }
  const std::time_t seconds = static_cast<std::time_t>(seconds_total);
  // gmtime_r fills this local struct, whereas gmtime would share one static buffer between
  // threads. Years count from 1900 and months from 0, hence the two corrections in the format
  // call.
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char base[64];
  std::snprintf(base, sizeof base, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string text = base;
  if (micros != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
    text += fraction;
  }
  return text + "+00:00";
}

std::string _now() { return _timestamp_text(std::chrono::system_clock::now()); }

// These spellings are what the tag functions hand out, so their mixed case matters: comparisons on
// the results are exact. A tag added here also needs an entry in build_aliases, because lookups go
// through the alias map alone.
const std::vector<std::string> CANONICAL_STYLE_TAGS{
    "Warm",     "Conversational", "Professional", "Narration", "Calm",      "Bright",
    "Clear",    "Expressive",     "Podcast",      "News",      "Education", "Documentary",
    "Guide",    "Friendly",       "Confident",    "Deep",      "Soft",      "child",
    "teenager", "young adult",    "middle-aged",  "Mature",    "elderly",   "Story Teller"};

// Copied from the vector during static initialisation, so it has to stay below it: objects within
// one source file are initialised in order of definition.
const std::set<std::string> CANONICAL_STYLE_TAG_SET(CANONICAL_STYLE_TAGS.begin(),
                                                    CANONICAL_STYLE_TAGS.end());

namespace {

// Keys must be written in folded form, lower-case with spaces in place of "_" and "-", or no
// lookup can reach them. That is why the tag "middle-aged" is listed under "middle aged". Should a
// key appear in two groups, emplace keeps the first.
std::map<std::string, std::string> build_aliases() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups{
      {"Warm", {"warm", "gentle", "温暖"}},
      {"Conversational", {"conversational", "conversation", "dialogue", "dialog", "对话"}},
      {"Professional",
       {"professional", "polished", "operations", "service", "luxury", "elegant", "专业"}},
      {"Narration", {"narration", "narrator", "audiobook", "旁白"}},
      {"Calm", {"calm", "composed", "steady", "measured", "平静"}},
      {"Bright", {"bright", "upbeat", "明亮"}},
      {"Clear", {"clear", "crisp", "precise", "direct", "清晰"}},
      {"Expressive", {"expressive", "dramatic", "cinematic", "富有表现力"}},
      {"Podcast", {"podcast", "播客"}},
      {"News", {"news", "新闻"}},
      {"Education", {"education", "tutor", "tutorial", "patient", "教学"}},
      {"Documentary", {"documentary", "纪录片"}},
      {"Guide", {"guide", "product", "briefing", "creator", "social", "导览"}},
      {"Friendly", {"friendly", "encouraging", "coach", "mentor", "motivational", "友好"}},
      {"Confident", {"confident", "analyst", "analysis", "thoughtful", "自信"}},
      {"Deep", {"deep", "low", "低沉"}},
      {"Soft", {"soft", "meditation", "wellness", "柔和"}},
      {"child", {"child", "儿童"}},
      {"teenager", {"teenager", "teen", "青少年"}},
      {"young adult", {"young", "young adult", "青年", "年轻"}},
      {"middle-aged", {"middle aged", "中年"}},
      {"Mature", {"mature", "成熟"}},
      {"elderly", {"older", "elderly", "老年", "年长"}},
      {"Story Teller", {"story", "storytelling", "story teller", "讲故事"}},
  };
  std::map<std::string, std::string> aliases;
  for (const auto& [tag, keys] : groups) {
    for (const auto& key : keys) aliases.emplace(key, tag);
  }
  return aliases;
}

// Unlike the style aliases, these keys keep their hyphens, because the language lookup folds "_"
// to "-" and not to a space.
std::map<std::string, std::string> build_languages() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups{
      {"Chinese", {"zh", "zh-cn", "zh-hans", "zh-hant", "mandarin", "中文", "cn"}},
      {"English", {"en", "en-us", "en-gb"}},
      {"Japanese", {"ja", "jp"}},
      {"Korean", {"ko", "kr"}},
      {"French", {"fr"}},
      {"German", {"de"}},
      {"Spanish", {"es"}},
      {"Italian", {"it"}},
      {"Portuguese", {"pt"}},
      {"Russian", {"ru"}},
      {"Hindi", {"hi"}},
  };
  std::map<std::string, std::string> names;
  for (const auto& [name, keys] : groups) {
    for (const auto& key : keys) names.emplace(key, name);
  }
  return names;
}

}  // namespace

// Both maps are filled at run time before main, so initialisers of static objects in other source
// files must not rely on them; the order between source files is not fixed.
const std::map<std::string, std::string> STYLE_TAG_ALIASES = build_aliases();
const std::map<std::string, std::string> FACTORY_LANGUAGE_NAMES = build_languages();

const std::string QWEN3_MALE_RULE =
    "Target gender: Male. The synthesized speaker must sound distinctly male. If any other "
    "wording conflicts with this gender, follow this target gender.";
const std::string QWEN3_FEMALE_RULE =
    "Target gender: Female. The synthesized speaker must sound distinctly female. If any other "
    "wording conflicts with this gender, follow this target gender.";
const std::string QWEN3_COMPLETION_RULE =
    "Read the full reference text exactly from beginning to end. Do not stop early, omit the "
    "ending, repeat earlier phrases, or add long silences. Keep pauses natural and moderate even "
    "for slow voices.";

// "Young_Adult" folds to "young adult" and "Middle-Aged" to "middle aged", both of which are alias
// keys. The match is on the whole key, so "very warm" finds nothing.
std::optional<std::string> _canonical_style_tag(const Loose& value) {
  const std::string text = trimmed_text(value);
  if (text.empty()) return std::nullopt;
  const std::string key = unicode_text::lower(fold_key(text, ' ', ' '));
  if (auto found = STYLE_TAG_ALIASES.find(key); found != STYLE_TAG_ALIASES.end()) {
    return found->second;
  }
  return std::nullopt;
}

std::vector<std::string> _normalize_tags(const Loose& values) {
  std::vector<std::string> tags;
  if (!values.is_array()) return tags;
  for (const auto& value : values) {
    auto tag = _canonical_style_tag(value);
    if (!tag) continue;
    bool seen = false;
    for (const auto& existing : tags) seen = seen || existing == *tag;
    if (!seen) tags.push_back(*tag);
  }
  // The cut comes after duplicates are removed, so repeated aliases such as "warm" and "gentle" do
  // not use up two of the eight places.
  if (tags.size() > 8) tags.resize(8);
  return tags;
}

std::vector<std::string> _clamp_to_canonical_style_tags(const std::vector<Loose>& tags) {
  std::vector<std::string> kept;
  for (const auto& value : tags) {
    // The set test keeps out an alias whose target is not in the canonical list. Neither
    // duplicates nor length are limited here: "warm" and "gentle" yield "Warm" twice.
    if (auto tag = _canonical_style_tag(value); tag && CANONICAL_STYLE_TAG_SET.count(*tag)) {
      kept.push_back(*tag);
    }
  }
  if (kept.empty()) return {"Clear", "Professional"};
  return kept;
}

// "EN_us" folds to "en-us" and returns "English". An unlisted language comes back with its own
// case and separators, since folding touches just the lookup key. Missing text throws instead of
// choosing a default.
std::string _canonical_factory_language(const Loose& language) {
  const std::string text = _normalize_required_text(language, "language");
  const std::string key = fold_key(unicode_text::lower(text), '-', '-');
  if (auto found = FACTORY_LANGUAGE_NAMES.find(key); found != FACTORY_LANGUAGE_NAMES.end()) {
    return found->second;
  }
  return text;
}

std::string _qwen3_voice_design_gender_rule(const Loose& gender) {
  const std::string word = unicode_text::lower(trimmed_text(gender));
  if (word == "male") return QWEN3_MALE_RULE;
  if (word == "female") return QWEN3_FEMALE_RULE;
  return {};
}

// The caller's prompt comes first, then a blank line, the gender rule if there is one, and the
// completion rule last. The completion rule is present in every result, so even an empty prompt
// with no gender gives usable text. Genders other than "male" and "female" add no rule.
std::string _qwen3_voice_design_generation_instructions(std::string_view design_prompt,
                                                        const Loose& gender) {
  const std::string prompt = unicode_text::strip(design_prompt);
  const std::string gender_rule = _qwen3_voice_design_gender_rule(gender);
  const std::string rules =
      gender_rule.empty() ? QWEN3_COMPLETION_RULE : gender_rule + "\n" + QWEN3_COMPLETION_RULE;
  if (prompt.empty()) return rules;
  return prompt + "\n\n" + rules;
}

}  // namespace detail
}  // namespace ondara::sidecar::stock_voice_base
