// The speech adapters' audio encoding: PCM16 bytes, WAV files and tempo changes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "model_runtime/speech_voice.hpp"
#include "ondara_sidecar/adapters/_encoding.hpp"

namespace ondara::sidecar::adapters {
namespace {

using model_runtime::GenerationResult;

// Reading the bytes as unsigned char keeps c >> 4 within 0 to 15; a signed 0xff would give a
// negative index.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A sine plus its octave at half strength. The sum stays below 0.2 * 1.5 = 0.3, far from clipping,
// and 3 seconds at 24000 Hz give 72000 samples.
std::vector<float> tone(double hz, int rate, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    out[i] =
        static_cast<float>(0.2 * (std::sin(2 * M_PI * hz * t) + std::sin(4 * M_PI * hz * t) / 2));
  }
  return out;
}

TEST(Pcm16Bytes, ScalesClipsAndZeroesNonFiniteSamplesLittleEndian) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Full scale is 32767 both ways, so -1.0 becomes -32767, which is 0x8001 and is stored as 01 80.
  // 0.5 gives 16383.5 and rounds to 16384, or 0x4000. Infinity becomes silence instead of being
  // clipped, so the finite check has to come before the clipping.
  const struct {
    float sample;
    const char* bytes;
  } cases[] = {{0.0f, "0000"},  {1.0f, "ff7f"},        {-1.0f, "0180"}, {2.5f, "ff7f"},
               {-3.0f, "0180"}, {0.5f, "0040"},        {nan, "0000"},   {inf, "0000"},
               {-inf, "0000"},  {1.0f / 32767, "0100"}};
  for (const auto& c : cases) EXPECT_EQ(hex(pcm16_bytes({c.sample})), c.bytes) << c.sample;
  EXPECT_EQ(pcm16_bytes({}), "");
  EXPECT_EQ(hex(pcm16_bytes({0.0f, 1.0f, -1.0f})), "0000ff7f0180");
}

TEST(EncodeWav, WritesOneCanonicalMonoPcm16FileOfAllResultsInOrder) {
  GenerationResult first;
  first.audio = {0.0f, 1.0f};
  GenerationResult second;
  second.audio = {-1.0f};
  const std::string wav = encode_wav({first, second}, 22050);
  // Three samples of two bytes follow the 44-byte header. The assertion ends the test on a wrong
  // size, before the substr calls below rely on it.
  ASSERT_EQ(wav.size(), 44u + 6u);
  EXPECT_EQ(hex(wav.substr(0, 44)),
            "52494646"  // RIFF
            "2a000000"  // 36 + 6
            "57415645"  // WAVE
            "666d7420"  // "fmt "
            "10000000"  // 16
            "0100"      // PCM
            "0100"      // mono
            "22560000"  // 22050 Hz
            "44ac0000"  // 44100 bytes a second
            "0200"      // block align
            "1000"      // 16 bits
            "64617461"  // data
            "06000000");
  EXPECT_EQ(hex(wav.substr(44)), "0000ff7f0180");
  // No results still give a complete header with no samples after it.
  EXPECT_EQ(encode_wav({}, 24000).size(), 44u);
  EXPECT_THROW(encode_wav({first}, 0), std::invalid_argument);
}

TEST(AdjustSpeed, ChangesTheLengthByTheSpeedAndKeepsThePitch) {
  const int rate = 24000;
  const std::vector<float> audio = tone(150.0, rate, 3.0);
  for (double speed : {0.5, 0.9, 1.25, 2.0}) {
    SCOPED_TRACE(speed);
    const std::vector<float> changed = adjust_speed(audio, speed, rate);
    const double ratio = static_cast<double>(audio.size()) / static_cast<double>(changed.size());
    // Speed 2.0 should leave about 36000 of the 72000 samples, within 3 percent.
    EXPECT_NEAR(ratio, speed, speed * 0.03);
    const auto hz = model_runtime::detail::estimate_pitch_hz(changed, rate);
    ASSERT_TRUE(hz.has_value());
    // Plain resampling would pass the length check but move the pitch, to 300 Hz at speed 2.0, and
    // fail here.
    EXPECT_NEAR(*hz, 150.0, 150.0 * 0.05);
  }
  EXPECT_TRUE(adjust_speed({}, 1.5, rate).empty());
  // NaN compares false with everything, so a test for speed <= 0 alone would let it through.
  for (double bad : {0.0, -1.0, std::nan("")}) {
    EXPECT_THROW(adjust_speed(audio, bad, rate), std::invalid_argument) << bad;
  }
  EXPECT_THROW(adjust_speed(audio, 1.5, 0), std::invalid_argument);
}

}  // namespace
}  // namespace ondara::sidecar::adapters
