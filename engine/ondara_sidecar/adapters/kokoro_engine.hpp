#pragma once
// The Kokoro speech engine: model id, record, adapter and the voices a Kokoro model offers.

#include <set>
#include <string>

#include "ondara_sidecar/adapters/tts.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char KOKORO_MODEL_ID[] = "kokoro";

struct KokoroConfig {
  std::string model;
  std::string voice;
  std::string lang_code;

  std::string to_text() const;
  bool operator==(const KokoroConfig&) const = default;
};

class MLXAudioKokoroTTSAdapter final : public TTSAdapter {
 public:
  explicit MLXAudioKokoroTTSAdapter(KokoroConfig config);

  const KokoroConfig& config() const { return config_; }
  TTSResult generate(const TTSRequest& request) override;
  std::string config_text() const override { return config_.to_text(); }

 private:
  KokoroConfig config_;
};

// "default" and "af_heart", plus the stem of every regular "*.safetensors" file in the "voices"
// folder of the model's local source (a local path reference, or the hub snapshot that the
// cache's refs/main names). Filesystem failures while listing the folder propagate.
std::set<std::string> kokoro_supported_voices(const std::string& model);

}  // namespace ondara::sidecar::adapters
