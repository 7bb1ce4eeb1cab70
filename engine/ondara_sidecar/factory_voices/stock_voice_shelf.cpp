/*
 * Keeps the staging records of factory voices in one JSON file and changes them by reading the
 * whole list, editing it and writing it back. One StoreGuard has to span the read and the write:
 * it stops two threads from overwriting each other's change, and it carries the note that the file
 * was unreadable from _read_records to _write_records, which then moves that file aside. New field
 * values are normalized before the list changes. Deleting removes the staged audio before the
 * record, so a failed removal leaves the record in the store.
 */
#include "ondara_sidecar/factory_voices/stock_voice_shelf.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/adapters/qwen3_speak.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::stock_voice_shelf {

namespace fs = std::filesystem;
namespace base = stock_voice_base::detail;

namespace detail {
namespace {

// Kept per thread so that a second StoreGuard on the same thread is noticed, since locking a
// std::mutex that the thread already holds is undefined behaviour. It also tells _read_records
// whether to leave a note for a following write.
thread_local bool store_lock_held = false;
// Why the last read under the held lock found the store file unreadable: the write of the same
// scope keeps that file aside instead of reading it once more.
thread_local std::optional<std::string> unreadable_store;

// Why the store file reads as empty, or nothing when it reads (or is missing).
struct ReadOutcome {
  // Empty whenever unreadable holds a reason, so a caller that looks only at the records sees an
  // empty shelf.
  Records records;
  std::optional<std::string> unreadable;
};

ReadOutcome read_store() {
  const fs::path path = _store_path();
  std::string bytes;
  try {
    bytes = files::read_file(path);
  } catch (const std::system_error& error) {
    // A store file that does not exist yet is the normal start: no records and no reason, so the
    // next write has nothing to set aside. Other read errors, such as denied access, come back as
    // a reason.
    if (error.code().value() == ENOENT) return {};
    return {{}, error.what()};
  } catch (const std::exception& error) {
    return {{}, error.what()};
  }
  // Thrown, not returned as a reason, so the operation ends here and the file stays in its place
  // unchanged.
  if (!unicode_text::is_valid_utf8(bytes)) {
    throw std::runtime_error("Factory voice staging store is not UTF-8 text: " + path.string());
  }
  Json parsed = Json::parse(bytes, nullptr, false);
  // An empty file ends here too, since empty text is not valid JSON; the next write under the same
  // lock then keeps it aside.
  if (parsed.is_discarded()) return {{}, "invalid JSON"};
  // Two layouts are read: an object with a "records" member, as store_text writes it, and a bare
  // array of records.
  const Json taken = parsed.is_object() ? parsed.value("records", Json()) : parsed;
  if (!taken.is_array()) return {{}, "no records array"};
  ReadOutcome outcome;
  for (const auto& item : taken) {
    // The functions below call find and value on each record, which needs objects, so other
    // entries are left out: an array of one object and the number 5 reads as one record.
    if (item.is_object()) outcome.records.push_back(item);
  }
  return outcome;
}

std::string stamp_for_file_name() {
  const auto now = std::chrono::system_clock::now();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // For 1700000000123456 microseconds the seconds are 1700000000 and the rest 123456, which gives
  // "20231114T221320123456Z". Zero padding keeps the width fixed, so the names sort by time.
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  // The reentrant form fills the local struct; plain gmtime would share one static buffer between
  // threads.
  gmtime_r(&seconds, &utc);
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%06lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<long long>(micros % 1000000));
  return text;
}

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Null, a number and an empty string fall back to the voice design model, so a new record does not
// go without an engine.
std::string engine_model(const Json& engine_model_id) {
  if (engine_model_id.is_string() && !engine_model_id.get_ref<const std::string&>().empty()) {
    return engine_model_id.get<std::string>();
  }
  return adapters::QWEN3_TTS_VOICE_DESIGN_MODEL_ID;
}

fs::path expand_home(const std::string& text) { return paths::expand_user(text); }

bool non_empty_text(const Json& value) {
  return !base::is_empty_like(value) && !base::trimmed_text(value).empty();
}

}  // namespace

// Being local to the function, the mutex is created on first use and is ready for an early caller
// too. It orders the threads of this process.
std::mutex& store_lock() {
  static std::mutex lock;
  return lock;
}

StoreGuard::StoreGuard() {
  // Tested before locking, because afterwards it would be too late: the thread would be waiting
  // for itself.
  if (store_lock_held) throw std::logic_error("factory voice store lock taken twice");
  lock_ = std::unique_lock<std::mutex>(store_lock());
  store_lock_held = true;
  unreadable_store.reset();
}

// The lock is released after this body, when lock_ is destroyed. A reason left behind would
// mislead the next scope on this thread, which may find a file that reads well.
StoreGuard::~StoreGuard() {
  store_lock_held = false;
  unreadable_store.reset();
}

fs::path _store_path() { return stock_voice_base::factory_voice_staging_root() / STORE_FILE_NAME; }

fs::path staging_audio_root() { return stock_voice_base::factory_voice_staging_root() / "audio"; }

Records _read_records() {
  ReadOutcome outcome = read_store();
  // A good read under the lock also replaces an earlier note with nothing. Without the lock the
  // note is left alone, since such a read belongs to no write.
  if (store_lock_held) unreadable_store = std::move(outcome.unreadable);
  return std::move(outcome.records);
}

std::string store_text(const Records& records, const std::string& updated_at) {
  Json document = Json::object();
  document["schema_version"] = 1;
  // Written even when there are no records, since read_store takes an object without this array as
  // unreadable.
  document["records"] = Json::array();
  for (const auto& record : records) document["records"].push_back(record);
  document["updated_at"] = updated_at;
  json_text::Options options;
  // Escaping non-ASCII characters makes the text plain ASCII, which passes the UTF-8 test in
  // read_store.
  options.ensure_ascii = true;
  options.indent = 2;
  return json_text::dumps(document, options);
}

// Replaces the whole file, so records must be the full list read in the same StoreGuard scope plus
// the change. A list read in an earlier scope would undo what other threads have stored since.
void _write_records(const Records& records) {
  const fs::path path = _store_path();
  // Keep a file that read as empty: the write below would otherwise erase its records.
  if (unreadable_store) {
    const fs::path aside = path.parent_path() /
                           ("factory-voice-staging.unreadable-" + stamp_for_file_name() + ".json");
    // The aside name lies in the same folder, so the old file is renamed and not copied. If that
    // fails, nothing is written and the unreadable file stays; errno is read at once because a
    // later call could change it.
    if (::rename(path.c_str(), aside.c_str()) != 0) {
      const std::error_code error(errno, std::generic_category());
      throw fs::filesystem_error("keep unreadable staging store", path, aside, error);
    }
    // Without this, a second write under the same lock would move away the good file that this one
    // is about to create.
    unreadable_store.reset();
  }
  fs::create_directories(path.parent_path());
  files::atomic_write(path, store_text(records, base::_now()), STORE_TEMPORARY_NAME);
}

// The result points into the vector, so callers may edit the record in place but must not add or
// erase records while they hold it. Records without a string id are passed over, and the first
// match wins.
Json& _find_record(Records& records, std::string_view voice_id) {
  for (auto& record : records) {
    const auto found = record.find("id");
    if (found != record.end() && found->is_string() &&
        found->get_ref<const std::string&>() == voice_id) {
      return record;
    }
  }
  throw OndaraError(
      {.code = "factory_voice_not_found",
       .message = "Factory voice staging record not found: " + std::string(voice_id) + ".",
       .status_code = 404,
       .retryable = false,
       .suggestion = "Refresh the Factory Voice Studio list."});
}

// Changes only the copy that is handed out; the stored tags stay as they are. style_tags comes out
// as an array even when the record has none.
Json _normalized_record_for_api(const Json& record) {
  Json copy = record;
  Json tags = Json::array();
  for (const auto& tag : base::_normalize_tags(record.value("style_tags", Json()))) {
    tags.push_back(tag);
  }
  copy["style_tags"] = std::move(tags);
  return copy;
}

// Only builds the record: it takes no lock and stores nothing, and the name, language and main
// texts go in as given. create_factory_voice_staging_record is the one that normalizes them and
// saves the result.
Json create_factory_voice_staging_record_payload(const PayloadFields& fields) {
  // Taken once, so created_at and updated_at are equal in a new record.
  const std::string now = base::_now();
  const std::string model = engine_model(fields.engine_model_id);
  Json record = Json::object();
  record["id"] = "draft-" + ids::uuid4_hex();
  record["object"] = "factory_voice_staging_record";
  record["status"] = "draft";
  record["display_name"] = fields.display_name;
  record["factory_voice_id"] = base::_unique_factory_voice_id(fields.display_name);
  record["language"] = fields.language;
  record["reference_text"] = fields.reference_text;
  record["reference_text_zh"] =
      text_or_null(base::_normalize_optional_text(fields.reference_text_zh));
  record["design_prompt"] = fields.design_prompt;
  record["summary"] = fields.summary;
  record["gender"] = fields.gender;
  Json tags = Json::array();
  for (const auto& tag : base::_normalize_tags(fields.style_tags)) tags.push_back(tag);
  record["style_tags"] = std::move(tags);
  record["reference_audio_path"] = nullptr;
  record["engine_model_id"] = model;
  record["source_model_id"] = model;
  record["omnivoice_age_tag"] =
      text_or_null(base::_normalize_optional_text(fields.omnivoice_age_tag));
  record["omnivoice_pitch_tag"] =
      text_or_null(base::_normalize_optional_text(fields.omnivoice_pitch_tag));
  record["omnivoice_accent_tag"] =
      text_or_null(base::_normalize_optional_text(fields.omnivoice_accent_tag));
  record["omnivoice_special_tag"] =
      text_or_null(base::_normalize_optional_text(fields.omnivoice_special_tag));
  record["created_at"] = now;
  record["updated_at"] = now;
  return record;
}

bool is_record_id(std::string_view voice_id) {
  constexpr std::string_view prefix = "draft-";
  // The prefix has 6 characters, so a valid id has 38. With only lower-case hex digits after the
  // prefix it holds no slash or dot, and as a path part it names one folder directly below the
  // audio root, which the path functions below rely on.
  if (voice_id.size() != prefix.size() + 32 || voice_id.substr(0, prefix.size()) != prefix) {
    return false;
  }
  for (char c : voice_id.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

fs::path _audio_path_for_record(const Json& record, std::string_view extension) {
  const Json id = record.value("id", Json());
  // The id becomes a folder name, so it is checked here even though it comes from a record. With
  // the extension "mp3" the path ends in reference.mp3 inside the id's folder; nothing is created.
  if (!id.is_string() || !is_record_id(id.get_ref<const std::string&>())) {
    throw std::invalid_argument("Factory voice staging record has no usable id.");
  }
  return staging_audio_root() / id.get<std::string>() / ("reference." + std::string(extension));
}

std::optional<fs::path> _staging_voice_audio_directory(const Json& audio_path,
                                                       const Json& voice_id) {
  const fs::path audio_root = staging_audio_root();
  if (!base::is_empty_like(voice_id)) {
    const std::string id =
        voice_id.is_string() ? voice_id.get<std::string>() : json_text::py_str(voice_id);
    // The id is tried first but settles the matter only when its folder exists; otherwise the
    // audio path decides.
    if (is_record_id(id)) {
      const fs::path candidate = audio_root / id;
      std::error_code error;
      if (fs::is_directory(candidate, error)) return candidate;
    }
  }
  if (base::is_empty_like(audio_path)) return std::nullopt;
  const std::string text =
      audio_path.is_string() ? audio_path.get<std::string>() : json_text::py_str(audio_path);
  const fs::path folder = expand_home(text).parent_path();
  // The audio file must sit exactly one level below the root: draft folder, then file. For a file
  // one folder deeper, the grandparent is the draft folder and not the root, so nothing is
  // returned and nothing gets cleaned up.
  if (folder.parent_path() == audio_root && is_record_id(folder.filename().string())) {
    return folder;
  }
  return std::nullopt;
}

void _cleanup_empty_staging_directory(const fs::path& directory) {
  std::error_code error;
  if (!fs::is_directory(directory, error)) return;
  for (const auto& entry : fs::directory_iterator(directory)) {
    // The .DS_Store file that macOS leaves in folders does not count as content; any other entry
    // ends the attempt and the folder stays.
    if (entry.path().filename() != ".DS_Store") return;
    fs::remove(entry.path(), error);
  }
  // Not recursive: should a file have arrived since the loop, this throws and does not delete it.
  fs::remove(directory);
}

void _cleanup_empty_staging_voice_directory(const Json& audio_path, const Json& voice_id) {
  if (auto folder = _staging_voice_audio_directory(audio_path, voice_id)) {
    _cleanup_empty_staging_directory(*folder);
  }
}

void require_staged_audio_path(const Json& reference_audio_path) {
  const auto text = base::_normalize_optional_text(reference_audio_path);
  // A record may have no audio yet, so a value that normalizes to nothing passes.
  if (!text) return;
  std::error_code error;
  // weakly_canonical resolves links and ".." parts and accepts a tail that does not exist yet, so
  // audio/../other is judged by where it leads.
  const fs::path root = fs::weakly_canonical(staging_audio_root(), error);
  // A second successful call would clear the error of the first, so it is not made once the root
  // could not be resolved.
  const fs::path resolved = error ? fs::path() : fs::weakly_canonical(expand_home(*text), error);
  if (error || root.empty() || resolved == root || !files::is_within(resolved, root)) {
    throw OndaraError({.code = "invalid_factory_voice_record",
                       .message = "Factory voice reference audio must lie in the staging audio "
                                  "folder.",
                       .status_code = 400,
                       .retryable = false});
  }
}

}  // namespace detail

using detail::StoreGuard;

Json list_factory_voice_staging() {
  Json list = Json::array();
  // Reading needs the lock as well: between another thread's move of an unreadable store and its
  // new write there is no store file, and the list would look empty.
  StoreGuard guard;
  for (const auto& record : detail::_read_records()) {
    list.push_back(detail::_normalized_record_for_api(record));
  }
  return list;
}

Json get_factory_voice_staging_record(const std::string& voice_id) {
  StoreGuard guard;
  Records records = detail::_read_records();
  return detail::_normalized_record_for_api(detail::_find_record(records, voice_id));
}

Json create_factory_voice_staging_record(const CreateFields& fields) {
  // Values are normalized before the lock is taken, so a refused one stops the call before the
  // store is read.
  const std::string now = base::_now();
  const std::string model = detail::engine_model(fields.engine_model_id);
  const bool has_audio = fields.reference_audio_path.is_string() &&
                         !fields.reference_audio_path.get_ref<const std::string&>().empty();
  Json record = Json::object();
  record["id"] = "draft-" + ids::uuid4_hex();
  record["object"] = "factory_voice_staging_record";
  record["status"] = has_audio ? "ready" : "draft";
  record["display_name"] = base::_normalize_required_text(fields.display_name, "display_name");
  record["factory_voice_id"] = base::_unique_factory_voice_id(
      fields.display_name.is_string() ? fields.display_name.get<std::string>()
                                      : base::trimmed_text(fields.display_name));
  record["language"] = base::_canonical_factory_language(fields.language);
  record["reference_text"] =
      base::_normalize_required_text(fields.reference_text, "reference_text");
  record["reference_text_zh"] =
      detail::text_or_null(base::_normalize_optional_text(fields.reference_text_zh));
  record["design_prompt"] = base::_normalize_required_text(fields.design_prompt, "design_prompt");
  record["summary"] = base::_normalize_required_text(fields.summary, "summary");
  record["gender"] = detail::text_or_null(base::_normalize_optional_text(fields.gender));
  Json tags = Json::array();
  for (const auto& tag : base::_normalize_tags(fields.style_tags)) tags.push_back(tag);
  record["style_tags"] = std::move(tags);
  record["reference_audio_path"] =
      detail::text_or_null(base::_normalize_optional_text(fields.reference_audio_path));
  record["engine_model_id"] = model;
  record["source_model_id"] = model;
  // The first pair spells out its type because the braced ones after it cannot supply one for the
  // list. Pointers spare a copy of each JSON value.
  for (const auto& [key, value] :
       {std::pair<const char*, const Json*>{"omnivoice_age_tag", &fields.omnivoice_age_tag},
        {"omnivoice_pitch_tag", &fields.omnivoice_pitch_tag},
        {"omnivoice_accent_tag", &fields.omnivoice_accent_tag},
        {"omnivoice_special_tag", &fields.omnivoice_special_tag}}) {
    record[key] = detail::text_or_null(base::_normalize_optional_text(*value));
  }
  record["created_at"] = now;
  record["updated_at"] = now;

  StoreGuard guard;
  Records records = detail::_read_records();
  records.push_back(record);
  detail::_write_records(records);
  return record;
}

Json update_factory_voice_staging_record(const std::string& voice_id, const UpdateFields& fields) {
  StoreGuard guard;
  Records records = detail::_read_records();
  Json record = detail::_find_record(records, voice_id);
  // An absent optional means the field was not sent and keeps its stored value. The key also goes
  // to the normalizer as the field's name.
  const auto set_required = [&](const std::optional<Json>& value, const char* key) {
    if (value) record[key] = base::_normalize_required_text(*value, key);
  };
  // Here a sent value can also clear the field: one that normalizes to nothing is stored as null.
  const auto set_optional = [&](const std::optional<Json>& value, const char* key) {
    if (value) record[key] = detail::text_or_null(base::_normalize_optional_text(*value));
  };
  set_required(fields.display_name, "display_name");
  if (fields.language) record["language"] = base::_canonical_factory_language(*fields.language);
  set_required(fields.reference_text, "reference_text");
  set_optional(fields.reference_text_zh, "reference_text_zh");
  set_required(fields.design_prompt, "design_prompt");
  set_required(fields.summary, "summary");
  set_optional(fields.gender, "gender");
  if (fields.style_tags) {
    Json tags = Json::array();
    for (const auto& tag : base::_normalize_tags(*fields.style_tags)) tags.push_back(tag);
    record["style_tags"] = std::move(tags);
  }
  if (fields.reference_audio_path) {
    set_optional(fields.reference_audio_path, "reference_audio_path");
    // Audio completes a draft. A record in another state, such as "failed", keeps its status and
    // needs set_factory_voice_staging_status to change it.
    if (detail::non_empty_text(record["reference_audio_path"]) &&
        record.value("status", Json()) == Json("draft")) {
      record["status"] = "ready";
    }
  }
  if (fields.engine_model_id) {
    // Both members carry the same id, as they do at creation. The value is stored as sent, without
    // the default that engine_model gives new records.
    record["engine_model_id"] = *fields.engine_model_id;
    record["source_model_id"] = *fields.engine_model_id;
  }
  set_optional(fields.omnivoice_age_tag, "omnivoice_age_tag");
  set_optional(fields.omnivoice_pitch_tag, "omnivoice_pitch_tag");
  set_optional(fields.omnivoice_accent_tag, "omnivoice_accent_tag");
  set_optional(fields.omnivoice_special_tag, "omnivoice_special_tag");
  record["updated_at"] = base::_now();
  // Nothing reaches the list before every field passed.
  detail::_find_record(records, voice_id) = record;
  detail::_write_records(records);
  return record;
}

Json set_factory_voice_staging_status(const std::string& voice_id, const std::string& status,
                                      const std::optional<std::string>& error) {
  // Checked before the lock, so an unknown status neither waits nor touches the store.
  if (!stock_voice_base::FACTORY_VOICE_STATUSES.count(status)) {
    throw OndaraError({.code = "invalid_factory_voice_status",
                       .message = "Unsupported factory voice status: " + status + ".",
                       .status_code = 400,
                       .retryable = false});
  }
  StoreGuard guard;
  Records records = detail::_read_records();
  Json& record = detail::_find_record(records, voice_id);
  record["status"] = status;
  record["updated_at"] = base::_now();
  // The error text belongs to the status set with it. A call without one, or with an empty one,
  // erases the old text, so a record going from "failed" to "generating" no longer shows its last
  // failure.
  if (error && !error->empty()) {
    record["error"] = *error;
  } else {
    record.erase("error");
  }
  Json copy = record;
  detail::_write_records(records);
  return copy;
}

Json delete_factory_voice_staging_record(const std::string& voice_id) {
  StoreGuard guard;
  Records records = detail::_read_records();
  // A copy, because the list entry is erased further down while the record is still needed as the
  // result.
  const Json record = detail::_find_record(records, voice_id);
  const Json audio_path = record.value("reference_audio_path", Json());
  const fs::path audio_root = detail::staging_audio_root();
  if (!base::is_empty_like(audio_path)) {
    const std::string text =
        audio_path.is_string() ? audio_path.get<std::string>() : json_text::py_str(audio_path);
    const fs::path path = detail::expand_home(text);
    std::error_code error;
    // Looks at the entry itself, so a link whose target is gone still counts as existing and gets
    // removed.
    const fs::file_status status = fs::symlink_status(path, error);
    // Only the parent is resolved and the last name is kept, so a link is judged by where it lies
    // and not by its target. The root is resolved too, so that both sides compare in the same
    // form.
    const fs::path entry = files::resolved_path(path.parent_path()) / path.filename();
    const fs::path root = files::resolved_path(audio_root);
    // An entry below the staging audio folder goes as a file (a link itself, never what it
    // names); one that cannot go fails before the record or the store changes. Anything outside
    // is left alone.
    if (fs::exists(status) && files::is_within(entry, root) && entry != root) {
      if (fs::is_directory(status)) {
        throw fs::filesystem_error("cannot remove a folder as a file", path,
                                   std::make_error_code(std::errc::is_a_directory));
      }
      // An entry that vanished since the check is no error; any other failure is the system's.
      std::error_code failure;
      if (files::remove_within_roots(path, {audio_root}, files::RemoveTarget::entry, &failure) ==
              files::Removed::nothing &&
          failure != std::errc::no_such_file_or_directory) {
        // When nothing was removed and the system gave no code, operation_not_permitted fills in
        // so that the exception still has a reason.
        throw fs::filesystem_error(
            "cannot remove", path,
            failure ? failure : std::make_error_code(std::errc::operation_not_permitted));
      }
    }
  }
  const Json id = record.value("id", Json());
  // Has to follow the file's removal, since the folder goes only when nothing else is left in it.
  // If other files remain, the folder stays and the record is still deleted.
  detail::_cleanup_empty_staging_voice_directory(audio_path, id);
  for (auto it = records.begin(); it != records.end(); ++it) {
    if (it->value("id", Json()) == Json(voice_id)) {
      records.erase(it);
      // erase invalidates the iterator, so the loop must end here; this removes the first match,
      // the same one _find_record returned.
      break;
    }
  }
  // Written last: if a removal above throws, the stored list still holds the record and the call
  // can be repeated. An audio file that is already gone is no error then.
  detail::_write_records(records);
  return record;
}

}  // namespace ondara::sidecar::stock_voice_shelf
