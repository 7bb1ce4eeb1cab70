#pragma once
// The model download manager: one stored snapshot per model reference, each download run in a
// download child on a thread of its own ("ondara-download"), and pause, resume, cancel and the
// cache clears acting on it from outside. Pause stops the child and keeps its partial files;
// resume starts a new child, which continues by Range; cancel stops the child, marks the job
// canceled and removes the repository's partial files.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/store/store_assets.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::model_downloads {

// A refusal of a download route: an OndaraError of that code, message, suggestion and status
// (type "invalid_request_error", not retryable).
[[noreturn]] void refuse(const char* code, const std::string& message, const char* suggestion,
                         int status = 409);

// The live fields of one `_set_snapshot` call.
struct SnapshotUpdate {
  std::string job_id;
  std::string status;
  double progress = 0.0;
  std::optional<std::int64_t> downloaded_bytes;
  std::optional<std::int64_t> total_bytes;
  std::optional<double> speed_bytes_per_second;
  std::optional<double> eta_seconds;
  std::optional<std::string> current_file;  // absent: the current file stays
};

// The manager's record of one download, changed field by field and stored whole.
struct DownloadState {
  std::string model_ref{};
  std::string model_id{};
  std::string job_id{};
  std::string status{};
  double progress = 0.0;
  double started_at = 0.0;
  double updated_at = 0.0;
  std::optional<std::string> local_path{};
  std::optional<std::string> error_code{};
  std::optional<std::string> error_message{};
  std::int64_t downloaded_bytes = 0;
  std::int64_t total_bytes = 0;
  std::optional<double> speed_bytes_per_second{};
  std::optional<double> eta_seconds{};
  std::optional<std::string> current_file{};

  // The store's snapshot of these fifteen values.
  persistence::ModelDownloadSnapshot stored() const;
};

// One decoded output line of the download child.
struct ChildLine {
  std::string type;  // "progress", "status", "completed", "failed"
  nlohmann::ordered_json payload;
};
// Decodes one line; absent for a line that is not a JSON object with a known "type" and the
// members that type needs.
std::optional<ChildLine> parse_child_line(std::string_view line);

class ModelDownloadManager {
 public:
  ModelDownloadManager();
  ~ModelDownloadManager();
  ModelDownloadManager(const ModelDownloadManager&) = delete;
  ModelDownloadManager& operator=(const ModelDownloadManager&) = delete;

  // The job serving a download of `model_ref`: an active or paused one (created false), else a
  // new job with its snapshot (created true). Checked and created under one lock.
  std::pair<std::string, bool> start_download(const registry::RegistryEntry& entry,
                                              const std::string& model_ref);
  // Runs the download to its end on the calling thread.
  void run_download(const registry::RegistryEntry& entry, const std::string& model_ref,
                    const std::string& job_id);
  // run_download on a new "ondara-download" thread owned by the manager.
  void launch_download(const registry::RegistryEntry& entry, const std::string& model_ref,
                       const std::string& job_id);

  std::optional<nlohmann::ordered_json> snapshot_for_job(const std::string& job_id);
  nlohmann::ordered_json pause_download(const std::string& job_id);
  nlohmann::ordered_json resume_download(const std::string& job_id);
  nlohmann::ordered_json cancel_download(const std::string& job_id);
  nlohmann::ordered_json clear_download_cache(const std::string& model_ref);
  nlohmann::ordered_json clear_completed_downloads();
  void _set_snapshot(const std::string& model_ref, const SnapshotUpdate& update);

  // The snapshots of these references (absent ones left out), keyed by reference.
  std::map<std::string, nlohmann::ordered_json> snapshots_for(const std::vector<std::string>& refs);

  // Start-up: downloads with a live active job resume, paused ones stay paused, snapshots
  // without a job go, and an active download job without a snapshot fails "job_interrupted".
  void restore_persisted_state();
  // Shut-down: children are stopped, jobs stay as they are.
  void shutdown();

 private:
  struct Run;
  enum class Intent { none, pause, cancel, shutdown, gone };

  void stop_run(const std::string& job_id, Intent intent, std::unique_lock<std::mutex>& lock);
  void store_snapshot_locked(const DownloadState& snapshot);
  // The job's snapshot put in `status` without speed or time left, as the client sees it.
  nlohmann::ordered_json settle_snapshot_locked(const std::string& job_id,
                                                const std::string& status, double progress);
  void finish_run(const std::string& job_id);

  std::mutex mutex_;
  std::condition_variable run_ended_;
  std::map<std::string, DownloadState> snapshots_;    // by model_ref
  std::map<std::string, std::shared_ptr<Run>> runs_;  // by job id
  std::vector<threads::NamedThread> threads_;
  bool loaded_ = false;
  bool shutting_down_ = false;

  void load_locked();
};

ModelDownloadManager& default_model_download_manager();

}  // namespace ondara::sidecar::model_downloads
