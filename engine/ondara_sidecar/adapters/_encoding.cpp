#include "ondara_sidecar/adapters/_encoding.hpp"

#include <sonic.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

#include "ondara_sidecar/support/speech_wav.hpp"

namespace ondara::sidecar::adapters {
namespace {

constexpr int kReadBlock = 4096;

struct SonicStreamDeleter {
  void operator()(sonicStreamStruct* stream) const { sonicDestroyStream(stream); }
};
using SonicStream = std::unique_ptr<sonicStreamStruct, SonicStreamDeleter>;

// Rounds half away from zero as std::lround does: the float product is exact in a double, and so
// is adding one half, so cutting toward zero gives the same integer without a library call.
std::int16_t to_pcm16(float sample) {
  if (!std::isfinite(sample)) return 0;
  const double scaled = static_cast<double>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
  return static_cast<std::int16_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
}

void drain(sonicStreamStruct* stream, std::vector<float>& out) {
  float block[kReadBlock];
  int read = 0;
  while ((read = sonicReadFloatFromStream(stream, block, kReadBlock)) > 0) {
    out.insert(out.end(), block, block + read);
  }
}

}  // namespace

std::string pcm16_bytes(const std::vector<float>& audio) {
  std::string bytes(audio.size() * 2, '\0');
  char* out = bytes.data();
  for (float sample : audio) {
    const auto value = static_cast<std::uint16_t>(to_pcm16(sample));
    *out++ = static_cast<char>(value & 0xFF);
    *out++ = static_cast<char>(value >> 8);
  }
  return bytes;
}

std::string encode_wav(const std::vector<model_runtime::GenerationResult>& results,
                       int sample_rate) {
  if (sample_rate <= 0) throw std::invalid_argument("encode_wav: sample rate must be positive");
  std::string pcm;
  std::size_t samples = 0;
  for (const auto& result : results) samples += result.audio.size();
  pcm.reserve(samples * 2);
  for (const auto& result : results) pcm += pcm16_bytes(result.audio);
  return speech_wav::encode_pcm16_wav(pcm, sample_rate);
}

std::vector<float> adjust_speed(const std::vector<float>& audio, double speed, int sample_rate) {
  if (!std::isfinite(speed) || speed <= 0) {
    throw std::invalid_argument("adjust_speed: speed must be positive");
  }
  if (sample_rate <= 0) throw std::invalid_argument("adjust_speed: sample rate must be positive");
  if (audio.empty()) return {};
  SonicStream stream(sonicCreateStream(sample_rate, 1));
  if (!stream) throw std::bad_alloc();
  sonicSetSpeed(stream.get(), static_cast<float>(speed));
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(audio.size() / speed) + kReadBlock);
  std::vector<float> input(audio);  // sonic takes a non-const buffer
  constexpr std::size_t kWriteBlock = 1 << 16;
  for (std::size_t at = 0; at < input.size(); at += kWriteBlock) {
    const int count = static_cast<int>(std::min(kWriteBlock, input.size() - at));
    if (!sonicWriteFloatToStream(stream.get(), input.data() + at, count)) throw std::bad_alloc();
    drain(stream.get(), out);
  }
  if (!sonicFlushStream(stream.get())) throw std::bad_alloc();
  drain(stream.get(), out);
  return out;
}

}  // namespace ondara::sidecar::adapters
