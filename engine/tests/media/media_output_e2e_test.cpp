// Speech output in other formats over HTTP: the engine binary with fixture snapshots and its own
// TMPDIR encodes through the real ffmpeg, refuses formats outside the table, and reports a
// missing ffmpeg as a conversion failure.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ondara_sidecar/media/media_intake.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Sends speech requests to a running engine and checks the status, the Content-Type and the codec
// really inside the returned bytes. A test first calls start(), which seeds the model cache and
// launches the engine, then speak() for a request, and codec_of() to let ffprobe judge the answer.
// The fixture's home folder holds the probe file and the tmp folder, which is searched at the end
// of a test for leftover working folders.
class MediaOutputE2E : public test::SpeechEngineTest {
 protected:
  void start(const test::Environment& extra = {}) {
    // The snapshot is written before the launch, so the speech model is already on disk when the
    // engine comes up.
    test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                         {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
    start_engine(extra);
  }
  httplib::Result speak(const std::string& format) {
    const ordered_json body = {{"input", "Hello from the harbour."}, {"response_format", format}};
    return client().post("/v1/audio/speech", body.dump());
  }
  // The codec of the first audio stream, as ffprobe reads it.
  std::string codec_of(const std::string& bytes) {
    // One fixed name is enough: a call overwrites the file and reads its codec before it returns.
    const fs::path file = home_.root() / "probe.bin";
    test::write_text(file, bytes);
    const auto result = media_intake::run_media_tool(
        {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "stream=codec_name", "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
    std::string codec = result.stdout_bytes;
    while (!codec.empty() && (codec.back() == '\n' || codec.back() == '\r')) codec.pop_back();
    return codec;
  }
  void expect_no_working_folders() {
    const fs::path tmp = home_.root() / "tmp";
    // A tmp that does not exist holds no leftovers, and directory_iterator would throw on it.
    if (!fs::exists(tmp)) return;
    for (const auto& entry : fs::directory_iterator(tmp)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("ondara-")) << entry.path();
    }
  }
};

bool real_ffmpeg_tools() {
  return ::access("/usr/bin/ffmpeg", X_OK) == 0 && ::access("/usr/bin/ffprobe", X_OK) == 0;
}

TEST_F(MediaOutputE2E, EncodesEveryCompressedFormat) {
  if (!real_ffmpeg_tools()) GTEST_SKIP() << "ffmpeg is not installed";
  start();
  struct Case {
    const char* format;
    const char* content_type;
    const char* codec;
  };
  // "ogg" and "opus" share one outcome, Opus audio sent as audio/ogg, so for "ogg" the codec
  // differs from the requested name.
  for (const Case& c : {Case{"mp3", "audio/mpeg", "mp3"}, Case{"ogg", "audio/ogg", "opus"},
                        Case{"opus", "audio/ogg", "opus"}, Case{"flac", "audio/flac", "flac"}}) {
    const auto response = speak(c.format);
    // Fatal, because the lines below dereference the response, which is null when the request
    // itself failed.
    ASSERT_EQ(test::status_of(response), 200)
        << c.format << " " << (response ? response->body : "");
    EXPECT_EQ(response->get_header_value("Content-Type"), c.content_type) << c.format;
    EXPECT_EQ(codec_of(response->body), c.codec) << c.format;
  }
  const auto refused = speak("aac");
  EXPECT_EQ(test::status_of(refused), 400);
  EXPECT_EQ(ordered_json::parse(refused->body)["error"]["code"], "unsupported_response_format");
  expect_no_working_folders();
}

TEST_F(MediaOutputE2E, WithoutFfmpegCompressedOutputFails) {
  // An existing but empty folder as the whole PATH hides any installed ffmpeg from the engine, so
  // this test needs no skip.
  const fs::path empty_bin = home_.root() / "empty-bin";
  fs::create_directories(empty_bin);
  start({{"PATH", empty_bin.string()}});
  const auto response = speak("mp3");
  EXPECT_EQ(test::status_of(response), 500) << (response ? response->body : "");
  const ordered_json error = ordered_json::parse(response->body)["error"];
  EXPECT_EQ(error["code"], "audio_output_conversion_failed");
  EXPECT_EQ(error["message"], "Ondara could not convert WAV output into 'mp3'.");
  // WAV still succeeds on the same engine, which ties the 500 to the conversion and not to the
  // speech.
  EXPECT_EQ(test::status_of(speak("wav")), 200);
  expect_no_working_folders();
}

}  // namespace
}  // namespace ondara::sidecar
