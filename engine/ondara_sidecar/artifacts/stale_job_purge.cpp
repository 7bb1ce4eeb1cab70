/*
 * Picks stale jobs in one pass over the job table, then deletes their artifacts and finally their
 * rows. Each job meets up to three rules in turn: finished model downloads, completed jobs kept
 * out of the history, and failed or canceled generation jobs. The pass itself deletes nothing; it
 * gathers job ids, results and the counts that are returned.
 */
#include "ondara_sidecar/artifacts/stale_job_purge.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::stale_job_purge {
namespace {

using persistence::StaleJobPurge;

// Only the failed-or-canceled rule uses this list; a failed job with another task stays, unless it
// is a model download.
constexpr std::array<std::string_view, 8> kGeneratedTasks{
    "tts.speech_generation", "stt.transcribe",       "stt.diagnostics.real_model",
    "audio.voice_swap",      "media.apply_edits",    "media.repair_synthesis",
    "tts.voice_design",      "audio.dialogue.export"};
constexpr double kDaySeconds = 86400.0;

// A missing key and a falsy value count the same.
bool holds_true(const nlohmann::ordered_json& result, const char* key) {
  const auto it = result.find(key);
  return it != result.end() && json_text::truthy(*it);
}

}  // namespace

StaleJobPurge purge_stale_jobs(persistence::StateStore& store, double failed_older_than_days) {
  std::lock_guard maintenance(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return purge_stale_jobs_locked(store, failed_older_than_days, now);
}

StaleJobPurge purge_stale_jobs_locked(persistence::StateStore& store, double failed_older_than_days,
                                      double now) {
  // With 7 days the cutoff is now - 604800 seconds; 0 or 0.25 is raised to one day, now - 86400.
  const double cutoff = now - std::max(failed_older_than_days, 1.0) * kDaySeconds;
  StaleJobPurge summary;
  std::vector<std::string> stale_ids;
  std::vector<nlohmann::ordered_json> stale_results;

  for (const auto& job : store.load_jobs()) {
    // A missing result, or one that is not an object, is read as an empty object, so the key tests
    // below simply find nothing.
    const nlohmann::ordered_json result =
        job.result && job.result->is_object() ? *job.result : nlohmann::ordered_json::object();
    const bool terminal =
        job.status == "completed" || job.status == "failed" || job.status == "canceled";
    // No age test here: a download goes as soon as it has ended. Its result is not collected, but
    // artifacts that name it as their origin are still found below.
    if (job.task == "models.download" && terminal) {
      stale_ids.push_back(job.id);
      ++summary.model_download_jobs;
      continue;
    }
    const bool hidden = holds_true(result, "_skip_history");
    // A transcription whose result names neither an artifact nor a source artifact counts as
    // internal, even without "_skip_history".
    const bool internal_transcription = job.task == "stt.transcribe" &&
                                        !holds_true(result, "artifact") &&
                                        !holds_true(result, "source_artifact");
    if (job.status == "completed" && (hidden || internal_transcription)) {
      double grace = static_cast<double>(artifact_cleanup::INTERNAL_JOB_GRACE_SECONDS);
      if (!internal_transcription) {
        // A hidden job that refers to artifacts gets the delivery grace instead; internal
        // transcriptions skip this look-up.
        const auto references = artifact_cleanup::artifact_references_from_results({result}, false);
        if (!references.ids.empty() || !references.paths.empty()) {
          grace = static_cast<double>(artifact_cleanup::DELIVERY_GRACE_SECONDS);
        }
      }
      // Strictly older: a job updated exactly `grace` seconds ago is kept for now.
      if (job.updated_at < now - grace) {
        stale_ids.push_back(job.id);
        stale_results.push_back(result);
        ++summary.skipped_history_jobs;
      }
      continue;
    }
    const bool generated = std::find(kGeneratedTasks.begin(), kGeneratedTasks.end(), job.task) !=
                           kGeneratedTasks.end();
    if (generated && (job.status == "failed" || job.status == "canceled") &&
        job.updated_at < cutoff) {
      stale_ids.push_back(job.id);
      stale_results.push_back(result);
      ++summary.failed_jobs;
    }
  }
  // With nothing stale, neither the artifacts nor the job rows are touched.
  if (stale_ids.empty()) return summary;

  auto references = artifact_cleanup::artifact_references_from_results(stale_results, false);
  const std::set<std::string> selected(stale_ids.begin(), stale_ids.end());
  for (const auto& artifact : store.load_artifacts()) {
    // Catches artifacts that a job produced but its result does not mention.
    if (artifact.originating_job_id && selected.contains(*artifact.originating_job_id)) {
      references.ids.push_back(artifact.id);
      references.paths.push_back(artifact.path);
    }
  }
  artifact_cleanup::RetentionOptions options;
  // The job rows still exist while the artifacts are deleted, so the clean-up is told which jobs
  // are on their way out.
  options.deleting_job_ids = selected;
  artifact_cleanup::delete_artifact_candidates(store, references.ids, references.paths, options);
  // Rows go last: if deleting artifacts throws, the jobs are still there for a later purge to
  // select again.
  store.delete_stale_job_rows(stale_ids);
  return summary;
}

StaleJobPurge purge_stale_jobs() {
  return purge_stale_jobs(persistence::get_default_state_store());
}

}  // namespace ondara::sidecar::stale_job_purge
