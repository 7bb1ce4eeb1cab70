#pragma once
// Durability syncs taken off a caller's path: a file already published under its name (see
// files::atomic_write_sync_later) is fsynced, then its folder, on one thread
// ("ondara-background-sync"), in the order they were queued. A file removed before its turn is
// skipped; a failed sync is logged ("files.background_sync_failed path=... error=...").

#include <filesystem>
#include <vector>

namespace ondara::sidecar::background_sync {

// Queues `file` for its sync; the thread starts with the first one. A normal exit of the
// process waits for the queue first.
void queue(std::filesystem::path file);
// Returns once every sync queued before the call has run.
void wait_idle();

namespace detail {
// While one lives, the thread takes nothing from the queue (tests).
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};
// The files queued and not yet taken, in order (tests).
std::vector<std::filesystem::path> queued();
}  // namespace detail

}  // namespace ondara::sidecar::background_sync
