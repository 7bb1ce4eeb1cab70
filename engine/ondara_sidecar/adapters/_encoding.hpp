#pragma once
// Audio encoding shared by the speech adapters: runtime samples to 16-bit PCM, to one WAV file,
// and tempo changes that keep the pitch.

#include <string>
#include <vector>

#include "model_runtime/model_runtime.hpp"

namespace ondara::sidecar::adapters {

// 16-bit signed little-endian mono PCM: samples scaled by 32767, clipped to [-1, 1]; NaN and
// infinite samples become 0.
std::string pcm16_bytes(const std::vector<float>& audio);

// One PCM16 mono WAV file (canonical 44-byte header) holding the audio of `results` in order at
// `sample_rate`. std::invalid_argument for a rate that is not positive.
std::string encode_wav(const std::vector<model_runtime::GenerationResult>& results,
                       int sample_rate);

// Speeds within this of 1 leave the audio as it is; any other goes through adjust_speed.
inline constexpr double kSpeedTolerance = 1e-6;

// `audio` played `speed` times as fast at the same rate and pitch (libsonic), about
// audio.size() / speed samples. std::invalid_argument for a speed or rate that is not positive
// and finite.
std::vector<float> adjust_speed(const std::vector<float>& audio, double speed, int sample_rate);

}  // namespace ondara::sidecar::adapters
