/*
 * Holds the helpers shared by the store's operations: job records by id, JSON text to and from
 * columns, file facts and batched IN lists. JobMap keeps records in a vector for order and an
 * id-to-position index for lookup, and insert() keeps the two in step. for_id_batches asks the
 * connection for its binding limit and cuts an id list to fit.
 */
#include "ondara_sidecar/store/store_records.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::persistence {

void JobMap::insert(PersistedJobRecord record) {
  // A repeated id keeps its first position and only its record is replaced: inserting a, b, a
  // leaves the order a, b with the newer a.
  const auto [found, inserted] = index_.try_emplace(record.id, records_.size());
  if (inserted) {
    records_.push_back(std::move(record));
  } else {
    records_[found->second] = std::move(record);
  }
}

const PersistedJobRecord* JobMap::find(const std::string& id) const {
  const auto found = index_.find(id);
  // The pointer goes into the vector, so a later insert() may invalidate it.
  return found == index_.end() ? nullptr : &records_[found->second];
}

std::optional<std::string> json_dump(const std::optional<nlohmann::ordered_json>& value) {
  if (!value || value->is_null()) return std::nullopt;
  json_text::Options options;
  options.ensure_ascii = false;
  options.allow_nan = false;
  return json_text::dumps(*value, options);
}

std::optional<nlohmann::ordered_json> json_load(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed text parses to a discarded value, which is not an object
  // either; this one test covers broken text, arrays, numbers and null.
  if (!value.is_object()) return std::nullopt;
  return value;
}

namespace {

std::int64_t file_size_or_zero(const std::filesystem::path& path) {
  struct stat info {};
  // Any stat failure counts as 0, not just a missing file.
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace

std::vector<std::pair<std::string, std::int64_t>> _sqlite_component_file_bytes(
    const std::filesystem::path& database) {
  const std::int64_t main = file_size_or_zero(database);
  const std::int64_t wal = file_size_or_zero(database.string() + "-wal");
  const std::int64_t shm = file_size_or_zero(database.string() + "-shm");
  return {{"file_bytes", main + wal + shm},
          {"main_file_bytes", main},
          {"wal_bytes", wal},
          {"shm_bytes", shm}};
}

std::string _path_modification_iso(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw std::system_error(errno, std::generic_category(), "stat " + path.string());
  }
  // The cast drops whatever part of the nanoseconds the system clock's own tick cannot hold.
  const auto when = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  return timefmt::isoformat_utc(when);
}

std::size_t bound_values_limit(sqlite::Connection& connection) {
  // A new limit of -1 makes sqlite3_limit report the current value without changing it.
  const int limit = sqlite3_limit(connection.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  // The result must be at least 1, or the loop in for_id_batches would never advance.
  return limit > 0 ? static_cast<std::size_t>(limit) : 1;
}

void for_id_batches(
    sqlite::Connection& connection, const std::vector<std::string>& ids,
    const std::function<void(const std::string&, const std::vector<sqlite::Value>&)>& fn) {
  const std::size_t batch = bound_values_limit(connection);
  // With a limit of 3, seven ids give the runs 0-2, 3-5 and 6, with marks "?,?,?" twice and then
  // "?". An empty list never calls fn.
  for (std::size_t start = 0; start < ids.size(); start += batch) {
    const auto stop = std::min(ids.size(), start + batch);
    const std::vector<sqlite::Value> values(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                            ids.begin() + static_cast<std::ptrdiff_t>(stop));
    std::string marks;
    for (std::size_t i = start; i < stop; ++i) marks += i == start ? "?" : ",?";
    fn(marks, values);
  }
}

}  // namespace ondara::sidecar::persistence
