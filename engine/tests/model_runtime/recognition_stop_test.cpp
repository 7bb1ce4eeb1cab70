// A recognition or alignment stopped in the middle of its search or in its final passes: the
// call ends, and the next call on the same model still hears its recording.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model_runtime/model_runtime.hpp"
#include "model_runtime/qwen3_asr.hpp"
#include "model_runtime/recognition.hpp"
#include "model_runtime/sphinx_decoder.hpp"
#include "support/ascii_text.hpp"
#include "support/engine_home.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace ondara::model_runtime {
namespace {

namespace fs = std::filesystem;

constexpr char kSentence[] = "Hello world. Open the door and turn on the light.";
const std::vector<std::string> kWords = {"hello", "world", "open", "door", "turn", "light"};

int words_heard(const std::string& text) {
  const std::string heard = test::ascii_lower(text);
  int count = 0;
  for (const auto& word : kWords) count += heard.find(word) != std::string::npos ? 1 : 0;
  return count;
}

// A stop check that answers true from its `checks`-th question on.
StopCheck stop_at(int checks) {
  auto asked = std::make_shared<int>(0);
  return [asked, checks] { return ++*asked >= checks; };
}

// One loaded model and how to run it on a recording: the text it heard or aligned.
struct Subject {
  std::string name;
  std::function<std::string(const std::string& wav_path, const StopCheck& stop)> run;
};

class StoppedRecognitionTest : public ::testing::Test {
 protected:
  static void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }

  void SetUp() override {
    write(short_wav_, test::spoken_wav(kSentence));
    // A minute of speech: far more quarter seconds than any stop below waits for.
    std::vector<std::string> sentences(8, kSentence);
    write(long_wav_, test::spoken_sentences_wav(sentences, 6.0));
  }

  void TearDown() override { clear_cache(); }

  std::vector<Subject> subjects() {
    const fs::path cache = home_.root() / "cache";
    auto whisper = load_whisper(test::write_whisper_snapshot(cache));
    auto asr =
        stt::load_model(test::write_whisper_snapshot(cache, "test/asr", {{"family", "qwen3_asr"}}));
    auto aligner = stt::load_model(
        test::write_whisper_snapshot(cache, "test/aligner", {{"family", "qwen3_aligner"}}));
    return {
        {"whisper",
         [whisper](const std::string& path, const StopCheck& stop) {
           return whisper->generate(path, {.stop = stop})["text"].get<std::string>();
         }},
        {"qwen3_asr",
         [asr](const std::string& path, const StopCheck& stop) {
           const LooseValue result = asr->generate(*stt::load_audio(path), {.stop = stop});
           return result.get("text")->as_text();
         }},
        {"qwen3_aligner",
         [aligner](const std::string& path, const StopCheck& stop) {
           const LooseValue result = aligner->generate(
               *stt::load_audio(path), {.text = kSentence, .language = "English", .stop = stop});
           std::string text;
           for (const auto& item : result.get("items")->items()) {
             text += " " + item.get("text")->as_text();
           }
           return text;
         }},
    };
  }

  test::TempEngineHome home_;
  const fs::path short_wav_ = home_.root() / "short.wav";
  const fs::path long_wav_ = home_.root() / "long.wav";
};

TEST_F(StoppedRecognitionTest, TheStoppedSearchSkipsItsFinalPassesAndTheNextOneHears) {
  for (const Subject& subject : subjects()) {
    SCOPED_TRACE(subject.name);
    const auto before = detail::SphinxDecoder::final_passes();
    // Stopped ten seconds into the minute, then once more at its first quarter second.
    EXPECT_THROW(subject.run(long_wav_, stop_at(40)), GenerationCanceled);
    EXPECT_THROW(subject.run(long_wav_, stop_at(1)), GenerationCanceled);
    EXPECT_EQ(detail::SphinxDecoder::final_passes(), before);
    EXPECT_GE(words_heard(subject.run(short_wav_, {})), 2);
    EXPECT_EQ(detail::SphinxDecoder::final_passes(), before + 1);
    // A stop while the fresh decoder is still being built.
    EXPECT_THROW(subject.run(long_wav_, stop_at(4)), GenerationCanceled);
    EXPECT_GE(words_heard(subject.run(short_wav_, {})), 2);
  }
}

TEST_F(StoppedRecognitionTest, AStopDuringTheFinalPassesEndsTheCall) {
  for (const Subject& subject : subjects()) {
    SCOPED_TRACE(subject.name);
    const auto begun = detail::SphinxDecoder::final_passes_begun();
    const auto finished = detail::SphinxDecoder::final_passes();
    // Not a stop through the whole search; the first question once the final passes have begun
    // is answered yes.
    const StopCheck in_the_final_passes = [begun] {
      return detail::SphinxDecoder::final_passes_begun() > begun;
    };
    EXPECT_THROW(subject.run(short_wav_, in_the_final_passes), GenerationCanceled);
    EXPECT_EQ(detail::SphinxDecoder::final_passes_begun(), begun + 1);
    EXPECT_EQ(detail::SphinxDecoder::final_passes(), finished);
    EXPECT_GE(words_heard(subject.run(short_wav_, {})), 2);
    EXPECT_EQ(detail::SphinxDecoder::final_passes(), finished + 1);
  }
}

TEST_F(StoppedRecognitionTest, AStopCheckThatFailsEndsTheCallAndTheNextOneHears) {
  struct CheckFailed : std::runtime_error {
    CheckFailed() : std::runtime_error("the job store could not be read") {}
  };
  for (const Subject& subject : subjects()) {
    SCOPED_TRACE(subject.name);
    // In the middle of the search, then in the final passes.
    const StopCheck fails_at_forty = [asked = std::make_shared<int>(0)] {
      if (++*asked >= 40) throw CheckFailed();
      return false;
    };
    EXPECT_THROW(subject.run(long_wav_, fails_at_forty), CheckFailed);
    EXPECT_GE(words_heard(subject.run(short_wav_, {})), 2);
    const auto begun = detail::SphinxDecoder::final_passes_begun();
    const StopCheck fails_in_the_final_passes = [begun] {
      if (detail::SphinxDecoder::final_passes_begun() > begun) throw CheckFailed();
      return false;
    };
    EXPECT_THROW(subject.run(short_wav_, fails_in_the_final_passes), CheckFailed);
    EXPECT_GE(words_heard(subject.run(short_wav_, {})), 2);
  }
}

}  // namespace
}  // namespace ondara::model_runtime
