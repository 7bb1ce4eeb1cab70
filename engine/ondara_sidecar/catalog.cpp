#include "ondara_sidecar/catalog.hpp"

#include <array>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "ondara_sidecar/paths.hpp"
#include "ondara_sidecar/registry.hpp"
#include "ondara_sidecar/runtime_features.hpp"

namespace ondara::sidecar::catalog {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

struct CatalogModel {
  const char* id;
  const char* task;
  std::string config::SidecarConfig::*model_ref;
};

constexpr std::array<CatalogModel, 11> kModels = {{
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
}};

bool is_local_reference(const std::string& model_ref) {
  return !model_ref.empty() && (model_ref[0] == '/' || model_ref[0] == '~' || model_ref[0] == '.');
}

bool is_folder(const fs::path& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

std::optional<fs::path> local_snapshot(const std::string& model_ref) {
  if (is_local_reference(model_ref)) {
    const fs::path path = paths::expand_user(model_ref);
    return is_folder(path) ? std::optional(path) : std::nullopt;
  }
  return registry::resolve_cached_model_path(model_ref);
}

// A snapshot's config.json, when it has one, must be readable JSON.
void check_snapshot_config(const fs::path& snapshot) {
  const fs::path config_file = snapshot / "config.json";
  std::error_code ignored;
  if (!fs::exists(config_file, ignored)) return;
  std::ifstream in(config_file, std::ios::binary);
  if (!in || !nlohmann::json::accept(in)) {
    throw std::runtime_error("model snapshot config is not valid JSON: " + config_file.string());
  }
}

ordered_json readiness(bool installed) {
  ordered_json issues = ordered_json::array();
  if (!installed) {
    issues.push_back({{"code", "model_not_installed"},
                      {"message", "The model is not in the local model cache."},
                      {"suggestion", "Download the model, then try again."}});
  }
  return {{"ready", installed},
          {"status", installed ? "ready" : "model_not_installed"},
          {"issues", std::move(issues)}};
}

// The runtime management descriptor of the model's registry entry (null for bundled runtimes).
ordered_json runtime_management(const char* model_id) {
  const registry::RegistryEntry* entry = registry::find_entry(model_id);
  if (entry == nullptr) return nullptr;
  return runtime_features::runtime_management_descriptor_for_entry(entry->runtime_attributes());
}

ordered_json model_entry(const CatalogModel& model, const config::SidecarConfig& config) {
  const std::string& model_ref = config.*model.model_ref;
  const std::optional<fs::path> snapshot = local_snapshot(model_ref);
  if (snapshot) check_snapshot_config(*snapshot);
  const char* status = snapshot ? "available" : "not_downloaded";
  const ordered_json local_path = snapshot ? ordered_json(snapshot->string()) : nullptr;
  return {{"id", model.id},
          {"task", model.task},
          {"status", status},
          {"model_ref", model_ref},
          {"active_variant", model_ref},
          {"local_path", local_path},
          {"variants", ordered_json::array({{{"model_ref", model_ref},
                                             {"display_name", model_ref},
                                             {"status", status},
                                             {"local_path", local_path}}})},
          {"runtime_readiness", readiness(snapshot.has_value())},
          {"runtime_management", runtime_management(model.id)}};
}

}  // namespace

fs::path model_cache_root() { return registry::_hf_cache_dir(); }

ordered_json build_models(const config::SidecarConfig& config) {
  ordered_json models = ordered_json::array();
  for (const CatalogModel& model : kModels) models.push_back(model_entry(model, config));
  return models;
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
