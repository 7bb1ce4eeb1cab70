/*
 * Finds and deletes session folders left under the staging root by processes that have ended, and
 * keeps the root path and the closed flag of a store. Recovery takes the root-wide lock first,
 * then walks the root's direct children and tries the owner lock of each folder that bears a
 * session name: getting that lock shows that nobody holds the session. The closed flag has its own
 * mutex and plays no part in recovery.
 */
#include "ondara_sidecar/scribe_stage.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "ondara_sidecar/persistence.hpp"
#include "ondara_sidecar/unique_fd.hpp"

namespace ondara::sidecar::scribe_stage {
namespace {

namespace fs = std::filesystem;

// Uses the errno left by the failed call, so it has to follow that call directly.
[[noreturn]] void throw_errno(const std::string& what, const fs::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// "session-" + one or more decimal digits + "-" + exactly 32 lower-case hexadecimal digits.
bool is_session_name(std::string_view name) {
  constexpr std::string_view kPrefix = "session-";
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  name.remove_prefix(kPrefix.size());
  // The first dash ends the process number, so "session-4-2-..." fails below: its second dash
  // lands in the hexadecimal part.
  const auto dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos) return false;
  const std::string_view pid = name.substr(0, dash);
  const std::string_view hex = name.substr(dash + 1);
  for (const char c : pid) {
    if (!is_decimal_digit(c)) return false;
  }
  if (hex.size() != 32) return false;
  for (const char c : hex) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

// The root's cross-process lock: an exclusive flock on ".sessions.lock", waited for as long as
// it takes, held for the object's lifetime.
class SessionsLock {
 public:
  explicit SessionsLock(const fs::path& root) {
    // Creates the root when it is missing, because the lock file needs a folder to live in.
    fs::create_directories(root);
    const fs::path file = root / ".sessions.lock";
    fd_.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd_) throw_errno("open", file);
    // A signal can interrupt the wait; only then is the lock asked for again.
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) throw_errno("flock", file);
    }
  }

 private:
  UniqueFd fd_;
};

// One session folder: removed when its owner lock is free or missing, kept while it is held.
void recover_session(int root_fd, const fs::path& root, const std::string& name) {
  const fs::path folder = root / name;
  UniqueFd dir(::openat(root_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return;  // gone or replaced
    throw_errno("open", folder);
  }
  // Opened without O_CREAT, so a folder that lacks the file can be told apart from one whose lock
  // is free.
  UniqueFd owner(::openat(dir.get(), "owner.lock", O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!owner) {
    if (errno != ENOENT) throw_errno("open", folder / "owner.lock");
    std::error_code ignored;
    // Removal errors are dropped on this branch, while the removal at the end throws.
    fs::remove_all(folder, ignored);
    return;
  }
  // flock belongs to the open file, not the process, so a session held by this very process counts
  // as alive too.
  if (::flock(owner.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return;  // its owner is alive
    throw_errno("flock", folder / "owner.lock");
  }
  fs::remove_all(folder);  // removed while the lock is still held
}

void scan(const fs::path& root) {
  UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) throw_errno("open", root);
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status) || !fs::is_directory(status)) continue;
    const std::string name = entry.path().filename().string();
    if (is_session_name(name)) recover_session(root_fd.get(), root, name);
  }
}

}  // namespace

ScribeStage::ScribeStage(std::optional<std::filesystem::path> root)
    : root_(root ? std::move(*root) : persistence::state_root() / "transcription-inputs") {}

void ScribeStage::recover_abandoned() {
  // Checked first because taking the lock would create the root.
  if (!fs::exists(root_)) return;
  SessionsLock lock(root_);
  scan(root_);
}

void ScribeStage::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool ScribeStage::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace ondara::sidecar::scribe_stage
