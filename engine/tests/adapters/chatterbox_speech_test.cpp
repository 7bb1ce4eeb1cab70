/*
 * Checks the two Chatterbox speech adapters, from language, voice and option handling through
 * model loading and generation to WAV bytes, together with the cache-only hub helpers in detail.
 * Most cases hand the adapter a fake loader through its binding; the fake records loads, paths and
 * generate calls, and the test compares these with the result, the thrown error's fields and the
 * log lines captured from standard output. Further cases use the adapter's default loader on
 * snapshot folders written to a temporary cache, and the final one talks to an engine process over
 * HTTP. The s3 tokenizer patch is state of the whole process, so cases that check whether it was
 * just applied read its earlier state first or run in a process of their own.
 */
#include "ondara_sidecar/adapters/chatterbox_speech.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/models/hub_client.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/support.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
namespace runtime = model_runtime;
using Text = std::optional<std::string>;

// ---- a recording fake of the runtime's Chatterbox family ----

struct ChatterboxCall {
  runtime::SpeechOperation operation;
  // Held by value, so a test can read the options after the request they came from is gone.
  runtime::SpeechOptions options;
};

// A loaded model that records every generate call and answers as configured.
class FakeChatterboxModel final : public runtime::SpeechModel {
 public:
  // Absent unless a test sets it, so the adapter then has to take the rate from a result or use
  // its own default.
  std::optional<int> rate;
  // Names the model claims to accept for generate. An absent list stands for a model whose
  // parameters cannot be read, which is not the same as an empty list.
  std::optional<std::vector<std::string>> declared = std::vector<std::string>{
      "text",        "speed", "lang_code",          "ref_audio",  "ref_text",    "verbose",
      "temperature", "top_p", "repetition_penalty", "cfg_weight", "exaggeration"};
  // By default one result of 2400 samples at 24000 Hz, which is a tenth of a second of sound. An
  // empty list plays a runtime that ends normally without audio.
  std::vector<runtime::GenerationResult> results = {{std::vector<float>(2400, 0.25f), 24000}};
  std::function<void()> fail;  // thrown from generate when set

  std::string family() const override { return "chatterbox"; }
  std::optional<int> sample_rate() const override { return rate; }
  bool has_operation(runtime::SpeechOperation op) const override {
    return op == runtime::SpeechOperation::generate;
  }
  // Gives the same answer for any operation, so a test controls the option filter through the
  // declared field alone.
  std::optional<std::vector<std::string>> declared_parameters(
      runtime::SpeechOperation) const override {
    return declared;
  }
  std::optional<std::int64_t> count_text_tokens(std::string_view) const override {
    return std::nullopt;
  }
  runtime::ResultStream generate(runtime::SpeechOperation op,
                                 const runtime::SpeechOptions& options) override {
    {
      // The lock covers just the recording. The fail hook and the results run outside it, so a
      // hook that throws or waits does not block calls(). A generation that fails afterwards is
      // still recorded.
      const std::lock_guard guard(mutex_);
      calls_.push_back({op, options});
    }
    if (fail) fail();
    return runtime::ResultStream::of(results);
  }
  // Throws, so an adapter that took the batch path would fail the test instead of passing by
  // accident.
  std::vector<runtime::GenerationResult> batch_generate(const runtime::BatchOptions&) override {
    throw runtime::GenerationError("no batch");
  }

  // Returns a copy made under the lock, so the caller can go through it while other threads still
  // generate.
  std::vector<ChatterboxCall> calls() const {
    const std::lock_guard guard(mutex_);
    return calls_;
  }

 private:
  // Mutable because calls() is const and still has to lock.
  mutable std::mutex mutex_;
  std::vector<ChatterboxCall> calls_;
};

// The runtime's loader as a test controls it: counts loads, records paths, fails on demand.
struct FakeRuntime {
  // Each load hands out this same instance. Two loads therefore give equal pointers, and a test
  // has to tell a reload from a cache hit by the load counter.
  std::shared_ptr<FakeChatterboxModel> model = std::make_shared<FakeChatterboxModel>();
  // Runs after the load was counted and its path stored, so failed loads show up in both. It may
  // also block instead of throwing, which is how the lock test keeps a load open.
  std::function<void()> fail_load;
  // Atomic because two adapters, each with its own lock, can load through this one runtime at the
  // same time.
  std::atomic<int> loads = 0;
  // Guards paths while loads run. Tests read paths without it, once the loads are finished.
  std::mutex mutex;
  std::vector<std::string> paths;

  // Works in two steps: the binding produces a loader, and the loader produces a model. An empty
  // loader from the first step means there is no runtime at all. Both lambdas keep a pointer to
  // this object, so it must outlive the adapters built from them.
  ChatterboxLoaderBinding binding() {
    return [this] {
      return runtime::SpeechLoader([this](const fs::path& path) {
        ++loads;
        {
          const std::lock_guard guard(mutex);
          paths.push_back(path.string());
        }
        if (fail_load) fail_load();
        // The copy shares ownership with the model field, so a test can keep changing the model
        // after the adapter has cached it.
        return std::shared_ptr<runtime::SpeechModel>(model);
      });
    };
  }
};

// Every test runs with its own model cache, so no snapshot outside the test is found.
class ChatterboxTest : public ::testing::Test {
 protected:
  // The environment is built from paths of home_, which therefore has to be constructed first.
  // Members are initialised in the order of their declaration, so home_ must stay declared above
  // env_.
  ChatterboxTest()
      : env_(ondara::test::Environment{
            {"HOME", home_.home().string()},
            {"XDG_DATA_HOME", home_.data_home().string()},
            {"ONDARA_MODEL_CACHE_ROOT", (home_.root() / "hf-cache").string()}}) {}

  // Builds a new adapter with an empty model map on each call, while the fake runtime and its
  // counters are shared by all adapters of the test.
  std::shared_ptr<ChatterboxTurboTTSAdapter> turbo(ChatterboxTurboConfig config = {}) {
    return std::make_shared<ChatterboxTurboTTSAdapter>(std::move(config), fake_.binding());
  }
  std::shared_ptr<ChatterboxMultilingualTTSAdapter> multilingual(
      ChatterboxMultilingualConfig config = {}) {
    return std::make_shared<ChatterboxMultilingualTTSAdapter>(std::move(config), fake_.binding());
  }

  // Must name the same folder as ONDARA_MODEL_CACHE_ROOT in the constructor, otherwise snapshots
  // written by a test would not be found by the adapter.
  fs::path cache_root() const { return home_.root() / "hf-cache"; }

  ondara::test::TempEngineHome home_;
  ondara::test::ScopedEnvironment env_;
  // Lives as long as the fixture, so adapters held in a test body are gone before the runtime
  // their loader points to.
  FakeRuntime fake_;
};

// The model id stays chatterbox-turbo even for requests given to the multilingual adapter, which
// still loads its own configured model. Routing by model id is covered by the HTTP case.
TTSRequest speech(std::string text = "Hello there.", TTSRequestOptions options = {},
                  std::string voice = "default", double speed = 1.0) {
  return TTSRequest(std::move(text), "chatterbox-turbo", std::move(voice), "wav", speed,
                    std::move(options));
}

// The fields of an engine error as a client sees them.
struct ErrorFields {
  std::string code;
  int status;
  std::string type;
  bool retryable;
  std::string message;
  std::string suggestion;
};

// Runs the action and compares every client-visible field of the engine error it throws. An
// exception of another type is not caught here and fails the test by itself. The fallback
// capability is not part of ErrorFields because each case expects the same one.
void expect_error(const std::function<void()>& action, const ErrorFields& expected) {
  try {
    action();
    // Reached when the action returned normally, which would otherwise pass unnoticed.
    ADD_FAILURE() << "expected " << expected.code;
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), expected.code);
    EXPECT_EQ(error.status_code(), expected.status);
    EXPECT_EQ(error.type(), expected.type);
    EXPECT_EQ(error.retryable(), expected.retryable);
    EXPECT_EQ(error.message(), expected.message);
    EXPECT_EQ(error.suggestion(), expected.suggestion);
    EXPECT_EQ(error.fallback_capability(), Text("tts.speech"));
  }
}

// Splits at newlines without adding an empty entry for a final one: "a\nb\n" gives "a" and "b".
// The last element is therefore the last line written, which the generation test relies on. Empty
// text gives an empty list.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further newline, end is npos and the length becomes a huge number, which substr
    // cuts to the rest of the text.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Counts lines, not occurrences: a line that holds the part twice counts once.
std::size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != line.npos; });
}

// ---- family and configuration ----

TEST_F(ChatterboxTest, AdaptersCarryTheirIdsDefaultsAndLanguageLists) {
  const auto t = turbo();
  const auto m = multilingual();
  EXPECT_EQ(t->model_id(), "chatterbox-turbo");
  EXPECT_EQ(m->model_id(), "chatterbox-multilingual");
  EXPECT_EQ(t->config().model, "mlx-community/chatterbox-turbo-8bit");
  EXPECT_EQ(m->config().model, "mlx-community/chatterbox-8bit");
  EXPECT_EQ(t->_display_name(), "Chatterbox Turbo");
  EXPECT_EQ(m->_display_name(), "Chatterbox Multilingual");
  EXPECT_EQ(t->language_codes(), std::vector<std::string>{"en"});
  EXPECT_EQ(m->language_codes().size(), 23u);
  // Compares addresses, not contents: the adapter has to hand out the shared table itself, so its
  // list cannot drift from the one used elsewhere. The next check asks the same of the turbo
  // constant.
  EXPECT_EQ(&m->language_codes(), &languages::model_declared_languages("chatterbox-multilingual"));
  EXPECT_EQ(&CHATTERBOX_TURBO_LANGUAGES, &languages::model_declared_languages("chatterbox-turbo"));
  EXPECT_EQ(ChatterboxTurboConfig{}.to_text(),
            "ChatterboxTurboConfig(model='mlx-community/chatterbox-turbo-8bit', language='en')");
  EXPECT_FALSE(t->supports_segments());
  EXPECT_FALSE(t->supports_stream());
}

// One row of the language table: engine picks the adapter, configured goes into its configuration
// and requested to the resolver.
struct LanguageCase {
  std::string engine;  // "turbo" or "multi"
  std::string configured;
  // Absent means the request named no language. Absent, empty and "auto" all fall back to the
  // configured language.
  Text requested;
  Text resolved;  // absent: refused
};

// The rows fix some rules that are easy to break. "en-US" gives "en" but "en-GB" is refused, so a
// region is not simply cut off. A configured "fr" does no harm while the request says "en"; it is
// refused once it has to be used. A configured "EN" is refused although the request "EN_us" is
// accepted, so the configured value does not get the same normalising as a request.
TEST_F(ChatterboxTest, ResolvesLanguagesThroughTheSharedTable) {
  const LanguageCase cases[] = {
      {"turbo", "en", std::nullopt, "en"},
      {"turbo", "en", "auto", "en"},
      {"turbo", "en", "Automatic", "en"},
      {"turbo", "en", "  en  ", "en"},
      {"turbo", "en", "English", "en"},
      {"turbo", "en", "eng", "en"},
      {"turbo", "en", "en-US", "en"},
      {"turbo", "en", "EN_us", "en"},
      {"turbo", "en", "", "en"},
      {"turbo", "en", "de", std::nullopt},
      {"turbo", "en", "en-GB", std::nullopt},
      {"turbo", "fr", "en", "en"},
      {"turbo", "fr", std::nullopt, std::nullopt},
      {"turbo", "EN", std::nullopt, std::nullopt},
      {"multi", "en", "German", "de"},
      {"multi", "en", "pt-BR", "pt"},
      {"multi", "en", "zh-TW", "zh"},
      {"multi", "en", "zh-CN", "zh"},
      {"multi", "en", "sw", "sw"},
      {"multi", "de", "auto", "de"},
      {"multi", "en", "xx", std::nullopt},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.engine + " configured=" + c.configured +
                 " requested=" + c.requested.value_or("None"));
    std::shared_ptr<MLXChatterboxSpeechAdapter> adapter;
    if (c.engine == "turbo") {
      // Sets the language alone; the model keeps its default value.
      adapter = turbo({.language = c.configured});
    } else {
      adapter = multilingual({.language = c.configured});
    }
    if (c.resolved) {
      EXPECT_EQ(adapter->_resolve_language(c.requested), *c.resolved);
      continue;
    }
    // The message quotes the request, not the configured value. With "fr" configured and nothing
    // requested, it reads "language 'None' is not supported".
    expect_error([&] { adapter->_resolve_language(c.requested); },
                 {"unsupported_language", 400, "invalid_request_error", false,
                  adapter->_display_name() + " language '" + c.requested.value_or("None") +
                      "' is not supported.",
                  "Use one of the language tags returned by GET /v1/models."});
  }
}

TEST_F(ChatterboxTest, AcceptsOnlyTheDefaultVoice) {
  const auto t = turbo();
  EXPECT_EQ(t->_resolve_voice("default"), "default");
  // The voice must match exactly: a capital letter, a leading space or an empty name is refused,
  // with no trimming and no fallback.
  for (const std::string voice : {"Default", "alloy", "", " default"}) {
    expect_error([&] { t->_resolve_voice(voice); },
                 {"unsupported_voice", 400, "invalid_request_error", false,
                  "Chatterbox Turbo voice '" + voice + "' is not supported.",
                  "Use voice='default' and optionally provide a compatible reference clip."});
  }
}

TEST(ChatterboxLogLineTest, RendersFieldsInOrderWithPlainValues) {
  using Field = MLXChatterboxSpeechAdapter::LogField;
  // The dash in the model id becomes an underscore in the event prefix, while values such as
  // "org/m" stay untouched. Fields keep the order of the list, and booleans are written as True
  // and False.
  EXPECT_EQ(detail::runtime_log_line(
                "chatterbox-multilingual", "generate.completed",
                {Field{"model_ref", "org/m"}, Field{"lang_code", "de"}, Field{"cloned", true},
                 Field{"input_chars", 12}, Field{"duration_ms", std::int64_t{7}}}),
            "chatterbox_multilingual.generate.completed model_ref=org/m lang_code=de cloned=True "
            "input_chars=12 duration_ms=7");
  // Without fields the line ends at the event name, with no trailing space.
  EXPECT_EQ(detail::runtime_log_line("chatterbox-turbo", "model.cache_hit", {}),
            "chatterbox_turbo.model.cache_hit");
  // An absent text is written as None, so the field stays in the line instead of vanishing.
  EXPECT_EQ(
      detail::runtime_log_line("chatterbox-turbo", "x", {Field{"a", Text()}, Field{"b", false}}),
      "chatterbox_turbo.x a=None b=False");
}

TEST_F(ChatterboxTest, RuntimeLogGoesToStandardOutputAsOneLine) {
  const auto m = multilingual();
  // GoogleTest allows one capture of standard output at a time, so each capture must be closed by
  // GetCapturedStdout before the next begins.
  testing::internal::CaptureStdout();
  m->_emit_runtime_log("model.cache_hit", {{"model_ref", "org/m"}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "chatterbox_multilingual.model.cache_hit model_ref=org/m\n");
}

// ---- sampling options ----

struct SamplingCase {
  std::string name;
  std::string engine;
  // Absent plays a model whose parameters cannot be read; the adapter then passes no sampling
  // option at all.
  std::optional<std::vector<std::string>> declared;
  runtime::SamplingOptions expected;
};

TEST_F(ChatterboxTest, PassesOnlyDeclaredSamplingOptions) {
  // The values all differ, so an option that ends up under a wrong name shows in the comparison.
  // The multilingual adapter must turn pace 0.4 into cfg_weight 0.4, while steps and cfg_scale
  // must not appear for either adapter.
  const TTSRequest request = speech("Hi.", {.temperature = 0.7,
                                            .top_p = 0.9,
                                            .repetition_penalty = 1.2,
                                            .steps = 8,
                                            .cfg_scale = 2.0,
                                            .pace = 0.4,
                                            .exaggeration = 0.6});
  // Also declares steps, cfg_scale and pace. Their absence from the expected maps is thus the
  // adapter's choice and not an effect of the filter on declared names.
  const std::vector<std::string> all = {"temperature",  "top_p", "repetition_penalty", "cfg_weight",
                                        "exaggeration", "steps", "cfg_scale",          "pace"};
  const SamplingCase cases[] = {
      {"turbo never maps pace or exaggeration",
       "turbo",
       all,
       {{"temperature", 0.7}, {"top_p", 0.9}, {"repetition_penalty", 1.2}}},
      {"multilingual maps pace to cfg_weight",
       "multi",
       all,
       {{"temperature", 0.7},
        {"top_p", 0.9},
        {"repetition_penalty", 1.2},
        {"cfg_weight", 0.4},
        {"exaggeration", 0.6}}},
      {"undeclared options are left out",
       "multi",
       std::vector<std::string>{"top_p", "exaggeration"},
       {{"top_p", 0.9}, {"exaggeration", 0.6}}},
      {"unreadable parameters pass nothing", "multi", std::nullopt, {}},
  };
  for (const SamplingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A model made for this row and passed directly; nothing is loaded through the fake runtime
    // here.
    FakeChatterboxModel model;
    model.declared = c.declared;
    std::shared_ptr<MLXChatterboxSpeechAdapter> adapter;
    if (c.engine == "turbo") {
      adapter = turbo();
    } else {
      adapter = multilingual();
    }
    EXPECT_EQ(adapter->_sampling_kwargs(model, request), c.expected);
  }
  // The model declares its usual names but the request sets none, so nothing is passed and the
  // runtime keeps its own defaults.
  FakeChatterboxModel model;
  EXPECT_TRUE(multilingual()->_sampling_kwargs(model, speech()).empty());
}

// ---- generation ----

// The frames of a PCM16 mono WAV file and its rate.
struct WavInfo {
  std::int64_t frames;
  std::int64_t rate;
};

// Assumes a 44-byte header and two bytes per mono sample. A file of 3044 bytes has (3044 - 44) / 2
// = 1500 frames. The rate is read from byte 24, where a WAV header keeps it.
WavInfo wav_info(const std::string& wav) {
  // Reads four bytes, lowest first: 22050 is stored as 22 56 00 00 in hex. The casts to unsigned
  // char keep bytes above 127 from turning negative, and the top byte is widened to 32 unsigned
  // bits so it does not end up in a sign bit.
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::int64_t>(
        static_cast<unsigned char>(wav[at]) | static_cast<unsigned char>(wav[at + 1]) << 8 |
        static_cast<unsigned char>(wav[at + 2]) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 3])) << 24);
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  return {(static_cast<std::int64_t>(wav.size()) - 44) / 2, u32(24)};
}

TEST_F(ChatterboxTest, SampleRateIsTheFirstResultsThenTheModelsThenTheDefault) {
  // The first result wins when its rate is set and not 0. After that the model's rate is taken,
  // even if it is 0, and 24000 serves just when the model has none. The second result's 16000 is
  // in most rows to show that it is not consulted.
  const struct {
    std::optional<int> first, second, model;
    std::int64_t expected;
  } cases[] = {
      {44100, 16000, 22050, 44100},
      {0, 16000, 22050, 22050},
      {std::nullopt, 16000, 22050, 22050},
      {0, 16000, std::nullopt, 24000},
      {std::nullopt, std::nullopt, std::nullopt, 24000},
      {0, 16000, 0, 0},
  };
  for (const auto& c : cases) {
    // Absent rates are printed as -1, so they can be told from a real 0 in the trace.
    SCOPED_TRACE(testing::Message()
                 << "first " << c.first.value_or(-1) << " model " << c.model.value_or(-1));
    fake_.model->results = {{std::vector<float>(100, 0.1f), c.first},
                            {std::vector<float>(100, 0.1f), c.second}};
    fake_.model->rate = c.model;
    // The rule is checked on its own first and then through a full generate, so a failure shows
    // whether the choice or the WAV encoding went wrong.
    EXPECT_EQ(detail::_sample_rate_for_results(fake_.model->results, *fake_.model), c.expected);
    if (c.expected == 0) continue;  // no WAV file has a rate of 0
    testing::internal::CaptureStdout();
    const TTSResult result = turbo()->generate(speech());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(wav_info(result.audio).rate, c.expected);
  }
}

TEST_F(ChatterboxTest, GenerateHandsTheRequestToTheRuntimeAndEncodesOneWav) {
  // Two results of 1000 and 500 samples must be joined into one file of 1500 frames. The second
  // has no rate and is written at the first one's 22050.
  fake_.model->results = {{std::vector<float>(1000, 0.1f), 22050}, {std::vector<float>(500, 0.2f)}};
  const auto m = multilingual();
  testing::internal::CaptureStdout();
  const TTSResult result =
      m->generate(speech("Grüße dich.", {.model_ref = "",
                                         .language = "German",
                                         .reference_audio_path = "/clips/ref.wav",
                                         .temperature = 0.5,
                                         .pace = 0.3}));
  const std::vector<std::string> out = lines_of(testing::internal::GetCapturedStdout());
  EXPECT_EQ(result.media_type, "audio/wav");
  EXPECT_EQ(result.extension, "wav");
  const WavInfo info = wav_info(result.audio);
  EXPECT_EQ(info.rate, 22050);
  EXPECT_EQ(info.frames, 1500);

  const std::vector<ChatterboxCall> calls = fake_.model->calls();
  ASSERT_EQ(calls.size(), 1u);
  // Refers into the local copy of the calls, which stays alive to the end of the test.
  const runtime::SpeechOptions& o = calls[0].options;
  EXPECT_EQ(calls[0].operation, runtime::SpeechOperation::generate);
  EXPECT_EQ(o.text, "Grüße dich.");
  // The runtime receives the request's speed as it is, next to any adjustment the adapter makes
  // afterwards.
  EXPECT_EQ(o.speed, 1.0);
  EXPECT_EQ(o.lang_code, Text("de"));
  EXPECT_EQ(o.ref_audio, Text("/clips/ref.wav"));
  EXPECT_EQ(o.ref_text, Text());
  EXPECT_FALSE(o.verbose);
  // The request does carry the voice "default"; it is checked by the adapter and not handed on.
  EXPECT_FALSE(o.voice.has_value());
  // A job cancelled meanwhile is the runner's to notice: the generation gets no stop check.
  EXPECT_FALSE(o.stop);
  EXPECT_EQ(o.sampling, (runtime::SamplingOptions{{"temperature", 0.5}, {"cfg_weight", 0.3}}));
  // The configured model is loaded; it was not in the cache, so the reference goes as it is.
  EXPECT_EQ(fake_.paths, std::vector<std::string>{"mlx-community/chatterbox-8bit"});

  ASSERT_EQ(count_containing(out, "chatterbox_multilingual.generate.completed "), 1u);
  // The completed event has to be the last line printed, after all lines about loading.
  const std::string completed = out[out.size() - 1];
  // Searching backwards from position 0 makes this a test for the start of the line, so the
  // varying duration is left open. The 11 counts characters and not bytes: in UTF-8 "Grüße dich."
  // takes 13 bytes, because ü and ß need two each.
  EXPECT_EQ(completed.rfind("chatterbox_multilingual.generate.completed model_ref="
                            "mlx-community/chatterbox-8bit lang_code=de cloned=True "
                            "input_chars=11 duration_ms=",
                            0),
            0u)
      << completed;
}

// The fake ignores speed and returns 24000 samples each time, so a change in length comes from the
// adapter. A speed of 1.0000005 counts as 1 and leaves the audio untouched.
TEST_F(ChatterboxTest, AppliesSpeedOnlyWhenItDiffersFromOne) {
  const struct {
    double speed;
    bool adjusted;
  } cases[] = {{1.0, false}, {1.0000005, false}, {1.25, true}, {0.8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    fake_.model->results = {{std::vector<float>(24000, 0.3f), 24000}};
    const TTSResult result = turbo()->generate(speech("Hello.", {}, "default", c.speed));
    const std::int64_t frames = wav_info(result.audio).frames;
    if (c.adjusted) {
      // Speed 1.25 should give about 24000 / 1.25 = 19200 frames and 0.8 about 30000. The margin
      // of 1200 frames leaves room for stretching that does not hit the exact length.
      EXPECT_NEAR(static_cast<double>(frames), 24000 / c.speed, 24000 * 0.05);
    } else {
      EXPECT_EQ(frames, 24000);
    }
    // The speed reaches the runtime in both groups of cases, also when the adapter adjusts the
    // audio itself.
    EXPECT_EQ(fake_.model->calls().back().options.speed, c.speed);
  }
}

TEST_F(ChatterboxTest, RefusesBeforeLoadingAnyModel) {
  const auto t = turbo();
  const struct {
    std::string name;
    TTSRequest request;
    ErrorFields error;
  } cases[] = {
      {"instructions",
       speech("Hi.", {.instructions = " calm "}),
       {"instructions_unsupported", 400, "invalid_request_error", false,
        "Chatterbox Turbo does not support Ondara instructions yet.",
        "Leave instructions blank and use inline tags or plain speech generation."}},
      {"voice",
       speech("Hi.", {}, "Default"),
       {"unsupported_voice", 400, "invalid_request_error", false,
        "Chatterbox Turbo voice 'Default' is not supported.",
        "Use voice='default' and optionally provide a compatible reference clip."}},
      {"language",
       speech("Hi.", {.language = "de"}),
       {"unsupported_language", 400, "invalid_request_error", false,
        "Chatterbox Turbo language 'de' is not supported.",
        "Use one of the language tags returned by GET /v1/models."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error([&] { t->generate(c.request); }, c.error);
  }
  // No load was started by any of the three requests, so a bad request costs no model loading.
  // Moving a check behind the load would break this.
  EXPECT_EQ(fake_.loads, 0);
  // Instructions made of white space count as absent.
  EXPECT_NO_THROW(t->generate(speech("Hi.", {.instructions = " \t "})));
}

TEST_F(ChatterboxTest, MapsRuntimeFailuresOfTheGeneration) {
  const struct {
    std::string name;
    std::function<void()> fail;
    std::vector<runtime::GenerationResult> results;
    ErrorFields error;
    // Says whether the engine error must carry the runtime's exception as its cause. It does not
    // for an error that was already an engine error, nor when the runtime ended normally without
    // audio.
    bool has_cause;
  } cases[] = {
      {"out of memory",
       [] { throw runtime::OutOfMemoryError("oom"); },
       {},
       {"insufficient_memory", 503, "dependency_error", false,
        "Not enough memory to generate Chatterbox Turbo speech.",
        "Close other memory-intensive apps or switch to a smaller variant."},
       true},
      {"runtime stopped early",
       [] { throw runtime::GenerationCanceled("stopped"); },
       {},
       {"generation_failed", 500, "server_error", true,
        "Chatterbox Turbo speech generation failed.",
        "Retry with shorter text, a matching language tag, or inspect sidecar logs."},
       true},
      {"other failure",
       [] { throw runtime::GenerationError("boom"); },
       {},
       {"generation_failed", 500, "server_error", true,
        "Chatterbox Turbo speech generation failed.",
        "Retry with shorter text, a matching language tag, or inspect sidecar logs."},
       true},
      {"engine error passes",
       [] {
         // Status, type and retryable are left at their defaults, which the expected fields spell
         // out as 400, invalid_request_error and false. The adapter must pass such an error on
         // unchanged instead of wrapping it as generation_failed.
         throw OndaraError({.code = "custom",
                            .message = "m",
                            .suggestion = "s",
                            .fallback_capability = "tts.speech"});
       },
       {},
       {"custom", 400, "invalid_request_error", false, "m", "s"},
       false},
      {"no audio",
       nullptr,
       {},
       {"generation_failed", 500, "server_error", true,
        "Chatterbox Turbo did not return any audio.",
        "Retry with shorter text or switch to another TTS model."},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The nullptr of the last row becomes an empty function, so generate does not throw there and
    // returns the empty result list.
    fake_.model->fail = c.fail;
    fake_.model->results = c.results;
    const auto t = turbo();
    testing::internal::CaptureStdout();
    expect_error([&] { t->generate(speech()); }, c.error);
    // Generates a second time because expect_error keeps the exception to itself and the cause has
    // to be read from it.
    try {
      t->generate(speech());
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.cause() != nullptr, c.has_cause);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // A failed generation must not be logged as completed. The output of both attempts is
    // searched.
    EXPECT_EQ(out.find("generate.completed"), std::string::npos);
  }
}

// ---- loading ----

TEST_F(ChatterboxTest, LoadsOnceAndServesTheCacheAfterwards) {
  const auto t = turbo();
  testing::internal::CaptureStdout();
  const auto first = t->_load_model();
  // An empty reference means the configured model, just as no argument does, so this call must
  // find the entry of the first one.
  const auto second = t->_load_model("");
  const auto other = t->_load_model("org/other");
  const std::vector<std::string> out = lines_of(testing::internal::GetCapturedStdout());
  EXPECT_EQ(first, second);
  // Three calls but two loads: the second call was served from the cache. Since the fake returns
  // one shared instance, this count is the real proof and not the pointer comparison above.
  EXPECT_EQ(fake_.loads, 2);
  EXPECT_EQ(t->model_map_keys(),
            (std::vector<std::string>{"mlx-community/chatterbox-turbo-8bit", "org/other"}));
  // The name was found neither in the cache nor as a local folder, so the source is model_ref and
  // the resolved path is the name itself.
  EXPECT_EQ(count_containing(out,
                             "chatterbox_turbo.model.load_started model_ref="
                             "mlx-community/chatterbox-turbo-8bit source=model_ref "
                             "resolved_path=mlx-community/chatterbox-turbo-8bit"),
            1u);
  EXPECT_EQ(count_containing(out,
                             "chatterbox_turbo.model.cache_hit model_ref="
                             "mlx-community/chatterbox-turbo-8bit"),
            1u);
  EXPECT_EQ(count_containing(out,
                             "chatterbox_turbo.model.load_completed model_ref=org/other "
                             "source=model_ref duration_ms="),
            1u);
  // An evicted entry is loaded again.
  EXPECT_TRUE(t->clear_slot({model_keeper::kModelsSlot, "org/other"}));
  t->_load_model("org/other");
  EXPECT_EQ(fake_.loads, 3);
}

TEST_F(ChatterboxTest, ResolvesTheModelSourceBeforeLoading) {
  // The folder name encodes the repository: models--org--cached stands for "org/cached", and the
  // folder below snapshots is what the loader should get.
  const fs::path snapshot = cache_root() / "models--org--cached" / "snapshots" / "abc";
  fs::create_directories(snapshot);
  const fs::path local = home_.home() / "models" / "mine";
  fs::create_directories(local);
  const auto t = turbo();
  testing::internal::CaptureStdout();
  t->_load_model("org/cached");
  // The tilde stands for the HOME that the fixture set, so this finds the folder made above and
  // not one of the real user.
  t->_load_model("~/models/mine");
  const std::string out = testing::internal::GetCapturedStdout();
  // The loader receives the resolved folders, whereas the log lines below keep the reference as
  // the caller wrote it.
  EXPECT_EQ(fake_.paths, (std::vector<std::string>{snapshot.string(), local.string()}));
  EXPECT_NE(out.find("model_ref=org/cached source=local_cache resolved_path=" + snapshot.string()),
            std::string::npos);
  EXPECT_NE(out.find("model_ref=~/models/mine source=local_path resolved_path=" + local.string()),
            std::string::npos);
}

TEST_F(ChatterboxTest, MapsLoadFailuresAndCachesNothing) {
  const struct {
    std::string name;
    // The first three rows use different exception types for an absent file, and all become
    // model_unavailable with no retry advised. The last two throw the same LoadError type and
    // differ just in their text, so the Metal case has to be recognised by its message.
    std::function<void()> fail;
    ErrorFields error;
  } cases[] = {
      {"missing file",
       [] { throw runtime::FileNotFoundError("no config.json"); },
       {"model_unavailable", 503, "dependency_error", false,
        "Chatterbox Turbo model 'org/m' is not available.",
        "Download the model or provide a valid local model path."}},
      {"a file the cache-only hub does not hold",
       [] { throw hub_client::EntryNotFoundError("s3 tokenizer weights are not cached"); },
       {"model_unavailable", 503, "dependency_error", false,
        "Chatterbox Turbo model 'org/m' is not available.",
        "Download the model or provide a valid local model path."}},
      {"a file the file system does not have",
       [] {
         throw fs::filesystem_error("open", "/gone",
                                    std::make_error_code(std::errc::no_such_file_or_directory));
       },
       {"model_unavailable", 503, "dependency_error", false,
        "Chatterbox Turbo model 'org/m' is not available.",
        "Download the model or provide a valid local model path."}},
      {"missing metal device",
       [] { throw runtime::LoadError("[metal] No Metal device available"); },
       {"metal_unavailable", 503, "dependency_error", true,
        "Chatterbox Turbo model 'org/m' could not access a Metal device.",
        "Relaunch Ondara in a normal desktop session, make sure Vezuv Evezir can access the GPU, "
        "then try again."}},
      {"broken snapshot",
       [] { throw runtime::LoadError("config.json is not a JSON object"); },
       {"model_load_failed", 503, "dependency_error", true,
        "Chatterbox Turbo model 'org/m' could not be loaded.",
        "Check the Hugging Face cache, mlx-audio compatibility, or local model path."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.fail_load = c.fail;
    const auto t = turbo();
    testing::internal::CaptureStdout();
    expect_error([&] { t->_load_model("org/m"); }, c.error);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t->model_map_keys(), std::vector<std::string>{});
    EXPECT_EQ(out.find("load_completed"), std::string::npos);
    // The adapter's own lock has to be released when a load throws too; otherwise the retry below
    // could not get in.
    EXPECT_FALSE(t->own_lock()->locked());
    // With the hook removed, the same adapter must load the same reference, which shows that a
    // failure is not remembered.
    fake_.fail_load = nullptr;
    EXPECT_NO_THROW(t->_load_model("org/m"));  // a retry loads again
  }
}

TEST_F(ChatterboxTest, MissingRuntimeFailsWithoutPatching) {
  // The patch stays for the rest of the process and other tests may have applied it, so the check
  // compares with the earlier state instead of expecting false.
  const bool patched_before = detail::s3tokenizer_patched();
  // A binding that returns an empty loader plays an installation without the runtime.
  const auto t = std::make_shared<ChatterboxTurboTTSAdapter>(
      ChatterboxTurboConfig{}, [] { return runtime::SpeechLoader(); });
  testing::internal::CaptureStdout();
  expect_error(
      [&] { t->_load_model(); },
      {"mlx_audio_not_installed", 503, "dependency_error", false,
       "mlx-audio is not installed for Chatterbox Turbo.",
       "Bundle the bundled-mlx-audio and bundled-tts-text dependency groups, then retry."});
  const std::string out = testing::internal::GetCapturedStdout();
  // The adapter must find out that there is no loader before it applies the patch, and it must not
  // log one either.
  EXPECT_EQ(detail::s3tokenizer_patched(), patched_before);
  EXPECT_EQ(out.find("runtime_fast_fail_patch"), std::string::npos);
}

TEST_F(ChatterboxTest, PatchesOncePerProcessUnderConcurrentLoads) {
  const bool patched_before = detail::s3tokenizer_patched();
  const auto t = turbo();
  const auto m = multilingual();
  testing::internal::CaptureStdout();
  std::vector<std::thread> loaders;
  for (int i = 0; i < 4; ++i) {
    // Indexes 0 and 2 use the turbo adapter, 1 and 3 the multilingual one. Each adapter is thus
    // entered by two threads, and the two adapters compete for the one patch.
    loaders.emplace_back([&, i] {
      if (i % 2 == 0) {
        t->_load_model();
      } else {
        m->_load_model();
      }
    });
  }
  // All threads must be finished before the capture ends, or their late lines would be lost from
  // the counts.
  for (std::thread& loader : loaders) loader.join();
  const std::vector<std::string> out = lines_of(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(detail::s3tokenizer_patched());
  // If an earlier test already patched this process, no line may appear; otherwise exactly one of
  // the four loads reports it.
  EXPECT_EQ(count_containing(out, "runtime_fast_fail_patch"), patched_before ? 0u : 1u);
  EXPECT_EQ(count_containing(out, "status=patched"), patched_before ? 0u : 1u);
  // Each adapter loaded its model once; the second caller got the cached one.
  EXPECT_EQ(fake_.loads, 2);
  // Four calls less two loads leaves two cache hits.
  EXPECT_EQ(count_containing(out, "model.cache_hit"), 2u);
  EXPECT_EQ(detail::patch_s3tokenizer_fast_fail(), "already_patched");
}

TEST_F(ChatterboxTest, HoldsItsOwnLockForTheWholeLoad) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Turns the load into a gate: it reports that the loader was entered and then waits. A promise
  // can be set just once, so this test must not load a second time while the hook is in place.
  fake_.fail_load = [&] {
    entered.set_value();
    released.wait();
  };
  const auto t = turbo();
  testing::internal::CaptureStdout();
  std::thread loader([&] { t->_load_model(); });
  // Waits until the other thread is inside the loader. Without this the lock could be tried before
  // the load had taken it.
  entered.get_future().wait();
  // The keeper's eviction only tries the lock: it leaves a loading adapter alone.
  EXPECT_FALSE(t->own_lock()->try_acquire());
  // Has to come before the join, since the loader thread waits for it and the join would not
  // return.
  release.set_value();
  loader.join();
  testing::internal::GetCapturedStdout();
  // The lock must be free again once the load has ended. An ASSERT, because the clearing and the
  // release below need the lock to be held.
  ASSERT_TRUE(t->own_lock()->try_acquire());
  EXPECT_TRUE(t->clear_slot({model_keeper::kModelsSlot, "mlx-community/chatterbox-turbo-8bit"}));
  t->own_lock()->release();
  EXPECT_EQ(t->model_map_keys(), std::vector<std::string>{});
}

TEST(ChatterboxSafeHookTest, KeepsTheModelWhenThePostLoadStepFails) {
  const auto model = std::make_shared<FakeChatterboxModel>();
  const auto replacement = std::make_shared<FakeChatterboxModel>();
  ondara::test::LogCapture logs;
  // The hook's return value takes the place of the model, so a post-load step can swap in another
  // object.
  EXPECT_EQ(detail::safe_hook([&](auto, const fs::path&) { return replacement; }, model, "/m"),
            replacement);
  EXPECT_FALSE(logs.contains("hook_skipped"));
  // When the hook throws, the model it was given comes back instead of the error, so speech still
  // works without that step. The lambda needs its return type written out, as a body that just
  // throws would be taken to return nothing.
  EXPECT_EQ(detail::safe_hook(
                [](auto, const fs::path&) -> std::shared_ptr<runtime::SpeechModel> {
                  throw runtime::LoadError("speech tokenizer weights are missing");
                },
                model, "/m"),
            model);
  EXPECT_TRUE(logs.contains(
      "chatterbox_multilingual.hook_skipped — dependency missing, preflight will download it in "
      "the background"));
}

// ---- cache-only hub access ----

// A hub operation that records the calls it gets and answers as told.
struct RecordingHub {
  std::vector<hub_client::HubCall> calls;
  std::function<hub_client::HubAnswer(const hub_client::HubCall&)> answer;

  // The call is stored before it is answered, so calls that end in an exception are counted too.
  // The operation points back to this object, which must outlive it.
  hub_client::HubOperation operation() {
    return [this](const hub_client::HubCall& call) {
      calls.push_back(call);
      return answer(call);
    };
  }
};

// Has the shape of an answer function, so the tables can use it wherever the hub should fail.
hub_client::HubAnswer not_cached(const hub_client::HubCall&) {
  throw hub_client::EntryNotFoundError("not in the cache");
}

TEST_F(ChatterboxTest, CacheOnlyHubForcesLocalFilesAndFallsBackToTheCacheFolder) {
  const std::string managed = cache_root().string();
  // A folder other than the managed cache, so the rows can tell which of the two was used.
  const fs::path own_cache = home_.root() / "own-cache";
  fs::create_directories(own_cache);
  // The file lies directly in the folder, without the models and snapshots layout. The stream is a
  // temporary that closes at the end of the statement, so the file is complete before the cases
  // run.
  std::ofstream(own_cache / "tokenizer.safetensors") << "w";
  // The rows show when a file lying in the cache folder may replace the hub's answer: the file
  // name must be given by name, not by position, and the file must exist there. The hub may then
  // have thrown or answered without a path. If there is no such file, the hub's own error passes
  // on, and an answer without a path becomes an error of its own.
  const struct {
    std::string name;
    hub_client::HubCall call;
    std::function<hub_client::HubAnswer(const hub_client::HubCall&)> answer;
    std::optional<std::string> result;  // absent: the hub's failure reaches the caller
    // The caller's cache folder when the call names one, otherwise the managed cache.
    std::string expected_cache_dir;
    std::string failure;
  } cases[] = {
      {"cached answer",
       {.repo_id = "o/n", .filename = "a.bin", .local_files_only = false},
       [](const hub_client::HubCall&) { return hub_client::HubAnswer("/cache/a.bin"); },
       "/cache/a.bin",
       managed,
       ""},
      {"caller's cache kept",
       {.repo_id = "o/n", .filename = "a.bin", .cache_dir = own_cache.string()},
       [](const hub_client::HubCall&) { return hub_client::HubAnswer("/x"); },
       "/x",
       own_cache.string(),
       ""},
      {"named file found directly in the cache",
       {.repo_id = "o/n", .filename = "tokenizer.safetensors", .cache_dir = own_cache.string()},
       not_cached,
       (own_cache / "tokenizer.safetensors").string(),
       own_cache.string(),
       ""},
      {"positional file name never falls back",
       {.args = {"o/n", "tokenizer.safetensors"}, .cache_dir = own_cache.string()},
       not_cached,
       std::nullopt,
       own_cache.string(),
       "not in the cache"},
      {"file missing from the cache folder",
       {.repo_id = "o/n", .filename = "other.bin"},
       not_cached,
       std::nullopt,
       managed,
       "not in the cache"},
      {"answer that is no path",
       {.repo_id = "o/n", .filename = "other.bin"},
       [](const hub_client::HubCall&) { return hub_client::HubAnswer(); },
       std::nullopt,
       managed,
       "Model runtime download helpers must return a cached file path"},
      {"answer that is no path, file in the cache",
       {.repo_id = "o/n", .filename = "tokenizer.safetensors", .cache_dir = own_cache.string()},
       [](const hub_client::HubCall&) { return hub_client::HubAnswer(); },
       (own_cache / "tokenizer.safetensors").string(),
       own_cache.string(),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHub hub;
    hub.answer = c.answer;
    ondara::test::LogCapture logs;
    if (c.result) {
      EXPECT_EQ(detail::cache_only_hub(hub.operation(), managed, c.call), *c.result);
    } else {
      try {
        detail::cache_only_hub(hub.operation(), managed, c.call);
        ADD_FAILURE() << "expected a failure";
      } catch (const std::exception& error) {
        // Compares the text alone, because the failure can come from the hub or from the helper.
        EXPECT_EQ(std::string(error.what()), c.failure);
      }
    }
    // The hub is asked exactly once in every row, also when the file is then taken from the cache
    // folder.
    ASSERT_EQ(hub.calls.size(), 1u);
    // Must be true even where the caller asked for false or said nothing, as this is what keeps
    // the hub from downloading.
    EXPECT_EQ(hub.calls[0].local_files_only, std::optional<bool>(true));
    EXPECT_EQ(hub.calls[0].cache_dir, Text(c.expected_cache_dir));
    EXPECT_EQ(hub.calls[0].args, c.call.args);
    EXPECT_EQ(hub.calls[0].filename, c.call.filename);
    // In this table a result path with "tokenizer" in it is the file from the cache folder, while
    // the plain hub answers are "/cache/a.bin" and "/x". The fallback must be logged in those rows
    // and in no other.
    const bool fell_back = c.result && c.result->find("tokenizer") != std::string::npos;
    EXPECT_EQ(logs.contains("s3tokenizer.fallback_local file=" +
                            (own_cache / "tokenizer.safetensors").string()),
              fell_back);
  }
}

TEST_F(ChatterboxTest, CacheOnlySnapshotAsksTheRegistryFirst) {
  const std::string managed = cache_root().string();
  const fs::path snapshot = cache_root() / "models--org--cached" / "snapshots" / "c1";
  fs::create_directories(snapshot);
  // Differs from the snapshot path, so the result shows whether the hub or the local lookup
  // answered.
  const auto answer = [](const hub_client::HubCall&) { return hub_client::HubAnswer("/hub"); };
  const struct {
    std::string name;
    hub_client::HubCall call;
    std::function<hub_client::HubAnswer(const hub_client::HubCall&)> answer;
    std::optional<std::string> result;
    // False when the snapshot is found locally, whether the repository was given by name or by
    // position. With no repository there is nothing to look up, so the hub is asked.
    bool hub_called;
  } cases[] = {
      {"named repository in the cache",
       {.repo_id = "org/cached"},
       answer,
       snapshot.string(),
       false},
      {"positional repository in the cache",
       {.args = {"org/cached"}},
       answer,
       snapshot.string(),
       false},
      {"repository not cached",
       {.repo_id = "org/absent", .local_files_only = false},
       answer,
       "/hub",
       true},
      {"no repository at all", {}, answer, "/hub", true},
      {"hub failure passes", {.repo_id = "org/absent"}, not_cached, std::nullopt, true},
      {"answer that is no path",
       {},
       [](const hub_client::HubCall&) { return hub_client::HubAnswer(); },
       std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHub hub;
    hub.answer = c.answer;
    if (c.result) {
      EXPECT_EQ(detail::cache_only_snapshot(hub.operation(), managed, c.call), *c.result);
    } else {
      // Accepts any exception, since one row fails with the hub's own error and the other because
      // the answer is no path.
      EXPECT_ANY_THROW(detail::cache_only_snapshot(hub.operation(), managed, c.call));
    }
    ASSERT_EQ(hub.calls.size(), c.hub_called ? 1u : 0u);
    if (c.hub_called) {
      EXPECT_EQ(hub.calls[0].local_files_only, std::optional<bool>(true));
      EXPECT_EQ(hub.calls[0].cache_dir, Text(managed));
    }
  }
}

// Starts from the pipeline's stock download binding, whatever an earlier case left, and puts
// the earlier binding back afterwards.
class ChatterboxKokoroBindingTest : public ChatterboxTest {
 protected:
  void SetUp() override {
    // Must be read before the reset below, which replaces it.
    saved_ = model_runtime::kokoro_pipeline::snapshot_download();
    model_runtime::kokoro_pipeline::set_snapshot_download({});
  }
  void TearDown() override { model_runtime::kokoro_pipeline::set_snapshot_download(saved_); }

  model_runtime::kokoro_pipeline::SnapshotDownload saved_;
};

// The patch is once per process and other cases patch first: it runs in a process of its own
// (the test program started again for this case alone).
TEST_F(ChatterboxKokoroBindingTest, PatchAnswersTheKokoroPipelineFromTheCache) {
  const fs::path snapshot = cache_root() / "models--org--voices" / "snapshots" / "v1";
  fs::create_directories(snapshot);
  // The style is a global flag, so its value is kept and put back at the end for later tests.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With the threadsafe style the child starts the test program again and runs this test from its
  // beginning, fixture included, so it has its own folders and an unpatched process. The exit code
  // is what carries the verdict back. The child ends with _Exit, which runs no destructors or exit
  // handlers, so standard error is flushed by hand first.
  EXPECT_EXIT(
      {
        bool held = true;
        const auto expect = [&held](bool holds, const char* what) {
          if (!holds) std::fprintf(stderr, "not so: %s\n", what);
          // One failed check keeps the verdict false, yet the later checks still run and print
          // their own message.
          held = held && holds;
        };
        expect(detail::patch_s3tokenizer_fast_fail() == "patched", "first patch");
        const model_runtime::kokoro_pipeline::SnapshotDownload download =
            model_runtime::kokoro_pipeline::snapshot_download();
        try {
          expect(download("org/voices") == snapshot, "cached snapshot answered");
        } catch (...) {
          // An exception is turned into a failed check, because one that leaves the statement
          // would hide which step went wrong.
          expect(false, "cached snapshot answered");
        }
        bool refused = false;
        try {
          // This repository has no snapshot in the cache, so the patched binding has to throw
          // rather than return a path.
          download("org/not-cached");
        } catch (...) {
          refused = true;
        }
        expect(refused, "missing snapshot refused");
        std::fflush(stderr);
        std::_Exit(held ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// ---- the stand-in runtime, end to end ----

fs::path write_chatterbox_snapshot(const fs::path& cache, const std::string& name,
                                   const nlohmann::json& config, bool weights = true) {
  // The name "fixture" gives models--org--fixture/snapshots/r1, which the adapter finds as
  // "org/fixture".
  const fs::path folder = cache / ("models--org--" + name) / "snapshots" / "r1";
  fs::create_directories(folder);
  // The stream closes at the end of the statement, so the configuration is on disk before a caller
  // loads the folder.
  std::ofstream(folder / "config.json") << config.dump();
  // Without weights the folder still resolves as a cached snapshot, and the load then fails on the
  // absent file.
  if (weights) std::ofstream(folder / "model.safetensors") << "weights";
  return folder;
}

TEST_F(ChatterboxTest, SpeaksThroughTheRuntimeAndSurvivesAFailingPostLoadStep) {
  write_chatterbox_snapshot(
      cache_root(), "fixture",
      {{"family", "chatterbox"}, {"sample_rate", 22050}, {"fail_post_load_hook", true}});
  // Built without a binding, so the adapter uses its default loader and reads the snapshot written
  // above.
  const auto m = std::make_shared<ChatterboxMultilingualTTSAdapter>(
      ChatterboxMultilingualConfig{.model = "org/fixture"});
  ondara::test::LogCapture logs;
  testing::internal::CaptureStdout();
  const TTSResult result = m->generate(speech("Guten Morgen.", {.language = "de"}));
  const std::string out = testing::internal::GetCapturedStdout();
  const WavInfo info = wav_info(result.audio);
  EXPECT_EQ(info.rate, 22050);
  // More than 2205 frames, a tenth of a second at this rate. The exact length is left to the
  // runtime.
  EXPECT_GT(info.frames, 22050 / 10);
  EXPECT_TRUE(detail::s3tokenizer_patched());
  EXPECT_TRUE(hub_client::hub_client().cache_only());
  // The post-load step failed and was logged, yet the audio checked above was still produced.
  EXPECT_TRUE(logs.contains("chatterbox_multilingual.hook_skipped"));
  EXPECT_NE(out.find("chatterbox_multilingual.model.load_started model_ref=org/fixture "
                     "source=local_cache"),
            std::string::npos);
}

TEST_F(ChatterboxTest, MapsTheRuntimeLoadFailures) {
  write_chatterbox_snapshot(cache_root(), "noweights", {{"family", "chatterbox"}}, false);
  // The rate is a text where a number is needed, so the folder is found but cannot be loaded,
  // which counts as worth a retry.
  write_chatterbox_snapshot(cache_root(), "broken",
                            {{"family", "chatterbox"}, {"sample_rate", "fast"}});
  write_chatterbox_snapshot(cache_root(), "metal",
                            {{"family", "chatterbox"}, {"metal_unavailable", true}});
  const struct {
    std::string model;
    std::string code;
    bool retryable;
  } cases[] = {{"org/noweights", "model_unavailable", false},
               {"org/nowhere", "model_unavailable", false},
               {"org/broken", "model_load_failed", true},
               {"org/metal", "metal_unavailable", true}};
  // One adapter serves all rows, so a failed load must leave it able to try the next model. The
  // row "org/nowhere" has no folder at all and ends with the same code as the one without weights.
  const auto t = std::make_shared<ChatterboxTurboTTSAdapter>(ChatterboxTurboConfig{});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    testing::internal::CaptureStdout();
    try {
      t->_load_model(c.model);
      ADD_FAILURE() << "expected " << c.code;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.status_code(), 503);
      EXPECT_EQ(error.retryable(), c.retryable);
    }
    testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(t->model_map_keys(), std::vector<std::string>{});
}

// ---- the real engine over HTTP ----

TEST(ChatterboxEngineTest, SpeaksOverHttpAndPatchesOnceForTheWholeProcess) {
  ondara::test::TempEngineHome home;
  const fs::path cache = home.root() / "hf-cache";
  write_chatterbox_snapshot(cache, "turbo", {{"family", "chatterbox"}, {"sample_rate", 22050}});
  // Gives no sample rate, and its speech is expected at 24000 Hz, while the turbo snapshot sets
  // 22050. The rates thus also show which model answered.
  write_chatterbox_snapshot(cache, "multi", {{"family", "chatterbox"}});
  // The engine is a process of its own and receives these variables directly, so the test's own
  // environment stays as it is.
  ondara::test::Environment env = home.engine_environment();
  env["ONDARA_MODEL_CACHE_ROOT"] = cache.string();
  env["ONDARA_CHATTERBOX_TURBO_ENABLED"] = "1";
  env["ONDARA_CHATTERBOX_TURBO_MODEL"] = "org/turbo";
  env["ONDARA_CHATTERBOX_MULTILINGUAL_ENABLED"] = "1";
  env["ONDARA_CHATTERBOX_MULTILINGUAL_MODEL"] = "org/multi";
  ondara::test::EngineProcess engine(env, home.output_file("engine"));
  // An ASSERT, as no request below can succeed without a running engine.
  ASSERT_TRUE(engine.wait_healthy());
  const int port = engine.port();
  ondara::test::EngineClient client(port, home.token_file());

  const struct {
    nlohmann::json body;
    // The rate expected in the WAV header. It stays 22050 for speed 1.5, so a faster voice must
    // not be made by changing the rate.
    std::int64_t rate;
  } spoken[] = {
      {{{"model", "chatterbox-turbo"}, {"input", "Hello from the turbo engine."}}, 22050},
      {{{"model", "chatterbox-multilingual"}, {"input", "Guten Morgen."}, {"language", "German"}},
       24000},
      {{{"model", "chatterbox-turbo"}, {"input", "Once more."}, {"speed", 1.5}}, 22050},
  };
  for (const auto& c : spoken) {
    SCOPED_TRACE(c.body.dump());
    const auto response = client.post("/v1/audio/speech", c.body.dump());
    // Stops here on any other status, because the lines below read the response without checking
    // that there is one.
    ASSERT_EQ(ondara::test::status_of(response), 200) << (response ? response->body : "");
    EXPECT_EQ(response->get_header_value("Content-Type"), "audio/wav");
    const WavInfo info = wav_info(response->body);
    EXPECT_EQ(info.rate, c.rate);
    EXPECT_GT(info.frames, c.rate / 10);
  }

  const struct {
    nlohmann::json body;
    std::string code;
    std::string message;
  } refused[] = {
      {{{"model", "chatterbox-turbo"}, {"input", "Hallo."}, {"language", "de"}},
       "unsupported_language",
       "Chatterbox Turbo language 'de' is not supported."},
      {{{"model", "chatterbox-multilingual"}, {"input", "Hi."}, {"language", "xx"}},
       "unsupported_language",
       "Chatterbox Multilingual language 'xx' is not supported."},
      {{{"model", "chatterbox-turbo"}, {"input", "Hi."}, {"instructions", "whisper"}},
       "instructions_unsupported",
       "Chatterbox Turbo does not support Ondara instructions yet."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.body.dump());
    const auto response = client.post("/v1/audio/speech", c.body.dump());
    ASSERT_EQ(ondara::test::status_of(response), 400);
    const nlohmann::json error = nlohmann::json::parse(response->body).at("error");
    EXPECT_EQ(error.at("code"), c.code);
    EXPECT_EQ(error.at("message"), c.message);
    // The type and the retry flag are the same for all three refusals: repeating an invalid
    // request would not help.
    EXPECT_EQ(error.at("type"), "invalid_request_error");
    EXPECT_EQ(error.at("retryable"), false);
  }

  const std::vector<std::string> out = lines_of(engine.output());
  // Both adapters have loaded by now, but the patch belongs to the process. The turbo request came
  // first, so the line carries the turbo prefix and model.
  EXPECT_EQ(count_containing(out, "runtime_fast_fail_patch"), 1u);
  EXPECT_EQ(count_containing(out,
                             "chatterbox_turbo.runtime_fast_fail_patch model_ref=org/turbo "
                             "status=patched"),
            1u);
  EXPECT_EQ(count_containing(out,
                             "chatterbox_turbo.model.load_started model_ref=org/turbo "
                             "source=local_cache resolved_path=" +
                                 (cache / "models--org--turbo" / "snapshots" / "r1").string()),
            1u);
  // The first turbo request loads and the third request, again turbo, hits the cache. The refused
  // turbo requests add no hit, because they are turned away before the model is looked up.
  EXPECT_EQ(count_containing(out, "chatterbox_turbo.model.cache_hit model_ref=org/turbo"), 1u);
  EXPECT_EQ(count_containing(out,
                             "chatterbox_multilingual.model.load_completed "
                             "model_ref=org/multi source=local_cache duration_ms="),
            1u);
  // The two turbo requests that were spoken; the refused ones must leave no completed line.
  EXPECT_EQ(count_containing(out,
                             "chatterbox_turbo.generate.completed model_ref=org/turbo "
                             "lang_code=en cloned=False input_chars="),
            2u);
  // The requested "German" is logged as the resolved "de", and "Guten Morgen." has 13 characters
  // with the space and the full stop.
  EXPECT_EQ(count_containing(out,
                             "chatterbox_multilingual.generate.completed "
                             "model_ref=org/multi lang_code=de cloned=False "
                             "input_chars=13 duration_ms="),
            1u);
}

}  // namespace
}  // namespace ondara::sidecar::adapters
