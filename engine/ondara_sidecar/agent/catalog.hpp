#pragma once
// Service catalog used by the sidecar.
//
// The model catalogue and the agent manifest built from it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/models/folder_sizes.hpp"
#include "ondara_sidecar/models/registry.hpp"

namespace ondara::sidecar::catalog {

// The media types the engine takes as input, taken once when the engine loads: audio, and for
// transcription audio then video. The model rows and the manifest list them.
extern const std::vector<std::string> SUPPORTED_AUDIO_INPUT_FORMATS;
extern const std::vector<std::string> SUPPORTED_TRANSCRIPTION_INPUT_FORMATS;

// The voice source types a voice conversion may target; the manifest lists them sorted.
extern const std::set<std::string> VC_TARGET_SOURCE_TYPES;

// The managed model cache: ONDARA_MODEL_CACHE_ROOT, else "~/.ondara/models/hf-cache".
// Hub repositories lie in it as "models--<org>--<name>/snapshots/<commit>".
std::filesystem::path model_cache_root();

// One entry per registry model, in registry order: the registry's descriptor with the model's
// request fields, runtime_management, runtime_readiness, and download/downloads when the
// download manager tracks one of its variants; every cached variant carries local_path and
// local_size_bytes. Built anew at every call; only the folder sizes are kept (folder_sizes).
nlohmann::ordered_json build_models(const config::SidecarConfig& config);
// The same, built anew, for callers that hand the list on without copying it; inside a
// ModelListScope of this thread, the list that scope built for an equal configuration.
std::shared_ptr<const nlohmann::ordered_json> shared_models(const config::SidecarConfig& config);

// One request's look-ups share one model list: while a scope lives, shared_models on its thread
// builds the list once per configuration and hands that same list to every later call. Scopes
// do not nest (an inner one is ignored); the list is dropped with the scope.
class ModelListScope {
 public:
  ModelListScope();
  ~ModelListScope();
  ModelListScope(const ModelListScope&) = delete;
  ModelListScope& operator=(const ModelListScope&) = delete;

 private:
  friend std::shared_ptr<const nlohmann::ordered_json> shared_models(
      const config::SidecarConfig& config);
  bool owner_;
  std::vector<std::pair<config::SidecarConfig, std::shared_ptr<const nlohmann::ordered_json>>>
      built_;
};

// The folder sizes the catalogue reports (folder_sizes).
using folder_sizes::_directory_size;
using folder_sizes::invalidate_directory_size_cache;

// Tip keys of the speech controls.
std::string _speed_tip(bool postprocess);
std::string _temperature_tip(std::string_view stable_word = "steadier",
                             std::string_view varied_word = "more varied");
std::string _top_p_tip(std::string_view focused_word = "more focused",
                       std::string_view broad_word = "broader");
std::string _repetition_penalty_tip();
std::string _steps_tip();
std::string _cfg_tip();
std::string _pace_tip();
std::string _exaggeration_tip();

// Request fields of the speech families (mode "base", "custom_voice" or "voice_design").
nlohmann::ordered_json _qwen3_tts_fields(const config::SidecarConfig& config,
                                         const registry::RegistryEntry& entry,
                                         const std::string& mode);
nlohmann::ordered_json _chatterbox_multilingual_fields(const config::SidecarConfig& config,
                                                       const registry::RegistryEntry& entry);
nlohmann::ordered_json _chatterbox_turbo_fields(const config::SidecarConfig& config,
                                                const registry::RegistryEntry& entry);
nlohmann::ordered_json _omnivoice_fields(const config::SidecarConfig& config,
                                         const registry::RegistryEntry& entry);

// The first registry entry of `model_id`, or null.
const registry::RegistryEntry* _entry_by_id(const std::string& model_id);

// {ready, status, issues} of `entry` for `active_variant`.
nlohmann::ordered_json _runtime_readiness(const registry::RegistryEntry& entry,
                                          const std::string& active_variant);

// Model selection over a catalogue list.
bool _model_runtime_ready(const nlohmann::ordered_json* model);
const nlohmann::ordered_json* _model_by_id(const nlohmann::ordered_json& models,
                                           const std::string& model_id);
std::string _default_model_for_task(const nlohmann::ordered_json& models, const std::string& task,
                                    const std::vector<std::string>& prefer_ids = {});
std::string _default_preset_voice(const nlohmann::ordered_json& models,
                                  const std::string& model_id);
nlohmann::ordered_json _recommended_tts_defaults(
    const nlohmann::ordered_json& models, const std::string& default_tts_model,
    const std::string& default_tts_voice,
    const std::vector<std::string>& reference_voice_asset_ids);
nlohmann::ordered_json _recommended_model_defaults(const nlohmann::ordered_json& models,
                                                   const std::string& model_id,
                                                   const std::string& model_key = "model");
// The ids of the voices that may be conversion targets, sorted.
std::vector<std::string> _voice_swap_target_voice_ids(const config::SidecarConfig& config);

// The four creative-audio capability entries (voice design, dialogue segments, voice clone,
// dialogue project).
nlohmann::ordered_json creative_audio_capabilities(const nlohmann::ordered_json& models);

// The agent manifest: service fields, the catalogue as `models` and the nine capability entries.
nlohmann::ordered_json build_agent_capabilities(const config::SidecarConfig& config,
                                                const nlohmann::ordered_json& models);

// Agent discovery view without embedded models[] or long voice enumerations.
//
// Adds a discovery block; std::invalid_argument when `manifest` is not an object.
nlohmann::ordered_json slim_agent_manifest(const nlohmann::ordered_json& manifest);
nlohmann::ordered_json _slim_capability(const nlohmann::ordered_json& capability);
nlohmann::ordered_json _slim_capability_input(const nlohmann::ordered_json& input);
nlohmann::ordered_json _slim_parameters(const nlohmann::ordered_json& parameters);
nlohmann::ordered_json _slim_parameter_value(const nlohmann::ordered_json& descriptor);
nlohmann::ordered_json _slim_voice_selection(const nlohmann::ordered_json& selection);

namespace detail {
// The parameter keys and the capability keys the slim manifest keeps.
extern const std::set<std::string> SLIM_PARAMETER_KEYS;
extern const std::set<std::string> SLIM_CAPABILITY_TOP_KEYS;
}  // namespace detail

}  // namespace ondara::sidecar::catalog
