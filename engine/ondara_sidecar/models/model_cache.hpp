#pragma once
// Where the managed model cache lies. The hub client reads it by default and the model
// registry looks for cached weights in it.

#include <filesystem>

namespace ondara::sidecar::model_cache {

// The managed model cache: ONDARA_MODEL_CACHE_ROOT ("~" expanded, without a trailing "/" or
// empty parts), else "~/.ondara/models/hf-cache", so HF_HOME is "~/.ondara/models". Hub
// repositories lie directly in it as "models--<org>--<name>/snapshots/<commit>".
std::filesystem::path hf_cache_dir();

}  // namespace ondara::sidecar::model_cache
