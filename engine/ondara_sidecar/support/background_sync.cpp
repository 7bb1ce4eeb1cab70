/*
 * Hands published files to one long-lived thread that syncs them in batches. Callers only append
 * under the mutex, while the disk work runs with the mutex released. Two running counts, queued
 * and done, let a waiter see when its share is finished.
 */
#include "ondara_sidecar/support/background_sync.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::background_sync {
namespace {

namespace fs = std::filesystem;

class Flusher {
 public:
  void queue(fs::path file) {
    std::lock_guard lock(mutex_);
    // Started under the mutex, so the new thread cannot look at the queue before the first file is
    // in it.
    if (!thread_.joinable()) {
      thread_ = threads::NamedThread("ondara-background-sync", [this] { run(); });
    }
    pending_.push_back(std::move(file));
    ++queued_;
    wake_.notify_one();
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    // Fixes the goal at entry, so files queued later do not prolong the wait: with 5 queued and 3
    // done, it returns once done_ reaches 5.
    const std::uint64_t target = queued_;
    idle_.wait(lock, [&] { return done_ >= target; });
  }

  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    wake_.notify_one();
  }

  std::vector<fs::path> queued() {
    std::lock_guard lock(mutex_);
    return {pending_.begin(), pending_.end()};
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // A hold stops only the next batch; one already taken runs to its end.
      wake_.wait(lock, [&] { return !pending_.empty() && !held_; });
      std::deque<fs::path> batch;
      batch.swap(pending_);
      lock.unlock();
      for (const fs::path& file : batch) sync_one(file);
      lock.lock();
      // Counted after the whole batch, failed syncs included. An exception escaping sync_one would
      // skip this step and leave wait_idle blocked.
      done_ += batch.size();
      idle_.notify_all();
    }
  }

  void sync_one(const fs::path& file) {
    try {
      files::sync_published(file);
    } catch (const std::exception& error) {
      log_->warn("files.background_sync_failed path={} error={}", file.string(), error.what());
    }
  }

  // Kept from the start, so a failure logged while the process exits still has its log.
  const std::shared_ptr<spdlog::logger> log_ = log::get();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<fs::path> pending_;
  std::uint64_t queued_ = 0;
  std::uint64_t done_ = 0;
  bool held_ = false;
  threads::NamedThread thread_;
};

// Never destroyed, so a sync queued while the process exits still finds it.
Flusher& flusher() {
  static Flusher* const instance = new Flusher();
  return *instance;
}

// Made at the first queue, so a normal exit waits for the syncs.
struct WaitAtExit {
  ~WaitAtExit() { flusher().wait_idle(); }
};

}  // namespace

void queue(fs::path file) {
  // Built on the first call only; its destructor runs at normal exit and blocks until the queue is
  // done.
  static WaitAtExit wait_at_exit;
  flusher().queue(std::move(file));
}

void wait_idle() { flusher().wait_idle(); }

namespace detail {

Hold::Hold() { flusher().hold(true); }
Hold::~Hold() { flusher().hold(false); }

std::vector<fs::path> queued() { return flusher().queued(); }

}  // namespace detail

}  // namespace ondara::sidecar::background_sync
