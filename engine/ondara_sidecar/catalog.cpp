#include "ondara_sidecar/catalog.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ondara_sidecar/adapters/kokoro_engine.hpp"
#include "ondara_sidecar/file_identity.hpp"
#include "ondara_sidecar/languages.hpp"
#include "ondara_sidecar/model_places.hpp"
#include "ondara_sidecar/paths.hpp"
#include "ondara_sidecar/registry.hpp"
#include "ondara_sidecar/runtime_features.hpp"
#include "ondara_sidecar/support/path_watch.hpp"

namespace ondara::sidecar::catalog {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

struct CatalogModel {
  const char* id;
  const char* task;
  std::string config::SidecarConfig::*model_ref;
};

constexpr std::array<CatalogModel, 12> kModels = {{
    {"kokoro", "tts.speech", &config::SidecarConfig::kokoro_model},
    {"chatterbox-turbo", "tts.speech", &config::SidecarConfig::chatterbox_turbo_model},
    {"qwen3-tts", "tts.speech", &config::SidecarConfig::qwen3_tts_model},
    {"chatterbox-multilingual", "tts.speech",
     &config::SidecarConfig::chatterbox_multilingual_model},
    {"omnivoice", "tts.speech", &config::SidecarConfig::omnivoice_model},
    {"voxcpm", "tts.speech", &config::SidecarConfig::voxcpm_model},
    {"qwen3-tts-custom-voice", "tts.speech", &config::SidecarConfig::qwen3_tts_custom_voice_model},
    {"qwen3-tts-voice-design", "tts.voice_design",
     &config::SidecarConfig::qwen3_tts_voice_design_model},
    {"whisper", "stt.transcribe", &config::SidecarConfig::whisper_model},
    {"qwen3-asr", "stt.transcribe", &config::SidecarConfig::qwen3_asr_model},
    {"qwen3-forced-aligner", "stt.align", &config::SidecarConfig::qwen3_aligner_model},
    {"chatterbox-vc", "audio.voice_swap", &config::SidecarConfig::chatterbox_swap_model},
}};

bool is_local_reference(const std::string& model_ref) {
  return !model_ref.empty() && (model_ref[0] == '/' || model_ref[0] == '~' || model_ref[0] == '.');
}

using file_identity::FileIdentity;

// Every path one build looked at, with its identity at that moment. Each path is watched before
// it is looked at, so a change made after the look is noticed; where a watch cannot be set the
// identities are compared instead.
class Looks {
 public:
  Looks() : started_ns_(file_identity::file_clock_ns()) {}

  const FileIdentity& look(const fs::path& path) {
    if (watch_.usable()) watch_.add(path);
    seen_.emplace_back(path, file_identity::of_path(path));
    if (!file_identity::settled(seen_.back().second, started_ns_)) settled_ = false;
    return seen_.back().second;
  }
  bool is_folder(const fs::path& path) { return look(path).folder; }

  // True while every path still has the identity it had, and none had changed just before.
  bool unchanged() const {
    if (!settled_) return false;
    if (watch_.usable()) return watch_.unchanged();
    return std::all_of(seen_.begin(), seen_.end(), [](const auto& seen) {
      return file_identity::of_path(seen.first) == seen.second;
    });
  }

 private:
  std::int64_t started_ns_;
  bool settled_ = true;
  std::vector<std::pair<fs::path, FileIdentity>> seen_;
  path_watch::PathWatch watch_;
};

fs::path hub_repository_folder(const fs::path& cache_root, const std::string& repository) {
  const auto slash = repository.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == repository.size()) return {};
  return cache_root /
         ("models--" + repository.substr(0, slash) + "--" + repository.substr(slash + 1));
}

// The snapshot the registry's rule resolves. Every path that rule reads is looked at, so a
// changed ref, an added or removed snapshot folder shows as a changed identity.
std::optional<fs::path> hub_snapshot(const std::string& model_ref, const fs::path& repo_dir,
                                     Looks& looks) {
  // A repository not in the cache needs no further look (nor one per request to keep it).
  if (repo_dir.empty() || !looks.is_folder(repo_dir)) return {};
  const fs::path snapshots = repo_dir / "snapshots";
  looks.look(repo_dir / "refs" / "main");
  if (looks.is_folder(snapshots)) {
    std::error_code error;
    for (fs::directory_iterator it(snapshots, error), end; !error && it != end;
         it.increment(error)) {
      looks.look(it->path());
    }
  }
  return registry::resolve_cached_model_path(model_ref);
}

// Where the entry of `model_ref` starts looking: the local folder, or the hub repository's
// folder in the model cache (empty for a malformed repository name).
fs::path start_path(const std::string& model_ref, const fs::path& cache_root) {
  if (is_local_reference(model_ref)) return paths::expand_user(model_ref);
  return hub_repository_folder(cache_root, model_ref);
}

std::optional<fs::path> local_snapshot(const std::string& model_ref, const fs::path& start,
                                       Looks& looks) {
  if (is_local_reference(model_ref)) {
    return looks.is_folder(start) ? std::optional(start) : std::nullopt;
  }
  return hub_snapshot(model_ref, start, looks);
}

// A snapshot's config.json, when it has one, must be readable JSON.
void check_snapshot_config(const fs::path& snapshot, Looks& looks) {
  const fs::path config_file = snapshot / "config.json";
  if (!looks.look(config_file).present) return;
  std::ifstream in(config_file, std::ios::binary);
  if (!in || !nlohmann::json::accept(in)) {
    throw std::runtime_error("model snapshot config is not valid JSON: " + config_file.string());
  }
}

ordered_json readiness(bool installed, const ordered_json& extra_issues = ordered_json::array()) {
  ordered_json issues = ordered_json::array();
  if (!installed) {
    issues.push_back({{"code", "model_not_downloaded"},
                      {"message", "The model is not in the local model cache."},
                      {"suggestion", "Download the model, then try again."}});
  }
  for (const auto& issue : extra_issues) issues.push_back(issue);
  const bool not_downloaded = std::any_of(issues.begin(), issues.end(), [](const auto& issue) {
    return issue["code"] == "model_not_downloaded";
  });
  const char* status = issues.empty()   ? "ready"
                       : not_downloaded ? "model_not_downloaded"
                                        : "runtime_dependency_missing";
  return {{"ready", issues.empty()}, {"status", status}, {"issues", std::move(issues)}};
}

// Kokoro's voices (its model's and the configured one, sorted) and its missing components. The
// voices folder and every module search folder join the looks, so a voice file or a marker
// added or removed shows at the next build.
struct KokoroExtras {
  ordered_json voices = ordered_json::array();
  ordered_json issues = ordered_json::array();
};

KokoroExtras kokoro_extras(const config::SidecarConfig& config, Looks& looks) {
  KokoroExtras extras;
  looks.look(fs::path(model_places::resolve_runtime_model_source(config.kokoro_model).path) /
             "voices");
  for (const std::string& entry : runtime_features::module_search_path().entries()) {
    looks.look(entry);
  }
  std::set<std::string> voices = adapters::kokoro_supported_voices(config.kokoro_model);
  voices.insert(config.kokoro_voice);
  for (const std::string& voice : voices) extras.voices.push_back(voice);
  for (const auto& issue : adapters::collect_kokoro_runtime_dependency_issues(
           languages::model_declared_languages(adapters::KOKORO_MODEL_ID))) {
    extras.issues.push_back(issue.to_json());
  }
  return extras;
}

// The runtime management descriptor of the model's registry entry (null for bundled runtimes).
ordered_json runtime_management(const char* model_id) {
  const registry::RegistryEntry* entry = registry::find_entry(model_id);
  if (entry == nullptr) return nullptr;
  return runtime_features::runtime_management_descriptor_for_entry(entry->runtime_attributes());
}

ordered_json model_entry(const CatalogModel& model, const std::string& model_ref,
                         const fs::path& start, const config::SidecarConfig& config, Looks& looks) {
  const std::optional<fs::path> snapshot = local_snapshot(model_ref, start, looks);
  if (snapshot) check_snapshot_config(*snapshot, looks);
  const char* status = snapshot ? "available" : "not_downloaded";
  const ordered_json local_path = snapshot ? ordered_json(snapshot->string()) : nullptr;
  const bool kokoro = std::string_view(model.id) == adapters::KOKORO_MODEL_ID;
  const KokoroExtras extras = kokoro ? kokoro_extras(config, looks) : KokoroExtras{};
  ordered_json entry = {{"id", model.id},
                        {"task", model.task},
                        {"status", status},
                        {"model_ref", model_ref},
                        {"active_variant", model_ref},
                        {"local_path", local_path},
                        {"variants", ordered_json::array({{{"model_ref", model_ref},
                                                           {"display_name", model_ref},
                                                           {"status", status},
                                                           {"local_path", local_path}}})},
                        {"runtime_readiness", readiness(snapshot.has_value(), extras.issues)},
                        {"runtime_management", runtime_management(model.id)}};
  if (kokoro) entry["voices"] = extras.voices;
  const registry::RegistryEntry* registered = registry::find_entry(model.id);
  entry["capability_tags"] = registered ? registered->capability_tags : std::vector<std::string>{};
  return entry;
}

}  // namespace

fs::path model_cache_root() { return registry::_hf_cache_dir(); }

namespace {

// The last catalogue built, with what it was built from: each entry's model reference and
// starting folder (configuration and environment), and every path the build looked at. The
// check runs outside the lock; two requests that both find it stale both build.
class CatalogueCache {
 public:
  std::shared_ptr<const ordered_json> models(const config::SidecarConfig& config) {
    // Hub entries start in the cache root (one input); local ones at their own folder.
    const fs::path cache_root = model_cache_root();
    // What Kokoro's entry reads besides its snapshot: the configured voice, the search path.
    std::vector<std::string> search_path = runtime_features::module_search_path().entries();
    std::shared_ptr<const Built> last;
    {
      std::lock_guard lock(mutex_);
      last = built_;
    }
    if (last && last->inputs.current(config, cache_root, search_path) &&
        last->looks.unchanged()) {
      return {last, &last->models};
    }
    auto fresh = std::make_shared<Built>();
    Inputs& inputs = fresh->inputs;
    for (std::size_t i = 0; i < kModels.size(); ++i) {
      inputs.refs[i] = config.*kModels[i].model_ref;
      inputs.starts[i] = start_path(inputs.refs[i], cache_root);
    }
    inputs.cache_root = cache_root;
    inputs.kokoro_voice = config.kokoro_voice;
    inputs.search_path = std::move(search_path);
    for (std::size_t i = 0; i < kModels.size(); ++i) {
      fresh->models.push_back(
          model_entry(kModels[i], inputs.refs[i], inputs.starts[i], config, fresh->looks));
    }
    std::lock_guard lock(mutex_);
    built_ = fresh;
    return {fresh, &fresh->models};
  }

 private:
  // What a build read from the configuration and the environment.
  struct Inputs {
    std::array<std::string, kModels.size()> refs;
    std::array<fs::path, kModels.size()> starts;
    fs::path cache_root;
    std::string kokoro_voice;
    std::vector<std::string> search_path;

    // Whether the configuration and environment give the same now; compared in place.
    bool current(const config::SidecarConfig& config, const fs::path& root,
                 const std::vector<std::string>& entries) const {
      if (root.native() != cache_root.native() || config.kokoro_voice != kokoro_voice ||
          entries != search_path) {
        return false;
      }
      for (std::size_t i = 0; i < kModels.size(); ++i) {
        const std::string& model_ref = config.*kModels[i].model_ref;
        if (model_ref != refs[i]) return false;
        // A local folder may depend on the home folder ("~/...").
        if (is_local_reference(model_ref) &&
            start_path(model_ref, root).native() != starts[i].native()) {
          return false;
        }
      }
      return true;
    }
  };
  struct Built {
    Inputs inputs;
    Looks looks;
    ordered_json models = ordered_json::array();
  };

  std::mutex mutex_;
  std::shared_ptr<const Built> built_;
};

CatalogueCache& catalogue_cache() {
  static CatalogueCache cache;
  return cache;
}

}  // namespace

ordered_json build_models(const config::SidecarConfig& config) {
  return *catalogue_cache().models(config);
}

std::shared_ptr<const ordered_json> shared_models(const config::SidecarConfig& config) {
  return catalogue_cache().models(config);
}

ordered_json build_agent_capabilities(const config::SidecarConfig& config,
                                      const ordered_json& models) {
  return {
      {"object", "agent_manifest"},
      {"service", "Ondara"},
      {"configured", {{"tts_adapter", config.tts_adapter}, {"stt_adapter", config.stt_adapter}}},
      {"models", models}};
}

}  // namespace ondara::sidecar::catalog
