// The Qwen3-ASR adapter over a recording runtime: loader caching, eviction and errors, a caller
// waiting for another's load, decoding once, the single pass's fallbacks and failures, the window
// road's cuts, the diagnostic's records and JSON form, the smoke rows, the smoke WAV and WAV
// slicing.

#include "ondara_sidecar/adapters/qwen3_listen.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "adapters/qwen3_recording_runtime.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/speech_wav.hpp"
#include "support/eventually.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
namespace rt = model_runtime;

using namespace qwen3_test;

// Drives the adapter against scripted models instead of a real runtime. A test registers a factory
// under a model path in runtime_.models, builds an adapter, calls it, then checks the returned
// values together with what the runtime recorded in runtime_.loads and runtime_.decodes, the
// captured log lines or the files under home_. The order matters: factories have to be registered
// before the call that loads them, and a started stdout capture has to be ended before its text
// can be checked. The plain TEST cases further down call static adapter functions and need none of
// this state.
class Qwen3AdapterTest : public RecordingAdapterTest {};

// Holds the three results apart: a second call returns the cached pointer, clearing the slot
// forgets it, and the call after that goes back to the runtime.
TEST_F(Qwen3AdapterTest, LoaderCachesAndLoadsAgainAfterEviction) {
  // The factory builds a new model at each load, so a different pointer proves a second load and
  // an equal pointer proves a cache hit.
  runtime_.models["/models/asr"] = [] {
    return std::make_shared<ScriptedModel>([](const auto&) { return LooseValue::record({}); });
  };
  const auto subject = adapter();
  testing::internal::CaptureStdout();
  // The test keeps this pointer until the end. With the first model still alive, the third one
  // cannot be given the same address, which is what makes the later inequality check meaningful.
  const Qwen3ModelPtr first = subject->_load_model();
  const Qwen3ModelPtr second = subject->_load_model();
  EXPECT_EQ(first, second);
  EXPECT_EQ(runtime_.loads.size(), 1u);
  EXPECT_EQ(subject->slot_model({model_keeper::kModelSlot, ""}), first.get());
  // Clearing reports whether there was something to drop: true for the filled slot, false for the
  // same slot once it is empty.
  EXPECT_TRUE(subject->clear_slot({model_keeper::kModelSlot, ""}));
  EXPECT_FALSE(subject->clear_slot({model_keeper::kModelSlot, ""}));
  const Qwen3ModelPtr third = subject->_load_model();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(third, first);
  EXPECT_EQ(runtime_.loads.size(), 2u);
  EXPECT_NE(out.find("qwen3_asr.model.load_started model_ref=/models/asr source=model_ref "
                     "resolved_path=/models/asr\n"),
            std::string::npos)
      << out;
  // The model reference and the line end are part of the searched text, so a hit logged for
  // another model or with further fields would not match.
  EXPECT_NE(out.find("qwen3_asr.model.cache_hit model_ref=/models/asr\n"), std::string::npos);
  EXPECT_NE(out.find("qwen3_asr.model.load_completed model_ref=/models/asr duration_ms="),
            std::string::npos);
}

// Every loader failure with its texts, for both models: the runtime missing, no aligner, a
// missing snapshot, a Metal device failure and any other failure. Only a started load writes its
// start line and keeps the failure as the cause; a failed load leaves its slot empty, writes no
// completion line, and the next call loads again.
TEST_F(Qwen3AdapterTest, LoaderErrorTable) {
  using Load = std::function<std::shared_ptr<ScriptedModel>()>;
  // This failure and the next have the same exception type and differ only in their text, yet the
  // table expects metal_unavailable for one and model_load_failed for the other. The message text
  // therefore decides the classification.
  const Load metal = []() -> std::shared_ptr<ScriptedModel> {
    throw rt::LoadError("metal::load_device failed");
  };
  const Load broken = []() -> std::shared_ptr<ScriptedModel> {
    throw rt::LoadError("broken weights");
  };
  const char* kMetal =
      "Relaunch Ondara in a normal desktop session, make sure Vezuv Evezir can access the GPU, "
      "then try again.";
  const std::optional<std::string> kAligner = "/models/aligner";
  // One row is one loader call on a fresh adapter: the setup fields come first, then each field of
  // the expected error, then whether the runtime was asked to load at all.
  struct Case {
    const char* name;
    bool aligner;  // which loader
    // Absent and empty are separate inputs with the same outcome: both rows expect
    // alignment_not_enabled.
    std::optional<std::string> aligner_ref;
    bool installed;
    Load load;  // empty: no snapshot
    const char* code;
    const char* type;
    int status;
    bool retryable;
    const char* message;
    const char* suggestion;
    // Decides three expectations at once: the start line in the log, a cause on the error, and two
    // recorded loads instead of none.
    bool started;  // the load reached the runtime
  };
  // The rows also pin the order of the checks. "no aligner, no runtime" lacks both things and
  // expects alignment_not_enabled, so the aligner reference is examined before the runtime. "model
  // without snapshot" expects a started load, so a missing snapshot is noticed by the runtime and
  // not beforehand.
  const std::vector<Case> cases = {
      {"model without runtime",
       false,
       kAligner,
       false,
       {},
       "mlx_audio_not_installed",
       "dependency_error",
       503,
       false,
       "mlx-audio is not installed for the Qwen3-ASR adapter.",
       "Install the bundled MLX audio dependency group (uv sync --extra bundled-mlx-audio).",
       false},
      {"model without snapshot",
       false,
       kAligner,
       true,
       {},
       "model_unavailable",
       "dependency_error",
       503,
       false,
       "Qwen3-ASR model '/models/asr' is not available.",
       "Use the Model Library in Ondara to download this model.",
       true},
      {"model without Metal", false, kAligner, true, metal, "metal_unavailable", "dependency_error",
       503, true, "Qwen3-ASR model '/models/asr' could not access a Metal device.", kMetal, true},
      {"model broken", false, kAligner, true, broken, "model_load_failed", "dependency_error", 503,
       true, "Qwen3-ASR model '/models/asr' could not be loaded.",
       "Check the model path, local cache, and available memory.", true},
      {"no aligner, no runtime",
       true,
       std::nullopt,
       false,
       {},
       "alignment_not_enabled",
       "invalid_request_error",
       400,
       false,
       "Qwen3-ForcedAligner is not enabled.",
       "Set ONDARA_QWEN3_ENABLE_ALIGNMENT=1 to enable alignment.",
       false},
      {"empty aligner",
       true,
       "",
       true,
       {},
       "alignment_not_enabled",
       "invalid_request_error",
       400,
       false,
       "Qwen3-ForcedAligner is not enabled.",
       "Set ONDARA_QWEN3_ENABLE_ALIGNMENT=1 to enable alignment.",
       false},
      {"aligner without runtime",
       true,
       kAligner,
       false,
       {},
       "mlx_audio_not_installed",
       "dependency_error",
       503,
       false,
       "mlx-audio is not installed for Qwen3-ForcedAligner.",
       "Install the bundled-mlx-audio dependency group.",
       false},
      {"aligner without snapshot",
       true,
       kAligner,
       true,
       {},
       "aligner_model_unavailable",
       "dependency_error",
       503,
       false,
       "Qwen3-ForcedAligner model '/models/aligner' is not available.",
       "Download the aligner model or set ONDARA_QWEN3_ALIGNER_MODEL to a local model directory.",
       true},
      {"aligner without Metal", true, kAligner, true, metal, "metal_unavailable",
       "dependency_error", 503, true,
       "Qwen3-ForcedAligner model '/models/aligner' could not access a Metal device.", kMetal,
       true},
      {"aligner broken", true, kAligner, true, broken, "aligner_model_load_failed",
       "dependency_error", 503, true,
       "Qwen3-ForcedAligner model '/models/aligner' could not be loaded.",
       "Check the aligner model path, local cache, and available memory.", true},
  };
  for (const Case& c : cases) {
    // Factories and recorded loads from the previous row would otherwise stay, turning a "without
    // snapshot" row into a successful load or spoiling the load count.
    runtime_.models.clear();
    runtime_.loads.clear();
    runtime_.installed = c.installed;
    // A row with an empty function registers nothing, and a path without a factory is how the
    // recording runtime stands for a missing snapshot.
    if (c.load) runtime_.models[c.aligner ? "/models/aligner" : "/models/asr"] = c.load;
    const auto subject = adapter(c.aligner_ref);
    // Wrapped in a lambda because each row runs it twice: once in the try block to look at the
    // whole error, and once more to show that the failure was not remembered.
    const auto load = [&] {
      if (c.aligner) {
        subject->_load_aligner_model();
      } else {
        subject->_load_model();
      }
    };
    testing::internal::CaptureStdout();
    try {
      load();
      // Reached when the loader returns normally. Without it, a row whose load unexpectedly
      // succeeds would skip every check in the catch block.
      ADD_FAILURE() << c.name;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.type(), c.type) << c.name;
      EXPECT_EQ(error.status_code(), c.status) << c.name;
      EXPECT_EQ(error.retryable(), c.retryable) << c.name;
      EXPECT_EQ(error.message(), c.message) << c.name;
      EXPECT_EQ(error.suggestion(), c.suggestion) << c.name;
      EXPECT_EQ(error.fallback_capability(), "stt.transcribe") << c.name;
      // The cause may be attached in either of two ways, as the error's own cause or through
      // std::nested_exception, and the row accepts both. The cast gives null when the error is not
      // a nested exception.
      const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
      EXPECT_EQ(error.cause() || (nested && nested->nested_ptr()), c.started) << c.name;
    }
    // The second call has to fail with the same code. A failed load that left something in the
    // slot would return here without an error.
    EXPECT_EQ(error_code_of(load), c.code) << c.name;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("load_started") != std::string::npos, c.started) << c.name << "\n" << out;
    EXPECT_EQ(out.find("load_completed"), std::string::npos) << c.name;
    // Two loads are the one in the try block and the one just made. Failed loads are counted too,
    // so the number shows that the second call reached the runtime again. Rows refused earlier
    // record none.
    EXPECT_EQ(runtime_.loads.size(), c.started ? 2u : 0u) << c.name;
    // Both slots are checked for each row, whichever loader ran, so a model stored in the wrong
    // slot would be noticed as well.
    EXPECT_EQ(subject->slot_model({model_keeper::kModelSlot, ""}), nullptr) << c.name;
    EXPECT_EQ(subject->slot_model({model_keeper::kAlignerModelSlot, ""}), nullptr) << c.name;
  }
  runtime_.installed = true;
}

// The current state ('R', 'S', ...) of thread `tid` of this process.
char thread_state(pid_t tid) {
  // The kernel writes the thread's name in parentheses as the second field, and that name may
  // itself hold spaces or a closing parenthesis. Splitting at spaces would then miscount the
  // fields, so the search starts from the last ")".
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto paren = line.rfind(')');
  // The state letter follows the parenthesis and one space. For "42 (a) b) S 1" the last ")" is at
  // index 7 and index 9 holds 'S'. A thread that has ended leaves the line empty, and the result
  // is '?'.
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

// A caller that finds no model while another loads it waits for that load and returns its model:
// the runtime loads once, and the waiting caller writes a cache hit.
TEST_F(Qwen3AdapterTest, ACallerWaitingForTheFirstLoadGetsItsModel) {
  // Keeps the first load open for as long as the test needs: the factory waits on this gate, so
  // the second caller is certain to arrive while the load is still running, without relying on
  // sleeps.
  std::promise<void> gate;
  const std::shared_future<void> opened = gate.get_future().share();
  std::atomic<bool> loading = false;
  // Sets the flag before waiting. The test thread sees from the flag that the runtime has been
  // entered, and starts the second caller only after that.
  runtime_.models["/models/asr"] = [&] {
    loading = true;
    opened.wait();
    return std::make_shared<ScriptedModel>([](const auto&) { return LooseValue::record({}); });
  };
  const auto subject = adapter();
  testing::internal::CaptureStdout();
  Qwen3ModelPtr first;
  Qwen3ModelPtr second;
  // Zero means that the second thread has not yet published its id. The value is written by that
  // thread and polled by the test thread, hence the atomic.
  std::atomic<pid_t> waiter = 0;
  std::thread loader([&] { first = subject->_load_model(); });
  // The result is kept and checked later, not asserted here. An ASSERT leaves the function at
  // once, and destroying a std::thread that is still joinable ends the whole process.
  const bool started = test::eventually([&] { return loading.load(); });
  std::thread waiting([&] {
    // The kernel's thread id is needed because the entries under /proc/self/task are named by it;
    // std::thread::id does not give that number.
    waiter = static_cast<pid_t>(::syscall(SYS_gettid));
    second = subject->_load_model();
  });
  // Asleep while the first load runs: blocked on the adapter's load lock.
  const bool blocked = test::eventually([&] { return waiter != 0 && thread_state(waiter) == 'S'; });
  // Opened whatever the two polls reported. If the gate stayed shut, the factory would wait
  // forever and the joins below would not return.
  gate.set_value();
  loader.join();
  waiting.join();
  // Read after both joins, so the lines of both threads are in the text. The same joins make it
  // valid to read first and second, which are plain variables written by those threads.
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(started);
  EXPECT_TRUE(blocked);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(runtime_.loads.size(), 1u);
  EXPECT_EQ(subject->slot_model({model_keeper::kModelSlot, ""}), first.get());
  // Counts occurrences, since a mere search could not tell one load from two. Each search resumes
  // one character after the last match.
  const auto count = [&](const std::string& line) {
    std::size_t found = 0;
    for (auto at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count("qwen3_asr.model.load_started "), 1u) << out;
  EXPECT_EQ(count("qwen3_asr.model.load_completed "), 1u) << out;
  EXPECT_EQ(count("qwen3_asr.model.cache_hit model_ref=/models/asr\n"), 1u) << out;
}

// A bare path is no cache key: the same path given twice costs two decodes. Reuse needs a
// WindowAudio, as the tests of the two runs show.
TEST_F(Qwen3AdapterTest, APathIsDecodedAtEveryCall) {
  const auto subject = adapter();
  subject->_decode_audio(std::string("/inputs/a.wav"));
  subject->_decode_audio(std::string("/inputs/a.wav"));
  EXPECT_EQ(runtime_.decodes, 2);
}

// A missing text and a bad text are different cases. Without the key the segment gets an empty
// text, while a key that holds null or a number is refused with std::invalid_argument. A proper
// string is stripped, so " hi " becomes "hi".
TEST(Qwen3Segments, APresentTextMustBeAString) {
  const auto entry = [](LooseValue text) {
    return LooseValue::record(
        {{"segments", LooseValue::list({LooseValue::mapping(
                          {{"start", 0.0}, {"end", 1.0}, {"text", std::move(text)}})})}});
  };
  EXPECT_EQ(Qwen3ListenAdapter::_map_segments(entry(" hi ")).segments.at(0).text, "hi");
  for (LooseValue bad : {LooseValue(nullptr), LooseValue(3.0)}) {
    EXPECT_THROW(Qwen3ListenAdapter::_map_segments(entry(bad)), std::invalid_argument);
  }
  const auto without_text = LooseValue::record(
      {{"segments", LooseValue::list({LooseValue::mapping({{"start", 0.0}, {"end", 1.0}})})}});
  EXPECT_EQ(Qwen3ListenAdapter::_map_segments(without_text).segments.at(0).text, "");
}

// A text time reads as float() reads it: digit groups with "_", no hexadecimal.
TEST(Qwen3Segments, TextTimesReadAsFloatReadsThem) {
  // The end is given as text too, and at 99 it lies after each valid start tried here, so the
  // start alone decides the outcome.
  const auto start_of = [](const char* start) {
    return Qwen3ListenAdapter::_map_segments(
               LooseValue::record(
                   {{"segments", LooseValue::list({LooseValue::mapping(
                                     {{"start", start}, {"end", "99"}, {"text", "a"}})})}}))
        .segments.at(0)
        .start;
  };
  // The blanks around the number are dropped and the single underscore between digits is skipped,
  // so " 1_5 " reads as 15.
  EXPECT_DOUBLE_EQ(start_of(" 1_5 "), 15.0);
  EXPECT_DOUBLE_EQ(start_of("2.5"), 2.5);
  // strtod would accept the first two, as 16 and as a NaN, so a plain call to it is not enough.
  // "1__5" fails because an underscore must stand between two digits.
  for (const char* bad : {"0x10", "nan(1)", "1__5", "abc"}) {
    EXPECT_THROW(start_of(bad), std::invalid_argument) << bad;
  }
}

// The model's own segments become timed segments field by field; its time stamps win over them.
TEST(Qwen3Segments, MappingTheModelsOwnResult) {
  using Q = Qwen3ListenAdapter;
  // Passes a duration of 2.0 with the entries, so that an entry starting at 3.0 can show that
  // mapping neither drops nor clips what lies beyond it.
  const auto mapped = [](std::vector<LooseValue> entries) {
    return Q::_map_segments(
        LooseValue::record({{"segments", LooseValue::list(std::move(entries))}}), 2.0);
  };
  // A result without segments is no error: the list is empty, and the source and granularity still
  // carry their default names.
  const MappedSegments nothing = Q::_map_segments(LooseValue::record({{"text", "hi"}}));
  EXPECT_TRUE(nothing.segments.empty());
  EXPECT_EQ(nothing.timestamp_source, "adapter");
  EXPECT_EQ(nothing.timestamp_granularity, "segment");

  // Both lists are present here. The text "one" and the granularity "unit" show that the time
  // stamps were used and that the entry "x" was not mixed in.
  const MappedSegments stamped = Q::_map_segments(LooseValue::record(
      {{"time_stamps",
        LooseValue::list({LooseValue::mapping({{"text", "one"}, {"start", 0.0}, {"end", 0.5}})})},
       {"segments", LooseValue::list({LooseValue::mapping({{"text", "x"}})})}}));
  ASSERT_EQ(stamped.segments.size(), 1u);
  EXPECT_EQ(stamped.segments[0].text, "one");
  EXPECT_EQ(stamped.timestamp_granularity, "unit");

  // Unsorted, beyond the duration and with an empty text: each entry is kept as it comes.
  const MappedSegments segments = mapped({
      LooseValue::mapping({{"start", 3.0}, {"end", "3.5"}, {"text", " late "}, {"speaker", "A"}}),
      LooseValue::record({{"id", 7}, {"start", 1.0}, {"end", 1.5}, {"text", ""}}),
      LooseValue::mapping({{"id", 1e300}}),
      LooseValue::mapping({{"id", "x"}}),
  });
  // The first entry has no id and gets its position, 0. The second keeps its own id, 7. The third
  // and fourth carry ids that cannot serve as integers, 1e300 and "x", and fall back to positions
  // 2 and 3.
  ASSERT_EQ(segments.segments.size(), 4u);
  EXPECT_EQ(segments.timestamp_granularity, "segment");
  EXPECT_EQ(segments.segments[0],
            TranscriptSegment(0, 3.0, 3.5, "late",
                              {.speaker = "A", .timing_origin = TimingOrigin::model}));
  EXPECT_EQ(segments.segments[1],
            TranscriptSegment(7, 1.0, 1.5, "", {.timing_origin = TimingOrigin::model}));
  EXPECT_EQ(segments.segments[2].id, 2);  // no integer holds it
  EXPECT_EQ(segments.segments[3].id, 3);
  // This entry has no times at all, so a missing start reads as 0.0 and is not an error.
  EXPECT_EQ(segments.segments[2].start, 0.0);
  // A time no JSON number can hold leaves its entry out; the others keep their positions.
  const MappedSegments finite =
      mapped({LooseValue::mapping({{"start", std::numeric_limits<double>::infinity()}}),
              LooseValue::mapping({{"end", "nan"}}), LooseValue::mapping({{"text", "kept"}})});
  // The infinite start and the "nan" end each cost their own entry. Neither makes the mapping
  // throw, unlike a text that is no number at all.
  ASSERT_EQ(finite.segments.size(), 1u);
  EXPECT_EQ(finite.segments[0].text, "kept");
  // The id is the position in the model's list, not in the mapped one: the kept entry was third,
  // so it is 2 although it is now the first segment.
  EXPECT_EQ(finite.segments[0].id, 2);

  struct Case {
    const char* name;
    LooseValue avg_logprob;  // null: absent
    LooseValue confidence;
    std::optional<double> expected;
  };
  // The log-probability goes first, but zero counts as absent, so 0.0 with 0.9 gives 0.9. A value
  // of the wrong kind does not fall through: "low" with 0.9 gives no confidence at all.
  const Case cases[] = {
      {"zero log-probability", 0.0, 0.9, 0.9},
      {"log-probability", -0.3, 0.9, -0.3},
      {"none", LooseValue(), 0.4, 0.4},
      {"log-probability of another kind", "low", 0.9, std::nullopt},
      {"neither", LooseValue(), LooseValue(), std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<LooseValue::Entry> entry = {{"text", "a"}};
    // A null in the table means that the key is left out. An entry that does hold a null is a
    // separate case, checked after the loop.
    if (!c.avg_logprob.is_null()) entry.emplace_back("avg_logprob", c.avg_logprob);
    if (!c.confidence.is_null()) entry.emplace_back("confidence", c.confidence);
    EXPECT_EQ(mapped({LooseValue::mapping(entry)}).segments.at(0).confidence, c.expected) << c.name;
  }
  // A present none is kept as it comes: a null avg_logprob falls to the confidence.
  EXPECT_EQ(mapped({LooseValue::mapping(
                       {{"avg_logprob", LooseValue()}, {"confidence", 0.5}, {"text", "a"}})})
                .segments.at(0)
                .confidence,
            0.5);
  // A start that cannot be read as a number fails the whole mapping, in contrast to one that reads
  // as infinite or NaN.
  EXPECT_THROW(mapped({LooseValue::mapping({{"start", "soon"}})}), std::invalid_argument);
}

// Recognition and alignment of one input decode it once, and the model calls get exactly the
// stream, the quiet flag and (for the aligner) the transcript and the language name.
TEST_F(Qwen3AdapterTest, OneInputIsDecodedOnceForBothModels) {
  script_models(runtime_, "One two.");
  const auto subject = adapter("/models/aligner");
  const std::string trace = (home_.root() / "trace.jsonl").string();
  // Switches on the performance trace for this test by answering its one variable with a file
  // under the test's home. Other names get no value, so the real environment does not leak in. The
  // path is captured by copy because the lookup is kept beyond this statement.
  performance::detail::set_environment_lookup(
      [trace](std::string_view name) -> std::optional<std::string> {
        if (name != performance::TRACE_ENV) return std::nullopt;
        return trace;
      });
  const Qwen3ModelPtr recogniser = subject->_load_model();
  const Qwen3ModelPtr aligner = subject->_load_aligner_model();
  // One object is handed to both runs below. It holds the decoded audio after the first, which is
  // how the second can do without decoding.
  WindowAudio input{"/inputs/a.wav"};
  subject->_run_transcription(recogniser, input);
  subject->_run_alignment(aligner, input, "One two.", std::nullopt);
  // A control: given the bare path, the adapter decodes again even though the same file was just
  // decoded for the window.
  subject->_decode_audio(std::string("/inputs/a.wav"));
  // Puts the default lookup back before the trace is read, so that later tests do not write to
  // this file.
  performance::detail::set_environment_lookup({});
  EXPECT_EQ(runtime_.decodes, 2);

  std::ifstream in(trace);
  std::vector<bool> hits;
  for (std::string line; std::getline(in, line);) {
    const auto record = nlohmann::json::parse(line);
    if (record["name"] == "stt_audio_decode") hits.push_back(record["attributes"]["cache_hit"]);
  }
  // In call order: recognition decodes, alignment finds the audio already there, and the bare path
  // decodes again. The two false entries match the two decodes counted above.
  EXPECT_EQ(hits, (std::vector<bool>{false, true, false}));

  const auto& asked = static_cast<ScriptedModel&>(*recogniser).calls.at(0);
  EXPECT_FALSE(asked.verbose);
  // Compares addresses, so the model must have been given the runtime's own stream object and not
  // an equal one.
  EXPECT_EQ(asked.generation_stream, &rt::stt::generation_stream());
  // Recognition hands over neither a transcript nor a language. The aligner's call below differs
  // in exactly these two fields.
  EXPECT_EQ(asked.text, std::nullopt);
  EXPECT_EQ(asked.language, std::nullopt);
  const auto& aligned = static_cast<ScriptedModel&>(*aligner).calls.at(0);
  EXPECT_FALSE(aligned.verbose);
  EXPECT_EQ(aligned.generation_stream, &rt::stt::generation_stream());
  EXPECT_EQ(aligned.text, "One two.");
  // The run was given no language, yet the aligner receives one, and as a full name rather than a
  // code such as "en".
  EXPECT_EQ(aligned.language, "English");
}

// Given a path instead of a window's audio, recognition and alignment decode it at every call.
TEST_F(Qwen3AdapterTest, RunsGivenAPathDecodeItEachTime) {
  script_models(runtime_, "One two.");
  const auto subject = adapter("/models/aligner");
  const std::string trace = (home_.root() / "trace.jsonl").string();
  performance::detail::set_environment_lookup(
      [trace](std::string_view name) -> std::optional<std::string> {
        if (name != performance::TRACE_ENV) return std::nullopt;
        return trace;
      });
  const Qwen3ModelPtr recogniser = subject->_load_model();
  const Qwen3ModelPtr aligner = subject->_load_aligner_model();
  // A named string keeps the calls apart from those taking a WindowAudio: there is no object in
  // which a decode could be kept between them.
  const std::string path = "/inputs/a.wav";
  subject->_run_transcription(recogniser, path);
  subject->_run_alignment(aligner, path, "One two.", "en");
  subject->_run_transcription(recogniser, path);
  performance::detail::set_environment_lookup({});
  EXPECT_EQ(runtime_.decodes, 3);
  std::ifstream in(trace);
  std::vector<bool> hits;
  for (std::string line; std::getline(in, line);) {
    const auto record = nlohmann::json::parse(line);
    if (record["name"] == "stt_audio_decode") hits.push_back(record["attributes"]["cache_hit"]);
  }
  // Decodes are traced here as well, but none is marked as a hit, not even the third, which
  // repeats the first call exactly.
  EXPECT_EQ(hits, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(static_cast<ScriptedModel&>(*aligner).calls.at(0).text, "One two.");
}

// Recognition failures: memory exhaustion first, anything else (an engine error included) as a
// failed transcription, each with the failure as its cause.
TEST_F(Qwen3AdapterTest, RecognitionFailuresTranslate) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* code;
    int status;
    bool retryable;
    const char* message;
  };
  // The last row matters most: an OndaraError thrown inside the model is not passed on. Its code
  // "inner" is replaced by transcription_failed, and the original survives only as the cause.
  const Case cases[] = {
      {"out of memory", [] { throw rt::OutOfMemoryError("oom"); }, "insufficient_memory", 503,
       false, "Not enough memory to run Qwen3-ASR transcription."},
      {"runtime failure", [] { throw rt::GenerationError("broken"); }, "transcription_failed", 500,
       true, "Qwen3-ASR transcription failed."},
      {"engine error", [] { throw OndaraError({.code = "inner", .message = "inner"}); },
       "transcription_failed", 500, true, "Qwen3-ASR transcription failed."},
  };
  for (const Case& c : cases) {
    // Loading succeeds and the failure waits inside the model's call, so the error comes from the
    // recognition and not from the loader. The row is captured by reference, which holds because
    // the table outlives the loop.
    runtime_.models["/models/asr"] = [&c] {
      return std::make_shared<ScriptedModel>([&c](const auto&) -> LooseValue {
        c.fail();
        return LooseValue();
      });
    };
    const auto subject = adapter();
    const Qwen3ModelPtr model = subject->_load_model();
    WindowAudio input{"/inputs/a.wav"};
    try {
      subject->_run_transcription(model, input);
      ADD_FAILURE() << c.name;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.status_code(), c.status) << c.name;
      EXPECT_EQ(error.retryable(), c.retryable) << c.name;
      EXPECT_EQ(error.message(), c.message) << c.name;
      EXPECT_EQ(error.fallback_capability(), "stt.transcribe") << c.name;
      EXPECT_TRUE(error.cause()) << c.name;
    }
  }
}

// Alignment failures, in decoding or in the aligner: memory exhaustion first, anything else (an
// engine error from the decoding included) as a failed alignment, with the failure as its cause.
// Without the runtime's generation module both runs report it before decoding.
TEST_F(Qwen3AdapterTest, AlignmentFailuresTranslateAndBothRunsNeedTheRuntime) {
  struct Case {
    const char* name;
    std::function<void()> decode;  // fails the decoding when set
    std::function<void()> align;   // fails the aligner when set
    const char* code;
    int status;
    bool retryable;
    const char* message;
    const char* suggestion;
  };
  const char* kMemory =
      "Use a smaller aligner model, disable alignment, or close other memory-intensive "
      "applications.";
  const char* kFailed =
      "Retry with clearer audio, set a language hint, or disable ONDARA_QWEN3_ENABLE_ALIGNMENT.";
  // Memory exhaustion has two forms, the runtime's own exception and std::bad_alloc from decoding,
  // and both give the same code and text. An engine error with the code invalid_audio is still
  // reported as alignment_failed.
  const Case cases[] = {
      {"aligner out of memory",
       {},
       [] { throw rt::OutOfMemoryError("oom"); },
       "insufficient_memory",
       503,
       false,
       "Not enough memory to run Qwen3-ForcedAligner.",
       kMemory},
      {"decoding out of memory",
       [] { throw std::bad_alloc(); },
       {},
       "insufficient_memory",
       503,
       false,
       "Not enough memory to run Qwen3-ForcedAligner.",
       kMemory},
      {"aligner failure",
       {},
       [] { throw rt::GenerationError("broken"); },
       "alignment_failed",
       500,
       true,
       "Qwen3-ForcedAligner alignment failed.",
       kFailed},
      {"engine error from decoding",
       [] { throw OndaraError({.code = "invalid_audio"}); },
       {},
       "alignment_failed",
       500,
       true,
       "Qwen3-ForcedAligner alignment failed.",
       kFailed},
  };
  for (const Case& c : cases) {
    // Assigned for each row, also when empty, which removes the decoding failure left by the row
    // before.
    runtime_.decode_failure = c.decode;
    runtime_.models["/models/aligner"] = [&c] {
      return std::make_shared<ScriptedModel>([&c](const auto&) -> LooseValue {
        // In the rows that fail while decoding, the aligner itself would succeed with an empty
        // list. Any error seen there must come from the decoding.
        if (c.align) c.align();
        return LooseValue::record({{"items", LooseValue::list()}});
      });
    };
    const auto subject = adapter("/models/aligner");
    const Qwen3ModelPtr aligner = subject->_load_aligner_model();
    WindowAudio input{"/inputs/a.wav"};
    try {
      subject->_run_alignment(aligner, input, "One two.", "en");
      ADD_FAILURE() << c.name;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.status_code(), c.status) << c.name;
      EXPECT_EQ(error.retryable(), c.retryable) << c.name;
      EXPECT_EQ(error.message(), c.message) << c.name;
      EXPECT_EQ(error.suggestion(), c.suggestion) << c.name;
      EXPECT_EQ(error.fallback_capability(), "stt.transcribe") << c.name;
      EXPECT_TRUE(error.cause()) << c.name;
    }
  }
  runtime_.decode_failure = {};

  script_models(runtime_, "One two.");
  const auto subject = adapter("/models/aligner");
  const Qwen3ModelPtr recogniser = subject->_load_model();
  const Qwen3ModelPtr aligner = subject->_load_aligner_model();
  // Switched off only after both models are loaded. With the runtime gone earlier, the loaders
  // would refuse first and the runs would not be reached.
  runtime_.installed = false;
  // Starts the count anew, so that the zero expected at the end covers just these two runs.
  runtime_.decodes = 0;
  WindowAudio input{"/inputs/a.wav"};
  for (const auto& run : std::vector<std::function<void()>>{
           [&] { subject->_run_transcription(recogniser, input); },
           [&] { subject->_run_alignment(aligner, input, "One two.", std::nullopt); }}) {
    // Both start at values the checks would reject, so a helper that left them unwritten could not
    // pass.
    int status = 0;
    bool retryable = true;
    std::string message;
    // The code is the one the loaders use, but the message names the STT module. That tells this
    // check in the runs apart from the one in the loaders.
    EXPECT_EQ(error_code_of(run, &status, &retryable, &message), "mlx_audio_not_installed");
    EXPECT_EQ(status, 503);
    EXPECT_FALSE(retryable);
    EXPECT_EQ(message, "mlx-audio STT module is not available.");
  }
  EXPECT_EQ(runtime_.decodes, 0);
  runtime_.installed = true;
}

// The whole road for audio short enough for one pass: recognition and alignment share one decode,
// the result takes its times from the aligner, and the staged copy of the input is gone
// afterwards.
TEST_F(Qwen3AdapterTest, SinglePassDecodesOnceAndReleasesItsInput) {
  script_models(runtime_, "One two. Three four.");
  const auto subject = adapter("/models/aligner");
  std::vector<double> progress;
  const STTRequest request(silence(3.0), "qwen3-asr",
                           {.timestamp_granularity = "unit",
                            .progress_callback = [&](double p) { progress.push_back(p); }});
  testing::internal::CaptureStdout();
  const TranscriptResult result = subject->transcribe(request);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(runtime_.decodes, 1);
  EXPECT_EQ(result.timestamp_source, "forced_aligner");
  // A unit request turns each of the four words into a segment of its own, so the second is just
  // "two".
  ASSERT_EQ(result.segments.size(), 4u);
  EXPECT_EQ(result.segments[1].text, "two");
  EXPECT_EQ(progress, (std::vector<double>{5.0, 95.0}));
  // With an error code the iterator does not throw: a missing directory gives an empty loop, which
  // also means that no session was left behind.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(home_.state_dir() / "model-inputs", error)) {
    // The reverse search from position 0 tests for a prefix: it returns 0 exactly when the name
    // begins with "session-".
    EXPECT_NE(entry.path().filename().string().rfind("session-", 0), 0u) << entry.path();
  }

  // The same audio without a granularity gives one segment per sentence, two in all, while the
  // four timed words remain available as timing units.
  const TranscriptResult sentences = subject->transcribe(STTRequest(silence(3.0), "qwen3-asr"));
  ASSERT_EQ(sentences.segments.size(), 2u);
  EXPECT_EQ(sentences.segments[1].text, "Three four.");
  EXPECT_EQ(sentences.timing_units->size(), 4u);

  // The last argument makes the scripted recognition run out of memory, and the code has to reach
  // the caller of transcribe unchanged.
  script_models(runtime_, "x", true);
  EXPECT_EQ(error_code_of([&] { adapter()->transcribe(STTRequest(silence(1.0), "qwen3-asr")); }),
            "insufficient_memory");
  EXPECT_EQ(error_code_of([&] { adapter()->transcribe(STTRequest("RIFFnope", "qwen3-asr")); }),
            "invalid_audio");
}

// An aligner that times nothing fails a unit request and leaves a segment request with the
// model's own segments; a failing model call fails the pass. The staged input, present while the
// models run, is gone after every outcome.
TEST_F(Qwen3AdapterTest, SinglePassWithoutUsableUnitsAndAfterFailures) {
  struct Case {
    const char* name;
    std::string granularity;
    bool recognition_fails;
    bool alignment_fails;  // otherwise the aligner times nothing
    const char* code;      // "": a result
    const char* message;
    const char* suggestion;
  };
  // The first two rows differ only in the granularity. Lacking usable units is an error for a
  // request that asked for units, but a segment request can still be answered from the
  // recognition's own segments.
  const Case cases[] = {
      {"no units for a unit request", "unit", false, false, "alignment_failed",
       "Qwen3-ForcedAligner returned no usable timestamps.",
       "Retry with clearer audio, disable ONDARA_QWEN3_ENABLE_ALIGNMENT, or inspect sidecar "
       "logs."},
      {"no units for a segment request", "segment", false, false, "", "", ""},
      {"recognition fails", "segment", true, false, "insufficient_memory",
       "Not enough memory to run Qwen3-ASR transcription.",
       "Use a smaller Qwen3-ASR model (e.g. 4bit), reduce timestamp granularity to segment, or "
       "close other memory-intensive applications."},
      {"alignment fails", "unit", false, true, "alignment_failed",
       "Qwen3-ForcedAligner alignment failed.",
       "Retry with clearer audio, set a language hint, or disable "
       "ONDARA_QWEN3_ENABLE_ALIGNMENT."},
  };
  for (const Case& c : cases) {
    // Each model call notes how many staged inputs exist at that moment. Looking only after the
    // pass could not show that the file was there while it was needed.
    std::vector<int> staged_while_running;
    runtime_.models["/models/asr"] = [&] {
      return std::make_shared<ScriptedModel>([&](const auto&) -> LooseValue {
        staged_while_running.push_back(staged_sessions(home_));
        if (c.recognition_fails) throw rt::OutOfMemoryError("out of memory");
        return LooseValue::record(
            {{"text", "One two."},
             {"language", "en"},
             {"segments", LooseValue::list({LooseValue::mapping(
                              {{"id", 0}, {"start", 0.0}, {"end", 1.0}, {"text", "One two."}})})}});
      });
    };
    runtime_.models["/models/aligner"] = [&] {
      return std::make_shared<ScriptedModel>([&](const auto&) -> LooseValue {
        staged_while_running.push_back(staged_sessions(home_));
        if (c.alignment_fails) throw rt::GenerationError("broken");
        return LooseValue::record({{"items", LooseValue::list()}});
      });
    };
    const auto subject = adapter("/models/aligner");
    const STTRequest request(silence(1.0), "qwen3-asr", {.timestamp_granularity = c.granularity});
    testing::internal::CaptureStdout();
    try {
      const TranscriptResult result = subject->transcribe(request);
      // An empty code marks a row that should succeed, so reaching this line in a failing row is
      // reported. The catch block does the reverse: an unexpected error has a code that differs
      // from the empty one.
      EXPECT_EQ(c.code, std::string()) << c.name;
      EXPECT_EQ(result.segments,
                (std::vector<TranscriptSegment>{TranscriptSegment(
                    0, 0.0, 1.0, "One two.", {.timing_origin = TimingOrigin::model})}))
          << c.name;
      EXPECT_EQ(result.timestamp_source, "adapter") << c.name;
      EXPECT_EQ(result.timestamp_granularity, "segment") << c.name;
      EXPECT_EQ(result.timing_units, std::nullopt) << c.name;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.message(), c.message) << c.name;
      EXPECT_EQ(error.suggestion(), c.suggestion) << c.name;
    }
    testing::internal::GetCapturedStdout();
    // Failed recognition ends the pass after one model call; otherwise the aligner runs too. Each
    // entry must be 1, meaning exactly one staged input during that call.
    EXPECT_EQ(staged_while_running, std::vector<int>(c.recognition_fails ? 1 : 2, 1)) << c.name;
    // Checked outside the try block, so it covers results and errors alike.
    EXPECT_EQ(staged_sessions(home_), 0) << c.name;
  }
}

// Progress is 5.0 only once the model is loaded; an empty aligner still asks for alignment, and
// a blank transcript never loads the aligner.
TEST_F(Qwen3AdapterTest, RecognitionFlowProgressAndTheAlignerChoice) {
  std::vector<double> progress;
  // Each request reports into the same progress list, which is why the loop below empties it
  // before each row.
  const auto request = [&](std::string audio, std::string granularity = "segment") {
    return STTRequest(std::move(audio), "qwen3-asr",
                      {.timestamp_granularity = std::move(granularity),
                       .progress_callback = [&](double p) { progress.push_back(p); }});
  };
  testing::internal::CaptureStdout();
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string audio;
    std::string code;
    std::vector<double> progress;
  };
  // The rows fail at three successive stages: reading the audio, loading the model and running it.
  // Only the last gets as far as 5.0, and 95.0 is not reported after a failure.
  const std::vector<Case> cases = {
      {"no WAV", [] {}, "RIFFnope", "invalid_audio", {}},
      {"no model", [&] { runtime_.models.clear(); }, silence(1.0), "model_unavailable", {}},
      {"recognition fails",
       [&] { script_models(runtime_, "x", true); },
       silence(1.0),
       "insufficient_memory",
       {5.0}},
  };
  for (const Case& c : cases) {
    progress.clear();
    runtime_.loads.clear();
    c.setup();
    EXPECT_EQ(error_code_of([&] { adapter("/models/aligner")->transcribe(request(c.audio)); }),
              c.code)
        << c.name;
    EXPECT_EQ(progress, c.progress) << c.name;
    // Audio that is no WAV is refused before any model is loaded, so a bad request does not cost a
    // load.
    if (c.audio == "RIFFnope") {
      EXPECT_TRUE(runtime_.loads.empty());
    }
  }

  script_models(runtime_, "One two.");
  // An empty reference is not the same as none: alignment is attempted and refused, where an
  // adapter built without a reference skips it.
  EXPECT_EQ(error_code_of([&] { adapter("")->transcribe(request(silence(1.0))); }),
            "alignment_not_enabled");
  // Ends the capture started at the top of the test. The log line confirms that alignment was
  // asked for even though there was no aligner to load.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("forced_aligner=true"), std::string::npos);

  script_models(runtime_, " \t");
  runtime_.loads.clear();
  testing::internal::CaptureStdout();
  // The aligner is configured here, yet a unit request is refused with alignment_not_enabled: a
  // blank transcript leaves nothing to align, and a segment result would not be what was asked
  // for.
  EXPECT_EQ(
      error_code_of([&] { adapter("/models/aligner")->transcribe(request(silence(1.0), "unit")); }),
      "alignment_not_enabled");
  // The same blank transcript is a valid answer to a segment request. It comes back with the
  // adapter as its source and without timing units.
  const TranscriptResult blank = adapter("/models/aligner")->transcribe(request(silence(1.0)));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(blank.timestamp_source, "adapter");
  EXPECT_EQ(blank.timing_units, std::nullopt);
  EXPECT_EQ(std::count(runtime_.loads.begin(), runtime_.loads.end(), "/models/aligner"), 0);
}

// Audio longer than the window takes another road, in which it is transcribed piece by piece and
// the pieces are joined into one result.
TEST_F(Qwen3AdapterTest, WindowRoadKeepsCompleteSentencesAndCancels) {
  script_models(runtime_, "One two. Three four. Five six.");
  // The second argument is the window length in seconds. With 5 seconds of audio and windows of 2,
  // the first one covers 0.00 to 2.00 and cannot be the last.
  const auto subject = adapter("/models/aligner", 2.0);
  testing::internal::CaptureStdout();
  const TranscriptResult result =
      subject->transcribe(STTRequest(silence(5.0), "qwen3-asr", {.timestamp_granularity = "unit"}));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("qwen3_asr.transcribe.alignment_window_started model_ref=/models/asr "
                     "start_seconds=0.00 end_seconds=2.00 final_window=false\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("final_window=true"), std::string::npos);
  // Follows the joined segments over the window borders. Ids must count up from 0 without starting
  // again in each window, and no segment may begin before the one ahead of it ends. The small
  // tolerance absorbs rounding when window offsets are added.
  double previous_end = 0.0;
  for (std::size_t i = 0; i < result.segments.size(); ++i) {
    EXPECT_EQ(result.segments[i].id, static_cast<std::int64_t>(i));
    EXPECT_GE(result.segments[i].start, previous_end - 1e-9);
    previous_end = result.segments[i].end;
  }
  // For a unit request the segments are the timing units themselves, so the two lists must stay
  // equal after joining.
  EXPECT_EQ(result.segments, *result.timing_units);

  int status = 0;
  EXPECT_EQ(error_code_of(
                [&] {
                  // The checker asks for cancellation from its first call, so the request ends
                  // with job_canceled and status 499 instead of a partial result.
                  subject->transcribe(STTRequest(silence(5.0), "qwen3-asr",
                                                 {.cancellation_checker = [] { return true; }}));
                },
                &status),
            "job_canceled");
  EXPECT_EQ(status, 499);
}

// Walks through the states of the diagnostic: all available, switched off, runtime missing,
// aligner not configured and recognition model missing. Each check reports on its own, and the
// smoke run needs the earlier ones to have passed.
TEST_F(Qwen3AdapterTest, DiagnosticRecords) {
  // With an empty transcript the models load and run but recognise nothing, which is why the smoke
  // run ends as a warning and not as an error.
  script_models(runtime_, "");
  const auto enabled = adapter("/models/aligner")->run_diagnostic(true);
  EXPECT_EQ(enabled.dependency.status, "ok");
  EXPECT_EQ(enabled.asr_model,
            (DiagnosticStatus{"ok", "Qwen3-ASR model loaded successfully.", "/models/asr"}));
  EXPECT_EQ(enabled.forced_aligner.status, "ok");
  EXPECT_EQ(enabled.smoke_test.status, "warning");
  EXPECT_EQ(enabled.smoke_test.timestamp_source, "adapter");

  // Switched off is a warning for the recognition model, while the aligner check and the smoke run
  // are skipped, although both models could be loaded.
  const auto disabled = adapter("/models/aligner")->run_diagnostic(false);
  EXPECT_EQ(disabled.asr_model.status, "warning");
  EXPECT_EQ(disabled.forced_aligner,
            (DiagnosticStatus{"skipped",
                              "ForcedAligner check skipped because Qwen3-ASR is not enabled."}));
  EXPECT_EQ(disabled.smoke_test.message, "Smoke test skipped because Qwen3-ASR is not enabled.");

  runtime_.installed = false;
  // Without the runtime no model can be tried, so the details name the configured references
  // instead of a load result.
  const auto missing = adapter("/models/aligner")->run_diagnostic(true);
  EXPECT_EQ(missing.dependency.status, "error");
  EXPECT_EQ(missing.asr_model.detail, "Configured model ref: /models/asr");
  EXPECT_EQ(missing.forced_aligner.detail, "Configured aligner ref: /models/aligner");
  EXPECT_EQ(missing.smoke_test.message,
            "Smoke test skipped because prerequisite checks did not pass.");
  runtime_.installed = true;

  // An empty reference disables alignment but is still reported as an empty string. An adapter
  // built without one reports null, as the last check of this block shows.
  const auto no_aligner = adapter("")->run_diagnostic(true);
  EXPECT_FALSE(no_aligner.alignment_enabled);
  EXPECT_EQ(no_aligner.aligner_model_ref, "");
  EXPECT_EQ(no_aligner.forced_aligner.status, "warning");
  const auto dict = no_aligner.to_dict();
  EXPECT_EQ(dict.size(), 9u);
  EXPECT_EQ(dict["smoke_test"].size(), 10u);
  // The JSON type is checked because a whole number such as 0.0 could otherwise be written as an
  // integer.
  EXPECT_TRUE(dict["smoke_test"]["duration"].is_number_float());
  EXPECT_EQ(adapter()->run_diagnostic(true).to_dict()["aligner_model_ref"], nullptr);

  // Removes just the recognition model. The aligner check still passes, so it does not depend on
  // the recognition check, but the smoke run is held back.
  runtime_.models.erase("/models/asr");
  const auto unloadable = adapter("/models/aligner")->run_diagnostic(true);
  EXPECT_EQ(unloadable.asr_model.detail, "model_unavailable");
  EXPECT_EQ(unloadable.forced_aligner.status, "ok");
  EXPECT_EQ(unloadable.smoke_test.detail, "Resolve dependency or model load errors first.");
}

// The JSON form: every key in order at both levels, null for an absent value (the skipped
// aligner check's detail, the smoke test's timestamp fields), the duration as a float.
TEST_F(Qwen3AdapterTest, DiagnosticJsonFormKeepsEveryKeyInOrder) {
  const auto disabled = adapter("/models/aligner")->run_diagnostic(false);
  // Compares the complete text, so a key that moves, disappears or is left out when null fails the
  // test. Although the adapter is switched off, the dependency check has run and reports "ok".
  EXPECT_EQ(disabled.to_dict().dump(),
            R"({"model":"qwen3-asr","model_ref":"/models/asr","configured":false,)"
            R"("alignment_enabled":true,"aligner_model_ref":"/models/aligner",)"
            R"("dependency":{"status":"ok","message":"mlx-audio import is available.",)"
            R"("detail":"The optional STT runtime is installed for this environment."},)"
            R"("asr_model":{"status":"warning",)"
            R"("message":"Qwen3-ASR is not enabled in the current sidecar config.",)"
            R"("detail":"Set ONDARA_STT_ADAPTER=qwen3-asr to expose the real STT model."},)"
            R"("forced_aligner":{"status":"skipped",)"
            R"("message":"ForcedAligner check skipped because Qwen3-ASR is not enabled.",)"
            R"("detail":null},)"
            R"("smoke_test":{"status":"skipped",)"
            R"("message":"Smoke test skipped because Qwen3-ASR is not enabled.",)"
            R"("detail":"Enable ONDARA_STT_ADAPTER=qwen3-asr, then run the diagnostic again.",)"
            R"("request_timestamp_granularity":"segment","text":"","segment_count":0,)"
            R"("timestamp_source":null,"timestamp_granularity":null,"duration":0.0,)"
            R"("note":"Uses generated sine-wave audio to verify local execution only; it is not a )"
            R"(transcription quality benchmark."}})");
}

// The smoke run's rows: an engine error of the recognition (its load included) as "code:
// message" with nothing recognised; otherwise the result's fields, "ok" for text or a segment
// and "warning" for neither.
TEST_F(Qwen3AdapterTest, SmokeTestRows) {
  const char* kNote =
      "Uses generated sine-wave audio to verify local execution only; it is not a transcription "
      "quality benchmark.";
  const char* kTone =
      "Generated tone audio often returns empty or low-information text; this still confirms the "
      "model execution path.";
  // Makes a factory whose model gives the same result at each call. The result is captured by copy
  // at both levels, because the argument is gone by the time the factory and the model run.
  const auto answering = [](LooseValue result) {
    return [result] {
      return std::make_shared<ScriptedModel>([result](const auto&) { return result; });
    };
  };
  struct Case {
    const char* name;
    std::function<std::shared_ptr<ScriptedModel>()> load;
    DiagnosticSmokeResult expected;
  };
  // In the two error rows the duration stays 0.0 and the timestamp fields are absent. The others
  // report 0.8, the length of the tone: 12800 samples at 16000 per second. A segment counts as
  // output even when its text is empty, while text made of white space is stripped and does not
  // count.
  const std::vector<Case> cases = {
      {"recognition fails",
       [] {
         return std::make_shared<ScriptedModel>(
             [](const auto&) -> LooseValue { throw rt::OutOfMemoryError("oom"); });
       },
       {"error", "Qwen3-ASR smoke run failed.",
        "insufficient_memory: Not enough memory to run Qwen3-ASR transcription.", "segment", "", 0,
        std::nullopt, std::nullopt, 0.0, kNote}},
      {"model does not load",
       []() -> std::shared_ptr<ScriptedModel> { throw rt::LoadError("broken weights"); },
       {"error", "Qwen3-ASR smoke run failed.",
        "model_load_failed: Qwen3-ASR model '/models/asr' could not be loaded.", "segment", "", 0,
        std::nullopt, std::nullopt, 0.0, kNote}},
      {"text",
       answering(LooseValue::record({{"text", "Hello there"}})),
       {"ok", "Qwen3-ASR completed a small smoke run.", kTone, "segment", "Hello there", 0,
        "adapter", "segment", 0.8, kNote}},
      {"one segment, no text",
       answering(
           LooseValue::record({{"text", ""},
                               {"segments", LooseValue::list({LooseValue::mapping(
                                                {{"start", 0.0}, {"end", 0.5}, {"text", ""}})})}})),
       {"ok", "Qwen3-ASR completed a small smoke run.", kTone, "segment", "", 1, "adapter",
        "segment", 0.8, kNote}},
      {"neither",
       answering(LooseValue::record({{"text", ""}})),
       {"warning", "Qwen3-ASR ran, but the generated tone did not yield usable transcript text.",
        kTone, "segment", "", 0, "adapter", "segment", 0.8, kNote}},
      {"white space only",
       answering(LooseValue::record({{"text", " \t\n "}})),
       {"warning", "Qwen3-ASR ran, but the generated tone did not yield usable transcript text.",
        kTone, "segment", "", 0, "adapter", "segment", 0.8, kNote}},
  };
  // Stands for both prerequisite checks, so the smoke run is not skipped and its own result is
  // what the rows compare.
  const DiagnosticStatus ok{"ok", "passed"};
  for (const Case& c : cases) {
    runtime_.models["/models/asr"] = c.load;
    testing::internal::CaptureStdout();
    // Called directly, without the rest of the diagnostic. The run loads the model itself, which
    // is why a load failure shows up in its row.
    const DiagnosticSmokeResult smoke = adapter()->_run_smoke_test(true, ok, ok);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(smoke, c.expected) << c.name << "\n" << smoke.to_dict().dump();
  }
}

TEST(Qwen3Wav, SmokeToneBytes) {
  const std::string wav = Qwen3ListenAdapter::_diagnostic_wav_bytes();
  // The 44 bytes of the header and 25600 bytes of samples. At two bytes each that makes 12800
  // samples, or 0.8 seconds.
  ASSERT_EQ(wav.size(), 25644u);
  const auto header = support::read_wav_header(wav);
  EXPECT_EQ(header.channels, 1);
  EXPECT_EQ(header.frame_rate, 16000u);
  EXPECT_EQ(header.bits_per_sample, 16);
  EXPECT_EQ(header.data_size, 25600u);
  // Puts the low and the high byte together. Each goes through unsigned char first, since a
  // negative char would spread its sign over the other byte; the final cast restores the sign of
  // the whole sample.
  const auto sample = [&](std::size_t n) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(wav[44 + 2 * n]) |
                                     (static_cast<unsigned char>(wav[45 + 2 * n]) << 8));
  };
  // The values follow 1400 * sin(2 * pi * 440 * n / 16000) with the fraction cut off, not rounded:
  // sample 3 comes to about 693.6 and is stored as 693.
  const std::vector<int> first = {0, 240, 474, 693, 892, 1064, 1205, 1309, 1375, 1399};
  for (std::size_t n = 0; n < first.size(); ++n) EXPECT_EQ(sample(n), first[n]) << n;
  // After 100 samples the tone has gone through 2.75 cycles and is at its lowest point; after 300
  // it has gone through 8.25 and is at its highest.
  EXPECT_EQ(sample(100), -1400);
  EXPECT_EQ(sample(300), 1400);
  // The sine crosses zero at a whole sample only where 11 * n / 200 is a whole number, that is at
  // multiples of 200. In 12800 samples there are 64 of them.
  int zeros = 0;
  for (std::size_t n = 0; n < 12800; ++n) {
    if (sample(n) == 0) {
      ++zeros;
      EXPECT_EQ(n % 200, 0u) << n;
    }
  }
  EXPECT_EQ(zeros, 64);
}

TEST(Qwen3Wav, SlicingCountsFramesByTruncation) {
  // Each sample holds its own index, low byte first, so the first two bytes of a slice tell at
  // which frame it begins.
  std::string samples;
  for (int n = 0; n < 48000; ++n) {
    samples.push_back(static_cast<char>(n & 0xFF));
    samples.push_back(static_cast<char>((n >> 8) & 0xFF));
  }
  const std::string wav = speech_wav::encode_pcm16_wav(samples, 16000);  // 3 s
  const std::string slice = Qwen3ListenAdapter::_slice_wav_audio(wav, 1.99999, 2.5);
  const auto header = support::read_wav_header(slice);
  // The start is 1.99999 * 16000 = 31999.84, cut to 31999, and the end is exactly 40000, which
  // leaves 8001 frames. Rounding would start at 32000 and lose one.
  EXPECT_EQ(header.frame_count, 40000u - 31999u);
  EXPECT_EQ(slice.substr(44, 2), samples.substr(31999 * 2, 2));
  // A slice that starts at the end of the audio, or whose end lies before its start, gives an
  // empty string and not a WAV without samples.
  EXPECT_EQ(Qwen3ListenAdapter::_slice_wav_audio(wav, 3.0, 4.0), "");
  EXPECT_EQ(Qwen3ListenAdapter::_slice_wav_audio(wav, 2.0, 1.0), "");
  // A negative start is moved to 0, so half a second remains: 8000 frames.
  EXPECT_EQ(
      support::read_wav_header(Qwen3ListenAdapter::_slice_wav_audio(wav, -1.0, 0.5)).frame_count,
      8000u);
  // An end beyond the audio is moved back to its 3 seconds, so the slice runs from frame 40000 to
  // 48000.
  EXPECT_EQ(
      support::read_wav_header(Qwen3ListenAdapter::_slice_wav_audio(wav, 2.5, 9.0)).frame_count,
      8000u);
  // Two channels of three bytes make a frame of six, so this is one second of audio. It shows that
  // slicing works in whole frames and does not assume 16-bit mono.
  const std::string stereo =
      speech_wav::encode_pcm_wav(2, 3, 48000, std::string(48000 * 6, '\x01'));
  const std::string cut = Qwen3ListenAdapter::_slice_wav_audio(stereo, 0.25, 0.5);
  const auto stereo_header = support::read_wav_header(cut);
  EXPECT_EQ(stereo_header.channels, 2);
  EXPECT_EQ(stereo_header.sample_width, 3u);
  EXPECT_EQ(stereo_header.frame_rate, 48000u);
  // A quarter of a second at 48000 is 12000 frames of six bytes, after a header of 44.
  EXPECT_EQ(cut.size(), 44u + 12000u * 6u);
}

}  // namespace
}  // namespace ondara::sidecar::adapters
