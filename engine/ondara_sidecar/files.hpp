#pragma once
// Publishing files: the engine's one way to put a complete file under a name.
//
// A reader of the target sees the complete old file (or none) or the complete new one. The
// content reaches the disk before the name points to it, and the rename is synced before the
// call returns. No temporary file of the call is left behind, whatever the outcome. Failures
// are std::filesystem::filesystem_error with the operating system's error code.

#include <filesystem>
#include <string>
#include <string_view>

namespace ondara::sidecar::files {

// Creates the target's missing folders, writes `data` to ".<name>.<32 hex>.tmp" beside it
// (created exclusively), fsyncs it, renames it over the target and fsyncs the folder.
void atomic_write(const std::filesystem::path& path, std::string_view data);
// The same with the temporary file created with exactly `mode` (the umask does not widen or
// narrow it), so the published file never had wider permissions.
void atomic_write(const std::filesystem::path& path, std::string_view data, unsigned mode);

// The same with the content copied from `source` in chunks of at most 1 MiB. The source is
// opened first: when that fails, nothing is created.
void atomic_copy(const std::filesystem::path& source, const std::filesystem::path& path);

// Creates `path` and its missing ancestors, each new folder with mode 0700 (less the umask);
// folders that exist keep their mode. A component that exists but is no folder fails.
void create_private_directories(const std::filesystem::path& path);

// Writes `data` to `path` opened write-only with `open_flags` added (O_CREAT gives mode 0600) and
// closes it, checking the close. Not atomic: for private working files only.
void write_plain_file(const std::filesystem::path& path, std::string_view data, int open_flags);

// The whole content of a file, read in pieces of 64 KiB. Failures are std::system_error with the
// operating system's error code and the file's path.
std::string read_file(const std::filesystem::path& path);

}  // namespace ondara::sidecar::files
