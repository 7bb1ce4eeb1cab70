/*
 * Resets, seeds and inspects the stored state of one engine home shared by the whole test process.
 * Jobs are seeded and looked up through the default state store, while the clearing, the row count
 * and the raw result text use SQL on a separate connection to the same database file. Because the
 * state is shared, a test that counts rows or files needs clear_publication_state() first.
 */
#include "support/publication_state.hpp"

#include <algorithm>
#include <system_error>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::test {
namespace fs = std::filesystem;
namespace persistence = sidecar::persistence;

namespace {

// Removes the contents but keeps the folder itself. If the folder does not exist, the iterator
// starts at its end and nothing happens.
void empty_folder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
}

// Appends the lowest `width` bytes, least significant first: 24000 (0x5dc0) at width 4 becomes c0
// 5d 00 00.
void append_le(std::string& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

const TempEngineHome& publication_home() { return process_home(); }

void clear_publication_state() {
  const auto& home = publication_home();
  empty_folder(home.artifact_dir());
  empty_folder(home.cache_dir());
  auto& store = persistence::get_default_state_store();
  // The tables must exist before the DELETE statements run, also when this is the first use of the
  // database.
  store.ensure_schema();
  auto connection = sidecar::sqlite::Connection::open(home.database_file());
  connection.execute("DELETE FROM artifacts");
  connection.execute("DELETE FROM jobs");
}

std::string seed_job(const std::string& status, const std::string& task,
                     const std::optional<nlohmann::ordered_json>& result) {
  persistence::PersistedJobRecord record;
  record.id = sidecar::ids::new_job_id();
  record.task = task;
  record.status = status;
  record.progress = 10.0;
  record.result = result;
  // Dated five seconds back, so the job is already older than anything the test does next.
  record.created_at = sidecar::timefmt::unix_now() - 5.0;
  record.updated_at = record.created_at;
  persistence::get_default_state_store().upsert_job(record);
  return record.id;
}

std::optional<persistence::PersistedJobRecord> stored_job(const std::string& job_id) {
  return persistence::get_default_state_store().get_job(job_id);
}

// Reads the column directly, not through get_job, so a test can compare the exact text. A missing
// row gives nullopt.
std::optional<std::string> stored_result_text(const std::string& job_id) {
  auto connection = sidecar::sqlite::Connection::open(publication_home().database_file());
  auto row = connection.execute("SELECT result_json FROM jobs WHERE id=?", {job_id}).fetchone();
  if (!row) return std::nullopt;
  return row->optional_text(0);
}

std::int64_t artifact_row_count() {
  auto connection = sidecar::sqlite::Connection::open(publication_home().database_file());
  // COUNT(*) yields one row even for an empty table, so the fetched row needs no check.
  return connection.execute("SELECT COUNT(*) FROM artifacts").fetchone()->integer(0);
}

bool has_artifact_row(const std::string& artifact_id) {
  return persistence::get_default_state_store().get_artifact(artifact_id).has_value();
}

std::vector<fs::path> files_below(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  // Directory order is unspecified; sorting lets tests compare the list directly.
  std::sort(files.begin(), files.end());
  return files;
}

fs::path temporary_folder() { return publication_home().cache_dir() / "temp"; }

std::string pcm_wav(std::int64_t frames, std::int64_t rate, std::uint8_t fill) {
  // Two bytes per mono frame. 24000 frames give 48000 data bytes and, with the 44-byte header, a
  // file of 48044 bytes.
  const auto data_size = static_cast<std::uint32_t>(frames * 2);
  std::string wav = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  append_le(wav, 36 + data_size, 4);
  wav += "WAVEfmt ";
  append_le(wav, 16, 4);
  append_le(wav, 1, 2);
  append_le(wav, 1, 2);
  append_le(wav, static_cast<std::uint32_t>(rate), 4);
  append_le(wav, static_cast<std::uint32_t>(rate * 2), 4);
  append_le(wav, 2, 2);
  append_le(wav, 16, 2);
  wav += "data";
  append_le(wav, data_size, 4);
  // `fill` is repeated per byte, not per sample, so fill 1 makes every sample 0x0101, which is
  // 257.
  wav.append(data_size, static_cast<char>(fill));
  return wav;
}

}  // namespace ondara::test
