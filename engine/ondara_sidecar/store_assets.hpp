#pragma once
// The voice assets of the state store (table "voice_assets": one row per cloned or designed
// voice, its payload the voice's JSON form).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/store_contract.hpp"

namespace ondara::sidecar::persistence {

// Stored voice assets: the decoded payload objects, and the ids of rows whose payload is not
// the text of a JSON object (left out of `assets`).
struct VoiceAssets {
  std::vector<nlohmann::ordered_json> assets;
  std::vector<std::string> undecodable_ids;
};

class SQLiteAssetsMetadataMixin : public virtual SQLitePersistenceHost {
 public:
  // Every voice asset (only those of `source_type` when given), ordered by created_at (else
  // updated_at), then id. An undecodable payload is logged and listed, never a failure.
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
};

}  // namespace ondara::sidecar::persistence
