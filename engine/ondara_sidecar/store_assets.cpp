#include "ondara_sidecar/store_assets.hpp"

#include "ondara_sidecar/log.hpp"
#include "ondara_sidecar/store_records.hpp"

namespace ondara::sidecar::persistence {

VoiceAssets SQLiteAssetsMetadataMixin::load_voice_assets(
    const std::optional<std::string>& source_type) {
  std::string sql = "SELECT id, payload_json FROM voice_assets";
  std::vector<sqlite::Value> params;
  if (source_type) {
    sql += " WHERE source_type = ?";
    params.emplace_back(*source_type);
  }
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
  const std::string payload_text = json_dump(payload).value_or("null");
  in_store_frame([&](sqlite::Connection& connection) {
    connection.execute("BEGIN IMMEDIATE");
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
    return connection.changes() > 0;
  });
}

}  // namespace ondara::sidecar::persistence
