#pragma once
// The ids of the three Qwen3-TTS models.

namespace ondara::sidecar::adapters {

inline constexpr char QWEN3_TTS_MODEL_ID[] = "qwen3-tts";
inline constexpr char QWEN3_TTS_CUSTOM_VOICE_MODEL_ID[] = "qwen3-tts-custom-voice";
inline constexpr char QWEN3_TTS_VOICE_DESIGN_MODEL_ID[] = "qwen3-tts-voice-design";

}  // namespace ondara::sidecar::adapters
