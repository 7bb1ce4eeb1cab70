#include "ondara_sidecar/disk_census.hpp"

#include <system_error>

#include "ondara_sidecar/paths.hpp"
#include "ondara_sidecar/persistence.hpp"
#include "ondara_sidecar/project_blobs.hpp"
#include "ondara_sidecar/runtime_features.hpp"
#include "ondara_sidecar/voice_vault.hpp"

namespace ondara::sidecar::disk_census {
namespace fs = std::filesystem;
namespace {

// The variable's value ("~" expanded) when it is set and not empty, else `fallback`.
fs::path folder_from(const char* variable, const fs::path& fallback) {
  if (auto value = paths::env(variable); value && !value->empty()) {
    return paths::expand_user(*value);
  }
  return fallback;
}

fs::path factory_voice_staging_root() {
  return folder_from("ONDARA_FACTORY_VOICE_STAGING_DIR", paths::product_dir() / "factory-staging");
}

fs::path voice_library_root() { return voice_vault::voice_library_root(); }

fs::path runtime_root_path() { return runtime_features::runtime_root(); }

}  // namespace

std::vector<fs::path> _artifact_scan_protected_roots() {
  std::vector<fs::path> roots;
  for (const auto& folder :
       {factory_voice_staging_root(), persistence::state_root(), voice_library_root(),
        runtime_root_path(), project_blobs::audiobook_store_folder()}) {
    try {
      roots.emplace_back(project_blobs::normalized_path(folder.string()));
    } catch (const std::system_error&) {
      // An unresolvable folder cannot be matched against resolved paths; it is left out.
    }
  }
  return roots;
}

}  // namespace ondara::sidecar::disk_census
