/*
 * Takes one multipart upload, turns its metadata part into a typed import request, and hands that,
 * the sample's bytes and the names held by built-in voices to voice_intake::import_voice, whose
 * result becomes the JSON answer. The reserved names are worked out from the voice lookup on each
 * request, so nothing is kept between requests.
 */
#include "ondara_sidecar/routes/voice_imports.hpp"

#include <utility>

#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/transcription/formatting.hpp"
#include "ondara_sidecar/voice_library/voice_intake.hpp"
#include "ondara_sidecar/voice_library/voice_kinds.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

using support::optional_text;

http::Response import_voice_clone(http::Request& request,
                                  const app_providers::CurrentVoices& current_voices) {
  // Set with the action alone first, so a request that fails while its form is being read already
  // carries it; the second call adds the details once they are parsed.
  audit::set_audit_context(request, "voice.clone");
  detail::VoiceImportForm form =
      detail::read_voice_import_form(request.header("content-type").value_or(""), request.body());
  const auto payload = voice_intake::VoiceImportRequest::from_json(form.metadata);
  // upload_bytes has to be read here, before the file is moved into import_voice; it is null when
  // the form had no file.
  audit::set_audit_context(
      request, "voice.clone",
      ordered_json{{"display_name", payload.display_name},
                   {"language", payload.language},
                   {"source_artifact_id", support::optional_text(payload.source_artifact_id)},
                   {"upload_bytes", form.file ? ordered_json(form.file->size()) : ordered_json()}});
  const std::set<std::string> reserved = detail::reserved_voice_names(current_voices(std::nullopt));
  return http::Response::json(
      voice_intake::import_voice(payload, std::move(form.file), form.file_media_type, reserved));
}

}  // namespace

namespace detail {

VoiceImportForm read_voice_import_form(std::string_view content_type, std::string_view body) {
  formatting::MultipartFields fields = formatting::_parse_transcription_multipart(
      content_type, body,
      {.require_file = false, .strict = true, .fallback_capability = "voice.clone"});
  const auto metadata = fields.find("metadata");
  if (metadata == fields.end()) {
    field_reader::raise_invalid(ordered_json::array({field_reader::problem(
        ordered_json::array({"body", "metadata"}), "Field required", "missing")}));
  }
  // The one JSON body rule of the engine (nesting bound, 422 for anything else).
  http::Request part;
  // The text is moved out of `fields`, so the "metadata" entry must not be read after this line.
  part.preread_body = std::move(metadata->second);
  VoiceImportForm form{.metadata = part.json_body()};
  if (const auto file = fields.find("file"); file != fields.end()) {
    form.file = std::move(file->second);
    form.file_media_type = fields["_file_content_type"];
  }
  return form;
}

std::set<std::string> reserved_voice_names(const ordered_json& voices) {
  std::set<std::string> names;
  for (const ordered_json& voice : voices) {
    const auto source_type =
        voice_kinds::optional_string(voice_kinds::member(voice, "source_type"));
    if (source_type != "preset" && source_type != "factory") continue;
    if (const auto name =
            voice_kinds::optional_string(voice_kinds::member(voice, "display_name"))) {
      // A preset named " Nova " is reserved as "nova"; names that differ only in case or outer
      // blanks share one entry.
      names.insert(unicode_text::casefold(unicode_text::strip(*name)));
    }
  }
  return names;
}

}  // namespace detail

void register_voice_import_routes(http::Application& app,
                                  app_providers::CurrentVoices current_voices) {
  // The handler holds its own copy of the lookup, so it does not depend on this call's arguments
  // staying alive.
  app.post("/voices/clones/import", [current_voices](http::Request& request) {
    return import_voice_clone(request, current_voices);
  });
}

}  // namespace ondara::sidecar::routes
