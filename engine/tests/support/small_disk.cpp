/*
 * Gives a test a size-limited tmpfs by way of Linux mount namespaces. The first mount moves the
 * whole process into its own namespace, and the outcome of that one attempt is kept for later
 * mounts. A disk stays mounted until its destructor detaches it. Filling appends to a single file
 * until statvfs reports little enough room, so deleting that file gives the space back.
 */
#include "support/small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace ondara::test {
namespace {

namespace fs = std::filesystem;

bool write_proc(const char* file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  // Closing flushes the text, so a refusal by the kernel shows in the stream's state before it is
  // tested.
  out.close();
  return static_cast<bool>(out);
}

// Moves this process into a private mount namespace once; an error text, or empty.
std::string own_mount_namespace() {
  static const std::string failure = []() -> std::string {
    if (::geteuid() == 0) {
      if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    } else {
      // Read before unshare: inside a new user namespace without id maps, these calls report the
      // overflow ids.
      const uid_t uid = ::geteuid();
      const gid_t gid = ::getegid();
      // Only a process with one thread may enter a new user namespace.
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string("unshare as a user: ") + std::strerror(errno);
      }
      // The order matters: an unprivileged process may write gid_map only after setgroups is
      // denied. "0 1000 1" maps id 0 inside to id 1000 outside, for one id.
      if (!write_proc("/proc/self/setgroups", "deny") ||
          !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return "writing the namespace's id maps failed";
      }
    }
    // Where / is a shared mount, later mounts would otherwise spread back to the namespace the
    // process came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making mounts private: ") + std::strerror(errno);
    }
    return {};
  }();
  return failure;
}

std::uint64_t available(const fs::path& folder) {
  struct statvfs info {};
  // A failed statvfs counts as no room left, which ends the loop in fill.
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace

std::unique_ptr<SmallDisk> SmallDisk::mount(const fs::path& folder, std::uint64_t bytes) {
  if (const std::string failure = own_mount_namespace(); !failure.empty()) {
    ADD_FAILURE() << "no private mount namespace: " << failure;
    return nullptr;
  }
  fs::create_directories(folder);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("ondara-small-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
    ADD_FAILURE() << "mount tmpfs at " << folder << ": " << std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<SmallDisk>(new SmallDisk(folder));
}

SmallDisk::~SmallDisk() { ::umount2(folder_.c_str(), MNT_DETACH); }

void SmallDisk::fill(std::uint64_t leave_free) {
  const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(4096, 'f');
  while (available(folder_) > leave_free) {
    if (::write(fd, block.data(), block.size()) < 0) break;
  }
  ::close(fd);
  ASSERT_LE(available(folder_), leave_free + block.size());
}

void SmallDisk::free_space() {
  std::error_code ignored;
  fs::remove(filler(), ignored);
}

void SmallDisk::make_read_only() {
  ASSERT_EQ(::mount(nullptr, folder_.c_str(), nullptr,
                    MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
            0)
      << "remount " << folder_ << " read-only: " << std::strerror(errno);
}

}  // namespace ondara::test
