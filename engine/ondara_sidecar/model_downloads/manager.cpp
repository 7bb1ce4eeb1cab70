/*
 * Runs model downloads in child processes and keeps one snapshot per model ref, in memory and in
 * the state store, in step with its job. start_download registers a download, launch_download
 * gives it a thread, and run_download reads the child's lines into snapshot and job until the
 * child ends. Pause, cancel and shutdown set an intent that the run polls; the caller of a pause
 * or cancel then settles the snapshot itself. One mutex guards the snapshots, the runs, the
 * threads and the shutdown flag. After a restart, restore_persisted_state relaunches the downloads
 * whose jobs were still queued or processing.
 */
#include "ondara_sidecar/model_downloads/manager.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>

#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/model_downloads/worker.hpp"
#include "ondara_sidecar/models/folder_sizes.hpp"
#include "ondara_sidecar/models/hub_client_network.hpp"
#include "ondara_sidecar/models/model_places.hpp"
#include "ondara_sidecar/runtimes/sealed_spawn.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::model_downloads {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// The task name on every job created here. Lookups compare it, so a job id of another task is
// treated as unknown, and the restart scan lists only jobs that carry it.
constexpr const char* kTask = "models.download";
constexpr const char* kChildModule = "ondara_sidecar.model_downloads._download_child";

// Paused counts as active here: a paused download blocks a second start and a cache clear.
// restore_persisted_state uses a narrower test without paused, so that a paused download is not
// relaunched.
bool is_active_status(const std::string& status) {
  return status == jobs::JobStatus::QUEUED || status == jobs::JobStatus::PROCESSING ||
         status == jobs::JobStatus::PAUSED;
}

// The download job `job_id` while it has not ended: 404 job_not_found for an unknown id or
// another task's job, 409 download_not_active for an ended one.
jobs::Job unfinished_download_job(const std::string& job_id) {
  // This reads without the manager's mutex, so the job may change right after. Callers that go on
  // to change it repeat the condition in change_job.
  std::optional<jobs::Job> job = jobs::default_job_manager().get_job(job_id);
  if (!job || job->task != kTask) jobs::raise_job_not_found(job_id);
  if (jobs::is_terminal_status(job->status)) {
    refuse("download_not_active", "Download job '" + job_id + "' is no longer active.",
           "Start the download again.");
  }
  return std::move(*job);
}

[[noreturn]] void refuse_not_pausable() {
  refuse("download_not_pausable", "Only a running download can be paused.",
         "Refresh the download state and try again.");
}

[[noreturn]] void refuse_not_resumable() {
  refuse("download_not_resumable", "Only a paused download can be resumed.",
         "Refresh the download state and try again.");
}

// The snapshot as callers outside receive it: the stored form without model_id, which stays
// internal for finding the registry entry again on resume and restore.
ordered_json client_snapshot(const DownloadState& snapshot) {
  ordered_json body = snapshot.stored().to_json();
  body.erase("model_id");
  return body;
}

// Changes the job only while its status is one of only_if. Callers compare the status of the
// returned job with the one they wanted, which tells them whether their change or a competing one
// took hold.
std::optional<jobs::Job> change_job(const std::string& job_id, jobs::JobChange change,
                                    std::set<std::string> only_if) {
  change.only_if_status = std::move(only_if);
  return jobs::default_job_manager().update_job(job_id, change);
}

std::shared_ptr<spdlog::logger> downloads_log() { return log::get("ondara.sidecar.downloads"); }

// A missing key and a value that is not a string give the same empty result, so a caller needs one
// check for both.
std::optional<std::string> text_member(const ordered_json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Removes the partial blobs a stopped download left.
void remove_partial_blobs(const std::string& model_ref) {
  // The ref becomes part of a path below the cache, so anything that is not a repository id is
  // turned away before a folder name is built from it.
  if (!hub_client::is_repo_id(model_ref)) return;
  const fs::path blobs =
      registry::hf_cache_dir() / hub_client::repo_folder_name(model_ref) / "blobs";
  std::error_code error;
  for (fs::directory_iterator it(blobs, error), end; !error && it != end; it.increment(error)) {
    // Only names ending in .incomplete go: "abc.incomplete" is removed, a finished blob "abc"
    // stays and can serve a later download.
    if (it->path().extension() == ".incomplete") {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// Bytes of the regular files below `folder`, each counted once (links are not followed).
std::int64_t unique_file_bytes(const fs::path& folder) {
  std::int64_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    // symlink_status looks at the entry itself, not its target. A link to a blob therefore reads
    // as a link and is skipped, and the blob counts once, where it really lies.
    const fs::file_status status = it->symlink_status(entry_error);
    if (!entry_error && fs::is_regular_file(status)) {
      total += static_cast<std::int64_t>(it->file_size(entry_error));
    }
  }
  return total;
}

}  // namespace

// Does not return: every call ends in a thrown OndaraError. Callers rely on this and go on below
// the call as if the refused case were excluded; locks held by guards are released on the way out.
void refuse(const char* code, const std::string& message, const char* suggestion, int status) {
  OndaraErrorArgs args;
  args.code = code;
  args.message = message;
  args.status_code = status;
  args.suggestion = suggestion;
  throw OndaraError(std::move(args));
}

// Checks the whole shape of a line before anything uses it. Malformed JSON, an unknown type or a
// missing required member all yield an empty result, which run_download logs and skips without
// ending the download.
std::optional<ChildLine> parse_child_line(std::string_view line) {
  // The false turns off parse exceptions; bad JSON comes back as a discarded value, tested on the
  // next line.
  ordered_json payload = ordered_json::parse(line, nullptr, false);
  if (payload.is_discarded() || !payload.is_object()) return std::nullopt;
  const std::optional<std::string> type = text_member(payload, "type");
  if (!type) return std::nullopt;
  // A count is a whole number from 0 up. 5 passes; -1, 5.0 and null do not.
  const auto is_count = [&](const char* key) {
    const auto it = payload.find(key);
    return it != payload.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0;
  };
  const auto is_optional_number = [&](const char* key) {
    const auto it = payload.find(key);
    return it == payload.end() || it->is_null() || it->is_number();
  };
  const auto is_optional_text = [&](const char* key) {
    const auto it = payload.find(key);
    return it == payload.end() || it->is_null() || it->is_string();
  };
  if (*type == "progress") {
    const auto progress = payload.find("progress");
    if (progress == payload.end() || !progress->is_number() || !is_count("downloaded_bytes") ||
        !is_count("total_bytes") || !is_optional_number("speed_bytes_per_second") ||
        !is_optional_number("eta_seconds") || !is_optional_text("current_file")) {
      return std::nullopt;
    }
  } else if (*type == "status") {
    // Unlike in a progress line, the file text is required here, because showing it is what a
    // status line is for. total_bytes may be left out, but if present it must be a count, so null
    // is rejected.
    if (!text_member(payload, "current_file")) return std::nullopt;
    if (payload.contains("total_bytes") && !is_count("total_bytes")) return std::nullopt;
  } else if (*type == "completed") {
    const auto result = payload.find("result");
    if (result == payload.end() || !result->is_object()) return std::nullopt;
  } else if (*type == "failed") {
    const auto error = payload.find("error");
    if (error == payload.end() || !error->is_object() || !text_member(*error, "code")) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return ChildLine{*type, std::move(payload)};
}

// State shared by the thread that runs a download and the threads that stop it. The intent is
// atomic because the run polls it without the mutex; as long as it is none, the run is live and
// may publish.
struct ModelDownloadManager::Run {
  std::string job_id;
  std::string model_ref;
  std::atomic<Intent> intent{Intent::none};
};

// The counterpart of load_locked, which maps the same fields back. A field added to the snapshot
// has to be added in both, or it is lost over a restart. Designated initializers must also keep
// the declaration order of the target struct.
persistence::ModelDownloadSnapshot DownloadState::stored() const {
  return {.model_ref = model_ref,
          .model_id = model_id,
          .job_id = job_id,
          .status = status,
          .progress = progress,
          .started_at = started_at,
          .updated_at = updated_at,
          .local_path = local_path,
          .error_code = error_code,
          .error_message = error_message,
          .downloaded_bytes = downloaded_bytes,
          .total_bytes = total_bytes,
          .speed_bytes_per_second = speed_bytes_per_second,
          .eta_seconds = eta_seconds,
          .current_file = current_file};
}

ModelDownloadManager::ModelDownloadManager() = default;

// shutdown returns at once when it has already run, so an explicit call before destruction does no
// harm.
ModelDownloadManager::~ModelDownloadManager() { shutdown(); }

// Fills the map from the store on first use. The mutex must be held, and each method that reads or
// changes snapshots calls this first; otherwise a stored download would look absent.
void ModelDownloadManager::load_locked() {
  if (loaded_) return;
  for (auto& stored : persistence::get_default_state_store().load_model_download_snapshots()) {
    // Every upsert writes each of these; a row that lacks one reads as empty text or 0.
    DownloadState snapshot{.model_ref = stored.model_ref,
                           .model_id = stored.model_id.value_or(""),
                           .job_id = stored.job_id.value_or(""),
                           .status = stored.status.value_or(""),
                           .progress = stored.progress.value_or(0.0),
                           .started_at = stored.started_at.value_or(0.0),
                           .updated_at = stored.updated_at.value_or(0.0),
                           .local_path = std::move(stored.local_path),
                           .error_code = std::move(stored.error_code),
                           .error_message = std::move(stored.error_message),
                           .downloaded_bytes = stored.downloaded_bytes.value_or(0),
                           .total_bytes = stored.total_bytes.value_or(0),
                           .speed_bytes_per_second = stored.speed_bytes_per_second,
                           .eta_seconds = stored.eta_seconds,
                           .current_file = std::move(stored.current_file)};
    snapshots_[snapshot.model_ref] = std::move(snapshot);
  }
  // Set only after the loop, so a load that throws is tried again by the next caller.
  loaded_ = true;
}

// Writes memory and store together and needs the mutex held. Going through here for each change
// keeps what a restart loads equal to what callers saw.
void ModelDownloadManager::store_snapshot_locked(const DownloadState& snapshot) {
  snapshots_[snapshot.model_ref] = snapshot;
  persistence::get_default_state_store().upsert_model_download_snapshot(snapshot.stored());
}

// Registers a download without starting it; the thread comes from launch_download. The flag is
// true for a new job and false when the ref already has an active one, whose id is returned. A
// paused download counts as active, so this hands back its id and leaves it paused.
std::pair<std::string, bool> ModelDownloadManager::start_download(
    const registry::RegistryEntry& entry, const std::string& model_ref) {
  std::lock_guard lock(mutex_);
  load_locked();
  const auto found = snapshots_.find(model_ref);
  if (found != snapshots_.end() && is_active_status(found->second.status)) {
    const std::optional<jobs::Job> job = jobs::default_job_manager().get_job(found->second.job_id);
    // The snapshot alone does not decide, since it can still read as active after its job has
    // ended. The job has the last word, and with an ended or unknown job a new download replaces
    // the snapshot.
    if (job && is_active_status(job->status)) return {job->id, false};
  }
  const jobs::Job job = jobs::default_job_manager().create_job(kTask);
  // Starts from an empty state and not from the old snapshot, so the error, byte counts and file
  // of an earlier attempt do not carry over.
  DownloadState snapshot;
  snapshot.model_ref = model_ref;
  snapshot.model_id = entry.id;
  snapshot.job_id = job.id;
  snapshot.status = jobs::JobStatus::PROCESSING;
  snapshot.started_at = wall_seconds();
  snapshot.updated_at = snapshot.started_at;
  snapshot.local_path = download_local_path(model_ref);
  store_snapshot_locked(snapshot);
  return {job.id, true};
}

// Merges a progress update into the snapshot. Byte counts and file keep their old value when the
// update has none, while speed and remaining time are always replaced, so an empty one clears a
// figure that no longer holds. Takes the mutex itself and must not be called with it held.
void ModelDownloadManager::_set_snapshot(const std::string& model_ref,
                                         const SnapshotUpdate& update) {
  std::lock_guard lock(mutex_);
  load_locked();
  DownloadState snapshot;
  if (const auto it = snapshots_.find(model_ref); it != snapshots_.end()) snapshot = it->second;
  snapshot.model_ref = model_ref;
  snapshot.job_id = update.job_id;
  snapshot.status = update.status;
  snapshot.progress = update.progress;
  snapshot.updated_at = wall_seconds();
  // A start time of 0.0 means not set yet, as in a snapshot just created here or a stored row
  // without one.
  if (snapshot.started_at == 0.0) snapshot.started_at = snapshot.updated_at;
  if (update.downloaded_bytes) snapshot.downloaded_bytes = *update.downloaded_bytes;
  if (update.total_bytes) snapshot.total_bytes = *update.total_bytes;
  snapshot.speed_bytes_per_second = update.speed_bytes_per_second;
  snapshot.eta_seconds = update.eta_seconds;
  if (update.current_file) snapshot.current_file = update.current_file;
  store_snapshot_locked(snapshot);
}

// Starts the thread for a registered job. Takes the mutex itself, so callers release it first.
// After shutdown has begun it does nothing, and the job keeps its status.
void ModelDownloadManager::launch_download(const registry::RegistryEntry& entry,
                                           const std::string& model_ref,
                                           const std::string& job_id) {
  std::lock_guard lock(mutex_);
  if (shutting_down_) return;
  // Finished threads are joined and dropped on each launch, so the list does not grow with every
  // download. Only threads no longer alive are joined, so this does not wait for a running
  // download while the mutex is held.
  std::erase_if(threads_, [](threads::NamedThread& thread) {
    if (thread.alive()) return false;
    thread.join();
    return true;
  });
  // The entry and both texts are captured by copy, because the thread goes on after the caller's
  // references may be gone.
  threads_.emplace_back("ondara-download", [this, entry, model_ref, job_id] {
    try {
      run_download(entry, model_ref, job_id);
    } catch (const std::exception& error) {
      downloads_log()->error("model_download.run_failed job_id={} error={}", job_id, error.what());
    }
  });
}

namespace {

// The download control inside the engine: the child is stopped from outside, so a bar never
// waits here.
class EngineControl : public ProgressControl {
 public:
  void check_cancelled() override {}
  void wait_if_paused() override {}
};

}  // namespace

// Carries one download from spawn to final state on its own thread. It registers the run, feeds
// the child's lines into the aggregator, and after the child ends writes the outcome, but only if
// nobody stopped it. A paused, cancelled or shut down run leaves job and snapshot to whoever
// stopped it.
void ModelDownloadManager::run_download(const registry::RegistryEntry& entry,
                                        const std::string& model_ref, const std::string& job_id) {
  auto run = std::make_shared<Run>();
  run->job_id = job_id;
  run->model_ref = model_ref;
  {
    // Pause and cancel change the job under this lock: a run that starts after them sees it.
    std::lock_guard lock(mutex_);
    if (shutting_down_ || runs_.count(job_id) != 0) return;
    const std::optional<jobs::Job> job = jobs::default_job_manager().get_job(job_id);
    // A job paused or cancelled between launch and this point has no run for stop_run to find. The
    // status check stops it here, before a child is spawned.
    if (!job || job->status != jobs::JobStatus::PROCESSING) return;
    runs_[job_id] = run;
  }
  const auto live = [&] { return run->intent.load() == Intent::none; };

  // Declared before the aggregator that is given it, so it is destroyed after it.
  EngineControl control;
  std::unique_ptr<DownloadProgressAggregator> aggregator;
  // The child reports running totals while the aggregator takes increments. This holds the highest
  // total seen so far, from which each increment is worked out.
  std::int64_t seen_bytes = 0;
  std::optional<std::string> seen_file;
  std::optional<ordered_json> completed;
  std::optional<ordered_json> failed;

  // Called by the aggregator with each new state. It does nothing once the run is being stopped.
  // The snapshot is written first, then the job, and the job only while it is still processing, so
  // a late update cannot turn a paused or cancelled job back.
  const auto publish = [&](const ProgressState& state) {
    if (!live()) return;
    SnapshotUpdate update;
    update.job_id = job_id;
    update.status = jobs::JobStatus::PROCESSING;
    update.progress = state.progress;
    update.downloaded_bytes = state.downloaded_bytes;
    update.total_bytes = state.total_bytes;
    update.speed_bytes_per_second = state.speed_bytes_per_second;
    update.eta_seconds = state.eta_seconds;
    update.current_file = state.current_file;
    _set_snapshot(model_ref, update);
    jobs::JobChange change;
    change.status = jobs::JobStatus::PROCESSING;
    change.progress = state.progress;
    change_job(job_id, change, {jobs::JobStatus::PROCESSING});
  };
  const auto on_line = [&](std::string_view text) {
    const std::optional<ChildLine> line = parse_child_line(text);
    if (!line) {
      downloads_log()->warn("model_download.bad_line job_id={} length={}", job_id, text.size());
      return;
    }
    const ordered_json& payload = line->payload;
    if (line->type == "progress") {
      // Built on the first progress line, because only then is the total known. Totals in later
      // progress lines do not reach it.
      if (!aggregator) {
        aggregator = std::make_unique<DownloadProgressAggregator>(
            entry.id, model_ref, job_id, payload["total_bytes"].get<std::int64_t>(), control,
            publish, [](const std::string& message) { downloads_log()->info("{}", message); });
      }
      // The child caps its figure at 99.5 until it finalizes, so 100 can only be its closing line.
      // Finalizing here skips the byte arithmetic below.
      if (payload.value("progress", 0.0) >= 100.0) {
        aggregator->finalize();
        return;
      }
      const std::optional<std::string> file = text_member(payload, "current_file");
      if (file != seen_file) {
        seen_file = file;
        aggregator->set_current_file(file);
      }
      const std::int64_t bytes = payload["downloaded_bytes"].get<std::int64_t>();
      // Only growth counts: after a total of 300, a line with 500 adds 200, and a repeated 500 or
      // a lower total adds nothing.
      if (bytes > seen_bytes) {
        const bool resumed = payload["speed_bytes_per_second"].is_null();
        if (resumed) {
          // Bytes reported without a speed are taken as already on disk, so they go in as an
          // initial amount and not as bytes transferred now.
          aggregator->add_initial(bytes - seen_bytes);
        } else {
          aggregator->add_progress(bytes - seen_bytes);
        }
        seen_bytes = bytes;
      }
    } else if (line->type == "status") {
      // Status lines go straight to the snapshot, past the aggregator, since they carry no
      // progress. A snapshot that has been removed meanwhile is not created again.
      if (!live()) return;
      std::lock_guard lock(mutex_);
      const auto it = snapshots_.find(model_ref);
      if (it == snapshots_.end()) return;
      DownloadState snapshot = it->second;
      snapshot.current_file = payload["current_file"].get<std::string>();
      if (payload.contains("total_bytes")) snapshot.total_bytes = payload["total_bytes"];
      snapshot.updated_at = wall_seconds();
      store_snapshot_locked(snapshot);
    } else if (line->type == "completed") {
      // Only remembered here. The outcome is written once the child has ended, when it is also
      // known whether a line was too long or somebody stopped the run.
      completed = payload["result"];
    } else {
      failed = payload["error"];
    }
  };

  const sealed_spawn::WorkerCommand command = sealed_spawn::worker_command(
      kChildModule, {"--job-id", job_id, "--model-id", entry.id, "--model-ref", model_ref});
  child_process::ChildRequest request;
  request.argv = command.argv;
  request.input = command.input;
  // The explicit download reaches the hub whatever a running model load's overlay says.
  request.environment = model_places::explicit_download_environment();
  request.grace = std::chrono::milliseconds(500);
  request.on_output_line = on_line;
  request.on_error_line = [](std::string_view text) {
    log::get("ondara.sidecar.downloads.worker")->info("{}", text);
  };
  auto next_job_check = std::chrono::steady_clock::now();
  // Asked repeatedly while the child runs. The intent is looked at on each call, so a pause or
  // cancel acts quickly; the job lookup is held to one per 500 ms.
  request.should_stop = [&] {
    if (!live()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_job_check) return false;
    next_job_check = now + std::chrono::milliseconds(500);
    const std::optional<jobs::Job> job = jobs::default_job_manager().get_job(job_id);
    if (!job) {
      // The job was deleted from outside. The separate intent makes the end of the run delete the
      // snapshot too, as there is no job left to record an outcome in.
      run->intent.store(Intent::gone);
      return true;
    }
    return false;
  };

  child_process::ChildResult result;
  try {
    result = child_process::run(request);
  } catch (const std::exception& error) {
    downloads_log()->error("model_download.spawn_failed job_id={} error={}", job_id, error.what());
    // A child that could not be run gets the general failure payload, so it passes through the
    // same failure path below as one that reported an error.
    failed = download_failure_payload(model_ref, "");
  }

  const Intent intent = run->intent.load();
  if (intent == Intent::none) {
    // The job and its snapshot change under one lock, as pause and cancel change them: a reader
    // never sees the job ended while the model still reads as downloading.
    std::lock_guard lock(mutex_);
    DownloadState snapshot = snapshots_[model_ref];
    snapshot.job_id = job_id;
    snapshot.model_ref = model_ref;
    snapshot.model_id = entry.id;
    snapshot.updated_at = wall_seconds();
    snapshot.speed_bytes_per_second.reset();
    jobs::JobChange change;
    // A completed line counts only if no output line was too long, and it wins over a failed one.
    // With neither, as when the child dies silently, the download fails.
    if (completed && !result.line_too_long) {
      const ordered_json job_result = {{"model", completed->value("model", entry.id)},
                                       {"model_ref", completed->value("model_ref", model_ref)},
                                       {"path", download_local_path(model_ref)}};
      change.status = jobs::JobStatus::COMPLETED;
      change.progress = 100.0;
      change.result = job_result;
      snapshot.status = jobs::JobStatus::COMPLETED;
      snapshot.progress = 100.0;
      snapshot.eta_seconds = 0.0;
      // The last progress line may fall short of the total: 995 of 1000 becomes 1000. With an
      // unknown total of 0 the downloaded count stays.
      snapshot.downloaded_bytes = std::max(snapshot.downloaded_bytes, snapshot.total_bytes);
      snapshot.error_code.reset();
      snapshot.error_message.reset();
    } else {
      // The child's own error is used when there is one and no line was too long, otherwise the
      // general payload. Only code, message and suggestion go into the job.
      ordered_json error =
          failed && !result.line_too_long ? *failed : download_failure_payload(model_ref, "");
      if (!failed) {
        downloads_log()->warn("model_download.child_ended job_id={} status={} line_too_long={}",
                              job_id, result.exit_status, result.line_too_long);
      }
      change.status = jobs::JobStatus::FAILED;
      change.error = ordered_json{{"code", error.value("code", "model_download_failed")},
                                  {"message", error.value("message", "")},
                                  {"suggestion", error.value("suggestion", "")}};
      snapshot.status = jobs::JobStatus::FAILED;
      snapshot.error_code = error.value("code", "model_download_failed");
      snapshot.error_message = error.value("message", "");
    }
    const std::optional<jobs::Job> stored =
        change_job(job_id, change, {jobs::JobStatus::PROCESSING});
    // If a pause or cancel changed the job first, the status read back differs from the one set
    // here. The snapshot then stays untouched, and the thread that stopped the run settles it.
    if (stored && stored->status == *change.status) store_snapshot_locked(snapshot);
  } else if (intent == Intent::gone) {
    std::lock_guard lock(mutex_);
    const auto it = snapshots_.find(model_ref);
    // The ref may meanwhile belong to a newer download; its snapshot must survive, so the job id
    // is compared before deleting.
    if (it != snapshots_.end() && it->second.job_id == job_id) {
      snapshots_.erase(it);
      persistence::get_default_state_store().delete_model_download_snapshot(model_ref);
    }
  }
  finish_run(job_id);
}

// Takes the run out of the map before notifying, because stop_run waits for exactly that absence.
// Until this has happened, a new run of the same job returns without doing anything.
void ModelDownloadManager::finish_run(const std::string& job_id) {
  {
    std::lock_guard lock(mutex_);
    runs_.erase(job_id);
  }
  // Model files came (or a partial download went): sizes are measured anew.
  folder_sizes::invalidate_directory_size_cache();
  run_ended_.notify_all();
}

// Needs the lock held and returns with it held, but the wait releases it in between so that the
// run can publish and finish. Snapshots may change meanwhile, so callers look them up afresh
// afterwards. Without a registered run it returns at once; after 10 seconds it gives up waiting.
void ModelDownloadManager::stop_run(const std::string& job_id, Intent intent,
                                    std::unique_lock<std::mutex>& lock) {
  const auto it = runs_.find(job_id);
  if (it == runs_.end()) return;
  it->second->intent.store(intent);
  // The run's child is ended by its stop check within 50 ms, then reaped.
  run_ended_.wait_for(lock, std::chrono::seconds(10), [&] { return runs_.count(job_id) == 0; });
}

// Searches all snapshots, since they are keyed by model ref. A newer download of the same ref
// replaces the snapshot, so the older job id then finds nothing.
std::optional<ordered_json> ModelDownloadManager::snapshot_for_job(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  load_locked();
  for (const auto& [ref, snapshot] : snapshots_) {
    if (snapshot.job_id == job_id) return client_snapshot(snapshot);
  }
  return std::nullopt;
}

std::map<std::string, ordered_json> ModelDownloadManager::snapshots_for(
    const std::vector<std::string>& refs) {
  std::lock_guard lock(mutex_);
  load_locked();
  std::map<std::string, ordered_json> found;
  for (const std::string& ref : refs) {
    // Refs without a snapshot are left out of the result, so a caller tells "never downloaded" by
    // the missing key.
    if (const auto it = snapshots_.find(ref); it != snapshots_.end()) {
      found[ref] = client_snapshot(it->second);
    }
  }
  return found;
}

// Sets the job to paused first and stops the child second, so that the run cannot record an
// outcome in between. Partial blobs stay on disk, unlike after a cancel.
ordered_json ModelDownloadManager::pause_download(const std::string& job_id) {
  const jobs::Job job = unfinished_download_job(job_id);
  if (job.status != jobs::JobStatus::PROCESSING) {
    refuse_not_pausable();
  }
  std::unique_lock lock(mutex_);
  load_locked();
  jobs::JobChange change;
  change.status = jobs::JobStatus::PAUSED;
  // This conditional change decides, not the check above: the download may have ended before the
  // lock was taken.
  const auto stored = change_job(job_id, change, {jobs::JobStatus::PROCESSING});
  if (!stored || stored->status != jobs::JobStatus::PAUSED) {
    refuse_not_pausable();
  }
  stop_run(job_id, Intent::pause, lock);
  // Comes after the run has been stopped, because a progress update already under way could still
  // write "processing" into the snapshot while stop_run waits.
  return settle_snapshot_locked(job_id, jobs::JobStatus::PAUSED, job.progress);
}

// Puts a paused job back to processing and launches a fresh child under the same job id. The
// snapshot supplies the model ref and model id, so without it, or with a model the registry no
// longer knows, the download cannot be resumed.
ordered_json ModelDownloadManager::resume_download(const std::string& job_id) {
  const jobs::Job job = unfinished_download_job(job_id);
  if (job.status != jobs::JobStatus::PAUSED) {
    refuse_not_resumable();
  }
  DownloadState snapshot;
  const registry::RegistryEntry* entry = nullptr;
  {
    std::lock_guard lock(mutex_);
    load_locked();
    for (const auto& [ref, candidate] : snapshots_) {
      if (candidate.job_id == job_id) snapshot = candidate;
    }
    entry = registry::find_entry(snapshot.model_id);
    if (snapshot.job_id.empty() || entry == nullptr) {
      refuse("download_not_resumable", "This download cannot be resumed.",
             "Start the download again.");
    }
    // The job must read as processing before the launch, because run_download refuses to run a job
    // in any other state.
    jobs::JobChange change;
    change.status = jobs::JobStatus::PROCESSING;
    const auto stored = change_job(job_id, change, {jobs::JobStatus::PAUSED});
    if (!stored || stored->status != jobs::JobStatus::PROCESSING) {
      refuse_not_resumable();
    }
    snapshot.status = jobs::JobStatus::PROCESSING;
    snapshot.updated_at = wall_seconds();
    store_snapshot_locked(snapshot);
  }
  // Outside the block above, since launch_download locks the same mutex.
  launch_download(*entry, snapshot.model_ref, job_id);
  return client_snapshot(snapshot);
}

// Works on queued, running and paused downloads alike. The order matters: mark the job, end the
// child, then delete the partial blobs, so that they are not removed under a child still writing
// them.
ordered_json ModelDownloadManager::cancel_download(const std::string& job_id) {
  const jobs::Job job = unfinished_download_job(job_id);
  std::unique_lock lock(mutex_);
  load_locked();
  jobs::JobChange change;
  change.status = jobs::JobStatus::CANCELED;
  const auto stored =
      change_job(job_id, change,
                 {jobs::JobStatus::QUEUED, jobs::JobStatus::PROCESSING, jobs::JobStatus::PAUSED});
  if (!stored || stored->status != jobs::JobStatus::CANCELED) {
    // It ended meanwhile.
    unfinished_download_job(job_id);
  }
  stop_run(job_id, Intent::cancel, lock);
  for (const auto& [ref, snapshot] : snapshots_) {
    if (snapshot.job_id == job_id) remove_partial_blobs(ref);
  }
  return settle_snapshot_locked(job_id, jobs::JobStatus::CANCELED, job.progress);
}

// Gives the snapshot of a stopped download its final status and clears speed and remaining time,
// which mean nothing once the transfer stands still. Needs the mutex held. Without a snapshot for
// the job, the reply is built from the arguments, with a null model ref.
ordered_json ModelDownloadManager::settle_snapshot_locked(const std::string& job_id,
                                                          const std::string& status,
                                                          double progress) {
  for (auto& [ref, snapshot] : snapshots_) {
    if (snapshot.job_id != job_id) continue;
    snapshot.status = status;
    snapshot.speed_bytes_per_second.reset();
    snapshot.eta_seconds.reset();
    snapshot.updated_at = wall_seconds();
    store_snapshot_locked(snapshot);
    return client_snapshot(snapshot);
  }
  return {{"job_id", job_id}, {"model_ref", nullptr}, {"status", status}, {"progress", progress}};
}

// Removes a repository from the cache together with its snapshot and returns the bytes it held.
// The mutex is held throughout, so no download can be registered through this manager while the
// folder goes. An active download is refused.
ordered_json ModelDownloadManager::clear_download_cache(const std::string& model_ref) {
  if (!hub_client::is_repo_id(model_ref)) {
    refuse("invalid_request", "Model ref is not a model-hub repository id.",
           "Choose a specific model variant and try again.", 400);
  }
  std::lock_guard lock(mutex_);
  load_locked();
  if (const auto it = snapshots_.find(model_ref);
      it != snapshots_.end() && is_active_status(it->second.status)) {
    const std::optional<jobs::Job> job = jobs::default_job_manager().get_job(it->second.job_id);
    if (job && is_active_status(job->status)) {
      refuse("download_active", "A download of '" + model_ref + "' is in progress.",
             "Cancel the download, then clear its cache.");
    }
  }
  const fs::path cache = registry::hf_cache_dir();
  const fs::path folder = cache / hub_client::repo_folder_name(model_ref);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder, error);
  // Nothing cached is not an error: the reply says removed false with 0 bytes, and a snapshot of
  // the ref stays. A link in place of the folder is treated the same way, since symlink_status
  // does not follow it.
  if (!fs::is_directory(status)) {
    return {{"model_ref", model_ref},
            {"local_path", folder.string()},
            {"removed", false},
            {"removed_bytes", 0}};
  }
  // Measured before the rename and removal, as afterwards there is nothing left to count.
  const std::int64_t bytes = unique_file_bytes(folder);
  // Renamed aside first, so a half-removed repository is never taken for a cached one.
  std::random_device random;
  // Lies in the same cache folder, so the rename needs no copying. For folder "x", process 12 and
  // random number 7 the name is ".removing-x-12-7". sweep_removal_leftovers looks for this prefix,
  // so both must change together.
  const fs::path aside = cache / (".removing-" + folder.filename().string() + "-" +
                                  std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::rename(folder, aside);
  // Uses the error code form, so a failed removal still lets the snapshot be dropped before the
  // failure is reported below.
  fs::remove_all(aside, error);
  // The repository is gone from the cache either way; what stays aside goes at the next start.
  if (const auto it = snapshots_.find(model_ref); it != snapshots_.end()) {
    snapshots_.erase(it);
    persistence::get_default_state_store().delete_model_download_snapshot(model_ref);
  }
  if (error) {
    downloads_log()->warn("model_download.cache_clear_incomplete model_ref={} error={}", model_ref,
                          error.message());
    OndaraErrorArgs args;
    args.code = "cache_clear_failed";
    args.message = "The cache of '" + model_ref + "' could not be removed completely.";
    args.status_code = 500;
    args.suggestion =
        "Check the model cache folder's permissions; the rest is removed at the "
        "next start.";
    throw OndaraError(std::move(args));
  }
  return {{"model_ref", model_ref},
          {"local_path", folder.string()},
          {"removed", true},
          {"removed_bytes", bytes}};
}

ordered_json ModelDownloadManager::clear_completed_downloads() {
  std::lock_guard lock(mutex_);
  load_locked();
  // The store picks the rows and returns their refs, and the map then drops the same ones. Model
  // files are not touched.
  const std::vector<std::string> refs =
      persistence::get_default_state_store().delete_model_download_snapshots_by_status(
          jobs::JobStatus::COMPLETED);
  for (const std::string& ref : refs) snapshots_.erase(ref);
  return {{"cleared_count", refs.size()}, {"model_refs", refs}};
}

namespace {

void sweep_removal_leftovers() {
  std::error_code error;
  const fs::path cache = registry::hf_cache_dir();
  // Collected first and removed in a second loop, so the directory does not change while it is
  // being read. A folder that resists is logged and kept, and the others are still tried.
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(cache, error), end; !error && it != end; it.increment(error)) {
    const fs::path path = it->path();
    std::error_code status_error;
    if (path.filename().string().rfind(".removing-", 0) == 0 &&
        fs::is_directory(fs::symlink_status(path, status_error))) {
      leftovers.push_back(path);
    }
  }
  for (const fs::path& path : leftovers) {
    std::error_code remove_error;
    fs::remove_all(path, remove_error);
    if (remove_error) {
      downloads_log()->warn("model_download.cache_leftover_kept path={} error={}", path.string(),
                            remove_error.message());
    }
  }
}

}  // namespace

// Brings snapshots and jobs back in line after a restart. Snapshots without a job are deleted,
// running downloads are relaunched, ended or paused ones take over the job's status, and active
// jobs that cannot be continued are failed as interrupted.
void ModelDownloadManager::restore_persisted_state() {
  // Folders a failed cache clear set aside.
  sweep_removal_leftovers();
  std::vector<std::pair<const registry::RegistryEntry*, DownloadState>> resume;
  std::set<std::string> with_snapshot;
  {
    std::lock_guard lock(mutex_);
    load_locked();
    for (auto it = snapshots_.begin(); it != snapshots_.end();) {
      DownloadState& snapshot = it->second;
      const std::optional<jobs::Job> job = jobs::default_job_manager().get_job(snapshot.job_id);
      // Without a job nothing can report on or control this download. The erase returns the next
      // position, so the loop must not advance again.
      if (!job) {
        persistence::get_default_state_store().delete_model_download_snapshot(it->first);
        it = snapshots_.erase(it);
        continue;
      }
      with_snapshot.insert(job->id);
      const registry::RegistryEntry* entry = registry::find_entry(snapshot.model_id);
      const bool active =
          job->status == jobs::JobStatus::QUEUED || job->status == jobs::JobStatus::PROCESSING;
      if (active && entry != nullptr) {
        snapshot.status = jobs::JobStatus::PROCESSING;
        store_snapshot_locked(snapshot);
        resume.emplace_back(entry, snapshot);
      } else if (active) {
        // The model is no longer in the registry, so the download cannot go on. Taking the id out
        // of the set lets the loop over active jobs below mark it failed.
        with_snapshot.erase(job->id);
      } else if (job->status != snapshot.status) {
        // The job is the authority: a job that completed while its snapshot still read
        // "processing" makes the snapshot completed. Paused arrives here too and waits for
        // resume_download.
        snapshot.status = job->status;
        store_snapshot_locked(snapshot);
      }
      ++it;
    }
  }
  const auto active_jobs = jobs::default_job_manager().list_jobs(
      std::set<std::string>{kTask},
      std::set<std::string>{jobs::JobStatus::QUEUED, jobs::JobStatus::PROCESSING});
  for (const jobs::Job& job : active_jobs) {
    if (with_snapshot.count(job.id) != 0) continue;
    jobs::JobChange change;
    change.status = jobs::JobStatus::FAILED;
    change.error = ordered_json{{"code", "job_interrupted"},
                                {"message", "The vezuv evezir stopped before this job finished."},
                                {"retryable", true},
                                {"suggestion", "Submit the task again to retry."}};
    jobs::default_job_manager().update_job(job.id, change);
  }
  for (const auto& [entry, snapshot] : resume) {
    // A queued job becomes processing first, because run_download turns away anything else. This
    // loop runs after the mutex is released, as launch_download takes it.
    jobs::JobChange change;
    change.status = jobs::JobStatus::PROCESSING;
    change_job(snapshot.job_id, change, {jobs::JobStatus::QUEUED, jobs::JobStatus::PROCESSING});
    launch_download(*entry, snapshot.model_ref, snapshot.job_id);
  }
}

// Stops all runs without changing their jobs or snapshots, which therefore still read as
// processing and are picked up by restore_persisted_state at the next start. Later calls return at
// once.
void ModelDownloadManager::shutdown() {
  std::vector<threads::NamedThread> threads;
  {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return;
    shutting_down_ = true;
    for (auto& [id, run] : runs_) run->intent.store(Intent::shutdown);
    // Moved out so that the waiting below happens without the mutex; the runs need it to finish,
    // and joining while holding it would block them.
    threads = std::move(threads_);
  }
  for (threads::NamedThread& thread : threads) {
    if (!thread.join_for(10)) thread.detach();
  }
}

// One manager for the whole process, created on first use. Its destructor at process exit runs
// shutdown if nothing did so before.
ModelDownloadManager& default_model_download_manager() {
  static ModelDownloadManager manager;
  return manager;
}

}  // namespace ondara::sidecar::model_downloads
