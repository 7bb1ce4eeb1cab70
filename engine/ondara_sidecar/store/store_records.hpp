#pragma once
// The records the state store reads and writes, and its JSON form of stored objects.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"

namespace ondara::sidecar::persistence {

struct PersistedJobRecord {
  std::string id;
  std::string task;
  std::string status;
  double progress = 0.0;
  std::optional<nlohmann::ordered_json> result;  // an object, or absent
  std::optional<nlohmann::ordered_json> error;   // an object, or absent
  double created_at = 0.0;                       // seconds since the epoch
  double updated_at = 0.0;
  // True when the stored result_json (error_json) is present but is not the text of a JSON
  // object: `result` (`error`) then reads as absent. Such a job may hold references nobody can
  // read, so clean-up and storage accounting must delete nothing on its account.
  bool result_undecodable = false;
  bool error_undecodable = false;

  bool operator==(const PersistedJobRecord&) const = default;
};

struct PersistedJobUpdate {
  std::optional<PersistedJobRecord> previous;  // the row before the update; absent: no row
  std::optional<PersistedJobRecord> current;   // the row afterwards (= previous when not applied)
  bool applied = false;
};

struct PersistedArtifactRecord {
  std::string id;
  std::string path;
  std::string media_type;
  std::int64_t size_bytes = 0;
  std::optional<double> duration_seconds;
  std::string created_at;  // ISO 8601 text
  std::optional<std::string> originating_job_id;

  bool operator==(const PersistedArtifactRecord&) const = default;
};

// One request audit row; `row_id` is 0 for a record not read from the table.
struct PersistedRequestAuditRecord {
  std::int64_t row_id = 0;
  std::string request_id;
  std::string method;
  std::string path;
  int status_code = 0;
  std::optional<std::string> client_host;
  std::optional<std::string> user_agent;
  double duration_ms = 0.0;
  std::string started_at;
  std::string completed_at;
  std::optional<std::string> capability_id;
  std::optional<std::string> caller;
  nlohmann::ordered_json input_summary;  // an object, or null when absent
  std::optional<std::vector<std::string>> output_artifact_ids;

  bool operator==(const PersistedRequestAuditRecord&) const = default;
};

// Job records keyed by id, in the order the database returned them.
class JobMap {
 public:
  void insert(PersistedJobRecord record);
  // The record of that id, or nullptr.
  const PersistedJobRecord* find(const std::string& id) const;
  bool contains(const std::string& id) const { return find(id) != nullptr; }

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  auto begin() const { return records_.begin(); }
  auto end() const { return records_.end(); }

 private:
  std::vector<PersistedJobRecord> records_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The stored text of an object: insertion order, ", " and ": ", non-ASCII as itself, NaN and
// infinities refused (json_text::NonFiniteNumber). Absent and null give NULL.
std::optional<std::string> json_dump(const std::optional<nlohmann::ordered_json>& value);

// NULL, and text that is not a JSON object, give absent.
std::optional<nlohmann::ordered_json> json_load(const std::optional<std::string>& text);

// The sizes of a database's files: "file_bytes" (all three), "main_file_bytes", "wal_bytes"
// ("-wal") and "shm_bytes" ("-shm"), in this order; a missing file counts 0.
std::vector<std::pair<std::string, std::int64_t>> _sqlite_component_file_bytes(
    const std::filesystem::path& database);
// The file's modification time as ISO 8601 UTC text ("+00:00"). Throws when it cannot be read.
std::string _path_modification_iso(const std::filesystem::path& path);

// The most values one statement of `connection` may bind.
std::size_t bound_values_limit(sqlite::Connection& connection);

// Calls fn(sql_placeholders, values) for an IN list of the ids, in order: once with every id
// ("?,?,..."), or, for more ids than one statement of `connection` binds, once per run of that
// many.
void for_id_batches(
    sqlite::Connection& connection, const std::vector<std::string>& ids,
    const std::function<void(const std::string&, const std::vector<sqlite::Value>&)>& fn);

}  // namespace ondara::sidecar::persistence
