/*
 * Measures how the database's bytes divide between state, audit log and free pages, and clears out
 * rows left by stale jobs. Measuring combines file sizes, per-table page statistics and a few
 * queries, and falls back to estimates where the statistics give nothing. The steps take the store
 * lock one after another, so the figures are not one snapshot. Clean-up deletes the jobs first,
 * then their dependent rows, and compacts last.
 */
#include "ondara_sidecar/store/store_space.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <set>

#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::persistence {
namespace {

// State tables known by full name; measure_database_usage also counts tables by the prefixes
// "audiobook_" and "dialogue_".
constexpr std::array<std::string_view, 6> kStateTables{
    "jobs",    "artifacts", "voice_assets", "voice_import_receipts", "model_download_snapshots",
    "metadata"};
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

std::map<std::string, std::int64_t> detail::_sqlite_table_byte_sizes(SQLiteStorageMixin& store) {
  // This call sits outside the try, so a failed schema set-up reaches the caller.
  store.ensure_schema();
  const std::string sql = "SELECT name, COALESCE(SUM(pgsize), 0) AS bytes FROM " +
                          store._table_statistics_source() + " GROUP BY name";
  std::map<std::string, std::int64_t> sizes;
  try {
    const auto rows = store.in_store_frame(
        [&](sqlite::Connection& connection) { return connection.execute(sql).fetchall(); });
    for (const auto& row : rows) sizes[row.text("name")] = row.integer("bytes");
  } catch (const sqlite::Error&) {
    // A SQLite build without the statistics table ends here. The empty map leaves the byte totals
    // at zero, which sets off the fallbacks in measure_database_usage.
    return {};
  }
  return sizes;
}

DatabaseUsage SQLiteStorageMixin::measure_database_usage() {
  ensure_schema();
  const auto components = _sqlite_component_file_bytes(path());
  // This takes the store lock itself and must finish before the frame below opens, since the lock
  // is not re-entrant.
  const auto sizes = detail::_sqlite_table_byte_sizes(*this);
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
    // Rows exist but no bytes were found for them, so the size is estimated on the connection
    // already open in this frame.
    if (usage.audit_bytes <= 0 && usage.audit_row_count > 0) {
      usage.audit_bytes = _estimate_request_audit_bytes(connection);
    }
    const auto page_size = connection.execute("PRAGMA page_size").fetchone();
    const auto free_pages = connection.execute("PRAGMA freelist_count").fetchone();
    // Free bytes are page size times free pages: 4096 * 10 gives 40960.
    usage.freelist_bytes = page_size->integer(0) * free_pages->integer(0);
  });
  // Without statistics, state is what remains of the main file. For 1000 main, 300 audit and 100
  // free bytes that is 600; with 800 free it would be -100 and is raised to 0.
  if (usage.state_bytes <= 0 && usage.main_file_bytes > usage.audit_bytes) {
    usage.state_bytes =
        std::max<std::int64_t>(usage.main_file_bytes - usage.audit_bytes - usage.freelist_bytes, 0);
  }
  // Unlike the file sizes, which read 0 on failure, this throws when the main file cannot be
  // examined, and the whole measurement fails with it.
  usage.modified_at = _path_modification_iso(path());
  return usage;
}

void SQLiteStorageMixin::delete_stale_job_rows(const std::vector<std::string>& job_ids) {
  // The jobs must go first: the dialogue_exports statement below finds its rows by their job no
  // longer being in the jobs table.
  delete_jobs(job_ids);
  // One transaction for every batch: a failure keeps all drafts for the next run to see.
  in_store_write([&](sqlite::Connection& connection) {
    for_id_batches(
        connection, job_ids,
        [&](const std::string& marks, const std::vector<sqlite::Value>& values) {
          connection.execute(
              "DELETE FROM transcript_edit_drafts WHERE transcription_job_id IN (" + marks + ")",
              values);
        });
    // This sweep is not limited to job_ids: it takes every export whose job is gone, and also runs
    // for an empty list. A row that still names an audio or manifest artifact stays.
    connection.execute(
        "DELETE FROM dialogue_exports WHERE audio_artifact_id IS NULL AND manifest_artifact_id "
        "IS NULL AND job_id NOT IN (SELECT id FROM jobs)");
  });
  // Compaction takes the store lock itself, so it has to wait until the write frame has released
  // it.
  _compact_database_files();
}

void SQLiteStorageMixin::compact_database_files() { _compact_database_files(); }

}  // namespace ondara::sidecar::persistence
