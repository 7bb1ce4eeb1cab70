#pragma once
// 16-bit PCM WAV files: made from samples for reference-clip fixtures, and read back (mono)
// with their median pitch.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/engine_home.hpp"

namespace ondara::test {

// The bytes of a 16-bit PCM WAV file of interleaved `samples`; `declared_data` overrides the
// data chunk's declared size (a truncated file).
inline std::string pcm16_wav_bytes(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                                   std::uint16_t channels = 1,
                                   std::optional<std::uint32_t> declared_data = std::nullopt) {
  std::string bytes;
  bytes.reserve(44 + samples.size() * 2);
  auto u32 = [&bytes](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&bytes](std::uint16_t v) {
    bytes.push_back(static_cast<char>(v));
    bytes.push_back(static_cast<char>(v >> 8));
  };
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  bytes += "RIFF";
  u32(36 + data);
  bytes += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  bytes += "data";
  u32(declared_data.value_or(data));
  for (std::int16_t sample : samples) u16(static_cast<std::uint16_t>(sample));
  return bytes;
}

inline void write_pcm16_wav(const std::filesystem::path& file, const std::vector<float>& audio,
                            int rate) {
  std::vector<std::int16_t> samples;
  samples.reserve(audio.size());
  for (float sample : audio)
    samples.push_back(static_cast<std::int16_t>(std::lround(sample * 32767)));
  write_text(file, pcm16_wav_bytes(samples, static_cast<std::uint32_t>(rate)));
}

// The 16-bit mono samples of a PCM WAV file (the "data" chunk).
inline std::vector<double> wav_samples(const std::string& wav) {
  std::vector<double> samples;
  const std::size_t data = wav.find("data");
  if (data == std::string::npos) return samples;
  for (std::size_t at = data + 8; at + 1 < wav.size(); at += 2) {
    const auto low = static_cast<unsigned char>(wav[at]);
    const auto high = static_cast<unsigned char>(wav[at + 1]);
    samples.push_back(static_cast<std::int16_t>(low | (high << 8)) / 32768.0);
  }
  return samples;
}

// The median pitch in hertz of the voiced 40 ms frames (autocorrelation over 60-400 Hz).
inline double median_pitch(const std::vector<double>& samples, int rate) {
  const std::size_t frame = static_cast<std::size_t>(rate) / 25;
  const std::size_t min_lag = static_cast<std::size_t>(rate) / 400;
  const std::size_t max_lag = static_cast<std::size_t>(rate) / 60;
  std::vector<double> pitches;
  for (std::size_t start = 0; start + frame + max_lag < samples.size(); start += frame) {
    double energy = 0;
    for (std::size_t i = 0; i < frame; ++i) energy += samples[start + i] * samples[start + i];
    if (energy / static_cast<double>(frame) < 1e-4) continue;
    double best = 0;
    std::size_t best_lag = 0;
    for (std::size_t lag = min_lag; lag <= max_lag; ++lag) {
      double sum = 0;
      for (std::size_t i = 0; i < frame; ++i) sum += samples[start + i] * samples[start + i + lag];
      if (sum > best) best = sum, best_lag = lag;
    }
    if (best_lag && best / energy > 0.5) pitches.push_back(rate / static_cast<double>(best_lag));
  }
  if (pitches.empty()) return 0.0;
  std::sort(pitches.begin(), pitches.end());
  return pitches[pitches.size() / 2];
}

}  // namespace ondara::test
