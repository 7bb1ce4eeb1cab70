#pragma once
// The reference-sample import route: POST /voices/clones/import, a multipart/form-data body with
// a "metadata" part (the import request as JSON) and an optional "file" part (the sample).

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"

namespace ondara::sidecar::routes {

// Registers POST /voices/clones/import; the built-in voices' names come from `current_voices`
// on each request.
void register_voice_import_routes(http::Application& app,
                                  app_providers::CurrentVoices current_voices);

namespace detail {

struct VoiceImportForm {
  nlohmann::ordered_json metadata{};             // the "metadata" part as JSON
  std::optional<std::string> file{};             // the "file" part's bytes
  std::optional<std::string> file_media_type{};  // its media type
};

// Reads the body under its Content-Type value. OndaraError 400 "invalid_multipart" for a body
// that is no well-formed form, 422 "invalid_request" without a "metadata" part or when it is no
// JSON text.
VoiceImportForm read_voice_import_form(std::string_view content_type, std::string_view body);

// The names of the built-in (preset and factory) voices, trimmed and case-folded.
std::set<std::string> reserved_voice_names(const nlohmann::ordered_json& voices);

}  // namespace detail

}  // namespace ondara::sidecar::routes
