/*
 * Plans a batch of new voice records with a text AI and appends them to the stored ones.
 * create_factory_voice_plan settles languages, count and engine, asks for seeds in one request,
 * has them repaired, resolves name collisions and writes the records at the end. The seeds travel
 * as JSON objects that the detail functions change in place or reject. PlanTextai carries the
 * deadline through these steps and checks it before each follow-up request and before the write.
 * The store is locked for the first read and for the final write, not during the requests.
 */
#include "ondara_sidecar/factory_voices/stock_voice_planner.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <typeinfo>

#include "ondara_sidecar/factory_voices/stock_voice_planner_detail.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::stock_voice_planner {

namespace {

namespace ut = unicode_text;
using Clock = std::chrono::steady_clock;
using detail::text_form;
using detail::value_of;

const char* const kSeedFailedMessage =
    "Text AI could not create valid factory voice draft records.";
const char* const kSeedFailedSuggestion =
    "Check the Text AI model output and try again. Factory Studio no longer creates fallback "
    "draft records when LLM generation fails.";

// Stands for a failure that another request may cure, hence retryable with a 502. The cause is
// kept when there is one; an incomplete seed has none.
OndaraError seed_generation_failed(std::exception_ptr cause = nullptr) {
  return OndaraError({.code = "factory_voice_seed_generation_failed",
                      .message = kSeedFailedMessage,
                      .status_code = 502,
                      .retryable = true,
                      .suggestion = kSeedFailedSuggestion,
                      .cause = std::move(cause)});
}

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// One random source for every shuffle and choice of the planner.
template <class Use>
auto with_random(Use use) {
  static std::mutex mutex;
  static std::mt19937_64 generator = [] {
    std::uint64_t seed = 0;
    // The clock supplies the seed if OpenSSL can't give random bytes, so planning goes on with
    // more predictable choices.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&seed), sizeof seed) != 1) {
      seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    }
    return std::mt19937_64(seed);
  }();
  // Held for the whole callback, because a generator changes its state with each draw and can't be
  // used by two threads at once.
  std::lock_guard guard(mutex);
  return use(generator);
}

// The common read: seed text, trimmed.
std::string common_read(const Json& seed, const char* key) {
  return detail::trimmed_text(value_of(seed, key));
}

// The plain read: empty only for an absent key.
std::string plain_read(const Json& seed, const char* key) {
  if (!seed.is_object() || !seed.contains(key)) return {};
  return text_form(seed.at(key));
}

std::string list_form(const std::vector<std::string>& items) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(item);
  return json_text::py_str(list);
}

// Puts the text in a list of one and cuts off the brackets, so ['Luna'] becomes 'Luna' with the
// quoting and escapes of the list form.
std::string repr_text(const std::string& text) {
  const std::string listed = json_text::py_str(Json::array({text}));
  return listed.substr(1, listed.size() - 2);
}

// Python's repr of a caught failure, by the kind the failure stands for.
std::string failure_repr(const std::exception& failure) {
  const char* kind = "RuntimeError";
  // The parse error has to be tested ahead of nlohmann's base exception, which it derives from;
  // otherwise broken JSON would be reported as a TypeError.
  if (dynamic_cast<const nlohmann::json::parse_error*>(&failure)) {
    kind = "JSONDecodeError";
  } else if (dynamic_cast<const std::invalid_argument*>(&failure)) {
    kind = "ValueError";
  } else if (dynamic_cast<const nlohmann::json::exception*>(&failure)) {
    kind = "TypeError";
  }
  return std::string(kind) + "(" + repr_text(failure.what()) + ")";
}

Json chat_messages(const std::string& system, const std::string& user) {
  return Json::array(
      {Json{{"role", "system"}, {"content", system}}, Json{{"role", "user"}, {"content", user}}});
}

}  // namespace

// Looks to a client like any other failed seed generation, but has its own type so that the name
// repairs, which swallow other exceptions, can let it through and end the plan.
PlanDeadlineExceeded::PlanDeadlineExceeded()
    : OndaraError({.code = "factory_voice_seed_generation_failed",
                   .message = kSeedFailedMessage,
                   .status_code = 502,
                   .retryable = true,
                   .suggestion = kSeedFailedSuggestion}) {}

// The time starts running here, not at the first request, so an object serves a single plan.
PlanTextai::PlanTextai(TextaiDeps deps, std::chrono::milliseconds deadline)
    : deps_(std::move(deps)), started_at_(Clock::now()), deadline_(deadline) {}

bool PlanTextai::is_configured() const {
  return deps_.is_configured && *deps_.is_configured && (*deps_.is_configured)();
}

// The deadline is tested before the request and doesn't interrupt one already running, so a plan
// can overrun by the length of a request.
std::string PlanTextai::chat(const Json& messages, const Json& options) const {
  check_deadline();
  return first_chat(messages, options);
}

// Leaves out the deadline test. _llm_generate_seeds sends its one seed request this way, and the
// repairs that follow go through chat.
std::string PlanTextai::first_chat(const Json& messages, const Json& options) const {
  if (!deps_.chat || !*deps_.chat) throw std::runtime_error("Text AI is not available.");
  return (*deps_.chat)(messages, options);
}

void PlanTextai::check_deadline() const {
  // Reaching the deadline exactly counts as exceeded, so a deadline of 0 fails at the first check.
  if (Clock::now() - started_at_ >= deadline_) {
    log::get()->warn("factory_voice.plan.deadline_exceeded deadline_ms={}", deadline_.count());
    throw PlanDeadlineExceeded();
  }
}

namespace detail {

// ---- Languages ----

std::vector<std::string> _supported_factory_voice_languages(std::string_view engine_model_id) {
  if (engine_model_id == OMNIVOICE_MODEL_ID) return OMNIVOICE_LANGUAGES;
  return model_declared_languages(engine_model_id);
}

// Returns the very list it was given, by reference, so the caller's list must outlive the use of
// it.
const std::vector<std::string>& _validate_factory_voice_languages(
    const std::vector<std::string>& languages, std::string_view engine_model_id) {
  const auto supported = _supported_factory_voice_languages(engine_model_id);
  // With no declared languages there is nothing to check against, and the request passes as it is.
  if (supported.empty()) return languages;
  std::vector<std::string> missing;
  for (const auto& language : languages) {
    if (!contains(supported, language)) missing.push_back(language);
  }
  if (!missing.empty()) {
    std::string unsupported;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      unsupported += (i == 0 ? "" : ", ") + missing[i];
    }
    throw OndaraError({.code = "factory_voice_language_unsupported",
                       .message = "Factory Voice Studio engine '" + std::string(engine_model_id) +
                                  "' does not support: " + unsupported + ".",
                       .status_code = 400,
                       .retryable = false,
                       .suggestion = "Choose a supported language for the selected engine, or "
                                     "switch to Qwen3-TTS, VoxCPM 2, or OmniVoice."});
  }
  return languages;
}
// ---- Seed normalisation ----

std::string _translate_seed_text(const PlanTextai& textai, std::string_view text,
                                 std::string_view target_language, std::string_view field_name) {
  const std::string source = ut::strip(text);
  // Empty text costs no request and gives an empty answer, which the callers test like any failed
  // translation.
  if (source.empty()) return {};
  const auto started_at = Clock::now();
  const std::string user = "Translate this " + std::string(field_name) + " into " +
                           std::string(target_language) +
                           ". Keep the meaning, tone, and approximate length.\n\n" + source;
  const std::string reply = textai.chat(
      chat_messages("You are a precise translation assistant for voice metadata. Return only the "
                    "translated text. Do not explain. Do not add quotes.",
                    user),
      Json{{"temperature", TRANSLATION_TEMPERATURE}, {"max_tokens", TRANSLATION_MAX_TOKENS}});
  const std::string answer = _clean_textai_facade(reply);
  log::get()->info(
      "factory_voice.llm_translation.completed field={} target_language={} elapsed_ms={} "
      "input_chars={} output_chars={}",
      field_name, target_language, elapsed_ms(started_at), ut::to_u32(source).size(),
      ut::to_u32(answer).size());
  return answer;
}

// A Chinese name must be in Chinese characters and product style; one that isn't goes to the text
// AI once and then to the fixed fallback. Names for other languages are mended by rule without a
// request. Gender and language are read from the seed, so both have to be set before the call.
std::string _normalize_seed_display_name(const PlanTextai& textai, const Json& seed) {
  const std::string language = _canonical_factory_language(value_of(seed, "language"));
  std::string name = common_read(seed, "display_name");
  if (language != "Chinese") {
    if (name.empty()) name = _fallback_non_chinese_display_name(seed);
    return _ensure_non_chinese_role_display_name(name, seed);
  }
  if (_contains_cjk(name) && _is_productized_chinese_display_name(name)) return name;
  const Json& gender_value = value_of(seed, "gender");
  const std::string gender =
      json_text::truthy(gender_value) ? ut::strip(text_form(gender_value)) : "Female";
  if (textai.is_configured() && !name.empty()) {
    try {
      const std::string reply = textai.chat(
          chat_messages(
              "Return one short product-style Chinese voice display name in Chinese characters. "
              "It should describe the role, use case, tone, or persona, such as 温柔旁白, "
              "新闻播报, 知识讲解, or 沉稳男声. Do not use personal names, Pinyin, English "
              "letters, quotes, numbering, or explanation.",
              "Create a Chinese display name for a " + gender +
                  " factory voice. The current unsuitable name is: " + name),
          Json{{"temperature", NAME_REPAIR_TEMPERATURE}, {"max_tokens", NAME_REPAIR_MAX_TOKENS}});
      const std::string candidate = _clean_factory_display_name(reply);
      // The answer has to pass the same test that the old name failed, as a model may reply with
      // Pinyin in spite of the prompt.
      if (_contains_cjk(candidate) && _is_productized_chinese_display_name(candidate)) {
        return candidate;
      }
    } catch (const PlanDeadlineExceeded&) {
      throw;  // the plan's deadline ends the plan, as a cancellation would
    } catch (const std::exception& failure) {
      log::get()->info("factory_voice.display_name_repair.failed error={}", failure.what());
    }
  }
  return _fallback_chinese_display_name(seed);
}

// Makes reference_text match the seed's language and tries to supply a Chinese version beside it.
// Returns false when no usable text came of it, and the caller then drops the seed.
bool _normalize_seed_reference_language(const PlanTextai& textai, Json& seed) {
  const Json language_value = value_of(seed, "language");
  const std::string language = _canonical_factory_language(language_value);
  std::string reference = ut::strip(plain_read(seed, "reference_text"));
  const std::string reference_zh = common_read(seed, "reference_text_zh");
  if (language == "Chinese") {
    if (_contains_cjk(reference)) {
      // A Chinese reference also serves as its own Chinese version, unless that field already
      // holds Chinese text.
      if (reference_zh.empty() || !_contains_cjk(reference_zh)) {
        seed["reference_text_zh"] = reference;
      }
      return true;
    }
    // If the reference isn't Chinese, a translation of it is preferred. The separate Chinese field
    // is the second choice, and it also covers an empty reference, whose translation is empty.
    const std::string translated =
        _translate_seed_text(textai, reference, "Chinese", "reference_text");
    if (_contains_cjk(translated)) {
      seed["reference_text"] = translated;
      seed["reference_text_zh"] = translated;
      return true;
    }
    if (!reference_zh.empty() && _contains_cjk(reference_zh)) {
      seed["reference_text"] = reference_zh;
      return true;
    }
    return false;
  }
  if (!_text_matches_language(reference, language_value)) {
    const std::string translated =
        _translate_seed_text(textai, reference, language, "reference_text");
    // A translation has to pass the same test as the original, so a reply in the wrong language
    // rejects the seed instead of being stored.
    if (!_text_matches_language(translated, language_value)) return false;
    seed["reference_text"] = translated;
    reference = translated;
  }
  if (!reference.empty() && !_contains_cjk(reference_zh)) {
    const std::string translated =
        _translate_seed_text(textai, reference, "Chinese", "reference_text_zh");
    // The Chinese version is optional for other languages. A reply without Chinese characters
    // leaves the field as it was.
    if (_contains_cjk(translated)) seed["reference_text_zh"] = translated;
  }
  return !reference.empty();
}

// Looks for a marker anywhere in the style tags or the design prompt, also inside a longer word.
// The text is lower-cased and the markers aren't, so a marker with a capital letter would not
// match.
bool _seed_prefers_short_reference(const Json& seed) {
  const std::string haystack = ut::lower(style_text(value_of(seed, "style_tags")) + " " +
                                         seed_text(value_of(seed, "design_prompt")));
  for (const auto& marker : SHORT_REFERENCE_MARKERS) {
    if (haystack.find(marker) != std::string::npos) return true;
  }
  return false;
}

// Has to run after the language step, which can replace the text that is cut here. Empty text is
// left alone.
void _normalize_seed_reference_length(Json& seed) {
  static const std::set<std::string> chinese_codes{"zh",      "zh-hans",  "zh-hant",
                                                   "chinese", "mandarin", "中文"};
  const std::string code = ut::lower(ut::strip(plain_read(seed, "language")));
  const std::string reference = common_read(seed, "reference_text");
  if (reference.empty()) return;
  const bool prefer_short = _seed_prefers_short_reference(seed);
  if (chinese_codes.count(code)) {
    // Chinese is limited by characters and other languages by words, since Chinese is written
    // without spaces. The limits are 60 or 90 characters against 35 or 55 words, the lower one for
    // a style that prefers short samples.
    const std::int64_t max_chars = prefer_short ? 60 : 90;
    const std::string trimmed = _trim_cjk_preview_text(reference, max_chars);
    seed["reference_text"] = trimmed;
    const std::string zh = seed_text(value_of(seed, "reference_text_zh"));
    seed["reference_text_zh"] = _contains_cjk(zh) ? _trim_cjk_preview_text(zh, max_chars) : trimmed;
  } else {
    seed["reference_text"] = _trim_word_preview_text(reference, prefer_short ? 35 : 55);
  }
}

bool _normalize_seed_summary_language(const PlanTextai& textai, Json& seed) {
  const Json language_value = value_of(seed, "language");
  const std::string language = _canonical_factory_language(language_value);
  const std::string summary = common_read(seed, "summary");
  if (_text_matches_language(summary, language_value)) return true;
  const std::string translated = _translate_seed_text(textai, summary, language, "summary");
  if (!_text_matches_language(translated, language_value)) return false;
  seed["summary"] = translated;
  return true;
}

// ---- Collisions ----

std::string _replace_colliding_name(const PlanTextai& textai, const std::string& name,
                                    const std::string& language, const std::string& gender,
                                    const std::vector<std::string>& taken) {
  // Three sources are tried in turn: the text AI, for Chinese a pool of set names, and last the
  // old name with a number. The whole taken list decides in each of them, although the prompt
  // shows just the first 50 names.
  const auto is_taken = [&](const std::string& candidate) { return contains(taken, candidate); };
  if (textai.is_configured()) {
    try {
      Json shown = Json::array();
      for (std::size_t i = 0; i < taken.size() && i < 50; ++i) shown.push_back(taken[i]);
      std::string prompt = "I need a unique display name for a " + language + " " + gender +
                           " voice persona. The name '" + name +
                           "' is already taken.\n\nAlready used names (do NOT pick any of "
                           "these): " +
                           json_text::dumps(shown) + "\n\nReturn ONLY the name, nothing else. ";
      const std::string lowered = ut::lower(language);
      if (lowered == "chinese") {
        prompt +=
            "For Chinese, use a short product-style voice name in Chinese characters, such as "
            "温柔旁白 or 新闻播报. Do not use a personal name.";
      }
      if (_canonical_factory_language(Json(language)) != "Chinese") {
        prompt +=
            "For non-Chinese languages, use a human first name plus a short role/use suffix, "
            "such as News, Tutor, Story, Podcast, Guide, or Documentary. ";
      }
      if (lowered == "japanese") prompt += "Use Romaji for Japanese names.";
      const std::string reply =
          textai.chat(Json::array({Json{{"role", "user"}, {"content", prompt}}}),
                      Json{{"temperature", REPLACEMENT_TEMPERATURE}});
      std::string replacement = ut::strip(reply);
      const auto trim_char = [](std::string text, char c) {
        const std::size_t begin = text.find_first_not_of(c);
        if (begin == std::string::npos) return std::string();
        return text.substr(begin, text.find_last_not_of(c) - begin + 1);
      };
      // Double quotes go first, then single ones, so "'Luna Guide'" ends as Luna Guide.
      replacement = trim_char(trim_char(replacement, '"'), '\'');
      if (!replacement.empty() && !is_taken(replacement)) return replacement;
    } catch (const PlanDeadlineExceeded&) {
      // Has to come before the general handler, which would otherwise swallow the deadline and let
      // the plan go on.
      throw;
    } catch (const std::exception&) {
      // The fixed rules decide.
    }
  }
  if (_canonical_factory_language(Json(language)) == "Chinese") {
    for (const auto& candidate : _chinese_display_name_pool(Json(gender))) {
      if (!is_taken(candidate)) return candidate;
    }
  }
  // Ends because the taken list is finite. Luna becomes Luna2, or Luna3 if that is taken as well.
  for (int suffix = 2;; ++suffix) {
    std::string candidate = name + std::to_string(suffix);
    if (!is_taken(candidate)) return candidate;
  }
}

// ---- Seeds ----

std::vector<std::string> assign_genders(std::int64_t total) {
  // For 5 voices half is 2, which gives 2 Female and 2 Male, and a random draw decides the fifth.
  // The shuffle then breaks up the two blocks. The total must not be negative.
  const std::int64_t half = total / 2;
  std::vector<std::string> genders(static_cast<std::size_t>(half), "Female");
  genders.insert(genders.end(), static_cast<std::size_t>(half), "Male");
  with_random([&](std::mt19937_64& random) {
    if (total % 2) genders.push_back(random() % 2 ? "Male" : "Female");
    std::shuffle(genders.begin(), genders.end(), random);
    return 0;
  });
  return genders;
}

std::vector<std::vector<std::string>> assign_style_tags(std::int64_t total) {
  std::vector<std::vector<std::string>> pool;
  // Pairs every age tag with every style tag. After the shuffle the pairs are dealt out in turn,
  // and the deal starts over once the pool is used up.
  for (const auto& age : AGE_TAGS) {
    for (const auto& style : STYLE_ONLY_TAGS) pool.push_back({age, style});
  }
  with_random([&](std::mt19937_64& random) {
    std::shuffle(pool.begin(), pool.end(), random);
    return 0;
  });
  std::vector<std::vector<std::string>> assigned;
  // The pool must not be empty, since its size is the divisor. With 20 pairs, voice index 23 gets
  // pair 3.
  for (std::int64_t i = 0; i < total; ++i) assigned.push_back(pool[i % pool.size()]);
  return assigned;
}

std::string seed_system_prompt(std::int64_t total, std::int64_t count_per_language,
                               const std::vector<std::string>& existing_names,
                               std::string_view engine_model_id) {
  std::vector<std::string> lines = SEED_SYSTEM_HEAD;
  if (engine_model_id == OMNIVOICE_MODEL_ID) {
    lines.insert(lines.end(), OMNIVOICE_DESIGN_RULES.begin(), OMNIVOICE_DESIGN_RULES.end());
  } else {
    lines.push_back(DESIGN_PROMPT_RULE);
  }
  lines.insert(lines.end(), SEED_SYSTEM_TAIL.begin(), SEED_SYSTEM_TAIL.end());
  lines.push_back("- Generate exactly " + std::to_string(total) +
                  " voices total: " + std::to_string(count_per_language) + " per language.");
  // One voice is asked for as a bare object, which _coerce_seed_payload accepts when one record is
  // expected.
  lines.push_back(total == 1 ? "- Return ONLY one JSON object, no markdown fences, no commentary."
                             : "- Return ONLY the JSON array, no markdown fences, no commentary.");
  std::string prompt;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) prompt += '\n';
    prompt += lines[i];
  }
  if (!existing_names.empty()) {
    Json shown = Json::array();
    // The cap bounds the prompt. A name past the first 80 can still be reused by the model and is
    // caught by the collision step of create_factory_voice_plan.
    for (std::size_t i = 0; i < existing_names.size() && i < 80; ++i) {
      shown.push_back(existing_names[i]);
    }
    prompt += "\n\nAlready used display names (do NOT reuse these): " + json_text::dumps(shown);
  }
  return prompt;
}

std::string seed_user_prompt(const std::vector<std::string>& languages,
                             std::int64_t count_per_language,
                             const std::vector<std::string>& assigned_genders,
                             const std::vector<std::vector<std::string>>& assigned_style_tags) {
  std::string joined;
  for (std::size_t i = 0; i < languages.size(); ++i) joined += (i ? ", " : "") + languages[i];
  std::string genders;
  for (std::size_t i = 0; i < assigned_genders.size(); ++i) {
    // Numbering starts at 1 here while the answer is indexed from 0: Voice 1 is entry 0, and
    // _llm_generate_seeds writes the assignments back by that position.
    genders += (i ? ", " : "") + std::string("Voice ") + std::to_string(i + 1) + ": " +
               assigned_genders[i];
  }
  std::string styles;
  for (std::size_t i = 0; i < assigned_style_tags.size(); ++i) {
    std::string pair;
    for (std::size_t j = 0; j < assigned_style_tags[i].size(); ++j) {
      pair += (j ? ", " : "") + assigned_style_tags[i][j];
    }
    styles += (i ? "\n" : "") + std::string("Voice ") + std::to_string(i + 1) + ": " + pair;
  }
  const std::int64_t total = static_cast<std::int64_t>(languages.size()) * count_per_language;
  return "Generate " + std::to_string(count_per_language) +
         " factory voice seeds for each language: " + joined + ". Total: " + std::to_string(total) +
         " voices.\n\nGender assignment (use these exact values):\n" + genders +
         "\n\nStyle tag assignment (use these exact values, 2 tags per voice):\n" + styles;
}

// Accepts an array, an object that wraps one under a known key, or a bare record if one is
// expected. The keys are tried in order, so with both voices and data present, voices wins.
Json _coerce_seed_payload(const Json& payload, std::int64_t expected_total) {
  if (payload.is_array()) return payload;
  if (payload.is_object()) {
    for (const char* key : {"voices", "voice_sounds", "seeds", "data"}) {
      const auto found = payload.find(key);
      if (found != payload.end() && found->is_array()) return *found;
    }
    if (expected_total == 1) return Json::array({payload});
  }
  throw std::invalid_argument("LLM did not return factory voice seed records");
}

Json read_seed_answer(std::string_view response, std::int64_t expected_total) {
  // Models tend to wrap JSON in a code fence, so it is taken off before parsing. Text that still
  // isn't JSON throws, and _generate_seeds_via_llm turns that into a retryable failure.
  const std::string text = strip_fence(ut::strip(response), {U"json"});
  return _coerce_seed_payload(Json::parse(text), expected_total);
}

std::vector<Json> _llm_generate_seeds(const PlanTextai& textai,
                                      const std::vector<std::string>& languages,
                                      std::int64_t count_per_language,
                                      const std::vector<std::string>& existing_names,
                                      std::string_view engine_model_id) {
  // Two languages with 3 voices each make 6. Genders and styles are drawn up for that number
  // before the request, so the prompt and the finished seeds share one assignment.
  const std::int64_t total = static_cast<std::int64_t>(languages.size()) * count_per_language;
  const bool is_omnivoice = engine_model_id == OMNIVOICE_MODEL_ID;
  const auto genders = assign_genders(total);
  const auto styles = assign_style_tags(total);
  const auto started_at = Clock::now();
  const std::string response = textai.first_chat(
      chat_messages(seed_system_prompt(total, count_per_language, existing_names, engine_model_id),
                    seed_user_prompt(languages, count_per_language, genders, styles)),
      Json{{"temperature", SEED_TEMPERATURE}});
  Json styles_list = Json::array();
  for (const auto& pair : styles) styles_list.push_back(pair);
  log::get()->info(
      "factory_voice.llm_seed_request.completed engine={} elapsed_ms={} assigned_genders={} "
      "assigned_styles={} length={} preview={}",
      engine_model_id, elapsed_ms(started_at), list_form(genders), json_text::py_str(styles_list),
      ut::to_u32(response).size(), ut::truncate_code_points(response, 500));

  Json entries = read_seed_answer(response, total);
  static const char* const required[] = {"display_name", "language", "reference_text",
                                         "design_prompt", "summary"};
  std::vector<Json> valid;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    Json& seed = entries[index];
    // A skipped entry still uses up its index, so the later entries keep the gender and style that
    // the prompt gave to their number.
    if (!seed.is_object()) continue;
    bool complete = true;
    for (const char* key : required) complete = complete && seed.contains(key);
    if (!complete) continue;
    seed["language"] = _canonical_factory_language(seed["language"]);
    // Entries past the requested number have no assignment. They are still worked through, because
    // they can fill in for earlier ones that get rejected.
    const bool assigned = static_cast<std::int64_t>(index) < total;
    if (assigned) {
      // The assigned values replace what the model wrote, so the balance holds even if it ignored
      // the prompt.
      seed["gender"] = genders[index];
      seed["style_tags"] = styles[index];
    } else {
      if (!seed.contains("gender")) seed["gender"] = "Female";
      const Json tags =
          seed.contains("style_tags") ? seed["style_tags"] : Json::array({"Clear", "Professional"});
      // Tags the model chose itself are clamped to the canonical ones; anything but an array gives
      // way to the default pair.
      seed["style_tags"] = tags.is_array()
                               ? Json(_clamp_to_canonical_style_tags(tags.get<std::vector<Json>>()))
                               : Json::array({"Clear", "Professional"});
    }
    // Needs the canonical language and the gender set above. Of the steps that follow, language
    // comes before length so that a translated text is trimmed too.
    seed["display_name"] = _normalize_seed_display_name(textai, seed);
    if (!_normalize_seed_reference_language(textai, seed)) continue;
    _normalize_seed_reference_length(seed);
    if (!_normalize_seed_summary_language(textai, seed)) continue;
    if (is_omnivoice) {
      for (const char* key : {"omnivoice_age_tag", "omnivoice_pitch_tag", "omnivoice_accent_tag",
                              "omnivoice_special_tag"}) {
        const Json& value = value_of(seed, key);
        // A model may write null or none as a word. Those and the empty string become a real null,
        // which the copy below drops.
        const std::string lowered = value.is_null() ? "" : ut::lower(text_form(value));
        seed[key] = (value.is_null() || lowered == "null" || lowered == "none" || lowered.empty())
                        ? Json(nullptr)
                        : Json(text_form(value));
      }
      // The assigned pair has its age tag first, and that one replaces the model's so that both
      // fields agree.
      if (assigned) {
        for (const auto& tag : styles[index]) {
          if (contains(AGE_TAGS, tag)) {
            seed["omnivoice_age_tag"] = tag;
            break;
          }
        }
      }
    }
    Json kept = Json::object();
    for (const auto& [key, value] : seed.items()) {
      // Nulls are dropped and other values become text, apart from arrays, so later readers deal
      // with two kinds of value.
      if (value.is_null()) continue;
      kept[key] = value.is_array() ? value : Json(text_form(value));
    }
    valid.push_back(std::move(kept));
  }
  // Cut after the rejections: with 4 voices asked for, 6 entries and 1 rejected, 5 remain and the
  // first 4 are kept.
  if (static_cast<std::int64_t>(valid.size()) > total)
    valid.resize(static_cast<std::size_t>(total));
  return valid;
}

SeedBatch _generate_seeds_via_llm(const PlanTextai& textai,
                                  const std::vector<std::string>& languages,
                                  std::int64_t count_per_language,
                                  const std::vector<std::string>& existing_names,
                                  std::string_view engine_model_id) {
  auto logger = log::get();
  // Tested before anything is sent and reported as a 400 that isn't retryable, since asking again
  // can't help until the settings change.
  if (!textai.is_configured()) {
    logger->info("factory_voice.seeds.failed reason=llm_not_configured engine={}", engine_model_id);
    throw OndaraError({.code = "factory_voice_llm_not_configured",
                       .message = "Text AI is required to generate factory voice draft records.",
                       .status_code = 400,
                       .retryable = false,
                       .suggestion = "Configure Settings > Text AI or add a factory voice record "
                                     "manually."});
  }
  const auto started_at = Clock::now();
  std::vector<Json> seeds;
  try {
    seeds =
        _llm_generate_seeds(textai, languages, count_per_language, existing_names, engine_model_id);
  } catch (const OndaraError& error) {
    logger->warn("factory_voice.seeds.failed engine={} code={} message={}", engine_model_id,
                 error.code(), error.message());
    // Passed on unchanged so that its own code and status, or the deadline's type, reach the
    // caller.
    throw;
  } catch (const std::exception& failure) {
    // A C++ exception carries no stack trace: its kind and text in the repr stand for one.
    logger->warn("factory_voice.seeds.failed engine={} error={}", engine_model_id,
                 failure_repr(failure));
    throw seed_generation_failed(std::current_exception());
  }
  Json genders = Json::array();
  for (const auto& seed : seeds) genders.push_back(value_of(seed, "gender"));
  logger->info(
      "factory_voice.seeds.generated source=llm engine={} elapsed_ms={} total={} genders={}",
      engine_model_id, elapsed_ms(started_at), seeds.size(), json_text::py_str(genders));
  return {std::move(seeds), "llm"};
}

}  // namespace detail

PlanResult create_factory_voice_plan(const PlanTextai& textai, const Json& languages,
                                     std::int64_t count_per_language, const Json& engine_model_id) {
  using namespace detail;
  const auto started_at = Clock::now();
  // Checked before any work, so a wrong argument type fails without a request or a change to the
  // store.
  if (!languages.is_array()) throw std::invalid_argument("languages must be a list of texts");
  for (const auto& language : languages) {
    if (!language.is_string()) throw std::invalid_argument("languages must be a list of texts");
  }
  std::vector<std::string> requested;
  for (const auto& language : languages) requested.push_back(_canonical_factory_language(language));
  // Clamped to 1 through 24: 0 becomes 1 and 100 becomes 24.
  const std::int64_t count =
      std::max<std::int64_t>(1, std::min<std::int64_t>(count_per_language, 24));
  const std::string resolved_engine =
      engine_model_id.is_string() && !engine_model_id.get_ref<const std::string&>().empty()
          ? engine_model_id.get<std::string>()
          : std::string(QWEN3_TTS_VOICE_DESIGN_MODEL_ID);
  const auto supported = _supported_factory_voice_languages(resolved_engine);
  // No language given means the engine's first two, or its one if it has just one. An engine that
  // declares none gets English and Chinese.
  if (requested.empty()) {
    if (supported.empty()) {
      requested = {"English", "Chinese"};
    } else {
      requested.assign(supported.begin(),
                       supported.begin() + std::min<std::size_t>(2, supported.size()));
    }
  }
  const std::vector<std::string> normalized_languages =
      _validate_factory_voice_languages(requested, resolved_engine);

  stock_voice_shelf::Records existing_records;
  {
    // Held for the read and released before the text AI is asked, so slow requests don't block
    // other users of the store.
    StoreGuard guard;
    existing_records = _read_records();
  }
  std::vector<std::string> existing_names;
  for (const auto& record : existing_records) {
    const Json& name = value_of(record, "display_name");
    if (json_text::truthy(name)) existing_names.push_back(text_form(name));
  }

  SeedBatch batch =
      _generate_seeds_via_llm(textai, normalized_languages, count, existing_names, resolved_engine);

  std::set<std::string> taken(existing_names.begin(), existing_names.end());
  try {
    const config::SidecarConfig config = config::load_config();
    for (const auto& preset : voices::preset_voice_assets(config)) {
      const Json& name = value_of(preset, "display_name");
      if (json_text::truthy(name)) taken.insert(text_form(name));
    }
  } catch (const std::exception&) {
    // Only staging and batch names are guarded then.
  }
  for (auto& seed : batch.seeds) {
    const std::string name = plain_read(seed, "display_name");
    // For two seeds named Luna Story the first keeps a free name and the second is replaced,
    // because each final name is added before the next seed is looked at.
    if (taken.count(name)) {
      seed["display_name"] = _replace_colliding_name(
          textai, name, plain_read(seed, "language"), plain_read(seed, "gender"),
          std::vector<std::string>(taken.begin(), taken.end()));
    }
    taken.insert(plain_read(seed, "display_name"));
  }

  // The records are built in full before anything is stored, so one incomplete seed leaves the
  // store as it was.
  stock_voice_shelf::Records records;
  for (const auto& seed : batch.seeds) {
    for (const char* key :
         {"display_name", "language", "reference_text", "design_prompt", "summary"}) {
      // A seed without a required key (a null the text AI gave is dropped before)
      // fails as a seed generation failure, 502 and retryable with the text-AI suggestion,
      // not as an unexpected engine error: the text AI's answer is at fault, and asking again
      // can give a whole seed.
      if (!seed.contains(key)) throw seed_generation_failed();
    }
    PayloadFields fields;
    fields.display_name = plain_read(seed, "display_name");
    fields.language = plain_read(seed, "language");
    fields.reference_text = plain_read(seed, "reference_text");
    fields.design_prompt = plain_read(seed, "design_prompt");
    fields.summary = plain_read(seed, "summary");
    const auto optional = [&](const char* key) {
      const auto text = _normalize_optional_text(value_of(seed, key));
      return text ? Json(*text) : Json(nullptr);
    };
    fields.gender = optional("gender");
    Json tags = Json::array();
    for (const auto& tag : _normalize_tags(value_of(seed, "style_tags"))) tags.push_back(tag);
    fields.style_tags = tags;
    fields.reference_text_zh = optional("reference_text_zh");
    fields.engine_model_id = resolved_engine;
    fields.omnivoice_age_tag = optional("omnivoice_age_tag");
    fields.omnivoice_pitch_tag = optional("omnivoice_pitch_tag");
    fields.omnivoice_accent_tag = optional("omnivoice_accent_tag");
    fields.omnivoice_special_tag = optional("omnivoice_special_tag");
    records.push_back(create_factory_voice_staging_record_payload(fields));
  }

  // The last point at which a late plan can still end without having stored anything.
  textai.check_deadline();
  {
    StoreGuard guard;
    // Read again because the store may have changed during the requests. Appending to the earlier
    // copy would wipe out records added since.
    stock_voice_shelf::Records stored = _read_records();
    stored.insert(stored.end(), records.begin(), records.end());
    _write_records(stored);
  }
  log::get()->info(
      "factory_voice.plan.completed source={} engine={} elapsed_ms={} languages={} "
      "count_per_language={} records={}",
      batch.generation_source, resolved_engine, elapsed_ms(started_at),
      list_form(normalized_languages), count, records.size());
  Json answer = Json::array();
  for (auto& record : records) answer.push_back(std::move(record));
  return {std::move(answer), batch.generation_source};
}

}  // namespace ondara::sidecar::stock_voice_planner
