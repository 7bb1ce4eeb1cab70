#pragma once
// The engine configuration: which model, voice and language each engine family uses.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ondara::sidecar::config {

struct SidecarConfig {
  std::string tts_adapter;
  std::string stt_adapter;
  std::string voice_swap_adapter;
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
  std::string chatterbox_swap_model;
  std::string onboard_textai_model;
  bool qwen3_alignment_enabled = false;
  // Which engine families are switched on.
  bool kokoro_enabled = true;
  bool chatterbox_turbo_enabled = true;
  bool chatterbox_multilingual_enabled = true;
  bool omnivoice_enabled = true;
  bool voxcpm_enabled = true;
  bool qwen3_tts_base_enabled = true;
  bool qwen3_tts_custom_voice_enabled = true;
  bool qwen3_tts_voice_design_enabled = true;
  bool qwen3_asr_enabled = true;
  bool whisper_enabled = true;
  bool chatterbox_swap_enabled = true;
  bool onboard_textai_effective_enabled = false;

  // Whether the Qwen3-TTS model with this id ("qwen3-tts", "qwen3-tts-custom-voice",
  // "qwen3-tts-voice-design") is switched on; false for any other id.
  bool qwen3_tts_enabled(std::string_view model_id) const;

  bool operator==(const SidecarConfig&) const = default;
};

// The configuration as it stands now: every field from its ONDARA_* variable (ONDARA_ and the
// field name in capitals; ONDARA_QWEN3_ENABLE_ALIGNMENT for the alignment switch,
// ONDARA_QWEN3_TTS_ENABLED for the base Qwen3-TTS model, ONDARA_ONBOARD_TEXTAI_ENABLED for the
// local text model) when that is not blank, else its built-in default. A switch is on for "1",
// "true", "yes" or "on" (any case) and off for any other text. Read anew on every call.
SidecarConfig load_config();

// The same configuration, kept: the same object while the environment's ONDARA_* entries stay
// the same, checked on every call without reading any variable anew.
std::shared_ptr<const SidecarConfig> kept_config();

// Field name -> value, in declaration order.
nlohmann::ordered_json to_json(const SidecarConfig& config);

}  // namespace ondara::sidecar::config
