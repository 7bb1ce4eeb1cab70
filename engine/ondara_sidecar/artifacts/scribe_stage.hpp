#pragma once
// Private staging of media inputs for transcription. Each store keeps its files in one session
// folder "session-<pid>-<32 hex>" under its root, whose "owner.lock" the owning process holds
// locked for as long as the session lives; sessions whose lock is free were left by a process
// that has ended.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace ondara::sidecar::scribe_stage {

namespace detail {
struct StageState;
}

// One staged file. Copies refer to the same file; `size` is set by whoever writes it. The
// staged media keeps its store's session alive until it is released.
class StagedMedia {
 public:
  std::filesystem::path path;
  std::int64_t size = 0;

  // Deletes the file and forgets it; a missing file is no failure, a second call does nothing.
  // Valid after the store was closed.
  void release() const;

 private:
  friend class ScribeStage;
  StagedMedia(std::shared_ptr<detail::StageState> store, std::filesystem::path staged_path);

  std::shared_ptr<detail::StageState> store_;
};

class ScribeStage {
 public:
  // Default root: "transcription-inputs" under the state root. Creates nothing on disk.
  explicit ScribeStage(std::optional<std::filesystem::path> root = std::nullopt);

  const std::filesystem::path& root() const;
  // When the root exists: under the root's cross-process lock ".sessions.lock", removes every
  // folder named "session-<digits>-<32 lower-case hex>" whose "owner.lock" can be locked without
  // waiting, or that has no "owner.lock". Links, files and other names are left alone. A folder
  // that cannot be removed, or an "owner.lock" that cannot be opened (a link, say), ends the scan
  // with std::system_error / std::filesystem::filesystem_error.
  void recover_abandoned();
  // A new empty file "input-<32 hex><suffix>" (mode 0600) in this store's session folder, which
  // the first call creates (mode 0700, the root 0700 when it is new). `suffix` must be ".media"
  // or ".wav" (std::invalid_argument "Unsupported private media suffix"); after close() it fails
  // with std::runtime_error "Transcription input staging is closed". File-system failures pass on.
  StagedMedia allocate(std::string_view suffix = ".media");
  // Deletes a file this store handed out and forgets it; other paths are ignored. The last
  // release after close() ends the session.
  void release(const std::filesystem::path& path);
  // Refuses further allocations and ends the session now, or at the release of the last
  // outstanding file. Calling it again is harmless.
  void close();
  bool closed() const;

 private:
  std::shared_ptr<detail::StageState> state_;
};

}  // namespace ondara::sidecar::scribe_stage
