#include "ondara_sidecar/store/store_space.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <set>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::persistence {
namespace {

constexpr std::array<std::string_view, 6> kStateTables{
    "jobs",    "artifacts", "voice_assets", "voice_import_receipts", "model_download_snapshots",
    "metadata"};
constexpr std::array<std::string_view, 8> kGeneratedTasks{
    "tts.speech_generation", "stt.transcribe",       "stt.diagnostics.real_model",
    "audio.voice_swap",      "media.apply_edits",    "media.repair_synthesis",
    "tts.voice_design",      "audio.dialogue.export"};
constexpr double kDaySeconds = 86400.0;

using json_text::truthy;

bool holds_true(const nlohmann::ordered_json& result, const char* key) {
  const auto it = result.find(key);
  return it != result.end() && truthy(*it);
}

std::int64_t component(const std::vector<std::pair<std::string, std::int64_t>>& sizes,
                       std::string_view key) {
  for (const auto& [name, bytes] : sizes) {
    if (name == key) return bytes;
  }
  return 0;
}

}  // namespace

nlohmann::ordered_json DatabaseUsage::to_json() const {
  return {{"path", path},
          {"file_bytes", file_bytes},
          {"main_file_bytes", main_file_bytes},
          {"wal_bytes", wal_bytes},
          {"shm_bytes", shm_bytes},
          {"state_bytes", state_bytes},
          {"audit_bytes", audit_bytes},
          {"freelist_bytes", freelist_bytes},
          {"audit_row_count", audit_row_count},
          {"modified_at", modified_at}};
}

nlohmann::ordered_json StaleJobPurge::to_json() const {
  return {{"model_download_jobs", model_download_jobs},
          {"skipped_history_jobs", skipped_history_jobs},
          {"failed_jobs", failed_jobs}};
}

std::map<std::string, std::int64_t> _sqlite_table_byte_sizes(SQLitePersistenceHost& store) {
  store.ensure_schema();
  const std::string sql = "SELECT name, COALESCE(SUM(pgsize), 0) AS bytes FROM " +
                          store._table_statistics_source() + " GROUP BY name";
  std::map<std::string, std::int64_t> sizes;
  try {
    const auto rows = store.in_store_frame(
        [&](sqlite::Connection& connection) { return connection.execute(sql).fetchall(); });
    for (const auto& row : rows) sizes[row.text("name")] = row.integer("bytes");
  } catch (const sqlite::Error&) {
    return {};
  }
  return sizes;
}

DatabaseUsage SQLiteStorageMixin::measure_database_usage() {
  ensure_schema();
  const auto components = _sqlite_component_file_bytes(path());
  const auto sizes = _sqlite_table_byte_sizes(*this);
  DatabaseUsage usage;
  usage.path = path().string();
  usage.file_bytes = component(components, "file_bytes");
  usage.main_file_bytes = component(components, "main_file_bytes");
  usage.wal_bytes = component(components, "wal_bytes");
  usage.shm_bytes = component(components, "shm_bytes");
  if (const auto it = sizes.find("request_audit_logs"); it != sizes.end()) {
    usage.audit_bytes = it->second;
  }
  for (const auto& [name, bytes] : sizes) {
    const bool named =
        std::find(kStateTables.begin(), kStateTables.end(), name) != kStateTables.end();
    if (named || name.starts_with("audiobook_") || name.starts_with("dialogue_")) {
      usage.state_bytes += bytes;
    }
  }
  in_store_frame([&](sqlite::Connection& connection) {
    const auto count =
        connection.execute("SELECT COUNT(*) AS count FROM request_audit_logs").fetchone();
    usage.audit_row_count = count ? count->integer("count") : 0;
    if (usage.audit_bytes <= 0 && usage.audit_row_count > 0) {
      usage.audit_bytes = _estimate_request_audit_bytes(connection);
    }
    const auto page_size = connection.execute("PRAGMA page_size").fetchone();
    const auto free_pages = connection.execute("PRAGMA freelist_count").fetchone();
    usage.freelist_bytes = page_size->integer(0) * free_pages->integer(0);
  });
  if (usage.state_bytes <= 0 && usage.main_file_bytes > usage.audit_bytes) {
    usage.state_bytes =
        std::max<std::int64_t>(usage.main_file_bytes - usage.audit_bytes - usage.freelist_bytes, 0);
  }
  usage.modified_at = _path_modification_iso(path());
  return usage;
}

StaleJobPurge SQLiteStorageMixin::purge_stale_jobs(double failed_older_than_days) {
  std::lock_guard maintenance(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return _purge_stale_jobs_locked(failed_older_than_days, now);
}

StaleJobPurge SQLiteStorageMixin::_purge_stale_jobs_locked(double failed_older_than_days,
                                                           double now) {
  const double cutoff = now - std::max(failed_older_than_days, 1.0) * kDaySeconds;
  StaleJobPurge summary;
  std::vector<std::string> stale_ids;
  std::vector<nlohmann::ordered_json> stale_results;

  for (const auto& job : load_jobs()) {
    const nlohmann::ordered_json result =
        job.result && job.result->is_object() ? *job.result : nlohmann::ordered_json::object();
    const bool terminal =
        job.status == "completed" || job.status == "failed" || job.status == "canceled";
    if (job.task == "models.download" && terminal) {
      stale_ids.push_back(job.id);
      ++summary.model_download_jobs;
      continue;
    }
    const bool hidden = holds_true(result, "_skip_history");
    const bool internal_transcription = job.task == "stt.transcribe" &&
                                        !holds_true(result, "artifact") &&
                                        !holds_true(result, "source_artifact");
    if (job.status == "completed" && (hidden || internal_transcription)) {
      double grace = static_cast<double>(artifact_cleanup::INTERNAL_JOB_GRACE_SECONDS);
      if (!internal_transcription) {
        const auto references = artifact_cleanup::artifact_references_from_results({result}, false);
        if (!references.ids.empty() || !references.paths.empty()) {
          grace = static_cast<double>(artifact_cleanup::DELIVERY_GRACE_SECONDS);
        }
      }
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
  if (stale_ids.empty()) return summary;

  auto references = artifact_cleanup::artifact_references_from_results(stale_results, false);
  const std::set<std::string> selected(stale_ids.begin(), stale_ids.end());
  for (const auto& artifact : load_artifacts()) {
    if (artifact.originating_job_id && selected.contains(*artifact.originating_job_id)) {
      references.ids.push_back(artifact.id);
      references.paths.push_back(artifact.path);
    }
  }
  auto& store = dynamic_cast<StateStore&>(static_cast<SQLitePersistenceHost&>(*this));
  artifact_cleanup::RetentionOptions options;
  options.deleting_job_ids = selected;
  artifact_cleanup::delete_artifact_candidates(store, references.ids, references.paths, options);
  delete_jobs(stale_ids);
  // One transaction for every batch: a failure keeps all drafts for the next run to see.
  in_store_write([&](sqlite::Connection& connection) {
    for_id_batches(
        stale_ids, [&](const std::string& marks, const std::vector<sqlite::Value>& values) {
          connection.execute(
              "DELETE FROM transcript_edit_drafts WHERE transcription_job_id IN (" + marks + ")",
              values);
        });
    connection.execute(
        "DELETE FROM dialogue_exports WHERE audio_artifact_id IS NULL AND manifest_artifact_id "
        "IS NULL AND job_id NOT IN (SELECT id FROM jobs)");
  });
  compact_database_files();
  return summary;
}

}  // namespace ondara::sidecar::persistence
