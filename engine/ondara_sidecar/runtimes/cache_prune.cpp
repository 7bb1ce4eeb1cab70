#include "ondara_sidecar/runtimes/cache_prune.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::cache_prune {
namespace {

// The group is any run of characters but a line feed: ECMAScript's "." also refuses "\r".
const std::regex& tagged_bytecode() {
  static const std::regex pattern(R"(([^\n]+)\.cpython-\d+(?:\.opt-\d+)?\.pyc)");
  return pattern;
}

enum class SourceState { present, missing, unknown };

SourceState source_state(const std::string& source) {
  struct stat status {};
  if (::stat(source.c_str(), &status) == 0) return SourceState::present;
  return errno == ENOENT ? SourceState::missing : SourceState::unknown;
}

bool unchanged(const struct stat& first, const struct stat& second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino &&
         first.st_mtim.tv_sec == second.st_mtim.tv_sec &&
         first.st_mtim.tv_nsec == second.st_mtim.tv_nsec && first.st_size == second.st_size;
}

struct Listing {
  std::vector<std::string> folders;
  std::vector<std::string> others;
};

// The entries of the open folder, split into real folders and everything else; false when the
// folder cannot be listed or its listing fails part way.
bool list(int folder, Listing& listing) {
  const int copy = ::dup(folder);
  if (copy < 0) return false;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      is_folder = ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISDIR(status.st_mode);
    }
    (is_folder ? listing.folders : listing.others).push_back(name);
  }
  const bool complete = errno == 0;
  ::closedir(stream);
  return complete;
}

struct Walk {
  bool remove;
  const detail::BetweenReads& between_reads;
  PruneResult& result;
};

void prune_name(int folder, const std::string& relative, const std::string& name, Walk& walk) {
  std::smatch match;
  if (!std::regex_match(name, match, tagged_bytecode())) return;
  const std::string source =
      "/" + (relative.empty() ? "" : relative + "/") + match[1].str() + ".py";
  struct stat first {};
  if (::fstatat(folder, name.c_str(), &first, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(first.st_mode)) return;
  if (source_state(source) != SourceState::missing) return;
  if (walk.remove) {
    if (walk.between_reads) walk.between_reads(folder, name);
    // The file must be the one first examined, and its source still missing, right before it
    // is removed.
    struct stat second {};
    if (::fstatat(folder, name.c_str(), &second, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!unchanged(first, second)) return;
    if (source_state(source) != SourceState::missing) return;
    if (::unlinkat(folder, name.c_str(), 0) != 0) return;
  }
  walk.result.files += 1;
  walk.result.bytes += static_cast<std::int64_t>(first.st_size);
}

// False when a folder's listing failed: that ends the walk of the whole root, with the counts so
// far kept.
bool walk_folder(int folder, const std::string& relative, Walk& walk) {
  Listing listing;
  if (!list(folder, listing)) return false;
  for (const std::string& name : listing.others) prune_name(folder, relative, name, walk);
  for (const std::string& name : listing.folders) {
    // O_NOFOLLOW: a folder swapped for a link since the listing is not entered.
    UniqueFd child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) continue;
    if (!walk_folder(child.get(), relative.empty() ? name : relative + "/" + name, walk)) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace detail {

PruneResult prune_root(const std::filesystem::path& root, bool remove,
                       const BetweenReads& between_reads) {
  PruneResult result;
  struct stat before {};
  if (::lstat(root.c_str(), &before) != 0 || !S_ISDIR(before.st_mode)) return result;
  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return result;
  struct stat opened {};
  if (::fstat(folder.get(), &opened) != 0 || opened.st_dev != before.st_dev ||
      opened.st_ino != before.st_ino) {
    return result;
  }
  Walk walk{remove, between_reads, result};
  walk_folder(folder.get(), "", walk);
  return result;
}

}  // namespace detail

PruneResult prune_obsolete_bytecode(bool remove) {
  PruneResult total;
  for (const char* name : {"python-bytecode.noindex", "python-bytecode"}) {
    const PruneResult part = detail::prune_root(paths::cache_root() / name, remove);
    total.files += part.files;
    total.bytes += part.bytes;
  }
  return total;
}

}  // namespace ondara::sidecar::cache_prune
