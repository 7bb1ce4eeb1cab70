#pragma once
// The model catalogue and the agent manifest built from it.

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "ondara_sidecar/config.hpp"

namespace ondara::sidecar::catalog {

// The managed model cache: ONDARA_MODEL_CACHE_ROOT, else "models/hf-cache" in the product folder.
// Hub repositories lie in it as "models--<org>--<name>/snapshots/<commit>".
std::filesystem::path model_cache_root();

// One entry per model the engine knows: id, task, status ("installed" when the configured
// model's snapshot folder exists, else "not_installed"), model_ref, active_variant, local_path
// (the snapshot folder or null), variants, runtime_readiness and runtime_management (the
// runtime descriptor of its registry entry, or null). A snapshot whose config.json cannot be
// parsed raises std::runtime_error. The last catalogue is kept and given again while the model
// references, the cache root and the identity of every file and folder the build looked at are
// unchanged, so a change another process makes shows at the next call.
nlohmann::ordered_json build_models(const config::SidecarConfig& config);
// The same catalogue without a copy: the kept one is handed out while it stays current, so an
// unchanged catalogue is the same object at every call.
std::shared_ptr<const nlohmann::ordered_json> shared_models(const config::SidecarConfig& config);

// The agent manifest: the configured engines and the catalogue.
nlohmann::ordered_json build_agent_capabilities(const config::SidecarConfig& config,
                                                const nlohmann::ordered_json& models);

}  // namespace ondara::sidecar::catalog
