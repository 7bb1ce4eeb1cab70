#include "ondara_sidecar/routes/voices.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/http/response.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

const std::set<std::string, std::less<>> kVoiceListSourceTypes = {"preset", "factory", "cloned",
                                                                  "designed"};
const std::set<std::string, std::less<>> kSlimOmitVoiceKeys = {
    "design_text",       "sample_text",  "reference_text", "reference_audio_path",
    "source_audio_note", "preview_text", "created_at"};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// A member as filter text: missing, null and false-like values give the empty text.
std::string member_text(const ordered_json& voice, const char* name) {
  const auto it = voice.find(name);
  if (it == voice.end() || it->is_null()) return {};
  const ordered_json& value = *it;
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "True" : "";
  if ((value.is_array() || value.is_object()) && value.empty()) return {};
  if (value.is_number() && value == 0) return {};
  return value.dump();
}

using detail::VoiceListFilters;

bool passes(const ordered_json& voice, const VoiceListFilters& filters) {
  if (filters.source_types &&
      !filters.source_types->contains(lower(member_text(voice, "source_type")))) {
    return false;
  }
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

ordered_json build_voice_list_response(ordered_json assets, const std::string& list_view,
                                       const ordered_json& applied_filters) {
  const std::size_t count = assets.size();
  ordered_json body = {{"object", "list"}, {"data", std::move(assets)}, {"count", count}};
  if (list_view == "slim") body["list_view"] = "slim";
  if (applied_filters.is_object() && !applied_filters.empty()) body["filters"] = applied_filters;
  return body;
}

std::vector<std::string> query_values(const http::Request& request, const std::string& name) {
  std::vector<std::string> values;
  const auto [first, last] = request.query.equal_range(name);
  for (auto it = first; it != last; ++it) values.push_back(it->second);
  return values;
}

// The list view of the request; anything but "full" or "slim" fails validation.
std::string list_view_of(const http::Request& request) {
  const std::optional<std::string> view = request.query_param("view");
  if (!view || *view == "full" || *view == "slim") return view.value_or("full");
  throw http::ValidationError(ordered_json::array({{{"type", "enum"},
                                                    {"loc", ordered_json::array({"query", "view"})},
                                                    {"msg", "Input should be 'full' or 'slim'"},
                                                    {"input", *view},
                                                    {"ctx", {{"expected", "'full' or 'slim'"}}}}}));
}

VoiceListFilters filters_of(const http::Request& request) {
  VoiceListFilters filters;
  if (request.query.contains("source_type")) {
    filters.source_types =
        detail::normalize_voice_list_source_types(query_values(request, "source_type"));
  }
  filters.primary_language = request.query_param("primary_language");
  filters.gender = request.query_param("gender");
  filters.status = request.query_param("status");
  return filters;
}

ordered_json applied_filters_of(const VoiceListFilters& filters) {
  ordered_json applied = ordered_json::object();
  if (filters.source_types) {
    applied["source_type"] = ordered_json(*filters.source_types);  // std::set is sorted
  }
  if (filters.primary_language) applied["primary_language"] = *filters.primary_language;
  if (filters.gender) applied["gender"] = *filters.gender;
  if (filters.status) applied["status"] = *filters.status;
  return applied;
}

http::Response list_voices(http::Request& request,
                           const app_providers::CurrentVoices& current_voices) {
  const std::string list_view = list_view_of(request);
  const VoiceListFilters filters = filters_of(request);
  ordered_json voices = current_voices(std::nullopt);
  const ordered_json applied = applied_filters_of(filters);
  if (!applied.empty()) voices = detail::filter_voice_assets(voices, filters);
  if (list_view == "slim") {
    for (ordered_json& voice : voices) voice = detail::slim_voice_dict(voice);
  }
  return http::Response::json(build_voice_list_response(std::move(voices), list_view, applied));
}

}  // namespace

namespace detail {

// Repeated and comma-separated values are equivalent; unknown words are dropped silently.
std::optional<std::set<std::string>> normalize_voice_list_source_types(
    const std::vector<std::string>& values) {
  std::set<std::string> kept;
  for (const std::string& value : values) {
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      const std::string word = lower(trim(rest.substr(0, comma)));
      if (kVoiceListSourceTypes.contains(word)) kept.insert(word);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

ordered_json filter_voice_assets(const ordered_json& assets, const VoiceListFilters& filters) {
  ordered_json kept = ordered_json::array();
  for (const ordered_json& voice : assets) {
    if (passes(voice, filters)) kept.push_back(voice);
  }
  return kept;
}

ordered_json slim_voice_dict(const ordered_json& voice) {
  ordered_json slim = ordered_json::object();
  for (const auto& [key, value] : voice.items()) {
    if (!kSlimOmitVoiceKeys.contains(key)) slim[key] = value;
  }
  return slim;
}

}  // namespace detail

void register_voice_routes(http::Application& app, app_providers::CurrentConfig,
                           app_providers::CurrentTTSAdapters,
                           app_providers::CurrentVoices current_voices,
                           progress::StartIndeterminateJobProgress) {
  app.get("/voices", [current_voices = std::move(current_voices)](http::Request& request) {
    return list_voices(request, current_voices);
  });
}

}  // namespace ondara::sidecar::routes
