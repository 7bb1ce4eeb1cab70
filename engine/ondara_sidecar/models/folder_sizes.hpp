#pragma once
// The sizes of model folders, measured once and kept a while: the model catalogue reports them
// and a finished download or a cache clear drops them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace ondara::sidecar::folder_sizes {

using SizeClock = std::chrono::steady_clock;

// A measured size is served for this long from the start of its measurement.
inline constexpr double DIRECTORY_SIZE_TTL_SECONDS = 30.0;

// The bytes of the regular files at or below `path` (links to files followed, links to folders
// not, folders without permission skipped), kept DIRECTORY_SIZE_TTL_SECONDS from the start of
// the measurement. An entry that cannot be examined counts 0 and is logged once per walk.
std::int64_t _directory_size(const std::filesystem::path& path);

// The clock the kept sizes are timed by: the monotonic clock unless a test set it.
SizeClock::time_point size_clock_now();
namespace detail {
// Stops the size clock at `at` (none: the monotonic clock again). For tests.
void set_size_clock(std::optional<SizeClock::time_point> at);
}  // namespace detail

// Drop cached snapshot sizes after downloads or cache clears.
void invalidate_directory_size_cache();

}  // namespace ondara::sidecar::folder_sizes
