#pragma once
// The providers the application hands its routes: each call answers from the configuration of
// that moment. The adapter providers keep the set they built last and return that very set while
// its inputs are unchanged; on a rebuild, instances whose own key did not change are carried over.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/adapters/stt.hpp"
#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/adapters/voice_swap.hpp"
#include "ondara_sidecar/agent/catalog.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/support/kept_value.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::app_providers {

// Catalogue model id -> the configuration fields that select and parametrise its adapter.
extern const std::vector<std::pair<std::string, std::vector<std::string>>> ADAPTER_CONFIG_FIELDS;

// Fingerprints and keys are JSON arrays standing for tuples; null stands for "absent".
using AdapterKeys = std::map<std::string, nlohmann::ordered_json>;

// [model_ref] for a reference that is not a local path (it does not begin with "/", "~" or
// "."); [resolved path, device, inode, mtime in ns] for a local path whose status can be read;
// [model_ref, null] otherwise. File contents are never read.
nlohmann::ordered_json adapter_source_fingerprint(const std::string& model_ref);

// [status, active variant, sorted variant keys, variant sources, local path source, readiness
// status] of one catalogue entry; never fails on missing members.
nlohmann::ordered_json adapter_model_fingerprint(const nlohmann::ordered_json& model);

// What the providers build from; tests inject their own.
struct Builders {
  std::function<std::shared_ptr<const config::SidecarConfig>()> load_config = config::kept_config;
  std::function<std::shared_ptr<const nlohmann::ordered_json>(const config::SidecarConfig&)>
      build_models = catalog::shared_models;
  std::function<adapters::TTSAdapters(const config::SidecarConfig&)> build_tts_adapters =
      service::build_tts_adapters;
  std::function<adapters::STTAdapters(const config::SidecarConfig&)> build_stt_adapters =
      service::build_stt_adapters;
  std::function<adapters::VoiceSwapAdapters(const config::SidecarConfig&)>
      build_voice_swap_adapters = service::build_voice_swap_adapters;
};

namespace detail {
template <class Adapters>
struct AdapterCache {
  std::shared_ptr<const Adapters> adapters;  // absent until the first build
  AdapterKeys keys;
  std::optional<std::string> selection;
};
}  // namespace detail

// One per application. Safe to call from any thread; the adapter providers serialise on one
// reentrant lock, so a set is never built twice at once.
class Providers {
 public:
  explicit Providers(Builders builders = {});
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;

  config::SidecarConfig current_config() const;
  nlohmann::ordered_json current_models(const OptionalConfig& config = std::nullopt) const;
  // The catalogue without a copy of the list.
  std::shared_ptr<const nlohmann::ordered_json> current_models_shared(
      const OptionalConfig& config = std::nullopt) const;
  // The agent manifest, built anew from the catalogue and the voices at every call.
  std::shared_ptr<const nlohmann::ordered_json> current_agent_manifest(
      const OptionalConfig& config = std::nullopt) const;
  // The voice catalogue; built again only when the configuration or the voice sources changed.
  nlohmann::ordered_json current_voices(const OptionalConfig& config = std::nullopt) const;
  // Model id -> adapter key for the catalogue entries whose task begins with `task_prefix`.
  AdapterKeys current_adapter_keys(const config::SidecarConfig& current,
                                   std::string_view task_prefix) const;

  std::shared_ptr<const adapters::TTSAdapters> current_tts_adapters(
      const OptionalConfig& config = std::nullopt);
  std::shared_ptr<const adapters::STTAdapters> current_stt_adapters(
      const OptionalConfig& config = std::nullopt);
  // Rebuilt on any configuration change; nothing is carried over.
  std::shared_ptr<const adapters::VoiceSwapAdapters> current_voice_swap_adapters(
      const OptionalConfig& config = std::nullopt);

  service::VoicesByModel current_voices_by_model(const OptionalConfig& config = std::nullopt) const;
  service::ModelRefsByModel current_model_refs_by_model(
      const OptionalConfig& config = std::nullopt) const;
  // Ids of the catalogue entries whose task is exactly "tts.speech".
  std::set<std::string> current_speech_model_ids(const OptionalConfig& config = std::nullopt) const;

 private:
  config::SidecarConfig resolve(const OptionalConfig& config) const;

  Builders builders_;
  std::recursive_mutex adapter_cache_lock_;
  detail::AdapterCache<adapters::TTSAdapters> tts_cache_;
  detail::AdapterCache<adapters::STTAdapters> stt_cache_;
  std::shared_ptr<const adapters::VoiceSwapAdapters> cached_voice_swap_adapters_;
  std::optional<config::SidecarConfig> cached_voice_swap_config_;

  // The last voice catalogue with what it was built from.
  struct VoicesSources {
    config::SidecarConfig config;
    voices::VoiceSourceStamp sources;
    bool operator==(const VoicesSources&) const = default;
  };
  mutable support::KeptValue<VoicesSources, nlohmann::ordered_json> kept_voices_;
};

}  // namespace ondara::sidecar::app_providers
