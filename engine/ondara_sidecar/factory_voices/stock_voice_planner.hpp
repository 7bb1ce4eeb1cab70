#pragma once
// The factory voice planner: text-AI drafts of new built-in voices appended to the staging
// store, and the one place the factory voice routes take their operations from.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/adapters/omnivoice_speech.hpp"
#include "ondara_sidecar/adapters/qwen3_speak.hpp"
#include "ondara_sidecar/adapters/voxcpm_speech.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_encoding.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_release.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_render.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_samples.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_shelf.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::stock_voice_planner {

using Json = nlohmann::ordered_json;

// Re-exported for the factory voice routes.
using adapters::OMNIVOICE_MODEL_ID;
using adapters::QWEN3_TTS_VOICE_DESIGN_MODEL_ID;
using adapters::VOXCPM_MODEL_ID;
using languages::model_declared_languages;
using stock_voice_base::dev_tools_enabled;
using stock_voice_base::factory_voice_staging_root;
using stock_voice_base::FACTORY_VOICE_STATUSES;
using stock_voice_release::publish_stock_voice_planner;
using stock_voice_release::remove_factory_voice_from_manifest;
using stock_voice_render::generate_stock_voice_encoding;
using stock_voice_samples::generate_preset_sample_text;
using stock_voice_samples::generate_preset_sample_texts_batch;
using stock_voice_samples::generate_preset_voice_audio_single;
using stock_voice_samples::generate_preset_voice_samples;
using stock_voice_samples::kokoro_lang;
using stock_voice_samples::list_preset_voice_samples;
using stock_voice_samples::read_preset_sample_text;
using stock_voice_samples::TextaiDeps;
using stock_voice_shelf::create_factory_voice_staging_record;
using stock_voice_shelf::delete_factory_voice_staging_record;
using stock_voice_shelf::get_factory_voice_staging_record;
using stock_voice_shelf::list_factory_voice_staging;
using stock_voice_shelf::set_factory_voice_staging_status;
using stock_voice_shelf::update_factory_voice_staging_record;
using voices::factory_voice_manifest_path;

// Text-AI options of the planner's four requests.
inline constexpr double SEED_TEMPERATURE = 0.8;
inline constexpr double REPLACEMENT_TEMPERATURE = 0.9;
inline constexpr double NAME_REPAIR_TEMPERATURE = 0.4;
inline constexpr int NAME_REPAIR_MAX_TOKENS = 32;
inline constexpr double TRANSLATION_TEMPERATURE = 0.1;
inline constexpr int TRANSLATION_MAX_TOKENS = 256;

// The application stops waiting for a plan after 240 s; a plan gives up before that.
inline constexpr std::chrono::milliseconds PLAN_DEADLINE{220000};

// A plan past its deadline: 502 "factory_voice_seed_generation_failed", never swallowed by a
// fallback.
class PlanDeadlineExceeded : public OndaraError {
 public:
  PlanDeadlineExceeded();
};

// The text AI of one plan: the route's pair and a deadline counted from construction. Every
// request but the first seed request checks the deadline before it is sent.
class PlanTextai {
 public:
  explicit PlanTextai(TextaiDeps deps, std::chrono::milliseconds deadline = PLAN_DEADLINE);
  bool is_configured() const;
  // Checks the deadline, then asks.
  std::string chat(const Json& messages, const Json& options) const;
  // Asks without the deadline check.
  std::string first_chat(const Json& messages, const Json& options) const;
  // PlanDeadlineExceeded once the deadline has passed.
  void check_deadline() const;

 private:
  TextaiDeps deps_;
  std::chrono::steady_clock::time_point started_at_;
  std::chrono::milliseconds deadline_;
};

struct PlanResult {
  Json records;  // the appended records, in seed order
  std::string generation_source;
};

// Drafts `count_per_language` (clamped to 1..24) new voices per language and appends them to
// the staging store in one write. `languages` is a list of texts; `engine_model_id` is a text
// or null. Nothing is written when any step fails.
PlanResult create_factory_voice_plan(const PlanTextai& textai, const Json& languages,
                                     std::int64_t count_per_language,
                                     const Json& engine_model_id = nullptr);

namespace detail {

using namespace stock_voice_base::detail;
using namespace stock_voice_shelf::detail;

// Languages
std::vector<std::string> _supported_factory_voice_languages(std::string_view engine_model_id);
// The list itself, or OndaraError "factory_voice_language_unsupported" (400).
const std::vector<std::string>& _validate_factory_voice_languages(
    const std::vector<std::string>& languages, std::string_view engine_model_id);

// Seeds
struct SeedBatch {
  std::vector<Json> seeds;
  std::string generation_source;
};
SeedBatch _generate_seeds_via_llm(
    const PlanTextai& textai, const std::vector<std::string>& languages,
    std::int64_t count_per_language, const std::vector<std::string>& existing_names,
    std::string_view engine_model_id = QWEN3_TTS_VOICE_DESIGN_MODEL_ID);
std::vector<Json> _llm_generate_seeds(
    const PlanTextai& textai, const std::vector<std::string>& languages,
    std::int64_t count_per_language, const std::vector<std::string>& existing_names,
    std::string_view engine_model_id = QWEN3_TTS_VOICE_DESIGN_MODEL_ID);
// The seed list of a parsed answer; std::invalid_argument "LLM did not return factory voice seed
// records" otherwise.
Json _coerce_seed_payload(const Json& payload, std::int64_t expected_total);
// The answer without its ```json fences, parsed, then coerced.
Json read_seed_answer(std::string_view response, std::int64_t expected_total);
std::string seed_system_prompt(std::int64_t total, std::int64_t count_per_language,
                               const std::vector<std::string>& existing_names,
                               std::string_view engine_model_id);
std::string seed_user_prompt(const std::vector<std::string>& languages,
                             std::int64_t count_per_language,
                             const std::vector<std::string>& assigned_genders,
                             const std::vector<std::vector<std::string>>& assigned_style_tags);
std::vector<std::string> assign_genders(std::int64_t total);
std::vector<std::vector<std::string>> assign_style_tags(std::int64_t total);
// The age tags and style-only tags of the assignment.
extern const std::vector<std::string> AGE_TAGS;
extern const std::vector<std::string> STYLE_ONLY_TAGS;

// Collisions
std::string _replace_colliding_name(const PlanTextai& textai, const std::string& name,
                                    const std::string& language, const std::string& gender,
                                    const std::vector<std::string>& taken);

// Seed normalisation
std::string _normalize_seed_display_name(const PlanTextai& textai, const Json& seed);
bool _normalize_seed_reference_language(const PlanTextai& textai, Json& seed);
void _normalize_seed_reference_length(Json& seed);
bool _seed_prefers_short_reference(const Json& seed);
bool _normalize_seed_summary_language(const PlanTextai& textai, Json& seed);
std::string _translate_seed_text(const PlanTextai& textai, std::string_view text,
                                 std::string_view target_language, std::string_view field_name);

// Display names
bool _is_productized_chinese_display_name(std::string_view name);
std::string _clean_factory_display_name(std::string_view text);
std::string _fallback_chinese_display_name(const Json& seed);
std::string _clean_non_chinese_display_name(std::string_view text);
bool _has_non_chinese_role_suffix(std::string_view name);
std::string _role_suffix_for_seed(const Json& seed);
std::string _ensure_non_chinese_role_display_name(std::string_view name, const Json& seed);
std::string _fallback_non_chinese_display_name(const Json& seed);

// Scripts and trimming
bool _contains_cjk(std::string_view text);
bool _contains_hiragana_or_katakana(std::string_view text);
bool _contains_hangul(std::string_view text);
bool _contains_cyrillic(std::string_view text);
bool _contains_devanagari(std::string_view text);
bool _text_matches_language(std::string_view text, const Json& language);
std::string _clean_textai_facade(std::string_view text);
std::string _trim_cjk_preview_text(std::string_view text, std::int64_t max_chars);
std::string _trim_word_preview_text(std::string_view text, std::int64_t max_words);

// Name tables
std::vector<std::string> _chinese_display_name_pool(const Json& gender);
std::vector<std::string> _fallback_names_for_language(std::string_view language,
                                                      std::string_view gender = "");

// Fallback seeds: built-in names, texts and style rotations; no text AI.
std::vector<Json> _fallback_generate_seeds(
    const std::vector<std::string>& languages, std::int64_t count_per_language,
    const std::vector<std::string>& existing_names,
    std::string_view engine_model_id = QWEN3_TTS_VOICE_DESIGN_MODEL_ID);
Json _fallback_seed_for_index(std::string_view language, std::int64_t index,
                              const std::set<std::string>& used_names,
                              std::string_view engine_model_id = QWEN3_TTS_VOICE_DESIGN_MODEL_ID,
                              std::string_view assigned_gender = "Female");
std::vector<std::string> _fallback_texts_for_language(std::string_view language);
std::string _summary_for(std::string_view language, const std::vector<std::string>& style_tags,
                         std::string_view gender);
std::string _design_prompt_for(std::string_view language,
                               const std::vector<std::string>& style_tags, std::string_view gender,
                               std::string_view display_name);

// Fixed tables (stock_voice_planner_tables.cpp).
extern const std::vector<std::pair<std::string, std::string>> FALLBACK_STYLES;
extern const std::vector<std::string> OMNIVOICE_LANGUAGES;
extern const std::vector<std::string> CHINESE_POOL_FEMALE;
extern const std::vector<std::string> CHINESE_POOL_OTHER;
extern const std::vector<std::string> CHINESE_ROLE_MARKERS;
extern const std::vector<std::string> ROLE_WORDS;
extern const std::vector<std::pair<std::string, std::string>> ROLE_SUFFIXES;
extern const std::vector<std::string> SHORT_REFERENCE_MARKERS;
extern const std::vector<std::string> SEED_SYSTEM_HEAD;  // lines 1-8
extern const std::string DESIGN_PROMPT_RULE;
extern const std::vector<std::string> OMNIVOICE_DESIGN_RULES;
extern const std::vector<std::string> SEED_SYSTEM_TAIL;  // summary line to the gender rule
std::vector<std::string> fallback_name_row(std::string_view key);

}  // namespace detail
}  // namespace ondara::sidecar::stock_voice_planner
