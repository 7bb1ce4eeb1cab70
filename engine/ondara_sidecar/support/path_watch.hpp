#pragma once
// Change notification for a few paths, so a cache keyed by what it read can tell at each use,
// without a look at every path, that nothing it read has changed since.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_map>

#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::path_watch {

// One inotify instance and the paths it watches. Paths are added before what they hold is read
// and before the watch is shared; unchanged() may then be called from any thread.
class PathWatch {
 public:
  PathWatch();
  // The instance is closed on a thread of its own: closing one that holds watches waits for the
  // kernel's grace period, milliseconds that would otherwise fall on whoever drops the last
  // reference (a request that replaces a kept value).
  ~PathWatch();
  PathWatch(const PathWatch&) = delete;
  PathWatch& operator=(const PathWatch&) = delete;

  // Watches `path` (made absolute): the file or folder itself (links followed), entries added,
  // removed or renamed in it when it is a folder, and the entry of every folder on its way from
  // the root, by its written path and by its resolved one. A path that does not exist yet is
  // watched up to the deepest folder that does. False, and unusable from then on, when a watch
  // cannot be set (descriptor or watch limits, a folder that cannot be read).
  bool add(const std::filesystem::path& path);

  // False when the instance could not be opened or a watch could not be set.
  bool usable() const { return usable_; }

  // True while nothing watched has changed since it was added: reads the pending notifications
  // without blocking. A lost notification (queue overflow) or a removed watch counts as a
  // change. Once false it stays false; an unusable watch is never unchanged.
  bool unchanged() const;

 private:
  struct Interest {
    bool entries = false;         // the watched path itself: any entry change counts
    std::set<std::string> names;  // entries on the way to a watched path
  };

  bool add_chain(const std::filesystem::path& absolute);
  int watch_descriptor(const std::filesystem::path& path, bool& absent);
  bool relevant(int descriptor, std::uint32_t mask, const char* name) const;

  UniqueFd fd_;
  bool usable_ = false;
  std::unordered_map<int, Interest> interests_;
  mutable std::atomic<bool> changed_{false};
};

}  // namespace ondara::sidecar::path_watch
