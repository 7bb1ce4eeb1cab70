/*
 * Turns stat results into FileIdentity values that callers can compare, and tells when such a
 * value is old enough to be relied on. A caller takes file_clock_ns() before reading, then passes
 * that time with the identity to settled().
 */
#include "ondara_sidecar/support/file_identity.hpp"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace ondara::sidecar::file_identity {
namespace {

// Wider than any file-time tick (at most 10 ms) and any step between the two coarse clocks.
constexpr std::int64_t kUnsettledNs = 50'000'000;

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileIdentity from_status(const struct stat& status) {
  return {.present = true,
          .folder = S_ISDIR(status.st_mode),
          .device = static_cast<std::uint64_t>(status.st_dev),
          .inode = static_cast<std::uint64_t>(status.st_ino),
          .size = static_cast<std::int64_t>(status.st_size),
          .modified_ns = nanoseconds(status.st_mtim),
          .changed_ns = nanoseconds(status.st_ctim)};
}

}  // namespace

FileIdentity of_path(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return from_status(status);
}

FileIdentity of_descriptor(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return {};
  return from_status(status);
}

std::int64_t file_clock_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return nanoseconds(now);
}

// The later of the two times counts, so setting the modification time back does not hide a fresh
// change. With latest at 1000 ms, a read begun at 1040 ms is unsettled (1000 >= 990) and one begun
// at 1060 ms is settled (1000 < 1010).
bool settled(const FileIdentity& identity, std::int64_t read_started_ns) {
  if (!identity.present) return true;
  const std::int64_t latest = std::max(identity.modified_ns, identity.changed_ns);
  return latest < read_started_ns - kUnsettledNs;
}

}  // namespace ondara::sidecar::file_identity
