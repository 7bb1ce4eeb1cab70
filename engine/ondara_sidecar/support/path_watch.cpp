/*
 * Tells whether watched paths have changed by setting inotify watches on each path and on the
 * folders above it, then draining the event queue on demand. add() records in interests_ which
 * entry names matter under each watch descriptor; unchanged() discards events that match none of
 * them and latches the first hit in changed_. The add() calls must finish before threads share the
 * object, since interests_ has no lock. A dropped instance hands its descriptor to a background
 * thread, which does the slow close.
 */
#include "ondara_sidecar/support/path_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace ondara::sidecar::path_watch {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kMask = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MODIFY |
                                IN_MOVE_SELF | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kEntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Closes handed-over inotify instances one after the other. It lives as long as the process (it
// is never destroyed, so a watch dropped during exit still finds it); past kMaxPending waiting
// instances, or when its thread cannot start, the caller closes its own.
class Closer {
 public:
  static Closer& instance() {
    static Closer* closer = new Closer();  // NOLINT(cppcoreguidelines-owning-memory): immortal
    return *closer;
  }

  void close_later(UniqueFd fd) {
    {
      std::lock_guard lock(mutex_);
      if (started_ && pending_.size() < kMaxPending) {
        pending_.push_back(std::move(fd));
        wake_.notify_one();
        return;
      }
    }
    // Reached with the lock released, so a slow close here holds up only this caller.
    fd.reset();
  }

 private:
  static constexpr std::size_t kMaxPending = 64;

  Closer() {
    try {
      // The thread may run before started_ is set; run() does not read that flag, and the members
      // it uses are already initialised.
      std::thread([this] { run(); }).detach();
      started_ = true;
    } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch): closed inline then
    }
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !pending_.empty(); });
      UniqueFd fd = std::move(pending_.front());
      pending_.pop_front();
      // The close runs without the lock; otherwise close_later() would block for as long as the
      // kernel takes.
      lock.unlock();
      fd.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<UniqueFd> pending_;
  bool started_ = false;
};

}  // namespace

PathWatch::~PathWatch() {
  if (fd_) Closer::instance().close_later(std::move(fd_));
}

PathWatch::PathWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { usable_ = bool(fd_); }

int PathWatch::watch_descriptor(const fs::path& path, bool& absent) {
  absent = false;
  // The kernel returns the same descriptor for an inode this instance already watches, so the
  // interests of several paths gather under one entry.
  const int descriptor = ::inotify_add_watch(fd_.get(), path.c_str(), kMask);
  if (descriptor >= 0) return descriptor;
  if (errno == ENOENT || errno == ENOTDIR) {
    absent = true;
  } else {
    usable_ = false;
  }
  return -1;
}

// For /a/b the root gets the name "a", /a gets the name "b", and /a/b itself gets `entries`. Each
// parent is watched before its child is tried, so a child created in between still raises an
// event.
bool PathWatch::add_chain(const fs::path& absolute) {
  fs::path folder = absolute.root_path();
  for (const fs::path& part : absolute.relative_path()) {
    if (part.empty()) continue;
    bool absent = false;
    const int descriptor = watch_descriptor(folder, absent);
    if (absent) return true;  // the deepest folder that exists sees the next entry appear
    if (descriptor < 0) return false;
    interests_[descriptor].names.insert(part.native());
    folder /= part;
  }
  bool absent = false;
  const int descriptor = watch_descriptor(absolute, absent);
  if (descriptor >= 0) interests_[descriptor].entries = true;
  return usable_;
}

bool PathWatch::add(const fs::path& path) {
  if (!usable_) return false;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) {
    usable_ = false;
    return false;
  }
  if (!add_chain(absolute)) return false;
  // Through links: the folders the path resolves through, and what it resolves to.
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  if (!error && resolved != absolute) add_chain(resolved);
  return usable_;
}

bool PathWatch::relevant(int descriptor, std::uint32_t mask, const char* name) const {
  if (descriptor < 0 || (mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT)) != 0) return true;
  const auto it = interests_.find(descriptor);
  if (it == interests_.end()) return false;
  if (name == nullptr) return true;  // the watched file or folder itself
  // Writing to a file inside a watched folder raises IN_MODIFY, which is not an entry change, so
  // it counts only when that file's name is recorded.
  if (it->second.entries && (mask & kEntryChanges) != 0) return true;
  return it->second.names.count(name) != 0;
}

bool PathWatch::unchanged() const {
  if (!usable_) return false;
  if (changed_.load(std::memory_order_acquire)) return false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The queue is drained and held nothing relevant: the only way to return true.
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) break;  // a read error: nothing can be promised
    bool seen = false;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = event.len > 0 ? buffer + at + sizeof(inotify_event) : nullptr;
      if (relevant(event.wd, event.mask, name)) seen = true;
      at += sizeof(inotify_event) + event.len;
    }
    if (seen) break;
  }
  changed_.store(true, std::memory_order_release);
  return false;
}

}  // namespace ondara::sidecar::path_watch
