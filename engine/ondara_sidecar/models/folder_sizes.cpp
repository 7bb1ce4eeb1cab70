#include "ondara_sidecar/models/folder_sizes.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::folder_sizes {
namespace fs = std::filesystem;

namespace {

// Path to (start of measurement, bytes), under the lock.
std::mutex _directory_size_lock;
std::map<std::string, std::pair<SizeClock::time_point, std::int64_t>> _directory_size_cache;

// The stopped size clock of a test, in ticks; kRunning when the monotonic clock runs.
constexpr SizeClock::rep kRunning = std::numeric_limits<SizeClock::rep>::min();
std::atomic<SizeClock::rep> stopped_at{kRunning};

// Sums the regular files below `path` (links to files followed, links to folders not, folders
// without permission skipped). An entry that cannot be examined (a link loop, a file in a folder
// that can be listed but not entered, an input/output error) counts 0, and a walk that cannot
// advance keeps what it summed; the first such entry of a walk is logged. Letting the error
// through would fail the whole catalogue: GET /v1/models and the agent manifest would answer 500,
// and the application's model library show nothing, over one unreadable entry of one snapshot.
std::int64_t measure(const fs::path& path) {
  bool logged = false;
  const auto failed = [&](const fs::path& where, const std::error_code& error) {
    if (logged) return;
    logged = true;
    log::get()->warn("catalog.size_entry_failed path={} error={}", where.string(), error.message());
  };
  const auto lost = [](const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory;
  };
  std::error_code error;
  const fs::file_status top = fs::status(path, error);
  if (error) {
    if (!lost(error)) failed(path, error);
    return 0;
  }
  if (fs::is_regular_file(top)) {
    const auto bytes = fs::file_size(path, error);
    if (error) failed(path, error);
    return error ? 0 : static_cast<std::int64_t>(bytes);
  }
  if (!fs::is_directory(top)) return 0;
  std::int64_t total = 0;
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error);
  if (error) {
    if (error != std::errc::permission_denied && !lost(error)) failed(path, error);
    return 0;
  }
  for (const fs::recursive_directory_iterator end; it != end;) {
    const fs::path entry = it->path();
    // One stat per entry, following links: its kind and its size together.
    struct stat status {};
    if (::stat(entry.c_str(), &status) != 0) {
      const std::error_code entry_error(errno, std::generic_category());
      if (!lost(entry_error)) failed(entry, entry_error);
    } else if (S_ISREG(status.st_mode)) {
      total += static_cast<std::int64_t>(status.st_size);
    }
    it.increment(error);
    if (error) {
      failed(entry, error);
      break;
    }
  }
  return total;
}

}  // namespace

SizeClock::time_point size_clock_now() {
  const SizeClock::rep stopped = stopped_at.load();
  return stopped == kRunning ? SizeClock::now()
                             : SizeClock::time_point(SizeClock::duration(stopped));
}

void detail::set_size_clock(std::optional<SizeClock::time_point> at) {
  stopped_at.store(at ? at->time_since_epoch().count() : kRunning);
}

std::int64_t _directory_size(const fs::path& path) {
  const auto started = size_clock_now();
  {
    std::lock_guard lock(_directory_size_lock);
    const auto it = _directory_size_cache.find(path.native());
    if (it != _directory_size_cache.end() &&
        started - it->second.first < std::chrono::duration<double>(DIRECTORY_SIZE_TTL_SECONDS)) {
      return it->second.second;
    }
  }
  const std::int64_t bytes = measure(path);
  std::lock_guard lock(_directory_size_lock);
  _directory_size_cache[path.native()] = {started, bytes};
  return bytes;
}

void invalidate_directory_size_cache() {
  std::lock_guard lock(_directory_size_lock);
  _directory_size_cache.clear();
}

}  // namespace ondara::sidecar::folder_sizes
