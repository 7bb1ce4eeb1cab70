/*
 * Hands out private, empty input files for transcription and cleans up after them. The first
 * allocation creates a session folder under the root and locks its "owner.lock"; the path set in
 * the shared state then tracks what is still handed out. The folder goes once the store is closed
 * and that set is empty, whichever of close() and the last release comes second. Recovery walks
 * the same root and uses the owner locks to tell live sessions from abandoned ones. Creating a
 * session and recovering old ones exclude each other across processes through the root's lock
 * file.
 */
#include "ondara_sidecar/artifacts/scribe_stage.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::scribe_stage {
namespace {

namespace fs = std::filesystem;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// "session-" + one or more decimal digits + "-" + exactly 32 lower-case hexadecimal digits.
bool is_session_name(std::string_view name) {
  constexpr std::string_view kPrefix = "session-";
  // A name shorter than the prefix is no problem: substr then yields the whole name, which does
  // not match.
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  name.remove_prefix(kPrefix.size());
  const auto dash = name.find('-');
  // A dash at position 0 means there are no digits, as in "session--…".
  if (dash == 0 || dash == std::string_view::npos) return false;
  const std::string_view pid = name.substr(0, dash);
  // The split is at the first dash, so for "session-412-<hex>" the digits are "412". A further
  // dash would land in this part and fail the hexadecimal test.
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
// it takes, held until the returned descriptor is closed.
[[nodiscard]] UniqueFd _sessions_lock(const fs::path& root) {
  // The folder must exist before the lock file can be created in it, so taking the lock also
  // creates a missing root.
  files::create_private_folder(root);
  const fs::path file = root / ".sessions.lock";
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) throw_errno("open " + file.string());
  // A signal can interrupt the wait; only then is the lock asked for again.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw_errno("flock " + file.string());
  }
  return fd;
}

// One session folder: removed when its owner lock is free or missing, kept while it is held.
void recover_session(int root_fd, const fs::path& root, const std::string& name) {
  const fs::path folder = root / name;
  // The entry may have changed since it was listed, so it is opened afresh without following a
  // link.
  UniqueFd dir(::openat(root_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return;  // gone or replaced
    throw_errno("open " + folder.string());
  }
  UniqueFd owner(::openat(dir.get(), "owner.lock", O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  // A session is created and its owner lock taken under the root lock, which the scan holds too. A
  // folder without "owner.lock" is therefore not one that another store is just setting up.
  if (!owner) {
    if (errno != ENOENT) throw_errno("open " + (folder / "owner.lock").string());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return;
  }
  // flock belongs to the open file, not to the process, so this separate open also conflicts with
  // a live session of this same process.
  if (::flock(owner.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return;  // its owner is alive
    throw_errno("flock " + (folder / "owner.lock").string());
  }
  fs::remove_all(folder);  // removed while the lock is still held
}

// The scan, with the cross-process lock held.
void _recover_abandoned(const fs::path& root) {
  UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) throw_errno("open " + root.string());
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    // symlink_status looks at the entry itself; a link to a folder counts as a link and is
    // skipped.
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status) || !fs::is_directory(status)) continue;
    const std::string name = entry.path().filename().string();
    if (is_session_name(name)) recover_session(root_fd.get(), root, name);
  }
}

// A new session folder with its owner lock taken; on failure the folder is gone again.
UniqueFd open_session(const fs::path& folder) {
  // mkdir fails on an existing name, so a session never takes over a folder that is already there.
  if (::mkdir(folder.c_str(), 0700) != 0) files::throw_write_error("mkdir", folder);
  const fs::path lock_file = folder / "owner.lock";
  UniqueFd owner(
      ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (owner && ::flock(owner.get(), LOCK_EX | LOCK_NB) == 0) return owner;
  // Saved at once, because closing the descriptor and removing the folder may both change errno.
  const int error = errno;
  owner.reset();
  fs::remove_all(folder);
  files::throw_write_error("lock", lock_file, error);
}

void create_empty_file(const fs::path& path) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file) files::throw_write_error("create", path);
}

}  // namespace

namespace detail {

// Shared by the store and the media it handed out, so it outlives the store while a StagedMedia
// remains. `_lock` guards the members below it; `root` never changes.
struct StageState {
  explicit StageState(fs::path stage_root) : root(std::move(stage_root)) {}

  // Creates the session on first use.
  const fs::path& session_folder() {
    // The caller holds `_lock`. The root's lock is needed only for the creation, and is dropped on
    // return.
    if (_session) return *_session;
    const UniqueFd lock = _sessions_lock(root);
    const fs::path folder =
        root / ("session-" + std::to_string(::getpid()) + "-" + ids::uuid4_hex());
    _owner = open_session(folder);
    // Set only after the owner lock was taken: if open_session throws, no session is recorded and
    // the next allocation tries again with a new name.
    _session = folder;
    return *_session;
  }

  // With `_lock` held. The folder goes while the owner lock is still held.
  void _close_session() {
    if (_session) {
      fs::remove_all(*_session);
      _session.reset();
    }
    _owner.reset();
  }

  const fs::path root;
  std::recursive_mutex _lock;
  UniqueFd _owner;
  std::optional<fs::path> _session;
  std::set<fs::path> _paths;  // handed out and not yet released
  bool _closed = false;
};

}  // namespace detail

StagedMedia::StagedMedia(std::shared_ptr<detail::StageState> store, fs::path staged_path)
    : path(std::move(staged_path)), store_(std::move(store)) {}

void StagedMedia::release() const {
  // A moved-from StagedMedia has no store and nothing to release.
  if (!store_) return;
  std::lock_guard lock(store_->_lock);
  // The set decides, not the disk: a second release or a path this store never handed out ends
  // here, before unlink.
  if (!store_->_paths.contains(path)) return;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_errno("unlink " + path.string());
  // Forgotten only after the unlink worked, so a failed release can be repeated and still holds
  // the session open.
  store_->_paths.erase(path);
  if (store_->_closed && store_->_paths.empty()) store_->_close_session();
}

ScribeStage::ScribeStage(std::optional<std::filesystem::path> root)
    : state_(std::make_shared<detail::StageState>(
          root ? std::move(*root) : persistence::state_root() / "transcription-inputs")) {}

const fs::path& ScribeStage::root() const { return state_->root; }

void ScribeStage::recover_abandoned() {
  // Without this test, taking the lock would create the root just to find it empty.
  if (!fs::exists(state_->root)) return;
  const UniqueFd lock = _sessions_lock(state_->root);
  _recover_abandoned(state_->root);
}

StagedMedia ScribeStage::allocate(std::string_view suffix) {
  if (suffix != ".media" && suffix != ".wav") {
    throw std::invalid_argument("Unsupported private media suffix");
  }
  std::lock_guard lock(state_->_lock);
  if (state_->_closed) throw std::runtime_error("Transcription input staging is closed");
  const fs::path path =
      state_->session_folder() / ("input-" + ids::uuid4_hex() + std::string(suffix));
  // Created before it is recorded: a failure here leaves no entry in `_paths` that would later
  // keep the session from ending.
  create_empty_file(path);
  state_->_paths.insert(path);
  return StagedMedia(state_, path);
}

void ScribeStage::release(const fs::path& path) { StagedMedia(state_, path).release(); }

void ScribeStage::close() {
  std::lock_guard lock(state_->_lock);
  // Set even while files are outstanding; they stay usable, and the last release() then closes the
  // session.
  state_->_closed = true;
  if (state_->_paths.empty()) state_->_close_session();
}

// True as soon as close() was called, even if the session folder still exists for outstanding
// files.
bool ScribeStage::closed() const {
  std::lock_guard lock(state_->_lock);
  return state_->_closed;
}

}  // namespace ondara::sidecar::scribe_stage
