#pragma once
// Private staging of media inputs for transcription. Each store keeps its files in one session
// folder "session-<pid>-<32 hex>" under its root, whose "owner.lock" the owning process holds
// locked for as long as the session lives; sessions whose lock is free were left by a process
// that has ended.

#include <filesystem>
#include <mutex>
#include <optional>

namespace ondara::sidecar::scribe_stage {

class ScribeStage {
 public:
  // Default root: "transcription-inputs" under the state root. Creates nothing on disk.
  explicit ScribeStage(std::optional<std::filesystem::path> root = std::nullopt);

  const std::filesystem::path& root() const { return root_; }
  // When the root exists: under the root's cross-process lock ".sessions.lock", removes every
  // folder named "session-<digits>-<32 lower-case hex>" whose "owner.lock" can be locked without
  // waiting, or that has no "owner.lock". Links, files and other names are left alone. A folder
  // that cannot be removed, or an "owner.lock" that cannot be opened (a link, say), ends the scan
  // with std::system_error / std::filesystem::filesystem_error.
  void recover_abandoned();
  // Marks the staging closed. (Sessions are opened by the staging of uploads, which is not part
  // of this build yet, so there is no session to end.)
  void close();
  bool closed() const;

 private:
  std::filesystem::path root_;
  mutable std::recursive_mutex mutex_;
  bool closed_ = false;
};

}  // namespace ondara::sidecar::scribe_stage
