// The Kokoro adapter over scripted models: the retry matrix, its event lines, the model slot the
// keeper empties, and the short eSpeak data path.

#include "ondara_sidecar/adapters/kokoro_engine.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model_runtime/espeak_synth.hpp"
#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/adapters/_kokoro_phonemes.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
namespace runtime = model_runtime;

using Step = std::function<std::vector<runtime::GenerationResult>()>;

// One chunk of 2400 samples at 24000 Hz, which is 0.1 s of sound. Being a single chunk, it is why
// the completed line later reads result_chunks=1.
std::vector<runtime::GenerationResult> audio() {
  runtime::GenerationResult result;
  result.audio = std::vector<float>(2400, 0.25f);
  result.sample_rate = 24000;
  return {result};
}

// A model whose calls run the scripted steps in order; it records the options it got.
class ScriptedKokoro final : public runtime::KokoroModel {
 public:
  explicit ScriptedKokoro(std::deque<Step> steps) : steps_(std::move(steps)) {}
  std::vector<runtime::GenerationResult> generate(const runtime::KokoroOptions& options) override {
    // The options are recorded before the step runs, so a call that throws still counts. The retry
    // matrix compares this count with the number of attempts it expects.
    calls.push_back(options);
    // A used-up or empty script answers with audio, so tests that care only about loads, voices or
    // languages pass an empty deque.
    if (steps_.empty()) return audio();
    // The step leaves the queue before it runs because it may throw. Left at the front, it would
    // run again on the retry and the second scripted step would never be reached.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    return step();
  }
  std::optional<std::string> repo_id() const override { return repo_id_; }
  void set_repo_id(std::string repo_id) override { repo_id_ = std::move(repo_id); }

  std::vector<runtime::KokoroOptions> calls;
  // Starts with a value no test configures, so finding "scripted/kokoro" here later proves that
  // the adapter called set_repo_id.
  std::optional<std::string> repo_id_ = "placeholder";

 private:
  std::deque<Step> steps_;
};

// Wraps a function that is expected to throw. The empty return gives the lambda its result type;
// if raise came back normally, the step would behave like kNothing.
Step raising_step(std::function<void()> raise) {
  return [raise] {
    raise();
    return std::vector<runtime::GenerationResult>();
  };
}

const Step kOrdinary = raising_step([] { throw runtime::GenerationError("boom"); });
const Step kMemory = raising_step([] { throw runtime::OutOfMemoryError("out of memory"); });
// The code "inner" and status 418 differ from what the adapter gives its own errors, so the matrix
// can tell an error passed through unchanged from a mapped one.
const Step kEngine = raising_step(
    [] { throw OndaraError({.code = "inner", .message = "inner", .status_code = 418}); });
// The arguments are code, message and suggestion; the matrix test finds "fetch" again as the
// suggestion of the error that comes out.
const Step kDependency = raising_step([] {
  throw KokoroRuntimeDependencyError("kokoro_voice_dependency_missing", "voices missing", "fetch");
});
const Step kFine = [] { return audio(); };
// A call that succeeds but yields no chunk. It throws nothing, so it takes another path than the
// failing steps and is not retried.
const Step kNothing = [] { return std::vector<runtime::GenerationResult>(); };

// What one scripted request led to. An empty error means success, and calls counts the attempts
// that reached the model, failed ones included.
struct Outcome {
  std::optional<OndaraError> error;
  std::size_t calls = 0;
  std::string output;
};

// Builds an adapter whose loader ignores the path and hands back the caller's model, so the test
// can read the recorded calls afterwards. When loads is not null it is raised on each run of the
// loader and must outlive the adapter's last load.
std::shared_ptr<MLXAudioKokoroTTSAdapter> adapter_with(std::shared_ptr<ScriptedKokoro> model,
                                                       int* loads = nullptr,
                                                       std::string voice = "af_heart") {
  return std::make_shared<MLXAudioKokoroTTSAdapter>(
      KokoroConfig{.model = "scripted/kokoro", .voice = std::move(voice), .lang_code = "a"},
      [model, loads] {
        return KokoroLoader([model, loads](const fs::path&) {
          if (loads != nullptr) ++*loads;
          return model;
        });
      });
}

// The text is 12 characters long, which the event test expects as input_chars=12. With no language
// given, the request leaves the choice to the adapter's configuration.
TTSRequest kokoro_request(std::string voice = "default", std::optional<std::string> language = {}) {
  return TTSRequest("Hello there.", "kokoro", std::move(voice), "wav", 1.0,
                    {.language = std::move(language)});
}

// Runs one request against a fresh model and adapter, so no cached model or left-over step carries
// over between cases. An OndaraError becomes part of the outcome; another exception type passes
// through and fails the test.
Outcome run(std::deque<Step> steps) {
  auto model = std::make_shared<ScriptedKokoro>(std::move(steps));
  auto adapter = adapter_with(model);
  Outcome out;
  testing::internal::CaptureStdout();
  try {
    const TTSResult result = adapter->generate(kokoro_request());
    EXPECT_EQ(result.media_type, "audio/wav");
    // A WAV file begins with the four letters RIFF, so this tells encoded audio from raw samples.
    EXPECT_EQ(result.audio.substr(0, 4), "RIFF");
  } catch (const OndaraError& error) {
    out.error = error;
  }
  out.output = testing::internal::GetCapturedStdout();
  out.calls = model->calls.size();
  return out;
}

// While it lives, the module search path holds only the named components (each a folder with a
// marker in it).
class OnlyModules {
 public:
  // The old entries are saved in the initialiser, before the body changes the path. The body then
  // empties the path and puts the site folder in, so a module installed on the machine cannot be
  // found by accident.
  OnlyModules(const fs::path& site, const std::set<std::string>& modules)
      : saved_(path().entries()) {
    for (const auto& module : modules) test::write_text(site / module / "MARKER", "m");
    path().remove_entries({saved_.begin(), saved_.end()});
    path().prepend(site.string());
  }
  // Clears whatever the path holds now, entries added during the test included, before the saved
  // ones go back. Without that step the test's site folder would stay on the path for later tests.
  ~OnlyModules() {
    const auto entries = path().entries();
    path().remove_entries({entries.begin(), entries.end()});
    path().insert_front(saved_);
  }
  // A copy would restore the same path a second time, perhaps while another guard is still in
  // force.
  OnlyModules(const OnlyModules&) = delete;
  OnlyModules& operator=(const OnlyModules&) = delete;

 private:
  static runtime_features::ModuleSearchPath& path() {
    return runtime_features::module_search_path();
  }
  std::vector<std::string> saved_;
};

// With these modules on the path, a refusal in the language test cannot be blamed on one of them
// being absent, which leaves the damaged eSpeak data as the cause.
const std::set<std::string> kEveryComponent = {
    "espeakng_loader", "phonemizer",  "spacy",    "en_core_web_sm", "num2words",  "cn2an",
    "jieba",           "ordered_set", "pypinyin", "pypinyin_dict",  "unidic_lite"};

// While it lives, eSpeak reads `folder` in place of its own data; its own comes back after.
class EspeakDataAt {
 public:
  // The loader's folder must be read before set_data_path runs, because get_data_path reports the
  // folder that was last set. Read afterwards, it would give back the test's folder and the
  // destructor would restore nothing.
  explicit EspeakDataAt(const fs::path& folder)
      : own_(fs::canonical(runtime::espeakng_loader::get_data_path())) {
    runtime::phonemizer_espeak::set_data_path(folder.string());
  }
  ~EspeakDataAt() { runtime::phonemizer_espeak::set_data_path(own_.string()); }
  EspeakDataAt(const EspeakDataAt&) = delete;
  EspeakDataAt& operator=(const EspeakDataAt&) = delete;

 private:
  fs::path own_;
};

TEST(KokoroGenerate, RetryMatrixMapsEachFailureOfTheFirstCallAndOfTheRetry) {
  struct Case {
    const char* name;
    std::deque<Step> steps;
    std::optional<std::string> code;  // absent: success
    int status;
    std::size_t calls;
  };
  // The position of a failure decides its mapping. Memory and engine errors keep their own code on
  // the first call, but on the retry both end as generation_failed: {kMemory} gives
  // insufficient_memory, 503 after 1 call, while {kOrdinary, kMemory} gives generation_failed, 500
  // after 2. A dependency error keeps its code in both places, and only an ordinary failure leads
  // to a second call.
  const Case cases[] = {
      {"first fine", {kFine}, std::nullopt, 0, 1},
      {"ordinary then fine", {kOrdinary, kFine}, std::nullopt, 0, 2},
      {"ordinary twice", {kOrdinary, kOrdinary}, "generation_failed", 500, 2},
      {"memory first", {kMemory}, "insufficient_memory", 503, 1},
      {"memory on the retry", {kOrdinary, kMemory}, "generation_failed", 500, 2},
      {"engine error first", {kEngine}, "inner", 418, 1},
      {"engine error on the retry", {kOrdinary, kEngine}, "generation_failed", 500, 2},
      {"dependency first, never retried", {kDependency}, "kokoro_voice_dependency_missing", 503, 1},
      {"dependency on the retry",
       {kOrdinary, kDependency},
       "kokoro_voice_dependency_missing",
       503,
       2},
      {"no chunks", {kNothing}, "generation_failed", 500, 1},
  };
  for (const Case& c : cases) {
    // The deque is copied into run, since the model consumes its steps and the case itself is
    // const.
    const Outcome result = run(c.steps);
    EXPECT_EQ(result.calls, c.calls) << c.name;
    if (!c.code) {
      // The text after << is built only when the expectation fails, which is when error holds a
      // value, so the dereference never meets an empty optional.
      EXPECT_FALSE(result.error) << c.name << ": " << result.error->code();
      continue;
    }
    // This has to be an ASSERT, as the lines below dereference the error.
    ASSERT_TRUE(result.error) << c.name;
    EXPECT_EQ(result.error->code(), *c.code) << c.name;
    EXPECT_EQ(result.error->status_code(), c.status) << c.name;
    // Errors the adapter makes itself point to "tts.speech" as the fallback. The engine error of
    // the first call goes out as it came, and it was built without one.
    EXPECT_EQ(result.error->fallback_capability(),
              *c.code == "inner" ? std::nullopt : std::optional<std::string>("tts.speech"))
        << c.name;
  }
  EXPECT_EQ(run({kNothing}).error->message(), "Kokoro did not return any audio.");
  const Outcome twice = run({kOrdinary, kOrdinary});
  EXPECT_EQ(twice.error->message(), "Kokoro speech generation failed.");
  EXPECT_TRUE(twice.error->retryable());
  const Outcome dependency = run({kDependency});
  EXPECT_EQ(dependency.error->type(), "dependency_error");
  EXPECT_FALSE(dependency.error->retryable());
  EXPECT_EQ(dependency.error->suggestion(), "fetch");
}

TEST(KokoroGenerate, EventsComeInOrderAndAnEvictedModelLoadsAgain) {
  auto model = std::make_shared<ScriptedKokoro>(std::deque<Step>{});
  int loads = 0;
  // Both loads return this same model object, so its list of calls spans the eviction and ends
  // with three entries.
  auto adapter = adapter_with(model, &loads);
  testing::internal::CaptureStdout();
  adapter->generate(kokoro_request());
  // "af_heart" is also what "default" resolves to here, and the language does not force a new
  // model either, so this request must log a cache hit.
  adapter->generate(kokoro_request("af_heart", "en"));
  // The first clear finds a model and reports true; the second finds the slot already empty and
  // reports false. The request after them has to load again, which brings loads to 2.
  EXPECT_TRUE(adapter->clear_slot({model_keeper::kModelSlot, ""}));
  EXPECT_FALSE(adapter->clear_slot({model_keeper::kModelSlot, ""}));
  adapter->generate(kokoro_request());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(loads, 2);
  std::vector<std::string> events;
  // Walks the output line by line and keeps the event name, the part before the first space. A
  // last line without a newline gives npos: substr then stops at the end of the text, and at is
  // set to the size so that the loop ends.
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the line.
    if (line.rfind("kokoro.", 0) == 0) events.push_back(line.substr(0, line.find(' ')));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  // The process patches once: the first test to generate sees the patch line.
  std::erase(events, "kokoro.runtime_fast_fail_patch");
  const std::vector<std::string> expected = {
      "kokoro.model.load_started",   "kokoro.model.load_completed", "kokoro.generate.completed",
      "kokoro.model.cache_hit",      "kokoro.generate.completed",   "kokoro.model.load_started",
      "kokoro.model.load_completed", "kokoro.generate.completed"};
  EXPECT_EQ(events, expected);
  EXPECT_NE(out.find("kokoro.generate.completed model_ref=scripted/kokoro voice=af_heart "
                     "input_chars=12 duration_ms="),
            std::string::npos)
      << out;
  // The newline in the pattern shows that the chunk count is the last field and is exactly 1, not
  // the start of a larger number.
  EXPECT_NE(out.find(" result_chunks=1\n"), std::string::npos);
  ASSERT_EQ(model->calls.size(), 3u);
  // The request said "default" and no language; the model must receive the resolved voice and the
  // configured language code.
  EXPECT_EQ(model->calls[0].voice, "af_heart");
  EXPECT_EQ(model->calls[0].lang_code, "a");
  EXPECT_EQ(model->calls[0].speed, 1.0);
  EXPECT_EQ(model->repo_id_, "scripted/kokoro");
}

TEST(KokoroGenerate, UnsupportedVoiceIsRefusedBeforeAnyLoad) {
  auto model = std::make_shared<ScriptedKokoro>(std::deque<Step>{});
  int loads = 0;
  auto adapter = adapter_with(model, &loads);
  try {
    adapter->generate(kokoro_request("zz_nobody"));
    FAIL() << "no refusal";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "unsupported_voice");
    EXPECT_EQ(error.status_code(), 400);
    EXPECT_EQ(error.message(), "Kokoro voice 'zz_nobody' is not supported.");
  }
  // Still zero, so the voice was checked before the loader ran and a mistyped name costs no model
  // load.
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(adapter->_resolve_voice("af_heart"), "af_heart");
  EXPECT_EQ(adapter->_resolve_voice("default"), "af_heart");
}

// A configured voice outside the model's voices is still spoken, both by name and as "default",
// with no look-up; any other unknown voice stays refused.
TEST(KokoroGenerate, TheConfiguredVoiceNeedsNoLookUp) {
  auto model = std::make_shared<ScriptedKokoro>(std::deque<Step>{});
  auto adapter = adapter_with(model, nullptr, "zz_custom");
  EXPECT_EQ(adapter->_resolve_voice("default"), "zz_custom");
  EXPECT_EQ(adapter->_resolve_voice("zz_custom"), "zz_custom");
  EXPECT_EQ(adapter->_resolve_voice("af_heart"), "af_heart");
  EXPECT_THROW(adapter->_resolve_voice("zz_other"), OndaraError);
  testing::internal::CaptureStdout();
  adapter->generate(kokoro_request());
  adapter->generate(kokoro_request("zz_custom"));
  testing::internal::GetCapturedStdout();
  // Checks what reached the model, not just what the resolver returned: the configured name
  // arrives for both ways of asking, and the word "default" never does.
  ASSERT_EQ(model->calls.size(), 2u);
  EXPECT_EQ(model->calls[0].voice, "zz_custom");
  EXPECT_EQ(model->calls[1].voice, "zz_custom");
}

TEST(KokoroSettings, NamesEveryFieldAndIsBuiltWhole) {
  const KokoroConfig config{.model = "m", .voice = "af_heart", .lang_code = "a"};
  EXPECT_EQ(config.to_text(), "KokoroConfig(model='m', voice='af_heart', lang_code='a')");
  // Neither the record nor one of its fields takes an assignment.
  static_assert(!std::is_assignable_v<KokoroConfig&, const KokoroConfig&>);
  // The inner parentheses make decltype give the type of the member as an lvalue expression, which
  // is the form an assignment to it would use. It depends on the constness of the field, so
  // dropping const from voice would break the build here.
  static_assert(
      !std::is_assignable_v<decltype((std::declval<KokoroConfig&>().voice)), std::string>);
}

// Gives the Japanese reader back the dictionary it had when this was made.
class KeptReaderDictionary {
 public:
  // The dictionary is set through free functions and so is shared by the whole process. The path
  // is copied when the guard is made, so it must be made before the test generates Japanese
  // speech.
  KeptReaderDictionary() : kept_(runtime::japanese_reader::dictionary()) {}
  ~KeptReaderDictionary() { runtime::japanese_reader::set_dictionary(kept_); }
  KeptReaderDictionary(const KeptReaderDictionary&) = delete;
  KeptReaderDictionary& operator=(const KeptReaderDictionary&) = delete;

 private:
  fs::path kept_;
};

// The eSpeak data step runs before the model for every language but Japanese and Chinese; here
// the loader's data folder has lost its tables, so each language that needs them is refused. A
// request without a language speaks the configured one.
TEST(KokoroGenerate, PronunciationDataIsPreparedForEveryLanguageButJapaneseAndChinese) {
  // Declared first and so destroyed last: the guards below, which point into this folder, put
  // their state back before it goes.
  test::TempEngineHome home;
  const OnlyModules modules(home.root() / "site", kEveryComponent);
  const fs::path own_dictionary = home.root() / "dictionary";
  // The files hold one letter each. That is enough for the Japanese cases below to reach the
  // scripted model, which reads no dictionary.
  for (const char* name : {"sys.dic", "matrix.bin", "char.bin", "unk.dic", "dicrc", "mecabrc"}) {
    test::write_text(own_dictionary / name, "d");
  }
  const test::ScopedEnvironment lexicon({{"ONDARA_KANJI_LEXICON_DIR", own_dictionary.string()}});
  // Japanese generation points the reader at that dictionary.
  const KeptReaderDictionary reader_dictionary;
  const fs::path data = home.root() / "espeak-ng-data";
  // The data is copied first and only the copy loses its phontab, so the loader's own folder stays
  // whole for later tests.
  fs::copy(runtime::espeakng_loader::get_data_path(), data, fs::copy_options::recursive);
  const EspeakDataAt broken(data);
  fs::remove(data / "phontab");

  struct Case {
    std::string configured;
    std::optional<std::string> requested;
    std::optional<std::string> spoken;  // absent: refused before the model
  };
  // A requested language beats the configured one, and none or an empty one falls back to it. So
  // {"z", "en-GB"} needs eSpeak and is refused although "z" alone would pass, {"a", "zh"} is
  // spoken as "z", and {"j", ""} is spoken as "j".
  const Case cases[] = {
      {"a", std::nullopt, std::nullopt},
      {"a", "es", std::nullopt},
      {"a", "de", std::nullopt},
      {"z", "en-GB", std::nullopt},
      {"j", "h", std::nullopt},
      {"a", "zh", "z"},
      {"a", "Japanese", "j"},
      {"z", std::nullopt, "z"},
      {"z", "", "z"},
      {"j", "", "j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured + " / " + c.requested.value_or("(none)"));
    // A fresh model and adapter for each case, so the call count of exactly one or none belongs to
    // that case alone.
    auto model = std::make_shared<ScriptedKokoro>(std::deque<Step>{});
    auto adapter = std::make_shared<MLXAudioKokoroTTSAdapter>(
        KokoroConfig{.model = "scripted/kokoro", .voice = "af_heart", .lang_code = c.configured},
        [model] { return KokoroLoader([model](const fs::path&) { return model; }); });
    testing::internal::CaptureStdout();
    std::optional<OndaraError> refused;
    try {
      adapter->generate(kokoro_request("default", c.requested));
    } catch (const OndaraError& error) {
      refused = error;
    }
    testing::internal::GetCapturedStdout();
    if (c.spoken) {
      EXPECT_FALSE(refused) << refused->code() << ": " << refused->message();
      ASSERT_EQ(model->calls.size(), 1u);
      EXPECT_EQ(model->calls[0].lang_code, *c.spoken);
      continue;
    }
    // No recorded call proves that the refusal came before the model was asked to speak, not as
    // the mapping of a failed generation.
    EXPECT_TRUE(model->calls.empty());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), "kokoro_language_dependency_missing");
    EXPECT_EQ(refused->message(), "Kokoro pronunciation resources could not be prepared.");
    EXPECT_EQ(refused->suggestion(),
              "Reinstall Ondara or move the App to Applications, then retry.");
    EXPECT_EQ(refused->type(), "dependency_error");
    EXPECT_EQ(refused->status_code(), 503);
    EXPECT_FALSE(refused->retryable());
    // The low-level failure stays attached, as the message itself does not say which resource was
    // at fault.
    EXPECT_TRUE(refused->cause());
  }
}

TEST(KokoroGenerate, LoadFailuresNameTheConfiguredModel) {
  struct Case {
    std::function<void()> raise;
    const char* code;
    bool retryable;
  };
  // Only the broken load may be retried. An absent folder or module would fail the same way again,
  // so those two come out as not retryable.
  const Case cases[] = {
      {[] { throw runtime::FileNotFoundError("no folder"); }, "model_unavailable", false},
      {[] { throw runtime::ImportError("no module"); }, "runtime_dependency_missing", false},
      {[] { throw runtime::LoadError("broken"); }, "model_download_failed", true},
  };
  for (const Case& c : cases) {
    auto adapter = std::make_shared<MLXAudioKokoroTTSAdapter>(
        KokoroConfig{.model = "scripted/kokoro", .voice = "af_heart", .lang_code = "a"}, [&c] {
          return KokoroLoader([&c](const fs::path&) -> std::shared_ptr<runtime::KokoroModel> {
            c.raise();
            // Never reached, since each raise throws; it only satisfies the lambda's declared
            // return type.
            return nullptr;
          });
        });
    testing::internal::CaptureStdout();
    try {
      adapter->generate(kokoro_request());
      ADD_FAILURE() << c.code;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.retryable(), c.retryable);
      // The message for an import failure is not required to name the model, so that row is left
      // out of the check.
      if (std::string(c.code) != "runtime_dependency_missing") {
        EXPECT_NE(error.message().find("'scripted/kokoro'"), std::string::npos);
      }
    }
    testing::internal::GetCapturedStdout();
  }
  // Here the factory itself works but returns an empty loader. The adapter must report this as the
  // package not being installed, instead of calling an empty function.
  auto missing = std::make_shared<MLXAudioKokoroTTSAdapter>(
      KokoroConfig{.model = "m", .voice = "af_heart", .lang_code = "a"},
      [] { return KokoroLoader(); });
  try {
    missing->generate(kokoro_request());
    ADD_FAILURE();
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "mlx_audio_not_installed");
    ASSERT_TRUE(error.cause());
    // An exception_ptr can be examined only by throwing it again. The empty ImportError handler
    // below is the passing path; other types land in the failure.
    try {
      std::rethrow_exception(error.cause());
    } catch (const runtime::ImportError&) {
    } catch (...) {
      ADD_FAILURE() << "the missing loader is not reported as an import failure";
    }
  }
}

// ---- the eSpeak data path ----

// A folder of `bytes` bytes of path under `root`, holding a phontab.
fs::path data_folder(const fs::path& root, std::size_t bytes, const std::string& unit = "d") {
  fs::create_directories(root);
  // Lengths are measured on the canonical path, so links above the temporary folder cannot shift
  // the result by a few bytes.
  fs::path folder = fs::canonical(root);
  while (folder.native().size() + 1 + unit.size() + 3 <= bytes) folder /= unit;
  // The loop above stops while room is left for a separator and a filler name. For 140 bytes and a
  // path that has grown to 136, left is 140 - 136 - 1 = 3, and "/xxx" brings it to 140. The root
  // must be shorter than the target by at least two bytes, or this unsigned subtraction leaves no
  // usable name.
  const std::size_t left = bytes - folder.native().size() - 1;
  folder /= std::string(left, 'x');
  fs::create_directories(folder);
  test::write_text(folder / "phontab", "tables");
  test::write_text(folder / "voices" / "en", "voice");
  return folder;
}

TEST(KokoroPhonemes, LongPathsGetOneShortCopyAndIncompleteDataFails) {
  test::TempEngineHome home;
  // The limit is inclusive: a path of 140 bytes is returned as it is, and the one of 141 bytes
  // below is the shortest that gets a copy.
  const fs::path at_limit = data_folder(home.root() / "a", 140);
  ASSERT_EQ(at_limit.native().size(), 140u);
  EXPECT_EQ(espeak_data_path(at_limit), at_limit);

  const fs::path over = data_folder(home.root() / "b", 141);
  ASSERT_EQ(over.native().size(), 141u);
  // Links inside the data folder are copied as what they point to.
  fs::create_symlink(over / "phontab", over / "phonindex");
  fs::create_directory_symlink(over / "voices", over / "lang");
  const fs::path copy = espeak_data_path(over);
  // symlink_status does not follow links. Plain status would accept a copied link too, and such a
  // link would lead back to the long folder.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy / "phonindex")));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(copy / "lang")));
  EXPECT_EQ(test::read_text(copy / "lang" / "en"), "voice");
  EXPECT_NE(copy, over);
  EXPECT_LE(copy.native().size(), 140u);
  EXPECT_EQ(copy.filename(), "espeak-ng-data");
  EXPECT_EQ(copy.parent_path().filename().string().rfind("od-espeak-", 0), 0u);
  EXPECT_EQ(test::read_text(copy / "voices" / "en"), "voice");
  // Another name of the same folder shares the copy.
  fs::create_directory_symlink(over, home.root() / "link");
  // The copy is looked up by the folder a path leads to, not by how the path is spelled, so two
  // names do not produce two copies.
  EXPECT_EQ(espeak_data_path(home.root() / "link"), copy);

  // Fewer than 140 characters but more than 140 bytes.
  fs::path wide = fs::canonical(home.root());
  while (wide.native().size() <= 140) wide /= "\xC3\xA9\xC3\xA9\xC3\xA9";
  // Each step of the loop adds three two-byte letters and a separator, so the path grows by 7
  // bytes but only 4 characters. A limit that counted characters would let this folder through.
  fs::create_directories(wide);
  test::write_text(wide / "phontab", "tables");
  EXPECT_NE(espeak_data_path(wide), wide);

  // Incomplete data fails whatever the path, a copy registered earlier included; a missing
  // folder counts as incomplete, not as a file-system failure.
  fs::remove(over / "phontab");
  fs::create_directories(home.root() / "table-folder" / "phontab");
  fs::create_directory_symlink(home.root() / "gone", home.root() / "dangling");
  // The first folder already has a registered copy, so completeness has to be checked on the
  // source before that copy is returned. The third has a folder named phontab where a file is
  // needed, and the last is too long as well as absent, which must still be reported as
  // incomplete.
  const fs::path incomplete[] = {
      over,
      home.root() / "never-made",
      home.root() / "table-folder",
      home.root() / "dangling",
      fs::path(std::string(150, 'n')) / "relative-and-missing",
  };
  for (const fs::path& folder : incomplete) {
    try {
      espeak_data_path(folder);
      ADD_FAILURE() << folder << " was taken as complete";
    } catch (const fs::filesystem_error& error) {
      ADD_FAILURE() << folder << ": " << error.what();
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "The bundled eSpeak pronunciation data is incomplete") << folder;
    }
  }
  release_espeak_copies();
  EXPECT_FALSE(fs::exists(copy));
}

TEST(KokoroPhonemes, ATemporaryFolderTooDeepForACopyFailsAndLeavesNothing) {
  test::TempEngineHome home;
  const fs::path over = data_folder(home.root() / "long", 150);
  fs::path deep = fs::canonical(home.root()) / "tmp";
  while (deep.native().size() <= detail::SAFE_PATH_BYTES) deep /= "deeper";
  fs::create_directories(deep);
  {
    // The inner block ends the override, so the second attempt below runs with the usual temporary
    // folder again.
    const test::ScopedEnvironment tmpdir({{"TMPDIR", deep.string()}});
    try {
      espeak_data_path(over);
      ADD_FAILURE() << "a copy below " << deep << " was made";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "The temporary pronunciation data path is too long");
    }
  }
  // The folder is already longer than the limit, so a copy below it could not fit. Whatever the
  // attempt created there must be gone again.
  EXPECT_TRUE(fs::is_empty(deep));
  // Nothing was registered: with a usable temporary folder the same source is copied.
  const fs::path copy = espeak_data_path(over);
  EXPECT_LE(copy.native().size(), detail::SAFE_PATH_BYTES);
  EXPECT_EQ(test::read_text(copy / "voices" / "en"), "voice");
  release_espeak_copies();
}

TEST(KokoroPhonemes, SpeechGoesOnFromACopiedDataFolder) {
  namespace synth = model_runtime::detail;
  const synth::Voice voice{"en", "f2", 60};
  // Speaks once before the switch, so eSpeak has already worked with its own data and the later
  // calls show that it accepts a change of folder.
  ASSERT_FALSE(synth::synthesise("Before the copy.", voice).samples.empty());
  const fs::path own = model_runtime::espeakng_loader::get_data_path();
  test::TempEngineHome home;
  fs::path deep = fs::canonical(home.root());
  while (deep.native().size() <= detail::SAFE_PATH_BYTES) deep /= "deeper";
  fs::create_directories(deep);
  fs::copy(own, deep / "espeak-ng-data", fs::copy_options::recursive);
  const fs::path copy = espeak_data_path(deep / "espeak-ng-data");
  model_runtime::phonemizer_espeak::set_data_path(copy.string());
  EXPECT_EQ(model_runtime::espeakng_loader::get_data_path(), copy);
  EXPECT_FALSE(synth::synthesise("After the copy.", voice).samples.empty());
  // The own folder goes back in before release_espeak_copies deletes the copy. In the other order
  // eSpeak would be left pointing at a folder that no longer exists.
  model_runtime::phonemizer_espeak::set_data_path(own.string());
  EXPECT_FALSE(synth::synthesise("Back home.", voice).samples.empty());
  release_espeak_copies();
}

// The phonemiser is pointed at the short copy only when the loader's own folder is too long; a
// short folder leaves it alone and does without the phonemiser.
TEST(KokoroPhonemes, ConfiguringPointsThePhonemiserAtTheCopyOfALongFolderOnly) {
  namespace synth = model_runtime::detail;
  const synth::Voice voice{"en", "f2", 60};
  test::TempEngineHome home;
  const fs::path own = fs::canonical(model_runtime::espeakng_loader::get_data_path());
  // The first half needs a short folder to mean anything. On a machine where the data lies deeper,
  // the test stops here instead of failing for the wrong reason.
  ASSERT_LE(own.native().size(), detail::SAFE_PATH_BYTES);
  {
    // The phonemizer module is absent on purpose: configuring without an error shows that it is
    // not needed while the path is short.
    const OnlyModules without_phonemizer(home.root() / "site-a", {"espeakng_loader"});
    EXPECT_NO_THROW(configure_espeak_data());
    EXPECT_EQ(model_runtime::espeakng_loader::get_data_path(), own);
  }

  fs::path deep = fs::canonical(home.root());
  while (deep.native().size() <= detail::SAFE_PATH_BYTES) deep /= "deeper";
  fs::create_directories(deep);
  fs::copy(own, deep / "espeak-ng-data", fs::copy_options::recursive);
  const fs::path long_folder = deep / "espeak-ng-data";
  const EspeakDataAt at_long(long_folder);
  ASSERT_EQ(model_runtime::espeakng_loader::get_data_path(), long_folder);
  {
    const OnlyModules without_phonemizer(home.root() / "site-b", {"espeakng_loader"});
    try {
      // The long folder does need the phonemiser, so its absence must surface as an import failure
      // and the data path must stay as it was.
      configure_espeak_data();
      ADD_FAILURE() << "no phonemiser was needed";
    } catch (const model_runtime::ImportError& error) {
      EXPECT_STREQ(error.what(), "No module named 'phonemizer'");
    }
    EXPECT_EQ(model_runtime::espeakng_loader::get_data_path(), long_folder);
  }
  // The guard of the block above is gone and the usual search path is back, so the phonemiser can
  // be found and the switch goes through.
  configure_espeak_data();
  const fs::path copy = model_runtime::espeakng_loader::get_data_path();
  EXPECT_NE(copy, long_folder);
  EXPECT_LE(copy.native().size(), detail::SAFE_PATH_BYTES);
  // Asking again for the same long folder returns the registered copy, which shows that
  // configuring used the same route and not a second copy.
  EXPECT_EQ(copy, espeak_data_path(long_folder));
  EXPECT_FALSE(synth::synthesise("From the copy.", voice).samples.empty());
  // Once pointed at the copy, the loader's folder is short and nothing changes again.
  configure_espeak_data();
  EXPECT_EQ(model_runtime::espeakng_loader::get_data_path(), copy);
  release_espeak_copies();
}

}  // namespace
}  // namespace ondara::sidecar::adapters
