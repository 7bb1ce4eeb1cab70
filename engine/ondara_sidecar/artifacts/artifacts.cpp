/*
 * Saves artifact bytes as files in managed folders, describes them as Artifact values, and later
 * reads, locates and prunes them. Lasting saves write the file, measure it and then pass it to
 * _record_artifact, so a row names a file that already exists. Temporary saves write below the
 * cache folder and prune their own subfolder straight after; of these, save_job_temporary_artifact
 * alone adds a row. The saves that can add rows hold AUDIOBOOK_MAINTENANCE_LOCK from the write to
 * the row. Reading starts from the row and uses its path as stored, while managed_file accepts a
 * stored path only inside the artifact or cache folder.
 */
#include "ondara_sidecar/artifacts/artifacts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::artifacts {
namespace fs = std::filesystem;
namespace {

// Compared exactly, so a media type with other case or with parameters added is not treated as WAV
// and its header is not read.
constexpr std::string_view kWavMediaType = "audio/wav";

// Drops the dots in front and keeps inner ones: ".tar.gz" becomes "tar.gz". An extension that is
// empty or all dots gives an empty view.
std::string_view without_leading_dots(std::string_view extension) {
  const auto first = extension.find_first_not_of('.');
  return first == std::string_view::npos ? std::string_view{} : extension.substr(first);
}

// Callers may pass the extension with or without its dot: "abc" with "wav" or with ".wav" gives
// "abc.wav". With an empty extension the name still ends in the dot.
std::string file_name(std::string_view stem, std::string_view extension) {
  std::string name(stem);
  name += '.';
  name += without_leading_dots(extension);
  return name;
}

// The file is opened only for the WAV media type; an unreadable header gives an absent rate rather
// than a failed save.
std::optional<std::int64_t> wav_sample_rate_of(const fs::path& path, std::string_view media_type) {
  if (media_type != kWavMediaType) return std::nullopt;
  return detail::_wav_sample_rate(path);
}

// Describes a file that is already fully written: size and sample rate come from the disk, the
// duration is taken as given. Throws filesystem_error when the size cannot be read, which the
// lasting saves answer by removing the file.
Artifact measured_artifact(std::string id, const fs::path& path, std::string media_type,
                           std::optional<double> duration_seconds,
                           std::optional<std::string> originating_job_id) {
  Artifact artifact;
  artifact.id = std::move(id);
  artifact.path = path;
  artifact.size_bytes = static_cast<std::int64_t>(fs::file_size(path));
  artifact.duration_seconds = duration_seconds;
  // Must run before the next line, which moves media_type away; afterwards the comparison with the
  // WAV type would read a moved-from string.
  artifact.sample_rate = wav_sample_rate_of(path, media_type);
  artifact.media_type = std::move(media_type);
  artifact.created_at = timefmt::iso_utc_now();
  artifact.originating_job_id = std::move(originating_job_id);
  return artifact;
}

// The given duration, else the WAV header's for "audio/wav".
std::optional<double> audio_duration(const fs::path& path, std::string_view media_type,
                                     std::optional<double> given) {
  // Presence decides, not the value: a given duration of 0 is kept and the header is not
  // consulted.
  if (given) return given;
  if (media_type != kWavMediaType) return std::nullopt;
  return detail::_wav_duration(path);
}

// Used while another error is being handled, so a failed removal is dropped and the first error is
// the one the caller sees. A file that is already gone is no error either.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Runs `step`; when it fails, the file at `path` is removed and the failure passes on. Around
// the measuring too: a file that could not be measured never gets a row, so it must not stay.
template <typename Step>
auto removing_on_failure(const fs::path& path, Step&& step) {
  try {
    return step();
  } catch (...) {
    remove_quietly(path);
    // Rethrows the caught exception itself, so callers can still catch it by its own type.
    throw;
  }
}

// Shared by save_artifact and save_audio_artifact; measure_audio decides whether a missing
// duration may be filled in from the WAV header. The sample rate is read from the header in both
// cases.
Artifact save_bytes(std::string_view data, const SaveOptions& options, bool measure_audio) {
  // Held until the row is written or the artifact is deferred, so code taking the same lock cannot
  // run between the file's appearance and that step.
  std::lock_guard hold(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  std::string id = ids::new_artifact_id();
  const fs::path root = artifact_root();
  // Private folders (0700), not the umask's 0755: artifacts hold the user's recorded and
  // generated voices, which other accounts on the machine must not read.
  files::create_private_directories(root);
  // Built from the id before the lambda below moves the id into the artifact.
  const fs::path path = root / file_name(id, options.extension);
  files::atomic_write(path, data);
  // The guard covers measuring, deferring and recording alike: a refused insert also takes the new
  // file away.
  return removing_on_failure(path, [&] {
    const auto duration = measure_audio
                              ? audio_duration(path, options.media_type, options.duration_seconds)
                              : options.duration_seconds;
    Artifact artifact = measured_artifact(std::move(id), path, options.media_type, duration,
                                          options.originating_job_id);
    // With a deferred list no row is written here and options.connection is not looked at; whoever
    // owns the list has the recording still to do.
    if (options.deferred) {
      options.deferred->push_back(artifact);
    } else {
      _record_artifact(artifact, options.connection);
    }
    return artifact;
  });
}

// ---- paths: resolution and containment ----

// "~" expanded, made absolute, every link resolved as far as the path exists (the rest kept
// as written); no empty last component. Throws filesystem_error.
fs::path resolved(const fs::path& path) {
  fs::path result = fs::weakly_canonical(fs::absolute(paths::expand_user(path.string())));
  // A path such as "/a/b/" can keep an empty last component, which is_within would compare as a
  // name of its own and fail to match. Cutting it gives "/a/b"; "/" has no relative part and stays
  // as it is.
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

// Compares whole components, not characters: "/data/art" does not hold "/data/artifacts/x", though
// the text begins alike. The root counts as within itself. Both paths must be resolved first,
// since ".." and links are not interpreted here.
bool is_within(const fs::path& path, const fs::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// The first of `roots` (resolved) that holds `path` (resolved), or absent.
std::optional<fs::path> containing_root(const fs::path& path, const std::vector<fs::path>& roots) {
  for (const fs::path& root : roots) {
    fs::path resolved_root = resolved(root);
    if (is_within(path, resolved_root)) return resolved_root;
  }
  return std::nullopt;
}

// ---- reading stored artifacts ----

// An error of this module: the other fields keep OndaraError's defaults.
OndaraErrorArgs error_args(std::string code, std::string message, int status_code,
                           const ReadOptions& options) {
  OndaraErrorArgs args;
  args.code = std::move(code);
  args.message = std::move(message);
  args.status_code = status_code;
  args.fallback_capability = options.fallback_capability;
  return args;
}

// Shared shape of the 404 errors for a missing row and for a missing file: marked as not
// retryable, because repeating the request does not bring the content back.
OndaraError not_found(const std::string& message, const std::string& suggestion,
                      const ReadOptions& options) {
  OndaraErrorArgs args = error_args("artifact_not_found", message, 404, options);
  args.type = "invalid_request_error";
  args.retryable = false;
  args.suggestion = suggestion;
  return OndaraError(std::move(args));
}

// The row exists but its file does not, for example after pruning has removed a job's temporary
// file; no code here deletes the row along with it.
OndaraError missing_on_disk(const std::string& artifact_id, const ReadOptions& options) {
  return not_found("Artifact file for '" + artifact_id + "' is missing on disk.",
                   "Regenerate the artifact and try again.", options);
}

// Whether a file-system error means nothing is there (other errors reach the caller).
bool is_absence(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
         error == std::errc::too_many_symbolic_link_levels ||
         error == std::errc::bad_file_descriptor;
}

// The stored path resolved, when it names something inside the artifact root or the cache
// root; a path that cannot be resolved for want of a file counts as missing.
std::optional<fs::path> managed_location(const std::string& stored_path) {
  try {
    fs::path path = resolved(stored_path);
    // Tested after links are resolved, so a link inside a managed folder that leads outside it is
    // judged by its target and refused.
    if (!containing_root(path, {artifact_root(), cache_root()})) return std::nullopt;
    return path;
  } catch (const fs::filesystem_error& error) {
    if (is_absence(error.code())) return std::nullopt;
    throw;
  }
}

// Follows links. A missing file, a broken path or a link loop gives false, while other errors,
// such as denied permission, are thrown so that they are not mistaken for absence.
bool is_regular_file_at(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error && !is_absence(error)) throw fs::filesystem_error("cannot examine", path, error);
  return fs::is_regular_file(status);
}

// Reads at most one byte more than max_bytes, which is enough for the caller to see that the limit
// is passed without loading the rest. With a limit of 10, an 11th byte is read and the result has
// size 11; a file of exactly 10 bytes ends at 10. Without a limit it reads to the end.
std::string read_up_to(int fd, std::optional<std::int64_t> max_bytes) {
  const std::size_t limit = max_bytes ? static_cast<std::size_t>(*max_bytes) + 1 : SIZE_MAX;
  std::string data;
  std::array<char, 64 * 1024> chunk;
  while (data.size() < limit) {
    // At least 1, because the loop condition leaves room below the limit; a request for 0 bytes
    // would return 0 and look like the end of the file.
    const std::size_t want = std::min(chunk.size(), limit - data.size());
    const ssize_t count = ::read(fd, chunk.data(), want);
    // A signal interrupted the read before any data arrived, so the same read is tried again.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw std::system_error(errno, std::system_category(), "read artifact");
    if (count == 0) break;
    data.append(chunk.data(), static_cast<std::size_t>(count));
  }
  return data;
}

// Opens without blocking on a FIFO; an entry that is not a regular file once opened counts as
// missing.
std::optional<std::string> read_regular_file(const fs::path& path,
                                             std::optional<std::int64_t> max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) throw std::system_error(errno, std::system_category(), "open artifact");
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    throw std::system_error(errno, std::system_category(), "stat artifact");
  }
  // Tested on the open descriptor, so the answer concerns the very file that is read next, even if
  // the path has been replaced since is_regular_file_at looked at it.
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return read_up_to(fd.get(), max_bytes);
}

// Carries the same code and status as not_found, but leaves type, retryable and suggestion at
// their defaults.
OndaraError unavailable_while_reading(const ReadOptions& options) {
  return OndaraError(
      error_args("artifact_not_found", "Artifact became unavailable while reading.", 404, options));
}

// ---- WAV header ----

// The header's frame rate and frame count; absent for anything unreadable or a rate of 0.
std::optional<support::WavHeader> read_wav_header(const fs::path& path) {
  try {
    const support::WavHeader header = support::read_wav_file_header(path);
    // _wav_duration divides by this rate, so a header with rate 0 is dropped here, for the sample
    // rate as well.
    if (header.frame_rate == 0) return std::nullopt;
    return header;
  } catch (const support::WavParseError&) {
    return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// ---- temporary folders and retention ----

const RetentionPolicy* policy_of(std::string_view subdirectory) {
  for (const auto& rule : TEMPORARY_RETENTION_POLICIES) {
    if (rule.subdirectory == subdirectory) return &rule.policy;
  }
  return nullptr;
}

// Turns an absent, zero or negative limit into 0, which prune_with_policy takes as "no limit", not
// as "keep nothing".
std::int64_t limit_of(const std::optional<std::int64_t>& value) {
  return value ? std::max<std::int64_t>(*value, 0) : 0;
}

// The regular files directly in `root` (a link counts by its target), in listing order;
// absent when listing or testing fails.
std::optional<std::vector<fs::path>> list_regular_files(const fs::path& root) {
  std::error_code error;
  fs::directory_iterator it(root, error);
  if (error) return std::nullopt;
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    struct stat info {};
    const fs::path path = it->path();
    if (::stat(path.c_str(), &info) != 0) {
      // A dangling link, a link loop or an entry gone since listed points to no regular file.
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;
      return std::nullopt;
    }
    if (S_ISREG(info.st_mode)) files.push_back(path);
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops before its own
  // check can run and the error is caught here. Without this, a partial listing would pass as
  // complete.
  if (error) return std::nullopt;
  return files;
}

// Seconds since the Unix epoch with the fraction kept, so files written within the same second can
// still be ordered. Follows links, and is absent when the file can no longer be examined.
std::optional<double> modification_time(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

// Compares the paths as spelled, without resolving them: keep_path must be built from the same
// folder path that is listed, as _write_temporary_file does.
bool is_kept(const fs::path& path, const std::optional<fs::path>& keep_path) {
  return keep_path && *keep_path == path;
}

// The entry itself goes (a link, never its target), relative to its folder.
void unlink_quietly(const fs::path& path) {
  files::remove_within_roots(path, {path.parent_path()}, files::RemoveTarget::entry);
}

// Removes files strictly older than max_age: with now 10000 and a limit of 3600, a file from 6400
// stays and one from 6399 goes. A file whose time cannot be read is left alone.
void prune_by_age(const std::vector<fs::path>& files, std::int64_t max_age,
                  const std::optional<fs::path>& keep_path, double now) {
  std::vector<fs::path> stale;
  for (const fs::path& file : files) {
    if (is_kept(file, keep_path)) continue;
    const auto modified = modification_time(file);
    if (modified && now - *modified > static_cast<double>(max_age)) stale.push_back(file);
  }
  for (const fs::path& file : stale) unlink_quietly(file);
}

// Keeps the max_count newest files. It lists the folder again, so files already removed by age do
// not use up places.
void prune_by_count(const fs::path& root, std::int64_t max_count,
                    const std::optional<fs::path>& keep_path) {
  const auto files = list_regular_files(root);
  const auto keep = static_cast<std::size_t>(max_count);
  if (!files || files->size() <= keep) return;
  std::vector<std::pair<double, fs::path>> ordered;
  for (const fs::path& file : *files) {
    const auto modified = modification_time(file);
    // Without every time the order is unknown, so nothing is removed in this pass rather than
    // perhaps the wrong file.
    if (!modified) return;
    ordered.emplace_back(*modified, file);
  }
  // Newest first; files with equal times stay in listing order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // With a limit of 3 and five files, indexes 3 and 4 go. If keep_path is at index 4 it is skipped
  // and no other file goes in its place, so four files remain.
  for (std::size_t i = keep; i < ordered.size(); ++i) {
    if (!is_kept(ordered[i].second, keep_path)) unlink_quietly(ordered[i].second);
  }
}

// A write that fails removes what it wrote.
void write_in_place(const fs::path& path, std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) files::throw_write_error("write temporary artifact", path);
  const auto fail = [&] {
    // Saved first, because closing and removing the file can overwrite errno and the report would
    // then name the wrong cause.
    const int error = errno;
    fd.close();
    remove_quietly(path);
    files::throw_write_error("write temporary artifact", path, error);
  };
  while (!data.empty()) {
    const ssize_t written = ::write(fd.get(), data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail();
    // A write may accept only part of the data; the loop goes on with what is left.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  // Some file systems report a failed write only at close, so a failure here counts as a failed
  // write and the file is removed.
  if (fd.close() != 0) {
    const int error = errno;
    remove_quietly(path);
    files::throw_write_error("write temporary artifact", path, error);
  }
}

std::string prefix_or(const TemporarySaveOptions& options, const char* fallback) {
  return options.filename_prefix.value_or(fallback);
}

}  // namespace

fs::path artifact_root() { return paths::artifact_root(); }

fs::path cache_root() { return paths::cache_root(); }

// Does not derive a duration: WAV data saved this way without one keeps it absent, though its
// sample rate is still read.
Artifact save_artifact(std::string_view data, const SaveOptions& options) {
  return save_bytes(data, options, false);
}

// Fills in a missing duration from the WAV header; for other media types the duration stays absent
// unless given.
Artifact save_audio_artifact(std::string_view data, const SaveOptions& options) {
  return save_bytes(data, options, true);
}

// Like save_artifact, but copies an existing file, which stays where it is. A duration is recorded
// only when given, even for WAV.
Artifact save_artifact_from_file(const fs::path& source, const FileSaveOptions& options) {
  std::lock_guard hold(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  std::string id = ids::new_artifact_id();
  const fs::path root = artifact_root();
  const fs::path path = root / file_name(id, options.extension);
  // Here the copy itself is guarded too, unlike the write in save_bytes. The path carries a newly
  // made id, so the clean-up is aimed at this call's own file.
  return removing_on_failure(path, [&] {
    files::create_private_directories(root);  // private, as in save_bytes
    files::atomic_copy(source, path);
    Artifact artifact = measured_artifact(std::move(id), path, options.media_type,
                                          options.duration_seconds, options.originating_job_id);
    _record_artifact(artifact, options.connection);
    return artifact;
  });
}

// Without a connection the default store writes the row. With one, the row joins the caller's open
// transaction and stands or falls with the caller's other changes. Neither way stores the sample
// rate.
void _record_artifact(const Artifact& artifact, sqlite::Connection* connection) {
  if (!connection) {
    persistence::get_default_state_store().record_artifact({
        .id = artifact.id,
        .path = artifact.path.string(),
        .media_type = artifact.media_type,
        .size_bytes = artifact.size_bytes,
        .duration_seconds = artifact.duration_seconds,
        .created_at = artifact.created_at,
        .originating_job_id = artifact.originating_job_id,
    });
    return;
  }
  // Outside a transaction the insert would commit at once, on its own; refusing it keeps the row
  // tied to the caller's other writes.
  if (!connection->in_transaction()) {
    throw std::invalid_argument("Artifact publication requires a shared write transaction.");
  }
  connection->execute(
      "INSERT INTO artifacts "
      "(id,path,media_type,size_bytes,duration_seconds,created_at,originating_job_id) "
      "VALUES (?,?,?,?,?,?,?)",
      {artifact.id, artifact.path.string(), artifact.media_type, artifact.size_bytes,
       artifact.duration_seconds, artifact.created_at, artifact.originating_job_id});
}

// Looks up the row, then reads its file: no row or no regular file is a 404, content over
// max_bytes a 413. An empty stored media type is returned as "application/octet-stream".
StoredArtifactBytes read_stored_artifact_bytes(const std::string& artifact_id,
                                               const ReadOptions& options) {
  const auto record = persistence::get_default_state_store().get_artifact(artifact_id);
  if (!record) throw artifact_not_found(artifact_id, options);
  // Used as stored: imported history can name files outside the managed folders.
  const fs::path path(paths::expand_user(record->path));
  // Outside the try below, so a file-system error other than absence passes on unchanged instead
  // of becoming a 404.
  if (!is_regular_file_at(path)) throw missing_on_disk(artifact_id, options);
  std::optional<std::string> data;
  try {
    data = read_regular_file(path, options.max_bytes);
  } catch (const std::system_error&) {
    // Callers catch an OndaraError, while the system error with its errno stays nested inside for
    // diagnosis.
    std::throw_with_nested(unavailable_while_reading(options));
  }
  if (!data) throw missing_on_disk(artifact_id, options);
  // The size can exceed the limit by one byte at most, as read_up_to stops there; a file of
  // exactly max_bytes is accepted.
  if (options.max_bytes && static_cast<std::int64_t>(data->size()) > *options.max_bytes) {
    throw OndaraError(error_args("request_body_too_large",
                                 "Referenced audio exceeds the import byte limit.", 413, options));
  }
  return {std::move(*data),
          record->media_type.empty() ? "application/octet-stream" : record->media_type};
}

OndaraError artifact_not_found(const std::string& artifact_id, const ReadOptions& options) {
  // An id from a request path need not be UTF-8; the message must be.
  const std::string shown = unicode_text::to_utf8(unicode_text::to_u32(artifact_id));
  return not_found("Artifact '" + shown + "' was not found.",
                   "Regenerate the artifact or refresh operation history and try again.", options);
}

// Returns the resolved path, which can differ from the stored text. A path outside both managed
// folders gives the same absent result as a missing file.
std::optional<fs::path> managed_file(const std::string& stored_path) {
  try {
    auto path = managed_location(stored_path);
    if (!path || !is_regular_file_at(*path)) return std::nullopt;
    return path;
  } catch (const fs::filesystem_error&) {
    return std::nullopt;  // this look-up has always counted every failure as no file
  }
}

fs::path temporary_artifact_root(std::string_view subdirectory) {
  return cache_root() / subdirectory;
}

// Adds no row and sets no originating job, so the returned Artifact is the sole record of the id.
// The duration may come from the WAV header.
Artifact save_temporary_audio_artifact(std::string_view data, const TemporarySaveOptions& options) {
  const fs::path path = detail::_write_temporary_file(data, options.extension, options.subdirectory,
                                                      prefix_or(options, "tmp-audio"));
  const auto duration = audio_duration(path, options.media_type, options.duration_seconds);
  return measured_artifact(ids::new_artifact_id(), path, options.media_type, duration,
                           std::nullopt);
}

// As above without a row, but the duration is only what the caller gives.
Artifact save_temporary_artifact(std::string_view data, const TemporarySaveOptions& options) {
  std::string id = ids::new_artifact_id();
  const fs::path path = detail::_write_temporary_file(data, options.extension, options.subdirectory,
                                                      prefix_or(options, "tmp-artifact"));
  return measured_artifact(std::move(id), path, options.media_type, options.duration_seconds,
                           std::nullopt);
}

// The job id is set after the file is measured and before the row is written, so that the row
// carries it. The lock is taken here because save_temporary_artifact does not take it.
Artifact save_job_temporary_artifact(std::string_view data, const std::string& originating_job_id,
                                     const TemporarySaveOptions& options) {
  std::lock_guard hold(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  Artifact artifact = save_temporary_artifact(data, options);
  artifact.originating_job_id = originating_job_id;
  _record_artifact(artifact);
  return artifact;
}

// Applies each rule to its folder under the cache root; a folder not yet created is skipped, not
// made.
void prune_managed_temporary_artifacts() {
  for (const auto& rule : TEMPORARY_RETENTION_POLICIES) {
    const fs::path folder = temporary_artifact_root(rule.subdirectory);
    if (!fs::exists(folder)) continue;
    _prune_temporary_directory(folder, rule.subdirectory);
  }
}

void _prune_temporary_directory(const fs::path& root, std::string_view subdirectory,
                                const std::optional<fs::path>& keep_path, const WallClock& now) {
  const RetentionPolicy* policy = policy_of(subdirectory);
  if (!policy) return;
  detail::prune_with_policy(root, *policy, keep_path, now);
}

// True only when a file was actually removed. A path that cannot be resolved, or that lies in none
// of the roots, gives false and nothing is touched.
bool safe_unlink_within_roots(const fs::path& path, const std::vector<fs::path>& allowed_roots) {
  fs::path resolved;
  try {
    resolved = files::resolved_path(path);
  } catch (const fs::filesystem_error&) {
    return false;
  }
  for (const fs::path& root : allowed_roots) {
    // A root that cannot be resolved is the caller's fault, not the path's: its error passes on.
    const fs::path resolved_root = files::resolved_path(root);
    if (!files::is_within(resolved, resolved_root)) continue;
    // The first root that holds the path decides; later roots are not tried even if nothing was
    // removed. The path goes on as given, not in its resolved form.
    return files::remove_within_roots(path, {root}) == files::Removed::file;
  }
  return false;
}

namespace detail {

// Frames divided by frames per second: 48000 frames at a rate of 24000 give 2.0 seconds.
std::optional<double> _wav_duration(const fs::path& path) {
  const auto header = read_wav_header(path);
  if (!header) return std::nullopt;
  return static_cast<double>(header->frame_count) / static_cast<double>(header->frame_rate);
}

std::optional<std::int64_t> _wav_sample_rate(const fs::path& path) {
  const auto header = read_wav_header(path);
  if (!header) return std::nullopt;
  return header->frame_rate;
}

// The random part of the name keeps saves with the same prefix apart, so opening with truncation
// does not hit an earlier file.
fs::path _write_temporary_file(std::string_view data, std::string_view extension,
                               std::string_view subdirectory, std::string_view filename_prefix) {
  const fs::path folder = temporary_artifact_root(subdirectory);
  files::create_private_directories(folder);  // private, as in save_bytes
  std::string stem(filename_prefix);
  stem += '-';
  stem += ids::uuid4_hex();
  const fs::path path = folder / file_name(stem, extension);
  write_in_place(path, data);
  // Pruned after the write with the new file as keep_path, so the file about to be returned
  // survives even when the limits would remove it.
  _prune_temporary_directory(folder, subdirectory, path);
  return path;
}

void prune_with_policy(const fs::path& root, const RetentionPolicy& policy,
                       const std::optional<fs::path>& keep_path, const WallClock& now) {
  // With neither limit present the folder is not even listed.
  if (!policy.max_age_seconds && !policy.max_file_count) return;
  const auto files = list_regular_files(root);
  if (!files) return;
  // An empty clock means the system time; a supplied one must also count Unix seconds, since it is
  // compared with file modification times.
  const double current = now ? now() : timefmt::unix_now();
  const std::int64_t max_age = limit_of(policy.max_age_seconds);
  const std::int64_t max_count = limit_of(policy.max_file_count);
  if (max_age > 0) prune_by_age(*files, max_age, keep_path, current);
  // Runs after the age pass, so the count applies to the files that remain: with ten files, four
  // of them too old and a limit of 5, six are left and one more goes.
  if (max_count > 0) prune_by_count(root, max_count, keep_path);
}

}  // namespace detail

}  // namespace ondara::sidecar::artifacts
