// The Qwen3-ASR adapter's long-audio road over a recording runtime whose models answer window by
// window: which recordings take the road, progress, blank windows, cuts inside a sentence, the
// road's failures, window languages, audio that runs out, one window's own outcomes, and the
// log's lines (their form, the completed line's counts, and seconds in any locale).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/qwen3_recording_runtime.hpp"
#include "ondara_sidecar/adapters/qwen3_listen.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/decimal_comma_locale.hpp"

namespace ondara::sidecar::adapters {
namespace {

using namespace qwen3_test;

// What the recogniser hears in one window.
struct Heard {
  std::string text;
  std::optional<std::string> language{};
};
// One unit as the aligner times it.
struct Timed {
  std::string text;
  double start;
  double end;
};
// The aligner's answer for one window; none: every word of the transcript 0.5 s after the
// previous one, 0.4 s long, without its full stop.
using AlignerAnswer = std::optional<std::vector<Timed>>;

LooseValue aligner_items(const AlignerAnswer& answer, const std::string& transcript) {
  LooseValue items = LooseValue::list();
  if (answer) {
    for (const Timed& unit : *answer) {
      items.push_back(LooseValue::mapping(
          {{"text", unit.text}, {"start_time", unit.start}, {"end_time", unit.end}}));
    }
    return items;
  }
  std::istringstream words(transcript);
  double at = 0.0;
  for (std::string word; words >> word; at += 0.5) {
    if (word.back() == '.') word.pop_back();
    items.push_back(
        LooseValue::mapping({{"text", word}, {"start_time", at}, {"end_time", at + 0.4}}));
  }
  return items;
}

// Models answering call by call: the recogniser `heard`, the aligner `timed` (a window past the
// end of either list hears nothing, or is timed word by word). Returns the aligner once loaded.
std::shared_ptr<std::shared_ptr<ScriptedModel>> script_windows(RecordingRuntime& runtime,
                                                               std::vector<Heard> heard,
                                                               std::vector<AlignerAnswer> timed) {
  auto recognitions = std::make_shared<std::size_t>(0);
  runtime.models["/models/asr"] = [heard, recognitions] {
    return std::make_shared<ScriptedModel>([heard, recognitions](const auto&) {
      const std::size_t call = (*recognitions)++;
      const Heard answer = call < heard.size() ? heard[call] : Heard{};
      return LooseValue::record(
          {{"text", answer.text},
           {"language", answer.language ? LooseValue(*answer.language) : LooseValue()}});
    });
  };
  auto aligner = std::make_shared<std::shared_ptr<ScriptedModel>>();
  auto alignments = std::make_shared<std::size_t>(0);
  runtime.models["/models/aligner"] = [timed, aligner, alignments] {
    *aligner = std::make_shared<ScriptedModel>(
        [timed, alignments](const rt::stt::GenerateOptions& options) {
          const std::size_t call = (*alignments)++;
          return LooseValue::record(
              {{"items", aligner_items(call < timed.size() ? timed[call] : std::nullopt,
                                       options.text.value_or(""))}});
        });
    return *aligner;
  };
  return aligner;
}

// The lines of `out` that start with `prefix`, without it.
std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// Whether the two lists hold the same numbers, to within 1e-9.
bool near_all(const std::vector<double>& got, const std::vector<double>& expected) {
  if (got.size() != expected.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::abs(got[i] - expected[i]) > 1e-9) return false;
  }
  return true;
}

// 5 + 90 x the cursor's share of the recording.
double progress_at(double cursor, double seconds) { return 5.0 + 90.0 * (cursor / seconds); }

class Qwen3WindowRoadTest : public RecordingAdapterTest {};

// The road walked window by window. Progress starts each window at the cursor's share, moves on
// after every kept window, and reaches 95 only from a final window that kept something (transcribe
// itself adds the first 5 and the last 95). Every window gets the request's own language hint,
// and a window's reported language replaces the one found so far.
TEST_F(Qwen3WindowRoadTest, WindowByWindow) {
  const std::string asr = "model_ref=/models/asr ";
  const std::string aligner = "model_ref=/models/aligner ";
  struct Case {
    const char* name;
    double window;
    double seconds;
    std::size_t frames_present;  // of the recording's frames, the ones its bytes hold
    std::vector<Heard> heard;
    std::vector<AlignerAnswer> timed;
    // The segments kept; a window's one sentence is grouped from its units, timed without the
    // full stop.
    std::vector<std::string> texts;
    std::vector<double> starts;
    std::optional<std::string> language;
    std::vector<double> progress;
    std::vector<std::string> lines;  // "transcribe.alignment_window_*" lines, without the prefix
    std::vector<std::string> aligner_languages;
  };
  const double p09_35 = progress_at(0.9, 3.5);
  const double p18_35 = progress_at(1.8, 3.5);
  const double p09_25 = progress_at(0.9, 2.5);
  const double p20_35 = progress_at(2.0, 3.5);
  const double p24_6 = progress_at(2.4, 6.0);
  const double p09_5 = progress_at(0.9, 5.0);
  const std::vector<Case> cases = {
      {"three windows",
       2.0,
       3.5,
       56000,
       {{"One two. Three four.", "de"}, {"Three four. Five six."}, {"Five six.", "fr"}},
       {},
       {"One two.", "Three four.", "Five six"},
       {0.0, 0.9, 1.8},
       "fr",
       {5.0, 5.0, p09_35, p09_35, p18_35, p18_35, 95.0, 95.0},
       {"started " + asr + "start_seconds=0.00 end_seconds=2.00 final_window=false",
        "completed " + aligner +
            "start_seconds=0.00 end_seconds=2.00 kept_segment_count=1 kept_unit_count=2 "
            "cutoff_seconds=0.90 final_window=false",
        "started " + asr + "start_seconds=0.90 end_seconds=2.90 final_window=false",
        "completed " + aligner +
            "start_seconds=0.90 end_seconds=2.90 kept_segment_count=1 kept_unit_count=2 "
            "cutoff_seconds=0.90 final_window=false",
        "started " + asr + "start_seconds=1.80 end_seconds=3.50 final_window=true",
        "completed " + aligner +
            "start_seconds=1.80 end_seconds=3.50 kept_segment_count=1 kept_unit_count=2 "
            "cutoff_seconds=0.90 final_window=true"},
       {"German", "English", "French"}},
      {"a later window without a language",
       2.0,
       2.5,
       40000,
       {{"One two. Three four.", "de"}, {"Three four."}},
       {},
       {"One two.", "Three four"},
       {0.0, 0.9},
       "de",
       {5.0, 5.0, p09_25, p09_25, 95.0, 95.0},
       {"started " + asr + "start_seconds=0.00 end_seconds=2.00 final_window=false",
        "completed " + aligner +
            "start_seconds=0.00 end_seconds=2.00 kept_segment_count=1 kept_unit_count=2 "
            "cutoff_seconds=0.90 final_window=false",
        "started " + asr + "start_seconds=0.90 end_seconds=2.50 final_window=true",
        "completed " + aligner +
            "start_seconds=0.90 end_seconds=2.50 kept_segment_count=1 kept_unit_count=2 "
            "cutoff_seconds=0.90 final_window=true"},
       {"German", "English"}},
      {"a blank window",
       2.0,
       3.5,
       56000,
       {{" "}, {"Five six."}},
       {},
       {"Five six"},
       {2.0},
       std::nullopt,
       {5.0, 5.0, p20_35, 95.0, 95.0},
       {"started " + asr + "start_seconds=0.00 end_seconds=2.00 final_window=false",
        "skipped_empty " + asr + "start_seconds=0.00 end_seconds=2.00",
        "started " + asr + "start_seconds=2.00 end_seconds=3.50 final_window=true",
        "completed " + aligner +
            "start_seconds=2.00 end_seconds=3.50 kept_segment_count=1 kept_unit_count=2 "
            "cutoff_seconds=0.90 final_window=true"},
       {"English"}},
      {"a blank final window",
       2.0,
       2.5,
       40000,
       {{"One two. Three four."}, {""}},
       {},
       {"One two."},
       {0.0},
       std::nullopt,
       {5.0, 5.0, p09_25, p09_25, 95.0},
       {"started " + asr + "start_seconds=0.00 end_seconds=2.00 final_window=false",
        "completed " + aligner +
            "start_seconds=0.00 end_seconds=2.00 kept_segment_count=1 kept_unit_count=2 "
            "cutoff_seconds=0.90 final_window=false",
        "started " + asr + "start_seconds=0.90 end_seconds=2.50 final_window=true",
        "skipped_empty " + asr + "start_seconds=0.90 end_seconds=2.50"},
       {"English"}},
      {"a cut inside the window's one sentence",
       4.0,
       6.0,
       96000,
       {{"One two three four five six"}, {"six."}},
       {},
       {"One two three four five", "six"},
       {0.0, 2.4},
       std::nullopt,
       {5.0, 5.0, p24_6, p24_6, 95.0, 95.0},
       {"started " + asr + "start_seconds=0.00 end_seconds=4.00 final_window=false",
        "unit_boundary " + aligner + "start_seconds=0.00 cutoff_seconds=2.40",
        "completed " + aligner +
            "start_seconds=0.00 end_seconds=4.00 kept_segment_count=1 kept_unit_count=5 "
            "cutoff_seconds=2.40 final_window=false",
        "started " + asr + "start_seconds=2.40 end_seconds=6.00 final_window=true",
        "completed " + aligner +
            "start_seconds=2.40 end_seconds=6.00 kept_segment_count=1 kept_unit_count=1 "
            "cutoff_seconds=0.40 final_window=true"},
       {"English", "English"}},
      {"audio that runs out",
       2.0,
       5.0,
       8000,
       {{"One two. Three four."}, {"Three four."}},
       {},
       {"One two."},
       {0.0},
       std::nullopt,
       {5.0, 5.0, p09_5, p09_5, 95.0},
       {"started " + asr + "start_seconds=0.00 end_seconds=2.00 final_window=false",
        "completed " + aligner +
            "start_seconds=0.00 end_seconds=2.00 kept_segment_count=1 kept_unit_count=2 "
            "cutoff_seconds=0.90 final_window=false",
        "started " + asr + "start_seconds=0.90 end_seconds=2.90 final_window=false"},
       {"English"}},
  };
  for (const Case& c : cases) {
    runtime_.models.clear();
    const auto aligner_model = script_windows(runtime_, c.heard, c.timed);
    const auto subject = adapter("/models/aligner", c.window);
    // The header declares the whole recording; the bytes may stop short of it.
    const std::string audio = silence(c.seconds).substr(0, 44 + 2 * c.frames_present);
    std::vector<double> progress;
    testing::internal::CaptureStdout();
    const TranscriptResult result = subject->transcribe(STTRequest(
        audio, "qwen3-asr", {.progress_callback = [&](double p) { progress.push_back(p); }}));
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> texts;
    std::vector<double> starts;
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
      EXPECT_EQ(result.segments[i].id, static_cast<std::int64_t>(i)) << c.name;
      texts.push_back(result.segments[i].text);
      starts.push_back(result.segments[i].start);
    }
    EXPECT_EQ(texts, c.texts) << c.name;
    EXPECT_TRUE(near_all(starts, c.starts)) << c.name << ": " << testing::PrintToString(starts);
    EXPECT_EQ(result.language, c.language) << c.name;
    EXPECT_EQ(result.timestamp_source, "forced_aligner") << c.name;
    EXPECT_TRUE(near_all(progress, c.progress))
        << c.name << ": " << testing::PrintToString(progress);
    EXPECT_EQ(lines_starting(out, "qwen3_asr.transcribe.alignment_window_"), c.lines) << c.name;
    std::vector<std::string> aligner_languages;
    if (*aligner_model) {
      for (const auto& call : (*aligner_model)->calls) {
        aligner_languages.push_back(call.language.value_or("-"));
      }
    }
    EXPECT_EQ(aligner_languages, c.aligner_languages) << c.name;
    EXPECT_EQ(staged_sessions(home_), 0) << c.name;
  }
}

// Only an aligner opens the window road, and only for audio longer than the window: without one a
// recording of any length is heard in one pass and timed by the model.
TEST_F(Qwen3WindowRoadTest, WhichRoadARecordingTakes) {
  struct Case {
    const char* name;
    std::optional<std::string> aligner;
    std::size_t frames;  // at 16 kHz, against a 2 s window
    bool windows;
    std::size_t model_runs;
    const char* source;
  };
  const Case cases[] = {
      {"no aligner, far longer than the window", std::nullopt, 80000, false, 1, "adapter"},
      {"aligner, exactly the window", "/models/aligner", 32000, false, 1, "forced_aligner"},
      {"aligner, one sample longer", "/models/aligner", 32001, true, 2, "forced_aligner"},
  };
  for (const Case& c : cases) {
    script_windows(runtime_, {{"One two. Three four."}, {"Three four."}}, {});
    runtime_.loads.clear();
    const std::string audio = speech_wav::encode_pcm16_wav(std::string(c.frames * 2, '\0'), 16000);
    std::optional<TranscriptResult> result;
    testing::internal::CaptureStdout();
    const std::string code = error_code_of([&] {
      result.emplace(adapter(c.aligner, 2.0)->transcribe(STTRequest(audio, "qwen3-asr")));
    });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << c.name << ": " << code << "\n" << out;
    EXPECT_EQ(out.find("alignment_window_started") != std::string::npos, c.windows)
        << c.name << "\n"
        << out;
    EXPECT_EQ(lines_starting(out, "qwen3_asr.transcribe.model_completed ").size(), c.model_runs)
        << c.name << "\n"
        << out;
    EXPECT_EQ(result->timestamp_source, c.source) << c.name;
    EXPECT_EQ(std::count(runtime_.loads.begin(), runtime_.loads.end(), "/models/aligner"),
              c.aligner ? 1 : 0)
        << c.name;
    EXPECT_FALSE(result->text.empty()) << c.name;
  }
}

// A non-final window that yields nothing safe to keep, units that disagree with the kept text,
// and a cut that does not move the cursor each fail the road with their own error; a failing
// window writes no completion line of its own.
TEST_F(Qwen3WindowRoadTest, RoadFailures) {
  const std::string asr = "model_ref=/models/asr ";
  const std::string started = "started " + asr +
                              "start_seconds=0.00 end_seconds=2.00 "
                              "final_window=false";
  struct Case {
    const char* name;
    Heard heard;
    AlignerAnswer timed;
    const char* code;
    const char* message;
    const char* suggestion;
    std::vector<std::string> lines;
  };
  const char* kNoProgress =
      "Long-audio alignment window produced no safe completed segment before the boundary.";
  const char* kNoProgressHint =
      "Retry the transcription, use Whisper for this file, or inspect the final segment boundary "
      "in sidecar logs.";
  const std::vector<Case> cases = {
      {"one unit only",
       {"One"},
       std::nullopt,
       "alignment_window_no_progress",
       kNoProgress,
       kNoProgressHint,
       {started}},
      {"no unit boundary before the safety margin",
       {"One two three"},
       std::vector<Timed>{{"One", 0.0, 1.85}, {"two", 1.85, 1.9}, {"three", 1.9, 2.0}},
       "alignment_window_no_progress",
       kNoProgress,
       kNoProgressHint,
       {started}},
      {"units that disagree with the kept text",
       {"One two. Three four."},
       std::vector<Timed>{
           {"One", 0.0, 0.4}, {"two", 0.5, 0.9}, {"Three", 1.0, 1.4}, {"four", 0.2, 0.3}},
       "alignment_failed",
       "Retained alignment units do not match the completed text prefix.",
       "Retry the transcription or use Whisper for this file.",
       {started}},
      {"a cut at the window's start",
       {"One. Two."},
       std::vector<Timed>{{"One", 0.0, 0.0000005}, {"Two", 1.0, 1.4}},
       "alignment_window_stalled",
       "Long-audio alignment window did not advance the timeline cursor.",
       "Retry the transcription or inspect the current window result in sidecar logs.",
       {started,
        "completed model_ref=/models/aligner start_seconds=0.00 end_seconds=2.00 "
        "kept_segment_count=1 kept_unit_count=1 cutoff_seconds=0.00 final_window=false"}},
  };
  for (const Case& c : cases) {
    runtime_.models.clear();
    script_windows(runtime_, {c.heard}, {c.timed});
    const auto subject = adapter("/models/aligner", 2.0);
    testing::internal::CaptureStdout();
    try {
      subject->transcribe(STTRequest(silence(3.0), "qwen3-asr"));
      ADD_FAILURE() << c.name;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.message(), c.message) << c.name;
      EXPECT_EQ(error.suggestion(), c.suggestion) << c.name;
      EXPECT_EQ(error.type(), "server_error") << c.name;
      EXPECT_EQ(error.status_code(), 500) << c.name;
      EXPECT_TRUE(error.retryable()) << c.name;
      EXPECT_EQ(error.fallback_capability(), "stt.transcribe") << c.name;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines_starting(out, "qwen3_asr.transcribe.alignment_window_"), c.lines) << c.name;
    EXPECT_EQ(staged_sessions(home_), 0) << c.name;
  }
}

// One window by itself: a blank one runs the recogniser only and leaves the boundary list alone;
// otherwise the boundary list gets the aligner's units as mapped, before a repair or a check
// fails. The staged window is gone after every outcome.
TEST_F(Qwen3WindowRoadTest, OneWindow) {
  const auto model_unit = [](std::int64_t id, double start, double end, std::string text) {
    return TranscriptSegment(id, start, end, std::move(text),
                             {.timing_origin = TimingOrigin::model});
  };
  struct Case {
    const char* name;
    Heard heard;
    AlignerAnswer timed;
    const char* code;  // "": a result
    const char* message;
    const char* suggestion;
    std::vector<TranscriptSegment> boundary;
    std::vector<std::string> events;  // the "qwen3_asr.transcribe." events written
  };
  const std::vector<Case> cases = {
      {"blank", {" \t", "ja"}, std::nullopt, "", "", "", {}, {"model_completed"}},
      {"no usable units",
       {"One two."},
       std::vector<Timed>{{"One", 0.5, 0.5}, {" ", 0.6, 0.7}},
       "alignment_failed",
       "Qwen3-ForcedAligner returned no usable timestamps.",
       "Retry with clearer audio, disable ONDARA_QWEN3_ENABLE_ALIGNMENT, or inspect sidecar logs.",
       {},
       {"model_completed", "alignment_completed"}},
      {"units of another text",
       {"One two."},
       std::vector<Timed>{{"Uno", 0.0, 0.4}, {"dos", 0.5, 0.9}},
       "alignment_failed",
       "Forced-alignment units do not match the transcription text.",
       "Retry the transcription, use Whisper, or disable forced alignment.",
       {model_unit(0, 0.0, 0.4, "Uno"), model_unit(1, 0.5, 0.9, "dos")},
       {"model_completed", "alignment_completed"}},
      {"units of the text",
       {"One two. Three four.", "en"},
       std::nullopt,
       "",
       "",
       "",
       {model_unit(0, 0.0, 0.4, "One"), model_unit(1, 0.5, 0.9, "two"),
        model_unit(2, 1.0, 1.4, "Three"), model_unit(3, 1.5, 1.9, "four")},
       {"model_completed", "alignment_completed"}},
  };
  for (const Case& c : cases) {
    runtime_.models.clear();
    runtime_.loads.clear();
    script_windows(runtime_, {c.heard}, {c.timed});
    const auto subject = adapter("/models/aligner", 2.0);
    testing::internal::CaptureStdout();
    const Qwen3ModelPtr model = subject->_load_model();
    testing::internal::GetCapturedStdout();
    std::vector<TranscriptSegment> boundary;
    testing::internal::CaptureStdout();
    try {
      const WindowResult window =
          subject->_transcribe_aligned_window(model, silence(2.0), 2.0, "fr", &boundary);
      EXPECT_EQ(c.code, std::string()) << c.name;
      if (c.boundary.empty()) {
        EXPECT_EQ(window.text, "") << c.name;
        EXPECT_EQ(window.language, "ja") << c.name;
        EXPECT_TRUE(window.units.empty()) << c.name;
        EXPECT_TRUE(window.segments.empty()) << c.name;
      } else {
        EXPECT_EQ(window.text, c.heard.text) << c.name;
        EXPECT_EQ(window.language, "en") << c.name;
        EXPECT_EQ(window.units.size(), 4u) << c.name;
        EXPECT_EQ(window.segments.size(), 2u) << c.name;
      }
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.message(), c.message) << c.name;
      EXPECT_EQ(error.suggestion(), c.suggestion) << c.name;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> events;
    for (const std::string& line : lines_starting(out, "qwen3_asr.transcribe.")) {
      events.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(events, c.events) << c.name << "\n" << out;
    EXPECT_EQ(boundary, c.boundary) << c.name;
    const bool aligner_loaded = std::find(runtime_.loads.begin(), runtime_.loads.end(),
                                          "/models/aligner") != runtime_.loads.end();
    EXPECT_EQ(aligner_loaded, c.events.size() > 1) << c.name;
    EXPECT_EQ(staged_sessions(home_), 0) << c.name;
  }
}

// Seconds in the log keep a decimal point whatever locale the process runs in.
TEST_F(Qwen3WindowRoadTest, LogSecondsKeepAPointInAnyLocale) {
  script_windows(runtime_, {{"One two. Three four."}, {"Three four."}}, {});
  const auto subject = adapter("/models/aligner", 2.0);
  std::string out;
  {
    const ondara::test::DecimalCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma";
    testing::internal::CaptureStdout();
    subject->transcribe(STTRequest(silence(2.5), "qwen3-asr"));
    out = testing::internal::GetCapturedStdout();
  }
  EXPECT_NE(out.find(" audio_seconds=2.50 "), std::string::npos) << out;
  EXPECT_NE(out.find(" start_seconds=0.90 end_seconds=2.50 "), std::string::npos) << out;
  EXPECT_NE(out.find(" cutoff_seconds=0.90 "), std::string::npos) << out;
  EXPECT_EQ(out.find(",00"), std::string::npos) << out;
}

// A runtime line is the prefixed event and its fields in the caller's order, with no trailing
// space when there are none.
TEST_F(Qwen3WindowRoadTest, RuntimeLinesKeepTheCallersFieldOrder) {
  const auto subject = adapter();
  testing::internal::CaptureStdout();
  subject->_emit_runtime_log("model.cache_hit",
                             {{"model_ref", "mlx-community/Qwen3-ASR-0.6B-8bit"}});
  subject->_emit_runtime_log("z.event", {{"zeta", "a b"}, {"alpha", std::size_t{7}}});
  subject->_emit_runtime_log("bare", {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "qwen3_asr.model.cache_hit model_ref=mlx-community/Qwen3-ASR-0.6B-8bit\n"
            "qwen3_asr.z.event zeta=a b alpha=7\n"
            "qwen3_asr.bare\n");
}

// The completed line counts the published segments and the text's characters (not its bytes),
// and names where the timings came from.
TEST_F(Qwen3WindowRoadTest, CompletedLineCountsSegmentsAndCharacters) {
  const std::string text = "Grüße dich. Ça va.";  // 18 characters
  struct Case {
    const char* name;
    std::optional<std::string> aligner;
    std::string granularity;
    std::string fields;
  };
  const Case cases[] = {
      {"model segments", std::nullopt, "segment",
       "segment_count=2 text_chars=18 timestamp_source=adapter timestamp_granularity=segment"},
      {"aligned sentences", "/models/aligner", "segment",
       "segment_count=2 text_chars=18 timestamp_source=forced_aligner "
       "timestamp_granularity=segment"},
      {"aligned units", "/models/aligner", "unit",
       "segment_count=4 text_chars=18 timestamp_source=forced_aligner timestamp_granularity=unit"},
  };
  for (const Case& c : cases) {
    script_models(runtime_, text);
    if (!c.aligner) {
      runtime_.models["/models/asr"] = [text] {
        return std::make_shared<ScriptedModel>([text](const auto&) {
          LooseValue segments = LooseValue::list(
              {LooseValue::mapping({{"start", 0.0}, {"end", 0.9}, {"text", "Grüße dich."}}),
               LooseValue::mapping({{"start", 1.0}, {"end", 1.9}, {"text", "Ça va."}})});
          return LooseValue::record({{"text", text}, {"segments", segments}});
        });
      };
    }
    testing::internal::CaptureStdout();
    const TranscriptResult result = adapter(c.aligner)->transcribe(
        STTRequest(silence(2.5), "qwen3-asr", {.timestamp_granularity = c.granularity}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines_starting(out, "qwen3_asr.transcribe.completed "),
              std::vector<std::string>{"model_ref=/models/asr " + c.fields})
        << c.name << "\n"
        << out;
    EXPECT_EQ(result.text, text) << c.name;
  }
}

}  // namespace
}  // namespace ondara::sidecar::adapters
