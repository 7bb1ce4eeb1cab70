#include "ondara_sidecar/service.hpp"

namespace ondara::sidecar::service {
namespace {

void add_reference(std::map<std::string, std::string>& refs, const nlohmann::ordered_json& item) {
  if (!item.is_object()) return;
  const auto ref = item.find("model_ref");
  const auto status = item.find("status");
  if (ref == item.end() || status == item.end()) return;
  if (!ref->is_string() || !status->is_string()) return;
  refs[ref->get<std::string>()] = status->get<std::string>();
}

}  // namespace

// No engine is built into this program yet: every builder returns an empty set.
adapters::TTSAdapters build_tts_adapters(const config::SidecarConfig&) { return {}; }
adapters::STTAdapters build_stt_adapters(const config::SidecarConfig&) { return {}; }
adapters::VoiceSwapAdapters build_voice_swap_adapters(const config::SidecarConfig&) { return {}; }

VoicesByModel voices_by_model(const config::SidecarConfig& config) {
  return {{"kokoro", {"af_heart", "default", config.kokoro_voice}},
          {"qwen3-tts-custom-voice", {config.qwen3_tts_voice}},
          {"voxcpm", {config.voxcpm_voice}}};
}

ModelRefsByModel model_refs_by_model(const nlohmann::ordered_json& models) {
  ModelRefsByModel result;
  if (!models.is_array()) return result;
  for (const auto& entry : models) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) continue;
    auto& refs = result[id->get<std::string>()];
    add_reference(refs, entry);
    const auto variants = entry.find("variants");
    if (variants == entry.end() || !variants->is_array()) continue;
    for (const auto& variant : *variants) add_reference(refs, variant);
  }
  return result;
}

}  // namespace ondara::sidecar::service
