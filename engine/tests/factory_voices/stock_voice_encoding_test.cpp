/*
 * Tests how a clip is stored as an MP3 file and read back as 16-bit samples. Bytes declared as MP3
 * are stored unchanged, while WAV bytes go through the ffmpeg found on PATH; both reach the
 * destination through a temporary file beside it. The tests choose the encoder by replacing PATH
 * with an empty place, a failing script or nothing at all. TMPDIR points into the temporary home,
 * so leftovers of a run can be counted. The real encode needs ffmpeg and ffprobe on the machine.
 */
#include "ondara_sidecar/factory_voices/stock_voice_encoding.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <regex>

#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"

namespace enc = ondara::sidecar::stock_voice_encoding;
namespace fs = std::filesystem;
using ondara::sidecar::OndaraError;

namespace {

class StockVoiceEncoding : public ::testing::Test {
 protected:
  // The initializer of env_ calls scratch(), which reads home_, so home_ has to stay declared
  // before env_.
  StockVoiceEncoding() : env_({{"TMPDIR", scratch().string()}}) {
    fs::create_directories(scratch());
  }
  fs::path scratch() const { return home_.root() / "tmp"; }
  fs::path out() const { return home_.root() / "out"; }

  // One second of sound whatever the channel count: 24000 samples for mono, 48000 interleaved ones
  // for stereo.
  static std::string tone_wav(std::uint16_t channels = 1) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 24000 * channels; ++i) {
      samples.push_back(static_cast<std::int16_t>(8000 * std::sin(i * 0.05)));
    }
    return ondara::test::pcm16_wav_bytes(samples, 24000, channels);
  }

  // Gives an empty string when nothing was thrown. Exceptions of other types pass through and fail
  // the test.
  static std::string error_code(const std::function<void()>& action) {
    try {
      action();
    } catch (const OndaraError& error) {
      return error.code();
    }
    return "";
  }

  ondara::test::TempEngineHome home_;
  ondara::test::ScopedEnvironment env_;
};

TEST_F(StockVoiceEncoding, WrongDestinationIsRefusedFirst) {
  // No encoder can be found here, yet the first call still complains about the .wav name. So the
  // destination is checked before the encoder is looked up, and neither refusal may create the
  // output folder.
  ondara::test::ScopedEnvironment no_path({{"PATH", (home_.root() / "empty").string()}});
  try {
    enc::save_stock_voice_encoding(out() / "clip.wav", tone_wav());
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Factory voice audio must be stored as MP3.");
  }
  EXPECT_FALSE(fs::exists(out()));
  EXPECT_EQ(error_code([&] { enc::save_stock_voice_encoding(out() / "clip.mp3", tone_wav()); }),
            "factory_audio_encoder_unavailable");
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(StockVoiceEncoding, DeclaredMp3IsKeptByteForByte) {
  // With no encoder on PATH, success shows that declared MP3 bytes are stored without one.
  ondara::test::ScopedEnvironment no_path({{"PATH", (home_.root() / "empty").string()}});
  for (const std::string extension : {"mp3", ".mp3", "MP3", "..Mp3"}) {
    // The length is given because the text contains a zero byte: 15 characters, \0, \xff and the
    // literal's own terminator make 18. Adding the extension makes the content differ in each
    // pass, so an overwrite that did not happen would be noticed.
    const std::string bytes = std::string("not really mp3 \0\xff", 18) + extension;
    enc::save_stock_voice_encoding(out() / "a" / "Clip.MP3", bytes, extension);
    EXPECT_EQ(ondara::test::read_text(out() / "a" / "Clip.MP3"), bytes);
  }
  // Empty audio is refused even when it is declared as MP3.
  EXPECT_THROW(enc::save_stock_voice_encoding(out() / "b.mp3", "", "mp3"), std::invalid_argument);
  // All passes wrote to the same name, so one file remains and no temporary ones.
  EXPECT_EQ(std::distance(fs::directory_iterator(out() / "a"), fs::directory_iterator()), 1);
}

TEST_F(StockVoiceEncoding, FailingEncoderLeavesNothing) {
  const fs::path bin = home_.root() / "bin";
  fs::create_directories(bin);
  ondara::test::write_text(bin / "ffmpeg", "#!/bin/sh\nexit 1\n");
  // The script needs the execute bit to be started as ffmpeg at all.
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  ondara::test::ScopedEnvironment fake_path({{"PATH", bin.string()}});
  fs::create_directories(out());
  ondara::test::write_text(out() / "clip.mp3", "old");
  EXPECT_EQ(error_code([&] { enc::save_stock_voice_encoding(out() / "clip.mp3", tone_wav()); }),
            "factory_audio_encoding_failed");
  // An existing clip survives a failed encode, and neither the folder nor the scratch space keeps
  // a partial file.
  EXPECT_EQ(ondara::test::read_text(out() / "clip.mp3"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(out()), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch()), fs::directory_iterator()), 0);
}

TEST_F(StockVoiceEncoding, RealEncodeIsMp3Near96k) {
  const fs::path clip = out() / "deep" / "clip.mp3";
  enc::save_stock_voice_encoding(clip, tone_wav(2));
  const std::string probe_out = (home_.root() / "probe.txt").string();
  const std::string command =
      "ffprobe -v error -show_entries format=format_name,bit_rate -of "
      "default=noprint_wrappers=1 '" +
      clip.string() + "' > '" + probe_out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string probe = ondara::test::read_text(probe_out);
  EXPECT_NE(probe.find("format_name=mp3"), std::string::npos) << probe;
  const auto at = probe.find("bit_rate=");
  ASSERT_NE(at, std::string::npos) << probe;
  // Nine is the length of "bit_rate=", and the conversion stops at the end of the line.
  const long bit_rate = std::stol(probe.substr(at + 9));
  // The limits are wide because the reported rate is only near 96000 for so short a clip.
  EXPECT_GT(bit_rate, 80000) << probe;
  EXPECT_LT(bit_rate, 112000) << probe;
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch()), fs::directory_iterator()), 0);
  const auto [rate, samples] = enc::read_factory_voice_pcm(clip);
  EXPECT_EQ(rate, 24000);
  // One second is 24000 samples; the lower limit leaves room for what MP3 framing adds or cuts.
  EXPECT_GT(samples.size(), 20000u);
}

// The clip goes through ".<stem>-<32 hex>.tmp.mp3" beside it, stored and encoded alike.
TEST_F(StockVoiceEncoding, ClipIsWrittenThroughItsTemporaryName) {
  struct Case {
    std::string audio;
    std::string extension;
  };
  for (const Case& item : {Case{"ID3 stored as it is", "mp3"}, Case{tone_wav(), "wav"}}) {
    const fs::path folder = out() / item.extension;
    fs::create_directories(folder);
    // Non-blocking, so the read loop below ends when the queue is empty and does not wait for more
    // events. The watch is set after the folder is made and before the clip is saved.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Only creations are watched. A rename into place is a move event and is not reported, so the
    // temporary name should be the only one seen.
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    enc::save_stock_voice_encoding(folder / "voice-a1.mp3", item.audio, item.extension);
    std::vector<std::string> created;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) created.emplace_back(event->name);
        // Events vary in length: a fixed header, then len bytes of name with zero padding.
        // Stepping by the header alone would land inside a name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    ::close(watch);
    ASSERT_EQ(created.size(), 1u) << item.extension;
    EXPECT_TRUE(std::regex_match(created[0], std::regex(R"(\.voice-a1-[0-9a-f]{32}\.tmp\.mp3)")))
        << created[0];
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_regular_file(folder / "voice-a1.mp3"));
  }
}

TEST_F(StockVoiceEncoding, ReadsMonoMixTruncatingTowardZero) {
  fs::create_directories(out());
  ondara::test::write_text(out() / "stereo.wav",
                           ondara::test::pcm16_wav_bytes({100, 201, -3, -2, 7, 8}, 16000, 2));
  // Each pair is averaged and the half is cut toward zero: 100 and 201 give 150, -3 and -2 give -2
  // where rounding down would give -3, and 7 and 8 give 7.
  const auto [rate, mono] = enc::read_factory_voice_pcm(out() / "stereo.wav");
  EXPECT_EQ(rate, 16000);
  EXPECT_EQ(mono, (std::vector<std::int16_t>{150, -2, 7}));
  ondara::test::write_text(out() / "mono.wav", ondara::test::pcm16_wav_bytes({1, -1, 5}, 24000));
  EXPECT_EQ(enc::read_factory_voice_pcm(out() / "mono.wav").second,
            (std::vector<std::int16_t>{1, -1, 5}));

  ondara::test::write_text(out() / "empty.mp3", "");
  try {
    enc::read_factory_voice_pcm(out() / "empty.mp3");
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Media input must not be empty.");
  }
  // A missing file is a system error, distinct from the invalid argument that an empty one gives.
  EXPECT_THROW(enc::read_factory_voice_pcm(out() / "missing.wav"), std::system_error);
}

}  // namespace
