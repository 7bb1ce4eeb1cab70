#pragma once
// A small disk for one test: a size-limited tmpfs mounted at a folder. The test process first
// moves into a mount namespace of its own (as a normal user inside a new user namespace too),
// so the mount is seen by the test and by the programs it starts, and by nobody else.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace ondara::test {

class SmallDisk {
 public:
  // A tmpfs of `bytes` at `folder` (created when missing); a failure to mount it fails the
  // current test and gives null.
  static std::unique_ptr<SmallDisk> mount(const std::filesystem::path& folder, std::uint64_t bytes);
  // Unmounts (lazily: a program that still holds a file there keeps it).
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // The file that fills the disk.
  std::filesystem::path filler() const { return folder_ / ".filler"; }
  // Fills the disk with the filler until at most `leave_free` bytes are left.
  void fill(std::uint64_t leave_free = 0);
  // Deletes the filler.
  void free_space();
  // Mounts the disk again read-only: nothing can be written there, by root neither.
  void make_read_only();

 private:
  explicit SmallDisk(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace ondara::test
