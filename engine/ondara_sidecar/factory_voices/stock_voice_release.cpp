/*
 * Moves voices between the staging store and the JSON manifest that lists built-in voices, with
 * each voice's MP3 kept under the manifest's own folder. Publishing and removal follow the same
 * path: take the store guard, read manifest and records into memory, handle the audio files, write
 * the manifest, then write the records. That order matters, because an exception in the audio step
 * leaves both documents on disk as they were. Manifest reading reports damage as a flag instead of
 * throwing, except for bytes that are not UTF-8, and publishing turns that flag into an error.
 */
#include "ondara_sidecar/factory_voices/stock_voice_release.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <map>
#include <system_error>

#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_encoding.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_shelf.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::stock_voice_release {

namespace fs = std::filesystem;
namespace base = stock_voice_base::detail;
namespace shelf = stock_voice_shelf::detail;

namespace {

constexpr char RESULT_OBJECT[] = "stock_voice_release_result";

Json empty_manifest() { return Json{{"schema_version", 1}, {"voices", Json::array()}}; }

[[noreturn]] void manifest_unreadable() {
  throw OndaraError(
      {.code = "factory_voice_manifest_invalid",
       .message = "Factory voice manifest could not be read.",
       .status_code = 400,
       .retryable = false,
       .suggestion = "Repair or move the manifest before publishing factory voices."});
}

[[noreturn]] void bad_schema_version() {
  throw OndaraError(
      {.code = "factory_voice_manifest_invalid",
       .message = "Factory voice manifest schema_version must be a number.",
       .status_code = 400,
       .retryable = false,
       .suggestion = "Repair the manifest schema_version before publishing factory voices."});
}

using base::member;

// Reads a stripped decimal text, so " +12 " gives 12. A lone sign or a text of blanks has no
// digits left and fails.
std::int64_t integer_text(const std::string& raw) {
  const std::string text = unicode_text::strip(raw);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) bad_schema_version();
  std::int64_t value = 0;
  // Platform limit: the JSON library holds integers in 64 bits, so longer digit runs fail.
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') bad_schema_version();
    const int digit = text[i] - '0';
    // Tests before multiplying, so the sum cannot overflow. With value 922337203685477580 a next
    // digit 7 fits exactly (INT64_MAX), while 8 lowers the limit to 922337203685477579 and fails.
    // The magnitude stays positive until the end, which makes the final negation fit too.
    if (value > (INT64_MAX - digit) / 10) bad_schema_version();
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// The manifest folder made absolute with its links resolved (it may not exist yet).
fs::path resolved_folder(const fs::path& manifest_path) {
  return fs::weakly_canonical(fs::absolute(manifest_path).parent_path());
}

// The root itself is excluded because a relative path such as "audio/.." resolves to the manifest
// folder, which is neither a place to store a voice nor a file to delete.
bool strictly_within(const fs::path& path, const fs::path& root) {
  return path != root && files::is_within(path, root);
}

std::string id_text(const Json& id) { return json_text::py_str(id); }

}  // namespace

namespace detail {

// Accepts three root shapes: an object is kept with its other members, a bare array becomes the
// voices list of a version 1 document, and a scalar such as 42 counts as an empty manifest.
ManifestRead manifest_from_bytes(const std::string& bytes) {
  // Fault fixed: undecodable bytes get this clear 400, as other user files do, not a retryable 500.
  if (!unicode_text::is_valid_utf8(bytes)) manifest_unreadable();
  Json root = Json::parse(bytes, nullptr, false);
  // The parser is called without exceptions, so bad JSON, including an empty file, comes back as a
  // discarded value. It skips a leading byte order mark by itself, hence the separate test that
  // reports such a file as unreadable.
  if (root.is_discarded() || bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    return {empty_manifest(), true};
  }
  if (root.is_object()) {
    if (!root.contains("voices")) root["voices"] = Json::array();
    const Json& voices = root["voices"];
    // The root is copied, not moved, because voices still refers into it when the flag is worked
    // out. A null voices member passes; publishing replaces it with an array.
    return {root, !voices.is_array() && !voices.is_null()};
  }
  if (root.is_array()) return {Json{{"schema_version", 1}, {"voices", std::move(root)}}, false};
  return {empty_manifest(), false};
}

ManifestRead _read_manifest(const fs::path& path) {
  std::error_code error;
  const bool exists = fs::exists(path, error);
  // Only a definite "not there" counts as no manifest. If the check itself fails, the read below
  // decides, and its failure sets the flag.
  if (!error && !exists) return {empty_manifest(), false};
  std::string bytes;
  try {
    bytes = files::read_file(path);
  } catch (const std::system_error&) {
    return {empty_manifest(), true};
  }
  return manifest_from_bytes(bytes);
}

std::string manifest_text(const Json& manifest) {
  json_text::Options options;
  options.ensure_ascii = false;
  options.indent = 2;
  return json_text::dumps(manifest, options);
}

void _write_manifest(const fs::path& path, const Json& manifest) {
  // Fault fixed: the temporary file and its folder are synced before and after the rename, so a
  // crash cannot leave an empty manifest, and a failed write takes its temporary file away.
  files::atomic_write(path, manifest_text(manifest),
                      fs::path(path.filename()).replace_extension(".tmp").string());
}

std::int64_t _manifest_schema_version(const Json& value) {
  // Platform limit: the JSON library holds integers in 64 bits, so a version past int64 (an
  // unsigned integer, a float of 9.2e18 or more, a longer text) fails like a bad one.
  if (value.is_null()) return 1;
  if (value.is_boolean()) return 1;
  if (value.is_number_integer() || value.is_number_unsigned()) {
    // is_number_integer is also true for unsigned values, so the range is tested before the signed
    // read, which would turn 2^63 into a negative number.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) bad_schema_version();
    const auto number = value.get<std::int64_t>();
    return number == 0 ? 1 : number;
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // The bound lies just under 2^63 (about 9.223e18), so the cast below stays within int64. NaN
    // and infinity have no integer value and fail here.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) bad_schema_version();
    // Zero is tested before truncation: 0.0 gives 1, 2.9 gives 2, and 0.5 gives 0.
    return number == 0.0 ? 1 : static_cast<std::int64_t>(std::trunc(number));
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // Only the empty text takes the default; "0" is parsed and stays 0.
    return text.empty() ? 1 : integer_text(text);
  }
  bad_schema_version();
}

// Checks language, text, source file and destination before creating a folder or storing audio.
// The caller places the returned entry in the manifest; nothing here writes the manifest or
// changes the record.
Json _manifest_entry_for_record(const Json& record, const fs::path& manifest_path) {
  const std::string language = base::_canonical_factory_language(member(record, "language"));
  // Called for its check alone; the text it returns is dropped.
  if (language.empty()) base::_normalize_required_text(member(record, "language"), "language");
  const std::string reference_text =
      base::_normalize_required_text(member(record, "reference_text"), "reference_text");
  const fs::path source = paths::expand_user(base::_normalize_required_text(
      member(record, "reference_audio_path"), "reference_audio_path"));
  std::error_code error;
  // The error_code form also returns false when the check fails, so a file that cannot be reached
  // is reported like a missing one.
  if (!fs::exists(source, error)) {
    throw OndaraError({.code = "stock_voice_encoding_missing",
                       .message = "Reference audio is missing for " +
                                  json_text::py_str(member(record, "display_name")) + ".",
                       .status_code = 400,
                       .retryable = false,
                       .suggestion = "Regenerate or relink the voice before publishing."});
  }
  std::string id;
  // An id already on the record wins, so publishing the voice again replaces its entry. Otherwise
  // an id is made from the display name, or from the record id when the name is blank.
  if (auto factory_id = base::_normalize_optional_text(member(record, "factory_voice_id"))) {
    id = *factory_id;
  } else {
    const std::string name = base::trimmed_text(member(record, "display_name"));
    id = base::_unique_factory_voice_id(name.empty() ? base::trimmed_text(member(record, "id"))
                                                     : name);
  }
  // Kept relative to the manifest folder because removal skips absolute paths. Language "en" and
  // id "aria" give "audio/en/aria.mp3".
  const std::string relative = "audio/" + language + "/" + id + ".mp3";
  const fs::path folder = resolved_folder(manifest_path);
  const fs::path destination = fs::weakly_canonical(folder / "audio" / language / (id + ".mp3"));
  // Tested on the resolved path and before any folder is created. An id of "../../../x" climbs out
  // of the language, audio and manifest folders, and a link inside "audio" could lead elsewhere as
  // well.
  if (!strictly_within(destination, folder)) {
    throw OndaraError({.code = "factory_voice_manifest_path_invalid",
                       .message = "Factory voice audio path leaves the manifest folder.",
                       .status_code = 400,
                       .retryable = false});
  }
  fs::create_directories(destination.parent_path());
  std::string extension = source.extension().string();
  // The encoder is given the extension without its dot: ".wav" becomes "wav", and a file without
  // one passes an empty text.
  if (!extension.empty()) extension.erase(0, 1);
  stock_voice_encoding::save_stock_voice_encoding(destination, files::read_file(source), extension);
  const std::string display_name =
      base::_normalize_required_text(member(record, "display_name"), "display_name");
  // A missing optional text becomes JSON null, so gender and summary are present in every entry.
  const auto optional = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
  };
  const auto created_at = base::_normalize_optional_text(member(record, "created_at"));
  return Json{{"id", id},
              {"display_name", display_name},
              {"kind", "factory_reference_voice"},
              {"primary_language", language},
              {"languages", Json::array({language})},
              {"reference_audio_path", relative},
              {"reference_text", reference_text},
              {"preview_text", reference_text},
              {"sample_text", reference_text},
              {"gender", optional(base::_normalize_optional_text(member(record, "gender")))},
              {"style_tags", base::_normalize_tags(member(record, "style_tags"))},
              {"summary", optional(base::_normalize_optional_text(member(record, "summary")))},
              {"origin_model_id", "ondara-factory"},
              {"created_at", created_at ? *created_at : base::_now()},
              {"status", "ready"}};
}

void _delete_manifest_audio_files(const std::vector<Json>& entries, const fs::path& manifest_path) {
  const fs::path root = resolved_folder(manifest_path);
  // Safety form: a manifest folder that is "/" or holds the home or an XDG base folder is no
  // folder of ours to delete in; the remover keeps the files there and logs the warning
  // "storage.unsafe_root_refused path=<folder>" for each one.
  files::ConfinedRemover remover({root});
  for (const auto& entry : entries) {
    const auto relative = base::_normalize_optional_text(member(entry, "reference_audio_path"));
    // Joining an absolute path with "/" would drop the root, so such entries are passed over
    // first.
    if (!relative || fs::path(*relative).is_absolute()) continue;
    std::error_code error;
    // Resolves ".." and links before the containment test: "audio/../../x.mp3" ends up outside the
    // folder and is skipped.
    const fs::path resolved = fs::weakly_canonical(root / *relative, error);
    if (error || !strictly_within(resolved, root)) continue;
    // Only a file that is not there is no error: anything else that keeps the audio on disk
    // ends the removal before the manifest forgets the entry.
    std::error_code failure;
    if (remover.remove(resolved, files::RemoveTarget::resolved_file, &failure) !=
        files::Removed::nothing) {
      continue;
    }
    // Nothing removed and no error reported can still mean that a directory stands at the path, so
    // that case is given its own error.
    if (!failure && fs::is_directory(fs::symlink_status(resolved, error))) {
      failure = std::make_error_code(std::errc::is_a_directory);
    }
    // Accepting a file that is already gone lets a removal that stopped halfway be run again.
    if (failure && failure != std::errc::no_such_file_or_directory) {
      throw fs::filesystem_error("Could not delete factory voice audio", resolved, failure);
    }
  }
}

}  // namespace detail

Json publish_stock_voice_planner() {
  // Held from the first read to the last write; removal takes the same guard around its own
  // changes.
  shelf::StoreGuard guard;
  stock_voice_shelf::Records records = shelf::_read_records();
  // Positions, not copies, so the loop below changes the records that are later written back.
  std::vector<std::size_t> approved;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (member(records[i], "status") == "approved") approved.push_back(i);
  }
  // Returns before the manifest is touched: no folder is created and a damaged manifest is not
  // reported.
  if (approved.empty()) return Json{{"object", RESULT_OBJECT}, {"published", Json::array()}};

  const fs::path manifest_path = voices::factory_voice_manifest_path();
  fs::create_directories(fs::absolute(manifest_path).parent_path());
  auto [document, unreadable] = detail::_read_manifest(manifest_path);
  if (unreadable) manifest_unreadable();
  // Worked out ahead of the loop so that a bad version also fails before audio is stored; the
  // value is put back near the end.
  const std::int64_t schema_version =
      detail::_manifest_schema_version(member(document, "schema_version"));
  Json& voices = document["voices"];
  if (voices.is_null()) voices = Json::array();

  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const Json& element = voices[i];
    if (element.is_object() && json_text::truthy(member(element, "id"))) {
      // Maps each id to its place in the list, the last one winning when an id occurs twice.
      // Elements without a usable id are not indexed but stay in the list.
      index[id_text(element["id"])] = i;
    }
  }
  Json published = Json::array();
  for (const std::size_t position : approved) {
    Json& record = records[position];
    Json entry = detail::_manifest_entry_for_record(record, manifest_path);
    const std::string id = entry["id"].get<std::string>();
    if (const auto found = index.find(id); found != index.end()) {
      voices[found->second] = entry;
    } else {
      // Read before push_back, the size is the new entry's position: with three voices it is 3.
      // Indexing it lets a later approved record with the same id replace this entry instead of
      // adding a second one.
      index[id] = voices.size();
      voices.push_back(entry);
    }
    record["status"] = "published";
    record["published_voice_id"] = "factory:" + id;
    record["updated_at"] = base::_now();
    published.push_back(record);
  }
  // New keys are added after the last use of voices, since ordered_json keeps members in a vector
  // and an insertion can invalidate that reference.
  document["schema_version"] = schema_version;
  document["updated_at"] = base::_now();
  // Written before the records: if this throws, they are still stored as approved and can be
  // published again.
  detail::_write_manifest(manifest_path, document);
  shelf::_write_records(records);
  return Json{{"object", RESULT_OBJECT}, {"published", std::move(published)}};
}

void remove_factory_voice_from_manifest(const std::string& voice_id) {
  const fs::path manifest_path = voices::factory_voice_manifest_path();
  std::error_code error;
  if (!fs::exists(manifest_path, error)) return;
  shelf::StoreGuard guard;
  // The unreadable flag is not consulted. Such a document has either an empty voices list or one
  // that is not an array, so the file is not rewritten in that state.
  auto read = detail::_read_manifest(manifest_path);
  Json& document = read.document;
  if (!document.contains("voices")) document["voices"] = Json::array();
  Json& voices = document["voices"];
  if (!voices.is_array()) return;

  stock_voice_shelf::Records records = shelf::_read_records();
  // Points into records, so the list must not grow or be reordered before the status change at the
  // end.
  Json* record = nullptr;
  for (auto& candidate : records) {
    if (member(candidate, "id") == voice_id) {
      record = &candidate;
      break;
    }
  }
  // The argument is matched as a factory id unless a staging record with that id names another
  // one.
  std::string factory_id = voice_id;
  if (record != nullptr && json_text::truthy(member(*record, "factory_voice_id"))) {
    factory_id = id_text((*record)["factory_voice_id"]);
  }
  std::vector<Json> removed;
  Json kept = Json::array();
  // Splits the list, taking out every entry with the id. Elements are moved, leaving nulls behind,
  // so voices must be replaced by kept before the document is written.
  for (auto& element : voices) {
    if (element.is_object() && member(element, "id").is_string() &&
        element["id"].get_ref<const std::string&>() == factory_id) {
      removed.push_back(std::move(element));
    } else {
      kept.push_back(std::move(element));
    }
  }
  if (!removed.empty()) {
    // Runs before the entries are dropped, so a failed deletion leaves them in the manifest, still
    // naming their audio.
    detail::_delete_manifest_audio_files(removed, manifest_path);
    voices = std::move(kept);
    document["updated_at"] = base::_now();
    detail::_write_manifest(manifest_path, document);
  }
  // Applies even when no manifest entry matched. Records in another status are left alone.
  if (record != nullptr && member(*record, "status") == "published") {
    (*record)["status"] = "rejected";
    (*record)["updated_at"] = base::_now();
    shelf::_write_records(records);
  }
}

}  // namespace ondara::sidecar::stock_voice_release
