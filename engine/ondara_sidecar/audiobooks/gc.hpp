#pragma once
// Audiobook retention: one pass purges books trashed long ago, reclaims their artifacts,
// removes expired plans that no run uses and recycles unreferenced voice snapshots; a
// background thread runs the pass at start and once per interval.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "ondara_sidecar/audiobooks/repository.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::audiobooks {

inline constexpr int TRASHED_PROJECT_RETENTION_DAYS = 30;
inline constexpr std::size_t PLAN_RECLAIM_BATCH_SIZE = 8;
inline constexpr std::size_t ARTIFACT_RECLAIM_BATCH_SIZE = 128;
inline constexpr std::size_t SNAPSHOT_RECLAIM_BATCH_SIZE = 128;
inline constexpr double SNAPSHOT_GRACE_SECONDS = 86400;

// One pass over `store` (the process's store when null); answers the counts record. Failures
// other than those of the snapshot recycling end the pass.
Record run_retention_gc(persistence::StateStore* store = nullptr);

// The steps of a pass, reached by the tests.
namespace detail {

// The caller holds AUDIOBOOK_MAINTENANCE_LOCK. Answers the books purged and the artifact ids
// they referenced.
std::pair<std::int64_t, std::set<std::string>> _purge_expired_trashed_projects(
    persistence::StateStore& store);
std::int64_t _purge_expired_unused_plans(persistence::StateStore& store);
// (artifact rows removed, artifact files removed)
std::pair<std::int64_t, std::int64_t> _reclaim_artifacts(persistence::StateStore& store,
                                                         const std::set<std::string>& artifact_ids);
// The sample hashes that live plans name; OndaraError snapshot_references_unavailable (409).
std::set<std::string> _voice_snapshot_keep_set(persistence::StateStore& store);
std::int64_t _recycle_voice_snapshots(persistence::StateStore& store,
                                      const std::filesystem::path& directory);

}  // namespace detail

class RetentionGCThread {
 public:
  // Default interval: 86400 s between passes.
  explicit RetentionGCThread(std::optional<double> interval_seconds = std::nullopt);
  ~RetentionGCThread();  // stops the thread
  RetentionGCThread(const RetentionGCThread&) = delete;
  RetentionGCThread& operator=(const RetentionGCThread&) = delete;

  void start();  // thread "ondara-audiobook-retention-gc"; a second start changes nothing
  void stop();   // sets the stop event (for good) and waits at most 5 s for the thread

 private:
  double interval_seconds_;
  std::shared_ptr<threads::StopEvent> stop_event_;
  std::unique_ptr<threads::NamedThread> thread_;
};

}  // namespace ondara::sidecar::audiobooks
