#pragma once
// Where models are loaded from: the managed model cache pinned for the hub client and the model
// runtime, the hub's offline switch held on while a model loads (and off in an explicit
// download's child), and the three resolvers of a configured model reference or path. The hub
// variables live in the in-process environment overlay, never in the process environment.

#include <string>

#include "ondara_sidecar/support/child_process.hpp"

namespace ondara::sidecar::model_places {

// Sets HUGGINGFACE_HUB_CACHE and HF_HUB_CACHE to the managed model cache and HF_HOME to its
// parent, in the overlay.
void ensure_managed_hf_cache_environment();

// ONDARA_RUNTIME_OFFLINE, offline when unset.
bool runtime_offline_enabled();

namespace detail {
// The overlay's `name`: absent gives `default_value`; else whether the trimmed, lower-cased value
// is 1, true, yes or on.
bool _env_truthy(const std::string& name, bool default_value = false);
}  // namespace detail

// One model load: the cache pinned, and while the engine runs offline HF_HUB_OFFLINE and
// TRANSFORMERS_OFFLINE "1"; on leaving, when the engine still runs offline, both go back to what
// they were (removed when they were unset).
class RuntimeModelLoadEnvironment {
 public:
  RuntimeModelLoadEnvironment();
  ~RuntimeModelLoadEnvironment();
  RuntimeModelLoadEnvironment(const RuntimeModelLoadEnvironment&) = delete;
  RuntimeModelLoadEnvironment& operator=(const RuntimeModelLoadEnvironment&) = delete;

 private:
  std::string saved_hub_offline_;
  std::string saved_transformers_offline_;
  bool hub_offline_was_set_ = false;
  bool transformers_offline_was_set_ = false;
};

// The environment of a download the user asked for, which runs in a child process: the cache
// pinned first (ensure_managed_hf_cache_environment), then the engine's environment as children
// inherit it with HF_HUB_OFFLINE and TRANSFORMERS_OFFLINE "0". The overlay's offline switches
// are left alone, so a model load under way keeps its own.
child_process::Environment explicit_download_environment();

// Runs `load` inside a RuntimeModelLoadEnvironment and returns its result.
template <class Load>
auto runtime_model_load_environment(Load&& load) {
  RuntimeModelLoadEnvironment scope;
  return load();
}

// A resolved source: a path or the input text, and which case applied: "local_cache",
// "local_cache_compat", "local_path", "managed_model_ref" or "model_ref".
struct ModelSource {
  std::string path;
  std::string label;
};

// Cache first, then an existing local path, else the reference.
ModelSource resolve_runtime_model_source(const std::string& model_ref_or_path);
// An existing local path first, then the reference itself when the cache holds it.
ModelSource resolve_managed_model_reference(const std::string& model_ref_or_path);
// An existing local path first, then the cached snapshot seen through the link "hub" -> "." in
// the managed cache.
ModelSource resolve_compatible_cached_model_path(const std::string& model_ref_or_path);

}  // namespace ondara::sidecar::model_places
