// The voice design routes of the voice library: the design preview, the design save and the
// replay of a designed voice's preview.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/media_edits/media_splice.hpp"
#include "ondara_sidecar/routes/transcription.hpp"
#include "ondara_sidecar/routes/voices.hpp"
#include "ondara_sidecar/routes/voices_detail.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/transcription/formatting.hpp"
#include "ondara_sidecar/voice_design/voice_sculpt_runs.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::routes {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The audit context of the design preview and of the save carries this id, and so does the raw
// path guard. The replay records "voice.preview" instead.
constexpr const char* kDesignCapability = "tts.voice_design";
// The replay falls back to this model when the stored voice has no origin model id or an empty
// one.
constexpr const char* kDefaultDesignModel = "qwen3-tts-voice-design";

using support::optional_text;

// "['a', 'b']": the model ids that have adapters, in the map's order.
std::string available_models(const adapters::TTSAdapters& adapters) {
  std::string text = "[";
  for (const auto& [model_id, adapter] : adapters) {
    // A length of 1 means that only the opening bracket is there, so the first id gets no comma.
    // An empty map gives "[]".
    if (text.size() > 1) text += ", ";
    text += "'" + model_id + "'";
  }
  return text + "]";
}

// The caller picks the code: a design route reports "voice_design_model_unavailable", the replay
// "voice_preview_model_unavailable". Status, type and suggestion are the same for both.
OndaraError dependency_error(std::string code, std::string message) {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .type = "dependency_error",
                      .status_code = 503,
                      .suggestion = "Install or enable the Voice Design model in Model Library "
                                    "first."});
}

OndaraError request_error(std::string code, int status, std::string message, std::string suggestion,
                          std::exception_ptr cause = nullptr) {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .type = "invalid_request_error",
                      .status_code = status,
                      .suggestion = std::move(suggestion),
                      .cause = std::move(cause)});
}

// The adapter map of the current configuration.
std::shared_ptr<const adapters::TTSAdapters> design_adapters(
    const detail::VoiceRouteLookups& lookups) {
  // Both lookups run on each call, so a request works with the configuration current at that
  // moment. The caller must keep the returned pointer while it uses the map or an iterator into
  // it.
  return lookups.current_tts_adapters(lookups.current_config());
}

// The adapter of a design model; 503 "voice_design_model_unavailable" with its log line
// ("voice_design.<stage>.model_unavailable") when the map has none.
std::shared_ptr<adapters::TTSAdapter> design_adapter(const adapters::TTSAdapters& map,
                                                     const std::string& model_id,
                                                     const char* stage) {
  const auto found = map.find(model_id);
  // The returned pointer shares ownership, so the adapter stays alive even when the map it came
  // from is released.
  if (found != map.end()) return found->second;
  log::get()->error("voice_design.{}.model_unavailable model={} available={}", stage, model_id,
                    available_models(map));
  throw dependency_error("voice_design_model_unavailable",
                         "Voice design model '" + model_id + "' is not available.");
}

// The text-summary members both design audit summaries share.
void add_text_summaries(ordered_json& summary, const std::string& sample_text,
                        const std::string& design_text) {
  // Lengths are counted in code points, not bytes: "é" as the single code point U+00E9 counts 1,
  // although it takes two bytes in UTF-8.
  summary["sample_chars"] = field_reader::code_point_count(sample_text);
  summary["sample_preview"] = support::optional_text(transcription::_text_preview(sample_text));
  summary["design_chars"] = field_reader::code_point_count(design_text);
  summary["design_preview"] = support::optional_text(transcription::_text_preview(design_text));
}

// The audio answer with the artifact's headers and X-Ondara-Model.
http::Response audio_response(const adapters::TTSResult& result,
                              const artifacts::Artifact& artifact, const std::string& model_id) {
  http::Response response;
  response.set_header("Content-Type", result.media_type);
  for (const auto& [name, value] : formatting::_artifact_headers(artifact)) {
    response.set_header(name, value);
  }
  response.set_header("X-Ondara-Model", model_id);
  response.body = result.audio;
  return response;
}

// A header value of the text: control characters become spaces (a header cannot carry line
// breaks), the rest stays raw UTF-8.
std::string header_text(std::string text) {
  for (char& c : text) {
    // Where plain char is signed, a UTF-8 byte such as 0xC3 is -61 and would pass the "< 0x20"
    // test. Without the cast every non-ASCII letter would turn into spaces.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return text;
}

constexpr char kPreviewAgain[] = "Preview the voice again, then save it.";

OndaraError preview_missing(std::exception_ptr cause) {
  return request_error("voice_design_preview_missing", 400,
                       "The approved preview audio is no longer available for saving.",
                       kPreviewAgain, std::move(cause));
}

// Same code as a missing preview, since the remedy is the same, but a message that does not
// claim an existing file is gone.
OndaraError preview_refused() {
  return request_error("voice_design_preview_missing", 400,
                       "Only a preview file in the engine's temporary folder can be saved as a "
                       "designed voice.",
                       kPreviewAgain);
}

// The approved preview file. Only a file inside the engine's temporary artifact folder (links
// resolved), where engine previews and the application's copies lie, is read: a path from
// outside the engine would otherwise copy any file the user can read (the token file, say) into
// the voice library, where it stays as the voice's sample that clients play and speech reads. A
// missing file keeps its failure as the cause; other failures to read a file inside the folder
// are not translated. Pipes and devices there are refused too, since opening one could hold the
// request forever.
std::string read_preview_file(const fs::path& path) {
  std::error_code ec;
  // canonical needs an existing path and resolves links and "..", so the folder check below sees
  // the real target. A link inside the temporary folder that points elsewhere is judged by where
  // it leads.
  const fs::path resolved = fs::canonical(path, ec);
  // not_a_directory arises when a parent in the path is a file, as in "a.wav/b.wav". Nothing can
  // exist there, so it counts as missing too.
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    throw preview_missing(std::make_exception_ptr(std::system_error(ec, path.string())));
  }
  if (ec) throw std::system_error(ec, path.string());
  // The root is resolved as well, because both sides must have the same form to be compared: on
  // macOS "/tmp" is a link to "/private/tmp", and an unresolved root would match no resolved file.
  // The weak form also accepts a root that does not exist yet.
  const fs::path root = fs::weakly_canonical(artifacts::temporary_artifact_root(), ec);
  // When the root could not be resolved there is nothing to compare with, so the preview is
  // refused. The root itself is a folder, not a preview, and is ruled out separately.
  if (ec || !voice_vault::_is_relative_to(resolved, root) || resolved == root) {
    throw preview_refused();
  }
  const fs::file_status status = fs::status(resolved, ec);
  // A failed status query and a directory both pass this line, so that read_file deals with them
  // and its own failure reaches the caller.
  if (!ec && !fs::is_regular_file(status) && !fs::is_directory(status)) throw preview_refused();
  // Reads the resolved path, which is the one checked above, and not the path as it was given.
  return files::read_file(resolved);
}

// The file name's last suffix without its dot, case kept; "wav" without one.
std::string preview_extension(const fs::path& path) {
  // "take.final.WAV" gives "WAV". "clip", "clip." and ".wav" all give "wav": the first and last
  // have no extension by the library's rules, and the second has only a dot, which the size test
  // below catches.
  const std::string suffix = path.filename().extension().string();
  return suffix.size() > 1 ? suffix.substr(1) : "wav";
}

}  // namespace

namespace detail {

// The model id is compared exactly, so an id that differs only in letter case counts as another
// model and keeps its sampling settings.
adapters::TTSRequest _design_tts_request(const schemas::VoiceDesignPreviewRequest& payload,
                                         const std::optional<std::string>& language) {
  return voice_sculpt_runs::design_speech_request(payload, language,
                                                  payload.origin_model_id != "omnivoice");
}

// Copies the generation fields into a preview request, so that both routes build their speech
// request through the same overload. A generation setting added to both payloads must be copied
// here too, or a save would generate without it. The language travels only as the argument; the
// preview's own language member stays unset.
adapters::TTSRequest _design_tts_request(const schemas::VoiceDesignSaveRequest& payload,
                                         const std::optional<std::string>& language) {
  schemas::VoiceDesignPreviewRequest preview;
  preview.sample_text = payload.sample_text;
  preview.design_text = payload.design_text;
  preview.origin_model_id = payload.origin_model_id;
  preview.temperature = payload.temperature;
  preview.top_p = payload.top_p;
  preview.repetition_penalty = payload.repetition_penalty;
  preview.steps = payload.steps;
  preview.cfg_scale = payload.cfg_scale;
  return _design_tts_request(preview, language);
}

// The audit context is set before the adapter lookup, so a request for an unavailable model is
// still recorded with its text summaries. The artifact id can join only after the generation has
// succeeded.
http::Response preview_voice_design(http::Request& request, const VoiceRouteLookups& lookups) {
  const auto payload = schemas::VoiceDesignPreviewRequest::from_json(request.json_body());
  ordered_json summary = {{"mode", "preview"}};
  add_text_summaries(summary, payload.sample_text, payload.design_text);
  summary["language"] = support::optional_text(payload.language);
  audit::set_audit_context(request, kDesignCapability, summary);
  // Held in a local so that the map outlives the generation, even if the configuration changes
  // meanwhile.
  const auto adapters = design_adapters(lookups);
  const std::string& model_id = payload.origin_model_id;
  log::get()->info("voice_design.preview.started model={} language={} sample_chars={}", model_id,
                   payload.language && !payload.language->empty() ? *payload.language : "-",
                   field_reader::code_point_count(payload.sample_text));
  const auto adapter = design_adapter(*adapters, model_id, "preview");
  const auto [result, artifact] = voice_sculpt_runs::generate_design_preview(
      *adapter, _design_tts_request(payload, payload.language));
  audit::add_output_artifact_id(request, artifact.id);
  log::get()->info("voice_design.preview.completed model={} artifact={}", model_id, artifact.id);
  return audio_response(result, artifact, model_id);
}

// Saves a designed voice in one of two ways: from the approved preview file when the payload names
// one, otherwise by generating the sample anew. The checks for path permission, unique name and
// model come before either, so a failed check stops the request before audio is read or generated.
http::Response save_voice_design(http::Request& request, const VoiceRouteLookups& lookups) {
  const auto payload = schemas::VoiceDesignSaveRequest::from_json(request.json_body());
  // The path guard comes first: a refused preview path leaves no audit context.
  const bool permitted = local_key::local_key_matches(request.header(local_key::LOCAL_KEY_HEADER));
  media_splice::ensure_raw_media_paths_permitted({{.path = payload.preview_audio_path}}, permitted,
                                                 kDesignCapability);
  ordered_json summary = {{"mode", "save"}, {"display_name", payload.display_name}};
  add_text_summaries(summary, payload.sample_text, payload.design_text);
  // Only the first language shapes the speech: ["de", "en"] generates with "de", and an empty list
  // with none. The whole payload still goes to the save.
  const std::optional<std::string> language =
      payload.languages.empty() ? std::nullopt : std::optional(payload.languages.front());
  summary["language"] = support::optional_text(language);
  summary["preview_audio_path"] = support::optional_text(payload.preview_audio_path);
  audit::set_audit_context(request, kDesignCapability, summary);
  log::get()->info("voice_design.save.started model={} display_name={}", payload.origin_model_id,
                   payload.display_name);
  // No id is excluded, since the new voice is not in the list yet. Checking here answers a taken
  // name with 409 before a model has to run.
  _ensure_unique_voice_display_name(lookups.current_voices(std::nullopt), payload.display_name);
  // The lookup stands before the branch, so saving approved audio also answers 503 when the model
  // has no adapter, although that branch does not use it. The temporary map lives until the end of
  // this statement; the adapter pointer outlasts it.
  const auto adapter = design_adapter(*design_adapters(lookups), payload.origin_model_id, "save");
  // An empty path means the same as an absent one: generate the sample.
  if (payload.preview_audio_path && !payload.preview_audio_path->empty()) {
    const fs::path path = paths::expand_user(*payload.preview_audio_path);
    const std::string audio = read_preview_file(path);
    // The extension comes from the path as requested, after "~" is expanded, and not from the
    // target of a link.
    return http::Response::json(
        voice_sculpt_runs::save_design_audio(payload, audio, preview_extension(path)));
  }
  return http::Response::json(voice_sculpt_runs::generate_and_save_design(
      *adapter, _design_tts_request(payload, language), payload));
}

// Speaks a designed voice's stored sample text again with its stored design text. The audit
// context comes first, so an unknown id or an unsupported voice is recorded as well.
http::Response preview_voice(http::Request& request, const VoiceRouteLookups& lookups) {
  const std::string voice_id = request.path_param("voice_id");
  audit::set_audit_context(request, "voice.preview", ordered_json{{"voice_id", voice_id}});
  const auto voice = voices::get_voice_asset_by_id(voice_id);
  if (!voice) {
    throw request_error("voice_not_found", 404, "Voice asset '" + voice_id + "' was not found.",
                        "Refresh the Voices library and try again.");
  }
  if (voice->source_type != "designed") {
    throw request_error(
        "voice_preview_not_supported", 400,
        "This preview route currently supports designed voices only.",
        "Preview built-in and cloned voices from the Speech-compatible preview path.");
  }
  // Absent and empty texts are treated alike: either one missing ends in the 400 below, since the
  // replay needs both.
  const std::string sample_text = voice->sample_text.value_or("");
  const std::string design_text = voice->design_text.value_or("");
  if (sample_text.empty() || design_text.empty()) {
    throw request_error("voice_preview_inputs_missing", 400,
                        "Designed voice is missing its preview script or design text.",
                        "Regenerate or resave the designed voice recipe, then try preview again.");
  }
  const auto adapters = lookups.current_tts_adapters(lookups.current_config());
  const std::string model_id = voice->origin_model_id && !voice->origin_model_id->empty()
                                   ? *voice->origin_model_id
                                   : kDefaultDesignModel;
  log::get()->info("voice_design.replay.started voice_id={} model={}", voice_id, model_id);
  // Searches the map directly instead of through design_adapter, because the replay answers with
  // its own error code and message.
  const auto found = adapters->find(model_id);
  if (found == adapters->end()) {
    log::get()->error("voice_design.replay.model_unavailable model={} available={}", model_id,
                      available_models(*adapters));
    throw dependency_error(
        "voice_preview_model_unavailable",
        "Voice design model '" + model_id + "' is not available for designed voice preview.");
  }
  // Only the two stored texts and the model are passed. No language or sampling settings go along,
  // so the replay need not sound exactly like the saved sample.
  const adapters::TTSRequest replay(sample_text, model_id, "default", "wav", 1.0,
                                    {.instructions = design_text});
  const auto [result, artifact] =
      voice_sculpt_runs::generate_design_preview(*found->second, replay, "voice-design-replay");
  audit::add_output_artifact_id(request, artifact.id);
  http::Response response = audio_response(result, artifact, model_id);
  // The display name is free text, so it is cleaned for use in a header: "My\nVoice" is sent as
  // "My Voice".
  response.set_header("X-Ondara-Voice", header_text(voice->display_name));
  return response;
}

void hold_voice_edit(const char* point) {
  const auto folder = paths::env("ONDARA_VOICE_EDIT_TEST_HOLD_DIR");
  if (!folder || folder->empty()) return;
  const fs::path held = fs::path(*folder) / (std::string(point) + ".held");
  const fs::path release = fs::path(*folder) / (std::string(point) + ".release");
  // Written before the wait starts, so a test that sees the file knows the edit has reached this
  // point. For the point "save" the pair is "save.held" and "save.release".
  files::atomic_write(held, "");
  // The steady clock keeps the limit at 30 s even when the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code ec;
  // A failed query counts as "not there", so polling goes on. When the deadline passes, the edit
  // simply continues and no error is raised.
  while (!fs::exists(release, ec) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace detail
}  // namespace ondara::sidecar::routes
