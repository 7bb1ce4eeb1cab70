#include "ondara_sidecar/models/model_cache.hpp"

#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::model_cache {
namespace {

namespace fs = std::filesystem;

// The path without empty and "." components, so "/data/hf-cache/" and "/data//hf-cache" name
// "/data/hf-cache" and its parent is "/data". ".." stays: it is resolved only on disk.
fs::path without_empty_parts(const fs::path& path) {
  fs::path clean;
  for (const fs::path& part : path) {
    if (part.empty() || part == ".") continue;
    clean /= part;
  }
  return clean.empty() ? fs::path(".") : clean;
}

}  // namespace

fs::path hf_cache_dir() {
  if (auto root = paths::env_nonblank("ONDARA_MODEL_CACHE_ROOT")) {
    return without_empty_parts(paths::expand_user(*root));
  }
  return paths::home_dir() / ".ondara" / "models" / "hf-cache";
}

}  // namespace ondara::sidecar::model_cache
