// Text handling of a maximal speech request beside the cost of speaking its first chunk:
// split_speech_long_text and service::validate_speech_request on a 20,000-character script,
// and libespeak-ng synthesising the first chunk in the same run (the floor both are compared to).
#include <benchmark/benchmark.h>
#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/speech/speech_chunker.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace {

using namespace ondara::sidecar;

constexpr std::size_t kScriptCharacters = 20000;
constexpr const char* kSplit = "BM_SplitSpeechLongText";
constexpr const char* kValidate = "BM_ValidateSpeechRequest";
constexpr const char* kSpeak = "BM_EspeakFirstChunk";

// Prose of mixed sentence lengths with numbers, commas and line breaks: ASCII, so characters
// and bytes agree.
std::string script() {
  const std::vector<std::string> sentences = {
      "The river rose 3.5 metres overnight, and the old bridge held.",
      "Nobody expected it.",
      "By morning the ferry, the mill and the bakery on the corner had all closed their doors, "
      "while the mayor walked the embankment with two engineers and a notebook full of figures.",
      "Was it the rain?\n",
      "Some said the dam upstream; others blamed the snow, which had melted early that year.",
  };
  std::string text;
  for (std::size_t i = 0; text.size() < kScriptCharacters; ++i) {
    text += sentences[i % sentences.size()];
    text += ' ';
  }
  text.resize(kScriptCharacters);
  return text;
}

const std::string& long_script() {
  static const std::string text = script();
  return text;
}

void BM_SplitSpeechLongText(benchmark::State& state) {
  for (auto _ : state) {
    auto chunks = speech_chunker::split_speech_long_text(
        long_script(), speech_chunker::SPEECH_AUTO_SEGMENT_MAX_CHUNK_CHARS);
    benchmark::DoNotOptimize(chunks);
  }
}
BENCHMARK(BM_SplitSpeechLongText)->Unit(benchmark::kMicrosecond);

void BM_ValidateSpeechRequest(benchmark::State& state) {
  schemas::SpeechRequest request;
  request.model = "kokoro";
  request.voice = "af_heart";
  request.input = long_script();
  const std::set<std::string> models = {"kokoro", "qwen3-tts"};
  service::VoicesByModel voices;
  voices.insert_or_assign("kokoro", std::set<std::string>{"af_heart", "am_adam"});
  voices.insert_or_assign("qwen3-tts", std::set<std::string>{"Ryan"});
  const service::ModelRefsByModel refs;
  try {
    service::validate_speech_request(request, models, voices, refs);
  } catch (const OndaraError& error) {
    state.SkipWithError(("the request was refused: " + error.code()).c_str());
    return;
  }
  for (auto _ : state) service::validate_speech_request(request, models, voices, refs);
}
BENCHMARK(BM_ValidateSpeechRequest)->Unit(benchmark::kMicrosecond);

// The audio is dropped: only the time to make it counts.
int drop_audio(short*, int, espeak_EVENT*) { return 0; }

// Started once for the process and never terminated: espeak_Terminate can wait forever for its
// own queue thread after synchronous synthesis.
bool espeak_ready() {
  static const bool ready = [] {
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0) <= 0) return false;
    if (espeak_SetVoiceByName("en") != EE_OK) return false;
    espeak_SetSynthCallback(drop_audio);
    return true;
  }();
  return ready;
}

void BM_EspeakFirstChunk(benchmark::State& state) {
  if (!espeak_ready()) {
    state.SkipWithError("libespeak-ng could not start (espeak-ng-data missing?)");
    return;
  }
  const std::string first = speech_chunker::split_speech_long_text(
                                long_script(), speech_chunker::SPEECH_AUTO_SEGMENT_MAX_CHUNK_CHARS)
                                .front();
  for (auto _ : state) {
    if (espeak_Synth(first.c_str(), first.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                     nullptr, nullptr) != EE_OK) {
      state.SkipWithError("libespeak-ng refused the text");
      return;
    }
  }
}
BENCHMARK(BM_EspeakFirstChunk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    const auto floor = runs.seconds_per_iteration(kSpeak);
    if (!floor) {
      std::printf("no libespeak-ng time: no ratios\n");
      return;
    }
    for (const char* name : {kSplit, kValidate}) {
      const auto time = runs.seconds_per_iteration(name);
      if (!time) continue;
      std::printf("%s / speaking the first chunk: %.4f%% (target: below 1%%)\n", name,
                  100.0 * *time / *floor);
    }
  });
}
