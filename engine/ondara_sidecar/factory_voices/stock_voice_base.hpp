#pragma once
// Rules shared by the factory voice tools: the developer switch, the staging folder, record
// statuses, loose field values, ids, timestamps, style tags, languages and voice-design
// instructions.

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/support/data_folders.hpp"

namespace ondara::sidecar::stock_voice_base {

// ONDARA_DEV_TOOLS trimmed and lower-cased is "1", "true", "yes" or "on". Read at every call.
bool dev_tools_enabled();

// The factory-voice staging folder (data_folders::factory_voice_staging_root).
using data_folders::factory_voice_staging_root;

// "draft", "generating", "ready", "approved", "rejected", "published", "failed".
extern const std::set<std::string> FACTORY_VOICE_STATUSES;

namespace detail {

// Loose values are JSON values; null stands for an absent one.
using Loose = nlohmann::ordered_json;

// The member `key` of an object; null when it has none.
const Loose& member(const Loose& object, const char* key);
// Null, false, 0, 0.0, "", [] and {}.
bool is_empty_like(const Loose& value);
// Empty for an empty-like value, a text as it is, anything else by its display text; then
// trimmed of white space.
std::string trimmed_text(const Loose& value);

// The trimmed text; OndaraError "invalid_factory_voice_record" (400) naming the field when empty.
std::string _normalize_required_text(const Loose& value, std::string_view field_name);
// The trimmed text, absent when empty.
std::optional<std::string> _normalize_optional_text(const Loose& value);

// Slug of the display name, "-" and six random hex digits ("voice-" and eight random hex digits
// stand in for an empty slug).
std::string _unique_factory_voice_id(std::string_view display_name);
// ASCII letters and digits of the extension, lower-cased; "wav" when none is left.
std::string _safe_extension(std::string_view extension);
// UTC "YYYY-MM-DDTHH:MM:SS.ffffff+00:00", the fraction left out at zero microseconds.
std::string _now();
std::string _timestamp_text(std::chrono::system_clock::time_point instant);

extern const std::vector<std::string> CANONICAL_STYLE_TAGS;
extern const std::set<std::string> CANONICAL_STYLE_TAG_SET;
// Folded lookup key (lower-case, "_" and "-" as spaces) to canonical tag.
extern const std::map<std::string, std::string> STYLE_TAG_ALIASES;
// Lower-case code or name ("_" as "-") to English language name.
extern const std::map<std::string, std::string> FACTORY_LANGUAGE_NAMES;

extern const std::string QWEN3_MALE_RULE;
extern const std::string QWEN3_FEMALE_RULE;
extern const std::string QWEN3_COMPLETION_RULE;

std::optional<std::string> _canonical_style_tag(const Loose& value);
// Distinct canonical tags in order of first appearance, at most eight; empty unless a list.
std::vector<std::string> _normalize_tags(const Loose& values);
// Canonical tags kept with repeats; "Clear", "Professional" when none is recognised.
std::vector<std::string> _clamp_to_canonical_style_tags(const std::vector<Loose>& tags);
// English language name for a known code or name, else the trimmed text as given.
std::string _canonical_factory_language(const Loose& language);

std::string _qwen3_voice_design_gender_rule(const Loose& gender);
std::string _qwen3_voice_design_generation_instructions(std::string_view design_prompt,
                                                        const Loose& gender = nullptr);

}  // namespace detail
}  // namespace ondara::sidecar::stock_voice_base
