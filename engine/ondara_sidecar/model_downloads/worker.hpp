#pragma once
// The download logic the download child runs: hub client settings, endpoints, the download plan
// and the repository file download, progress aggregation and the failure payload.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/models/hub_client_network.hpp"

namespace ondara::sidecar::model_downloads {

// ---- failure payload ----

// {"code", "message", "suggestion"} of a failed download, from the failure's text.
nlohmann::ordered_json download_failure_payload(const std::string& model_ref,
                                                const std::string& failure_text);

// ---- hub client settings ----

inline constexpr std::int64_t DEFAULT_HF_DOWNLOAD_CHUNK_SIZE = 262144;
// ONDARA_HF_DOWNLOAD_CHUNK_SIZE as given (absent: unset): whole decimal numbers, at least 16384;
// anything else 262144.
std::int64_t parse_hf_download_chunk_size(const std::optional<std::string>& value);
std::int64_t configured_hf_download_chunk_size();

// Once per process: the xet switch (HF_HUB_DISABLE_XET=1 in the process environment, so only
// while the process has one thread) and the chunk size, each logged once.
void disable_hf_xet_for_explicit_downloads();
void configure_hf_download_chunk_size();
// The chunk size configured (the default until configured).
std::int64_t hf_download_chunk_size();

// The missing-hub-client failure (download_dependency_missing, 500).
[[noreturn]] void raise_download_dependency_missing();

// ---- endpoints ----

// "https://huggingface.co", or ONDARA_HF_OFFICIAL_ENDPOINT when that is set and not blank.
std::string official_hf_endpoint();
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
EnvironmentReader process_environment();
// HF_ENDPOINT (when set and not empty), else HUGGINGFACE_HUB_ENDPOINT; trimmed, trailing "/"
// removed; absent for a blank value.
std::optional<std::string> preferred_hf_endpoint(
    const EnvironmentReader& env = process_environment());
// The preferred endpoint (when not empty), then the official one unless it is the same.
std::vector<std::string> hf_endpoint_candidates(
    const EnvironmentReader& env = process_environment());
std::string endpoint_label(const std::optional<std::string>& endpoint);

// ---- records ----

struct DownloadTarget {
  std::string filename;
  std::int64_t size = 0;
  bool operator==(const DownloadTarget&) const = default;
};

// Pause and cancellation hooks consulted before every progress step.
class ProgressControl {
 public:
  virtual ~ProgressControl() = default;
  virtual void check_cancelled() = 0;
  virtual void wait_if_paused() = 0;
};

// A progress sink.
class DownloadProgress {
 public:
  virtual ~DownloadProgress() = default;
  virtual ProgressControl& control() = 0;
  virtual void set_current_file(const std::optional<std::string>& current_file) = 0;
  virtual void add_initial(std::int64_t initial) = 0;
  virtual void add_progress(std::int64_t amount) = 0;
};

// The per-file progress bars of the hub client, bound to one sink: each consults the control,
// names its file as the current file, then forwards its initial bytes and every update.
hub_client::ProgressFactory make_progress_factory(DownloadProgress& sink);

// ---- progress aggregation ----

using WallClock = std::function<double()>;
double wall_seconds();

// The bytes of one download against its total (at least 1) with a smoothed speed: a speed
// sample restarts whenever new bytes are measured; a quiet interval stretches the sample.
class TransferMeter {
 public:
  TransferMeter(std::int64_t total_bytes, double now);
  struct Reading {
    double progress = 0.0;  // per cent, capped at 99.5
    std::optional<double> speed;
    std::optional<double> eta;  // 0.0 when all is counted, absent while no speed is known
  };
  std::int64_t total_bytes() const { return total_bytes_; }
  std::int64_t downloaded_bytes() const { return downloaded_bytes_; }
  void add(std::int64_t amount);
  // Bytes found already present: counted, kept out of the speed.
  void add_initial(std::int64_t initial, double now);
  // Measures the speed since the last sample and reads the state.
  Reading read(double now);
  // Everything counted, no speed.
  void finish();

 private:
  std::int64_t total_bytes_;
  std::int64_t downloaded_bytes_ = 0;
  double speed_sample_at_;
  std::int64_t speed_sample_bytes_ = 0;
  std::optional<double> smoothed_speed_;
};

// What one publication of an aggregator carries.
struct ProgressState {
  double progress = 0.0;
  std::int64_t downloaded_bytes = 0;
  std::int64_t total_bytes = 1;
  std::optional<double> speed_bytes_per_second;
  std::optional<double> eta_seconds;
  std::optional<std::string> current_file;  // absent from finalize's state
};

// The in-engine sink: counts the bytes of one download, smooths the speed, estimates the time
// left and publishes at most every 0.15 s (forced publications at once), with a progress log
// line at most every 10 s (30 s before any byte), always at the 99.5 cap.
class DownloadProgressAggregator : public DownloadProgress {
 public:
  using Publish = std::function<void(const ProgressState&)>;
  using Log = std::function<void(const std::string&)>;
  DownloadProgressAggregator(std::string model_id, std::string model_ref, std::string job_id,
                             std::int64_t total_bytes, ProgressControl& control, Publish publish,
                             Log log, WallClock clock = wall_seconds);

  ProgressControl& control() override { return control_; }
  void set_current_file(const std::optional<std::string>& current_file) override;
  void add_initial(std::int64_t initial) override;
  void add_progress(std::int64_t amount) override;
  void emit(bool force);
  void finalize();

  std::int64_t downloaded_bytes() const;
  std::int64_t total_bytes() const { return meter_.total_bytes(); }

 private:
  void log_progress(double now, double progress, std::int64_t downloaded,
                    const std::optional<std::string>& current_file);
  void log_line(const char* percent, std::int64_t downloaded,
                const std::optional<std::string>& current_file);

  std::string model_id_, model_ref_, job_id_;
  ProgressControl& control_;
  Publish publish_;
  Log log_;
  WallClock clock_;
  mutable std::mutex mutex_;
  TransferMeter meter_;
  std::optional<std::string> current_file_;
  std::atomic<double> last_emit_{0.0};
  std::atomic<double> last_log_{0.0};
};

// ---- plan and files ----

// The hub operations the plan and the file download use (the network hub, or a test's own).
class HubOperations {
 public:
  virtual ~HubOperations() = default;
  virtual std::vector<hub_client::PlanEntry> list_repo_files(
      const std::string& repo_id, const std::filesystem::path& cache_dir,
      const std::string& endpoint, const std::optional<std::vector<std::string>>& allow,
      const std::optional<std::vector<std::string>>& ignore) = 0;
  virtual std::optional<std::string> repo_sha(const std::string& repo_id,
                                              const std::string& endpoint) = 0;
  virtual void download_file(const std::string& repo_id, const std::string& filename,
                             const std::string& revision, const std::filesystem::path& cache_dir,
                             const std::string& endpoint,
                             const hub_client::ProgressFactory* progress) = 0;
  virtual void finish_snapshot(const std::string& repo_id, const std::string& commit,
                               const std::filesystem::path& cache_dir) = 0;
};

// HubOperations over libcurl with the process's settings.
class NetworkHubOperations : public HubOperations {
 public:
  explicit NetworkHubOperations(hub_client::NetworkSettings settings) : hub_(std::move(settings)) {}
  std::vector<hub_client::PlanEntry> list_repo_files(
      const std::string& repo_id, const std::filesystem::path& cache_dir,
      const std::string& endpoint, const std::optional<std::vector<std::string>>& allow,
      const std::optional<std::vector<std::string>>& ignore) override;
  std::optional<std::string> repo_sha(const std::string& repo_id,
                                      const std::string& endpoint) override;
  void download_file(const std::string& repo_id, const std::string& filename,
                     const std::string& revision, const std::filesystem::path& cache_dir,
                     const std::string& endpoint,
                     const hub_client::ProgressFactory* progress) override;
  void finish_snapshot(const std::string& repo_id, const std::string& commit,
                       const std::filesystem::path& cache_dir) override;

 private:
  hub_client::NetworkHub hub_;
};

struct DownloadPlan {
  std::vector<DownloadTarget> targets;
  std::int64_t total_bytes = 0;
  std::optional<std::string> commit_hash;
};

DownloadPlan collect_download_targets(HubOperations& hub, const std::string& model_ref,
                                      const std::string& endpoint,
                                      const std::optional<std::vector<std::string>>& allow,
                                      const std::optional<std::vector<std::string>>& ignore);

// The commit to fetch: the known one after a successful repository request, else the
// repository's own.
std::optional<std::string> resolve_repo_revision(HubOperations& hub, const std::string& repo_id,
                                                 const std::string& endpoint,
                                                 const std::optional<std::string>& commit_hash);

// What a repository download may add to its plan and files: the plan's filters, pause and
// cancellation before the plan, after it and before each file, a prefix put directly before
// each file name shown, and the sink each file's transfer reports to (its current file, then
// the transfer's bytes).
struct RepoDownloadOptions {
  std::optional<std::vector<std::string>> allow_patterns;
  std::optional<std::vector<std::string>> ignore_patterns;
  ProgressControl* control = nullptr;
  std::optional<std::string> current_file_prefix;
  DownloadProgress* aggregator = nullptr;
};

// Fetches a repository (a dependency): plan, revision, every planned file one after another,
// the finished snapshot. Returns the planned files and the revision fetched.
std::pair<std::vector<DownloadTarget>, std::optional<std::string>> download_repo_files(
    HubOperations& hub, const std::string& repo_id, const std::filesystem::path& cache_dir,
    const std::string& endpoint, const RepoDownloadOptions& options = {});

// The bytes a download of the whole repository would fetch, from a listing at the preferred
// endpoint (the official hub when none is set): every entry still to download counts, one
// without a file name too; a missing size counts 0.
std::int64_t estimate_download_bytes(HubOperations& hub, const std::string& model_ref,
                                     const EnvironmentReader& env = process_environment());

// The repository's folder in the hub cache (whether or not it exists).
std::string download_local_path(const std::string& model_ref);
// Bytes of the regular files below `path` (links to files followed, folder links not entered);
// 0 when nothing or a file lies at `path`.
std::int64_t directory_size(const std::filesystem::path& path);

}  // namespace ondara::sidecar::model_downloads
