#pragma once
// How the stand-in speech models pick an espeak-ng voice: language, variant and pitch from the
// request's voice, instructions, language or reference clip.

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model_runtime/model_runtime.hpp"

namespace ondara::model_runtime::detail {

struct Voice {
  std::string language;  // espeak-ng language name, e.g. "en", "cmn"
  std::string variant;   // espeak-ng voice variant, e.g. "m1", "f2"
  int pitch = 50;        // espeak-ng pitch, 0..99

  bool operator==(const Voice&) const = default;
};

// The espeak-ng language for a code or name ("en", "English", "auto", "zh-CN"); "en" otherwise.
std::string espeak_language(const std::optional<std::string>& language);

// A preset speaker has its own fixed variant and pitch; another name a pitch derived from it;
// no voice the default. Instructions, when there is no voice, shape the pitch the same way.
Voice choose_voice(const std::optional<std::string>& voice,
                   const std::optional<std::string>& instruct,
                   const std::optional<std::string>& language);

// The voice that imitates a reference clip (a PCM16 or float32 WAV file): its median pitch.
// Throws GenerationError when the clip cannot be read.
Voice voice_from_reference(const std::string& path, const std::string& language);

// A WAV file's samples, mixed down to mono.
struct Clip {
  std::vector<float> samples;
  int sample_rate = 0;
};

// Reads a 16-bit PCM or 32-bit float WAV file of at most `max_bytes`. Throws GenerationError
// when it cannot be opened or is no such WAV, RuntimeError when it is larger.
Clip read_wav(const std::string& path, std::size_t max_bytes);

// The median fundamental frequency of voiced frames, in Hz; absent for silence or noise.
std::optional<double> estimate_pitch_hz(const std::vector<float>& samples, int sample_rate);

// The sample rate of a speech snapshot whose config.json names none, and the highest it may name.
inline constexpr int kDefaultSampleRate = 24000;
inline constexpr int kMaxSampleRate = 192000;

// A snapshot folder's config.json, which must hold a JSON object (FileNotFoundError for a missing
// folder or file, LoadError otherwise).
nlohmann::json read_model_config(const std::filesystem::path& folder);
// The weight file config.json names ("weights", default "model.safetensors"), which must lie
// inside the snapshot (LoadError).
std::filesystem::path model_weight_file(const std::filesystem::path& folder,
                                        const nlohmann::json& config);

}  // namespace ondara::model_runtime::detail
