#pragma once
// What the engine keeps on disk: the storage summary, the managed folders it measures and
// cleans, the references that keep an artifact, the unreferenced-artifact scan and clearing,
// and the emptying of the managed temporary folders.
//
// Paths are compared as path keys (detail::_normalize_path_key). Containment is lexical
// (_is_relative_to). Every removal goes through files::remove_within_roots.

#include <array>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ondara_sidecar/artifacts/protected_roots.hpp"
#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::sidecar::disk_census {

using nlohmann::ordered_json;

inline constexpr const char* RUNTIME_DIR_ENV = "ONDARA_RUNTIME_DIR";
inline constexpr std::array<std::string_view, 6> MANAGED_TEMPORARY_CACHE_DIR_NAMES{
    "temp",          "media-edits", "voice-clone-recordings", "transcript-clip-recordings",
    "postprocessed", "fsCachedData"};
inline constexpr std::array<std::string_view, 3> RUNTIME_CACHE_DIR_NAMES{
    "python-bytecode.noindex", "python-bytecode", "language-assets"};
// The job tasks whose jobs are generated data: the five history tasks, "tts.speech",
// "tts.voice_design", "audio.dialogue.export" and the dialogue generation task, which the
// dialogue store names on its own. Without that one, clearing local data would remove the
// dialogue projects and every artifact row yet keep their generation jobs, finished jobs whose
// results still name the deleted takes.
inline const std::set<std::string> GENERATED_TASKS{
    "tts.speech_generation", "stt.transcribe",         "audio.voice_swap",
    "media.apply_edits",     "media.repair_synthesis", "tts.speech",
    "tts.voice_design",      "audio.dialogue.export",  "tts.dialogue.project"};
inline constexpr const char* MEDIA_EDIT_TASK = "media.apply_edits";
// A file under the artifact folder's "audiobooks" or "audiobook-exports" is younger than this
// is never offered.
inline constexpr double AUDIOBOOK_MINIMUM_AGE_SECONDS = 86400;

using PathKeys = std::unordered_set<std::string>;
using Ids = std::unordered_set<std::string>;

// ---- Folders ----

// ONDARA_RUNTIME_DIR ("~" expanded) when set and not empty, else the product folder's "runtime".
std::filesystem::path runtime_root_path();
std::filesystem::path diagnostics_logs_root_path();
std::filesystem::path _cache_root();
// The six managed temporary folders of the cache folder, in the order of the names.
std::vector<std::filesystem::path> managed_temporary_cache_paths();
// Every entry directly in the runtime folder except "logs", in listing order; empty when the
// folder cannot be listed.
std::vector<std::filesystem::path> managed_runtime_paths();
// The runtime folder's "tmp" and "temp".
std::vector<std::filesystem::path> managed_runtime_scratch_paths();
// ONDARA_FACTORY_VOICE_STAGING_DIR lives with the factory voices; see stock_voice_base.

// ---- Measurement ----

// The sum of the regular files below the folder (links to files count their target; linked
// folders are not entered; entries that cannot be examined are skipped); 0 for an absent path
// (missing, a non-folder on the way, a link loop) or a non-folder. Any other failure to examine
// the path itself (no search permission on the way, a name too long) throws
// std::filesystem::filesystem_error.
std::int64_t directory_byte_count(const std::filesystem::path& path);
// The folder's own modification time, "YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00"; absent when the path
// is absent, as for directory_byte_count, whose other failures it shares.
std::optional<std::string> directory_content_modification_iso(const std::filesystem::path& path);
// {id, path, bytes, modified_at[, extra_paths]}.
ordered_json _category(const std::string& category_id, const std::string& path,
                       std::optional<std::int64_t> bytes_override = std::nullopt,
                       const std::optional<std::vector<std::string>>& extra_paths = std::nullopt);
std::string state_db_path_fallback();
ordered_json _state_database_category(const ordered_json& state_usage);
ordered_json _audit_log_category(const ordered_json& state_usage);
// The value when it is a non-empty text, else absent.
std::optional<std::string> _string_value(const ordered_json& value);

// The storage summary: ten categories, total, unreferenced artifacts and both policies.
ordered_json build_storage_summary();

// ---- References ----

namespace detail {
// The path key: project_blobs::normalized_path; on an operating-system error the text with
// "~" or "~name" expanded as there, unresolved. Private to the storage code (the census and the
// storage routes).
std::string _normalize_path_key(const std::string& path);
}  // namespace detail
bool _is_relative_to(const std::filesystem::path& path, const std::filesystem::path& root);

// The path keys the temporary clean-up spares: what media-edit jobs, pins and unfinished jobs
// reference.
PathKeys _media_edit_temporary_reference_paths(persistence::StateStore& store);
// Old legacy renderer files in the cache's "media-edits" folder (none when the state or
// artifact folder was moved and the cache folder was not).
std::vector<std::filesystem::path> _legacy_media_cache_orphans();
// Artifacts of audiobook generations and exports. An operational database error (a missing
// table, a busy database) ends the reading quietly with what was read; any other reaches the
// caller.
std::pair<Ids, PathKeys> _audiobook_generation_references(persistence::StateStore& store);

// (referenced path keys, referenced artifact ids).
std::pair<PathKeys, Ids> _referenced_artifact_paths(persistence::StateStore& store);
// (live job and artifact ids, live path keys).
std::pair<Ids, PathKeys> _live_generation_references(persistence::StateStore& store);

// The folders artifact clean-up never touches (protected_roots).
using protected_roots::artifact_scan_protected_roots;
// The folders a sweep of the artifact folder keeps out of, as configured: the state folder,
// the voice-library folder, the runtime folder and ONDARA_MODEL_CACHE_ROOT when not blank.
std::vector<std::filesystem::path> _protected_roots();
// Both lists together: what every sweep passes.
std::vector<std::filesystem::path> sweep_protected_roots();

// OndaraError 409 "artifact_root_unsafe" when the artifact or voice-library folder resolves to
// "/", the home, product or cache folder, an XDG base folder or an ancestor of one (logged
// "storage.unsafe_root_refused path=..."). A protected root inside either is spared, not refused.
void ensure_managed_roots_are_own();

// ---- Scan and clearing ----

struct ScanResult {
  // The rows as the scan reads them: id, path and originating_job_id only.
  std::vector<persistence::PersistedArtifactRecord> records;
  std::vector<std::string> paths;  // real paths
};

ScanResult _unreferenced_artifact_records_and_paths(persistence::StateStore& store);
std::vector<std::string> list_unreferenced_artifact_paths();

// Under the maintenance lock, after ensure_managed_roots_are_own:
// {"object": "storage.unreferenced_artifacts.clear_result", "deleted_files", "deleted_bytes"}.
ordered_json clear_unreferenced_artifacts(std::int64_t min_age_seconds = 0);
// The same without the lock or the root check; the caller holds the lock.
ordered_json _clear_unreferenced_artifacts_locked(std::int64_t min_age_seconds = 0);

// ---- Temporary files ----

// Empties one folder below `allowed_root` (deepest first; links removed, never entered;
// protected roots and protected path keys kept; emptied folders removed, not counted).
// Returns the files and links removed.
std::int64_t delete_directory_contents(
    const std::filesystem::path& path, const std::filesystem::path& allowed_root,
    const std::vector<std::filesystem::path>& protected_roots = {},
    const PathKeys& protected_paths = {});
// Under the maintenance lock: the six cache folders (sparing what media-edit jobs reference),
// then the runtime scratch folders. No age limit.
std::int64_t delete_managed_temporary_files();
// Obsolete bytecode first, then delete_managed_temporary_files:
// {"object": "storage.temporary.clear_result", "deleted_files", "deleted_bytecode_files",
// "deleted_bytecode_bytes"}.
ordered_json clear_temporary_files();

}  // namespace ondara::sidecar::disk_census
