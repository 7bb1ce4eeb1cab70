/*
 * Replaces files atomically, reads them, and removes entries below a given set of roots. The
 * atomic_ functions go through publish: fill and fsync a temporary file beside the target, rename
 * it over the target, fsync the folder. Removal goes from ConfinedRemover::remove through
 * candidate, which resolves the path, and a check against the roots to remove_below, which walks
 * down from the root by descriptors. Write failures are thrown as filesystem_error, while a failed
 * removal shows in the result and an optional error code. Hooks are copied under a mutex and
 * called with it released.
 */
#include "ondara_sidecar/support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::files {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kCopyChunkBytes = 1024 * 1024;

// `error` defaults to errno as it stands at the call, so nothing that may change errno can come
// between the failed call and this one; otherwise a saved value has to be passed.
[[noreturn]] void fail(const char* what, const fs::path& path, int error = errno) {
  throw_write_error(what, path, error);
}

// `path` and its missing ancestors, each made with `mode` (less the umask); folders that exist
// keep theirs. A component that exists but is no folder fails with mkdir's EEXIST.
// Missing ancestors get `ancestor_mode`, the last component `mode` (both less the umask).
void create_folders(const fs::path& path, mode_t mode, mode_t ancestor_mode) {
  const fs::path target = path.lexically_normal();
  fs::path last = target;
  while (!last.empty() && last.filename().empty()) last = last.parent_path();
  fs::path current;
  for (const fs::path& part : target) {
    current /= part;
    if (part.empty()) continue;
    const mode_t wanted = current == last ? mode : ancestor_mode;
    // mkdir comes first and its errno is judged afterwards, so a folder that another process makes
    // at the same moment is accepted. errno is saved because stat can overwrite it. stat follows
    // links, so a link to a folder passes as a folder.
    if (::mkdir(current.c_str(), wanted) == 0) continue;
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    fail("create folder", current, error);
  }
}

// A bare name such as 'state.json' has an empty parent, which open would refuse, so '.' stands for
// it.
fs::path folder_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// In the target's own folder, because rename fails with EXDEV across filesystems. The uuid keeps
// two writers of one path off each other's temporary file.
fs::path temporary_sibling(const fs::path& path) {
  const std::string name = "." + path.filename().string() + "." + ids::uuid4_hex() + ".tmp";
  return folder_of(path) / name;
}

UniqueFd open_or_fail(const fs::path& path, int flags, const char* what, mode_t mode = 0666) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
  if (!fd) fail(what, path);
  return fd;
}

// write may take fewer bytes than offered, so the rest is offered again. EINTR means a signal came
// before any byte was taken, and the call is repeated.
void write_all(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("atomic write: write", path);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Memory stays at one chunk whatever the file's size. A read error names the source, a write error
// the target.
void copy_all(int source_fd, const fs::path& source, int target_fd, const fs::path& target) {
  std::vector<char> chunk(kCopyChunkBytes);
  for (;;) {
    const ssize_t count = ::read(source_fd, chunk.data(), chunk.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      fail("atomic copy: read", source);
    }
    if (count == 0) return;
    write_all(target_fd, std::string_view(chunk.data(), static_cast<std::size_t>(count)), target);
  }
}

// fsync, then close; the descriptor is closed also when fsync fails.
void sync_and_close(UniqueFd& fd, const fs::path& path, const char* what) {
  // The fsync error is saved because close can overwrite errno, and it is the one thrown when both
  // fail. close is checked too, since some filesystems report a failed write there.
  const int synced = ::fsync(fd.get());
  const int sync_error = errno;
  const int closed = fd.close();
  if (synced != 0) fail(what, path, sync_error);
  if (closed != 0) fail(what, path);
}

// The rename changes the folder, not the file, so the folder needs its own fsync for the new name
// to survive a power loss.
void sync_folder(const fs::path& folder) {
  UniqueFd fd = open_or_fail(folder, O_RDONLY | O_DIRECTORY, "atomic write: open folder");
  sync_and_close(fd, folder, "atomic write: sync folder");
}

std::mutex& published_hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const fs::path&)>& published_hook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

std::function<void(const fs::path&)>& renamed_hook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

// Takes the accessor, not the hook, so that the hook is read under the lock. The copy is called
// after the lock is released, so a hook may itself write files or set hooks without a deadlock.
void run_hook(std::function<void(const fs::path&)>& (*which)(), const fs::path& path) {
  std::function<void(const fs::path&)> hook;
  {
    std::lock_guard guard(published_hook_mutex());
    hook = which();
  }
  if (hook) hook(path);
}

void run_published_hook(const fs::path& path) { run_hook(published_hook, path); }

// ENOENT is no failure: there may be no leftover under a fixed name, and after a successful rename
// the temporary name is gone.
void remove_temporary(const fs::path& temporary) {
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
    fail("atomic write: remove temporary file", temporary);
  }
}

// Runs `fill` (which creates the temporary file through `create`, fills it, syncs it and
// closes it; its descriptors are closed before the catch below runs), renames the temporary
// over `path` and syncs the folder. A temporary file this call created is removed on every failure;
// an error while removing it takes the place of the earlier one.
template <typename Fill>
void publish(const fs::path& path, Fill&& fill, std::optional<mode_t> mode = std::nullopt,
             const std::string* temporary_name = nullptr) {
  // Folder by folder with mkdir: a component that exists but is no folder fails with EEXIST.
  create_folders(folder_of(path), 0777, 0777);
  const fs::path temporary =
      temporary_name ? folder_of(path) / *temporary_name : temporary_sibling(path);
  // A fixed name may be left over from an earlier write that was cut off.
  if (temporary_name) remove_temporary(temporary);
  // Set once O_EXCL has made the file, so the catch below leaves alone a file that something else
  // put under this name.
  bool created = false;
  const auto create = [&] {
    UniqueFd fd = open_or_fail(temporary, O_WRONLY | O_CREAT | O_EXCL, "atomic write: create",
                               mode.value_or(0666));
    created = true;
    // The umask cuts open's mode: 0644 under umask 077 gives 0600. fchmod sets the exact bits
    // before any data is written.
    if (mode && ::fchmod(fd.get(), *mode) != 0) fail("atomic write: set mode", temporary);
    return fd;
  };
  try {
    fill(temporary, create);
    // From here on the new content is at `path`. If the renamed hook or the folder sync throws,
    // the caller gets an error although the file was replaced, and the published hook does not
    // run.
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("atomic write: rename", path);
    run_hook(renamed_hook, path);
    sync_folder(folder_of(path));
  } catch (...) {
    if (created) remove_temporary(temporary);
    throw;
  }
  // Outside the try, so an exception from this hook reaches the caller with the file in place and
  // synced.
  run_published_hook(path);
}

}  // namespace

void throw_write_error(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

// Writes in place, without a temporary file or fsync, so a failure can leave part of the data.
// `open_flags` decides on creating, truncating or appending; 0600 applies when the file is
// created.
void write_plain_file(const fs::path& path, std::string_view data, int open_flags) {
  UniqueFd fd(::open(path.c_str(), open_flags | O_WRONLY | O_CLOEXEC, 0600));
  if (!fd) fail("write: open", path);
  write_all(fd.get(), data, path);
  if (fd.close() != 0) fail("write: close", path);
}

namespace {

// Writes `data` into the temporary file `publish` creates, then syncs and closes it.
auto data_writer(std::string_view data) {
  // Captures a view, not the bytes, so `data` must stay alive until publish has returned.
  return [data](const fs::path& temporary, const auto& create) {
    UniqueFd fd = create();
    write_all(fd.get(), data, temporary);
    sync_and_close(fd, temporary, "atomic write: sync");
  };
}

}  // namespace

void atomic_write(const fs::path& path, std::string_view data) { publish(path, data_writer(data)); }

// The file gets exactly `mode` whatever the umask; without a mode it gets 0666 less the umask. The
// replaced file's mode is not carried over.
void atomic_write(const fs::path& path, std::string_view data, unsigned mode) {
  publish(path, data_writer(data), static_cast<mode_t>(mode));
}

void atomic_write(const fs::path& path, std::string_view data, const std::string& temporary_name) {
  publish(path, data_writer(data), std::nullopt, &temporary_name);
}

void atomic_write(const fs::path& path, std::string_view data, unsigned mode,
                  const std::string& temporary_name) {
  publish(path, data_writer(data), static_cast<mode_t>(mode), &temporary_name);
}

// A missing source fails before a temporary file exists, though the target's folders are made by
// then. Content alone is copied, not the source's mode.
void atomic_copy(const fs::path& source, const fs::path& path) {
  publish(path, [&](const fs::path& temporary, const auto& create) {
    UniqueFd source_fd = open_or_fail(source, O_RDONLY, "atomic copy: open source");
    // Declared after the source, so it is closed first on every exit.
    UniqueFd target_fd = create();
    copy_all(source_fd.get(), source, target_fd.get(), temporary);
    sync_and_close(target_fd, temporary, "atomic copy: sync");
  });
}

void create_private_directories(const fs::path& path) { create_folders(path, 0700, 0700); }

// Unlike create_private_directories, missing ancestors get 0777 less the umask, and the last
// folder alone is made with 0700.
void create_private_folder(const fs::path& path) { create_folders(path, 0700, 0777); }

// Reads until end of file and asks for no size beforehand, so a file that grows meanwhile is still
// read to its end. A folder can be opened this way but fails at read with EISDIR.
std::string read_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw std::system_error(errno, std::generic_category(), path.string());
  std::string data;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), path.string());
    if (got == 0) return data;
    data.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// ---- confined removal ----

namespace {

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const fs::path&)>& checked_hook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

void run_checked_hook(const fs::path& path) {
  std::function<void(const fs::path&)> hook;
  {
    std::lock_guard guard(hook_mutex());
    hook = checked_hook();
  }
  if (hook) hook(path);
}

bool removable(const struct stat& info, RemoveTarget target) {
  if (S_ISREG(info.st_mode)) return true;
  return target == RemoveTarget::entry && (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode));
}

// Removed::nothing, with the failed call's errno in `error` when asked for.
Removed failed(std::error_code* error) {
  if (error) *error = std::error_code(errno, std::generic_category());
  return Removed::nothing;
}

// For 'a/b/f' this opens a, then b relative to a, and unlinks f relative to b. O_NOFOLLOW makes an
// open fail when a component has become a link since the path was resolved, instead of leading out
// of the root. A '..', '.' or empty part ends the walk with nothing removed and no error set.
Removed remove_below(const fs::path& root, const fs::path& relative, RemoveTarget target,
                     std::error_code* error) {
  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return failed(error);
  std::vector<std::string> parts;
  for (const fs::path& part : relative) parts.push_back(part.string());
  if (parts.empty()) return Removed::nothing;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == ".." || parts[i] == "." || parts[i].empty()) return Removed::nothing;
    UniqueFd child(
        ::openat(folder.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) return failed(error);
    folder = std::move(child);
  }
  const std::string& name = parts.back();
  if (name == ".." || name == "." || name.empty()) return Removed::nothing;
  struct stat info {};
  if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return failed(error);
  if (!removable(info, target)) return Removed::nothing;
  if (S_ISDIR(info.st_mode)) {
    // AT_REMOVEDIR takes empty folders; one with entries fails and stays whole.
    return ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0 ? Removed::folder
                                                                     : failed(error);
  }
  if (::unlinkat(folder.get(), name.c_str(), 0) != 0) return failed(error);
  return S_ISLNK(info.st_mode) ? Removed::link : Removed::file;
}

}  // namespace

// weakly_canonical follows links in the part that exists and normalises the rest, so the path need
// not exist. A trailing separator is cut so that equal folders compare equal; '/' has no relative
// part and stays.
fs::path resolved_path(const fs::path& path) {
  fs::path result = fs::weakly_canonical(fs::absolute(paths::expand_user(path.string())));
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

// Compares whole components, so '/data/cache2' is not within '/data/cache', though it begins with
// the same text. A path is within itself. Nothing is resolved here, so both sides have to be
// resolved beforehand.
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool is_shared_folder(const fs::path& folder) {
  try {
    const fs::path resolved = resolved_path(folder);
    if (resolved == resolved.root_path()) return true;
    std::vector<fs::path> shared{paths::home_dir()};
    for (const fs::path& base : paths::xdg_base_dirs()) shared.push_back(base);
    for (const fs::path& candidate : shared) {
      // The candidate is tested for lying inside `folder`, not the reverse. With home '/home/u',
      // both '/home/u' and '/home' are shared; '/home/u/.cache/app' is not, unless a base folder
      // lies at or below it.
      if (is_within(resolved_path(candidate), resolved)) return true;
    }
    return false;
  } catch (const fs::filesystem_error&) {
    return true;  // a folder that cannot be resolved cannot be shown to be the engine's own
  }
}

Removed remove_within_roots(const fs::path& path, const std::vector<fs::path>& allowed_roots,
                            RemoveTarget target, std::error_code* error) {
  return ConfinedRemover(allowed_roots).remove(path, target, error);
}

// Roots are resolved and judged once, so a later change of links or home folder goes unseen.
// Shared roots are kept so that remove can refuse and log them.
ConfinedRemover::ConfinedRemover(const std::vector<fs::path>& allowed_roots) {
  for (const fs::path& allowed : allowed_roots) {
    try {
      const fs::path root = resolved_path(allowed);
      roots_.push_back({root, is_shared_folder(root)});
    } catch (const fs::filesystem_error&) {
      // A root that cannot be resolved holds nothing this remover may take.
    }
  }
}

// An answer is kept for the life of the remover, so many files in one folder cost one resolution.
// It can go stale; remove_below then fails at a component below the root that has become a link.
fs::path ConfinedRemover::resolved_folder(const fs::path& folder) {
  const auto known = folders_.find(folder.native());
  if (known != folders_.end()) return known->second;
  fs::path resolved = resolved_path(folder);
  folders_.emplace(folder.native(), resolved);
  return resolved;
}

// For RemoveTarget::entry the parent alone is resolved, so a link is removed itself. Otherwise a
// link is followed, and the file it leads to is what must lie within a root.
fs::path ConfinedRemover::candidate(const fs::path& path, RemoveTarget target) {
  fs::path absolute = fs::absolute(paths::expand_user(path.string()));
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  const fs::path name = absolute.filename();
  const bool plain_name = !name.empty() && name != "." && name != "..";
  if (target == RemoveTarget::entry) {
    // A path ending in '.' or '..', or the filesystem root, has no name to unlink; the empty path
    // makes remove return Removed::nothing.
    return plain_name ? resolved_folder(absolute.parent_path()) / name : fs::path();
  }
  if (!plain_name) return resolved_path(absolute);
  const fs::path within = resolved_folder(absolute.parent_path()) / name;
  struct stat info {};
  if (::lstat(within.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return resolved_path(within);
  return within;
}

// Removed::nothing with a clear `error` means refused or outside the roots; with a set one, a call
// failed. The first root that contains the path decides, and if it is shared, later roots are not
// tried.
Removed ConfinedRemover::remove(const fs::path& path, RemoveTarget target, std::error_code* error) {
  if (error) error->clear();
  try {
    const fs::path found = candidate(path, target);
    if (found.empty()) return Removed::nothing;
    for (const Root& root : roots_) {
      if (!is_within(found, root.resolved) || found == root.resolved) continue;
      if (root.shared) {
        log::get()->warn("storage.unsafe_root_refused path={}", root.resolved.string());
        return Removed::nothing;
      }
      run_checked_hook(found);
      return remove_below(root.resolved, found.lexically_relative(root.resolved), target, error);
    }
  } catch (const fs::filesystem_error& failure) {
    if (error) *error = failure.code();
  } catch (const std::bad_alloc&) {
    throw;
  }
  return Removed::nothing;
}

// With `expected`, a file replaced or rewritten since that stat is kept: device, inode, size and
// modification time must all match. false covers every reason, a missing file included.
bool unlink_regular_at(int folder, const std::string& name, const struct stat* expected) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(info.st_mode)) return false;
  if (expected &&
      (expected->st_dev != info.st_dev || expected->st_ino != info.st_ino ||
       expected->st_size != info.st_size || expected->st_mtim.tv_sec != info.st_mtim.tv_sec ||
       expected->st_mtim.tv_nsec != info.st_mtim.tv_nsec)) {
    return false;
  }
  return ::unlinkat(folder, name.c_str(), 0) == 0;
}

namespace detail {
// An empty function clears the hook, since run_checked_hook tests it before calling.
void set_removal_checked_hook(std::function<void(const fs::path&)> hook) {
  std::lock_guard guard(hook_mutex());
  checked_hook() = std::move(hook);
}

void set_published_hook(std::function<void(const fs::path&)> hook) {
  std::lock_guard guard(published_hook_mutex());
  published_hook() = std::move(hook);
}
void set_renamed_hook(std::function<void(const fs::path&)> hook) {
  std::lock_guard guard(published_hook_mutex());
  renamed_hook() = std::move(hook);
}
}  // namespace detail

// Bytes of the regular files at or below `path` (links followed for files, never into folders).
std::int64_t tree_size(const fs::path& path) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) return static_cast<std::int64_t>(fs::file_size(path));
  // A path that does not exist, or is neither file nor folder, counts as 0.
  if (!fs::is_directory(path, error)) return 0;
  std::int64_t total = 0;
  // Subfolders without read permission are skipped. Another error in the walk ends the loop and is
  // thrown after it, so a partial total is not returned.
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    struct stat status {};
    // stat follows links, so a link to a file adds its target's size, and a file reachable under
    // two names is counted twice. A link to a folder adds nothing.
    if (::stat(it->path().c_str(), &status) != 0) {
      struct stat link {};
      if (::lstat(it->path().c_str(), &link) == 0 && S_ISLNK(link.st_mode)) continue;  // broken
      throw std::system_error(errno, std::generic_category(), it->path().string());
    }
    if (S_ISREG(status.st_mode)) total += static_cast<std::int64_t>(status.st_size);
  }
  if (error) throw std::system_error(error, path.string());
  return total;
}

}  // namespace ondara::sidecar::files
