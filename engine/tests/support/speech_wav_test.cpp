/*
 * Checks the WAV writer, the readers, the normaliser and the merger against files put together
 * byte by byte. The small builders below nest: samples go into a data chunk, chunks into a RIFF
 * file, so a test can bend one field and keep the rest valid. Merge results are read back through
 * read_pcm_wav, which means that a fault in the reader also shows up in the merging tests. The
 * list of malformed files is shared by the byte reader, the header reader and the file header
 * reader.
 */
#include "ondara_sidecar/support/speech_wav.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::speech_wav {
namespace {

using support::WavParseError;

// Lowest byte first, as RIFF stores its numbers: le(1000, 2) gives E8 03. Bits above the width are
// cut off.
std::string le(std::uint64_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// The size field counts the body without its pad byte: chunk("LIST", "odd") declares 3 and takes 4
// + 4 + 3 + 1 = 12 bytes.
std::string chunk(const std::string& id, const std::string& body) {
  std::string out = id + le(body.size(), 4) + body;
  if (body.size() % 2 == 1) out.push_back('\0');
  return out;
}

// The 16 bytes of a plain fmt chunk. Sample width is rounded up to whole bytes, so 20 bits take 3.
// Two channels of 24 bits at 24000 Hz give 6 bytes a frame and 144000 bytes a second.
std::string fmt_body(int tag, int channels, std::uint32_t rate, int bits) {
  const int width = (bits + 7) / 8;
  return le(tag, 2) + le(channels, 2) + le(rate, 4) +
         le(std::uint64_t{rate} * channels * width, 4) + le(channels * width, 2) + le(bits, 2);
}

// The RIFF size leaves out the first eight bytes but includes the four of "WAVE", hence the 4
// added to the chunks.
std::string riff(const std::string& chunks) {
  return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks;
}

std::string samples16(const std::vector<std::int32_t>& values) {
  std::string out;
  // The unsigned cast keeps the two's complement bits, so -2 is written as FE FF.
  for (const auto v : values) out += le(static_cast<std::uint16_t>(v), 2);
  return out;
}

std::string samples32(const std::vector<std::int32_t>& values) {
  std::string out;
  for (const auto v : values) out += le(static_cast<std::uint32_t>(v), 4);
  return out;
}

// At the default rate of 1000 frames a second, one millisecond is one frame, so the merging tests
// can read crossfade_ms as a number of frames. Values for several channels are given interleaved.
std::string wav16(const std::vector<std::int32_t>& values, int channels = 1,
                  std::uint32_t rate = 1000) {
  return riff(chunk("fmt ", fmt_body(1, channels, rate, 16)) + chunk("data", samples16(values)));
}

std::string wav32(const std::vector<std::int32_t>& values, std::uint32_t rate = 1000) {
  return riff(chunk("fmt ", fmt_body(1, 1, rate, 32)) + chunk("data", samples32(values)));
}

std::vector<std::int32_t> values_of(const PcmSamples& samples) {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < samples.size(); ++i) out.push_back(samples[i]);
  return out;
}

std::vector<std::int32_t> merged_values(const std::string& wav) {
  return values_of(read_pcm_wav(wav).samples);
}

// Returns a copy of the error so that its fields can be checked outside the try block. When
// nothing is thrown the test is marked as failed and an empty error lets the remaining checks run;
// an exception of another type passes through.
template <typename Call>
OndaraError engine_error_of(Call call) {
  try {
    call();
  } catch (const OndaraError& error) {
    return error;
  }
  ADD_FAILURE() << "no OndaraError";
  return OndaraError(OndaraErrorArgs{});
}

// ---- writing ----

TEST(SpeechWavTest, EncodesTheCanonicalHeader) {
  // The RIFF size is 36 header bytes after the size field plus 4 of data, 40 in all; 48000 is
  // 24000 frames of 2 bytes each second.
  const std::string expected = std::string("RIFF") + le(40, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                               le(1, 2) + le(24000, 4) + le(48000, 4) + le(2, 2) + le(16, 2) +
                               "data" + le(4, 4) + "\x01\x02\xfe\xff";
  EXPECT_EQ(encode_pcm16_wav("\x01\x02\xfe\xff", 24000), expected);

  // Without samples the header stands alone: 12 bytes of RIFF, 24 of fmt and 8 of data header make
  // 44, and the RIFF size is 44 - 8 = 36.
  const std::string empty = encode_pcm16_wav("", 24000);
  ASSERT_EQ(empty.size(), 44U);
  EXPECT_EQ(empty.substr(4, 4), le(36, 4));
  EXPECT_EQ(empty.substr(28, 4), le(48000, 4));
  EXPECT_EQ(empty.substr(32, 2), le(2, 2));
  EXPECT_EQ(empty.substr(40, 4), le(0, 4));
  // Odd byte counts are taken as they are: no pad byte.
  EXPECT_EQ(encode_pcm16_wav("abc", 8000).size(), 47U);
  EXPECT_THROW(encode_pcm16_wav("", 0), std::invalid_argument);
}

// ---- reading ----

TEST(SpeechWavTest, ReadsSixteenAndThirtyTwoBitSamples) {
  const auto stereo = read_pcm_wav(wav16({1, -1, 32767, -32768}, 2, 22050));
  EXPECT_EQ(stereo.params.nchannels, 2);
  EXPECT_EQ(stereo.params.sampwidth, 2);
  EXPECT_EQ(stereo.params.framerate, 22050);
  EXPECT_EQ(stereo.params.nframes, 2);
  EXPECT_EQ(stereo.params.comptype, "NONE");
  EXPECT_EQ(stereo.samples.sample_width(), 2);
  EXPECT_EQ(values_of(stereo.samples), (std::vector<std::int32_t>{1, -1, 32767, -32768}));

  // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int
  // literal.
  const auto wide = read_pcm_wav(wav32({2147483647, -2147483647 - 1, 7}));
  EXPECT_EQ(wide.params.sampwidth, 4);
  EXPECT_EQ(wide.params.nframes, 3);
  EXPECT_EQ(values_of(wide.samples), (std::vector<std::int32_t>{2147483647, -2147483647 - 1, 7}));
  EXPECT_EQ(wide.samples.bytes(), samples32({2147483647, -2147483647 - 1, 7}));
}

// ffmpeg's header for six channels or above 48 kHz: the extensible tag, with integer PCM as
// its sub-format (the GUID's first two bytes), reads as the plain PCM header does.
TEST(SpeechWavTest, ReadsTheExtensibleHeaderOfIntegerPcm) {
  const auto extensible = [](int channels, std::uint32_t rate) {
    // The explicit length 14 is needed: the text holds zero bytes, and a string made from the bare
    // literal would end at the first one.
    const std::string sub_format = le(1, 2) + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // The 22 counts the bytes that follow it: 2 for the valid bits, 4 for the channel mask and 16
    // for the sub-format.
    const std::string fields = fmt_body(0xFFFE, channels, rate, 16) + le(22, 2) + le(16, 2) +
                               le(0x3F, 4) + sub_format;
    // Two frames whatever the channel count: 12 samples for six channels, 4 for two.
    std::vector<std::int32_t> values(static_cast<std::size_t>(channels) * 2, 5);
    return riff(chunk("fmt ", fields) + chunk("data", samples16(values)));
  };
  for (const auto& [channels, rate] : {std::pair{6, 48000U}, std::pair{2, 96000U}}) {
    const auto read = read_pcm_wav(extensible(channels, rate));
    EXPECT_EQ(read.params.nchannels, channels);
    EXPECT_EQ(read.params.framerate, static_cast<int>(rate));
    EXPECT_EQ(read.params.nframes, 2);
    EXPECT_EQ(support::read_wav_header(extensible(channels, rate)).frame_count, 2U);
  }
}

TEST(SpeechWavTest, SkipsOtherChunksWithTheirPadByte) {
  // "odd" and "x" have odd lengths, so a reader that forgets the pad byte looks for the next chunk
  // one byte too early. The chunk after the data must not add samples.
  const std::string wav =
      riff(chunk("LIST", "odd") + chunk("fmt ", fmt_body(1, 1, 8000, 16)) + chunk("fact", "x") +
           chunk("data", samples16({5, -5})) + chunk("tail", "after"));
  const auto read = read_pcm_wav(wav);
  EXPECT_EQ(values_of(read.samples), (std::vector<std::int32_t>{5, -5}));
  // Frames are whole frames only: a stray byte in the data chunk is no frame.
  const auto uneven = read_pcm_wav(
      riff(chunk("fmt ", fmt_body(1, 2, 8000, 16)) + chunk("data", samples16({1, 2, 3}))));
  // Three 16-bit samples are 6 bytes and a stereo frame takes 4, so one frame is read and the
  // third sample is dropped.
  EXPECT_EQ(uneven.params.nframes, 1);
  EXPECT_EQ(values_of(uneven.samples), (std::vector<std::int32_t>{1, 2}));
}

// The name is more than a label for failures: two tests compare it with "data chunk cut short" to
// treat that case differently, so renaming the case means changing them too.
struct MalformedCase {
  const char* name;
  std::string bytes;
};

std::vector<MalformedCase> malformed_cases() {
  const std::string fmt16 = chunk("fmt ", fmt_body(1, 1, 8000, 16));
  const std::string data = chunk("data", samples16({1, 2}));
  std::string riff_too_small = riff(fmt16 + data);
  // Bytes 4 to 7 hold the RIFF size; 2 cannot even cover the four bytes of "WAVE".
  riff_too_small.replace(4, 4, le(2, 4));
  // Keeps the 12 bytes of the RIFF header, the 8 of the chunk header and 10 of the 16 that the fmt
  // chunk declares.
  std::string truncated_fmt = riff(fmt16 + data).substr(0, 12 + 8 + 10);
  // Most entries break one rule and keep the rest valid. The size 0xFFFFFFFF is odd, so adding its
  // pad byte in 32 bits would wrap to 0 and make the chunk look empty. The last entry declares 400
  // bytes of data and brings 4.
  return {
      {"empty", ""},
      {"shorter than a chunk header", "RIFF\x04"},
      {"not RIFF", "RIFX" + le(4, 4) + "WAVE"},
      {"not WAVE", "RIFF" + le(4, 4) + "AVI "},
      {"form type cut off", "RIFF" + le(4, 4) + "WA"},
      {"RIFF size below the form type", riff_too_small},
      {"mp3 bytes", "ID3\x03\x00\x00\x00\x00\x00\x21"},
      {"fmt chunk cut short", truncated_fmt},
      {"fmt chunk too small", riff(chunk("fmt ", le(1, 2) + le(1, 2) + le(8000, 4)) + data)},
      {"empty fmt chunk", riff(chunk("fmt ", "") + data)},
      {"float samples", riff(chunk("fmt ", fmt_body(3, 1, 8000, 32)) + data)},
      {"extensible format",
       riff(chunk("fmt ", fmt_body(0xFFFE, 1, 8000, 16) + le(22, 2) + std::string(22, '\0')) +
            data)},
      {"zero channels", riff(chunk("fmt ", fmt_body(1, 0, 8000, 16)) + data)},
      {"zero bits per sample", riff(chunk("fmt ", fmt_body(1, 1, 8000, 0)) + data)},
      {"data before fmt", riff(data + fmt16)},
      {"no data chunk", riff(fmt16)},
      {"no fmt chunk", riff(chunk("LIST", "info"))},
      {"nothing after WAVE", riff("")},
      {"chunk runs past the RIFF chunk", riff(fmt16 + "LIST" + le(1000, 4) + "ab" + data)},
      {"huge chunk size", riff(fmt16 + "junk" + le(0xFFFFFFFF, 4)) + data},
      {"data chunk cut short", riff(fmt16 + "data" + le(400, 4) + samples16({1, 2}))},
  };
}

TEST(SpeechWavTest, RefusesMalformedBytesWithAParseError) {
  for (const auto& c : malformed_cases()) {
    EXPECT_THROW(read_pcm_wav(c.bytes), WavParseError) << c.name;
  }
}

TEST(SpeechWavTest, HeaderReaderAgreesOnMalformedBytesExceptACutShortDataChunk) {
  for (const auto& c : malformed_cases()) {
    if (std::string_view(c.name) == "data chunk cut short") {
      // The declared size counts for the header: 400 bytes, 200 frames.
      EXPECT_EQ(support::read_wav_header(c.bytes).frame_count, 200U);
      continue;
    }
    EXPECT_THROW(support::read_wav_header(c.bytes), WavParseError) << c.name;
  }
}

TEST(SpeechWavTest, FileHeaderReaderReadsTheSameAsTheByteReader) {
  ondara::test::TempEngineHome home;
  const auto path = home.root() / "probe.wav";
  // Truncating matters because the cases differ in length: a shorter one would otherwise keep the
  // tail of the one before. The temporary stream closes at the end of the statement, so the bytes
  // are in the file before it is read.
  const auto write = [&](const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  // 24000 * 6 bytes at 6 bytes a frame are 24000 frames. The header reader takes 3-byte samples,
  // although merging refuses them.
  write(riff(chunk("LIST", "odd") + chunk("fmt ", fmt_body(1, 2, 24000, 24)) +
             chunk("data", std::string(24000 * 6, '\0'))));
  const auto header = support::read_wav_file_header(path);
  EXPECT_EQ(header.channels, 2);
  EXPECT_EQ(header.frame_rate, 24000U);
  EXPECT_EQ(header.sample_width, 3U);
  EXPECT_EQ(header.frame_count, 24000U);
  for (const auto& c : malformed_cases()) {
    // Left out because the byte header reader accepts this case, as the test above checks.
    if (std::string_view(c.name) == "data chunk cut short") continue;
    write(c.bytes);
    EXPECT_THROW(support::read_wav_file_header(path), WavParseError) << c.name;
  }
  // A folder is expected to fail as bad content, a path that does not exist as a system error.
  EXPECT_THROW(support::read_wav_file_header(home.root()), WavParseError);
  EXPECT_THROW(support::read_wav_file_header(home.root() / "missing.wav"), std::system_error);
}

TEST(SpeechWavTest, DamagedCopiesOfAGoodFileNeverReadPastTheirBytes) {
  const std::string good = riff(chunk("LIST", "odd") + chunk("fmt ", fmt_body(1, 2, 8000, 16)) +
                                chunk("data", samples16({1, 2, 3, 4, 5, 6})));
  // Tries each cut from no bytes up to one byte short of the whole. Both a result and a
  // WavParseError are accepted; an exception of another type escapes and fails the test.
  for (std::size_t length = 0; length < good.size(); ++length) {
    try {
      read_pcm_wav(good.substr(0, length));
    } catch (const WavParseError&) {
    }
  }
  // A constant seed repeats the same damage on the next run, so a failing round can be found
  // again.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> position(0, good.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 5000; ++round) {
    std::string damaged = good;
    for (int flips = 0; flips < 3; ++flips)
      damaged[position(random)] = static_cast<char>(byte(random));
    try {
      const auto read = read_pcm_wav(damaged);
      // The samples returned may not take more bytes than the input had, whatever sizes the
      // damaged header declares.
      EXPECT_LE(read.samples.size() * static_cast<std::size_t>(read.params.sampwidth),
                damaged.size());
    } catch (const WavParseError&) {
    } catch (const OndaraError& error) {
      // Damage to the bits field can leave a well-formed file of a width that is not supported,
      // which is reported with this code and not as a parse error.
      EXPECT_EQ(error.code(), "speech_segments_merge_unsupported_wav");
    }
  }
}

TEST(SpeechWavTest, RefusesSampleWidthsOtherThanTwoOrFourBytes) {
  // The message names the stored width, not the declared bits: 20 bits take (20 + 7) / 8 = 3 bytes
  // and are reported as 24-bit.
  const struct {
    int bits;
    const char* message;
  } cases[] = {
      {8, "Cannot merge 8-bit WAV segments yet."},
      {24, "Cannot merge 24-bit WAV segments yet."},
      {20, "Cannot merge 24-bit WAV segments yet."},
      {64, "Cannot merge 64-bit WAV segments yet."},
  };
  for (const auto& c : cases) {
    // 24 bytes hold whole frames at each width used here: 24, 8 or 3 of them.
    const std::string wav =
        riff(chunk("fmt ", fmt_body(1, 1, 8000, c.bits)) + chunk("data", std::string(24, '\0')));
    // Once alone and once behind a good 16-bit entry: a single entry is checked too, and the
    // unsupported width is reported rather than the mismatch between the two.
    for (const auto& audio : {std::vector<std::string>{wav}, {wav16({1}), wav}}) {
      const OndaraError error = engine_error_of([&] { merge_pcm_segments(audio, 0, false); });
      EXPECT_EQ(error.code(), "speech_segments_merge_unsupported_wav") << c.bits;
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.suggestion(), "Generate WAV output with 16-bit or 32-bit PCM audio.");
      EXPECT_EQ(error.status_code(), 400);
    }
  }
}

// ---- normalisation ----

TEST(SpeechWavTest, NormalisesToNinetyFivePercentOfFullScale) {
  // The target peak is 0.95 * 32767 = 31128.65, cut to 31128. With a peak of 32768, the sample
  // 1000 becomes 1000 * 31128 / 32768 = 949.95 and is cut to 949. Silence and an empty list have
  // no peak to scale by and come back unchanged.
  const struct {
    const char* name;
    int width;
    std::vector<std::int32_t> in;
    std::vector<std::int32_t> out;
  } cases[] = {
      {"quiet raised", 2, {100, -50, 0, 25, -1}, {31128, -15564, 0, 7782, -311}},
      {"loud lowered", 2, {-32768, 32767, 1000}, {-31128, 31127, 949}},
      {"unit peak", 2, {1, -1, 0}, {31128, -31128, 0}},
      {"already at target", 2, {31128, -31128, 5}, {31128, -31128, 5}},
      {"all zero", 2, {0, 0, 0}, {0, 0, 0}},
      {"empty", 2, {}, {}},
      {"32-bit", 4, {3, -7, 1}, {874332627, -2040109464, 291444209}},
      {"32-bit full scale", 4, {-2147483647 - 1, 5}, {-2040109464, 4}},
  };
  for (const auto& c : cases) {
    const PcmSamples normalized = normalize_pcm(PcmSamples(c.width, c.in));
    EXPECT_EQ(normalized.sample_width(), c.width) << c.name;
    EXPECT_EQ(values_of(normalized), c.out) << c.name;
  }
}

// ---- merging ----

TEST(SpeechWavTest, CrossfadesEachEntryIntoTheEndOfWhatPrecedesIt) {
  // With n overlapping frames, the new entry weighs (k + 1) / (n + 1) at frame k. For n = 3, 100
  // meets 10, 20 and 30: 75 + 2.5 = 77.5 gives 77, 50 + 10 gives 60, and 25 + 22.5 = 47.5 gives
  // 47. The result has 4 + 5 - 3 = 6 frames. The overlap is never longer than the shorter side, so
  // 50 ms against a single frame blends one frame: (100 + 20) / 2 = 60.
  const struct {
    const char* name;
    std::vector<std::string> audio;
    std::int64_t crossfade_ms;
    std::vector<std::int32_t> merged;
  } cases[] = {
      {"three frames",
       {wav16({100, 100, 100, 100}), wav16({10, 20, 30, 40, 50})},
       3,
       {100, 77, 60, 47, 40, 50}},
      {"truncated toward zero",
       {wav16({-100, -100, -100, -100}), wav16({-10, -20, -30, -40, -50})},
       3,
       {-100, -77, -60, -47, -40, -50}},
      {"rounded down to whole frames",
       {wav16({100, 100, 100, 100}), wav16({10, 20, 30, 40})},
       3,
       {100, 77, 60, 47, 40}},
      {"no crossfade", {wav16({1, 2}), wav16({3, 4})}, 0, {1, 2, 3, 4}},
      {"negative crossfade", {wav16({1, 2}), wav16({3, 4})}, -20, {1, 2, 3, 4}},
      {"entry shorter than the crossfade",
       {wav16({100, 100, 100, 100}), wav16({20})},
       50,
       {100, 100, 100, 60}},
      {"merged so far shorter", {wav16({100}), wav16({20, 20, 20})}, 50, {60, 20, 20}},
      {"empty entry adds nothing", {wav16({1, 2}), wav16({}), wav16({3})}, 0, {1, 2, 3}},
      {"three entries", {wav16({100, 100}), wav16({0, 0}), wav16({50, 50})}, 1, {100, 50, 25, 50}},
      {"huge crossfade", {wav16({8, 8}), wav16({2, 2})}, INT64_MAX, {6, 4}},
      {"32-bit", {wav32({1000000, 1000000}), wav32({0, 0})}, 1, {1000000, 500000, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merged_values(merge_pcm_segments(c.audio, c.crossfade_ms, false)), c.merged)
        << c.name;
  }
}

TEST(SpeechWavTest, StereoFramesShareOneAlpha) {
  // The channels move differently, left from 1000 to 0 and right from -1000 to 2000, so a weight
  // that advanced by sample instead of by frame would show in both.
  std::vector<std::int32_t> first;
  std::vector<std::int32_t> second;
  for (int frame = 0; frame < 10; ++frame) {
    first.insert(first.end(), {1000, -1000});
    second.insert(second.end(), {0, 2000});
  }
  // 8000 frames per second and 1 ms: 8 frames, 16 samples overlap.
  const auto merged =
      merged_values(merge_pcm_segments({wav16(first, 2, 8000), wav16(second, 2, 8000)}, 1, false));
  ASSERT_EQ(merged.size(), 24U);
  // With 8 frames the weights are ninths: left is 1000 * (8 - k) / 9, so 888.9 is cut to 888 at k
  // = 0.
  const std::vector<std::int32_t> left = {888, 777, 666, 555, 444, 333, 222, 111};
  // At k = 5 the exact sum is -1000 * 3/9 + 2000 * 6/9 = 1000. The 999 is intended: rounding
  // leaves the computed sum just below 1000 and truncation does the rest.
  const std::vector<std::int32_t> right = {-666, -333, 0, 333, 666, 999, 1333, 1666};
  // The first two frames, samples 0 to 3, stay as they were, so the overlap starts at sample 4. It
  // ends at 19, and the last two frames of the second entry follow from 20.
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(merged[4 + 2 * k], left[k]) << k;
    EXPECT_EQ(merged[5 + 2 * k], right[k]) << k;
  }
  EXPECT_EQ(merged[2], 1000);
  EXPECT_EQ(merged[3], -1000);
  EXPECT_EQ(merged[20], 0);
  EXPECT_EQ(merged[21], 2000);
}

TEST(SpeechWavTest, NormalisesEachEntryByItsOwnPeakBeforeMerging) {
  // A peak shared by the entries would be 2 and bring the first one only to 15564; its own peak of
  // 1 brings it to 31128. The silent entry stays at zero.
  EXPECT_EQ(
      merged_values(merge_pcm_segments({wav16({1, -1}), wav16({0, 0}), wav16({2, 1})}, 0, true)),
      (std::vector<std::int32_t>{31128, -31128, 0, 0, 31128, 15564}));
  EXPECT_EQ(merged_values(merge_pcm_segments({wav16({1, -1})}, 0, false)),
            (std::vector<std::int32_t>{1, -1}));
}

TEST(SpeechWavTest, ASingleEntryComesBackBehindTheCanonicalHeader) {
  // The extra chunks have to disappear from the result, and the 30 ms have nothing to blend with.
  // The new RIFF size is 36 + 8 = 44.
  const std::string stereo = riff(chunk("LIST", "odd") + chunk("fmt ", fmt_body(1, 2, 44100, 16)) +
                                  chunk("data", samples16({1, 2, 3, 4})) + chunk("tail", "xx"));
  const std::string merged = merge_pcm_segments({stereo}, 30, false);
  const std::string expected = std::string("RIFF") + le(44, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                               le(2, 2) + le(44100, 4) + le(44100 * 4, 4) + le(4, 2) + le(16, 2) +
                               "data" + le(8, 4) + samples16({1, 2, 3, 4});
  EXPECT_EQ(merged, expected);
  // A file that already has the canonical header comes back byte for byte.
  EXPECT_EQ(merge_pcm_segments({encode_pcm16_wav(samples16({5, -5}), 24000)}, 0, false),
            encode_pcm16_wav(samples16({5, -5}), 24000));
}

TEST(SpeechWavTest, RefusesAnEmptyListAndIncompatibleEntries) {
  const OndaraError none = engine_error_of([] { merge_pcm_segments({}, 30, true); });
  EXPECT_EQ(none.code(), "speech_segments_merge_no_audio");
  EXPECT_EQ(none.message(), "No completed speech segments are available to merge.");
  EXPECT_EQ(none.suggestion(), "Generate at least one completed segment before merging.");

  // Each entry differs from the first in one property alone, so each of the three comparisons is
  // tested by itself.
  const struct {
    const char* name;
    std::string later;
  } cases[] = {
      {"other width", wav32({1})},
      {"other rate", wav16({1}, 1, 2000)},
      {"other channels", wav16({1, 1}, 2)},
  };
  for (const auto& c : cases) {
    const OndaraError error = engine_error_of([&] {
      // The odd one comes third, so comparing only the first two entries would not be enough.
      merge_pcm_segments({wav16({1}), wav16({2}), c.later}, 0, false);
    });
    EXPECT_EQ(error.code(), "speech_segments_merge_incompatible_audio") << c.name;
    EXPECT_EQ(error.message(),
              "Speech segments have incompatible WAV formats and cannot be merged.");
    EXPECT_EQ(error.suggestion(),
              "Use one model and one response format for the full long-text generation.");
  }
  // Bytes that are no WAV file keep their parse error and are not reported as an incompatible
  // format.
  EXPECT_THROW(merge_pcm_segments({wav16({1}), "not a wav"}, 0, false), WavParseError);
}

}  // namespace
}  // namespace ondara::sidecar::speech_wav
