// The agent capability manifest built from the model catalogue.

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/agent/catalog.hpp"
#include "ondara_sidecar/http/body_caps.hpp"
#include "ondara_sidecar/mcp/sound_actions.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::catalog {
using nlohmann::ordered_json;

// Turns a model list into the JSON document agents read to find out what the service can do, and
// derives a shorter view of that document. build_agent_capabilities first works out ids, defaults
// and voices once, in a Derived value, then passes it to the entry builders so that their defaults
// and supported lists agree. The selection helpers scan the same list, prefer models whose
// runtime_readiness says ready, and hand back pointers into it, so the caller's list must stay
// alive and unchanged meanwhile. slim_agent_manifest works on a finished manifest and needs
// neither config nor registry: it filters each capability by key sets and replaces the embedded
// models with a discovery block.
const std::set<std::string> VC_TARGET_SOURCE_TYPES = {"factory", "cloned", "designed"};

namespace {

// The truth of a JSON value as the catalogue reads flags: null, false, 0, "" and empty
// containers are false.
using json_text::truthy;

// A string is returned without quotes, while another JSON type is returned as its serialized form,
// so the number 7 gives the text 7. Calling dump on a string as well would put quotation marks
// into the ids.
std::string as_text(const ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// A member of `object` as text, the empty text when absent, null or empty.
std::string text_member(const ordered_json& object, const char* key) {
  // On a value that is not an object, find returns end, so such a value reads as the empty text
  // instead of throwing. A present 0 or false also reads as empty, because the test is truthiness
  // and not presence.
  const auto it = object.find(key);
  if (it == object.end() || !truthy(*it)) return "";
  return as_text(*it);
}

// Collects the ids of one task in list order. With ready_only false the result is what a request
// may name (supported); with true it is the subset reported as runtime_ready_models.
std::vector<std::string> ids_of_task(const ordered_json& models, const char* task,
                                     bool ready_only) {
  std::vector<std::string> ids;
  for (const ordered_json& model : models) {
    // Without this check a malformed entry would be passed over silently, since find on a
    // non-object just returns end. Throwing makes a broken list fail the whole manifest.
    if (!model.is_object()) throw std::invalid_argument("model list entry is not an object");
    const auto it = model.find("task");
    // A model without a task, or with one that is not a string, simply does not match and is left
    // out.
    if (it == model.end() || *it != task) continue;
    if (ready_only && !_model_runtime_ready(&model)) continue;
    // The id is mandatory once the task matches: at throws when it is absent. A model of another
    // task may lack an id without harm here.
    ids.push_back(as_text(model.at("id")));
  }
  return ids;
}

// Gives the usable voice names of one model in catalogue order; duplicates are kept, and the
// callers sort or merge as they need.
std::vector<std::string> voice_items(const ordered_json& model) {
  std::vector<std::string> voices;
  for (const ordered_json& item : registry::descriptor_items(model, "voices")) {
    // The type test must come first, because get_ref throws when the value is not a string.
    // Entries of other types and empty names are dropped.
    if (item.is_string() && !item.get_ref<const std::string&>().empty()) {
      voices.push_back(item.get<std::string>());
    }
  }
  return voices;
}

// Sorted preset speakers of one model, for the voice_selection block. A model that is absent from
// the list gives an empty list and not an error, so the block can name fixed model ids whatever
// the registry holds.
std::vector<std::string> speakers(const ordered_json& models, const std::string& id) {
  const ordered_json* model = _model_by_id(models, id);
  std::vector<std::string> voices = model ? voice_items(*model) : std::vector<std::string>{};
  std::sort(voices.begin(), voices.end());
  return voices;
}

// Takes the error list by value so that it can be moved into the JSON. The two pairs form an
// object because each inner list starts with a string key.
ordered_json retry(std::vector<std::string> errors, const char* fallback) {
  return {{"retryable_errors", std::move(errors)}, {"fallback", fallback}};
}

// The environment is read at each call, so a manifest reflects the variables as they are when it
// is built. The port is joined as text and is not checked to be a number.
std::string default_base_url() {
  const char* host = std::getenv("ONDARA_HOST");
  const char* port = std::getenv("ONDARA_PORT");
  return std::string("http://") + (host ? host : "127.0.0.1") + ":" + (port ? port : "19280");
}

// Voice rule for speech models that take a managed voice instead of a preset speaker name. The set
// is written as a JSON array in sorted order: cloned, designed, factory.
ordered_json asset_rule() {
  return {{"use_parameter", "voice_asset_id"},
          {"discovery_endpoint", "/voices"},
          {"allowed_source_types", VC_TARGET_SOURCE_TYPES}};
}

// Speech requests accept speed 0.5 to 2.0 (the request model and the conversion route).
ordered_json speed_parameter() {
  // Shared by the speech and the conversion entry so that both announce the same range. These
  // numbers only describe the limit; changing them here does not change what the request code
  // accepts.
  return {{"type", "number"}, {"default", 1.0}, {"minimum", 0.5}, {"maximum", 2.0}};
}

// Values worked out once per manifest and read by several entry builders. default_voice depends on
// default_speech and default_target on targets, so build_agent_capabilities must fill them in that
// order. The default ids are empty when no model has the task, and default_target is empty when no
// voice qualifies.
struct Derived {
  std::vector<std::string> speech_ids, recognition_ids, conversion_ids, all_voices, targets;
  std::string default_speech, default_recognition, default_voice, default_target,
      default_conversion;
  std::vector<std::string> kokoro_speakers, custom_speakers;
};

// Builds the tts.speech entry. Model ids, speakers and targets come from Derived, while
// runtime_ready_models is computed here because it depends on readiness and not just on the task.
ordered_json speech_entry(const ordered_json& models, const Derived& d) {
  // Holds the intersection of the listed speech ids and the two ids named below, in list order. If
  // the list has kokoro and qwen3-tts, the result is qwen3-tts alone; if it has neither of the two
  // ids, the array is empty.
  std::vector<std::string> streaming;
  for (const std::string& id : d.speech_ids) {
    if (id == "qwen3-tts" || id == "qwen3-tts-custom-voice") streaming.push_back(id);
  }
  // Built as a separate value and moved into the entry below. The long enumerations sit under keys
  // such as supported and runtime_ready_models, which SLIM_PARAMETER_KEYS does not contain, so a
  // new enumeration under another key must be weighed against that set.
  ordered_json parameters = {
      {"model",
       {{"type", "string"},
        {"default", d.default_speech},
        {"supported", d.speech_ids},
        {"runtime_ready_models", ids_of_task(models, "tts.speech", true)}}},
      {"voice",
       {{"type", "string"},
        {"default", d.default_voice},
        {"supported", d.all_voices},
        {"description",
         "Preset speaker id for qwen3-tts-custom-voice and kokoro. Not used when voice_asset_id "
         "is set."}}},
      {"voice_asset_id",
       {{"type", "string"},
        {"required", false},
        {"description",
         "Factory, designed, or cloned voice for qwen3-tts, voxcpm, omnivoice, and chatterbox "
         "speech models."},
        {"discovery_endpoint", "/voices"},
        {"allowed_source_types", VC_TARGET_SOURCE_TYPES}}},
      {"response_format",
       {{"type", "string"},
        {"default", "wav"},
        {"supported", {"wav", "mp3", "ogg", "opus", "flac"}}}},
      {"speed", speed_parameter()},
      {"instructions",
       {{"type", "string"},
        {"required", false},
        {"max_chars", 1000},
        {"description", "Optional style instructions for qwen3-tts-custom-voice and voxcpm."}}}};
  // Tells a client, per model, whether to send voice or voice_asset_id. The model ids are fixed
  // here and appear even if the catalogue lacks the model, in which case its preset_speakers is an
  // empty array. A new speech model needs a line of its own to be covered.
  ordered_json selection = {
      {"qwen3-tts-custom-voice",
       {{"use_parameter", "voice"}, {"preset_speakers", d.custom_speakers}}},
      {"qwen3-tts", asset_rule()},
      {"voxcpm", asset_rule()},
      {"kokoro", {{"use_parameter", "voice"}, {"preset_speakers", d.kokoro_speakers}}},
      {"omnivoice", asset_rule()},
      {"chatterbox-turbo", asset_rule()},
      {"chatterbox-multilingual", asset_rule()}};
  // The text limit is stated twice, as input.text_max_chars and as limits.max_text_chars, and both
  // must change together. The recommended defaults receive d.targets because an asset-based
  // default model needs a voice asset and not a preset speaker.
  return {{"id", "tts.speech"},
          {"title", "Text to speech"},
          {"description", "Generate speech audio from text through the local Ondara service."},
          {"sync", true},
          {"endpoint", "/v1/audio/speech"},
          {"streaming_endpoint", "/v1/audio/speech/stream"},
          {"streaming_supported", true},
          {"streaming_models", streaming},
          {"methods", {"POST"}},
          {"recommended_defaults",
           _recommended_tts_defaults(models, d.default_speech, d.default_voice, d.targets)},
          {"input",
           {{"text_max_chars", 2000},
            {"formats", {"text/plain"}},
            {"body", {{"kind", "json"}, {"content_type", "application/json"}}},
            {"parameters", std::move(parameters)},
            {"voice_selection", std::move(selection)}}},
          {"output", {{"formats", {"audio/wav"}}, {"artifact_reference", "response_headers"}}},
          {"limits",
           {{"max_text_chars", 2000},
            {"auto_segment_threshold_chars", 200},
            {"streaming", false},
            {"async_jobs", true},
            {"async_job_endpoint", "/v1/jobs/audio/speech"},
            {"async_idempotency_query", "idempotency_key"}}},
          {"requires_user_consent", false},
          {"retry", retry({"service_unavailable", "generation_failed"},
                          "Check /v1/models and select an available TTS model.")}};
}

// Takes no arguments because nothing in the entry depends on the models or the voices. The
// workflow is an array of steps in the order a client goes through them, from creating a project
// to exporting it. The braces in the paths are placeholders for the client to fill in. The slim
// view drops workflow, project_limits and generation, and keeps limits, output and the input
// formats.
ordered_json audiobook_entry() {
  return {
      {"id", "tts.audiobook"},
      {"title", "Long-form audiobook project"},
      {"description",
       "Create and edit a local long-form project, freeze a plan, and run resumable segmented "
       "speech generation."},
      {"sync", false},
      {"endpoint", "/v1/audiobooks"},
      {"methods", {"GET", "POST", "PATCH", "PUT", "DELETE"}},
      {"recommended_defaults", {{"segment_budget", 600}, {"reuse_unchanged_audio", true}}},
      {"workflow",
       {{{"step", "create_or_import"},
         {"endpoints",
          {"/v1/audiobooks", "/v1/audiobooks/imports/preview", "/v1/audiobooks/imports"}}},
        {{"step", "edit_and_configure"},
         {"endpoints",
          {"/v1/audiobooks/{project_id}/chapters", "/v1/audiobooks/{project_id}/settings"}}},
        {{"step", "plan"}, {"endpoint", "/v1/audiobooks/{project_id}/plans"}},
        {{"step", "generate"},
         {"endpoint", "/v1/jobs/audio/audiobook"},
         {"required_header", "Idempotency-Key"}},
        {{"step", "poll_or_control"}, {"endpoint", "/v1/audiobooks/{project_id}/runs/{run_id}"}},
        {{"step", "review_takes"},
         {"endpoint", "/v1/audiobooks/{project_id}/runs/{run_id}/items/{ordinal}/takes"},
         {"selection_endpoint",
          "/v1/audiobooks/{project_id}/runs/{run_id}/items/{ordinal}/selection"}},
        {{"step", "export"},
         {"endpoint", "/v1/jobs/audio/audiobook/export"},
         {"required_header", "Idempotency-Key"}}}},
      {"input",
       {{"formats", {"text/plain", "text/markdown", "application/epub+zip"}},
        {"project_limits",
         {{"max_chapter_scalars", 100000},
          {"max_project_scalars", 1000000},
          {"max_chapters", 2000}}},
        {"generation",
         {{"settings_source", "Persist project settings before planning."},
          {"force_regenerate_parameter", "force_regenerate"},
          {"plan_count_fields", {"segments", "reusable_segments", "generate_segments"}}}}}},
      {"output",
       {{"formats", {"audio/mp4", "audio/mpeg", "audio/wav"}},
        {"container_formats", {"m4b", "m4a", "mp3", "wav"}},
        {"artifact_reference", "export.result.audio_artifact_id"},
        {"manifest_reference", "export.result.manifest_artifact_id"},
        {"delivery_preflight_endpoint",
         "/v1/audiobooks/{project_id}/runs/{run_id}/delivery-preflight"}}},
      {"limits",
       {{"streaming", false},
        {"async_jobs", true},
        {"resumable_at_segment_boundaries", true},
        {"api_export_job", true},
        {"export_resumes_after_restart", true}}},
      {"requires_user_consent", false},
      {"retry", retry({"runtime_busy", "dependency_changed", "job_interrupted"},
                      "Create a new plan; valid unchanged audio is reused.")}};
}

// Builds the stt.transcribe entry. Formats and the raw body's content types come from one list, so
// they cannot drift apart, and max_request_bytes is looked up in REQUEST_BODY_LIMITS under the
// same path as the endpoint, so a renamed path must be changed in that table and in both places
// here.
ordered_json transcription_entry(const ordered_json& models, const Derived& d) {
  return {
      {"id", "stt.transcribe"},
      {"title", "Speech to text"},
      {"description", "Transcribe local audio into structured transcript data or subtitle text."},
      {"sync", true},
      {"endpoint", "/v1/audio/transcriptions"},
      {"async_endpoint", "/v1/jobs/audio/transcriptions"},
      {"methods", {"POST"}},
      {"recommended_defaults", _recommended_model_defaults(models, d.default_recognition)},
      {"input",
       {{"formats", SUPPORTED_TRANSCRIPTION_INPUT_FORMATS},
        {"body",
         {{"modes",
           {{{"kind", "multipart"},
             {"fields", {"file"}},
             {"description", "OpenAI-compatible multipart upload."}},
            {{"kind", "raw_audio"},
             {"content_types", SUPPORTED_TRANSCRIPTION_INPUT_FORMATS},
             {"description", "Raw audio bytes with query parameters."}}}}}},
        {"parameters",
         {{"idempotency_key",
           {{"type", "string"},
            {"required", false},
            {"maxLength", 128},
            {"async_only", true},
            {"description", "Replay identical async input with one key."}}},
          {"model",
           {{"type", "string"},
            {"default", d.default_recognition},
            {"supported", d.recognition_ids},
            {"runtime_ready_models", ids_of_task(models, "stt.transcribe", true)}}},
          {"response_format",
           {{"type", "string"},
            {"default", "json"},
            {"supported", {"json", "text", "srt", "vtt"}}}},
          {"language", {{"type", "string"}, {"required", false}}},
          {"timestamp_granularity",
           {{"type", "string"}, {"default", "segment"}, {"supported", {"segment", "unit"}}}},
          {"include_artifacts", {{"type", "boolean"}, {"default", true}}}}}}},
      {"output",
       {{"formats", {"application/json", "text/plain", "application/x-subrip", "text/vtt"}},
        {"artifact_reference", "response_headers"},
        {"timestamp_granularity", {"segment", "unit"}}}},
      {"limits",
       {{"streaming", false},
        {"async_jobs", true},
        {"multipart_upload", true},
        {"max_request_bytes", REQUEST_BODY_LIMITS.at("/v1/audio/transcriptions")}}},
      {"requires_user_consent", false},
      {"retry", retry({"service_unavailable", "transcription_failed"},
                      "Check /v1/models and select an available STT model.")}};
}

// Builds the audio.voice_swap entry. Conversion involves two models, so its recommended defaults
// join two model choices and a target voice in one object.
ordered_json conversion_entry(const ordered_json& models, const Derived& d) {
  // The key argument sets the names, giving conversion_model and conversion_model_ready. With the
  // default key both helper results would use model and model_ready, and the merge below would
  // overwrite the first pair with the second.
  ordered_json defaults =
      _recommended_model_defaults(models, d.default_conversion, "conversion_model");
  const ordered_json transcription =
      _recommended_model_defaults(models, d.default_recognition, "transcription_model");
  // Copies transcription_model and transcription_model_ready behind the conversion pair, since
  // ordered_json appends new keys in the order they are written.
  for (const auto& [key, value] : transcription.items()) defaults[key] = value;
  // Set even when no voice qualifies, in which case it is the empty text. The supported list of
  // the voice_asset_id parameter is empty in the same case, so a client can tell that there is no
  // target to choose.
  defaults["voice_asset_id"] = d.default_target;
  // Audio arrives either as the request body or through source_artifact_id, which is why modes
  // lists two ways in and the parameter text excludes using both. The byte limit is looked up
  // under the endpoint's own path, as in the transcription entry.
  return {
      {"id", "audio.voice_swap"},
      {"title", "Voice conversion"},
      {"description",
       "Convert local audio into a managed target voice using the Chatterbox waveform conversion "
       "model family."},
      {"sync", false},
      {"endpoint", "/v1/jobs/audio/voice-conversion"},
      {"methods", {"POST"}},
      {"recommended_defaults", std::move(defaults)},
      {"input",
       {{"formats", SUPPORTED_AUDIO_INPUT_FORMATS},
        {"body",
         {{"modes",
           {{{"kind", "raw_audio"},
             {"content_types", SUPPORTED_AUDIO_INPUT_FORMATS},
             {"description", "Upload source audio as the request body."}},
            {{"kind", "artifact_reference"},
             {"parameter", "source_artifact_id"},
             {"description",
              "Omit the body and pass source_artifact_id when reusing a prior Ondara "
              "artifact."}}}}}},
        {"parameters",
         {{"idempotency_key",
           {{"type", "string"},
            {"required", false},
            {"maxLength", 128},
            {"description", "Reuse with identical input to replay the same job."}}},
          {"source_artifact_id",
           {{"type", "string"},
            {"required", false},
            {"description",
             "Optional source audio artifact id. Use instead of a raw audio body, not together "
             "with one."}}},
          {"voice_asset_id",
           {{"type", "string"},
            {"required", true},
            {"default", d.default_target},
            {"supported", d.targets},
            {"description",
             "Target factory, designed, or cloned voice with managed reference audio."},
            {"discovery_endpoint", "/voices"},
            {"allowed_source_types", VC_TARGET_SOURCE_TYPES}}},
          {"conversion_model",
           {{"type", "string"},
            {"default", d.default_conversion},
            {"supported", d.conversion_ids}}},
          {"transcription_model",
           {{"type", "string"},
            {"default", d.default_recognition},
            {"supported", d.recognition_ids},
            {"runtime_ready_models", ids_of_task(models, "stt.transcribe", true)}}},
          {"transcription_language", {{"type", "string"}, {"required", false}}},
          {"speech_language", {{"type", "string"}, {"required", false}}},
          {"speed", speed_parameter()}}}}},
      {"output", {{"formats", {"audio/wav"}}, {"artifact_reference", "job.result.artifact"}}},
      {"limits",
       {{"streaming", false},
        {"async_jobs", true},
        {"multipart_upload", false},
        {"max_request_bytes", REQUEST_BODY_LIMITS.at("/v1/jobs/audio/voice-conversion")}}},
      {"requires_user_consent", false},
      {"retry", retry({"voice_swap_failed", "generation_failed", "transcription_failed"},
                      "Check Chatterbox availability and verify that the selected target Voice "
                      "has managed reference audio.")}};
}

// Builds the jobs.events entry, whose event_stream block carries the reading contract: delivery is
// at least once, so a client must deduplicate by job_id and event_id, and the job endpoint settles
// any doubt. since takes precedence over the Last-Event-ID header when both are sent. The slim
// view keeps the transport, cursor, delivery and source of truth, but not the event names,
// heartbeat or recovery text.
ordered_json events_entry() {
  return {
      {"id", "jobs.events"},
      {"title", "Job events"},
      {"description", "Subscribe during long waits instead of tight job polling."},
      {"sync", false},
      {"endpoint", "/v1/jobs/events"},
      {"methods", {"GET"}},
      {"input",
       {{"parameters",
         {{"job_id",
           {{"type", "string"},
            {"required", false},
            {"description",
             "Filter one job; unknown/deleted jobs, or a job_id+task combination that cannot "
             "match, return 404."}}},
          {"task",
           {{"type", "string"},
            {"required", false},
            {"description",
             "Filter by task id, e.g. stt.transcribe; with job_id, a mismatched task returns 404 "
             "instead of an empty stream."}}},
          {"since",
           {{"type", "integer"},
            {"required", false},
            {"description", "Replay after this event cursor; overrides Last-Event-ID."}}}}}}},
      {"output", {{"formats", {"text/event-stream"}}}},
      {"requires_user_consent", false},
      {"event_stream",
       {{"transport", "sse"},
        {"cursor",
         {{"response_field", "id"},
          {"header", "Last-Event-ID"},
          {"query_parameter", "since"},
          {"precedence", "since"},
          {"semantics", "Replay events after the cursor within the in-memory window."}}},
        {"delivery",
         "Terminal statuses completed/failed/canceled are delivered at least once to connected "
         "subscribers; deduplicate by job_id and event_id. On overflow use the resync snapshot "
         "and reconcile via the job endpoint."},
        {"source_of_truth", "/v1/jobs/{job_id}"},
        {"result_in_events", false},
        {"events",
         {{"job_snapshot", "Alignment snapshot on connect or resync; may be truncated."},
          {"job_created", "Job created."},
          {"job_status", "Status transition, including paused and terminal states."},
          {"job_progress", "Progress/result availability; throttled per job (>=0.5s)."},
          {"job_resync", "cursor_expired or consumer_lag; followed by job_snapshot."}}},
        {"heartbeat_seconds", 5},
        {"recovery",
         "SSE is an accelerator, not the source of truth. The buffer resets on sidecar restart. "
         "After disconnect, restart, resync or a truncated snapshot, read known jobs via GET "
         "/v1/jobs/{job_id}, including missed terminal results."}}}};
}

}  // namespace

// Accepts null so that the result of _model_by_id can be passed on unchecked: an unknown model is
// then simply not ready. A missing or malformed runtime_readiness also counts as not ready, never
// as an error.
bool _model_runtime_ready(const ordered_json* model) {
  if (model == nullptr) return false;
  const auto it = model->find("runtime_readiness");
  if (it == model->end() || !it->is_object()) return false;
  const auto ready = it->find("ready");
  // Read by truthiness, so a non-zero number counts as ready just as true does, and null does not.
  return ready != it->end() && truthy(*ready);
}

// Linear search that returns the first match, so with duplicate ids the earlier entry wins. The
// pointer refers into models and is invalid once that list is changed or destroyed; null means
// that no entry has the id.
const ordered_json* _model_by_id(const ordered_json& models, const std::string& model_id) {
  for (const ordered_json& model : models) {
    if (!model.is_object()) throw std::invalid_argument("model list entry is not an object");
    // A model without an id is skipped here. Entries after the match are not looked at, so a
    // malformed one further on goes unnoticed by this function.
    const auto id = model.find("id");
    if (id != model.end() && *id == model_id) return &model;
  }
  return nullptr;
}

// Picks the default in two stages: readiness decides which models compete, then the preference
// order decides among them. With preferences qwen3-tts-custom-voice, qwen3-tts, kokoro and only
// kokoro ready, the answer is kokoro; with none of them ready, qwen3-tts-custom-voice wins if it
// is listed. The empty text means that no model has the task.
std::string _default_model_for_task(const ordered_json& models, const std::string& task,
                                    const std::vector<std::string>& prefer_ids) {
  // Both vectors hold pointers into models in list order, so no descriptor is copied.
  std::vector<const ordered_json*> candidates, ready;
  for (const ordered_json& model : models) {
    if (!model.is_object()) throw std::invalid_argument("model list entry is not an object");
    const auto it = model.find("task");
    if (it == model.end() || *it != task) continue;
    candidates.push_back(&model);
    if (_model_runtime_ready(&model)) ready.push_back(&model);
  }
  // Models that are not ready compete only when none is ready, so a default is still named on an
  // installation where nothing can run yet. Its readiness is reported separately by the
  // _recommended helpers.
  const auto& pool = ready.empty() ? candidates : ready;
  // The preferences form the outer loop, so their order outranks the order of the list. Swapping
  // the loops would return whichever preferred model happens to be listed first.
  for (const std::string& preferred : prefer_ids) {
    for (const ordered_json* model : pool) {
      if (model->contains("id") && model->at("id") == preferred) return as_text(model->at("id"));
    }
  }
  // When no preferred id is in the pool, the first model in list order is taken. Unlike the loop
  // above, which passes over a model without an id, this at throws on one.
  return pool.empty() ? "" : as_text(pool.front()->at("id"));
}

// Chooses the preset voice offered with the default speech model. An unknown model id, including
// the empty one that comes from having no speech model, yields the name default.
std::string _default_preset_voice(const ordered_json& models, const std::string& model_id) {
  const ordered_json* model = _model_by_id(models, model_id);
  if (model == nullptr) return "default";
  std::vector<std::string> voices;
  for (const ordered_json& item : registry::descriptor_items(*model, "voices")) {
    // Names made up of whitespace are rejected, but an accepted name is stored as it stands, not
    // stripped, so it still equals the catalogue's spelling.
    if (item.is_string() && !unicode_text::strip(item.get<std::string>()).empty()) {
      voices.push_back(item.get<std::string>());
    }
  }
  for (const std::string& voice : voices) {
    // The literal name default is a placeholder that gives way to a real speaker: from default,
    // v1, v2 the result is v1. The order is the catalogue's, whereas speakers() sorts, so this
    // need not be the first name shown under preset_speakers.
    if (voice != "default") return voice;
  }
  return "default";
}

// Builds the default speech request as a model, its readiness and the parameter that selects the
// voice. With no speech model at all, the caller's arguments lead to an empty model, model_ready
// false, and voice set to default.
ordered_json _recommended_tts_defaults(const ordered_json& models,
                                       const std::string& default_tts_model,
                                       const std::string& default_tts_voice,
                                       const std::vector<std::string>& reference_voice_asset_ids) {
  ordered_json result = {
      {"model", default_tts_model},
      {"model_ready", _model_runtime_ready(_model_by_id(models, default_tts_model))},
      {"voice_parameter", "voice"}};
  // These models take their default voice from the managed assets. The set is built on the first
  // call and shared by later ones; it is constant, so concurrent calls can read it.
  static const std::set<std::string> kAssetModels = {"qwen3-tts", "omnivoice", "chatterbox-turbo",
                                                     "chatterbox-multilingual"};
  if (kAssetModels.contains(default_tts_model)) {
    result["voice_parameter"] = "voice_asset_id";
    // voice_asset_id is left out when there is no reference voice, although voice_parameter still
    // names it. A client must therefore handle the parameter being named without a value.
    if (!reference_voice_asset_ids.empty()) {
      // The list arrives sorted from _voice_swap_target_voice_ids, so the first element is the
      // lowest id in byte order and does not depend on the order in which the assets were listed.
      result["voice_asset_id"] = reference_voice_asset_ids.front();
    }
  } else if (!default_tts_voice.empty()) {
    result["voice"] = default_tts_voice;
  }
  return result;
}

// The readiness key is derived from model_key: with transcription_model the object holds
// transcription_model and transcription_model_ready. An id that is not in the list is still
// reported, with readiness false.
ordered_json _recommended_model_defaults(const ordered_json& models, const std::string& model_id,
                                         const std::string& model_key) {
  return {{model_key, model_id},
          {model_key + "_ready", _model_runtime_ready(_model_by_id(models, model_id))}};
}

// Filters the voice assets down to those with an accepted source type, a usable status, reference
// audio and a reference text. The tests read the asset's fields only and do not open the audio.
// The result also supplies the default voice asset for speech, so a looser filter here affects
// both entries.
std::vector<std::string> _voice_swap_target_voice_ids(const config::SidecarConfig& config) {
  std::vector<std::string> ids;
  // Kept in a named value because the loop below holds references into it.
  const ordered_json assets = voices::build_voice_assets(config);
  for (const ordered_json& asset : assets) {
    if (!asset.is_object()) throw std::invalid_argument("voice asset is not an object");
    const std::string source = text_member(asset, "source_type");
    if (!VC_TARGET_SOURCE_TYPES.contains(source)) continue;
    const std::string status = text_member(asset, "status");
    // An asset without a status counts as ready; one that states a status must say exactly ready.
    // So a missing or null status passes, while a status such as processing is left out.
    if (!status.empty() && status != "ready") continue;
    // Both the audio path and its text are required; an asset with just one of them is not offered
    // as a target.
    if (text_member(asset, "reference_audio_path").empty() ||
        text_member(asset, "reference_text").empty()) {
      continue;
    }
    // The id is trimmed before use, so one that consists of whitespace becomes empty and is
    // dropped. Duplicate ids are not merged.
    const std::string id = unicode_text::strip(text_member(asset, "id"));
    if (!id.empty()) ids.push_back(id);
  }
  // Callers take front() as the default target, so the order must be fixed and not follow the
  // asset listing.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Returns an array of four entries, to which build_agent_capabilities appends its own five. Only
// the voice design entry depends on models; endpoints looked up in the action table follow that
// table, so they stay in step with the actions of the same name.
ordered_json creative_audio_capabilities(const ordered_json& models) {
  // design holds the models capable of voice design and ready its usable subset, both as pointers
  // into models in list order.
  std::vector<const ordered_json*> design, ready;
  for (const ordered_json& model : models) {
    if (!model.is_object()) throw std::invalid_argument("model list entry is not an object");
    const auto tags = registry::descriptor_items(model, "capability_tags");
    // The tag is compared as a JSON string, so an element of another type just does not match. A
    // model qualifies through this tag or through its task, which lets a model with a different
    // main task take part.
    const bool tagged =
        std::find(tags.begin(), tags.end(), ordered_json("voice_design")) != tags.end();
    const auto task = model.find("task");
    if (tagged || (task != model.end() && *task == "tts.voice_design")) {
      design.push_back(&model);
      if (_model_runtime_ready(&model)) ready.push_back(&model);
    }
  }
  // The choice falls through four steps: qwen3-tts-voice-design if it is ready, else the first
  // ready model, else the first capable model even though it is not ready, else null. If only
  // omnivoice is ready, omnivoice is recommended although the other is listed.
  const ordered_json* preferred = nullptr;
  for (const ordered_json* model : ready) {
    if (model->contains("id") && model->at("id") == "qwen3-tts-voice-design") {
      preferred = model;
      break;
    }
  }
  if (preferred == nullptr && !ready.empty()) preferred = ready.front();
  if (preferred == nullptr && !design.empty()) preferred = design.front();
  const auto& actions = mcp::SOUND_ACTIONS();
  // Gathered by the capability name in the action table, so an action added there under
  // audio.dialogue.project shows up in mcp_verbs without a change here. The text must equal the id
  // of the fourth entry below.
  std::vector<std::string> project_verbs;
  for (const auto& [name, action] : actions) {
    if (action.capability == "audio.dialogue.project") project_verbs.push_back(name);
  }
  // The elements are objects and not key and value pairs, so the outer braces produce a JSON
  // array. A null preferred yields the fixed id with model_ready false. The limits are announced
  // values and enforce nothing here; max_upload_bytes is 16 times 1024 times 1024, or 16 MiB.
  return {
      {{"id", "tts.voice_design"},
       {"title", "Design and save reusable voices"},
       {"description",
        "Generate persistent candidates, then save the exact chosen audio as a Voice Asset."},
       {"sync", false},
       {"endpoint", actions.at("design_voice").endpoint},
       {"methods", {"POST"}},
       {"mcp_verbs", {"design_voice", "save_voice_candidate", "get_voice"}},
       {"recommended_defaults",
        {{"origin_model_id", preferred ? as_text(preferred->at("id")) : "qwen3-tts-voice-design"},
         {"model_ready", _model_runtime_ready(preferred)},
         {"candidate_count", 1}}},
       {"model_input_rules",
        {{"qwen3-tts-voice-design", "Free-form natural-language voice description."},
         {"omnivoice",
          "Only comma-separated supported gender/age/pitch/style/accent/dialect attributes; one "
          "per category. Free-form descriptions are refused."}}},
       {"output",
        {{"artifact_reference", "job.result.candidates[].artifact"},
         {"candidate_reference", "job.result.candidates[].id"},
         {"save_endpoint", actions.at("save_voice_candidate").endpoint},
         {"saved_voice_parameter", "voice_asset_id"}}},
       {"limits",
        {{"max_candidates", 3},
         {"max_sample_chars", 2000},
         {"async_jobs", true},
         {"persistent_candidates", true},
         {"idempotency_key_required", true},
         {"resume_after_restart", false}}},
       {"requires_user_consent", false}},
      {{"id", "tts.speech_segments"},
       {"title", "Multi-role dialogue and local regeneration"},
       {"description",
        "Ordered explicit-role speech. Reuse unchanged audio from a settled job; return per-item "
        "failures."},
       {"sync", false},
       {"endpoint", actions.at("generate_dialogue").endpoint},
       {"methods", {"POST"}},
       {"mcp_verbs", {"generate_dialogue"}},
       {"recommended_defaults",
        {{"persist_segment_artifacts", true},
         {"export", {{"create_merged_audio", true}, {"crossfade_ms", 0}}}}},
       {"output",
        {{"artifact_reference", "job.result.items[].artifact"},
         {"merged_reference", "job.result.merged_artifact"},
         {"manifest_reference", "job.result.manifest_artifact"},
         {"delivery_check", "job.result.delivery_ready"}}},
       {"limits",
        {{"max_items", 200},
         {"max_item_chars", 2000},
         {"async_jobs", true},
         {"one_model_per_batch", true},
         {"persistent_segments_via_mcp", true},
         {"reuse_job_id", true},
         {"resume_after_restart", false},
         {"video_alignment", false},
         {"automatic_speaker_detection", false}}},
       {"requires_user_consent", false}},
      {{"id", "voice.clone"},
       {"title", "Create reusable voices from reference recordings"},
       {"description", "Import a supplied recording/transcript into the shared Voice Library."},
       {"sync", true},
       {"endpoint", actions.at("clone_voice").endpoint},
       {"methods", {"POST"}},
       {"mcp_verbs", {"clone_voice"}},
       {"output", {{"voice_reference", "id"}, {"speech_parameter", "voice_asset_id"}}},
       {"limits",
        {{"sample_min_seconds", 5},
         {"sample_max_seconds", 20},
         {"max_upload_bytes", 16777216},
         {"max_reference_chars", 2000},
         {"reference_text_required", true},
         {"language_required", true},
         {"idempotency_key_required", true},
         {"model_training", false},
         {"automatic_transcription", false}}},
       {"requires_user_consent", false}},
      {{"id", "audio.dialogue.project"},
       {"title", "Durable dialogue projects and selected-take exports"},
       {"description",
        "Save flat roles/cues across Agent sessions. Edit one cue, reuse verified takes, choose "
        "candidates and export an immutable selection snapshot. Explicitly delete a trashed "
        "project to reclaim unshared audio."},
       {"sync", false},
       {"endpoint", "/v1/dialogue-projects"},
       {"methods", {"GET", "POST", "PATCH", "DELETE"}},
       {"mcp_verbs", project_verbs},
       {"output",
        {{"project_reference", "project.id"},
         {"generation_reference", "job.result.items[].take_id"},
         {"export_reference", "job.result.artifact"},
         {"manifest_reference", "job.result.manifest_artifact"}}},
       {"limits",
        {{"max_roles", 32},
         {"max_cues", 200},
         {"max_cue_chars", 2000},
         {"one_model_per_project", true},
         {"revision_required_for_mutation", true},
         {"idempotency_key_required", true},
         {"retained_audio_survives_history_cleanup", true},
         {"resume_after_restart", false},
         {"video_alignment", false},
         {"gui_project_editor", false}}},
       {"requires_user_consent", false}},
  };
}

// Derives the shared values, then assembles nine capability entries in a fixed order, the four
// creative ones first. The models argument is read but never changed; voices for conversion are
// looked up through config, so the result depends on the voice library as well as on the list.
ordered_json build_agent_capabilities(const config::SidecarConfig& config,
                                      const ordered_json& models) {
  Derived d;
  // Taken without the readiness filter, because the supported lists name what the catalogue holds.
  // These calls also throw on a list entry that is not an object, before the voices are collected
  // below.
  d.speech_ids = ids_of_task(models, "tts.speech", false);
  d.recognition_ids = ids_of_task(models, "stt.transcribe", false);
  d.conversion_ids = ids_of_task(models, "audio.voice_swap", false);
  // Merges the voices of the whole list, not just of the speech models. The set removes names
  // shared by several models and leaves the rest sorted.
  std::set<std::string> voices;
  for (const ordered_json& model : models) {
    for (std::string& voice : voice_items(model)) voices.insert(std::move(voice));
  }
  d.all_voices.assign(voices.begin(), voices.end());
  d.targets = _voice_swap_target_voice_ids(config);
  // The preference order decides only among models of equal standing: a ready model outside this
  // list still beats a preferred one that is not ready.
  d.default_speech = _default_model_for_task(models, "tts.speech",
                                             {"qwen3-tts-custom-voice", "qwen3-tts", "kokoro"});
  d.default_recognition =
      _default_model_for_task(models, "stt.transcribe", {"qwen3-asr", "whisper"});
  // Must follow default_speech, since the voice is looked up in that model's own list and not in
  // all_voices.
  d.default_voice = _default_preset_voice(models, d.default_speech);
  // targets must be filled before this line, and the emptiness test is needed because front() on
  // an empty vector is undefined behaviour.
  d.default_target = d.targets.empty() ? "" : d.targets.front();
  d.default_conversion = _default_model_for_task(models, "audio.voice_swap", {"chatterbox-vc"});
  d.kokoro_speakers = speakers(models, "kokoro");
  d.custom_speakers = speakers(models, "qwen3-tts-custom-voice");

  // Starts from the array of four, so the entries appended below come after them in the manifest.
  ordered_json capabilities = creative_audio_capabilities(models);
  capabilities.push_back(speech_entry(models, d));
  capabilities.push_back(audiobook_entry());
  capabilities.push_back(transcription_entry(models, d));
  capabilities.push_back(conversion_entry(models, d));
  capabilities.push_back(events_entry());
  // capabilities is moved, as it is not needed again. The top-level keys must keep their names,
  // because slim_agent_manifest copies several of them by name and writes null for one it cannot
  // find.
  return {
      {"schema_version", "0.2"},
      {"service", "Ondara"},
      {"service_version", ONDARA_ENGINE_VERSION},
      {"base_url", default_base_url()},
      {"runtime_status_endpoint", "/health"},
      {"runtime_fields",
       {{"mlx_busy", "True when the MLX GPU lock is held."},
        {"active_job_id", "Job currently executing on the MLX runtime, if any."},
        {"active_task", "Task id for the active MLX job (e.g. audio.voice_swap)."},
        {"queued_gpu_jobs", "Other queued/processing GPU jobs waiting behind the active one."}}},
      // The document holds its own copy of the list, not the caller's list: nlohmann-json values
      // own their members and cannot share one with another value.
      {"models", models},
      {"capabilities", std::move(capabilities)},
      {"permissions",
       {{"network", "localhost_only"}, {"sensitive_capabilities", ordered_json::array()}}}};
}

namespace detail {

// An allow-list, so a new descriptor key stays out of the slim view until it is added here. Of the
// voice parameter, for example, type, default and description remain while supported goes, which
// is what removes the speaker enumeration.
const std::set<std::string> SLIM_PARAMETER_KEYS = {
    "type",      "default", "required", "description", "discovery_endpoint", "allowed_source_types",
    "max_chars", "minimum", "maximum"};
// input and event_stream are missing on purpose of the design in _slim_capability, which adds
// reduced forms of them itself. Keys found in neither place, such as workflow, do not reach the
// slim view.
const std::set<std::string> SLIM_CAPABILITY_TOP_KEYS = {"id",
                                                        "title",
                                                        "description",
                                                        "sync",
                                                        "endpoint",
                                                        "async_endpoint",
                                                        "streaming_endpoint",
                                                        "streaming_supported",
                                                        "streaming_models",
                                                        "methods",
                                                        "mcp_verbs",
                                                        "recommended_defaults",
                                                        "model_input_rules",
                                                        "output",
                                                        "limits",
                                                        "requires_user_consent",
                                                        "retry"};

}  // namespace detail

namespace {

// Copies the members whose key is in the set, unchanged and with their nested values. The result
// follows the order of the object, not the sorted order of the set, and a key that the object
// lacks is simply absent.
ordered_json kept(const ordered_json& object, const std::set<std::string>& keys) {
  ordered_json result = ordered_json::object();
  for (const auto& [key, value] : object.items()) {
    if (keys.contains(key)) result[key] = value;
  }
  return result;
}

}  // namespace

// A descriptor that is not an object becomes an empty object, which _slim_parameters takes as a
// sign to leave the parameter out.
ordered_json _slim_parameter_value(const ordered_json& descriptor) {
  if (!descriptor.is_object()) return ordered_json::object();
  return kept(descriptor, detail::SLIM_PARAMETER_KEYS);
}

ordered_json _slim_parameters(const ordered_json& parameters) {
  ordered_json result = ordered_json::object();
  if (!parameters.is_object()) return result;
  for (const auto& [name, descriptor] : parameters.items()) {
    ordered_json slim = _slim_parameter_value(descriptor);
    // A parameter is listed only if at least one kept key remains. A descriptor holding nothing
    // but supported would therefore disappear, name included.
    if (!slim.empty()) result[name] = std::move(slim);
  }
  return result;
}

// Keeps how a voice is chosen per model and drops preset_speakers. The kokoro rule shrinks to
// use_parameter voice, while an asset rule keeps all three of its keys.
ordered_json _slim_voice_selection(const ordered_json& selection) {
  ordered_json result = ordered_json::object();
  if (!selection.is_object()) return result;
  for (const auto& [model_id, rule] : selection.items()) {
    if (!rule.is_object()) continue;
    ordered_json slim = ordered_json::object();
    // The contains test is required: operator[] on a const JSON object must not be used with a
    // missing key, as it cannot insert one.
    if (rule.contains("use_parameter")) slim["use_parameter"] = rule["use_parameter"];
    for (const char* key : {"discovery_endpoint", "allowed_source_types"}) {
      // Here a present but empty value is dropped too, so an empty allowed_source_types is
      // omitted, whereas use_parameter above is copied whatever its value.
      if (rule.contains(key) && truthy(rule[key])) slim[key] = rule[key];
    }
    // The model is kept even if none of the three keys was found, with an empty object;
    // _slim_parameters, by contrast, leaves such an entry out.
    result[model_id] = std::move(slim);
  }
  return result;
}

// Rebuilds the input block from five known keys, so anything else, such as the audiobook
// project_limits, is left out. A non-object input gives an empty object.
ordered_json _slim_capability_input(const ordered_json& input) {
  ordered_json result = ordered_json::object();
  if (!input.is_object()) return result;
  for (const char* key : {"text_max_chars", "formats"}) {
    if (input.contains(key)) result[key] = input[key];
  }
  // The body description is copied whole, since it tells a client how to send the request. A body
  // that is not an object is omitted.
  if (input.contains("body") && input["body"].is_object()) result["body"] = input["body"];
  // An absent or empty parameters block adds no key. A non-empty one does, even if the reduction
  // then leaves an empty object.
  if (input.contains("parameters") && input["parameters"].is_object() &&
      !input["parameters"].empty()) {
    result["parameters"] = _slim_parameters(input["parameters"]);
  }
  if (input.contains("voice_selection") && input["voice_selection"].is_object() &&
      !input["voice_selection"].empty()) {
    result["voice_selection"] = _slim_voice_selection(input["voice_selection"]);
  }
  return result;
}

// Filters the top level first, then adds the reduced blocks. As ordered_json appends new keys,
// input and event_stream end up behind the kept keys, whatever their place in the full entry.
ordered_json _slim_capability(const ordered_json& capability) {
  if (!capability.is_object()) return ordered_json::object();
  ordered_json result = kept(capability, detail::SLIM_CAPABILITY_TOP_KEYS);
  if (capability.contains("input")) result["input"] = _slim_capability_input(capability["input"]);
  // Only a capability that has an event_stream object gets the key. The short list below keeps
  // what a client needs to connect, resume and check results.
  if (capability.contains("event_stream") && capability["event_stream"].is_object()) {
    const ordered_json& stream = capability["event_stream"];
    ordered_json slim = ordered_json::object();
    for (const char* key :
         {"transport", "cursor", "delivery", "source_of_truth", "result_in_events"}) {
      if (stream.contains(key)) slim[key] = stream[key];
    }
    result["event_stream"] = std::move(slim);
  }
  return result;
}

// Builds the slim view as a new document and leaves the manifest untouched. It can run on any
// object: absent top-level fields become null and an absent capability list becomes an empty
// array, while a non-object throws.
ordered_json slim_agent_manifest(const ordered_json& manifest) {
  if (!manifest.is_object()) throw std::invalid_argument("agent manifest is not an object");
  ordered_json capabilities = ordered_json::array();
  const auto listed = manifest.find("capabilities");
  if (listed != manifest.end() && listed->is_array()) {
    for (const ordered_json& capability : *listed) {
      // Elements that are not objects are skipped here, because _slim_capability would turn them
      // into empty entries.
      if (capability.is_object()) capabilities.push_back(_slim_capability(capability));
    }
  }
  // Returns a copy of the member, or null when it is missing, so the slim document has the same
  // set of top-level keys for every manifest it accepts.
  const auto copied = [&](const char* key) {
    const auto it = manifest.find(key);
    return it == manifest.end() ? ordered_json(nullptr) : *it;
  };
  // manifest_view lets a client tell this form from the full one. The models are not copied;
  // discovery names the endpoints to query instead, with ready_field giving the path to the flag
  // that _model_runtime_ready reads.
  return {{"manifest_view", "slim"},
          {"schema_version", copied("schema_version")},
          {"service", copied("service")},
          {"service_version", copied("service_version")},
          {"base_url", copied("base_url")},
          {"runtime_status_endpoint", copied("runtime_status_endpoint")},
          {"runtime_fields", copied("runtime_fields")},
          {"discovery",
           {{"models", {{"endpoint", "/v1/models"}, {"ready_field", "runtime_readiness.ready"}}},
            {"voices",
             {{"endpoint", "/voices"},
              {"recommended", "/voices?view=slim&source_type=preset&status=ready"},
              {"filters", {"view", "source_type", "primary_language", "gender", "status"}}}},
            {"languages",
             {{"endpoint", "/v1/languages"},
              {"recommended", "/v1/languages?scope=omnivoice&q=..."},
              {"filters", {"scope", "model", "q", "limit", "offset"}},
              {"note",
               "Use for large catalogs such as OmniVoice; /v1/models keeps those as summary "
               "markers."}}},
            {"runtime", "/health"}}},
          {"capabilities", std::move(capabilities)},
          {"permissions", copied("permissions")}};
}

}  // namespace ondara::sidecar::catalog
