#include "ondara_sidecar/models/model_cache.hpp"

#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::model_cache {

std::filesystem::path hf_cache_dir() {
  if (auto root = paths::env_nonblank("ONDARA_MODEL_CACHE_ROOT")) return paths::expand_user(*root);
  return paths::home_dir() / ".ondara" / "models" / "hf-cache";
}

}  // namespace ondara::sidecar::model_cache
