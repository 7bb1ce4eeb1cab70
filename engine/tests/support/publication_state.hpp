#pragma once
// The process-wide state that publications write to (the default state store, the artifact
// folder, the cache folder), inside one temporary engine home, and small views of it.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/store/store_records.hpp"
#include "support/engine_home.hpp"

namespace ondara::test {

// The test process's engine home (process_home()); its environment (TMPDIR included) is set on
// the first call, which must come before any thread starts (a fixture's SetUp is early enough).
const TempEngineHome& publication_home();

// Empties the artifact and cache folders and the jobs and artifacts tables.
void clear_publication_state();

// A job row of that status, stored directly (nothing announced); returns its id.
std::string seed_job(const std::string& status, const std::string& task = "tts.speech_generation",
                     const std::optional<nlohmann::ordered_json>& result = std::nullopt);
std::optional<sidecar::persistence::PersistedJobRecord> stored_job(const std::string& job_id);
// The job's result_json column as stored.
std::optional<std::string> stored_result_text(const std::string& job_id);
std::int64_t artifact_row_count();
bool has_artifact_row(const std::string& artifact_id);

// Every regular file below the folder (none when it does not exist), sorted.
std::vector<std::filesystem::path> files_below(const std::filesystem::path& folder);
std::filesystem::path temporary_folder();  // <cache>/temp

// A mono 16-bit PCM WAV file of `frames` frames at `rate` frames per second.
std::string pcm_wav(std::int64_t frames, std::int64_t rate = 24000, std::uint8_t fill = 0);

}  // namespace ondara::test
