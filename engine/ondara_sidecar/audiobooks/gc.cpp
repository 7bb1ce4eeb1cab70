/*
 * Reclaims storage that audiobooks no longer need, in one pass that a background thread repeats. A
 * pass first deletes the rows of long-trashed books and collects their artifact ids, then offers
 * those artifacts for cleanup, drops expired plans that no run uses, and finally removes voice
 * snapshot files that no live plan names. Every step that deletes holds the shared maintenance
 * lock, and the later steps take it afresh for each batch, so other holders can get in between.
 * The counts of all steps go into one result record.
 */
#include "ondara_sidecar/audiobooks/gc.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <system_error>
#include <vector>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/artifacts/project_blobs.hpp"
#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/service_threads.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

namespace fs = std::filesystem;
using sqlite::Value;

// 86400 seconds is 24 hours, used when the constructor is given no interval.
constexpr double kDefaultIntervalSeconds = 86400;
constexpr double kGcStopWaitSeconds = 5;

// Names in the snapshot folder, matched whole: a snapshot, and one still being written.
const std::regex SNAPSHOT_NAME("[0-9a-f]{64}(?:\\.[A-Za-z0-9]{1,10})?");
// The leading dot keeps the two patterns apart: a finished snapshot starts with a hex digit, so no
// name matches both.
const std::regex SNAPSHOT_TEMP_NAME(
    "\\.[0-9a-f]{64}(?:\\.[A-Za-z0-9]{1,10})?\\.[0-9a-f]{32}\\.tmp");

// Turns a stored cause into log text. A null pointer, meaning an error without a cause, gives an
// empty string.
std::string describe(const std::exception_ptr& failure) {
  if (!failure) return "";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

// The rows of one book, deleted in this order; each takes the book id.
constexpr std::array<std::string_view, 12> PURGE_TABLE_STATEMENTS{
    "UPDATE audiobook_runs SET parent_run_id=NULL WHERE project_id=?",
    "DELETE FROM audiobook_run_items WHERE run_id IN (SELECT id FROM audiobook_runs WHERE "
    "project_id=?)",
    "DELETE FROM audiobook_segment_selections WHERE project_id=?",
    "DELETE FROM audiobook_generations WHERE project_id=?",
    "DELETE FROM audiobook_exports WHERE project_id=?",
    "DELETE FROM audiobook_runs WHERE project_id=?",
    "DELETE FROM audiobook_plan_items WHERE plan_id IN (SELECT id FROM audiobook_plans WHERE "
    "project_id=?)",
    "DELETE FROM audiobook_plans WHERE project_id=?",
    "DELETE FROM audiobook_blocks WHERE chapter_id IN (SELECT id FROM audiobook_nodes WHERE "
    "project_id=?)",
    "DELETE FROM audiobook_chapter_revisions WHERE chapter_id IN (SELECT id FROM audiobook_nodes "
    "WHERE project_id=?)",
    "DELETE FROM audiobook_nodes WHERE project_id=?",
    "DELETE FROM audiobook_projects WHERE id=?",
};

// The most values one statement of this connection may bind.
std::size_t bound_values_limit(sqlite::Connection& c) {
  // Passing -1 reads the limit without changing it. The fallback of 1 keeps the caller's batch
  // loop advancing, since a step of 0 would never end.
  const int limit = sqlite3_limit(c.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  return limit > 0 ? static_cast<std::size_t>(limit) : 1;
}

}  // namespace

namespace detail {

// Does all its work in one write transaction, so a book goes completely or not at all. The
// artifact ids are returned because the rows that named them are gone after the commit.
std::pair<std::int64_t, std::set<std::string>> _purge_expired_trashed_projects(
    persistence::StateStore& store) {
  const std::string cutoff =
      timefmt::isoformat_utc(wall_clock_seconds() - TRASHED_PROJECT_RETENTION_DAYS * 86400.0);
  return store.in_write_transaction([&](sqlite::Connection& c) {
    std::set<std::string> artifact_ids;
    std::vector<std::string> job_ids;
    std::int64_t count = 0;
    // A book stays while it has an active run or a queued or processing export, however long ago
    // it was trashed. A trashed_at that SQLite cannot read as a date makes julianday NULL, so the
    // comparison does not hold and that book stays too.
    const auto projects =
        c.execute(
             "SELECT p.id FROM audiobook_projects p WHERE p.status='trashed' AND "
             "p.trashed_at IS NOT NULL AND julianday(p.trashed_at) < julianday(?) AND NOT "
             "EXISTS (SELECT 1 FROM audiobook_runs r   WHERE r.project_id=p.id AND "
             "r.active=1) AND NOT EXISTS (SELECT 1 FROM audiobook_exports e   JOIN jobs j ON "
             "j.id=e.job_id   WHERE e.project_id=p.id AND j.status IN "
             "('queued','processing'))",
             {cutoff})
            .fetchall();
    for (const auto& project : projects) {
      // Artifact and job ids must be gathered before the purge statements run, because those
      // delete the generation, export and run rows they are read from. The set folds an artifact
      // named by several rows into one entry.
      const std::string id = project.text(0);
      for (const auto& row :
           c.execute("SELECT artifact_id FROM audiobook_generations WHERE project_id=?", {id})
               .fetchall()) {
        if (auto artifact = row.optional_text(0)) artifact_ids.insert(*artifact);
      }
      for (const auto& row : c.execute("SELECT audio_artifact_id AS a, manifest_artifact_id AS m "
                                       "FROM audiobook_exports WHERE project_id=?",
                                       {id})
                                 .fetchall()) {
        if (auto a = row.optional_text("a")) artifact_ids.insert(*a);
        if (auto m = row.optional_text("m")) artifact_ids.insert(*m);
      }
      for (const char* sql : {"SELECT job_id FROM audiobook_runs WHERE project_id=?",
                              "SELECT job_id FROM audiobook_exports WHERE project_id=?"}) {
        for (const auto& row : c.execute(sql, {id}).fetchall()) {
          if (auto job = row.optional_text(0)) job_ids.push_back(*job);
        }
      }
      // The order matters: run items, plan items, blocks and chapter revisions are found through
      // their parent tables, so deleting the parents first would leave them behind. Links between
      // runs are cleared at the start, so no run still points at another when the runs are
      // deleted.
      for (const auto statement : PURGE_TABLE_STATEMENTS) c.execute(statement, {id});
      ++count;
    }
    // One statement for all jobs; more ids than the connection can bind go in further
    // statements of that limit each.
    const std::size_t per_statement = bound_values_limit(c);
    // With 5 job ids and a limit of 2, this runs three statements binding 2, 2 and 1 ids. With no
    // ids the loop is skipped, so an empty IN list is never built.
    for (std::size_t from = 0; from < job_ids.size(); from += per_statement) {
      const std::size_t to = std::min(job_ids.size(), from + per_statement);
      std::string sql = "DELETE FROM jobs WHERE id IN (";
      std::vector<Value> params;
      for (std::size_t i = from; i < to; ++i) {
        sql += i == from ? "?" : ",?";
        params.emplace_back(job_ids[i]);
      }
      c.execute(sql + ")", std::move(params));
    }
    return std::pair{count, artifact_ids};
  });
}

// Deletes in batches, each with its own lock and transaction, until a batch comes back empty. A
// plan that any run refers to is kept, whether or not that run is active.
std::int64_t _purge_expired_unused_plans(persistence::StateStore& store) {
  // Plan expiry is judged on the clock the runs stamp it with.
  const double now = AudiobookRuns::now();
  std::int64_t count = 0;
  for (;;) {
    std::lock_guard maintenance(AUDIOBOOK_MAINTENANCE_LOCK);
    const std::size_t removed = store.in_write_transaction([&](sqlite::Connection& c) {
      std::vector<std::string> batch;
      for (const auto& row :
           c.execute("SELECT p.id FROM audiobook_plans p WHERE p.expires_at < ? AND NOT EXISTS "
                     "(SELECT 1 FROM audiobook_runs r WHERE r.plan_id=p.id) ORDER BY "
                     "p.expires_at,p.id LIMIT ?",
                     {now, static_cast<std::int64_t>(PLAN_RECLAIM_BATCH_SIZE)})
               .fetchall()) {
        batch.push_back(row.text(0));
      }
      for (const auto& id : batch) {
        // Items go before their plans, within the same transaction, so no item is left pointing at
        // a deleted plan.
        c.execute("DELETE FROM audiobook_plan_items WHERE plan_id=?", {id});
      }
      for (const auto& id : batch) c.execute("DELETE FROM audiobook_plans WHERE id=?", {id});
      return batch.size();
    });
    // The lock and the transaction are per round, so batches already committed stay deleted if a
    // later one throws.
    if (removed == 0) return count;
    count += static_cast<std::int64_t>(removed);
  }
}

std::pair<std::int64_t, std::int64_t> _reclaim_artifacts(
    persistence::StateStore& store, const std::set<std::string>& artifact_ids) {
  // Copied into a vector because the batches are cut by index, which a set does not offer.
  const std::vector<std::string> sorted(artifact_ids.begin(), artifact_ids.end());
  std::int64_t records = 0;
  std::int64_t files_removed = 0;
  for (std::size_t from = 0; from < sorted.size(); from += ARTIFACT_RECLAIM_BATCH_SIZE) {
    std::lock_guard maintenance(AUDIOBOOK_MAINTENANCE_LOCK);
    std::vector<std::string> kept;
    for (std::size_t i = from; i < std::min(sorted.size(), from + ARTIFACT_RECLAIM_BATCH_SIZE);
         ++i) {
      // Ids without a record are dropped here; otherwise the count below would take them for
      // records this call deleted.
      if (store.get_artifact(sorted[i])) kept.push_back(sorted[i]);
    }
    files_removed += artifact_cleanup::delete_artifact_candidates(store, kept, {});
    // Counts by looking again: a record that survived the cleanup adds 0. If 4 candidates had
    // records and 1 is still there, 3 are added.
    for (const auto& id : kept) records += store.get_artifact(id) ? 0 : 1;
  }
  return {records, files_removed};
}

// Collects the hashes of snapshot files still in use. A plan counts as live until it expires, and
// beyond that while one of its runs is active. One unreadable row fails the whole call, because a
// partial set would let the caller delete a file that is still needed.
std::set<std::string> _voice_snapshot_keep_set(persistence::StateStore& store) {
  static const std::regex hash("[0-9a-f]{64}");
  store.ensure_schema();
  auto scope = store._connect();
  std::set<std::string> keep;
  // Only reading the rows is the references' failure; a failing query ends the pass as it is.
  const auto rows =
      scope.connection()
          .execute(
              "SELECT snapshot_json FROM audiobook_plans p WHERE p.expires_at >= ? OR "
              "EXISTS (  SELECT 1 FROM audiobook_runs r WHERE r.plan_id=p.id AND "
              "r.active=1)",
              {AudiobookRuns::now()})
          .fetchall();
  try {
    for (const auto& row : rows) {
      const auto snapshot = nlohmann::json::parse(row.text(0));
      const auto& identity = snapshot.at("identity");
      if (!identity.is_object()) throw std::runtime_error("Invalid snapshot identity");
      const auto reference = identity.find("reference_audio_path");
      // A missing or null reference means the plan uses no snapshot file, which is valid and adds
      // nothing.
      if (reference == identity.end() || reference->is_null()) continue;
      // The whole string must be 64 lowercase hex digits, the same form that file names are
      // compared by later.
      if (!reference->is_string() || !std::regex_match(reference->get<std::string>(), hash)) {
        throw std::runtime_error("Invalid snapshot reference");
      }
      keep.insert(reference->get<std::string>());
    }
  } catch (const std::exception&) {
    OndaraErrorArgs args;
    args.code = "snapshot_references_unavailable";
    args.message = "Live audiobook voice-snapshot references could not be read.";
    args.status_code = 409;
    // Keeps the parse or validation error as the cause, so that the log line of the recycling step
    // can show it.
    args.cause = std::current_exception();
    throw OndaraError(std::move(args));
  }
  scope.close();
  return keep;
}

std::int64_t _recycle_voice_snapshots(persistence::StateStore& store, const fs::path& directory) {
  struct stat folder {};
  // lstat does not follow links, so a folder that is itself a symbolic link is left alone, as is a
  // missing one.
  if (::lstat(directory.c_str(), &folder) != 0 || S_ISLNK(folder.st_mode)) return 0;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    // All names are read before anything is removed, so deletions cannot disturb the directory
    // iteration. A listing that fails midway recycles nothing.
    names.push_back(it->path().filename().string());
  }
  if (ec) return 0;
  std::int64_t count = 0;
  for (std::size_t from = 0; from < names.size(); from += SNAPSHOT_RECLAIM_BATCH_SIZE) {
    std::lock_guard maintenance(AUDIOBOOK_MAINTENANCE_LOCK);
    std::set<std::string> keep;
    try {
      // Read again for each batch under the lock, since plans may have been added or have expired
      // while the lock was free.
      keep = _voice_snapshot_keep_set(store);
    } catch (const OndaraError& error) {
      log::get()->error("audiobook.snapshot_references_unavailable: {}: {}", error.what(),
                        describe(error.cause()));
      // Without a reliable keep set no further file is removed; the files already recycled are
      // still reported.
      return count;
    }
    const double now = wall_clock_seconds();
    for (std::size_t i = from; i < std::min(names.size(), from + SNAPSHOT_RECLAIM_BATCH_SIZE);
         ++i) {
      const std::string& name = names[i];
      const bool temporary = std::regex_match(name, SNAPSHOT_TEMP_NAME);
      if (!temporary) {
        if (!std::regex_match(name, SNAPSHOT_NAME)) continue;
        // The hash is the part before the first dot, so the extension does not matter. A name
        // without a dot is compared whole, because substr then takes everything.
        if (keep.contains(name.substr(0, name.find('.')))) continue;
      }
      const fs::path path = directory / name;
      struct stat status {};
      // Directories, links and files that have vanished since the listing are skipped.
      if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
      const double mtime = static_cast<double>(status.st_mtim.tv_sec) +
                           static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
      // A recently modified file stays even when no plan names it, as does a temporary file that
      // may still be being written. A modification time in the future gives a negative age and
      // also keeps the file.
      if (now - mtime < SNAPSHOT_GRACE_SECONDS) continue;
      if (files::remove_within_roots(path, {directory}, files::RemoveTarget::entry) ==
          files::Removed::file) {
        ++count;
      }
    }
  }
  return count;
}

}  // namespace detail

Record run_retention_gc(persistence::StateStore* store_or_null) {
  persistence::StateStore& store =
      store_or_null ? *store_or_null : persistence::get_default_state_store();
  std::int64_t purged = 0;
  std::set<std::string> artifact_ids;
  {
    std::lock_guard maintenance(AUDIOBOOK_MAINTENANCE_LOCK);
    // Runs ahead of the purge, so if it throws, the pass ends with no row deleted.
    project_blobs::project_artifact_references();
    std::tie(purged, artifact_ids) = detail::_purge_expired_trashed_projects(store);
  }
  // Called after the block above has released the maintenance lock, because this step takes the
  // same lock for each batch.
  const auto [records, files_removed] = detail::_reclaim_artifacts(store, artifact_ids);
  const std::int64_t plans = detail::_purge_expired_unused_plans(store);
  const std::int64_t snapshots =
      detail::_recycle_voice_snapshots(store, persistence::state_root() / "audiobook-inputs");
  Record result;
  result["object"] = "audiobook.retention_gc.result";
  result["purged_projects"] = purged;
  result["purged_unused_plans"] = plans;
  result["deleted_artifact_records"] = records;
  result["deleted_artifact_files"] = files_removed;
  result["recycled_voice_snapshots"] = snapshots;
  return result;
}

RetentionGCThread::RetentionGCThread(std::optional<double> interval_seconds)
    : interval_seconds_(interval_seconds.value_or(kDefaultIntervalSeconds)),
      stop_event_(std::make_shared<threads::StopEvent>()) {}

RetentionGCThread::~RetentionGCThread() { stop(); }

void RetentionGCThread::start() {
  if (thread_) return;
  // The thread captures the shared stop event and the interval rather than this object, so it does
  // not depend on the object's lifetime.
  thread_ = std::make_unique<threads::NamedThread>(
      "ondara-audiobook-retention-gc", [stop = stop_event_, interval = interval_seconds_] {
        while (!stop->is_set()) {
          // The first pass runs at once, not after an interval. A failed pass is logged and the
          // loop goes on, so one error does not end the collection; OndaraError comes first to log
          // its code and cause as well.
          try {
            run_retention_gc();
          } catch (const OndaraError& error) {
            log::get()->error("audiobook.retention_gc_failed: {} {}: {}", error.code(),
                              error.what(), describe(error.cause()));
          } catch (const std::exception& error) {
            log::get()->error("audiobook.retention_gc_failed: {}", error.what());
          }
          // Waiting on the event rather than sleeping lets a stop end the pause early. The event
          // is not looked at during a pass, so a running one carries on to its end.
          if (stop->wait_for(interval)) return;
        }
      });
}

void RetentionGCThread::stop() {
  // Gives up ownership of the thread. The pointer is null when start was never called, which also
  // happens through the destructor.
  service_threads::stop_within(*stop_event_, std::move(thread_), kGcStopWaitSeconds);
}

}  // namespace ondara::sidecar::audiobooks
