#pragma once
// The voice assets of the state store (table "voice_assets": one row per cloned or designed
// voice, its payload the voice's JSON form) and the receipts of reference-sample imports (table
// "voice_import_receipts": idempotency key, request fingerprint, voice id).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/store/required_field.hpp"
#include "ondara_sidecar/store/store_contract.hpp"

namespace ondara::sidecar::persistence {

// Stored voice assets: the payloads that decode to JSON objects.
struct VoiceAssets {
  std::vector<nlohmann::ordered_json> assets;
};

// The latest state of one model download, as its manager gives it; the store keeps the values
// unchanged. Every field is named at each write: {.model_ref = ..., ..., .current_file = ...}.
struct ModelDownloadSnapshot {
  RequiredField<std::string> model_ref;
  RequiredField<std::string> model_id;
  RequiredField<std::string> job_id;
  RequiredField<std::string> status;
  RequiredField<double> progress;
  RequiredField<double> started_at;
  RequiredField<double> updated_at;
  RequiredField<std::optional<std::string>> local_path;
  RequiredField<std::optional<std::string>> error_code;
  RequiredField<std::optional<std::string>> error_message;
  RequiredField<std::int64_t> downloaded_bytes;
  RequiredField<std::int64_t> total_bytes;
  RequiredField<std::optional<double>> speed_bytes_per_second;
  RequiredField<std::optional<double>> eta_seconds;
  RequiredField<std::optional<std::string>> current_file;

  bool operator==(const ModelDownloadSnapshot&) const = default;
  // The fifteen column names as keys.
  nlohmann::ordered_json to_json() const;
};

// One snapshot row as it is stored, no value converted or filled in: a NULL is absent.
struct StoredDownloadSnapshot {
  std::string model_ref{};
  std::optional<std::string> model_id{};
  std::optional<std::string> job_id{};
  std::optional<std::string> status{};
  std::optional<double> progress{};
  std::optional<double> started_at{};
  std::optional<double> updated_at{};
  std::optional<std::string> local_path{};
  std::optional<std::string> error_code{};
  std::optional<std::string> error_message{};
  std::optional<std::int64_t> downloaded_bytes{};
  std::optional<std::int64_t> total_bytes{};
  std::optional<double> speed_bytes_per_second{};
  std::optional<double> eta_seconds{};
  std::optional<std::string> current_file{};

  bool operator==(const StoredDownloadSnapshot&) const = default;
};

class SQLiteAssetsMetadataMixin : public virtual SQLitePersistenceHost {
 public:
  // Every voice asset (only those of `source_type` when given), ordered by created_at (else
  // updated_at), then id. A payload that is not a JSON object is left out, never a failure.
  // Both reads hold the store lock while they query, so they wait for a store write in progress.
  VoiceAssets load_voice_assets(const std::optional<std::string>& source_type = std::nullopt);
  // The stored payload; absent when there is no row or its payload is not a JSON object.
  std::optional<nlohmann::ordered_json> get_voice_asset(const std::string& voice_id);
  // Inserts or replaces the row in one immediate transaction; a replaced row keeps its
  // created_at unless that was null.
  void upsert_voice_asset(const std::string& voice_id, const std::string& source_type,
                          const nlohmann::ordered_json& payload,
                          const std::optional<std::string>& created_at,
                          const std::string& updated_at);
  // True when a row was deleted.
  bool delete_voice_asset(const std::string& voice_id);

  // The replay rule of an import: absent when the key has no receipt; the voice the receipt
  // names when the fingerprints agree. OndaraError 409 "idempotency_conflict" for another
  // fingerprint, 409 "idempotency_result_missing" when that voice is gone.
  std::optional<nlohmann::ordered_json> find_voice_import(const std::string& request_key,
                                                          const std::string& fingerprint);
  // In one immediate transaction: the replay rule (a replay returns the earlier voice and
  // writes nothing), then 409 "voice_duplicate_name" when any stored voice has the name
  // (stored_voice_name_taken), then `build_asset`
  // once, then the voice row (source type "cloned") and its receipt. Returns the voice.
  nlohmann::ordered_json save_voice_import(
      const std::string& request_key, const std::string& fingerprint,
      const std::string& display_name, const std::function<nlohmann::ordered_json()>& build_asset);
  // Local data cleared: under the maintenance lock and in one immediate transaction, the clear
  // epoch ("voice_import.clear_epoch") goes up by one (from absent to "1") and every import
  // receipt is deleted.
  void clear_voice_import_receipts();
  // The same two statements on the caller's connection inside its open write transaction (no
  // lock taken, nothing committed here).
  void clear_voice_import_receipts(sqlite::Connection& connection);
  // Saves a voice-design candidate once, in one immediate transaction under the store lock.
  // A receipt of `candidate_id` (table "voice_design_selections") with another fingerprint
  // fails "candidate_save_conflict" (409); with the same one it returns the stored voice
  // (409 "voice_not_found" once that row is gone) without calling `build_asset`. Without a
  // receipt, a stored voice named like `display_name` (stored_voice_name_taken) fails
  // "voice_duplicate_name" (409); else `build_asset` runs once and its record ("id",
  // "created_at") is inserted as a designed voice with the receipt. Any failure rolls back.
  nlohmann::ordered_json save_design_selection(
      const std::string& candidate_id, const std::string& fingerprint,
      const std::string& display_name, const std::function<nlohmann::ordered_json()>& build_asset);

  // Goes up after every write of a voice row through this store (committed or not), so a
  // reader that took the value before reading the rows knows when to read them again.
  std::uint64_t voice_assets_generation() const {
    return voice_generation_.load(std::memory_order_acquire);
  }
  // For writers of voice rows outside these methods, once their transaction is over.
  void note_voice_assets_written() { voice_generation_.fetch_add(1, std::memory_order_acq_rel); }
  // The count of committed voice row changes by any connection, this process or another.
  std::int64_t voice_assets_revision();

  // The stored value of the key (its text form), or absent.
  std::optional<std::string> get_metadata(const std::string& key);
  void set_metadata(const std::string& key, const std::string& value);
  // Writes every pair, sorted by key, in one transaction; an empty map writes nothing.
  void set_metadata_entries(const std::map<std::string, std::string>& entries);

  // Every snapshot, in the order the database returns them.
  std::vector<StoredDownloadSnapshot> load_model_download_snapshots();
  // Inserts the snapshot or replaces every other column of its model_ref's row.
  void upsert_model_download_snapshot(const ModelDownloadSnapshot& snapshot);
  void delete_model_download_snapshot(const std::string& model_ref);
  // The model refs of the snapshots with that status, which are deleted.
  std::vector<std::string> delete_model_download_snapshots_by_status(const std::string& status);

 private:
  std::atomic<std::uint64_t> voice_generation_{0};
};

// Notes a voice row write on the store when the writing operation is over, however it ended.
// Declare it before the operation's transaction so it is noted after the commit.
class VoiceWriteMark {
 public:
  explicit VoiceWriteMark(SQLiteAssetsMetadataMixin& store) : store_(store) {}
  ~VoiceWriteMark() { store_.note_voice_assets_written(); }
  VoiceWriteMark(const VoiceWriteMark&) = delete;
  VoiceWriteMark& operator=(const VoiceWriteMark&) = delete;

 private:
  SQLiteAssetsMetadataMixin& store_;
};

// True when a voice_assets row of any source type has a display_name (its text form, "" when
// absent) equal to `display_name`, both trimmed and fully case-folded. A payload that does not
// decode to an object reads as an empty one, so its name is "". Reads through `connection`, so
// a caller's open transaction sees its own writes.
bool stored_voice_name_taken(sqlite::Connection& connection, const std::string& display_name);

}  // namespace ondara::sidecar::persistence
