#pragma once
// The voice library routes.

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/app_providers.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/progress.hpp"

namespace ondara::sidecar::routes {

// Registers GET /voices, the voice list over the catalogue `current_voices` gives on each request.

void register_voice_routes(
    http::Application& app, app_providers::CurrentConfig current_config,
    app_providers::CurrentTTSAdapters current_tts_adapters,
    app_providers::CurrentVoices current_voices,
    progress::StartIndeterminateJobProgress start_indeterminate_job_progress);

namespace detail {

// The filters of the voice list; an absent member filters nothing.
struct VoiceListFilters {
  std::optional<std::set<std::string>> source_types{};  // lower case
  std::optional<std::string> primary_language{};
  std::optional<std::string> gender{};
  std::optional<std::string> status{};
};

// The known source types among `values` (repeated or comma-separated, any case); absent when
// none is known.
std::optional<std::set<std::string>> normalize_voice_list_source_types(
    const std::vector<std::string>& values);
// The voices that pass every given filter, in order. The source type is compared in lower case,
// the other members exactly; a voice without a filtered member never passes.
nlohmann::ordered_json filter_voice_assets(const nlohmann::ordered_json& assets,
                                           const VoiceListFilters& filters);
// The voice without its reference paths, long scripts and creation time.
nlohmann::ordered_json slim_voice_dict(const nlohmann::ordered_json& voice);

}  // namespace detail

}  // namespace ondara::sidecar::routes
