#pragma once
// A mono 16-bit PCM WAV file written from float samples, for reference-clip fixtures.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/engine_home.hpp"

namespace ondara::test {

inline void write_pcm16_wav(const std::filesystem::path& file, const std::vector<float>& audio,
                            int rate) {
  std::string bytes;
  auto u32 = [&bytes](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&bytes](std::uint16_t v) {
    bytes.push_back(static_cast<char>(v));
    bytes.push_back(static_cast<char>(v >> 8));
  };
  const auto data = static_cast<std::uint32_t>(audio.size() * 2);
  bytes += "RIFF";
  u32(36 + data);
  bytes += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * 2));
  u16(2);
  u16(16);
  bytes += "data";
  u32(data);
  for (float sample : audio) u16(static_cast<std::uint16_t>(std::lround(sample * 32767)));
  write_text(file, bytes);
}

}  // namespace ondara::test
