#pragma once
// The test program's engine home (process_home()) for code that works on the process's default
// state store and the managed folders: the environment is set on first use, before any thread
// starts, because the default store binds to the state folder it first sees.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/store/persistence.hpp"
#include "support/engine_home.hpp"

namespace ondara::test {

// process_home(): besides the TempEngineHome folders it names the voice-library folder (inside
// the artifact folder, so that protection beats the managed root), the runtime folder and the
// factory-voice staging folder.
const TempEngineHome& managed_home();
std::filesystem::path voice_library_dir();
std::filesystem::path runtime_dir();
std::filesystem::path factory_staging_dir();
// <root>/audiobooks/projects.json: the desktop audiobook store's project list.
std::filesystem::path project_list_file();

sidecar::persistence::StateStore& managed_store();

// Empties the tables that maintenance reads, the stored settings (metadata), the artifact, cache
// and audiobook folders.
void reset_managed_state();

// Runs one SQL statement on the default store.
void execute_sql(const std::string& sql);

// Writes `content` to `path` (unless absent: no file) and registers the row.
void add_artifact(const std::string& id, const std::filesystem::path& path,
                  const std::optional<std::string>& content = "audio",
                  const std::optional<std::string>& originating_job_id = std::nullopt);

// Stores a job row.
void add_job(const std::string& id, const std::string& status, double updated_at,
             const std::optional<nlohmann::ordered_json>& result = std::nullopt);

// Stores a voice asset row with that payload text.
void add_voice(const std::string& id, const std::string& payload_json);

}  // namespace ondara::test
