#pragma once
// Audiobook generation runs: plans, runs with their jobs, leased claims, checkpoints, takes and
// the delivery preflight, all in the state database.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/audiobooks/repository.hpp"

namespace ondara::sidecar::audiobooks {

// Seconds since the Unix epoch with the fraction.
using WallClock = std::function<double()>;
double wall_clock_seconds();

// The terminal job statuses.
inline constexpr std::array<std::string_view, 3> TERMINAL{"completed", "failed", "canceled"};
bool is_terminal(std::string_view status);

inline constexpr double LEASE_SECONDS = 30;
inline constexpr double PLAN_LIFETIME_SECONDS = 1800;
inline constexpr std::int64_t DEFAULT_SEGMENT_BUDGET = 600;
inline constexpr std::int64_t MAX_PLAN_SEGMENTS = 50'000;

struct RunItem {
  std::int64_t ordinal = 0;
  std::string chapter_id;
  std::int64_t chapter_revision = 0;
  std::string segment_id;
  std::string fingerprint;
  std::string text;
};

// One claimed fragment of one run, given back unchanged to reusable() and checkpoint().
struct RunClaim {
  std::string id;  // the run
  std::string job_id;
  std::string project_id;
  std::string snapshot_json;
  std::int64_t force_regenerate = 0;
  RunItem item;
  std::string owner;
};

// SHA-256 hex of a file's whole content, read in 1 MiB pieces; OS errors are raised as
// std::system_error.
std::string file_sha256(const std::filesystem::path& path);
// The same, answered from a process-wide cache while the file's size and modification time are
// unchanged; none when the file cannot be examined or read.
std::optional<std::string> _cached_sha256(const std::filesystem::path& path);
// Test seams: entries of the digest cache, and the number of files hashed so far.
std::size_t _hash_cache_size();
std::size_t _hash_reads();

struct PlanRequest {
  std::int64_t expected_revision = 0;
  Record snapshot;  // holds `identity`
  std::optional<std::vector<std::string>> chapter_ids;
  std::int64_t budget = DEFAULT_SEGMENT_BUDGET;
  bool force_regenerate = false;
};

// What a fragment came to; a null or empty member is absent.
struct FragmentOutcome {
  Record artifact{};  // id, path, size, duration, created_at, sha256
  Record reused{};    // id
  Record error{};
};

class AudiobookRuns : public AudiobookRepository {
 public:
  using AudiobookRepository::AudiobookRepository;

  // The time every run write is stamped with: the wall clock.
  static double now();

  Record plan(const std::string& project_id, const PlanRequest& request);
  Record start(const std::string& plan_id, const std::string& key,
               const std::optional<std::string>& parent_run_id = std::nullopt);
  Record run(const std::string& run_id, std::int64_t limit = 100, std::int64_t offset = 0);
  Record control(const std::string& run_id, const std::string& action);
  Record delivery_preflight(const std::string& project_id, const std::string& run_id);
  std::int64_t recover_expired();
  std::optional<RunClaim> claim(const std::string& owner);
  bool heartbeat(const std::string& run_id, const std::string& owner);
  std::optional<Record> reusable(const RunClaim& claim);
  static std::optional<Record> _valid_generation(sqlite::Connection& connection,
                                                 const std::string& project_id,
                                                 const std::string& segment_id,
                                                 const std::string& fingerprint);
  Record takes(const std::string& project_id, const std::string& run_id, std::int64_t ordinal);
  Record select_take(const std::string& project_id, const std::string& run_id, std::int64_t ordinal,
                     const std::string& generation_id);
  // Brings the run's job status, progress and lease up to date inside the caller's
  // transaction.
  static void _finish(sqlite::Connection& connection, const std::string& run_id,
                      const std::string& job_id, const WallClock& clock = wall_clock_seconds);
  // False when the caller no longer holds the lease (nothing written).
  bool checkpoint(const RunClaim& claim, const FragmentOutcome& outcome = {});

  // Test seam: runs between the validation and the write of select_take.
  void set_select_take_seam(std::function<void()> seam) { select_take_seam_ = std::move(seam); }

 private:
  std::function<void()> select_take_seam_;
};

}  // namespace ondara::sidecar::audiobooks
