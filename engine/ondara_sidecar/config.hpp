#pragma once
// The engine configuration: which model, voice and language each engine family uses.

#include <nlohmann/json.hpp>
#include <string>

namespace ondara::sidecar::config {

struct SidecarConfig {
  std::string tts_adapter;
  std::string stt_adapter;
  std::string kokoro_model;
  std::string kokoro_voice;
  std::string kokoro_lang_code;
  std::string chatterbox_turbo_model;
  std::string chatterbox_turbo_lang;
  std::string chatterbox_multilingual_model;
  std::string chatterbox_multilingual_lang;
  std::string omnivoice_model;
  std::string omnivoice_lang;
  std::string voxcpm_model;
  std::string voxcpm_voice;
  std::string qwen3_tts_model;
  std::string qwen3_tts_custom_voice_model;
  std::string qwen3_tts_voice_design_model;
  std::string qwen3_tts_voice;
  std::string qwen3_tts_lang_code;
  std::string whisper_model;
  std::string qwen3_asr_model;
  std::string qwen3_aligner_model;
  bool qwen3_alignment_enabled = false;

  bool operator==(const SidecarConfig&) const = default;
};

// The configuration as it stands now: every field from its ONDARA_* variable (ONDARA_ and the
// field name in capitals; ONDARA_QWEN3_ENABLE_ALIGNMENT for the alignment switch) when that is
// not blank, else its built-in default. Read anew on every call.
SidecarConfig load_config();

// Field name -> value, in declaration order.
nlohmann::ordered_json to_json(const SidecarConfig& config);

}  // namespace ondara::sidecar::config
