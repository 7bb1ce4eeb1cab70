#pragma once
// A state database file in a temporary folder of its own, removed with the folder afterwards.

#include <filesystem>
#include <string>
#include <system_error>

#include "ondara_sidecar/support/ids.hpp"

namespace ondara::bench {

class ScratchDatabase {
 public:
  explicit ScratchDatabase(const std::string& prefix)
      : folder_(std::filesystem::temp_directory_path() /
                (prefix + ondara::sidecar::ids::random_hex(8))) {
    std::filesystem::create_directories(folder_);
  }
  ~ScratchDatabase() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  std::filesystem::path file() const { return folder_ / "ondara.sqlite3"; }

 private:
  std::filesystem::path folder_;
};

}  // namespace ondara::bench
