/*
 * Asks a chat model for voice names and falls back to a single given or default name when that
 * yields nothing. A request passes through one path: the fallback name is cleaned and joined to
 * the exclusions, a prompt is built around a randomly drawn seed word, and the reply is parsed,
 * cleaned and filtered against those exclusions. The same cleaning is applied to the fallback, the
 * exclusions and the reply, which is what makes their case-folded forms comparable. The random
 * generator is the one piece of changing state kept between requests, and a mutex guards its
 * draws.
 */
#include "ondara_sidecar/text_ai/textai_voice_titles.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_json_repair.hpp"

namespace ondara::sidecar::textai_voice_titles {
namespace {

using unicode_text::is_space;

// The name count is applied in suggest_voice_name and not by the parser, which can return more.
// The other two limits belong to clean_voice_name.
constexpr std::size_t kMaxNames = 3;
constexpr std::size_t kMaxWords = 4;
constexpr std::size_t kMaxNameChars = 48;

// The text ends right after "Creative seed: " because the drawn seed is appended directly. The
// JSON shape it asks for uses "names", the member the parser tries first.
constexpr std::string_view kPromptHead =
    "Suggest 3 distinctive, creative names for a reusable AI voice asset. Return person names.\n"
    "Rules:\n"
    "- Names should feel unique and memorable, like pen names or stage names, not common real "
    "names.\n"
    "- Match the voice language. For Chinese, use Chinese given names. For Japanese, use Japanese "
    "names.\n"
    "- Match the gender when specified.\n"
    "- Avoid overly common names (e.g. 李明, 张伟, 王芳, John, Mary).\n"
    "- Draw inspiration from the imagery or mood of the creative seed, but the result must be a "
    "person name, not a description.\n"
    "- Use 1 to 2 words. Prefer evocative given names over full names.\n"
    "- Do not include titles, roles, traits, quotation marks, numbering, emoji, file extensions, "
    "or punctuation.\n"
    "- Do not return any excluded name.\n"
    "- Do not summarize the sample script or mention story events.\n"
    "- Return JSON only in this shape: {\"names\": [\"清妍\", \"若溪\", \"沐阳\"]}\n"
    "\n"
    "Creative seed: ";

// Neither seed table may be empty: draw_index subtracts one from the size. creative_seeds hands
// out references to these vectors.
const std::vector<std::string_view> kCreativeSeedsEn{
    "aurora", "ember",  "glacier", "meadow", "storm", "tide",  "bloom", "crest",
    "dusk",   "fern",   "grove",   "haze",   "iris",  "kite",  "lumen", "mist",
    "nova",   "opal",   "peak",    "quill",  "ridge", "sage",  "thorn", "vale",
    "wave",   "zephyr", "coral",   "drift",  "echo",  "flint", "heath", "lark"};

const std::vector<std::string_view> kCreativeSeedsZh{
    "山川", "云海", "松风", "月华", "星河", "溪石", "竹影", "霜降", "潮汐", "岚烟",
    "霁雪", "暮色", "晴岚", "清露", "烟霞", "落霞", "春风", "秋水", "朝露", "晚照",
    "雪霁", "雨霁", "风荷", "兰芷", "璞玉", "紫檀", "墨竹", "青瓷", "素锦", "丹青",
    "锦书", "鹤影", "鹿鸣", "鸥鹭", "燕语", "莺啼", "凤鸣", "龙吟", "鲸落", "蝶梦"};

// Compared with the whole lowercased language: "ZH" selects the Chinese seeds, while a longer tag
// such as "zh-cn" gets the English ones. Japanese and Korean share the Chinese table.
constexpr std::array<std::string_view, 7> kChineseSeedLanguages{
    "chinese", "cantonese", "japanese", "korean", "zh", "中文", "粤语"};

// The process-wide generator behind the creative seed, seeded once from the system's
// cryptographic source.
std::size_t draw_index(std::size_t count) {
  // `count` must be at least 1, since 0 - 1 would wrap to the largest size_t. The static's
  // initialisation is already thread-safe in C++; the lock is for the draws, which change the
  // generator's state.
  static std::mutex mutex;
  static std::mt19937_64 generator = [] {
    std::uint64_t seed = std::random_device{}();
    RAND_bytes(reinterpret_cast<unsigned char*>(&seed), sizeof seed);
    return std::mt19937_64(seed);
  }();
  std::uniform_int_distribution<std::size_t> pick(0, count - 1);
  const std::lock_guard lock(mutex);
  return pick(generator);
}

bool in(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// Removes characters from both ends for as long as `drop` accepts them. The `end > begin` test
// stops the second loop when everything was dropped, leaving an empty text.
template <class Drop>
void trim(std::u32string& text, Drop drop) {
  std::size_t begin = 0;
  while (begin < text.size() && drop(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && drop(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
}

void trim_space(std::u32string& text) { trim(text, is_space); }

std::vector<std::u32string> split_words(const std::u32string& text) {
  std::vector<std::u32string> words;
  std::u32string word;
  for (const char32_t c : text) {
    if (is_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Looks for U+4E00 to U+9FFF only, so a text purely in kana or Hangul does not count here and
// stays under the word limit.
bool has_cjk_ideograph(const std::u32string& text) {
  for (const char32_t c : text) {
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  }
  return false;
}

// The given text, or `placeholder` when it is absent or blank once trimmed.
std::string or_placeholder(const std::optional<std::string>& value, std::string_view placeholder) {
  std::string text = value ? unicode_text::strip(*value) : std::string();
  return text.empty() ? std::string(placeholder) : text;
}

// The single name is passed on as it is, even when empty.
Json fallback_answer(const std::string& fallback_name) {
  return textai_forms::VoiceNameSuggestionResponse("fallback", {fallback_name}).to_json();
}

// Rethrows the stored exception to find its type again. The last handler covers thrown values that
// are not standard exceptions, so a log text always results.
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OndaraError& error) {
    return error.message();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

const std::string_view kSystemPrompt =
    "You name reusable AI voice assets for Ondara. Suggest human names. Return strict JSON only. "
    "Suggest distinctive, creative names \u2014 like pen names or stage names \u2014 that match "
    "the "
    "voice language and gender. Avoid common or generic real names. Do not describe the voice "
    "style or summarize the sample script.";

// The order of the steps matters: outer quotes go first so that a list number behind them is
// reached. `"1. Luna   Vale"` loses its quotes, collapses to `1. Luna Vale`, then drops the three
// characters `1. ` and ends as `Luna Vale`.
std::string clean_voice_name(std::string_view name) {
  // Working on code points makes the length limit count characters and not bytes, and keeps a cut
  // from splitting a UTF-8 sequence.
  std::u32string text = unicode_text::to_u32(name);
  trim_space(text);
  trim(text, [](char32_t c) { return in(c, U"\"'`"); });
  std::u32string collapsed;
  for (const char32_t c : text) {
    if (!is_space(c)) {
      collapsed += c;
    } else if (collapsed.empty() || !is_space(collapsed.back())) {
      // A run of white space becomes one plain space, whatever kind of space it began with.
      collapsed += U' ';
    }
  }
  text = std::move(collapsed);
  trim(text, [](char32_t c) { return in(c, U" .,:;|-_/"); });
  // One leading list number: digits followed by ")", ".", "-" or white space.
  std::size_t digits = 0;
  while (digits < text.size() && unicode_text::is_decimal_digit(text[digits])) ++digits;
  // Digits are removed only if a separator follows them: "2) Luna" becomes "Luna", while "7even"
  // and a bare "42" stay whole.
  std::size_t after = digits;
  while (digits > 0 && after < text.size() && (in(text[after], U").-") || is_space(text[after]))) {
    ++after;
  }
  if (after > digits) text.erase(0, after);
  trim_space(text);
  if (text.empty()) return {};
  const std::vector<std::u32string> words = split_words(text);
  // Names with an ideograph are exempt, and others keep their first four words.
  if (words.size() > kMaxWords && !has_cjk_ideograph(text)) {
    text.clear();
    for (std::size_t index = 0; index < kMaxWords; ++index) {
      if (index) text += U' ';
      text += words[index];
    }
  }
  if (text.size() > kMaxNameChars) text.resize(kMaxNameChars);
  // The cut at 48 characters can fall just after a space, which would otherwise be left at the
  // end.
  trim_space(text);
  return unicode_text::to_utf8(text);
}

std::vector<std::string> normalized_excluded_voice_names(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  std::set<std::string> folded;
  for (const std::string& name : names) {
    std::string cleaned = clean_voice_name(name);
    // insert reports false for a folded form already seen, so "Luna" and " luna." leave one entry.
    // The kept spelling is the cleaned one, not the folded one, because the list is also shown in
    // the prompt.
    if (cleaned.empty() || !folded.insert(unicode_text::casefold(cleaned)).second) continue;
    kept.push_back(std::move(cleaned));
  }
  return kept;
}

const std::vector<std::string_view>& creative_seeds(std::string_view language) {
  const std::string lowered = unicode_text::lower(language);
  for (const std::string_view chinese : kChineseSeedLanguages) {
    if (lowered == chinese) return kCreativeSeedsZh;
  }
  return kCreativeSeedsEn;
}

std::string voice_name_suggestion_prompt(const textai_forms::VoiceNameSuggestionRequest& request,
                                         const std::vector<std::string>& excluded_names) {
  // Absent or blank fields get a placeholder word, so no line of the prompt ends empty. An absent
  // language becomes "auto", which also selects the English seeds.
  const std::string language = or_placeholder(request.language, "auto");
  const std::string gender = or_placeholder(request.gender, "unspecified");
  std::string tags;
  for (const std::string& tag : request.style_tags) {
    const std::string trimmed = unicode_text::strip(tag);
    if (trimmed.empty()) continue;
    if (!tags.empty()) tags += ", ";
    tags += trimmed;
  }
  if (tags.empty()) tags = "none";
  const std::string description = or_placeholder(request.instructions, "none");
  const std::string sample = or_placeholder(request.sample_text, "none");
  json_text::Options list_form;
  list_form.ensure_ascii = false;
  const std::string exclusions = json_text::dumps(Json(excluded_names), list_form);
  const std::vector<std::string_view>& seeds = creative_seeds(language);
  // Drawn anew on each call, so two equal requests can produce different prompts.
  const std::string_view seed = seeds[draw_index(seeds.size())];

  std::string prompt(kPromptHead);
  prompt += seed;
  prompt += "\nExcluded names: " + exclusions;
  prompt += "\nVoice language: " + language;
  prompt += "\nGender: " + gender;
  prompt += "\nStyle tags: " + tags;
  prompt += "\nVoice description: " + description;
  prompt += "\nSample script for context only: " + sample;
  return prompt;
}

std::vector<std::string> parse_voice_name_suggestions(
    std::string_view reply, const std::vector<std::string>& excluded_names) {
  Json value;
  try {
    value = textai_json_repair::parse_jsonish_payload(unicode_text::strip(reply));
  } catch (const OndaraError&) {
    // An unreadable reply counts as one without names, which makes the caller use its fallback.
    return {};
  }
  if (value.is_object()) {
    const auto member = [&value](const char* key) {
      const auto found = value.find(key);
      return found == value.end() ? Json() : *found;
    };
    // The first truthy member of "names", "suggestions" and "data" wins. If none is, the value is
    // no array and the result is empty. A bare array skips this step and is read directly.
    Json unwrapped = member("names");
    if (!json_text::truthy(unwrapped)) unwrapped = member("suggestions");
    if (!json_text::truthy(unwrapped)) unwrapped = member("data");
    // `member` returns copies, so `value` can be replaced by what was one of its own parts.
    value = std::move(unwrapped);
  }
  if (!value.is_array()) return {};
  std::set<std::string> excluded;
  // Exclusions are folded here but not cleaned, so they match only if they are already in cleaned
  // form, as suggest_voice_name passes them.
  for (const std::string& name : excluded_names) excluded.insert(unicode_text::casefold(name));
  std::set<std::string> taken;
  std::vector<std::string> names;
  for (const Json& element : value) {
    std::string cleaned = clean_voice_name(json_text::py_str(element));
    if (cleaned.empty()) continue;
    std::string folded = unicode_text::casefold(cleaned);
    // The exclusion test has to come first, because the insert moves `folded` away. A repeated
    // name keeps its first spelling.
    if (excluded.contains(folded) || !taken.insert(std::move(folded)).second) continue;
    names.push_back(std::move(cleaned));
  }
  return names;
}

Json suggest_voice_name(const textai_forms::VoiceNameSuggestionRequest& request,
                        const textai_shared::ChatFunction& chat,
                        const textai_shared::IsConfiguredFunction& is_configured) {
  // An empty fallback name is treated like an absent one and gives way to the default.
  const bool given = request.fallback_name && !request.fallback_name->empty();
  std::string fallback_name =
      clean_voice_name(given ? *request.fallback_name : kDefaultFallbackName);
  // A fallback that cleans to nothing stays empty: the fallback answer then offers "".

  std::vector<std::string> exclusions = request.excluded_names;
  // Excluding the fallback keeps the model from offering the same name as its own idea. It is
  // added before normalising, which drops it if it is empty or a repeat.
  exclusions.push_back(fallback_name);
  exclusions = normalized_excluded_voice_names(exclusions);

  // Checked before the prompt is built, so an unconfigured service costs no random draw. An empty
  // function counts as not configured.
  if (!is_configured || !is_configured()) return fallback_answer(fallback_name);

  const Json messages = Json::array(
      {Json{{"role", "system"}, {"content", kSystemPrompt}},
       Json{{"role", "user"}, {"content", voice_name_suggestion_prompt(request, exclusions)}}});
  std::string reply;
  try {
    // Thrown inside the try on purpose: a missing chat function takes the same route as a failed
    // call, a log line and then the fallback.
    if (!chat) throw std::logic_error("No text AI chat is configured.");
    reply = chat(messages, Json{{"max_tokens", 160}, {"temperature", 0.8}});
  } catch (...) {
    log::get()->info("voice_name.suggestion.failed error={}",
                     failure_text(std::current_exception()));
    return fallback_answer(fallback_name);
  }
  std::vector<std::string> names = parse_voice_name_suggestions(reply, exclusions);
  if (names.empty()) return fallback_answer(fallback_name);
  // The cut comes after filtering, so rejected names do not use up any of the three places.
  if (names.size() > kMaxNames) names.resize(kMaxNames);
  return textai_forms::VoiceNameSuggestionResponse("llm", std::move(names)).to_json();
}

Json suggest_voice_name(const textai_forms::VoiceNameSuggestionRequest& request) {
  textai_shared::TaskSlots& slots = textai_shared::task_slots();
  // The local shared pointers keep both functions alive for this call, even if the slots are given
  // others meanwhile. An empty slot becomes an empty function, which leads to the fallback answer.
  const std::shared_ptr<const textai_shared::ChatFunction> chat = slots.voice_titles_chat.load();
  const std::shared_ptr<const textai_shared::IsConfiguredFunction> is_configured =
      slots.voice_titles_is_configured.load();
  return suggest_voice_name(request, chat ? *chat : textai_shared::ChatFunction{},
                            is_configured ? *is_configured : textai_shared::IsConfiguredFunction{});
}

}  // namespace ondara::sidecar::textai_voice_titles
