/*
 * Keeps voices, the receipts that make saving a voice repeatable, metadata pairs and model
 * download snapshots in SQLite tables. Each public method hands a lambda to one of the in_store_*
 * helpers and works on the connection it is given. A voice is stored as a JSON payload beside a
 * few columns used for filtering and sorting, and readers must cope with a payload that does not
 * decode. The two saving paths run in the same order: look for a receipt, check the name, build
 * the record, insert the voice, insert the receipt. That order matters, because a repeated request
 * must be answered before its own stored name counts as taken.
 */
#include "ondara_sidecar/store/store_assets.hpp"

#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/store_records.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::persistence {
namespace {

using nlohmann::ordered_json;

// Metadata key of a counter that goes up by one each time the import receipts are cleared.
constexpr const char* kClearEpochKey = "voice_import.clear_epoch";

// The replay rule on an open connection: absent without a receipt of the key, the stored voice
// when the fingerprints agree.
std::optional<ordered_json> replayed_import(sqlite::Connection& connection,
                                            const std::string& request_key,
                                            const std::string& fingerprint) {
  const auto receipt =
      connection
          .execute("SELECT fingerprint, voice_id FROM voice_import_receipts WHERE request_key = ?",
                   {request_key})
          .fetchone();
  if (!receipt) return std::nullopt;
  // The key alone does not make a replay: the same key with another fingerprint is a conflict, not
  // a new import.
  if (receipt->text("fingerprint") != fingerprint) {
    throw OndaraError({.code = "idempotency_conflict",
                       .message = "Key was used with different audio or metadata.",
                       .status_code = 409});
  }
  const auto row = connection
                       .execute("SELECT payload_json FROM voice_assets WHERE id = ?",
                                {receipt->text("voice_id")})
                       .fetchone();
  // A receipt can outlast its voice. The key then stays used up, and the request fails instead of
  // quietly creating the voice again.
  if (!row) {
    throw OndaraError({.code = "idempotency_result_missing",
                       .message = "The previously imported voice was deleted.",
                       .status_code = 409,
                       .suggestion = "Use a new key to explicitly create a new voice."});
  }
  // A stored payload that is not an object replays as an empty one.
  return json_load(row->optional_text("payload_json")).value_or(ordered_json::object());
}

// The form in which names are compared: " Anna " is stripped to "Anna" and folded to "anna", the
// same as "ANNA".
std::string folded(std::string_view name) {
  return unicode_text::casefold(unicode_text::strip(name));
}

// The text form of a stored name member (True, 12, None for values that are no text); empty
// when absent.
std::string name_text(const ordered_json& payload) {
  // On a payload that is not an object, find gives end() too, so such a voice has an empty name.
  const auto found = payload.find("display_name");
  if (found == payload.end()) return "";
  return found->is_string() ? found->get<std::string>() : json_text::py_str(*found);
}

// 409 when a stored voice has the name; one broken row does not block every import.
void refuse_stored_name(sqlite::Connection& connection, const std::string& display_name) {
  if (stored_voice_name_taken(connection, display_name)) {
    throw OndaraError({.code = "voice_duplicate_name",
                       .message = "Voice name already exists.",
                       .status_code = 409});
  }
}

// Errors of the design selection path; all of them answer 409 and carry a suggestion.
OndaraError selection_error(std::string code, std::string message, std::string suggestion) {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .status_code = 409,
                      .suggestion = std::move(suggestion)});
}

// The stored voice a selection receipt names.
ordered_json receipt_voice(sqlite::Connection& connection, const std::string& voice_id) {
  const auto row =
      connection.execute("SELECT payload_json FROM voice_assets WHERE id = ?", {voice_id})
          .fetchone();
  // The receipt is still there but its voice is not. The candidate is not built again; the caller
  // has to start from a new one.
  if (!row) {
    throw selection_error("voice_not_found", "The previously saved voice was deleted.",
                          "Design a new candidate to create a new voice.");
  }
  return json_load(row->optional_text("payload_json")).value_or(ordered_json::object());
}

}  // namespace

// Gives the voices in a stable order, of one source type or of all. The rows are copied out inside
// the frame and decoded after it, so JSON work does not hold the connection.
VoiceAssets SQLiteAssetsMetadataMixin::load_voice_assets(
    const std::optional<std::string>& source_type) {
  std::string sql = "SELECT payload_json\nFROM voice_assets";
  std::vector<sqlite::Value> params;
  if (source_type) {
    // The filter goes in as a parameter, so the value never becomes part of the SQL text.
    sql += " WHERE source_type = ?";
    params.emplace_back(*source_type);
  }
  // A voice without created_at sorts by updated_at, and one with neither sorts first, as an empty
  // text. The id settles ties.
  sql += " ORDER BY COALESCE(created_at, updated_at, '') ASC, id ASC";
  const auto rows = in_store_frame(
      [&](sqlite::Connection& connection) { return connection.execute(sql, params).fetchall(); });
  VoiceAssets loaded;
  for (const auto& row : rows) {
    auto payload = json_load(row.optional_text("payload_json"));
    // A payload that does not decode to an object is left out, so one broken row does not fail the
    // whole list.
    if (payload && payload->is_object()) loaded.assets.push_back(std::move(*payload));
  }
  return loaded;
}

std::int64_t SQLiteAssetsMetadataMixin::voice_assets_revision() {
  return in_store_read([](sqlite::Connection& connection) {
           // No row with id 1 reads as revision 0 through value_or below; a row holding NULL would
           // throw instead.
           return connection.first_integer(
               "SELECT revision FROM voice_assets_revision WHERE id = 1");
         })
      .value_or(0);
}

std::optional<nlohmann::ordered_json> SQLiteAssetsMetadataMixin::get_voice_asset(
    const std::string& voice_id) {
  const auto row = in_store_frame([&](sqlite::Connection& connection) {
    return connection.execute("SELECT payload_json FROM voice_assets WHERE id = ?", {voice_id})
        .fetchone();
  });
  if (!row) return std::nullopt;
  auto payload = json_load(row->optional_text("payload_json"));
  // A broken payload looks the same to the caller as an unknown id.
  if (!payload || !payload->is_object()) return std::nullopt;
  return payload;
}

// Inserts the voice or replaces the stored one of the same id. The payload is replaced as a whole,
// not merged, so the caller must pass all of it.
void SQLiteAssetsMetadataMixin::upsert_voice_asset(const std::string& voice_id,
                                                   const std::string& source_type,
                                                   const nlohmann::ordered_json& payload,
                                                   const std::optional<std::string>& created_at,
                                                   const std::string& updated_at) {
  // Declared before the write, so it is destroyed only after in_store_write has returned or
  // thrown. Keep it outside the lambda.
  const VoiceWriteMark written(*this);
  in_store_write([&](sqlite::Connection& connection) {
    // A payload that cannot be dumped is stored as the text null. That is no object, so
    // load_voice_assets and get_voice_asset pass over the row.
    const std::string payload_text = json_dump(payload).value_or("null");
    // The first known created_at is kept: with T1 stored and T2 given, T1 stays, and T2 is taken
    // just when the stored value is NULL. The other columns take the new values.
    connection.execute(
        "INSERT INTO voice_assets (\n"
        "id, source_type, created_at, updated_at, payload_json\n"
        ") VALUES (?, ?, ?, ?, ?)\n"
        "ON CONFLICT(id) DO UPDATE SET\n"
        "source_type=excluded.source_type,\n"
        "created_at=COALESCE(voice_assets.created_at, excluded.created_at),\n"
        "updated_at=excluded.updated_at,\n"
        "payload_json=excluded.payload_json",
        {voice_id, source_type, sqlite::Value(created_at), updated_at, payload_text});
  });
}

bool SQLiteAssetsMetadataMixin::delete_voice_asset(const std::string& voice_id) {
  const VoiceWriteMark written(*this);
  return in_store_frame([&](sqlite::Connection& connection) {
    connection.execute("DELETE FROM voice_assets WHERE id = ?", {voice_id});
    // The DELETE has already run within execute, so the count is its own; 0 means no voice had
    // this id. Another write between the two lines would change the answer.
    return connection.changes() > 0;
  });
}

// An absent result reserves nothing: the key may be used before the caller saves. For that reason
// save_voice_import looks for the receipt again within its own write.
std::optional<ordered_json> SQLiteAssetsMetadataMixin::find_voice_import(
    const std::string& request_key, const std::string& fingerprint) {
  return in_store_frame([&](sqlite::Connection& connection) {
    return replayed_import(connection, request_key, fingerprint);
  });
}

// Saves an imported voice once per request key. A repeat with the same fingerprint returns the
// stored voice and never calls build_asset.
ordered_json SQLiteAssetsMetadataMixin::save_voice_import(
    const std::string& request_key, const std::string& fingerprint, const std::string& display_name,
    const std::function<ordered_json()>& build_asset) {
  const VoiceWriteMark written(*this);
  return in_store_write([&](sqlite::Connection& connection) {
    // Must come before the name check: on a repeat, the voice's own name is already stored and
    // would be refused as a duplicate.
    if (auto earlier = replayed_import(connection, request_key, fingerprint)) return *earlier;
    refuse_stored_name(connection, display_name);
    // Called after both checks and before the first insert, so a refused request builds nothing
    // and a failing build leaves no row behind.
    ordered_json asset = build_asset();
    // at() throws when the member is missing and get when it is no text, so an asset without a
    // proper id or created_at is not inserted.
    const std::string voice_id = asset.at("id").get<std::string>();
    const auto created_at = asset.at("created_at").get<std::string>();
    // A plain INSERT, unlike upsert_voice_asset: an id already in the table is an error and does
    // not overwrite that voice. A new voice starts with updated_at equal to created_at.
    connection.execute(
        "INSERT INTO voice_assets (id, source_type, created_at, updated_at, payload_json) "
        "VALUES (?, 'cloned', ?, ?, ?)",
        {voice_id, created_at, created_at, json_dump(asset).value_or("null")});
    // This row is what later makes the same key return this voice. It belongs in the same
    // in_store_write call as the voice itself.
    connection.execute(
        "INSERT INTO voice_import_receipts (request_key, fingerprint, voice_id) VALUES (?, ?, ?)",
        {request_key, fingerprint, voice_id});
    return asset;
  });
}

void SQLiteAssetsMetadataMixin::clear_voice_import_receipts() {
  // Taken before the store is entered and held until the write is over. Keep this order wherever
  // both are needed.
  std::lock_guard maintenance(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  in_store_write([&](sqlite::Connection& connection) { clear_voice_import_receipts(connection); });
}

// Works on the caller's connection and does not take the maintenance lock itself. Without a stored
// counter it becomes '1', a stored '1' becomes '2', and a text such as 'abc' casts to 0 and so
// becomes '1'.
void SQLiteAssetsMetadataMixin::clear_voice_import_receipts(sqlite::Connection& connection) {
  // A value that is no whole number starts the count again.
  connection.execute(
      "INSERT INTO metadata (key, value) VALUES (?, '1') ON CONFLICT(key) DO UPDATE SET value "
      "= CAST(CAST(metadata.value AS INTEGER) + 1 AS TEXT)",
      {std::string(kClearEpochKey)});
  // The voices stay. A key used before now counts as new, so sending it again goes on to the name
  // check.
  connection.execute("DELETE FROM voice_import_receipts");
}

// Reads every voice, because the name lives inside the JSON payload and is compared after Unicode
// case folding, not by SQL. The cost grows with the library.
bool stored_voice_name_taken(sqlite::Connection& connection, const std::string& display_name) {
  const std::string wanted = folded(display_name);
  const auto rows = connection.execute("SELECT payload_json FROM voice_assets").fetchall();
  for (const auto& row : rows) {
    // A payload that does not decode reads as an empty mapping: its name is empty.
    const auto payload = json_load(row.optional_text("payload_json"));
    // An empty wanted name matches a voice that has no name or a broken payload, so it counts as
    // taken once such a row exists.
    if (folded(payload ? name_text(*payload) : "") == wanted) return true;
  }
  return false;
}

// Saves a design candidate as a voice once. It follows save_voice_import, with candidate_id in the
// place of the request key and its own table of receipts.
nlohmann::ordered_json SQLiteAssetsMetadataMixin::save_design_selection(
    const std::string& candidate_id, const std::string& fingerprint,
    const std::string& display_name, const std::function<nlohmann::ordered_json()>& build_asset) {
  const VoiceWriteMark written(*this);
  return in_store_write([&](sqlite::Connection& connection) {
    const auto receipt = connection
                             .execute(
                                 "SELECT candidate_id, fingerprint, voice_id FROM "
                                 "voice_design_selections WHERE candidate_id = ?",
                                 {candidate_id})
                             .fetchone();
    if (receipt) {
      // Saving again with other metadata is refused; it does not change the voice already saved.
      if (receipt->text("fingerprint") != fingerprint) {
        throw selection_error("candidate_save_conflict",
                              "Candidate was saved with different metadata.",
                              "Query the saved voice; edit its metadata separately.");
      }
      // Returns the voice as it is stored now, so edits made since the first save show up here.
      return receipt_voice(connection, receipt->text("voice_id"));
    }
    // After the receipt check, for the same reason as in save_voice_import: a repeated save would
    // collide with its own name.
    if (stored_voice_name_taken(connection, display_name)) {
      throw selection_error("voice_duplicate_name", "Voice name already exists in Voice Library.",
                            "Choose a different voice name.");
    }
    nlohmann::ordered_json record = build_asset();
    const std::string voice_id = record.at("id").get<std::string>();
    const std::string created_at = record.at("created_at").get<std::string>();
    // The source type is 'designed' here and 'cloned' for an import; load_voice_assets can filter
    // by it.
    connection.execute(
        "INSERT INTO voice_assets (id, source_type, created_at, updated_at, payload_json) "
        "VALUES (?, ?, ?, ?, ?)",
        {voice_id, "designed", created_at, created_at, json_dump(record).value_or("null")});
    connection.execute(
        "INSERT INTO voice_design_selections (candidate_id, fingerprint, voice_id) VALUES (?, ?, "
        "?)",
        {candidate_id, fingerprint, voice_id});
    return record;
  });
}

std::optional<std::string> SQLiteAssetsMetadataMixin::get_metadata(const std::string& key) {
  const auto row = in_store_frame([&](sqlite::Connection& connection) {
    return connection.execute("SELECT value\nFROM metadata\nWHERE key = ?", {key}).fetchone();
  });
  // A missing key and a stored NULL both come back as absent.
  if (!row) return std::nullopt;
  return row->optional_text("value");
}

void SQLiteAssetsMetadataMixin::set_metadata(const std::string& key, const std::string& value) {
  // Goes through the map form, so a single pair is written by the same upsert and in a transaction
  // too.
  set_metadata_entries({{key, value}});
}

void SQLiteAssetsMetadataMixin::set_metadata_entries(
    const std::map<std::string, std::string>& entries) {
  // Without this, an empty map would open a transaction for nothing.
  if (entries.empty()) return;
  // SQLite refuses a BEGIN inside an open transaction, so the connection must arrive here without
  // one. The lambda returns with the transaction still open and leaves its end to in_store_frame.
  in_store_frame([&](sqlite::Connection& connection) {
    // One transaction, so a reader sees all pairs or none.
    connection.execute("BEGIN");
    for (const auto& [key, value] : entries) {
      connection.execute(
          "INSERT INTO metadata (key, value)\nVALUES (?, ?)\nON CONFLICT(key) DO UPDATE SET\n"
          "value=excluded.value",
          {key, value});
    }
  });
}

namespace {

// Shared by the SELECT and the INSERT. The order has to match the values bound in
// upsert_model_download_snapshot. A new column also needs a placeholder, a line in the update list
// and a value: bind_all notices a wrong count, but not two values swapped.
constexpr const char* kSnapshotColumns =
    "model_ref, model_id, job_id, status, progress, started_at, updated_at,\n"
    "local_path, error_code, error_message, downloaded_bytes, total_bytes,\n"
    "speed_bytes_per_second, eta_seconds, current_file\n";

}  // namespace

nlohmann::ordered_json ModelDownloadSnapshot::to_json() const {
  const auto optional = [](const auto& value) {
    // The first star goes through RequiredField, the second through the optional. An absent value
    // is written as an explicit null, so the object has the same keys every time.
    return *value ? ordered_json(**value) : ordered_json(nullptr);
  };
  return {{"model_ref", *model_ref},
          {"model_id", *model_id},
          {"job_id", *job_id},
          {"status", *status},
          {"progress", *progress},
          {"started_at", *started_at},
          {"updated_at", *updated_at},
          {"local_path", optional(local_path)},
          {"error_code", optional(error_code)},
          {"error_message", optional(error_message)},
          {"downloaded_bytes", *downloaded_bytes},
          {"total_bytes", *total_bytes},
          {"speed_bytes_per_second", optional(speed_bytes_per_second)},
          {"eta_seconds", optional(eta_seconds)},
          {"current_file", optional(current_file)}};
}

std::vector<StoredDownloadSnapshot> SQLiteAssetsMetadataMixin::load_model_download_snapshots() {
  const auto rows = in_store_frame([&](sqlite::Connection& connection) {
    return connection
        .execute(std::string("SELECT ") + kSnapshotColumns + "FROM model_download_snapshots")
        .fetchall();
  });
  std::vector<StoredDownloadSnapshot> snapshots;
  snapshots.reserve(rows.size());
  for (const auto& row : rows) {
    // Only model_ref has to be there, as text() throws on NULL; the other fields load a NULL as
    // absent. A value of the wrong kind, such as the text 'abc' in progress, throws and ends the
    // whole load.
    snapshots.push_back(StoredDownloadSnapshot{
        .model_ref = row.text("model_ref"),
        .model_id = row.optional_text("model_id"),
        .job_id = row.optional_text("job_id"),
        .status = row.optional_text("status"),
        .progress = row.optional_real("progress"),
        .started_at = row.optional_real("started_at"),
        .updated_at = row.optional_real("updated_at"),
        .local_path = row.optional_text("local_path"),
        .error_code = row.optional_text("error_code"),
        .error_message = row.optional_text("error_message"),
        .downloaded_bytes = row.optional_integer("downloaded_bytes"),
        .total_bytes = row.optional_integer("total_bytes"),
        .speed_bytes_per_second = row.optional_real("speed_bytes_per_second"),
        .eta_seconds = row.optional_real("eta_seconds"),
        .current_file = row.optional_text("current_file")});
  }
  return snapshots;
}

// Replaces every column of the stored row, also with NULL: a snapshot without error_code clears
// the one saved before. Nothing is kept as created_at is for a voice.
void SQLiteAssetsMetadataMixin::upsert_model_download_snapshot(
    const ModelDownloadSnapshot& snapshot) {
  in_store_frame([&](sqlite::Connection& connection) {
    connection.execute(
        std::string("INSERT INTO model_download_snapshots (\n") + kSnapshotColumns +
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
            "ON CONFLICT(model_ref) DO UPDATE SET\n"
            "model_id=excluded.model_id,\n"
            "job_id=excluded.job_id,\n"
            "status=excluded.status,\n"
            "progress=excluded.progress,\n"
            "started_at=excluded.started_at,\n"
            "updated_at=excluded.updated_at,\n"
            "local_path=excluded.local_path,\n"
            "error_code=excluded.error_code,\n"
            "error_message=excluded.error_message,\n"
            "downloaded_bytes=excluded.downloaded_bytes,\n"
            "total_bytes=excluded.total_bytes,\n"
            "speed_bytes_per_second=excluded.speed_bytes_per_second,\n"
            "eta_seconds=excluded.eta_seconds,\n"
            "current_file=excluded.current_file",
        {*snapshot.model_ref, *snapshot.model_id, *snapshot.job_id, *snapshot.status,
         *snapshot.progress, *snapshot.started_at, *snapshot.updated_at, *snapshot.local_path,
         *snapshot.error_code, *snapshot.error_message, *snapshot.downloaded_bytes,
         *snapshot.total_bytes, *snapshot.speed_bytes_per_second, *snapshot.eta_seconds,
         *snapshot.current_file});
  });
}

void SQLiteAssetsMetadataMixin::delete_model_download_snapshot(const std::string& model_ref) {
  // An unknown model_ref deletes nothing and is no error.
  in_store_frame([&](sqlite::Connection& connection) {
    connection.execute("DELETE FROM model_download_snapshots WHERE model_ref = ?", {model_ref});
  });
}

// Returns the refs of the snapshots it deletes, in no set order. They are collected first, since
// the rows cannot be asked for them afterwards.
std::vector<std::string> SQLiteAssetsMetadataMixin::delete_model_download_snapshots_by_status(
    const std::string& status) {
  return in_store_frame([&](sqlite::Connection& connection) {
    std::vector<std::string> refs;
    for (const auto& row :
         connection
             .execute("SELECT model_ref\nFROM model_download_snapshots\nWHERE status = ?", {status})
             .fetchall()) {
      refs.push_back(row.text("model_ref"));
    }
    // With no match the DELETE is skipped, so the call stays a plain read and needs no write lock.
    if (!refs.empty()) {
      connection.execute("DELETE FROM model_download_snapshots WHERE status = ?", {status});
    }
    return refs;
  });
}

}  // namespace ondara::sidecar::persistence
