#pragma once
// What stat says of a file or folder, as the key of caches that must notice a change another
// process makes: a rewrite, a rename over it, or an entry added to or removed from a folder all
// move one of these fields.

#include <cstdint>
#include <filesystem>

namespace ondara::sidecar::file_identity {

struct FileIdentity {
  bool present = false;  // false: stat failed (nothing else set)
  bool folder = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileIdentity&) const = default;
};

// stat() of the path (links followed) or fstat() of an open descriptor.
FileIdentity of_path(const std::filesystem::path& path);
FileIdentity of_descriptor(int fd);

// The clock file times come from (coarse real time), in nanoseconds.
std::int64_t file_clock_ns();

// Whether the identity can key a cache filled from a read that began at `read_started_ns`
// (file_clock_ns()): file times are as coarse as the clock's tick, so a change in the same tick
// as the read could leave every field as it was. Nothing recently changed is settled.
bool settled(const FileIdentity& identity, std::int64_t read_started_ns);

}  // namespace ondara::sidecar::file_identity
