#pragma once
// The storage management routes, the clearing of local generated data and the guarded deletion
// of files named in the database.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_storage_routes(http::Application& app);

// The two request bodies, checked by the shared field reader (422 invalid_request otherwise):
// both day counts required JSON integers in 0..3650, the flag a JSON boolean; other keys
// ignored.
struct DiskKeepRulesUpdateRequest {
  std::int64_t audit_retention_days = 0;
  std::int64_t history_retention_days = 0;
};
DiskKeepRulesUpdateRequest _disk_keep_rules_update(http::Request& request);
bool _history_rules_update(http::Request& request);

// POST /v1/storage/local-data/clear: refuses while generated work, an audiobook run, an
// audiobook export or a dialogue worker is active; then empties the project tables in one
// transaction and deletes generated jobs, artifacts, files, designed and cloned voices and
// temporary files. The ten-key result.
nlohmann::ordered_json clear_local_generated_data(http::Request& request);

// Guarded deletion.

// True when the path, "~" expanded and links followed, is a regular file strictly below one of
// the allowed roots and was removed (relative to a descriptor of that root).
bool _safe_unlink(const std::filesystem::path& path,
                  const std::vector<std::filesystem::path>& allowed_roots);
// Each distinct path once, inside the artifact or voice-library folder; the count removed.
std::int64_t _delete_referenced_files(const std::vector<std::string>& paths);
// Designed and cloned voices only; the count deleted.
std::int64_t _delete_voice_assets(const std::vector<nlohmann::ordered_json>& records);
bool _is_relative_to(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace ondara::sidecar::routes
