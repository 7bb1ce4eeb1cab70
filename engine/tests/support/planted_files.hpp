#pragma once
// Files the storage suites plant on disk: written with their folders, made older, and named as
// artifacts are.

#include <chrono>
#include <filesystem>
#include <string>

#include "support/engine_home.hpp"

namespace ondara::test {

inline constexpr double kDay = 86400;  // seconds

// Writes `text` to `file`, making its folders first.
inline void plant(const std::filesystem::path& file, const std::string& text = "data") {
  std::filesystem::create_directories(file.parent_path());
  write_text(file, text);
}

// Moves the file's modification time `seconds` into the past.
inline void age(const std::filesystem::path& file, double seconds) {
  namespace fs = std::filesystem;
  const auto when =
      fs::file_time_type::clock::now() - std::chrono::duration_cast<fs::file_time_type::duration>(
                                             std::chrono::duration<double>(seconds));
  fs::last_write_time(file, when);
}

// The artifact id of number `n`: "art_" and `n` in 32 digits.
inline std::string artifact_id(int n) {
  const std::string digits = std::to_string(n);
  return "art_" + std::string(32 - digits.size(), '0') + digits;
}

}  // namespace ondara::test
