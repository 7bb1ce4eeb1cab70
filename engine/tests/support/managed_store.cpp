/*
 * Fills and empties the default state store and the managed folders under the process's engine
 * home, so that tests start from known rows and files. The helpers reach the store through
 * managed_store(), which sets up the home first. Artifacts and jobs are written with the store's
 * own record calls, voices and deletions with plain SQL.
 */
#include "support/managed_store.hpp"

#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::test {
namespace fs = std::filesystem;
using sidecar::persistence::PersistedArtifactRecord;
using sidecar::persistence::PersistedJobRecord;

const TempEngineHome& managed_home() { return process_home(); }

fs::path voice_library_dir() { return managed_home().artifact_dir() / "voices"; }
fs::path runtime_dir() { return managed_home().root() / "runtime"; }
fs::path factory_staging_dir() { return managed_home().root() / "factory-staging"; }
fs::path project_list_file() { return managed_home().root() / "audiobooks" / "projects.json"; }

sidecar::persistence::StateStore& managed_store() {
  // Must come first: the default store binds to the state folder it sees when it is first asked
  // for.
  managed_home();
  return sidecar::persistence::get_default_state_store();
}

void execute_sql(const std::string& sql) {
  auto& store = managed_store();
  // The statement may be the first use of a fresh database, where its table would not exist yet.
  store.ensure_schema();
  auto scope = store._connect();
  scope.connection().execute(sql);
  scope.close();
}

void reset_managed_state() {
  for (const char* table :
       {"jobs", "artifacts", "voice_assets", "audiobook_generations", "audiobook_exports",
        "dialogue_takes", "dialogue_exports", "metadata"}) {
    // SQL cannot bind a table name as a parameter, so it is joined in from the fixed list above.
    execute_sql(std::string("DELETE FROM ") + table);
  }
  const auto& home = managed_home();
  for (const auto& folder : {home.artifact_dir(), home.cache_dir(), home.root() / "audiobooks",
                             runtime_dir(), factory_staging_dir()}) {
    // A folder that does not exist is no error for remove_all. The folders themselves go too,
    // which is why add_artifact creates the parent again; the voice library disappears with the
    // artifact folder around it.
    fs::remove_all(folder);
  }
}

void add_artifact(const std::string& id, const fs::path& path,
                  const std::optional<std::string>& content,
                  const std::optional<std::string>& originating_job_id) {
  // Tests for presence, not for emptiness. Without content no file is written and the row says 0
  // bytes, which gives a row without its file; an empty string does write a file. The default
  // "audio" gives 5 bytes.
  if (content) {
    fs::create_directories(path.parent_path());
    write_text(path, *content);
  }
  PersistedArtifactRecord record;
  record.id = id;
  record.path = path.string();
  record.media_type = "audio/wav";
  record.size_bytes = content ? static_cast<std::int64_t>(content->size()) : 0;
  record.created_at = sidecar::timefmt::iso_utc_now();
  record.originating_job_id = originating_job_id;
  managed_store().record_artifact(record);
}

void add_job(const std::string& id, const std::string& status, double updated_at,
             const std::optional<nlohmann::ordered_json>& result) {
  PersistedJobRecord record;
  record.id = id;
  record.task = "stt.transcribe";
  record.status = status;
  record.result = result;
  // One number sets both times, so a test controls the job's age with a single argument.
  record.created_at = updated_at;
  record.updated_at = updated_at;
  managed_store().upsert_job(record);
}

void add_voice(const std::string& id, const std::string& payload_json) {
  auto& store = managed_store();
  store.ensure_schema();
  auto scope = store._connect();
  // The payload is bound as it stands and not parsed here, so the caller decides what text the row
  // holds, well-formed JSON or not.
  scope.connection().execute(
      "INSERT INTO voice_assets (id, source_type, created_at, updated_at, payload_json) "
      "VALUES (?, 'cloned', ?, ?, ?)",
      {id, "2026-01-01T00:00:00+00:00", "2026-01-01T00:00:00+00:00", payload_json});
  scope.close();
}

}  // namespace ondara::test
