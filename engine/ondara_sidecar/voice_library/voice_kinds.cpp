/*
 * Builds the JSON form of a voice record, trims it to the slim view, filters and wraps lists of
 * records, and normalises loosely typed JSON into texts. A list request would turn its query words
 * into a filter set with normalize_voice_list_source_types, apply filter_voice_assets and wrap the
 * result with build_voice_list_response. The normalisers build on one another: text_form gives the
 * raw text, optional_string trims it and drops blanks, and the list functions apply that to each
 * entry. There is no changing shared state, only two constant sets.
 */
#include "ondara_sidecar/voice_library/voice_kinds.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::voice_kinds {

using nlohmann::ordered_json;

// The text form of a JSON value, as the stored payloads were written by a dynamic language.
std::string text_form(const ordered_json& value) {
  // Texts are returned as they are because dump() would put quotes around them. Numbers, null and
  // containers reach dump(): 3 gives "3", null gives "null".
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  return value.dump();
}

namespace {

// A member as filter text: missing, null and false-like values give the empty text.
std::string member_text(const ordered_json& voice, const char* name) {
  const ordered_json* value = member(voice, name);
  if (value == nullptr || !json_text::truthy(*value)) return {};
  return text_form(*value);
}

// The filter's source types must already be in lower case, as only the voice's side is lowered
// here. A set that is present but empty lets no voice pass.
bool passes(const ordered_json& voice, const VoiceListFilters& filters) {
  if (filters.source_types &&
      !filters.source_types->contains(unicode_text::lower(member_text(voice, "source_type")))) {
    return false;
  }
  // Holds pointers so that no filter text is copied. In the loop *wanted asks whether the filter
  // is given and **wanted is its text.
  const std::pair<const char*, const std::optional<std::string>*> exact[] = {
      {"primary_language", &filters.primary_language},
      {"gender", &filters.gender},
      {"status", &filters.status},
  };
  for (const auto& [name, wanted] : exact) {
    if (*wanted && member_text(voice, name) != **wanted) return false;
  }
  return true;
}

// Tests presence, not content: an empty text is still written.
void put(ordered_json& object, const char* name, std::optional<std::string>&& value) {
  if (value) object[name] = std::move(*value);
}

}  // namespace

const std::set<std::string, std::less<>> _VOICE_LIST_SOURCE_TYPES = {"preset", "factory", "cloned",
                                                                     "designed"};
const std::set<std::string, std::less<>> _SLIM_OMIT_VOICE_KEYS = {
    "design_text",       "sample_text",  "reference_text", "reference_audio_path",
    "source_audio_note", "preview_text", "created_at"};

ordered_json VoiceAsset::to_dict() const& {
  VoiceAsset copy(*this);
  // The std::move selects the overload below. Without it this function would call itself without
  // end. The copy is what gets emptied, so the original keeps its texts.
  return std::move(copy).to_dict();
}

ordered_json VoiceAsset::to_dict() && {
  // Members come out in the order they are assigned here. The 24 places reserved next are the full
  // record: 7 members that are always written and 17 that depend on the voice.
  ordered_json data = ordered_json::object();
  // Room for every member up front: a growing member vector copies its keys.
  data.get_ptr<ordered_json::object_t*>()->reserve(24);
  data["id"] = std::move(id);
  data["object"] = "voice";
  data["display_name"] = std::move(display_name);
  // Copied, not moved, because the preset test below still reads it.
  data["source_type"] = source_type;
  data["kind"] = std::move(kind);
  data["status"] = std::move(status);
  data["languages"] = ordered_json(std::move(languages));
  if (source_type == "preset" && !compatible_model_ids.empty()) {
    data["compatible_model_ids"] = ordered_json(std::move(compatible_model_ids));
  }
  put(data, "primary_language", std::move(primary_language));
  put(data, "runtime_voice_id", std::move(runtime_voice_id));
  put(data, "origin_model_id", std::move(origin_model_id));
  put(data, "origin_kind", std::move(origin_kind));
  put(data, "preview_text", std::move(preview_text));
  put(data, "design_text", std::move(design_text));
  put(data, "sample_text", std::move(sample_text));
  put(data, "reference_text", std::move(reference_text));
  put(data, "reference_audio_path", std::move(reference_audio_path));
  put(data, "source_audio_note", std::move(source_audio_note));
  put(data, "gender", std::move(gender));
  if (!style_tags.empty()) data["style_tags"] = ordered_json(std::move(style_tags));
  put(data, "summary", std::move(summary));
  put(data, "summary_zh", std::move(summary_zh));
  put(data, "voice_description", std::move(voice_description));
  put(data, "created_at", std::move(created_at));
  return data;
}

ordered_json slim_voice_dict(const ordered_json& voice) {
  // The explicit copy is a temporary, which picks the moving overload and leaves the caller's
  // voice unchanged.
  return slim_voice_dict(ordered_json(voice));
}

ordered_json slim_voice_dict(ordered_json&& voice) {
  // Needed before the get_ptr calls, which give null for a value that is no object.
  if (!voice.is_object()) return ordered_json::object();
  auto& members = *voice.get_ptr<ordered_json::object_t*>();
  ordered_json slim = ordered_json::object();
  auto& kept = *slim.get_ptr<ordered_json::object_t*>();
  kept.reserve(members.size());
  // The members are unique already: append them, moving each value.
  for (auto& [key, value] : members) {
    // Appending directly skips the search for an existing key that operator[] would make. The kept
    // values are moved out, so the source voice must not be read afterwards.
    if (!_SLIM_OMIT_VOICE_KEYS.contains(key)) kept.emplace_back(key, std::move(value));
  }
  return slim;
}

ordered_json filter_voice_assets(const ordered_json& assets, const VoiceListFilters& filters) {
  ordered_json kept = ordered_json::array();
  for (const ordered_json& voice : assets) {
    if (passes(voice, filters)) kept.push_back(voice);
  }
  return kept;
}

// Repeated and comma-separated values are equivalent; unknown words are dropped silently.
std::optional<std::set<std::string>> normalize_voice_list_source_types(
    const std::vector<std::string>& values) {
  std::set<std::string> kept;
  for (const std::string& value : values) {
    std::string_view rest = value;
    // Takes one word per round: "cloned, Preset,x" keeps "cloned" and "preset" and drops "x". The
    // last word has no comma, and substr with npos then takes all that is left.
    while (true) {
      const auto comma = rest.find(',');
      const std::string word = unicode_text::lower(unicode_text::strip(rest.substr(0, comma)));
      if (_VOICE_LIST_SOURCE_TYPES.contains(word)) kept.insert(word);
      // Must come before the next line: npos + 1 wraps to 0, so nothing would be removed and the
      // loop would never end.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // Absent instead of an empty set, because as a filter an empty set would reject every voice,
  // while an absent one filters nothing. Input of unknown words only therefore leaves the list
  // unfiltered.
  if (kept.empty()) return std::nullopt;
  return kept;
}

ordered_json build_voice_list_response(ordered_json assets, const std::string& list_view,
                                       const std::optional<ordered_json>& applied_filters) {
  // Taken before the voices are moved into the body, after which the size is no longer that of the
  // list.
  const std::size_t count = assets.size();
  // Assigned, not listed: an initializer list would copy every voice.
  ordered_json body = ordered_json::object();
  body["object"] = "list";
  body["data"] = std::move(assets);
  body["count"] = count;
  if (list_view == "slim") body["list_view"] = "slim";
  if (applied_filters && applied_filters->is_object() && !applied_filters->empty()) {
    body["filters"] = *applied_filters;
  }
  return body;
}

// The pointer refers into the object and is valid only while that object lives unchanged. A member
// holding null gives a pointer to a null value, not a null pointer.
const ordered_json* member(const ordered_json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Other types are accepted through their text form: 3 becomes "3" and false becomes "False", while
// a text of spaces counts as absent.
std::optional<std::string> optional_string(const ordered_json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  std::string text = value->is_string() ? unicode_text::strip(value->get_ref<const std::string&>())
                                        : unicode_text::strip(text_form(*value));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> optional_string(const ordered_json& value) {
  return optional_string(&value);
}

std::optional<std::string> first_language(const ordered_json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  // Skips null and blank entries: [null, " ", "en"] gives "en".
  for (const ordered_json& entry : *value) {
    if (auto text = optional_string(entry)) return text;
  }
  return std::nullopt;
}

std::vector<std::string> normalize_string_list(const ordered_json* value) {
  std::vector<std::string> kept;
  if (value == nullptr || !value->is_array()) return kept;
  for (const ordered_json& entry : *value) {
    auto text = optional_string(entry);
    // Compared after trimming and with case: ["warm", " warm ", "Warm"] gives "warm" and "Warm".
    // The linear search keeps first appearances in their order.
    if (!text || std::find(kept.begin(), kept.end(), *text) != kept.end()) continue;
    kept.push_back(std::move(*text));
  }
  return kept;
}

std::vector<std::string> normalize_style_tags(const ordered_json* value) {
  std::vector<std::string> tags = normalize_string_list(value);
  // Cut after blanks and repeats are gone, so those use up no places: ten entries with three
  // repeats leave seven tags and nothing is cut.
  if (tags.size() > 8) tags.resize(8);
  return tags;
}

}  // namespace ondara::sidecar::voice_kinds
