/*
 * Lists the folders that an artifact scan has to leave alone, as resolved paths that can be
 * compared with resolved file paths.
 */
#include "ondara_sidecar/artifacts/protected_roots.hpp"

#include <system_error>

#include "ondara_sidecar/artifacts/project_blobs.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/data_folders.hpp"

namespace ondara::sidecar::protected_roots {
namespace fs = std::filesystem;

std::vector<fs::path> artifact_scan_protected_roots() {
  std::vector<fs::path> roots;
  for (const auto& folder : {data_folders::factory_voice_staging_root(), persistence::state_root(),
                             data_folders::voice_library_root(), runtime_features::runtime_root(),
                             project_blobs::audiobook_store_folder()}) {
    try {
      // normalized_path keeps missing parts, so a folder that does not exist yet is listed too. A
      // symbolic-link loop throws filesystem_error, a system_error, and costs only that one
      // folder.
      roots.emplace_back(project_blobs::normalized_path(folder.string()));
    } catch (const std::system_error&) {
      // An unresolvable folder cannot be matched against resolved paths; it is left out.
    }
  }
  return roots;
}

}  // namespace ondara::sidecar::protected_roots
