/*
 * Pins the hub client's cache to the managed folder, switches offline mode around model loads and
 * decides where a configured model is loaded from. All of it works through one shared environment
 * overlay, and the resolvers pin the cache before they look anything up. They differ in whether
 * the cache or a local path wins, and in whether a cached model is returned as its snapshot, as
 * the reference or as a path through the "hub" link.
 */
#include "ondara_sidecar/models/model_places.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/support/env_overlay.hpp"
#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::model_places {
namespace fs = std::filesystem;
namespace {

constexpr const char* kHubOffline = "HF_HUB_OFFLINE";
constexpr const char* kTransformersOffline = "TRANSFORMERS_OFFLINE";

env_overlay::EnvOverlay& overlay() { return env_overlay::env_overlay(); }

// An unset variable and one set to empty text both leave value empty; only was_set tells put_back
// whether to set or to unset.
void remember(const char* name, std::string& value, bool& was_set) {
  const auto current = overlay().get(name);
  was_set = current.has_value();
  value = current.value_or("");
}

void put_back(const char* name, const std::string& value, bool was_set) {
  if (was_set) {
    overlay().set(name, value);
  } else {
    overlay().unset(name);
  }
}

// The input read as a path, "~" expanded; the empty text is the current folder.
fs::path as_path(const std::string& text) {
  return text.empty() ? fs::path(".") : paths::expand_user(text);
}

// Only a missing entry (or a missing folder on the way) answers false; any other failure, a link
// loop or a folder that cannot be searched, reaches the caller as a filesystem_error.
bool exists_following_links(const fs::path& path) { return fs::exists(path); }

fs::path _compat_hf_hub_path() { return registry::hf_cache_dir() / "hub"; }

// The folder through which compatible paths are built: the link "hub" (made on first need), or
// the cache folder itself when no link can be made there.
fs::path _ensure_hf_hub_compat_symlink() {
  // The link points to its own folder, so "hub/x" and "x" name the same entry and nothing is
  // copied.
  const fs::path link = _compat_hf_hub_path();
  if (exists_following_links(link)) return link;
  std::error_code error;
  fs::create_directory_symlink(".", link, error);
  // file_exists counts as success because another process may have made the link since the check
  // above.
  if (!error || error == std::errc::file_exists) return link;
  return registry::hf_cache_dir();
}

}  // namespace

void ensure_managed_hf_cache_environment() {
  const fs::path cache = registry::hf_cache_dir();
  // The cache folder is named outright because the hub client would otherwise look in "hub" under
  // HF_HOME.
  overlay().set("HUGGINGFACE_HUB_CACHE", cache.string());
  overlay().set("HF_HUB_CACHE", cache.string());
  overlay().set("HF_HOME", cache.parent_path().string());
}

bool detail::_env_truthy(const std::string& name, bool default_value) {
  const auto value = overlay().get(name);
  // The default is for an absent variable only; one set to "no" gives false even when the default
  // is true.
  return value ? env_overlay::is_truthy(*value) : default_value;
}

bool runtime_offline_enabled() { return detail::_env_truthy("ONDARA_RUNTIME_OFFLINE", true); }

RuntimeModelLoadEnvironment::RuntimeModelLoadEnvironment() {
  ensure_managed_hf_cache_environment();
  // Saved before the switches are written, or the destructor would put back the "1" set here. This
  // is done even when not offline, because the destructor asks again and may then need the values.
  remember(kHubOffline, saved_hub_offline_, hub_offline_was_set_);
  remember(kTransformersOffline, saved_transformers_offline_, transformers_offline_was_set_);
  if (runtime_offline_enabled()) {
    overlay().set(kHubOffline, "1");
    overlay().set(kTransformersOffline, "1");
  }
}

// Also runs when the load throws. While the engine stays offline, nested scopes unwind in order:
// the inner one puts back the outer one's "1", the outer one the original value.
RuntimeModelLoadEnvironment::~RuntimeModelLoadEnvironment() {
  if (!runtime_offline_enabled()) return;
  put_back(kHubOffline, saved_hub_offline_, hub_offline_was_set_);
  put_back(kTransformersOffline, saved_transformers_offline_, transformers_offline_was_set_);
}

child_process::Environment explicit_download_environment() {
  ensure_managed_hf_cache_environment();
  return child_process::with_overrides(child_process::inherited_environment(),
                                       {{kHubOffline, "0"}, {kTransformersOffline, "0"}});
}

ModelSource resolve_runtime_model_source(const std::string& model_ref_or_path) {
  ensure_managed_hf_cache_environment();
  // The cache wins over a folder of the same name under the current one, the reverse of the two
  // resolvers below.
  if (const auto cached = registry::resolve_cached_model_path(model_ref_or_path)) {
    return {cached->string(), "local_cache"};
  }
  const fs::path local = as_path(model_ref_or_path);
  if (exists_following_links(local)) return {local.string(), "local_path"};
  return {model_ref_or_path, "model_ref"};
}

ModelSource resolve_managed_model_reference(const std::string& model_ref_or_path) {
  ensure_managed_hf_cache_environment();
  const fs::path local = as_path(model_ref_or_path);
  if (exists_following_links(local)) return {local.string(), "local_path"};
  // The look-up only decides the label; the caller gets the reference, not the snapshot's path.
  if (registry::resolve_cached_model_path(model_ref_or_path)) {
    return {model_ref_or_path, "managed_model_ref"};
  }
  return {model_ref_or_path, "model_ref"};
}

ModelSource resolve_compatible_cached_model_path(const std::string& model_ref_or_path) {
  ensure_managed_hf_cache_environment();
  const fs::path local = as_path(model_ref_or_path);
  if (exists_following_links(local)) return {local.string(), "local_path"};
  const auto snapshot = registry::resolve_managed_cached_model_path(model_ref_or_path);
  if (!snapshot) return {model_ref_or_path, "model_ref"};
  const ModelSource plain{snapshot->string(), "local_cache"};
  std::error_code error;
  // Links are resolved on both sides because the comparison below goes by path components. A
  // failure yields the plain snapshot path instead of an exception.
  const fs::path cache_root = fs::canonical(registry::hf_cache_dir(), error);
  if (error) return plain;
  const fs::path real_snapshot = fs::canonical(*snapshot, error);
  if (error) return plain;
  // The cache root must be a proper ancestor of the snapshot.
  const auto [root_end, snapshot_at] = std::mismatch(cache_root.begin(), cache_root.end(),
                                                     real_snapshot.begin(), real_snapshot.end());
  // Whole components are compared, so "/data/hf-cache2" does not count as inside "/data/hf-cache".
  if (root_end != cache_root.end() || snapshot_at == real_snapshot.end()) return plain;
  const fs::path compat_root = _ensure_hf_hub_compat_symlink();
  if (compat_root == cache_root) return plain;
  const fs::path relative = real_snapshot.lexically_relative(cache_root);
  if (relative.empty()) return plain;
  // With the cache at "/data/hf-cache", the snapshot "/data/hf-cache/models--a--b/snapshots/c"
  // comes back as "/data/hf-cache/hub/models--a--b/snapshots/c".
  return {(compat_root / relative).string(), "local_cache_compat"};
}

}  // namespace ondara::sidecar::model_places
