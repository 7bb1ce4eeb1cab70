/*
 * Keeps voices as rows whose payload is JSON text, and turns a designed candidate into a saved
 * voice at most once. Loading sorts rows into decoded payloads and ids that failed to decode, so
 * one bad row does not fail the whole load. Saving a design runs in one write transaction: it
 * looks for the candidate's receipt, then for a clash of names, and only then builds the voice and
 * inserts it with a new receipt. Repeating the same save therefore returns the stored voice.
 */
#include "ondara_sidecar/store_assets.hpp"

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/log.hpp"
#include "ondara_sidecar/store_records.hpp"
#include "ondara_sidecar/unicode_text.hpp"

namespace ondara::sidecar::persistence {

VoiceAssets SQLiteAssetsMetadataMixin::load_voice_assets(
    const std::optional<std::string>& source_type) {
  std::string sql = "SELECT id, payload_json FROM voice_assets";
  std::vector<sqlite::Value> params;
  if (source_type) {
    sql += " WHERE source_type = ?";
    params.emplace_back(*source_type);
  }
  // Rows with neither time fall back to the empty string and sort first; id settles ties, so the
  // order is the same on each load.
  sql += " ORDER BY COALESCE(created_at, updated_at, '') ASC, id ASC";
  const auto rows = in_store_read(
      [&](sqlite::Connection& connection) { return connection.execute(sql, params).fetchall(); });
  VoiceAssets loaded;
  for (const auto& row : rows) {
    auto payload = json_load(row.optional_text("payload_json"));
    if (payload && payload->is_object()) {
      loaded.assets.push_back(std::move(*payload));
      continue;
    }
    const auto id = row.text("id");
    log::get()->warn("store.voice_json_undecodable voice_id={}", id);
    loaded.undecodable_ids.push_back(id);
  }
  return loaded;
}

std::optional<nlohmann::ordered_json> SQLiteAssetsMetadataMixin::get_voice_asset(
    const std::string& voice_id) {
  const auto row = in_store_read([&](sqlite::Connection& connection) {
    return connection.execute("SELECT payload_json FROM voice_assets WHERE id = ?", {voice_id})
        .fetchone();
  });
  if (!row) return std::nullopt;
  auto payload = json_load(row->optional_text("payload_json"));
  if (!payload || !payload->is_object()) return std::nullopt;
  return payload;
}

void SQLiteAssetsMetadataMixin::upsert_voice_asset(const std::string& voice_id,
                                                   const std::string& source_type,
                                                   const nlohmann::ordered_json& payload,
                                                   const std::optional<std::string>& created_at,
                                                   const std::string& updated_at) {
  // json_dump gives nothing for a JSON null, so the text "null" is stored. json_load accepts only
  // objects, so load_voice_assets then lists that id as undecodable.
  const std::string payload_text = json_dump(payload).value_or("null");
  in_store_frame([&](sqlite::Connection& connection) {
    connection.execute("BEGIN IMMEDIATE");
    // created_at is the one column that prefers the stored value: a row made at T1 and written
    // again with T2 keeps T1, while a stored null takes T2.
    connection.execute(
        "INSERT INTO voice_assets (id, source_type, created_at, updated_at, payload_json) "
        "VALUES (?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET source_type = "
        "excluded.source_type, updated_at = excluded.updated_at, payload_json = "
        "excluded.payload_json, created_at = COALESCE(voice_assets.created_at, "
        "excluded.created_at)",
        {voice_id, source_type, sqlite::Value(created_at), updated_at, payload_text});
  });
}

bool SQLiteAssetsMetadataMixin::delete_voice_asset(const std::string& voice_id) {
  return in_store_frame([&](sqlite::Connection& connection) {
    connection.execute("DELETE FROM voice_assets WHERE id = ?", {voice_id});
    // Read on the same connection right after the DELETE, as the count belongs to the latest
    // change; an unknown id gives 0, hence false.
    return connection.changes() > 0;
  });
}

namespace {

OndaraError selection_error(std::string code, std::string message, std::string suggestion) {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .status_code = 409,
                      .suggestion = std::move(suggestion)});
}

// The text form of a stored display name: "" when absent or null.
std::string name_text(const nlohmann::ordered_json& payload) {
  const auto it = payload.find("display_name");
  if (it == payload.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// The stored voice a receipt names.
nlohmann::ordered_json receipt_voice(sqlite::Connection& connection, const std::string& voice_id) {
  const auto row =
      connection.execute("SELECT payload_json FROM voice_assets WHERE id = ?", {voice_id})
          .fetchone();
  // A receipt can outlive its voice, since delete_voice_asset names only the voice table. The
  // candidate is then refused, not saved afresh.
  if (!row) {
    throw selection_error("voice_not_found", "The previously saved voice was deleted.",
                          "Design a new candidate to create a new voice.");
  }
  return json_load(row->optional_text("payload_json")).value_or(nlohmann::ordered_json::object());
}

}  // namespace

bool stored_voice_name_taken(sqlite::Connection& connection, const std::string& display_name) {
  // Both sides are stripped and casefolded, so " Ada " clashes with "ADA". The name sits inside
  // the JSON payload, so each call decodes rows until one matches.
  const std::string wanted = unicode_text::casefold(unicode_text::strip(display_name));
  const auto rows = connection.execute("SELECT id, payload_json FROM voice_assets").fetchall();
  for (const auto& row : rows) {
    const auto payload = json_load(row.optional_text("payload_json"));
    if (!payload) {
      log::get()->warn("store.voice_json_undecodable voice_id={}", row.text("id"));
      continue;
    }
    if (unicode_text::casefold(unicode_text::strip(name_text(*payload))) == wanted) return true;
  }
  return false;
}

nlohmann::ordered_json SQLiteAssetsMetadataMixin::save_design_selection(
    const std::string& candidate_id, const std::string& fingerprint,
    const std::string& display_name, const std::function<nlohmann::ordered_json()>& build_asset) {
  return in_store_frame([&](sqlite::Connection& connection) {
    // Takes the write lock before the first read, so no other writer can add this candidate or
    // name between the checks and the inserts.
    connection.execute("BEGIN IMMEDIATE");
    const auto receipt = connection
                             .execute(
                                 "SELECT candidate_id, fingerprint, voice_id FROM "
                                 "voice_design_selections WHERE candidate_id = ?",
                                 {candidate_id})
                             .fetchone();
    if (receipt) {
      // The fingerprint tells a repeat from a changed request: the same one returns the stored
      // voice without calling build_asset, a different one is refused.
      if (receipt->text("fingerprint") != fingerprint) {
        throw selection_error("candidate_save_conflict",
                              "Candidate was saved with different metadata.",
                              "Query the saved voice; edit its metadata separately.");
      }
      return receipt_voice(connection, receipt->text("voice_id"));
    }
    if (stored_voice_name_taken(connection, display_name)) {
      throw selection_error("voice_duplicate_name", "Voice name already exists in Voice Library.",
                            "Choose a different voice name.");
    }
    // Runs only after both checks pass and with the write lock held, so a slow callback delays
    // other writers. The record needs string values for id and created_at; otherwise at or get
    // throws before anything is inserted.
    nlohmann::ordered_json record = build_asset();
    const std::string voice_id = record.at("id").get<std::string>();
    const std::string created_at = record.at("created_at").get<std::string>();
    connection.execute(
        "INSERT INTO voice_assets (id, source_type, created_at, updated_at, payload_json) "
        "VALUES (?, ?, ?, ?, ?)",
        {voice_id, "designed", created_at, created_at, json_dump(record).value_or("null")});
    // Shares the transaction with the voice row, so a receipt is not committed without the voice
    // it names.
    connection.execute(
        "INSERT INTO voice_design_selections (candidate_id, fingerprint, voice_id) VALUES (?, ?, "
        "?)",
        {candidate_id, fingerprint, voice_id});
    return record;
  });
}

}  // namespace ondara::sidecar::persistence
