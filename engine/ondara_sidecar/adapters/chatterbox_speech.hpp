#pragma once
// The Chatterbox speech engines (Turbo and Multilingual): model ids, records and adapters.

#include <string>

#include "ondara_sidecar/adapters/tts.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char CHATTERBOX_TURBO_MODEL_ID[] = "chatterbox-turbo";
inline constexpr char CHATTERBOX_MULTILINGUAL_MODEL_ID[] = "chatterbox-multilingual";

struct ChatterboxTurboConfig {
  std::string model = "mlx-community/chatterbox-turbo-fp16";
  std::string language = "en";

  std::string to_text() const;
  bool operator==(const ChatterboxTurboConfig&) const = default;
};

struct ChatterboxMultilingualConfig {
  std::string model = "mlx-community/chatterbox-multilingual-fp16";
  std::string language = "en";

  std::string to_text() const;
  bool operator==(const ChatterboxMultilingualConfig&) const = default;
};

class ChatterboxTurboTTSAdapter final : public TTSAdapter {
 public:
  explicit ChatterboxTurboTTSAdapter(ChatterboxTurboConfig config);

  const ChatterboxTurboConfig& config() const { return config_; }
  TTSResult generate(const TTSRequest& request) override;
  std::string config_text() const override { return config_.to_text(); }

 private:
  ChatterboxTurboConfig config_;
};

class ChatterboxMultilingualTTSAdapter final : public TTSAdapter {
 public:
  explicit ChatterboxMultilingualTTSAdapter(ChatterboxMultilingualConfig config);

  const ChatterboxMultilingualConfig& config() const { return config_; }
  TTSResult generate(const TTSRequest& request) override;
  std::string config_text() const override { return config_.to_text(); }

 private:
  ChatterboxMultilingualConfig config_;
};

}  // namespace ondara::sidecar::adapters
