#include "ondara_sidecar/artifacts/protected_roots.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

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
    // Both readings of a folder set as "~name/...": the engine keeps it in the working folder,
    // a path key reads it in that account's home. Each form that resolves is protected.
    for (const bool expand : {true, false}) {
      try {
        fs::path root(expand ? project_blobs::normalized_path(folder.string())
                             : project_blobs::resolved_path(folder.string()));
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) {
          roots.push_back(std::move(root));
        }
      } catch (const std::system_error&) {
        // An unresolvable folder cannot be matched against resolved paths; it is left out.
      }
    }
  }
  return roots;
}

}  // namespace ondara::sidecar::protected_roots
