/*
 * Publishes a job's result in a single state-store transaction and tells the job manager once it
 * has committed. The public functions narrow into one path: complete_audio_job wraps the audio in
 * a callback, complete_result_job fixes the progress at 100, and checkpoint_result_job runs
 * publish_locked. That takes the maintenance lock, opens the transaction and lets publish_in check
 * the job, run the callback and update the row. The callback's PublicationList lives outside the
 * transaction, so files written before a failure can still be found and deleted, which a database
 * rollback cannot do.
 */
#include "ondara_sidecar/jobs/task_finisher.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::task_finisher {
namespace {

using nlohmann::ordered_json;
using persistence::PersistedJobRecord;
using persistence::PersistedJobUpdate;

// Raised inside the transaction when the guarded update finds the job no longer active: the
// transaction rolls back and the publication counts as not applied.
struct JobLeftActiveStatus {};

// Must accept the same statuses as the UPDATE in publish_in; one allowed only here would run the
// callback and then be rolled back.
bool publishable(const std::string& status) {
  return status == jobs::JobStatus::QUEUED || status == jobs::JobStatus::PROCESSING;
}

std::optional<PersistedJobRecord> read_job(sqlite::Connection& connection,
                                           const std::string& job_id) {
  auto row = connection.execute("SELECT * FROM jobs WHERE id=?", {job_id}).fetchone();
  if (!row) return std::nullopt;
  return persistence::SQLiteJobsArtifactsMixin::_job_record_from_row(*row);
}

// A throw here happens inside the transaction, so rows the callback added through the connection
// are rolled back with it.
std::string encode_result(const ordered_json& payload) {
  if (!payload.is_object()) throw std::invalid_argument("A job result must be a JSON object.");
  return *persistence::json_dump(payload);
}

// The publication's work inside the transaction; absent when the job is not active.
std::optional<PersistedJobUpdate> publish_in(sqlite::Connection& connection,
                                             const std::string& job_id, const Publish& publish,
                                             PublicationList& published, double progress,
                                             bool completed) {
  auto previous = read_job(connection, job_id);
  // Tested before the callback runs, so an inactive job causes no file writes.
  if (!previous || !publishable(previous->status)) return std::nullopt;
  const std::string result_json = encode_result(publish(connection, published));
  const char* status = completed ? jobs::JobStatus::COMPLETED : jobs::JobStatus::PROCESSING;
  // The status condition repeats the check above: the write transaction already keeps other
  // writers out, so this only guards against a store that does not.
  auto update = connection.execute(
      "UPDATE jobs SET status=?,progress=?,result_json=?,updated_at=? WHERE id=? "
      "AND status IN ('queued','processing')",
      {status, progress, result_json, timefmt::unix_now(), job_id});
  // Zero changes means the status condition did not match. A plain return would commit the rows
  // the callback inserted, so this throws instead.
  if (update.changes() != 1) throw JobLeftActiveStatus{};
  // Read on the same connection, so it sees the updated row although nothing is committed yet.
  auto current = read_job(connection, job_id);
  return PersistedJobUpdate{std::move(previous), std::move(current), true};
}

void remove_published_files(const PublicationList& published) {
  for (const auto& artifact : published) {
    // With an error_code, remove reports failure instead of throwing, so one stuck file neither
    // stops the others from being tried nor replaces the exception being handled in
    // publish_locked. A file already gone is no error.
    std::error_code ec;
    std::filesystem::remove(artifact.path, ec);
    if (ec) {
      log::get()->warn("task_finisher.cleanup_failed artifact_id={} error={}", artifact.id,
                       ec.message());
    }
  }
}

// The committed update, or absent when nothing was published. Holds the maintenance lock
// throughout; on failure the listed files are removed before the lock is released.
std::optional<PersistedJobUpdate> publish_locked(const std::string& job_id, const Publish& publish,
                                                 double progress, bool completed) {
  auto& store = persistence::get_default_state_store();
  PublicationList published;
  std::optional<PersistedJobUpdate> outcome;
  std::lock_guard maintenance(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  try {
    store.transaction([&](sqlite::Connection& connection) {
      // Set before the commit; if the commit throws, the rethrow below keeps this value from
      // reaching the caller.
      outcome = publish_in(connection, job_id, publish, published, progress, completed);
    });
  } catch (const JobLeftActiveStatus&) {
    remove_published_files(published);
    return std::nullopt;
  } catch (...) {
    remove_published_files(published);
    throw;
  }
  return outcome;
}

}  // namespace

bool checkpoint_result_job(const std::string& job_id, const Publish& publish, double progress,
                           bool completed) {
  const auto outcome = publish_locked(job_id, publish, progress, completed);
  if (!outcome) return false;
  // publish_locked has committed and released the lock by now, so whoever hears the announcement
  // can already read the new row.
  jobs::default_job_manager().announce_committed_update(*outcome);
  return true;
}

bool complete_result_job(const std::string& job_id, const Publish& publish) {
  return checkpoint_result_job(job_id, publish, 100.0, true);
}

bool complete_audio_job(const std::string& job_id, std::string_view audio,
                        const std::string& media_type, const std::string& extension,
                        const ResultFromArtifact& result) {
  return complete_result_job(job_id,
                             [&](sqlite::Connection& connection, PublicationList& published) {
                               artifacts::SaveOptions options;
                               options.media_type = media_type;
                               options.extension = extension;
                               options.originating_job_id = job_id;
                               options.connection = &connection;
                               // Listed before `result` runs: if building the result object
                               // throws, the saved file is already on the list and gets deleted.
                               published.push_back(artifacts::save_audio_artifact(audio, options));
                               return result(published.back());
                             });
}

}  // namespace ondara::sidecar::task_finisher
