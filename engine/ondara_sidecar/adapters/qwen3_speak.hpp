#pragma once
// The Qwen3-TTS speech engine: its model ids, preset speakers, configuration record and adapter.

#include <array>
#include <string>

#include "ondara_sidecar/adapters/tts.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char QWEN3_TTS_MODEL_ID[] = "qwen3-tts";
inline constexpr char QWEN3_TTS_CUSTOM_VOICE_MODEL_ID[] = "qwen3-tts-custom-voice";
inline constexpr char QWEN3_TTS_VOICE_DESIGN_MODEL_ID[] = "qwen3-tts-voice-design";

// The preset speakers of the custom voice model.
inline constexpr std::array<const char*, 9> QWEN3_TTS_SPEAKERS = {
    "Vivian", "Serena", "Uncle_Fu", "Dylan", "Eric", "Ryan", "Aiden", "Ono_Anna", "Sohee"};
inline constexpr char QWEN3_TTS_DEFAULT_SPEAKER[] = "Ryan";

struct Qwen3TTSConfig {
  std::string model;
  std::string mode;  // "base", "custom_voice" or "voice_design"
  std::string default_voice = QWEN3_TTS_DEFAULT_SPEAKER;
  std::string lang_code = "auto";

  std::string to_text() const;
  bool operator==(const Qwen3TTSConfig&) const = default;
};

// One type for the three Qwen3-TTS models, told apart by the record's mode. Streams.
class MLXAudioQwen3TTSAdapter final : public TTSAdapter {
 public:
  explicit MLXAudioQwen3TTSAdapter(Qwen3TTSConfig config);

  const Qwen3TTSConfig& config() const { return config_; }

  TTSResult generate(const TTSRequest& request) override;
  bool supports_stream() const override { return true; }
  support::Stream<TTSStreamChunk> generate_stream(const TTSRequest& request) override;
  std::string config_text() const override { return config_.to_text(); }

 private:
  Qwen3TTSConfig config_;
};

}  // namespace ondara::sidecar::adapters
