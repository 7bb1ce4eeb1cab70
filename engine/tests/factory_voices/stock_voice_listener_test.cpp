// The recognition worker as the voice audit starts it: a real `ondara-sidecar --worker` child
// with the worker's command and environment, a stand-in Whisper snapshot and a spoken WAV.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "ondara_sidecar/runtimes/sealed_spawn.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "support/engine_home.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace {

namespace fs = std::filesystem;
namespace child_process = ondara::sidecar::child_process;
namespace sealed_spawn = ondara::sidecar::sealed_spawn;
using nlohmann::json;

// Gives each test its own engine home and model cache and runs the worker as a child process. The
// cache location travels through a process-wide environment variable, so the fixture sets it
// before the test body and clears it afterwards.
class StockVoiceListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path cache = home_.root() / "model-cache";
    ondara::test::write_whisper_snapshot(cache);
    ::setenv("ONDARA_MODEL_CACHE_ROOT", cache.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ONDARA_MODEL_CACHE_ROOT"); }

  // Passes on both parts of the built command, its arguments and its standard input. The
  // environment is built on each call, after SetUp has set the cache variable.
  child_process::ChildResult run(const std::vector<std::string>& arguments) {
    const auto command =
        sealed_spawn::worker_command("ondara_sidecar.stock_voice_listener", arguments);
    child_process::ChildRequest request;
    request.argv = command.argv;
    request.input = command.input;
    request.environment = sealed_spawn::worker_environment();
    return child_process::run(request);
  }

  fs::path write_audio(const std::string& name, const std::string& bytes) {
    const fs::path path = home_.root() / name;
    // Binary mode keeps the WAV bytes unchanged. The stream is a temporary, so it is flushed and
    // closed at the end of this statement, before a worker can open the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  ondara::test::TempEngineHome home_;
};

TEST_F(StockVoiceListenerTest, SpokenSentenceGivesOneOkLine) {
  const fs::path audio = write_audio(
      "speech.wav", ondara::test::spoken_wav("Hello world. Open the door and turn on the light."));
  const auto result = run({"--audio", audio.string(), "--language", "English"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // An assertion, since calling back() on an empty string is undefined.
  ASSERT_FALSE(result.standard_output.empty());
  EXPECT_EQ(result.standard_output.back(), '\n');
  // The first newline is also the last character, so the output is exactly one line.
  EXPECT_EQ(result.standard_output.find('\n'), result.standard_output.size() - 1);
  const json line = json::parse(result.standard_output);
  EXPECT_EQ(line["status"], "ok");
  EXPECT_EQ(line["language"], "en");
  const std::string text = line["text"];
  // Recognition of synthetic speech need not be exact, so two of the six words are enough. The
  // search is for lower-case substrings.
  int heard = 0;
  for (const char* word : {"hello", "world", "open", "door", "turn", "light"}) {
    if (text.find(word) != std::string::npos) ++heard;
  }
  EXPECT_GE(heard, 2) << text;
  EXPECT_GT(line["duration"].get<double>(), 0.5);
  // Searching backwards from position 0 is a prefix test. It checks the raw text for key order and
  // the space after each colon, which parsing would hide.
  EXPECT_EQ(result.standard_output.rfind("{\"status\": \"ok\", \"language\": \"en\", ", 0), 0u);
}

// There are two kinds of failure. Bad media and an unavailable model are results: exit status 0
// and one error line. A missing file or missing argument gives a non-zero status and nothing on
// standard output, so a caller must look at the status before parsing.
TEST_F(StockVoiceListenerTest, FailuresAsTheAuditExpectsThem) {
  const fs::path empty = write_audio("empty.wav", "");
  const auto invalid = run({"--audio", empty.string(), "--language", "en"});
  EXPECT_EQ(invalid.exit_status, 0) << invalid.standard_error;
  EXPECT_EQ(invalid.standard_output,
            "{\"status\": \"error\", \"reason\": \"invalid_media\", \"message\": \"Media input "
            "must not be empty.\"}\n");

  const fs::path audio = write_audio("speech.wav", ondara::test::spoken_wav("Hello world."));
  // The audio is good and the model reference names nothing in the test's cache, so the model is
  // the one cause left.
  const auto unavailable =
      run({"--audio", audio.string(), "--language", "en", "--model-ref", "someone/absent"});
  EXPECT_EQ(unavailable.exit_status, 0);
  EXPECT_EQ(json::parse(unavailable.standard_output)["reason"], "model_unavailable");

  const auto missing =
      run({"--audio", (home_.root() / "nothing.wav").string(), "--language", "en"});
  EXPECT_NE(missing.exit_status, 0);
  EXPECT_TRUE(missing.standard_output.empty());

  const auto no_language = run({"--audio", audio.string()});
  EXPECT_NE(no_language.exit_status, 0);
  EXPECT_TRUE(no_language.standard_output.empty());
  EXPECT_NE(no_language.standard_error.find("usage:"), std::string::npos);
}

}  // namespace
