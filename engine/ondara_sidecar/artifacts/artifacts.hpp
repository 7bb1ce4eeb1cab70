#pragma once
// Managed artifact files: the artifact record, the artifact and cache folders, saving and
// registering artifacts, reading them back, temporary artifacts and their retention.
//
// Every save of a registered artifact runs under the maintenance lock (taken
// again when the caller already holds it), from the file write until the row is registered or
// the file removed again.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::artifacts {

inline constexpr const char* ARTIFACT_ROOT_ENV = "ONDARA_ARTIFACT_DIR";
inline constexpr const char* CACHE_ROOT_ENV = "ONDARA_CACHE_DIR";
inline constexpr const char* DEFAULT_TEMPORARY_SUBDIRECTORY = "temp";

struct Artifact {
  std::string id{};  // "art_" + 32 hex digits
  std::filesystem::path path{};
  std::string media_type{};
  std::int64_t size_bytes = 0;
  std::optional<double> duration_seconds{};
  std::optional<std::int64_t> sample_rate{};  // WAV audio only; never stored in the row
  std::string created_at{};                   // ISO 8601 UTC with "+00:00"
  std::optional<std::string> originating_job_id{};

  bool operator==(const Artifact&) const = default;
};

// ONDARA_ARTIFACT_DIR as given (a leading "~" expanded, blanks kept) when it is non-empty,
// else the default folder. Read at every call; nothing is created.
std::filesystem::path artifact_root();
// ONDARA_CACHE_DIR trimmed of white space (a leading "~" expanded) when that is non-empty,
// else the default folder. Read at every call; nothing is created.
std::filesystem::path cache_root();

// Registered artifacts.

struct SaveOptions {
  std::string media_type{};  // "audio/wav" (exactly) also reads the WAV header
  std::string extension{};   // leading dots are dropped: "wav", ".wav" and "..wav" are alike
  std::optional<double> duration_seconds{};
  std::optional<std::string> originating_job_id{};
  // A connection with an open write transaction: the row is inserted there and commits or
  // rolls back with it. Absent: the state store registers the row at once.
  sqlite::Connection* connection = nullptr;
  // When given, the artifact is appended here unregistered; the caller then registers it in
  // its own transaction or removes the file. `connection` is not used.
  std::vector<Artifact>* deferred = nullptr;
};

// Writes `data` atomically to <artifact root>/<id>.<extension> (creating the root), measures
// it and registers it. A failed registration removes the file and rethrows.
Artifact save_artifact(std::string_view data, const SaveOptions& options);
// As save_artifact; without a given duration, "audio/wav" content is measured from its header.
Artifact save_audio_artifact(std::string_view data, const SaveOptions& options);

struct FileSaveOptions {
  std::string media_type{};
  std::string extension{};
  std::optional<double> duration_seconds{};
  std::optional<std::string> originating_job_id{};
  sqlite::Connection* connection = nullptr;
};

// Copies `source` (left in place) into the artifact root and registers it; any failure after
// the copy began removes the new file and rethrows.
Artifact save_artifact_from_file(const std::filesystem::path& source,
                                 const FileSaveOptions& options);

// Registers the artifact's row (all fields but sample_rate). With a connection: a plain INSERT
// on it, refused with std::invalid_argument "Artifact publication requires a shared write
// transaction." when no transaction is open (a duplicate id fails with the database's error).
// Without: the state store's record_artifact (an upsert, committed on return).
void _record_artifact(const Artifact& artifact, sqlite::Connection* connection = nullptr);

// Reading back.

struct StoredArtifactBytes {
  std::string data{};
  std::string media_type{};  // "application/octet-stream" when the row has none
};

struct ReadOptions {
  std::string fallback_capability = "artifact.get";  // carried by every error raised
  std::optional<std::int64_t> max_bytes{};           // absent: no limit
};

// The content of a registered artifact's file, read at its stored path ("~" expanded; it need
// not lie under the managed roots) when a regular file is there. OndaraError
// "artifact_not_found" (404) for a missing row, a missing or refused file or a failing read;
// "request_body_too_large" (413) when the file holds more than max_bytes (at most max_bytes + 1
// bytes are read).
StoredArtifactBytes read_stored_artifact_bytes(const std::string& artifact_id,
                                               const ReadOptions& options = {});

// The "artifact_not_found" (404) of an id that has no row, as the readers above raise it (the
// id shown with any ill-formed UTF-8 replaced).
OndaraError artifact_not_found(const std::string& artifact_id, const ReadOptions& options = {});

// The stored path resolved, when it names a regular file inside the artifact root or the cache
// root (the files the readers above accept); absent for anything else or nothing there.
std::optional<std::filesystem::path> managed_file(const std::string& stored_path);

// Temporary artifacts: files written in place into a subfolder of the cache root, named
// "<prefix>-<32 hex>.<extension>", normally without a row, removed by the retention below.

std::filesystem::path temporary_artifact_root(
    std::string_view subdirectory = DEFAULT_TEMPORARY_SUBDIRECTORY);

struct TemporarySaveOptions {
  std::string media_type{};
  std::string extension{};
  std::optional<double> duration_seconds{};
  std::string subdirectory = DEFAULT_TEMPORARY_SUBDIRECTORY;
  // Absent: "tmp-artifact", or "tmp-audio" for save_temporary_audio_artifact.
  std::optional<std::string> filename_prefix{};
};

// Without a given duration, "audio/wav" content is measured from its header.
Artifact save_temporary_audio_artifact(std::string_view data, const TemporarySaveOptions& options);
// The duration is taken as given; only the sample rate is read for "audio/wav".
Artifact save_temporary_artifact(std::string_view data, const TemporarySaveOptions& options);
// save_temporary_artifact, then the row registered by the state store with the job id, all
// under the maintenance lock. A failed registration leaves the file to the retention.
Artifact save_job_temporary_artifact(std::string_view data, const std::string& originating_job_id,
                                     const TemporarySaveOptions& options);

// Retention of temporary folders.

// A limit that is absent or not above 0 is off; a policy with both absent prunes nothing.
struct RetentionPolicy {
  std::optional<std::int64_t> max_age_seconds{};
  std::optional<std::int64_t> max_file_count{};
};

struct TemporaryRetentionRule {
  std::string_view subdirectory{};
  RetentionPolicy policy{};
};

inline constexpr std::array<TemporaryRetentionRule, 1> TEMPORARY_RETENTION_POLICIES{{
    {DEFAULT_TEMPORARY_SUBDIRECTORY, {1800, 100}},
}};

// Prunes each temporary folder of the table that exists; creates nothing.
void prune_managed_temporary_artifacts();

// Seconds since the Unix epoch.
using WallClock = std::function<double()>;

// Applies the table's policy of `subdirectory` to the regular files directly in `root`: first
// every file older than the age limit goes, then all but the newest count-limit files.
// `keep_path` (formed as root / name) is never deleted. File-system errors are absorbed.
// An empty `now` is the system clock.
void _prune_temporary_directory(const std::filesystem::path& root, std::string_view subdirectory,
                                const std::optional<std::filesystem::path>& keep_path = {},
                                const WallClock& now = {});

// Deletes `path` when, after expanding "~" and resolving every link, it is a regular file
// inside one of `allowed_roots` (compared component by component). True when it deleted a
// file. A link inside a root that points outside deletes nothing; folders are never deleted.
// A path that cannot be resolved gives false; a root that cannot be resolved, reached in order
// before a root holding the path, throws its file-system error.
bool safe_unlink_within_roots(const std::filesystem::path& path,
                              const std::vector<std::filesystem::path>& allowed_roots);

namespace detail {

// WAV header readers (integer PCM only); any failure gives absent, never an error.
std::optional<double> _wav_duration(const std::filesystem::path& path);
std::optional<std::int64_t> _wav_sample_rate(const std::filesystem::path& path);

// Writes `data` in place into temporary_artifact_root(subdirectory) (created when missing),
// then prunes that folder sparing the new file. Returns the file's path.
std::filesystem::path _write_temporary_file(std::string_view data, std::string_view extension,
                                            std::string_view subdirectory,
                                            std::string_view filename_prefix);

// _prune_temporary_directory with an explicit policy.
void prune_with_policy(const std::filesystem::path& root, const RetentionPolicy& policy,
                       const std::optional<std::filesystem::path>& keep_path, const WallClock& now);

}  // namespace detail

}  // namespace ondara::sidecar::artifacts
