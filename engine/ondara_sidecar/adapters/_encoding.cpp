#include "ondara_sidecar/adapters/_encoding.hpp"

#include <sonic.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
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
// is adding one half, so cutting toward zero gives the same integer without a library call. A
// sample that is not finite gives 0. Without a branch: audio's signs would defeat prediction.
// The clamp takes std::min/std::max, single instructions where std::fmin/std::fmax are library
// calls; with no NaN left to clamp they agree on every input.
std::int16_t to_pcm16(float sample) {
  const bool finite = std::fabs(sample) <= std::numeric_limits<float>::max();
  const float clamped = std::min(std::max(finite ? sample : 0.0f, -1.0f), 1.0f);
  const double scaled = static_cast<double>(clamped * 32767.0f);
  return static_cast<std::int16_t>(scaled + std::copysign(0.5, scaled));
}

void drain(sonicStreamStruct* stream, std::vector<float>& out) {
  float block[kReadBlock];
  int read = 0;
  while ((read = sonicReadFloatFromStream(stream, block, kReadBlock)) > 0) {
    out.insert(out.end(), block, block + read);
  }
}

// Appends the little-endian 16-bit samples of `audio` to `bytes`.
void append_pcm16(const std::vector<float>& audio, std::string& bytes) {
  const std::size_t start = bytes.size();
  bytes.resize(start + audio.size() * 2);
  // Local bounds: stores through `out` may alias anything, and would reload the vector's.
  char* const out = bytes.data() + start;
  const float* const in = audio.data();
  const std::size_t count = audio.size();
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::uint16_t>(to_pcm16(in[i]));
    out[2 * i] = static_cast<char>(value & 0xFF);
    out[2 * i + 1] = static_cast<char>(value >> 8);
  }
}

}  // namespace

std::string pcm16_bytes(const std::vector<float>& audio) {
  std::string bytes;
  append_pcm16(audio, bytes);
  return bytes;
}

std::string encode_wav(const std::vector<model_runtime::GenerationResult>& results,
                       int sample_rate) {
  if (sample_rate <= 0) throw std::invalid_argument("encode_wav: sample rate must be positive");
  std::size_t samples = 0;
  for (const auto& result : results) samples += result.audio.size();
  // The samples go straight behind the header: one pass over the audio, no copy of it.
  std::string wav = speech_wav::pcm16_wav_header(samples * 2, sample_rate);
  for (const auto& result : results) append_pcm16(result.audio, wav);
  return wav;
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
