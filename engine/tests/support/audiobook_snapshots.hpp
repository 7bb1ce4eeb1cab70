#pragma once
// The voice snapshots that audiobook plans freeze, as the audiobook suites write them.

#include <nlohmann/json.hpp>

namespace ondara::test {

// A snapshot of model "m" with its default voice, for plans that are never generated.
inline nlohmann::ordered_json minimal_voice_snapshot() {
  return {{"identity", {{"model", "m"}, {"voice", "default"}}}};
}

// The snapshot the engine freezes for Qwen3-TTS's default voice: every identity member, no
// voice asset, no reference audio.
inline nlohmann::ordered_json default_voice_snapshot() {
  const nlohmann::ordered_json identity = {{"model", "qwen3-tts"},
                                           {"model_ref", nullptr},
                                           {"voice", "default"},
                                           {"voice_asset_id", nullptr},
                                           {"speed", 1.0},
                                           {"instructions", nullptr},
                                           {"language", nullptr},
                                           {"temperature", nullptr},
                                           {"top_p", nullptr},
                                           {"repetition_penalty", nullptr},
                                           {"steps", nullptr},
                                           {"cfg_scale", nullptr},
                                           {"pace", nullptr},
                                           {"exaggeration", nullptr},
                                           {"reference_audio_path", nullptr},
                                           {"reference_text", nullptr}};
  return {{"identity", identity}, {"voice_asset", nullptr}, {"reference_audio_file", nullptr}};
}

}  // namespace ondara::test
