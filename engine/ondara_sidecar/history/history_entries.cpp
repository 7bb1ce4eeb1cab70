// History entries, the media edits linked to transcriptions, and history pages.

#include <algorithm>
#include <fstream>
#include <sstream>

#include "ondara_sidecar/history/history_work.hpp"

namespace ondara::sidecar::history {
namespace {

// This overload hands a Json value through without a copy; the template below converts literals
// and numbers. Together they let first_non_empty take stored members and plain defaults side by
// side.
const Json& as_json(const Json& value) { return value; }
template <class T>
Json as_json(const T& value) {
  return Json(value);
}

// The first source that is non-empty after coercion, else the last source as coerced.
template <class Coerce, class First>
Json first_non_empty(Coerce coerce, const First& first) {
  return coerce(as_json(first));
}
template <class Coerce, class First, class... Rest>
Json first_non_empty(Coerce coerce, const First& first, const Rest&... rest) {
  // Sources are coerced one at a time, from left to right, stopping at the first that is not
  // empty. For a voice name with no display name but the voice "nova", the result is "nova"; with
  // neither, it is the default "Voice".
  Json value = coerce(as_json(first));
  return is_empty(value) ? first_non_empty(coerce, rest...) : value;
}

Json object_or_empty(const Json& value) { return value.is_object() ? value : Json::object(); }
Json object_or_null(const Json& value) { return value.is_object() ? value : Json(nullptr); }
Json array_or_empty(const Json& value) { return value.is_array() ? value : Json::array(); }

// The artifact's own creation time is preferred; the job's time stands in when the artifact has
// none.
Json created_at_of(const Json& artifact, double created_at) {
  const Json& stored = member(artifact, "created_at");
  return non_empty_text(stored) ? stored : Json(_timestamp_iso(created_at));
}

// A copy of a stored item whose "artifact" is null (added last when it has none).
Json item_without_artifact(const Json& element) {
  Json copy = object_with_room(element.size() + 1);
  // Remembers whether the key was met, so that "artifact" is written once: in its old place if the
  // item had it, otherwise at the end.
  bool seen = false;
  for (auto it = element.begin(); it != element.end(); ++it) {
    const bool artifact = it.key() == "artifact";
    seen = seen || artifact;
    put(copy, it.key().c_str(), artifact ? Json(nullptr) : *it);
  }
  if (!seen) put(copy, "artifact", nullptr);
  return copy;
}

// Fills the members specific to speech. The texts are joined over the requests of the items, but
// voice, model and settings come from the first item that has a request. The collected pointers
// refer into result and are valid only as long as it is.
void speech_block(Json& entry, const Json& result) {
  std::vector<const Json*> requests;
  Json items = Json::array();
  const Json& stored_items = member(result, "items");
  if (stored_items.is_array()) {
    for (const auto& element : stored_items) {
      if (!element.is_object()) continue;
      items.push_back(item_without_artifact(element));
      const Json& request = member(element, "request");
      if (request.is_object()) requests.push_back(&request);
    }
  }
  // Static, because first may refer to it; with no requests the lookups then run against an empty
  // object and the defaults apply.
  static const Json kNoRequest = Json::object();
  const Json& first = requests.empty() ? kNoRequest : *requests.front();
  const auto req = [&first](std::string_view key) -> const Json& { return member(first, key); };
  // Taken here because items is moved into the entry further down, after which its size would no
  // longer be the count.
  const Json item_count = static_cast<std::int64_t>(items.size());
  put(entry, "input_text", _join_request_text(requests, "input"));
  put(entry, "processed_input_text", _join_request_text(requests, "processed_input"));
  put(entry, "model_id", _string_value(req("model")));
  put(entry, "model_ref", _string_value(req("model_ref")));
  put(entry, "voice_id", first_non_empty(_string_value, req("voice"), "default"));
  put(entry, "voice_asset_id", _string_value(req("voice_asset_id")));
  put(entry, "voice_display_name",
      first_non_empty(_string_value, req("voice_display_name"), req("voice"), "Voice"));
  put(entry, "language", _string_value(req("language")));
  put(entry, "instructions", _string_value(req("instructions")));
  put(entry, "text_cleanup", object_or_null(req("text_cleanup")));
  put(entry, "speed", first_non_empty(_float_value, req("speed"), 1.0));
  put(entry, "temperature", _float_value(req("temperature")));
  put(entry, "top_p", _float_value(req("top_p")));
  put(entry, "repetition_penalty", _float_value(req("repetition_penalty")));
  put(entry, "steps", _int_value(req("steps")));
  put(entry, "cfg_scale", _float_value(req("cfg_scale")));
  put(entry, "pace", _float_value(req("pace")));
  put(entry, "exaggeration", _float_value(req("exaggeration")));
  put(entry, "kind", first_non_empty(_string_value, member(result, "kind"), "speech_generation"));
  // Without a stored total the number of items is used, while the completed and failed counts fall
  // back to 0 and are not derived from the items.
  put(entry, "items_total", first_non_empty(_int_value, member(result, "items_total"), item_count));
  put(entry, "items_completed", first_non_empty(_int_value, member(result, "items_completed"), 0));
  put(entry, "items_failed", first_non_empty(_int_value, member(result, "items_failed"), 0));
  put(entry, "items", std::move(items));
  put(entry, "execution_mode", _string_value(member(result, "execution_mode")));
  put(entry, "execution_reason", _string_value(member(result, "execution_reason")));
  put(entry, "manifest_artifact", _artifact_payload(member(result, "manifest_artifact")));
  put(entry, "merged_artifact", _artifact_payload(member(result, "merged_artifact")));
}

// Fills the members specific to transcriptions. For language, model and timestamp granularity,
// what the result reports takes precedence over what the request asked for.
void transcription_block(Json& entry, const Json& result, const Json& request,
                         const PersistedJobRecord* latest_media_edit, bool has_edit_draft) {
  const auto res = [&result](std::string_view key) -> const Json& { return member(result, key); };
  const auto req = [&request](std::string_view key) -> const Json& { return member(request, key); };
  const Json source_artifact = _artifact_payload(res("source_artifact"));
  const Json source_media_path = _string_value(res("source_media_path"));
  // The name comes from the source path first and from the source artifact if the path gives none.
  Json display = _display_name_from_path(source_media_path);
  if (is_empty(display)) display = _artifact_display_name(source_artifact);
  // Stays null without a linked edit, and also becomes null if that edit's artifact has no path,
  // because _media_edit_history_item returns null then.
  Json edited = nullptr;
  if (latest_media_edit && latest_media_edit->result && latest_media_edit->result->is_object()) {
    edited = _media_edit_history_item(latest_media_edit->id, *latest_media_edit->result,
                                      latest_media_edit->created_at, latest_media_edit->updated_at);
  }
  put(entry, "text", _string_value(res("text")));
  put(entry, "language", first_non_empty(_string_value, res("language"), req("language")));
  put(entry, "duration", _float_value(res("duration")));
  put(entry, "model_id", first_non_empty(_string_value, res("model"), req("model")));
  put(entry, "model_ref", _string_value(req("model_ref")));
  put(entry, "timestamp_source", _string_value(res("timestamp_source")));
  put(entry, "timestamp_granularity",
      first_non_empty(_string_value, res("timestamp_granularity"), req("timestamp_granularity")));
  Json segments = array_or_empty(res("segments"));
  // The count must be read before the segments are moved on the next line.
  put(entry, "segment_count", static_cast<std::int64_t>(segments.size()));
  put(entry, "segments", std::move(segments));
  put(entry, "timing_units", array_or_empty(res("timing_units")));
  put(entry, "source_input_media_type", _string_value(res("source_input_media_type")));
  put(entry, "source_media_path", source_media_path);
  put(entry, "source_artifact", source_artifact);
  put(entry, "source_display_name", display);
  put(entry, "edited_media", std::move(edited));
  put(entry, "has_edit_draft", has_edit_draft);
}

// Fills the entry for tasks other than speech generation and transcription. The source name given
// in the request wins over the one derived from the artifact.
void other_block(Json& entry, const Json& result, const Json& request) {
  const auto res = [&result](std::string_view key) -> const Json& { return member(result, key); };
  const auto req = [&request](std::string_view key) -> const Json& { return member(request, key); };
  const Json source_artifact = _artifact_payload(res("source_artifact"));
  Json display = _string_value(req("source_display_name"));
  if (is_empty(display)) display = _artifact_display_name(source_artifact);
  put(entry, "model_id", first_non_empty(_string_value, res("model"), req("conversion_model")));
  put(entry, "model_ref", _string_value(req("conversion_model_ref")));
  put(entry, "pipeline", _string_value(res("pipeline")));
  put(entry, "routing_reason", _string_value(res("routing_reason")));
  put(entry, "target_voice_asset_id", _string_value(req("voice_asset_id")));
  put(entry, "target_voice_display_name",
      first_non_empty(_string_value, req("target_voice_display_name"), "Voice"));
  put(entry, "transcription_model_id", _string_value(req("transcription_model")));
  put(entry, "transcript_text", _string_value(res("text")));
  put(entry, "transcript_language", _string_value(res("language")));
  put(entry, "source_artifact", source_artifact);
  put(entry, "source_display_name", display);
}

// Adds whatever is usable and ignores the rest. Paths on both sides of a comparison go through
// _normalized_path, so they meet in the same form.
void add_link_keys(LinkKeys& keys, const Json& id, const Json& path) {
  if (non_empty_text(id)) keys.ids.insert(id.get<std::string>());
  if (auto normalized = _normalized_path(path)) keys.paths.insert(std::move(*normalized));
}

bool intersects(const std::set<std::string>& a, const std::set<std::string>& b) {
  return std::any_of(a.begin(), a.end(), [&b](const std::string& x) { return b.contains(x); });
}

// The decision of the linking rule once both sets of keys are known (`media` computed lazily).
template <class MediaKeys>
bool linked(const PersistedJobRecord& transcription, const Json& media_result,
            const LinkKeys& transcription_keys, MediaKeys media_keys) {
  const Json& named = member(media_result, "transcription_job_id");
  // Named: linked at once. Named for another transcription: it may still share this source.
  if (non_empty_text(named) && named.get_ref<const std::string&>() == transcription.id) {
    return true;
  }
  if (transcription_keys.ids.empty() && transcription_keys.paths.empty()) return false;
  const LinkKeys& media = media_keys();
  return intersects(transcription_keys.ids, media.ids) ||
         intersects(transcription_keys.paths, media.paths);
}

// Returns nullopt for a file that is missing, unreadable or not valid JSON. Linking then simply
// goes on with the keys found elsewhere.
std::optional<Json> read_json_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  // The false argument turns parse exceptions off; invalid text comes back as a discarded value,
  // which is tested next.
  Json parsed = Json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace

// Returns a reference, either into the record or to a static empty object, so callers can look up
// members without checking for a missing result. It must not outlive the record.
const Json& result_of(const PersistedJobRecord& record) {
  static const Json kEmpty = Json::object();
  return record.result && record.result->is_object() ? *record.result : kEmpty;
}

// For speech, the primary artifact is preferred, then the merged one, then the plain "artifact"
// member; other tasks use just the last.
const Json& _history_artifact_value(const std::string& task_name, const Json& result) {
  if (task_name == "speech_generation") {
    for (const char* key : {"primary_artifact", "merged_artifact"}) {
      const Json& value = member(result, key);
      if (!is_empty(value)) return value;
    }
  }
  return member(result, "artifact");
}

// Decides whether an entry has something to show for itself: purging and _history_records both
// pass over results without an artifact object.
bool _has_history_artifact(const std::string& task_name, const Json& result) {
  return _history_artifact_value(task_name, result).is_object();
}

// Joins the texts with line breaks and skips requests without one: "Hi", none, "Bye" gives
// "Hi\nBye". If there is no text at all the result is null, not an empty string.
Json _join_request_text(const std::vector<const Json*>& requests, std::string_view key) {
  std::string joined;
  bool any = false;
  for (const Json* request : requests) {
    const Json& text = member(*request, key);
    if (!non_empty_text(text)) continue;
    if (any) joined += '\n';
    joined += text.get_ref<const std::string&>();
    any = true;
  }
  return any ? Json(joined) : Json(nullptr);
}

// Builds one entry: six members common to the tasks, then a block chosen by task name. The last
// two arguments are used for transcriptions alone.
Json history_item(const std::string& task_name, const std::string& job_id, const Json& result,
                  double created_at, double updated_at, const PersistedJobRecord* latest_media_edit,
                  bool has_edit_draft) {
  Json artifact = _artifact_payload(_history_artifact_value(task_name, result));
  // Room for the largest entry, that of speech: 6 common members and 27 from speech_block make 33.
  Json entry = object_with_room(33);
  put(entry, "id", job_id);
  put(entry, "request_id", first_non_empty(_string_value, member(result, "request_id"), job_id));
  // Reads the artifact's creation time, so it has to come before the artifact is moved into the
  // entry.
  put(entry, "created_at", created_at_of(artifact, created_at));
  put(entry, "updated_at", _timestamp_iso(updated_at));
  put(entry, "artifact", std::move(artifact));
  put(entry, "history_task", task_name);
  if (task_name == "speech_generation") {
    speech_block(entry, result);
    return entry;
  }
  const Json request = object_or_empty(member(result, "request"));
  if (task_name == "transcription") {
    transcription_block(entry, result, request, latest_media_edit, has_edit_draft);
  } else {
    other_block(entry, result, request);
  }
  return entry;
}

// Gathers the ids and normalized paths by which a transcription's source can be recognized,
// including the audio extracted from it.
LinkKeys _transcription_link_keys(const PersistedJobRecord& job) {
  const Json& result = result_of(job);
  LinkKeys keys;
  for (const char* key : {"source_artifact", "extracted_audio_artifact", "artifact"}) {
    const Json payload = _artifact_payload(member(result, key));
    add_link_keys(keys, member(payload, "id"), member(payload, "path"));
  }
  return keys;
}

// Gathers the keys of a media job's source from the result, from the manifest file if it can be
// read, and from the store. This is the costly side of the comparison, so callers compute it
// lazily or once per job.
LinkKeys _media_job_link_keys(const Json& result, StateStore& store) {
  LinkKeys keys;
  const Json& source = member(result, "source_media");
  if (source.is_object())
    add_link_keys(keys, member(source, "artifact_id"), member(source, "path"));
  const Json manifest = _artifact_payload(member(result, "manifest_artifact"));
  const Json& manifest_path = member(manifest, "path");
  if (non_empty_text(manifest_path)) {
    if (const auto document = read_json_file(manifest_path.get<std::string>())) {
      const Json& media = member(*document, "source_media");
      if (media.is_object())
        add_link_keys(keys, member(media, "artifact_id"), member(media, "path"));
    }
  }
  // The loop adds to keys.ids, so it runs over a copy. Looking up each id adds the registered
  // path, which lets a source known by id on one side match one known by path on the other.
  const std::set<std::string> ids = keys.ids;
  for (const auto& id : ids) {
    if (const auto record = store.get_artifact(id)) {
      add_link_keys(keys, record->id, record->path);
    }
  }
  return keys;
}

// Tests a single pair. The media keys are computed inside the callback, so a job that names the
// transcription costs no file read.
bool _media_jobs_share_transcription_source(const PersistedJobRecord& transcription,
                                            const Json& result, StateStore& store) {
  std::optional<LinkKeys> media;
  return linked(transcription, result, _transcription_link_keys(transcription),
                [&]() -> const LinkKeys& {
                  if (!media) media = _media_job_link_keys(result, store);
                  return *media;
                });
}

// Finds the finished media jobs that belong to a transcription and go when it is deleted or
// purged. Unlike _completed_media_edit_candidates, it accepts other terminal statuses and repair
// jobs too, so what failed attempts left behind is removed as well.
std::vector<PersistedJobRecord> _related_media_records_for_transcription(
    StateStore& store, const PersistedJobRecord& transcription_record) {
  std::vector<PersistedJobRecord> related;
  const auto jobs = store.load_jobs();
  std::optional<LinkKeys> transcription_keys;
  for (const auto& record : jobs) {
    if (record.id == transcription_record.id) continue;
    if (record.task != "media.apply_edits" && record.task != "media.repair_synthesis") continue;
    if (!is_terminal_status(record.status)) continue;
    // Computed at the first job that passes the filters and then reused; with no such job it is
    // not computed at all.
    if (!transcription_keys) transcription_keys = _transcription_link_keys(transcription_record);
    const Json& result = result_of(record);
    std::optional<LinkKeys> media;
    const bool is_linked =
        linked(transcription_record, result, *transcription_keys, [&]() -> const LinkKeys& {
          if (!media) media = _media_job_link_keys(result, store);
          return *media;
        });
    if (is_linked) related.push_back(record);
  }
  return related;
}

// Prepares the edits that may be shown with transcriptions. The keys are stored with each record,
// so a page of many transcriptions does not read the same manifests again for each one.
std::vector<MediaEditCandidate> _completed_media_edit_candidates(StateStore& store) {
  std::vector<MediaEditCandidate> candidates;
  const auto jobs = store.load_filtered_jobs(std::set<std::string>{"media.apply_edits"},
                                             std::set<std::string>{"completed"});
  for (const auto& record : jobs) {
    const Json& result = result_of(record);
    if (is_empty(result) || !is_empty(member(result, "_skip_history"))) continue;
    candidates.push_back({record, _media_job_link_keys(result, store)});
  }
  return candidates;
}

std::optional<PersistedJobRecord> _latest_media_edit_for_transcription(
    const PersistedJobRecord& transcription_record,
    const std::vector<MediaEditCandidate>& candidates) {
  if (candidates.empty()) return std::nullopt;
  const LinkKeys keys = _transcription_link_keys(transcription_record);
  const PersistedJobRecord* latest = nullptr;
  for (const auto& candidate : candidates) {
    if (candidate.record.id == transcription_record.id) continue;
    const bool is_linked = linked(transcription_record, result_of(candidate.record), keys,
                                  [&candidate]() -> const LinkKeys& { return candidate.keys; });
    if (!is_linked) continue;
    // The newest update wins, and the id breaks a tie, which makes the choice independent of the
    // order of candidates: with equal times, "b" wins over "a".
    if (!latest || std::pair(candidate.record.updated_at, candidate.record.id) >
                       std::pair(latest->updated_at, latest->id)) {
      latest = &candidate.record;
    }
  }
  // A copy is returned, because latest points into the caller's candidates.
  return latest ? std::optional(*latest) : std::nullopt;
}

// Describes an edit inside its transcription's entry. Without an artifact path there is no edited
// file to offer, so the result is null.
Json _media_edit_history_item(const std::string& job_id, const Json& result, double created_at,
                              double updated_at) {
  const Json artifact = _artifact_payload(member(result, "artifact"));
  if (!non_empty_text(member(artifact, "path"))) return nullptr;
  return {{"id", job_id},
          {"request_id", first_non_empty(_string_value, member(result, "request_id"), job_id)},
          {"created_at", created_at_of(artifact, created_at)},
          {"updated_at", _timestamp_iso(updated_at)},
          {"artifact", artifact},
          {"manifest_artifact", _artifact_payload(member(result, "manifest_artifact"))},
          {"transcript_artifact", _artifact_payload(member(result, "transcript_artifact"))},
          {"remapped_transcript", object_or_null(member(result, "remapped_transcript"))},
          {"output_duration", _float_value(member(result, "output_duration"))}};
}

// Loads one page of records, looks up edits and drafts once for the whole page, and turns the
// records into entries. The extra lookups are made only if transcriptions were asked for.
Json history_page(const std::set<std::string>& task_names, std::int64_t limit,
                  const std::optional<std::string>& cursor, std::int64_t offset,
                  const std::string& speech_generation_source_mode) {
  StateStore& store = persistence::get_default_state_store();
  std::set<std::string> job_tasks;
  for (const auto& name : task_names) {
    if (auto task = job_task_for(name)) job_tasks.insert(std::move(*task));
  }
  const auto cursor_key = _decode_history_cursor(cursor);
  // The source mode is applied only when exactly the speech generation tasks are requested; for
  // another selection it is replaced by "all".
  const bool speech_only = task_names == std::set<std::string>(SPEECH_GENERATION_TASKS.begin(),
                                                               SPEECH_GENERATION_TASKS.end());
  persistence::HistoryPageOptions options;
  options.offset = offset;
  options.cursor = cursor_key;
  options.source_mode = speech_only ? speech_generation_source_mode : "all";
  const auto page = store.load_history_page(job_tasks, limit, options);

  std::vector<MediaEditCandidate> candidates;
  std::set<std::string> draft_ids;
  const bool transcriptions = task_names.contains("transcription");
  if (transcriptions) {
    candidates = _completed_media_edit_candidates(store);
    std::vector<std::string> ids;
    // Just the transcriptions on this page are collected, so their drafts are found with one store
    // call and not one per entry.
    for (const auto& record : page.records) {
      if (record.task == "stt.transcribe") ids.push_back(record.id);
    }
    draft_ids = store.transcript_edit_draft_job_ids(ids);
  }

  Json data = Json::array();
  for (const auto& record : page.records) {
    // Records without a result or a known short name are skipped, so a page can hold fewer entries
    // than the limit even if more pages follow.
    if (!record.result) continue;
    const auto short_name = short_name_for(record.task);
    if (!short_name) continue;
    std::optional<PersistedJobRecord> latest;
    if (*short_name == "transcription") {
      latest = _latest_media_edit_for_transcription(record, candidates);
    }
    data.push_back(history_item(*short_name, record.id, *record.result, record.created_at,
                                record.updated_at, latest ? &*latest : nullptr,
                                draft_ids.contains(record.id)));
  }
  Json next_cursor = nullptr;
  if (page.has_more && !page.records.empty()) {
    // Taken from the last record loaded, not the last entry built. If the final records of a page
    // were skipped, the next page still starts after them.
    next_cursor = _encode_history_cursor(page.records.back().updated_at, page.records.back().id);
  }
  // Built member by member: an initializer list would copy the entries once more.
  Json answer = object_with_room(7);
  put(answer, "object", "list");
  put(answer, "data", std::move(data));
  put(answer, "limit", limit);
  // With a cursor the position is given by the cursor, so the offset sent is reported as 0.
  put(answer, "offset", cursor_key ? 0 : offset);
  put(answer, "total", page.total);
  put(answer, "has_more", page.has_more);
  put(answer, "next_cursor", std::move(next_cursor));
  return answer;
}

// Returns completed records paired with their short task names, without building entries. It is
// stricter than history_page: a record also needs an object as its result, no "_skip_history" mark
// and an artifact.
std::vector<std::pair<std::string, PersistedJobRecord>> _history_records(
    const std::set<std::string>& task_names) {
  std::set<std::string> job_tasks;
  for (const auto& name : task_names) {
    if (const auto task = job_task_for(name)) job_tasks.insert(*task);
  }
  std::vector<std::pair<std::string, PersistedJobRecord>> records;
  // Unknown names add no task; if none is left, this returns before an empty filter reaches the
  // store.
  if (job_tasks.empty()) return records;
  StateStore& store = persistence::get_default_state_store();
  for (const auto& record :
       store.load_filtered_jobs(job_tasks, std::set<std::string>{"completed"})) {
    if (!record.result || !record.result->is_object()) continue;
    if (!is_empty(member(*record.result, "_skip_history"))) continue;
    const auto short_name = short_name_for(record.task);
    if (!short_name || !_has_history_artifact(*short_name, *record.result)) continue;
    records.emplace_back(*short_name, record);
  }
  return records;
}

}  // namespace ondara::sidecar::history
