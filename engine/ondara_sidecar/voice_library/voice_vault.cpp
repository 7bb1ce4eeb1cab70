/*
 * Keeps designed and cloned voices as JSON records in the state store and their reference audio as
 * files in the voice library folder. Reads turn records into VoiceAsset values through
 * _asset_from_record; writes go through _save_voice_asset_record, which settles created_at and
 * upserts the row. A row and its file cannot change in one step, so a new file is written before
 * the row that names it and removed if the save fails, and an old file goes only after its row was
 * changed or deleted. A designed voice gets its audio later, from
 * materialize_designed_voice_asset; a cloned one has it at creation.
 */
#include "ondara_sidecar/voice_library/voice_vault.hpp"

#include <algorithm>
#include <system_error>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/store_records.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::voice_vault {
namespace fs = std::filesystem;
using nlohmann::ordered_json;
using voice_kinds::member;
using voice_kinds::optional_string;

namespace {

struct TypeDefaults {
  const char* kind;
  const char* origin_model_id;
  const char* origin_kind;
};

// Only the exact text "designed" selects the first set; any other value, not just "cloned", gets
// the cloned defaults.
TypeDefaults defaults_of(const std::string& source_type) {
  if (source_type == "designed") {
    return {"designed_voice_recipe", "qwen3-tts-voice-design", "voice_design"};
  }
  return {"cloned_voice_recipe", "qwen3-tts", "voice_clone"};
}

// The text form of a stored member, untrimmed, as the record's other members read it.
std::string raw_text(const ordered_json& value) { return voice_kinds::text_form(value); }

std::string required_text(const ordered_json& record, const char* name) {
  const ordered_json* value = member(record, name);
  if (value == nullptr || value->is_null()) {
    throw std::invalid_argument(std::string("Voice asset record lacks ") + name + ".");
  }
  return raw_text(*value);
}

// One record without an id or display name makes the whole load throw; it is not skipped.
std::vector<VoiceAsset> load_assets(const std::string& source_type) {
  const std::vector<ordered_json> records = _load_voice_asset_records(source_type);
  std::vector<VoiceAsset> assets;
  assets.reserve(records.size());
  for (const ordered_json& record : records) {
    assets.push_back(_asset_from_record(record, source_type));
  }
  return assets;
}

// Used while a failed save is being rethrown: the error_code overload does not throw for a file
// that cannot be removed, so the original error is not replaced.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& value) {
  return value ? optional_string(ordered_json(*value)) : std::nullopt;
}

}  // namespace

const std::set<std::string, std::less<>> MANAGED_VOICE_SOURCE_TYPES = {"designed", "cloned"};

// The functions of this file do not lock it themselves; that is up to the caller.
// delete_voice_asset takes the maintenance lock, so this mutex must be locked before calling it.
std::mutex& voice_library_edit_mutex() {
  static std::mutex mutex;
  return mutex;
}

// " Cloned " gives ROOT/cloned. The normalized text must equal one of the known names, so no
// separator or ".." from the argument reaches the path.
fs::path voice_type_dir(const std::string& source_type) {
  const std::string normalized = unicode_text::lower(unicode_text::strip(source_type));
  if (!MANAGED_VOICE_SOURCE_TYPES.contains(normalized)) {
    throw std::invalid_argument("Unsupported managed voice source type: " + source_type);
  }
  return voice_library_root() / normalized;
}

fs::path voice_reference_audio_dir(const std::string& source_type) {
  fs::path folder = voice_type_dir(source_type) / "reference-audio";
  fs::create_directories(folder);
  return folder;
}

fs::path _materialize_reference_audio_copy(const std::string& reference_audio_path) {
  const fs::path source = paths::expand_user(reference_audio_path);
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) {
    throw media_intake::ReferenceFileNotFound("Reference audio file not found: " +
                                              reference_audio_path);
  }
  return media_intake::materialize_audio_file_as_wav(source, voice_reference_audio_dir("cloned"));
}

fs::path _materialize_reference_audio_bytes(std::string_view audio_bytes,
                                            const std::string& source_type,
                                            const std::optional<std::string>& extension) {
  const fs::path folder = voice_reference_audio_dir(source_type);
  std::string suffix = ".wav";
  // Leading dots are dropped, so "mp3" and ".mp3" both give ".mp3". For dots alone
  // find_first_not_of returns npos, which std::min brings down to the size so that substr does not
  // throw.
  if (extension && !extension->empty()) {
    suffix =
        "." + extension->substr(std::min(extension->find_first_not_of('.'), extension->size()));
  }
  const fs::path path = folder / (ids::uuid4_hex() + suffix);
  // Written under a temporary name, then renamed: a crash mid-write must never leave a
  // half-written voice file under the name a record points to.
  files::atomic_write(path, audio_bytes);
  return path;
}

std::vector<VoiceAsset> load_designed_voice_assets() { return load_assets("designed"); }
std::vector<VoiceAsset> load_cloned_voice_assets() { return load_assets("cloned"); }

std::vector<ordered_json> _load_voice_asset_records(const std::string& source_type) {
  return persistence::get_default_state_store().load_voice_assets(source_type).assets;
}

std::optional<ordered_json> _get_managed_voice_asset_record(const std::string& voice_id) {
  return persistence::get_default_state_store().get_voice_asset(voice_id);
}

std::vector<std::string> _record_languages(const ordered_json* value) {
  std::vector<std::string> languages;
  if (value == nullptr || !value->is_array()) return languages;
  for (const ordered_json& entry : *value) {
    if (entry.is_string()) languages.push_back(entry.get<std::string>());
  }
  return languages;
}

// The type comes from the caller, not from the record's own source_type, and decides the defaults
// and whether design_text is read.
VoiceAsset _asset_from_record(const ordered_json& record, const std::string& source_type) {
  const TypeDefaults defaults = defaults_of(source_type);
  const auto text = [&](const char* name) { return optional_string(member(record, name)); };
  VoiceAsset asset{.id = required_text(record, "id"),
                   .display_name = required_text(record, "display_name"),
                   .source_type = source_type,
                   .kind = defaults.kind,
                   .languages = _record_languages(member(record, "languages"))};
  // Two different rules: kind replaces the default whenever the member exists, while a status that
  // is not truthy leaves the default of VoiceAsset in place.
  if (const ordered_json* kind = member(record, "kind")) asset.kind = raw_text(*kind);
  if (const ordered_json* status = member(record, "status"); status && json_text::truthy(*status)) {
    asset.status = raw_text(*status);
  }
  asset.primary_language = text("primary_language");
  if (!asset.primary_language) {
    asset.primary_language = voice_kinds::first_language(member(record, "languages"));
  }
  asset.origin_model_id = text("origin_model_id").value_or(defaults.origin_model_id);
  asset.origin_kind = text("origin_kind").value_or(defaults.origin_kind);
  asset.preview_text = text("preview_text");
  if (source_type == "designed") asset.design_text = text("design_text");
  asset.sample_text = text("sample_text");
  asset.reference_text = text("reference_text");
  asset.reference_audio_path = text("reference_audio_path");
  asset.source_audio_note = text("source_audio_note");
  asset.gender = text("gender");
  asset.style_tags = voice_kinds::normalize_style_tags(member(record, "style_tags"));
  asset.summary = text("summary");
  asset.created_at = text("created_at");
  return asset;
}

// A record without a source_type counts as non-preset too, since an empty optional differs from
// "preset". The is_object test is needed because erasing by key throws on any other JSON type.
void _drop_non_preset_model_compatibility(ordered_json& record) {
  if (optional_string(member(record, "source_type")) != "preset" && record.is_object()) {
    record.erase("compatible_model_ids");
  }
}

void _save_voice_asset_record(ordered_json& record) {
  const auto voice_id = optional_string(member(record, "id"));
  const auto source_type = optional_string(member(record, "source_type"));
  if (!voice_id || !source_type) {
    throw std::invalid_argument("Voice asset record must include id and source_type.");
  }
  _drop_non_preset_model_compatibility(record);
  const std::string timestamp = timefmt::iso_utc_now();
  // A first save uses the current time for both values; later saves keep the stored created_at,
  // and only the timestamp handed to the store moves on.
  const std::string created_at = optional_string(member(record, "created_at")).value_or(timestamp);
  record["created_at"] = created_at;
  persistence::get_default_state_store().upsert_voice_asset(*voice_id, *source_type, record,
                                                            created_at, timestamp);
}

// Comparing whole components keeps "/lib/voices-old/a.wav" from counting as inside "/lib/voices",
// which a text prefix test would accept. A path equal to the root counts as inside, and ".." is
// not resolved.
bool _is_relative_to(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // A root written "/lib/voices/" ends in an empty component; stopping there makes it match the
    // same paths as "/lib/voices".
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

void _cleanup_voice_record_files(const ordered_json& record) {
  // Roots first, for every record: one that cannot be resolved is not the record's fault, and
  // its error reaches the caller.
  const std::vector<fs::path> roots = {files::resolved_path(voice_library_root()),
                                       files::resolved_path(paths::artifact_root())};
  const auto path = optional_string(member(record, "reference_audio_path"));
  if (!path) return;
  // Only file-system errors are absorbed. By now the row has been deleted or names another file,
  // so a file that stays behind is logged and the finished edit still succeeds.
  try {
    // A leading "~" stays literal: it names a folder below the working folder.
    const fs::path literal = path->starts_with("~") ? fs::path(".") / *path : fs::path(*path);
    artifacts::safe_unlink_within_roots(fs::absolute(literal), roots);
  } catch (const fs::filesystem_error& error) {
    log::get()->warn("voice.cleanup_failed path={} error={}", *path, error.what());
  }
}

// Row first, then file: if the store fails, the row still has its audio, and a stop between the
// two steps leaves a stray file, not a record whose file is gone.
bool _delete_voice_asset_record(const ordered_json& record) {
  const auto voice_id = optional_string(member(record, "id"));
  if (!voice_id) return false;
  const bool deleted = persistence::get_default_state_store().delete_voice_asset(*voice_id);
  if (deleted) _cleanup_voice_record_files(record);
  return deleted;
}

// Saves the recipe without reference audio or reference text, so resolve_voice_asset_inputs
// rejects the voice until materialize_designed_voice_asset has added both.
ordered_json create_designed_voice_asset(const DesignedVoiceInput& input) {
  const std::string created_at = timefmt::iso_utc_now();
  const ordered_json tags(input.style_tags);
  VoiceAsset asset{
      .id = "designed:" + ids::uuid4_hex(),
      .display_name = unicode_text::strip(input.display_name),
      .source_type = "designed",
      .kind = "designed_voice_recipe",
      .languages = input.languages,
      .primary_language =
          input.languages.empty() ? std::nullopt : std::optional(input.languages.front()),
      .origin_model_id = input.origin_model_id,
      .origin_kind = "voice_design",
      .preview_text = unicode_text::strip(input.sample_text),
      .design_text = unicode_text::strip(input.design_text),
      .sample_text = unicode_text::strip(input.sample_text),
      .gender = trimmed_or_absent(input.gender),
      .style_tags = voice_kinds::normalize_style_tags(&tags),
      .summary = unicode_text::strip(input.summary),
      .created_at = created_at,
  };
  ordered_json record = asset.to_dict();
  _save_voice_asset_record(record);
  return record;
}

// The voice and its sample text are checked before any bytes are written, so a rejected call
// leaves no file behind. The sample text then becomes the reference text that goes with the audio.
ordered_json materialize_designed_voice_asset(const std::string& voice_id,
                                              std::string_view audio_bytes,
                                              const std::string& extension) {
  std::optional<ordered_json> record = _get_managed_voice_asset_record(voice_id);
  if (!record) throw VoiceNotFound(voice_id);
  const auto sample_text = optional_string(member(*record, "sample_text"));
  if (!sample_text) {
    throw std::invalid_argument("Sample text missing for voice asset " + voice_id + ".");
  }
  const auto earlier = optional_string(member(*record, "reference_audio_path"));
  const fs::path written = _materialize_reference_audio_bytes(audio_bytes, "designed", extension);
  auto primary = optional_string(member(*record, "primary_language"));
  if (!primary) primary = voice_kinds::first_language(member(*record, "languages"));
  (*record)["primary_language"] = primary ? ordered_json(*primary) : ordered_json();
  (*record)["reference_audio_path"] = written.string();
  (*record)["reference_text"] = *sample_text;
  (*record)["origin_kind"] =
      optional_string(member(*record, "origin_kind")).value_or("voice_design");
  // Until the save succeeds the stored row still names the earlier file, so on failure the new
  // file is the one to remove. The bare throw passes the original error on.
  try {
    _save_voice_asset_record(*record);
  } catch (...) {
    remove_quietly(written);
    throw;
  }
  if (earlier && *earlier != written.string()) {
    // Cleanup reads just reference_audio_path, so a one-member record is enough. Passing *record
    // would delete the new file, which it already names.
    _cleanup_voice_record_files(ordered_json{{"reference_audio_path", *earlier}});
  }
  return *record;
}

ordered_json create_cloned_voice_asset(const ClonedVoiceInput& input) {
  const std::string created_at = timefmt::iso_utc_now();
  const fs::path written = _materialize_reference_audio_copy(input.reference_audio_path);
  ordered_json record;
  // The try block spans the building of the record as well as the save, so a failure in either
  // removes the copy that no row names.
  try {
    const ordered_json tags(input.style_tags);
    const std::string reference_text = unicode_text::strip(input.reference_text);
    VoiceAsset asset{
        .id = "cloned:" + ids::uuid4_hex(),
        .display_name = unicode_text::strip(input.display_name),
        .source_type = "cloned",
        .kind = "cloned_voice_recipe",
        .languages = input.languages,
        .primary_language =
            input.languages.empty() ? std::nullopt : std::optional(input.languages.front()),
        .origin_model_id = input.origin_model_id,
        .origin_kind = input.origin_kind,
        .preview_text = reference_text,
        .sample_text = reference_text,
        .reference_text = reference_text,
        .reference_audio_path = written.string(),
        .source_audio_note = trimmed_or_absent(input.source_audio_note),
        .gender = trimmed_or_absent(input.gender),
        .style_tags = voice_kinds::normalize_style_tags(&tags),
        .summary = unicode_text::strip(input.summary),
        .created_at = created_at,
    };
    record = asset.to_dict();
    _save_voice_asset_record(record);
  } catch (...) {
    remove_quietly(written);
    throw;
  }
  return record;
}

ordered_json update_voice_asset_metadata(const std::string& voice_id,
                                         const VoiceMetadataUpdate& update) {
  std::optional<ordered_json> record = _get_managed_voice_asset_record(voice_id);
  if (!record) throw VoiceNotFound(voice_id);
  // Members absent from the update stay as stored. Gender and tags are stored as given; the reload
  // below applies the reading rules, such as normalize_style_tags.
  if (update.display_name) (*record)["display_name"] = unicode_text::strip(*update.display_name);
  if (update.gender) (*record)["gender"] = *update.gender;
  if (update.style_tags) (*record)["style_tags"] = ordered_json(*update.style_tags);
  // One language replaces the whole list: ["en", "de"] updated with "fr" becomes ["fr"], and the
  // primary language follows so that the two agree.
  if (update.language) {
    (*record)["languages"] = ordered_json::array({*update.language});
    (*record)["primary_language"] = *update.language;
  }
  _save_voice_asset_record(*record);
  const bool designed = optional_string(member(*record, "source_type")) == "designed";
  // The result comes from a fresh load, so it has the shape a later read would show. VoiceNotFound
  // after the loop means the voice was not in that list, for instance because it was deleted since
  // the save.
  for (const VoiceAsset& asset :
       designed ? load_designed_voice_assets() : load_cloned_voice_assets()) {
    if (asset.id == voice_id) return asset.to_dict();
  }
  throw VoiceNotFound(voice_id);
}

std::pair<std::string, std::string> resolve_voice_asset_inputs(const VoiceAsset& voice_asset) {
  const std::string path = voice_asset.reference_audio_path.value_or("");
  const std::string text = voice_asset.reference_text.value_or("");
  if (path.empty() || text.empty()) {
    throw std::invalid_argument("Voice asset inputs are incomplete for voice asset " +
                                voice_asset.id + ".");
  }
  return {path, text};
}

namespace {

// True when a role of a stored dialogue revision names the voice. A payload that does not
// decode is logged and passed over.
bool used_by_dialogue_revision(const std::string& voice_id) {
  auto& store = persistence::get_default_state_store();
  store.ensure_schema();
  auto scope = store._connect();
  // The voice id lies inside the JSON payload, so the rows are searched here and not by the query.
  // fetchall takes them all at once, which lets the scope be closed before decoding starts.
  const auto rows =
      scope.connection().execute("SELECT payload_json FROM dialogue_revisions").fetchall();
  scope.close();
  for (const auto& row : rows) {
    const auto payload = persistence::json_load(row.optional_text("payload_json"));
    if (!payload) {
      log::get()->warn("voice.dialogue_revision_undecodable voice_id={}", voice_id);
      continue;
    }
    const ordered_json* roles = member(*payload, "roles");
    if (roles == nullptr || !roles->is_array()) continue;
    for (const ordered_json& role : *roles) {
      const ordered_json* used = member(role, "voice_asset_id");
      if (used != nullptr && used->is_string() && used->get<std::string>() == voice_id) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

ordered_json delete_voice_asset(const std::string& voice_id) {
  // Held from the usage check to the removal of the file, so that code taking the same lock cannot
  // add a revision naming the voice in between.
  std::lock_guard maintenance(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  // Checked before the record is looked up: an id that a revision names but no row holds gives
  // 409, not VoiceNotFound.
  if (used_by_dialogue_revision(voice_id)) {
    throw OndaraError({.code = "voice_in_use",
                       .message = "A retained dialogue revision uses this voice.",
                       .status_code = 409,
                       .suggestion = "Keep the voice while the project and its history use it."});
  }
  const std::optional<ordered_json> record = _get_managed_voice_asset_record(voice_id);
  if (record && _delete_voice_asset_record(*record)) {
    return ordered_json{{"object", "voice.deleted"}, {"id", voice_id}, {"deleted", true}};
  }
  throw VoiceNotFound(voice_id);
}

}  // namespace ondara::sidecar::voice_vault
