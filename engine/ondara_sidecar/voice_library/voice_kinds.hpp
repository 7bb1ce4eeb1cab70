#pragma once
// The voice record, its JSON forms, the voice list's filters and envelope, and the text
// normalisers the voice store builds records with. Pure functions, safe on any thread.

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ondara::sidecar::voice_kinds {

// One voice: a preset of a speech engine, a factory voice, or a cloned or designed voice.
struct VoiceAsset {
  std::string id{};
  std::string display_name{};
  std::string source_type{};  // "preset", "factory", "cloned" or "designed"
  std::string kind{};
  std::optional<std::string> runtime_voice_id{};
  std::vector<std::string> compatible_model_ids{};
  std::vector<std::string> languages{};
  std::optional<std::string> primary_language{};
  std::optional<std::string> origin_model_id{};
  std::optional<std::string> origin_kind{};
  std::optional<std::string> preview_text{};
  std::string status{"ready"};
  std::optional<std::string> design_text{};
  std::optional<std::string> sample_text{};
  std::optional<std::string> reference_text{};
  std::optional<std::string> reference_audio_path{};
  std::optional<std::string> source_audio_note{};
  std::optional<std::string> gender{};
  std::vector<std::string> style_tags{};
  std::optional<std::string> summary{};
  std::optional<std::string> summary_zh{};
  std::optional<std::string> voice_description{};
  std::optional<std::string> created_at{};

  bool operator==(const VoiceAsset&) const = default;

  // The JSON form: absent fields left out, empty texts kept; "compatible_model_ids" only for a
  // preset with some, "style_tags" only when there are some.
  nlohmann::ordered_json to_dict() const&;
  // The same, moving the texts out.
  nlohmann::ordered_json to_dict() &&;
};

// The source types the voice list filters by.
extern const std::set<std::string, std::less<>> _VOICE_LIST_SOURCE_TYPES;
// The members the slim view leaves out.
extern const std::set<std::string, std::less<>> _SLIM_OMIT_VOICE_KEYS;

// The filters of the voice list; an absent member filters nothing.
struct VoiceListFilters {
  std::optional<std::set<std::string>> source_types{};  // lower case
  std::optional<std::string> primary_language{};
  std::optional<std::string> gender{};
  std::optional<std::string> status{};
};

// The voice without the members of _SLIM_OMIT_VOICE_KEYS, order kept.
nlohmann::ordered_json slim_voice_dict(const nlohmann::ordered_json& voice);
// The same, taking the voice's members.
nlohmann::ordered_json slim_voice_dict(nlohmann::ordered_json&& voice);
// The voices that pass every given filter, in order. The source type is compared in lower case,
// the other members exactly; a voice without a filtered member never passes.
nlohmann::ordered_json filter_voice_assets(const nlohmann::ordered_json& assets,
                                           const VoiceListFilters& filters);
// The known source types among `values` (repeated or comma-separated, any case); absent when
// none is known.
std::optional<std::set<std::string>> normalize_voice_list_source_types(
    const std::vector<std::string>& values);
// {"object": "list", "data", "count"}, then "list_view": "slim" for the slim view and "filters"
// when `applied_filters` has members.
nlohmann::ordered_json build_voice_list_response(
    nlohmann::ordered_json assets, const std::string& list_view,
    const std::optional<nlohmann::ordered_json>& applied_filters = std::nullopt);

// A value's text form, untrimmed: a text itself, true/false as "True"/"False", anything else as
// JSON.
std::string text_form(const nlohmann::ordered_json& value);
// A value's text form, trimmed; absent for absent, null or blank.
std::optional<std::string> optional_string(const nlohmann::ordered_json* value);
std::optional<std::string> optional_string(const nlohmann::ordered_json& value);
// The first non-blank entry of an array, trimmed; absent for anything else.
std::optional<std::string> first_language(const nlohmann::ordered_json* value);
// The non-blank entries of an array, trimmed, first appearances only; empty for non-arrays.
std::vector<std::string> normalize_string_list(const nlohmann::ordered_json* value);
// normalize_string_list cut to its first 8 texts.
std::vector<std::string> normalize_style_tags(const nlohmann::ordered_json* value);

// The member `name` of an object, or null when absent (or `object` is no object).
const nlohmann::ordered_json* member(const nlohmann::ordered_json& object, const char* name);

}  // namespace ondara::sidecar::voice_kinds
