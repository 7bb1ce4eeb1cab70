// The test speech: a text is the same recording whatever was spoken before it in this process,
// by the suites or by the runtime under test (which drives the same library).

#include "support/spoken_wav.hpp"

#include <gtest/gtest.h>

#include <string>

#include "model_runtime/espeak_synth.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"

namespace ondara::test {
namespace {

constexpr char kSentence[] = "Hello world. Open the door and turn on the light.";

TEST(SpokenWav, ATextSoundsTheSameWhateverWasSpokenBefore) {
  const std::string first = spoken_wav(kSentence);
  EXPECT_GT(sidecar::support::read_wav_header(first).frame_count, 22050u);
  spoken_sentences_wav({"Something else, spoken in between.", kSentence}, 0.5);
  const auto spoken = model_runtime::detail::synthesise(
      "Good morning to you.", {.language = "en-us", .variant = "f2", .pitch = 72});
  EXPECT_FALSE(spoken.samples.empty());  // the runtime's own speech is not taken from it either
  EXPECT_EQ(spoken_wav(kSentence), first);
}

}  // namespace
}  // namespace ondara::test
