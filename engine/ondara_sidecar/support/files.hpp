#pragma once
// Publishing files: the engine's one way to put a complete file under a name.
//
// A reader of the target sees the complete old file (or none) or the complete new one. The
// content reaches the disk before the name points to it, and the rename is synced before the
// call returns. No temporary file of
// the call is left behind, whatever the outcome. Failures are std::filesystem::filesystem_error
// with the operating system's error code (a full disk among them).

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace ondara::sidecar::files {

// Throws std::filesystem::filesystem_error for a failed write of `path` with `error` (an errno
// value).
[[noreturn]] void throw_write_error(const char* what, const std::filesystem::path& path,
                                    int error = errno);

// Creates the target's missing folders, writes `data` to ".<name>.<32 hex>.tmp" beside it
// (created exclusively), fsyncs it, renames it over the target and fsyncs the folder.
void atomic_write(const std::filesystem::path& path, std::string_view data);
// The same with the temporary file created with exactly `mode` (the umask does not widen or
// narrow it), so the published file never had wider permissions.
void atomic_write(const std::filesystem::path& path, std::string_view data, unsigned mode);
// The same through a temporary file of the given name beside the target (a leftover one is
// replaced); for callers that serialise their writes themselves.
void atomic_write(const std::filesystem::path& path, std::string_view data,
                  const std::string& temporary_name);
// The named temporary file created with exactly `mode`.
void atomic_write(const std::filesystem::path& path, std::string_view data, unsigned mode,
                  const std::string& temporary_name);

// The same with the content copied from `source` in chunks of at most 1 MiB. The source is
// opened first: when that fails, nothing is created.
void atomic_copy(const std::filesystem::path& source, const std::filesystem::path& path);

// Creates `path` and its missing ancestors, each new folder with mode 0700 (less the umask);
// folders that exist keep their mode. A component that exists but is no folder fails.
void create_private_directories(const std::filesystem::path& path);

// As create_private_directories, but only `path` itself is made 0700: missing ancestors get the
// default mode (less the umask).
void create_private_folder(const std::filesystem::path& path);

// Writes `data` to `path` opened write-only with `open_flags` added (O_CREAT gives mode 0600) and
// closes it, checking the close. Not atomic: for private working files only.
void write_plain_file(const std::filesystem::path& path, std::string_view data, int open_flags);

// The whole content of a file, read in pieces of 64 KiB. Failures are std::system_error with the
// operating system's error code and the file's path.
std::string read_file(const std::filesystem::path& path);

// Bytes of the regular files at or below `path`, links to files followed (each link counts),
// links to folders not entered; 0 when nothing is there. A failing entry raises
// std::system_error.
std::int64_t tree_size(const std::filesystem::path& path);

// ---- Removal confined to managed folders: the engine's one way to delete a file ----

// What a removal may take away.
enum class RemoveTarget {
  // The file the path names once "~" is expanded and every link is followed; only a regular
  // file. A link inside a root that leads outside removes nothing.
  resolved_file,
  // The entry itself, its folder resolved but its last component kept: a regular file, a link
  // of any kind (never what it points to) or an empty folder.
  entry,
};

enum class Removed { nothing, file, link, folder };

// "~" expanded, absolute, links and dots resolved; parts that do not exist stay as written.
// A file-system error (a link loop, a folder that may not be searched) is thrown.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// Lexical containment: the root's components lead the path's (whole components, no file-system
// access, ".." kept as written). A path is within itself.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// True when the folder, resolved, is "/", the home folder, an XDG base folder or an ancestor
// of one of them: no clean-up may treat it as its own.
bool is_shared_folder(const std::filesystem::path& folder);

// Removes `path` when it lies strictly below one of `allowed_roots` (each resolved; a root that
// is_shared_folder is skipped with the warning "storage.unsafe_root_refused path=..."). The
// removal works relative to a descriptor of that root: every folder component is opened
// O_DIRECTORY|O_NOFOLLOW, the last component is checked with fstatat(AT_SYMLINK_NOFOLLOW) and
// unlinked by name, so a component swapped for a link after the check fails closed. Every
// failure, on the file system or in resolving, gives Removed::nothing; `error`, when given, then
// holds the operating system's error (empty when the path was refused without one).
Removed remove_within_roots(const std::filesystem::path& path,
                            const std::vector<std::filesystem::path>& allowed_roots,
                            RemoveTarget target = RemoveTarget::resolved_file,
                            std::error_code* error = nullptr);

// remove_within_roots for many paths under the same roots: the roots are resolved and checked
// once, and folders already resolved are remembered (a link as last component is still
// resolved afresh). Each removal keeps the descriptor-relative checks, so a folder swapped for
// a link since it was remembered fails closed.
class ConfinedRemover {
 public:
  explicit ConfinedRemover(const std::vector<std::filesystem::path>& allowed_roots);
  Removed remove(const std::filesystem::path& path,
                 RemoveTarget target = RemoveTarget::resolved_file,
                 std::error_code* error = nullptr);

 private:
  struct Root {
    std::filesystem::path resolved;
    bool shared = false;
  };
  std::filesystem::path resolved_folder(const std::filesystem::path& folder);
  std::filesystem::path candidate(const std::filesystem::path& path, RemoveTarget target);

  std::vector<Root> roots_;
  std::unordered_map<std::string, std::filesystem::path> folders_;
};

// Unlinks `name` in the open folder when it is a regular file (and, with `expected`, still the
// same file, size and modification time as that status shows); true when it went.
bool unlink_regular_at(int folder, const std::string& name, const struct stat* expected = nullptr);

namespace detail {
// Called by remove_within_roots after its checks and before it opens the root (tests).
void set_removal_checked_hook(std::function<void(const std::filesystem::path&)> hook);
// Called by every atomic write and copy once the target's folder is synced (tests).
void set_published_hook(std::function<void(const std::filesystem::path&)> hook);
// Called by every atomic write and copy between the rename and the folder sync (tests).
void set_renamed_hook(std::function<void(const std::filesystem::path&)> hook);
}  // namespace detail

}  // namespace ondara::sidecar::files
