#pragma once
// Private staging of media inputs for transcription.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

namespace ondara::sidecar::scribe_stage {

class ScribeStage {
 public:
  // Default root: "transcription-inputs" under the state root.
  explicit ScribeStage(std::optional<std::filesystem::path> root = std::nullopt);

  const std::filesystem::path& root() const { return root_; }
  // Removes the "session-<digits>-<32 hex>" folders whose "owner.lock" can be locked without
  // waiting (their owner is gone), under the staging-wide lock file.
  void recover_abandoned();
  // Marks the staging closed and closes its current session.
  void close();

 private:
  std::filesystem::path root_;
  std::recursive_mutex mutex_;
  std::set<std::filesystem::path> staged_;
  bool closed_ = false;
};

}  // namespace ondara::sidecar::scribe_stage
