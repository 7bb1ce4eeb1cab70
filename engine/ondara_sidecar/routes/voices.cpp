/*
 * Serves the voice library: listing with filters, editing, deleting and cloning, and it wires the
 * design and preview handlers that live in the detail namespace. Each handler parses its request
 * into a typed payload or filter set and leaves storage to voice_vault. Edits, deletes and clones
 * here take the one library edit mutex before they touch the store, and a name check has to happen
 * under that same lock as the write that follows it. Voice lists come from current_voices at the
 * time of the request, and a missing voice is turned from VoiceNotFound into a 404.
 */
#include "ondara_sidecar/routes/voices.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/media_edits/media_splice.hpp"
#include "ondara_sidecar/routes/transcription.hpp"
#include "ondara_sidecar/routes/voice_imports.hpp"
#include "ondara_sidecar/routes/voices_detail.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/voice_library/voice_kinds.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

using voice_kinds::VoiceListFilters;

// Collects a parameter that may be repeated: ?source_type=preset&source_type=factory gives both
// values, and an absent name gives an empty list.
std::vector<std::string> query_values(const http::Request& request, const std::string& name) {
  std::vector<std::string> values;
  const auto [first, last] = request.query.equal_range(name);
  for (auto it = first; it != last; ++it) values.push_back(it->second);
  return values;
}

// The list view of the request; anything but "full" or "slim" fails validation.
std::string list_view_of(const http::Request& request) {
  const std::optional<std::string> view = request.query_param("view");
  // A missing parameter means "full". The comparison is exact, so "Slim" is refused.
  if (!view || *view == "full" || *view == "slim") return view.value_or("full");
  throw http::ValidationError(ordered_json::array({{{"type", "enum"},
                                                    {"loc", ordered_json::array({"query", "view"})},
                                                    {"msg", "Input should be 'full' or 'slim'"},
                                                    {"input", *view},
                                                    {"ctx", {{"expected", "'full' or 'slim'"}}}}}));
}

VoiceListFilters filters_of(const http::Request& request) {
  VoiceListFilters filters;
  // Left unset when the parameter is absent, because applied_filters_of takes a set value, even an
  // empty one, as a filter in force.
  if (request.query.contains("source_type")) {
    filters.source_types =
        voice_kinds::normalize_voice_list_source_types(query_values(request, "source_type"));
  }
  filters.primary_language = request.query_param("primary_language");
  filters.gender = request.query_param("gender");
  filters.status = request.query_param("status");
  return filters;
}

// Holds only the filters in force, so ?gender=female alone gives {"gender": "female"}. The result
// is used twice: list_voices skips filtering when it is empty, and the response is built with it.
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
  // View and filters are read before the voice list is fetched, so a bad view is refused without
  // that work.
  const std::string list_view = list_view_of(request);
  const VoiceListFilters filters = filters_of(request);
  ordered_json voices = current_voices(std::nullopt);
  const ordered_json applied = applied_filters_of(filters);
  if (!applied.empty()) voices = voice_kinds::filter_voice_assets(voices, filters);
  if (list_view == "slim") {
    // Slimming comes after filtering, so the filters see the voices in full and only the ones kept
    // are converted.
    for (ordered_json& voice : voices) voice = voice_kinds::slim_voice_dict(std::move(voice));
  }
  return http::Response::json(
      voice_kinds::build_voice_list_response(std::move(voices), list_view, applied));
}

OndaraError voice_error(std::string code, int status, std::string message, std::string suggestion) {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .type = "invalid_request_error",
                      .status_code = status,
                      .suggestion = std::move(suggestion)});
}

// `cause` carries the caught VoiceNotFound along inside the 404; it stays null when there is no
// earlier exception to keep.
OndaraError voice_not_found(const std::string& voice_id, std::exception_ptr cause = nullptr) {
  OndaraErrorArgs args{.code = "voice_not_found",
                       .message = "Voice asset '" + voice_id + "' was not found.",
                       .type = "invalid_request_error",
                       .status_code = 404,
                       .suggestion = "Refresh the Voices library and try again.",
                       .cause = std::move(cause)};
  return OndaraError(std::move(args));
}

using support::optional_text;

// A non-empty text trimmed; absent and empty give absent.
std::optional<std::string> trimmed_field(const std::optional<std::string>& value) {
  // The test is for empty, not blank: "" gives absent, while "  " is trimmed to a present "".
  if (!value || value->empty()) return std::nullopt;
  return unicode_text::strip(*value);
}

// Trimmed, without blanks and repeats, at most 8.
std::vector<std::string> prepared_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  for (const std::string& tag : tags) {
    std::string trimmed = unicode_text::strip(tag);
    // Repeats are found after trimming and with case kept, so {"warm", " warm", "Warm"} gives
    // {"warm", "Warm"}.
    if (trimmed.empty() || std::find(kept.begin(), kept.end(), trimmed) != kept.end()) continue;
    kept.push_back(std::move(trimmed));
    // The limit counts the tags kept, so blanks and repeats use up no place; tags after the eighth
    // kept one are dropped without an error.
    if (kept.size() == 8) break;
  }
  return kept;
}

http::Response update_voice(http::Request& request,
                            const app_providers::CurrentVoices& current_voices) {
  const std::string voice_id = request.path_param("voice_id");
  const auto payload = schemas::VoiceAssetUpdateRequest::from_json(request.json_body());
  // Set before the lock and the checks, so a refused edit still carries the values that were asked
  // for. Fields missing from the request appear as null.
  audit::set_audit_context(
      request, "voice.update",
      ordered_json{
          {"voice_id", voice_id},
          {"display_name", support::optional_text(payload.display_name)},
          {"gender", support::optional_text(payload.gender)},
          {"language", support::optional_text(payload.language)},
          {"style_tags", payload.style_tags ? ordered_json(*payload.style_tags) : ordered_json()}});
  // The name check and the update form one step against other edits.
  std::lock_guard edit(voice_vault::voice_library_edit_mutex());
  // VoiceNotFound can come from the lookup just below or from the update at the end, and both give
  // the same 404. The OndaraErrors thrown in between are not caught here and pass through
  // unchanged.
  try {
    const auto voice = voices::get_voice_asset_by_id(voice_id);
    if (!voice) throw voice_vault::VoiceNotFound(voice_id);
    // Tested before the payload is looked at, so a built-in voice gets this answer even when the
    // update is empty.
    if (voice->source_type == "preset" || voice->source_type == "factory") {
      throw voice_error("voice_update_not_supported", 400,
                        "Built-in voices cannot be edited from Voice Library.",
                        "Edit designed or cloned voices instead.");
    }
    // Presence is what counts, not content: a style_tags list that is present but empty passes and
    // reaches the store as an empty list.
    if (!payload.display_name && !payload.gender && !payload.style_tags && !payload.language) {
      throw voice_error("voice_update_empty", 400,
                        "Provide at least one editable field when updating a voice.",
                        "Set a new name, gender, or one or more style tags.");
    }
    // Has to come before the uniqueness check, which returns without complaint for a blank name.
    if (payload.display_name && unicode_text::strip(*payload.display_name).empty()) {
      throw voice_error("voice_update_invalid_name", 400, "Voice display name must not be blank.",
                        "Enter a non-empty display name.");
    }
    if (payload.display_name) {
      // The voice's own id is excluded, so changing "Nova" to "NOVA" does not clash with itself.
      detail::_ensure_unique_voice_display_name(current_voices(std::nullopt), *payload.display_name,
                                                voice_id);
      // Runs between the name check and the write, with the edit lock still held.
      detail::hold_voice_edit("patch-after-name-check");
    }
    // The name goes on as it was sent. An empty gender or language becomes absent through
    // trimmed_field, the same as a field that was not given.
    voice_vault::VoiceMetadataUpdate update{.display_name = payload.display_name,
                                            .gender = trimmed_field(payload.gender),
                                            .language = trimmed_field(payload.language)};
    // Set only when the request had the field, which keeps "no change asked" apart from an empty
    // list.
    if (payload.style_tags) update.style_tags = prepared_tags(*payload.style_tags);
    return http::Response::json(voice_vault::update_voice_asset_metadata(voice_id, update));
  } catch (const voice_vault::VoiceNotFound&) {
    throw voice_not_found(voice_id, std::current_exception());
  }
}

http::Response delete_voice(http::Request& request) {
  const std::string voice_id = request.path_param("voice_id");
  audit::set_audit_context(request, "voice.delete", ordered_json{{"voice_id", voice_id}});
  // The same lock as for edits and clones, so a voice cannot vanish while one of them is between
  // its check and its write.
  std::lock_guard edit(voice_vault::voice_library_edit_mutex());
  try {
    return http::Response::json(voice_vault::delete_voice_asset(voice_id));
  } catch (const voice_vault::VoiceNotFound&) {
    throw voice_not_found(voice_id, std::current_exception());
  }
}

// Counts characters rather than bytes: "né" takes three bytes in UTF-8 and counts as 2.
std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  unicode_text::for_each_code_point(text, [&](char32_t, std::string_view) { ++count; });
  return count;
}

// A blocking handler: the conversion of the recording runs on the server's worker thread.
http::Response save_voice_clone(http::Request& request,
                                const app_providers::CurrentVoices& current_voices) {
  const auto payload = schemas::VoiceCloneSaveRequest::from_json(request.json_body());
  // The path guard comes first: a refused recording path leaves no audit context.
  const bool permitted = local_key::local_key_matches(request.header(local_key::LOCAL_KEY_HEADER));
  // Receives the path together with the outcome of the key comparison, and any refusal is raised
  // in this call, before the store or the lock is touched.
  media_splice::ensure_raw_media_paths_permitted({{.path = payload.reference_audio_path}},
                                                 permitted, "voice.clone");
  // The reference text enters as a length and a preview of at most 180 code points, not in full.
  // Only the first language is listed, though the store gets them all; the empty test guards
  // front(), which is undefined on an empty container.
  audit::set_audit_context(
      request, "voice.clone",
      ordered_json{
          {"display_name", payload.display_name},
          {"reference_chars", code_point_count(payload.reference_text)},
          {"reference_preview",
           support::optional_text(transcription::_text_preview(payload.reference_text))},
          {"reference_audio_path", payload.reference_audio_path},
          {"origin_kind", payload.origin_kind},
          {"language",
           payload.languages.empty() ? ordered_json() : ordered_json(payload.languages.front())}});
  // Held across the name check and the store, conversion included: the store does not check the
  // name again, so without it two clones (or a clone and a rename) could both pass the check and
  // take one name, and a clear of local data could run beside the half-stored voice. Renames,
  // deletes and design saves wait for the clone meanwhile.
  std::lock_guard edit(voice_vault::voice_library_edit_mutex());
  // No id is excluded, since the new voice has none yet: each voice in the list counts as a
  // possible clash.
  detail::_ensure_unique_voice_display_name(current_voices(std::nullopt), payload.display_name);
  // Failures of the store reach the client as they are: a recording that is not audio is
  // invalid_media, a missing one a plain file failure that the server answers as internal.
  return http::Response::json(
      voice_vault::create_cloned_voice_asset({.display_name = payload.display_name,
                                              .reference_text = payload.reference_text,
                                              .reference_audio_path = payload.reference_audio_path,
                                              .source_audio_note = payload.source_audio_note,
                                              .summary = payload.summary,
                                              .gender = payload.gender,
                                              .style_tags = payload.style_tags,
                                              .origin_model_id = payload.origin_model_id,
                                              .origin_kind = payload.origin_kind,
                                              .languages = payload.languages}));
}

}  // namespace

namespace detail {

// Throws a 409 when a voice in the list has the same name, case ignored. A blank candidate returns
// unchecked, so a caller that forbids blank names must test for that itself. The answer holds only
// as long as the library does not change, which is why callers here hold the edit mutex until
// their write is done.
void _ensure_unique_voice_display_name(const ordered_json& voices, const std::string& display_name,
                                       const std::optional<std::string>& exclude_voice_id) {
  const std::string candidate = unicode_text::strip(display_name);
  if (candidate.empty()) return;
  const std::string folded = unicode_text::casefold(candidate);
  for (const ordered_json& voice : voices) {
    // The id's own text form, untrimmed ("" when null): only an exact match is skipped.
    const ordered_json* id_value = voice_kinds::member(voice, "id");
    // An id that is not a string is compared through its text form, so a numeric 7 is skipped for
    // an excluded id of "7".
    const std::string id = !id_value || id_value->is_null() ? ""
                           : id_value->is_string()          ? id_value->get<std::string>()
                                                            : json_text::py_str(*id_value);
    if (exclude_voice_id && *exclude_voice_id == id) continue;
    const auto existing = voice_kinds::optional_string(voice_kinds::member(voice, "display_name"));
    // With a candidate of " Nova " and a stored "NOVA", both sides fold to "nova" and the error
    // names 'Nova', the trimmed form with its case kept. A voice without a display name never
    // clashes.
    if (existing && unicode_text::casefold(*existing) == folded) {
      throw voice_error("voice_duplicate_name", 409,
                        "Voice name '" + candidate + "' already exists in Voice Library.",
                        "Choose a different voice name before saving.");
    }
  }
}

}  // namespace detail

void register_voice_routes(http::Application& app, app_providers::CurrentConfig current_config,
                           app_providers::CurrentTTSAdapters current_tts_adapters,
                           app_providers::CurrentVoices current_voices,
                           progress::StartIndeterminateJobProgress) {
  register_voice_import_routes(app, current_voices);
  // Bundles copies of the three lookups; the design and preview handlers each capture the bundle
  // by value, so none of them refers back to this call.
  const detail::VoiceRouteLookups lookups{current_config, current_tts_adapters, current_voices};
  app.get("/voices", [current_voices](http::Request& request) {
    return list_voices(request, current_voices);
  });
  app.post("/voices/designs", [lookups](http::Request& request) {
    return detail::save_voice_design(request, lookups);
  });
  app.post("/voices/designs/preview", [lookups](http::Request& request) {
    return detail::preview_voice_design(request, lookups);
  });
  app.post("/voices/clones", [current_voices](http::Request& request) {
    return save_voice_clone(request, current_voices);
  });
  app.patch("/voices/{voice_id}", [current_voices](http::Request& request) {
    return update_voice(request, current_voices);
  });
  // Registered directly, without a lambda, because deleting needs no lookup: the handler works
  // from the path parameter and the store alone.
  app.del("/voices/{voice_id}", delete_voice);
  app.post("/voices/{voice_id}/preview",
           [lookups](http::Request& request) { return detail::preview_voice(request, lookups); });
}

}  // namespace ondara::sidecar::routes
