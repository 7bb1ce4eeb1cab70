// The Qwen3-TTS adapter: model loading and its cache, voice rules, the model call per mode, the
// clone budget, single generation with its retry, native segments, and streamed generation, all
// on a recording fake runtime model; one generation on the real stand-in runtime.

#include "ondara_sidecar/adapters/qwen3_speak.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "ondara_sidecar/inference/model_keeper.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/models/hub_client.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "support/engine_home.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
using model_runtime::BatchOptions;
using model_runtime::GenerationResult;
using model_runtime::ResultStream;
using model_runtime::SpeechModel;
using model_runtime::SpeechOperation;
using model_runtime::SpeechOptions;
using Op = SpeechOperation;

// Audio is a constant 0.25, which the stream's silence check treats as sound. An absent rate
// leaves the choice of rate to the model, and the default single token keeps token sums easy to
// follow.
GenerationResult audible(std::size_t samples = 100, std::optional<std::int64_t> tokens = 1,
                         std::optional<int> rate = std::nullopt) {
  return GenerationResult{.audio = std::vector<float>(samples, 0.25F),
                          .sample_rate = rate,
                          .token_count = tokens,
                          .sequence_idx = std::nullopt};
}

// The zeros read as silence, yet the result still carries one token, so silent chunks count
// towards the token totals. One audible result followed by eight of these adds up to 9 tokens.
GenerationResult silent(std::size_t samples = 100) {
  return GenerationResult{.audio = std::vector<float>(samples, 0.0F),
                          .sample_rate = std::nullopt,
                          .token_count = 1,
                          .sequence_idx = std::nullopt};
}

// Hands out a scripted list of results (a null entry fails with `failure`), counting reads and
// noting when it is closed.
struct Script {
  // Handed out in order. An empty optional marks the place where reading throws, not the end of
  // the list; the end is running out of items.
  std::vector<std::optional<GenerationResult>> items;
  // Must be set whenever items holds an empty entry, since rethrowing a null exception_ptr is
  // undefined. It may stay null for a list without such entries.
  std::exception_ptr failure;
  // Counts the entries taken, including one that fails. Asking again past the end does not raise
  // it, so a fully read list of 20 gives exactly 20.
  int reads = 0;
  bool closed = false;
};

// The stream owns and destroys the source, while the script is shared with the test, which can
// therefore still read the counts and the closed flag once the stream is gone.
class ScriptSource final : public ResultStream::Source {
 public:
  explicit ScriptSource(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  // Destruction is what marks the script closed, so a test that finds the flag set knows the
  // adapter has let go of the runtime's stream.
  ~ScriptSource() override { script_->closed = true; }
  std::optional<GenerationResult> next() override {
    if (static_cast<std::size_t>(script_->reads) >= script_->items.size()) return std::nullopt;
    // The position moves on before the entry is checked, so a failing entry counts as read and a
    // further read would go on to the one after it.
    auto& item = script_->items[script_->reads++];
    if (!item) std::rethrow_exception(script_->failure);
    // Returns a copy; the script keeps its own entry.
    return item;
  }

 private:
  std::shared_ptr<Script> script_;
};

// Holds its own copy of the options, so a test can inspect them after the request and the adapter
// are gone.
struct Call {
  Op operation;
  SpeechOptions options;
};

// The named options a test expects of one call.
struct CallExpect {
  // A field left out is an expectation too: the tests compare every field here, so an absent one
  // asserts that the adapter did not set that option. For example, a custom voice case without
  // speed fails if a speed is passed.
  std::optional<std::string> voice{};
  std::optional<std::string> lang_code{};
  std::optional<std::string> instruct{};
  std::optional<double> speed{};
  std::optional<std::string> ref_audio{};
  std::optional<std::string> ref_text{};
  std::optional<nlohmann::json> voice_clone_prompt{};
  std::optional<int> max_tokens{};
};

// A Qwen3-TTS model that records every call. Each call takes the next outcome (a throw or a
// script); without one it gives one audible result.
class FakeModel final : public SpeechModel {
 public:
  using Outcome = std::function<ResultStream()>;

  std::string family() const override { return "qwen3_tts"; }
  std::optional<int> sample_rate() const override { return rate; }
  // Removing an entry from operations changes only what the model reports here. The generate and
  // batch_generate methods below do not check the set, so a refusal has to come from the adapter.
  bool has_operation(Op operation) const override { return operations.count(operation) > 0; }
  // An operation the model lacks has no description at all, which differs from an operation with
  // an empty list. Every operation that is present shares the one declared list.
  std::optional<std::vector<std::string>> declared_parameters(Op operation) const override {
    if (!has_operation(operation)) return std::nullopt;
    return declared;
  }
  // The text is ignored, so a test sets the token count directly and with it the clone budget
  // derived from it. An empty value stands for a runtime that cannot count.
  std::optional<std::int64_t> count_text_tokens(std::string_view) const override {
    return text_tokens;
  }
  // The call is recorded before its outcome runs, so a call that throws is counted as well. The
  // retry tests rely on this to tell one attempt from two.
  ResultStream generate(Op operation, const SpeechOptions& options) override {
    calls.push_back({operation, options});
    if (outcomes.empty()) return ResultStream::of({audible()});
    // Taken off the queue before it runs: an outcome may throw, and the next attempt must then
    // meet the next outcome and not the same one again.
    Outcome outcome = std::move(outcomes.front());
    outcomes.pop_front();
    return outcome();
  }
  // Records the options first, then runs the test's function. A test that reaches this must set
  // batch, because calling an empty std::function throws std::bad_function_call.
  std::vector<GenerationResult> batch_generate(const BatchOptions& options) override {
    batch_calls.push_back(options);
    return batch(options);
  }

  // Used for results that name no rate of their own; empty stands for a model that does not know
  // its rate.
  std::optional<int> rate = 24000;
  std::set<Op> operations = {Op::generate, Op::generate_custom_voice, Op::generate_voice_design,
                             Op::generate_voice_clone, Op::batch_generate};
  std::optional<std::vector<std::string>> declared =
      std::vector<std::string>{"text", "temperature", "top_p", "repetition_penalty"};
  // With 10 tokens the clone budget comes to 10 * 12 = 120, which is raised to the floor of 256.
  // That is why cloning calls in these tests expect a max_tokens of 256.
  std::optional<std::int64_t> text_tokens = 10;
  // Consumed from the front, one per generate call. Once empty, further calls succeed with a
  // single audible result.
  std::deque<Outcome> outcomes;
  std::function<std::vector<GenerationResult>(const BatchOptions&)> batch;
  std::vector<Call> calls;
  std::vector<BatchOptions> batch_calls;
};

// Fails at the call itself, before any stream exists. For a failure that comes while results are
// being read, use plays with a script that has an empty entry.
FakeModel::Outcome fails_with(std::exception_ptr failure) {
  return [failure]() -> ResultStream { std::rethrow_exception(failure); };
}
// The outcome keeps its own copy of the results and passes a copy on, so the same outcome can be
// stored in a case table and queued from there.
FakeModel::Outcome gives(std::vector<GenerationResult> results) {
  return [results] { return ResultStream::of(results); };
}
// Every run wraps the same script in a new source, so the read position and the closed flag belong
// to the script and would carry over to a second run.
FakeModel::Outcome plays(std::shared_ptr<Script> script) {
  return [script] { return ResultStream(std::make_unique<ScriptSource>(script)); };
}

// Builds the exception as its exact type E, which lets the adapter's handlers choose by type as
// they would for a real throw. E must be constructible from a C string.
template <class E>
std::exception_ptr failure(const char* text) {
  return std::make_exception_ptr(E(text));
}

// Everything a test reads of an OndaraError.
struct ErrorView {
  // Fields stand in the order the expected values are written in: code, status, type, retryable,
  // message, capability. An error without a fallback capability shows as an empty string.
  std::string code;
  int status = 0;
  std::string type;
  bool retryable = false;
  std::string message;
  std::string capability;
  // Compares all six fields, the message among them. Several expected errors share code, status
  // and type, and differ only in their message.
  bool operator==(const ErrorView&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorView. A failed comparison then prints the fields and not raw bytes.
std::ostream& operator<<(std::ostream& out, const ErrorView& e) {
  return out << e.code << " " << e.status << " " << e.type << " " << e.retryable << " '"
             << e.message << "' " << e.capability;
}

ErrorView view_of(const OndaraError& error) {
  return {error.code(),      error.status_code(), error.type(),
          error.retryable(), error.message(),     error.fallback_capability().value_or("")};
}

// The text of the failure an error stands for: its cause, else the exception nested in it.
std::optional<std::string> cause_of(const OndaraError& error) {
  // The error's own cause wins. The nested exception is consulted only when there is none, and it
  // may itself be null, in which case the result is still empty.
  std::exception_ptr cause = error.cause();
  // A cross-cast: an error thrown with std::throw_with_nested has a dynamic type that derives from
  // both OndaraError and std::nested_exception, which the static type does not show.
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error); !cause && nested) {
    cause = nested->nested_ptr();
  }
  if (!cause) return std::nullopt;
  // An exception_ptr cannot be looked into directly, so it is rethrown and caught again to reach
  // its text.
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "(not an exception)";
  }
}

// Runs the body and reduces the OndaraError it throws to a comparable value. Other exceptions pass
// through and fail the test through GoogleTest itself.
ErrorView error_view_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const OndaraError& error) {
    return view_of(error);
  }
  // ADD_FAILURE records the failure and lets the function go on, whereas FAIL returns without a
  // value and so cannot be used in a function that returns one. The empty view below then also
  // mismatches any real expectation.
  ADD_FAILURE() << "no OndaraError";
  return {};
}

const ErrorView kVoiceRequired{"voice_required",
                               400,
                               "invalid_request_error",
                               false,
                               "Qwen3-TTS CustomVoice requires a speaker voice.",
                               "tts.speech"};
// Shares everything but the message with kNoAudio, kNoChunks and kStreamFailed. The message is
// what tells a failed retry from a call that gave no audio.
const ErrorView kRetryFailed{
    "generation_failed", 500, "server_error", true, "Qwen3-TTS speech generation failed.",
    "tts.speech"};
const ErrorView kNoAudio{
    "generation_failed", 500, "server_error", true, "Qwen3-TTS did not return any audio.",
    "tts.speech"};
// Not retryable, and raised after the first attempt: running out of memory does not lead to a
// second try.
const ErrorView kInsufficientMemory{"insufficient_memory",
                                    503,
                                    "dependency_error",
                                    false,
                                    "Not enough memory to generate Qwen3-TTS speech.",
                                    "tts.speech"};
const ErrorView kCloneLimit{"voice_clone_generation_limit",
                            500,
                            "server_error",
                            true,
                            "The cloned voice did not finish within the generation limit.",
                            "tts.speech"};
const ErrorView kNoChunks{
    "generation_failed", 500, "server_error", true, "Qwen3-TTS did not return any audio chunks.",
    "tts.speech"};
const ErrorView kStreamFailed{
    "generation_failed", 500, "server_error", true, "Qwen3-TTS streaming speech generation failed.",
    "tts.speech"};
const ErrorView kInstructions{"instructions_required",
                              400,
                              "invalid_request_error",
                              false,
                              "Qwen3-TTS VoiceDesign requires voice instructions.",
                              "tts.speech"};

// Reads the process-wide keeper and not one adapter's state, so a lease left behind by one case
// would also show in the cases after it.
long long active_leases() {
  return model_keeper::default_model_keeper().snapshot()["active_leases"].get<long long>();
}

// Reads the data chunk's length from bytes 40 to 43 of a plain 44-byte WAV header, least
// significant byte first. 48000 is stored as 80 BB 00 00 in hex; from the top byte down the loop
// builds 0, 0, 187, then 187 * 256 + 128 = 48000.
std::uint32_t wav_data_bytes(const std::string& wav) {
  std::uint32_t size = 0;
  // The cast to unsigned char matters: a plain char may be signed, and a byte such as 0x80 would
  // then be sign-extended and spoil the upper bits.
  for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(wav[40 + i]);
  return size;
}

// Builds adapters whose loader is a lambda reading this fixture's fields. Because those fields are
// read when the adapter asks, a test can change model, installed or load_failure after building an
// adapter, up to its first load. The adapter must not outlive the fixture.
class Qwen3Speak : public ::testing::Test {
 public:
  Qwen3Speak() {
    // A second existing folder, for the test that mixes two model references in one segment call.
    fs::create_directories(home.root() / "other");
    // Cache hits are logged at debug level, so at the usual level the log capture would miss them.
    // The logger is shared, hence the return to info in the destructor.
    log::get()->set_level(spdlog::level::debug);
  }
  ~Qwen3Speak() override { log::get()->set_level(spdlog::level::info); }

  // The temporary home doubles as the model folder. It exists, so the adapter resolves it as a
  // local path without going to the model cache.
  std::string folder() const { return home.root().string(); }

  // Each adapter starts with an empty cache. The table tests depend on this: they replace model
  // and build a new adapter, whose first load then picks up the replacement.
  std::shared_ptr<MLXAudioQwen3TTSAdapter> adapter(const std::string& mode,
                                                   std::string default_voice = "Ryan") {
    return std::make_shared<MLXAudioQwen3TTSAdapter>(
        Qwen3TTSConfig{.model = folder(),
                       .mode = mode,
                       .default_voice = std::move(default_voice),
                       .lang_code = "auto"},
        [this]() -> model_runtime::SpeechLoader {
          // An empty loader is how an absent runtime is reported, as opposed to a loader that is
          // there but fails.
          if (!installed) return {};
          return [this](const fs::path& path) -> std::shared_ptr<SpeechModel> {
            // Noted before the failure is thrown, so loads tells whether the runtime was reached
            // even when the load did not succeed.
            loads.push_back(path.string());
            if (load_failure) std::rethrow_exception(load_failure);
            return model;
          };
        });
  }

  // The text has 12 characters, which is the input_chars value the log tests look for. The voice
  // "default" is resolved by the adapter according to its mode.
  static TTSRequest request(std::string voice = "default", TTSRequestOptions options = {},
                            double speed = 1.0) {
    return TTSRequest("Hello there.", "qwen3-tts", std::move(voice), "wav", speed,
                      std::move(options));
  }

  test::TempEngineHome home;
  std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
  bool installed = true;
  // When set, every load throws it; null lets loads succeed.
  std::exception_ptr load_failure;
  // The resolved paths the loader was given, in order. Requests served from the cache add nothing.
  std::vector<std::string> loads;
};

// ---- configuration, keys, loading ----

TEST_F(Qwen3Speak, ConfigTextNamesEveryFieldAndTheAdapterIdIsShared) {
  const auto base = adapter("base");
  EXPECT_EQ(base->config_text(), "Qwen3TTSConfig(model='" + folder() +
                                     "', mode='base', default_voice='Ryan', lang_code='auto')");
  // The id is the same for every mode, so it cannot be used to tell a base adapter from a voice
  // design one.
  EXPECT_EQ(base->id(), adapter("voice_design")->id());
  EXPECT_EQ(base->id(), std::optional<std::string>("mlx-audio-qwen3-tts"));
  EXPECT_TRUE(base->supports_segments());
  EXPECT_TRUE(base->supports_stream());
  // Built whole: neither the record nor one of its fields takes an assignment.
  static_assert(!std::is_assignable_v<Qwen3TTSConfig&, const Qwen3TTSConfig&>);
  // The doubled parentheses make decltype see the member access as an lvalue expression, so the
  // check asks whether a string may be assigned to that very field of a non-const config.
  static_assert(
      !std::is_assignable_v<decltype((std::declval<Qwen3TTSConfig&>().model)), std::string>);
}

// There is one key per request, in request order and without removing duplicates. An empty or
// absent model reference stands for the configured model, so it yields the folder's key.
TEST_F(Qwen3Speak, RequestedKeysFollowEachRequestsModelReference) {
  const auto base = adapter("base");
  const auto key = [](std::string ref) { return model_keeper::Key{"_models", std::move(ref)}; };
  EXPECT_EQ(_requested_model_keys(*base, request("default", {.model_ref = ""})),
            std::vector{key(folder())});
  const std::vector<TTSRequest> two = {request("default", {.model_ref = "org/a"}),
                                       request("default", {.model_ref = "org/a"}), request()};
  EXPECT_EQ(_requested_model_keys(*base, two),
            (std::vector{key("org/a"), key("org/a"), key(folder())}));
  EXPECT_TRUE(_requested_model_keys(*base, std::vector<TTSRequest>{}).empty());
}

// An empty reference and an absent one lead to the same cache entry, so the second call returns
// the same model object and the loader runs once. Clearing the slot makes the next call load
// again.
TEST_F(Qwen3Speak, LoadsOnceThenServesTheCacheUntilEvicted) {
  const auto base = adapter("base");
  test::LogCapture logs;
  const auto first = base->_load_model();
  const auto again = base->_load_model(std::string());
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(loads, std::vector<std::string>{folder()});
  EXPECT_TRUE(logs.contains("qwen3_tts.model.load_started model_ref=" + folder() +
                            " mode=base source=local_path resolved_path=" + folder()));
  EXPECT_TRUE(logs.contains("qwen3_tts.model.load_completed model_ref=" + folder() +
                            " mode=base duration_ms="));
  EXPECT_TRUE(logs.contains("qwen3_tts.model.cache_hit model_ref=" + folder() + " mode=base"));
  // A load is told at INFO, a cache hit only at DEBUG.
  EXPECT_EQ(logs.level_of("qwen3_tts.model.load_started"), spdlog::level::info);
  EXPECT_EQ(logs.level_of("qwen3_tts.model.load_completed"), spdlog::level::info);
  EXPECT_EQ(logs.level_of("qwen3_tts.model.cache_hit"), spdlog::level::debug);
  EXPECT_EQ(base->model_map_keys(), std::vector<std::string>{folder()});

  ASSERT_TRUE(base->clear_slot({"_models", folder()}));
  base->_load_model();
  EXPECT_EQ(loads.size(), 2U);
  // Loading by itself leaves no lease behind; leases belong to generation.
  EXPECT_EQ(active_leases(), 0);
}

// The load's span says whether the cache served it: a first load, a hit, a load after eviction.
TEST_F(Qwen3Speak, LoadSpanSaysWhetherTheCacheServedIt) {
  const fs::path trace = home.root() / "trace.jsonl";
  // The lookup is replaced for the whole process, so only the trace variable is answered and every
  // other name reads as unset.
  performance::detail::set_environment_lookup(
      [trace](std::string_view name) -> std::optional<std::string> {
        if (name != performance::TRACE_ENV) return std::nullopt;
        return trace.string();
      });
  const auto base = adapter("base");
  base->_load_model();
  base->_load_model(folder());
  base->clear_slot({"_models", folder()});
  base->_load_model();
  // The override is dropped before the trace is read, so that later tests do not go on writing to
  // this test's file.
  performance::detail::set_environment_lookup({});

  std::vector<nlohmann::json> hits;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto record = nlohmann::json::parse(line);
    // The trace may hold other spans as well; only the model loads matter, and their order in the
    // file is the order of the three calls.
    if (record["name"] == "model_load") hits.push_back(record["attributes"]["cache_hit"]);
  }
  EXPECT_EQ(hits, (std::vector<nlohmann::json>{false, true, false}));
}

// Four threads ask for the same uncached model at once. One load must serve them all, and each
// must get the same object.
TEST_F(Qwen3Speak, ConcurrentLoadsOfOneReferenceLoadOnce) {
  const auto base = adapter("base");
  // Holds the threads at a spin loop until all of them have been created, so that their loads
  // overlap and do not run one after another.
  std::atomic<bool> go{false};
  // Sized up front, so each thread writes to its own element and nothing is reallocated meanwhile.
  // The elements are read only after the joins.
  std::vector<MLXAudioQwen3TTSAdapter::Model> got(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The index is captured by value because the loop variable changes while the thread is
    // running.
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      got[i] = base->_load_model();
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(loads.size(), 1U);
  for (const auto& model_seen : got) EXPECT_EQ(model_seen.get(), got.front().get());
}

// Lays out a hub cache by hand: refs/main names the revision, and the snapshot folder of that name
// holds the files. The loader must receive the snapshot folder and not the reference.
TEST_F(Qwen3Speak, HubReferencesLoadFromTheManagedCache) {
  const fs::path cache = home.root() / "hub";
  const fs::path snapshot = cache / "models--org--voice" / "snapshots" / "abc123";
  fs::create_directories(snapshot);
  fs::create_directories(cache / "models--org--voice" / "refs");
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // adapter looks at it.
  std::ofstream(cache / "models--org--voice" / "refs" / "main") << "abc123";
  test::ScopedEnvironment managed_cache(
      test::Environment{{"ONDARA_MODEL_CACHE_ROOT", cache.string()}});
  test::LogCapture logs;
  adapter("custom_voice")->_load_model("org/voice");
  EXPECT_EQ(loads, std::vector<std::string>{snapshot.string()});
  EXPECT_TRUE(
      logs.contains("qwen3_tts.model.load_started model_ref=org/voice mode=custom_voice "
                    "source=local_cache resolved_path=" +
                    snapshot.string()));
}

// Every failure must give the right error, keep the underlying cause where there is one, and leave
// neither a cache entry nor a lease. Only the generic load failure writes a load_failed line; the
// recognised ones do not.
TEST_F(Qwen3Speak, LoadFailuresMapToTheirErrorsAndLeaveNoEntry) {
  struct Case {
    const char* name;
    std::function<void(Qwen3Speak&)> arrange;
    std::string model_ref;
    ErrorView expected;
    bool runtime_called;
    std::string failed_line;           // "" when no load_failed line is written
    std::optional<std::string> cause;  // the cause's text; "" for any text; none for no cause
    std::string suggestion;
  };
  const std::string model_hint =
      "Download the model, fix the Qwen3-TTS model env var, or use another TTS model.";
  // An absolute path that does not exist. It is refused while the reference is resolved, so the
  // loader is not called and the error has no cause.
  const std::string missing = (home.root() / "missing").string();
  const std::vector<Case> cases = {
      {"unknown reference",
       [](Qwen3Speak&) {},
       missing,
       {"model_unavailable", 503, "dependency_error", false,
        "Qwen3-TTS model '" + missing + "' is not available.", "tts.speech"},
       false,
       "",
       std::nullopt,
       model_hint},
      {"runtime absent",
       [](Qwen3Speak& t) { t.installed = false; },
       folder(),
       {"mlx_audio_not_installed", 503, "dependency_error", false,
        "mlx-audio is not installed for the Qwen3-TTS adapter.", "tts.speech"},
       false,
       "",
       "",
       "Bundle the bundled-mlx-audio and bundled-tts-text dependency groups or switch to a test "
       "model."},
      {"file missing",
       [](Qwen3Speak& t) {
         // Gives the same code as an unknown reference, but here the loader was called and its
         // exception is kept as the cause.
         t.load_failure = failure<model_runtime::FileNotFoundError>("no model.safetensors");
       },
       folder(),
       {"model_unavailable", 503, "dependency_error", false,
        "Qwen3-TTS model '" + folder() + "' is not available.", "tts.speech"},
       true,
       "",
       "no model.safetensors",
       model_hint},
      {"no metal device",
       [](Qwen3Speak& t) {
         // The same exception type as the broken snapshot case below. The text about the Metal
         // device is what leads to a different code, so the message passed here matters.
         t.load_failure = failure<model_runtime::LoadError>("No Metal device available here");
       },
       folder(),
       {"metal_unavailable", 503, "dependency_error", true,
        "Qwen3-TTS model '" + folder() + "' could not access a Metal device.", "tts.speech"},
       true,
       "",
       "No Metal device available here",
       "Relaunch Ondara in a normal desktop session, make sure Vezuv Evezir can access the GPU, "
       "then try again."},
      {"broken snapshot",
       [](Qwen3Speak& t) { t.load_failure = failure<model_runtime::LoadError>("bad config"); },
       folder(),
       {"model_load_failed", 503, "dependency_error", true,
        "Qwen3-TTS model '" + folder() + "' could not be loaded.", "tts.speech"},
       true,
       "qwen3_tts.model.load_failed model_ref=" + folder() +
           " mode=base error_type=LoadError error=bad config",
       "bad config",
       "Check the model files, mlx-audio compatibility, or vezuv evezir logs."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all cases, so what an earlier case arranged is undone before the
    // next one arranges its own.
    installed = true;
    load_failure = nullptr;
    loads.clear();
    c.arrange(*this);
    const auto base = adapter("base");
    test::LogCapture logs;
    std::optional<std::string> cause;
    std::string suggestion;
    // The inner handler picks up the cause and the suggestion, which ErrorView does not carry, and
    // the bare throw passes the same error on to error_view_of.
    EXPECT_EQ(error_view_of([&] {
                try {
                  base->_load_model(c.model_ref);
                } catch (const OndaraError& error) {
                  cause = cause_of(error);
                  suggestion = error.suggestion();
                  throw;
                }
              }),
              c.expected);
    EXPECT_EQ(suggestion, c.suggestion);
    // Three expectations share one field: absent means no cause, empty text means some cause whose
    // wording is not fixed, and any other text must match exactly.
    if (c.cause && c.cause->empty()) {
      EXPECT_TRUE(cause.has_value() && !cause->empty());
    } else {
      EXPECT_EQ(cause, c.cause);
    }
    EXPECT_EQ(!loads.empty(), c.runtime_called);
    // The start line is written even when the reference is unknown or the runtime is absent, so a
    // start without a completion marks a failed load.
    EXPECT_TRUE(logs.contains("qwen3_tts.model.load_started"));
    EXPECT_FALSE(logs.contains("model.load_completed"));
    if (c.failed_line.empty()) {
      EXPECT_FALSE(logs.contains("model.load_failed"));
    } else {
      EXPECT_TRUE(logs.contains(c.failed_line));
      EXPECT_EQ(logs.level_of("qwen3_tts.model.load_failed"), spdlog::level::err);
    }
    EXPECT_EQ(base->model_map_keys(), std::vector<std::string>{});
    EXPECT_EQ(active_leases(), 0);
  }
}

// ---- voices ----

TEST_F(Qwen3Speak, VoiceRulesPerMode) {
  // Base mode resolves "default" to no voice, custom voice mode to the configured one. Names must
  // match exactly, in case and spacing: "vivian" and " Vivian" are refused. The configured voice
  // is accepted even when it is not a preset, as "Narrator" shows. Voice design ignores the voice
  // altogether and refuses none.
  struct Case {
    std::string mode;
    std::string default_voice;
    std::string voice;
    std::optional<std::string> resolved;  // absent with `fails`: unsupported_voice
    bool fails;
  };
  const std::vector<Case> cases = {
      {"base", "Ryan", "default", std::nullopt, false},
      {"base", "Ryan", "Vivian", "Vivian", false},
      {"base", "Narrator", "Narrator", "Narrator", false},
      {"base", "Ryan", "vivian", std::nullopt, true},
      {"base", "Ryan", " Vivian", std::nullopt, true},
      {"base", "Ryan", "", std::nullopt, true},
      {"custom_voice", "Ryan", "default", "Ryan", false},
      {"custom_voice", "Narrator", "default", "Narrator", false},
      {"custom_voice", "Ryan", "Ono_Anna", "Ono_Anna", false},
      {"custom_voice", "Ryan", "saved:abc", std::nullopt, true},
      {"voice_design", "Ryan", "Vivian", std::nullopt, false},
      {"voice_design", "Ryan", "", std::nullopt, false},
      {"voice_design", "Ryan", "saved:abc", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " '" + c.voice + "'");
    const auto a = adapter(c.mode, c.default_voice);
    if (c.fails) {
      EXPECT_EQ(error_view_of([&] { a->_resolve_voice(c.voice); }),
                (ErrorView{"unsupported_voice", 400, "invalid_request_error", false,
                           "Qwen3-TTS voice '" + c.voice + "' is not supported.", "tts.speech"}));
    } else {
      EXPECT_EQ(a->_resolve_voice(c.voice), c.resolved);
    }
  }
}

// ---- the model call ----

TEST_F(Qwen3Speak, ModeAndRequestChooseTheOperationAndItsOptions) {
  // The request carries the prompt as an opaque pointer to a std::any. The adapter has to unpack
  // it, and the expectations below compare the plain JSON that reaches the model.
  const OpaqueValue prompt = std::make_shared<const std::any>(nlohmann::json{{"codes", {1, 2}}});
  struct Case {
    const char* name;
    std::string mode;
    TTSRequest request;
    bool has_clone_operation;
    Op operation;
    CallExpect expected;
  };
  // A clip counts as cloning only with a non-empty transcript: then the voice is dropped and a
  // token budget set. With an empty transcript the voice stays and there is no budget.
  // Instructions are trimmed, and blank ones reach the model as an empty string, not as absent.
  const std::vector<Case> cases = {
      {"custom voice speaker",
       "custom_voice",
       request("Vivian", {.instructions = "  calm  ", .language = "English"}),
       true,
       Op::generate_custom_voice,
       {.voice = "Vivian", .lang_code = "English", .instruct = "calm"}},
      {"custom voice default",
       "custom_voice",
       request("default"),
       true,
       Op::generate_custom_voice,
       {.voice = "Ryan", .lang_code = "auto"}},
      {"custom voice blank instructions",
       "custom_voice",
       request("Vivian", {.instructions = " \t "}),
       true,
       Op::generate_custom_voice,
       {.voice = "Vivian", .lang_code = "auto", .instruct = ""}},
      {"voice design",
       "voice_design",
       request("Vivian", {.instructions = "warm"}),
       true,
       Op::generate_voice_design,
       {.lang_code = "auto", .instruct = "warm"}},
      {"base preset",
       "base",
       request("Vivian", {.language = "auto"}, 0.9),
       true,
       Op::generate,
       {.voice = "Vivian", .lang_code = "auto", .speed = 0.9}},
      {"base reference clip",
       "base",
       request("Vivian", {.reference_audio_path = "/r.wav", .reference_text = "ref"}),
       true,
       Op::generate,
       {.lang_code = "auto",
        .speed = 1.0,
        .ref_audio = "/r.wav",
        .ref_text = "ref",
        .max_tokens = 256}},
      {"base clip without transcript",
       "base",
       request("Vivian", {.reference_audio_path = "/r.wav", .reference_text = ""}),
       true,
       Op::generate,
       {.voice = "Vivian",
        .lang_code = "auto",
        .speed = 1.0,
        .ref_audio = "/r.wav",
        .ref_text = ""}},
      {"prompt with clone operation",
       "base",
       request("Vivian", {.voice_clone_prompt = prompt}),
       true,
       Op::generate_voice_clone,
       {.lang_code = "auto",
        .speed = 1.0,
        .voice_clone_prompt = nlohmann::json{{"codes", {1, 2}}},
        .max_tokens = 256}},
      {"prompt without clone operation",
       "base",
       request("Vivian", {.voice_clone_prompt = prompt}),
       false,
       Op::generate,
       {.lang_code = "auto",
        .speed = 1.0,
        .voice_clone_prompt = nlohmann::json{{"codes", {1, 2}}},
        .max_tokens = 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = std::make_shared<FakeModel>();
    // Without the dedicated clone operation the adapter falls back to plain generate, with the
    // same options.
    if (!c.has_clone_operation) model->operations.erase(Op::generate_voice_clone);
    adapter(c.mode)->generate(c.request);
    // Fatal, because the next line takes the first call and must not run on an empty list.
    ASSERT_EQ(model->calls.size(), 1U);
    const Call& call = model->calls.front();
    EXPECT_EQ(call.operation, c.operation);
    const SpeechOptions& got = call.options;
    EXPECT_EQ(got.text, "Hello there.");
    EXPECT_EQ(got.voice, c.expected.voice);
    EXPECT_EQ(got.lang_code, c.expected.lang_code);
    EXPECT_EQ(got.instruct, c.expected.instruct);
    EXPECT_EQ(got.speed, c.expected.speed);
    EXPECT_EQ(got.ref_audio, c.expected.ref_audio);
    EXPECT_EQ(got.ref_text, c.expected.ref_text);
    EXPECT_EQ(got.voice_clone_prompt, c.expected.voice_clone_prompt);
    EXPECT_EQ(got.max_tokens, c.expected.max_tokens);
    EXPECT_FALSE(got.stream);
    EXPECT_FALSE(got.verbose);
  }
}

// The clip with its transcript makes this a cloning request, so no speaker is passed on although
// "Vivian" is named. Custom voice mode cannot work without one and refuses before calling the
// model.
TEST_F(Qwen3Speak, CustomVoiceWithoutSpeakerCallsNoRuntimeOperation) {
  const TTSRequest cloning =
      request("Vivian", {.reference_audio_path = "/r.wav", .reference_text = "ref"});
  EXPECT_EQ(error_view_of([&] { adapter("custom_voice")->generate(cloning); }), kVoiceRequired);
  EXPECT_TRUE(model->calls.empty());
}

// The budget is twelve audio tokens per text token, kept between 256 and 4096. 21 tokens give 252,
// raised to 256; 22 give 264; 341 give 4092; 342 would give 4104 and are cut to 4096. An unknown
// count takes the upper limit.
TEST_F(Qwen3Speak, CloneBudgetTable) {
  struct Case {
    std::string mode;
    TTSRequestOptions options;
    std::optional<std::int64_t> text_tokens;
    std::optional<int> max_tokens;
  };
  // The base cases using this clip are the ones that get a budget. An empty transcript, no clip at
  // all, or voice design mode leaves max_tokens unset.
  const TTSRequestOptions clip{.reference_audio_path = "/r.wav", .reference_text = "ref"};
  const std::vector<Case> cases = {
      {"base", clip, 0, 256},
      {"base", clip, 21, 256},
      {"base", clip, 22, 264},
      {"base", clip, 100, 1200},
      {"base", clip, 341, 4092},
      {"base", clip, 342, 4096},
      {"base", clip, 5000, 4096},
      {"base", clip, std::nullopt, 4096},
      {"base", {.reference_audio_path = "/r.wav", .reference_text = ""}, 100, std::nullopt},
      {"base", {}, 100, std::nullopt},
      {"voice_design",
       {.instructions = "warm", .reference_audio_path = "/r.wav", .reference_text = "ref"},
       100,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " tokens " + std::to_string(c.text_tokens.value_or(-1)));
    model = std::make_shared<FakeModel>();
    // Set before the adapter is built and the model loaded, on a fresh model, so a count from the
    // previous case cannot leak in.
    model->text_tokens = c.text_tokens;
    adapter(c.mode)->generate(request("Vivian", c.options));
    ASSERT_EQ(model->calls.size(), 1U);
    EXPECT_EQ(model->calls.front().options.max_tokens, c.max_tokens);
  }
}

// A sampling value is passed on when the request sets it and the chosen operation declares a
// parameter of that name. A declared "kwargs" does not let the others through, and an operation
// without a description gets none.
TEST_F(Qwen3Speak, SamplingOptionsAreThoseTheOperationDeclares) {
  using Sampling = model_runtime::SamplingOptions;
  struct Case {
    const char* name;
    std::string mode;
    std::optional<std::vector<std::string>> declared;
    TTSRequestOptions options;
    Sampling expected;
    // Set for the case that removes the voice design operation. The declared list still answers
    // for generate, so any sampling value that arrived would show that the wrong operation had
    // been asked.
    bool without_voice_design_operation = false;
  };
  const TTSRequestOptions all{
      .instructions = "warm", .temperature = 0.7, .top_p = 0.9, .repetition_penalty = 1.1};
  const std::vector<Case> cases = {
      {"all declared",
       "base",
       std::vector<std::string>{"temperature", "top_p", "repetition_penalty"},
       all,
       {{"temperature", 0.7}, {"top_p", 0.9}, {"repetition_penalty", 1.1}}},
      {"only top_p declared",
       "custom_voice",
       std::vector<std::string>{"top_p", "kwargs"},
       all,
       {{"top_p", 0.9}}},
      {"absent in request",
       "voice_design",
       std::vector<std::string>{"temperature", "top_p"},
       {.instructions = "warm", .temperature = 0.5},
       {{"temperature", 0.5}}},
      {"runtime cannot describe", "base", std::nullopt, all, {}},
      // generate still declares everything: voice design reads only its own operation
      {"voice design without its operation",
       "voice_design",
       std::vector<std::string>{"temperature", "top_p", "repetition_penalty"},
       all,
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = std::make_shared<FakeModel>();
    model->declared = c.declared;
    if (c.without_voice_design_operation) model->operations.erase(Op::generate_voice_design);
    adapter(c.mode)->generate(request("Vivian", c.options));
    ASSERT_EQ(model->calls.size(), 1U);
    EXPECT_EQ(model->calls.front().options.sampling, c.expected);
  }
}

// Reads the rate from bytes 24 to 27 of the WAV header, least significant byte first. 24000 is
// stored as C0 5D 00 00 in hex, and 93 * 256 + 192 gives it back.
std::uint32_t wav_sample_rate(const std::string& wav) {
  std::uint32_t rate = 0;
  for (int i = 3; i >= 0; --i) rate = (rate << 8) | static_cast<unsigned char>(wav[24 + i]);
  return rate;
}

// The WAV's rate: the first result's when it names one other than 0, else the model's, else
// 24000; later results never count.
TEST_F(Qwen3Speak, WavRateIsTheFirstResultsElseTheModelsElseTheDefault) {
  struct Case {
    std::optional<int> first, second, model;
    std::uint32_t expected;
  };
  // The second result names 8000 in most cases precisely so that a rate taken from it would be
  // noticed. A first rate of 0 counts as none and falls through to the model's.
  const std::vector<Case> cases = {
      {44100, 8000, 22050, 44100},
      {0, 8000, 22050, 22050},
      {std::nullopt, 8000, 16000, 16000},
      {0, 8000, std::nullopt, 24000},
      {std::nullopt, std::nullopt, std::nullopt, 24000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first.value_or(-1)) + " " + std::to_string(c.model.value_or(-1)));
    model = std::make_shared<FakeModel>();
    model->rate = c.model;
    model->outcomes = {gives({audible(100, 1, c.first), audible(100, 1, c.second)})};
    EXPECT_EQ(wav_sample_rate(adapter("base")->generate(request()).audio), c.expected);
  }
}

// ---- single generation ----

TEST_F(Qwen3Speak, RetryMatrix) {
  // The rules: an ordinary failure is retried once, whether it comes at the call or while reading.
  // Memory failures and the engine's own errors on the first attempt are not retried. On the
  // second attempt any failure, of whatever kind, ends as the general retry error.
  const auto ordinary = [] { return fails_with(failure<model_runtime::GenerationError>("boom")); };
  const auto memory = [] { return fails_with(failure<model_runtime::OutOfMemoryError>("oom")); };
  const auto engine = [] {
    return fails_with(std::make_exception_ptr(
        OndaraError({.code = "voice_required",
                     .message = "Qwen3-TTS CustomVoice requires a speaker voice.",
                     .status_code = 400,
                     .fallback_capability = "tts.speech"})));
  };
  // Gives one good result and then fails, so the call itself succeeds and the failure appears only
  // while the results are collected.
  const auto late = [] {
    auto script = std::make_shared<Script>();
    script->items = {audible(), std::nullopt};
    script->failure = failure<model_runtime::GenerationError>("mid-stream");
    return plays(script);
  };
  const auto ok = [] { return gives({audible()}); };
  struct Case {
    const char* name;
    std::vector<FakeModel::Outcome> outcomes;
    std::optional<ErrorView> expected;  // absent: a WAV result
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      {"ordinary then success", {ordinary(), ok()}, std::nullopt, 2},
      {"failure while reading then success", {late(), ok()}, std::nullopt, 2},
      {"ordinary twice", {ordinary(), ordinary()}, kRetryFailed, 2},
      {"ordinary then memory", {ordinary(), memory()}, kRetryFailed, 2},
      {"ordinary then engine error", {ordinary(), engine()}, kRetryFailed, 2},
      {"memory first", {memory(), ok()}, kInsufficientMemory, 1},
      {"engine error first", {engine(), ok()}, kVoiceRequired, 1},
      {"no results", {gives({})}, kNoAudio, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = std::make_shared<FakeModel>();
    // The outcomes are copied into the model's queue, since the case table is const and the queue
    // is a different container.
    model->outcomes.assign(c.outcomes.begin(), c.outcomes.end());
    const auto base = adapter("base");
    if (c.expected) {
      EXPECT_EQ(error_view_of([&] { base->generate(request()); }), *c.expected);
    } else {
      const TTSResult result = base->generate(request());
      EXPECT_EQ(result.media_type, "audio/wav");
      EXPECT_EQ(result.extension, "wav");
      EXPECT_EQ(result.audio.substr(0, 4), "RIFF");
    }
    // Counts attempts, failed ones included. An empty result list is an error after one call, not
    // a reason to try again.
    EXPECT_EQ(model->calls.size(), c.calls);
    EXPECT_EQ(active_leases(), 0);
  }
}

// When both attempts fail, the error carries the first failure, not the second, as its cause.
TEST_F(Qwen3Speak, RetryFailureKeepsTheFirstFailureAsCause) {
  model->outcomes = {fails_with(failure<model_runtime::GenerationError>("first")),
                     fails_with(failure<model_runtime::GenerationError>("second"))};
  try {
    adapter("base")->generate(request());
    FAIL() << "no error";
  } catch (const OndaraError& error) {
    ASSERT_TRUE(error.cause());
    try {
      std::rethrow_exception(error.cause());
    } catch (const std::exception& cause) {
      EXPECT_STREQ(cause.what(), "first");
    }
  }
}

// Reaching the budget is already too much: 200 + 55 = 255 tokens pass, while 200 + 56 = 256 mean
// that the voice did not finish on its own.
TEST_F(Qwen3Speak, CloneLimitIsReachedAtTheBudget) {
  const TTSRequestOptions clip{.reference_audio_path = "/r.wav", .reference_text = "ref"};
  model->text_tokens = 10;  // budget 256
  model->outcomes = {gives({audible(100, 200), audible(100, 55)})};
  EXPECT_NO_THROW(adapter("base")->generate(request("default", clip)));
  model->outcomes = {gives({audible(100, 200), audible(100, 56)})};
  EXPECT_EQ(error_view_of([&] { adapter("base")->generate(request("default", clip)); }),
            kCloneLimit);
}

// Two results of 24000 samples are joined into 48000, and dividing the data size by 2 gives 16-bit
// samples. A speed of 1.0000005 leaves the count untouched. At 2.0 about half remains, and the
// wide bounds leave room for the inexact length of the speed change.
TEST_F(Qwen3Speak, SpeedChangesTheAudioOnlyBeyondTheTolerance) {
  const auto samples_at = [&](double speed) {
    model->outcomes = {gives({audible(24000), audible(24000)})};
    return wav_data_bytes(adapter("base")->generate(request("default", {}, speed)).audio) / 2;
  };
  EXPECT_EQ(samples_at(1.0), 48000U);
  EXPECT_EQ(samples_at(1.0000005), 48000U);
  const auto faster = samples_at(2.0);
  EXPECT_GT(faster, 20000U);
  EXPECT_LT(faster, 28000U);
}

// Absent, empty and blank instructions are all refused before the model is loaded. Segment
// generation differs: it loads the model first and checks afterwards.
TEST_F(Qwen3Speak, VoiceDesignNeedsInstructionsBeforeAnyLoad) {
  for (const auto& instructions : {std::optional<std::string>(), std::optional<std::string>(""),
                                   std::optional<std::string>("   ")}) {
    EXPECT_EQ(
        error_view_of([&] {
          adapter("voice_design")->generate(request("default", {.instructions = instructions}));
        }),
        kInstructions);
  }
  EXPECT_TRUE(loads.empty());
}

// The error code is the same on all three roads, but the single call's suggestion adds an example
// that the other two leave out.
TEST_F(Qwen3Speak, EachRoadNamesItsOwnInstructionsSuggestion) {
  const auto design = adapter("voice_design");
  const TTSRequest blank = request("default", {.instructions = " "});
  const auto suggestion = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const OndaraError& error) {
      return error.suggestion();
    }
    // Distinct from any real suggestion, so a call that unexpectedly succeeds fails the comparison
    // with a clear text.
    return std::string("(no error)");
  };
  EXPECT_EQ(suggestion([&] { design->generate(blank); }),
            "Provide instructions describing the desired voice, such as 'A calm warm narrator "
            "voice'.");
  // The stream is lazy, so the check does not run until the first pull; without next() there would
  // be no error to read.
  EXPECT_EQ(suggestion([&] { design->generate_stream(blank).next(); }),
            "Provide instructions describing the desired voice.");
  EXPECT_EQ(suggestion([&] { design->generate_segments({blank}); }),
            "Provide instructions describing the desired voice.");
}

TEST_F(Qwen3Speak, CloningLogsNoVoiceButStillResolvesIt) {
  test::LogCapture logs;
  // Even an empty JSON object counts as a prompt and makes the request a cloning one.
  const OpaqueValue prompt = std::make_shared<const std::any>(nlohmann::json::object());
  adapter("base")->generate(request("Vivian", {.voice_clone_prompt = prompt}));
  EXPECT_TRUE(logs.contains("qwen3_tts.generate.completed model_ref=" + folder() +
                            " mode=base voice=- input_chars=12 duration_ms="));
  EXPECT_TRUE(logs.contains(" result_chunks=1 audio_tokens=1"));
  // The voice is checked although cloning does not use it, so an unknown name is still refused.
  EXPECT_EQ(error_view_of([&] {
              adapter("base")->generate(request("nobody", {.voice_clone_prompt = prompt}));
            }).code,
            "unsupported_voice");
}

// ---- native segments ----

TEST_F(Qwen3Speak, EmptySegmentListLoadsNothing) {
  // An empty list is answered before the model is loaded, and still as a native execution.
  const TTSSegmentResult result = adapter("base")->generate_segments({});
  EXPECT_TRUE(result.results.empty());
  EXPECT_EQ(result.execution, "native");
  EXPECT_TRUE(loads.empty());
}

// The batch answers in reverse order and marks each result with its index, so the order of the
// output can come only from that index. Lengths of 24000, 48000 and 72000 samples tell the three
// apart.
TEST_F(Qwen3Speak, SegmentsComeBackInRequestOrderWithTheirOwnSpeed) {
  model->batch = [](const BatchOptions& options) {
    std::vector<GenerationResult> out;
    for (int i = static_cast<int>(options.texts.size()) - 1; i >= 0; --i) {
      GenerationResult result = audible(24000 * (i + 1));
      result.sequence_idx = i;
      out.push_back(result);
    }
    return out;
  };
  const std::vector<TTSRequest> requests = {
      request("Vivian", {.temperature = 0.5}),
      request("default", {.instructions = " soft ", .temperature = 0.9, .top_p = 0.8}, 2.0),
      request("Ryan")};
  test::LogCapture logs;
  const TTSSegmentResult result = adapter("base")->generate_segments(requests);
  EXPECT_TRUE(logs.contains("qwen3_tts.segments_generate.completed model_ref=" + folder() +
                            " mode=base items=3 duration_ms="));
  ASSERT_EQ(result.results.size(), 3U);
  EXPECT_EQ(result.execution, "native");
  EXPECT_EQ(wav_data_bytes(result.results[0].audio), 48000U);
  // The second segment has 96000 bytes at normal speed and about half of that at its own speed of
  // 2.0. The neighbours keep their full size, so the speed was applied to this segment alone.
  EXPECT_LT(wav_data_bytes(result.results[1].audio), 96000U * 2 / 3);
  EXPECT_EQ(wav_data_bytes(result.results[2].audio), 144000U);
  ASSERT_EQ(model->batch_calls.size(), 1U);
  const BatchOptions& batch = model->batch_calls.front();
  EXPECT_EQ(batch.texts.size(), 3U);
  // Voices and instructions go along per segment: "default" becomes an absent voice in base mode,
  // and " soft " is trimmed.
  EXPECT_EQ(batch.voices,
            (std::vector<std::optional<std::string>>{"Vivian", std::nullopt, "Ryan"}));
  EXPECT_EQ(batch.instructs,
            (std::vector<std::optional<std::string>>{std::nullopt, "soft", std::nullopt}));
  EXPECT_EQ(batch.lang_code, "auto");
  EXPECT_FALSE(batch.stream);
  // The batch has a single set of sampling options, and it comes from the first request. The
  // second request's temperature of 0.9 and its top_p do not appear.
  EXPECT_EQ(batch.sampling, (model_runtime::SamplingOptions{{"temperature", 0.5}}));
}

// Requests that cannot share one batch raise std::invalid_argument, while faults of a single
// request raise an OndaraError as elsewhere. A reference text without a clip is already enough for
// refusal.
TEST_F(Qwen3Speak, SegmentPreconditionsRefuseBeforeTheBatch) {
  struct Case {
    const char* name;
    std::string mode;
    std::vector<TTSRequest> requests;
    std::string invalid_argument;  // "" when an OndaraError is expected
    ErrorView error;
  };
  const std::string other = (home.root() / "other").string();
  const std::vector<Case> cases = {
      {"two model refs",
       "base",
       {request(), request("default", {.model_ref = other})},
       "Qwen3-TTS native segment generation requires one model_ref.",
       {}},
      {"two languages",
       "base",
       {request("default", {.language = "auto"}), request("default", {.language = "German"})},
       "Qwen3-TTS native segment generation currently requires one language.",
       {}},
      {"reference text only",
       "base",
       {request("default", {.reference_text = "ref"})},
       "Qwen3-TTS native segment generation in mlx-audio does not accept reference audio.",
       {}},
      {"voice design without instructions",
       "voice_design",
       {request("default", {.instructions = "a"}), request("default", {.instructions = " "})},
       "",
       {"instructions_required", 400, "invalid_request_error", false,
        "Qwen3-TTS VoiceDesign requires voice instructions.", "tts.speech"}},
      {"unknown voice",
       "custom_voice",
       {request("nobody")},
       "",
       {"unsupported_voice", 400, "invalid_request_error", false,
        "Qwen3-TTS voice 'nobody' is not supported.", "tts.speech"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = std::make_shared<FakeModel>();
    // Cleared for each case, so that the count below belongs to this case's adapter alone.
    loads.clear();
    const auto a = adapter(c.mode);
    if (c.invalid_argument.empty()) {
      EXPECT_EQ(error_view_of([&] { a->generate_segments(c.requests); }), c.error);
    } else {
      try {
        a->generate_segments(c.requests);
        ADD_FAILURE() << "accepted";
      } catch (const OndaraError&) {
        ADD_FAILURE() << "an OndaraError";
      } catch (const std::invalid_argument& refusal) {
        EXPECT_EQ(refusal.what(), c.invalid_argument);
      }
    }
    EXPECT_EQ(loads.size(), 1U);  // the first request's model was loaded
    EXPECT_TRUE(model->batch_calls.empty());
  }
}

// Languages are compared once resolved: "auto" and an absent language both mean the configured
// one, and a language name matches its other spellings.
TEST_F(Qwen3Speak, SegmentLanguagesAreComparedResolved) {
  struct Case {
    const char* name;
    std::optional<std::string> first;
    std::optional<std::string> second;
    std::string lang_code;
  };
  // The last case gives the batch the resolved spelling "German" although the first request wrote
  // it in lower case.
  const std::vector<Case> cases = {
      {"auto, then absent", "auto", std::nullopt, "auto"},
      {"absent, then auto", std::nullopt, "auto", "auto"},
      {"one language spelt twice", "german", "German", "German"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = std::make_shared<FakeModel>();
    // One result per text, each with its index, because the adapter refuses a batch that leaves a
    // sequence out.
    model->batch = [](const BatchOptions& options) {
      std::vector<GenerationResult> out;
      for (std::size_t i = 0; i < options.texts.size(); ++i) {
        out.push_back(audible());
        out.back().sequence_idx = static_cast<int>(i);
      }
      return out;
    };
    const TTSSegmentResult result = adapter("base")->generate_segments(
        {request("default", {.language = c.first}), request("default", {.language = c.second})});
    EXPECT_EQ(result.results.size(), 2U);
    ASSERT_EQ(model->batch_calls.size(), 1U);
    EXPECT_EQ(model->batch_calls.front().lang_code, c.lang_code);
  }
}

// The memory error has the code of the single call's but its own message, and all three name the
// segment capability "tts.speech_segments" in place of "tts.speech".
TEST_F(Qwen3Speak, SegmentRuntimeFailures) {
  struct Case {
    const char* name;
    std::function<void(FakeModel&)> arrange;
    ErrorView expected;
  };
  const std::vector<Case> cases = {
      {"no batch operation",
       [](FakeModel& m) { m.operations.erase(Op::batch_generate); },
       {"native_segments_unsupported", 400, "invalid_request_error", false,
        "The selected Qwen3-TTS runtime does not expose native segment generation.",
        "tts.speech_segments"}},
      {"dropped index",
       [](FakeModel& m) {
         // Three requests are sent, but only the indexes 0 and 2 come back. Sequence 1 is missing,
         // which must fail the whole call and not shift the results.
         m.batch = [](const BatchOptions&) {
           std::vector<GenerationResult> out(2, audible());
           out[0].sequence_idx = 0;
           out[1].sequence_idx = 2;
           return out;
         };
       },
       {"generation_failed", 500, "server_error", true,
        "Qwen3-TTS native segment generation did not return every sequence.",
        "tts.speech_segments"}},
      {"out of memory",
       [](FakeModel& m) {
         m.batch = [](const BatchOptions&) -> std::vector<GenerationResult> {
           throw model_runtime::OutOfMemoryError("oom");
         };
       },
       {"insufficient_memory", 503, "dependency_error", false,
        "Not enough memory to segment-generate Qwen3-TTS speech.", "tts.speech_segments"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = std::make_shared<FakeModel>();
    c.arrange(*model);
    EXPECT_EQ(error_view_of([&] {
                adapter("base")->generate_segments({request(), request(), request()});
              }),
              c.expected);
    EXPECT_EQ(active_leases(), 0);
  }
}

// A started generation runs to its end: neither the single call nor the segment batch hands the
// runtime a stop check (a cancelled job is its runner's to notice after the call).
TEST_F(Qwen3Speak, GenerationsRunToTheirEnd) {
  // Needed because the segment call below reaches the batch, and the fake has no default answer
  // for one.
  model->batch = [](const BatchOptions& options) {
    std::vector<GenerationResult> out;
    for (std::size_t i = 0; i < options.texts.size(); ++i) {
      out.push_back(audible());
      out.back().sequence_idx = static_cast<std::int64_t>(i);
    }
    return out;
  };
  static_cast<void>(adapter("base")->generate(request()));
  EXPECT_EQ(adapter("base")->generate_segments({request(), request()}).results.size(), 2U);
  ASSERT_EQ(model->calls.size(), 1U);
  // An empty stop function converts to false, which is how the absence of a stop check is seen
  // here and for the batch below.
  EXPECT_FALSE(model->calls[0].options.stop);
  ASSERT_EQ(model->batch_calls.size(), 1U);
  EXPECT_FALSE(model->batch_calls[0].stop);
  EXPECT_EQ(active_leases(), 0);
}

// ---- streamed generation ----

struct StreamRun {
  // Chunks received before a failure are kept, so a test can check both what was delivered and how
  // it ended.
  std::vector<TTSStreamChunk> chunks;
  std::optional<ErrorView> error;
};

// Takes the stream by value, so it is destroyed by the time the caller's statement ends. That
// closes the source and frees the lease, which is why tests may check both right afterwards.
StreamRun drain(support::Stream<TTSStreamChunk> stream) {
  StreamRun run;
  try {
    while (auto chunk = stream.next()) run.chunks.push_back(std::move(*chunk));
  } catch (const OndaraError& error) {
    run.error = view_of(error);
  }
  return run;
}

// Expands runs of a count and a loudness into single results: {1, true}, {7, false} gives one
// audible result followed by seven silent ones.
std::vector<std::optional<GenerationResult>> sequence(
    std::initializer_list<std::pair<int, bool>> runs) {
  std::vector<std::optional<GenerationResult>> items;
  for (const auto& [count, loud] : runs) {
    for (int i = 0; i < count; ++i) items.emplace_back(loud ? audible() : silent());
  }
  return items;
}

TEST_F(Qwen3Speak, StreamSilenceSequences) {
  struct Case {
    const char* name;
    std::vector<std::optional<GenerationResult>> items;
    std::size_t chunks;
    int reads;
    std::optional<ErrorView> error;
    bool tail_stop;
  };
  // Silent results yield no chunk. Eight in a row after sound end the stream: 1 + 8 = 9 reads, and
  // the audible one behind them is not fetched. Seven in a row do not. Before the first sound
  // silence does not count, so twelve silent results are skipped and the thirteenth is delivered.
  const std::vector<Case> cases = {
      {"seven silent continue", sequence({{1, true}, {7, false}, {1, true}}), 2, 9, std::nullopt,
       false},
      {"eight silent stop", sequence({{1, true}, {8, false}, {1, true}}), 1, 9, std::nullopt, true},
      {"all silent", sequence({{20, false}}), 0, 20, kNoChunks, false},
      {"nothing at all", {}, 0, 0, kNoChunks, false},
      {"leading silence never stops", sequence({{12, false}, {1, true}}), 1, 13, std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = std::make_shared<FakeModel>();
    auto script = std::make_shared<Script>();
    script->items = c.items;
    model->outcomes = {plays(script)};
    test::LogCapture logs;
    const StreamRun run = drain(adapter("base")->generate_stream(request()));
    EXPECT_EQ(run.chunks.size(), c.chunks);
    EXPECT_EQ(run.error, c.error);
    // Shows whether the adapter stopped early or read to the end, which the number of chunks alone
    // cannot tell.
    EXPECT_EQ(script->reads, c.reads);
    EXPECT_TRUE(script->closed);
    // The 9 tokens are one from the audible chunk and eight from the silent ones, so tokens count
    // even where no chunk is handed out.
    EXPECT_EQ(logs.contains("qwen3_tts.stream_generate.silent_tail_stopped model_ref=" + folder() +
                            " mode=base voice=- silent_chunks=8 yielded_chunks=1 audio_tokens=9"),
              c.tail_stop);
    // Stopping on a silent tail is a normal end and writes the completed line as well; only an
    // error leaves it out.
    EXPECT_EQ(logs.contains("qwen3_tts.stream_generate.completed"), !c.error.has_value());
    ASSERT_EQ(model->calls.size(), 1U);
    EXPECT_TRUE(model->calls.front().options.stream);
    EXPECT_EQ(active_leases(), 0);
  }
}

TEST_F(Qwen3Speak, StreamChunksAreTrimmedPcmAtTheResultsRate) {
  GenerationResult tail = audible(1000, 1, 22050);
  // Samples 800 to 999 become zero, and sample 799 is then set to the threshold itself. Since the
  // threshold counts as silence, samples 0 to 798 remain: 799 samples of 2 bytes each.
  std::fill(tail.audio.end() - 200, tail.audio.end(), 0.0F);
  tail.audio[799] = 1e-5F;  // exactly at the bound: silence too
  auto script = std::make_shared<Script>();
  script->items = {tail, audible(10)};
  model->outcomes = {plays(script)};
  const StreamRun run = drain(adapter("base")->generate_stream(request()));
  ASSERT_EQ(run.chunks.size(), 2U);
  EXPECT_EQ(run.chunks[0].audio.size(), 799U * 2);
  EXPECT_EQ(run.chunks[0].sample_rate, 22050);
  EXPECT_EQ(run.chunks[0].media_type, "audio/pcm;rate=22050");
  // The second result names no rate, so it takes the model's 24000 and does not inherit the 22050
  // of the chunk before it.
  EXPECT_EQ(run.chunks[1].media_type, "audio/pcm;rate=24000");
}

// Samples that are not finite are silence: cleared where they sit, cut at the end.
TEST_F(Qwen3Speak, StreamTrimClearsSamplesThatAreNotFinite) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Sends the samples through the stream as a single result and returns the PCM bytes. Both sides
  // of each comparison take this same way, so the test needs no knowledge of how floats are
  // converted.
  const auto chunk_of = [this](std::vector<float> samples) {
    GenerationResult result = audible();
    result.audio = std::move(samples);
    model->outcomes = {gives({result})};
    const StreamRun run = drain(adapter("base")->generate_stream(request()));
    EXPECT_FALSE(run.error);
    EXPECT_EQ(run.chunks.size(), 1U);
    // The checks above do not stop the function, so an empty run must not reach front().
    return run.chunks.empty() ? std::string() : run.chunks.front().audio;
  };
  const struct {
    std::vector<float> given, same_as;
  } cases[] = {
      {{kNaN, 0.5F, kInf, -kInf, kNaN}, {0.0F, 0.5F}},
      {{0.25F, -kInf, 0.25F, kNaN}, {0.25F, 0.0F, 0.25F}},
  };
  for (const auto& c : cases) EXPECT_EQ(chunk_of(c.given), chunk_of(c.same_as));
}

// A stream is not retried once it fails: chunks already handed out stand, and the error follows
// them. In the budget case 100 + 100 + 56 = 256 reaches the limit, so the third result is not
// delivered.
TEST_F(Qwen3Speak, StreamFailures) {
  const TTSRequestOptions clip{.reference_audio_path = "/r.wav", .reference_text = "ref"};
  struct Case {
    const char* name;
    TTSRequest request;
    std::vector<std::optional<GenerationResult>> items;
    std::exception_ptr failure;
    std::size_t chunks;
    ErrorView error;
  };
  const std::vector<Case> cases = {
      {"clone budget",
       request("default", clip),
       {audible(10, 100), audible(10, 100), audible(10, 56)},
       nullptr,
       2,
       kCloneLimit},
      {"runtime failure",
       request(),
       {audible(), std::nullopt},
       failure<model_runtime::GenerationError>("boom"),
       1,
       kStreamFailed},
      {"out of memory",
       request(),
       {std::nullopt},
       failure<model_runtime::OutOfMemoryError>("oom"),
       0,
       {"insufficient_memory", 503, "dependency_error", false,
        "Not enough memory to generate Qwen3-TTS speech.", "tts.speech"}},
      {"speed",
       request("default", {}, 1.00001),
       {},
       nullptr,
       0,
       {"streaming_speed_unsupported", 400, "invalid_request_error", false,
        "Streaming preview currently supports speed 1.0 only.", "tts.speech"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = std::make_shared<FakeModel>();
    model->text_tokens = 10;
    auto script = std::make_shared<Script>();
    script->items = c.items;
    // Stays null for the cases whose items have no empty entry, where it is not used.
    script->failure = c.failure;
    model->outcomes = {plays(script)};
    const StreamRun run = drain(adapter("base")->generate_stream(c.request));
    EXPECT_EQ(run.chunks.size(), c.chunks);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(active_leases(), 0);
  }
}

// Creating a stream neither loads the model nor takes a lease, and even an unsupported speed is
// reported only at the first pull.
TEST_F(Qwen3Speak, StreamDoesNothingBeforeTheFirstPull) {
  const auto base = adapter("base");
  support::Stream<TTSStreamChunk> slow = base->generate_stream(request("default", {}, 0.5));
  support::Stream<TTSStreamChunk> fine = base->generate_stream(request());
  EXPECT_TRUE(loads.empty());
  EXPECT_EQ(active_leases(), 0);
  EXPECT_EQ(error_view_of([&] { slow.next(); }).code, "streaming_speed_unsupported");
  EXPECT_TRUE(fine.next().has_value());
  EXPECT_EQ(loads.size(), 1U);
}

// The lease is held between pulls, so the model stays in use while the consumer works on a chunk.
// Closing gives it back at once, without waiting for the stream object to be destroyed.
TEST_F(Qwen3Speak, ClosingAfterTheFirstChunkReleasesTheLease) {
  auto script = std::make_shared<Script>();
  script->items = sequence({{3, true}});
  model->outcomes = {plays(script)};
  test::LogCapture logs;
  support::Stream<TTSStreamChunk> stream = adapter("base")->generate_stream(request());
  ASSERT_TRUE(stream.next().has_value());
  EXPECT_EQ(active_leases(), 1);
  stream.close();
  EXPECT_EQ(active_leases(), 0);
  EXPECT_TRUE(script->closed);
  // One pull causes one read: the adapter does not fetch ahead, so nothing more was generated for
  // a consumer that stopped.
  EXPECT_EQ(script->reads, 1);
  EXPECT_FALSE(logs.contains("stream_generate.completed"));
  // Pulling from a closed stream reports its end and does not throw or start again.
  EXPECT_FALSE(stream.next().has_value());
}

// The same release without an explicit close: leaving the inner scope destroys the stream, and
// that alone must free the lease and close the source.
TEST_F(Qwen3Speak, DroppingAStreamReleasesTheLease) {
  auto script = std::make_shared<Script>();
  script->items = sequence({{3, true}});
  model->outcomes = {plays(script)};
  {
    support::Stream<TTSStreamChunk> stream = adapter("base")->generate_stream(request());
    ASSERT_TRUE(stream.next().has_value());
  }
  EXPECT_EQ(active_leases(), 0);
  EXPECT_TRUE(script->closed);
}

// ---- the stand-in runtime ----

// A snapshot folder of the stand-in runtime with `config` as its config.json (and weights).
fs::path write_qwen3_snapshot(const fs::path& folder, const std::string& config,
                              bool weights = true) {
  fs::create_directories(folder);
  // Each temporary stream closes at the end of its statement, so the files are on disk when the
  // function returns.
  std::ofstream(folder / "config.json") << config;
  // The content is a placeholder. What counts is that the file exists; a snapshot without it is
  // reported as model_unavailable.
  if (weights) std::ofstream(folder / "model.safetensors") << "weights";
  return folder;
}

TEST(Qwen3SpeakRuntime, SpeaksThroughTheStandInRuntime) {
  test::TempEngineHome home;
  const fs::path snapshot = write_qwen3_snapshot(
      home.root() / "snapshot", R"({"model_type": "qwen3_tts", "sample_rate": 22050})");
  // No loader is passed, unlike in the fixture, so the adapter uses its default runtime. The
  // configured rate of 22050 must then reach the stream's media type.
  const auto adapter = std::make_shared<MLXAudioQwen3TTSAdapter>(
      Qwen3TTSConfig{.model = snapshot.string(), .mode = "custom_voice"});
  const TTSResult result = adapter->generate(
      TTSRequest("Good morning.", "qwen3-tts-custom-voice", "Vivian", "wav", 1.0));
  EXPECT_EQ(result.audio.substr(0, 4), "RIFF");
  // 2205 bytes are about 1100 samples, or a twentieth of a second at this rate: a lower bound
  // showing that there is audio, not an exact length.
  EXPECT_GT(wav_data_bytes(result.audio), 22050U / 10);

  support::Stream<TTSStreamChunk> stream = adapter->generate_stream(
      TTSRequest("Good morning.", "qwen3-tts-custom-voice", "Serena", "wav", 1.0));
  const auto chunk = stream.next();
  ASSERT_TRUE(chunk.has_value());
  EXPECT_EQ(chunk->media_type, "audio/pcm;rate=22050");
}

TEST(Qwen3SpeakRuntime, FaultKnobsReachTheClientAsTheirErrors) {
  enum class Road { single, segments, stream };
  struct Case {
    const char* config;
    bool weights;
    Road road;
    std::string code;  // "" : succeeds
  };
  const std::vector<Case> cases = {
      {R"({"fail_first_calls": 1})", true, Road::single, ""},
      {R"({"fail_first_calls": 2})", true, Road::single, "generation_failed"},
      {R"({"out_of_memory": true})", true, Road::single, "insufficient_memory"},
      {R"({"metal_unavailable": true})", true, Road::single, "metal_unavailable"},
      {R"({"sample_rate": "fast"})", true, Road::single, "model_load_failed"},
      {R"({})", false, Road::single, "model_unavailable"},
      {R"({"no_batch": true})", true, Road::segments, "native_segments_unsupported"},
      {R"({"drop_batch_index": 1})", true, Road::segments, "generation_failed"},
      {R"({})", true, Road::segments, ""},
      {R"({"silent_tail_chunks": 12})", true, Road::stream, ""},
      {R"({"out_of_memory": true})", true, Road::stream, "insufficient_memory"},
  };
  test::TempEngineHome home;
  // Gives each case its own snapshot folder, so no configuration or weights file is left over from
  // the case before.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    const fs::path snapshot =
        write_qwen3_snapshot(home.root() / ("s" + std::to_string(n++)), c.config, c.weights);
    const auto adapter = std::make_shared<MLXAudioQwen3TTSAdapter>(
        Qwen3TTSConfig{.model = snapshot.string(), .mode = "base"});
    const TTSRequest request("Good morning to you.", "qwen3-tts", "Ryan", "wav", 1.0);
    std::string code;
    try {
      if (c.road == Road::single) {
        adapter->generate(request);
      } else if (c.road == Road::segments) {
        EXPECT_EQ(adapter->generate_segments({request, request}).results.size(), 2U);
      } else {
        // The drain helper catches the stream's error and stores it, so the handler below does not
        // see it and the code has to be taken from the run.
        const StreamRun run = drain(adapter->generate_stream(request));
        if (run.error) {
          code = run.error->code;
        } else {
          EXPECT_FALSE(run.chunks.empty());
        }
      }
    } catch (const OndaraError& error) {
      code = error.code();
    }
    EXPECT_EQ(code, c.code);
  }
}

// A numeric array that hands out its rows as nested lists.
class Matrix : public PromptPayloadArray {
 public:
  // Returns nested vectors inside a std::any, so the normaliser has to process the returned value
  // again to reach the numbers.
  std::any tolist() const override {
    return std::vector<std::vector<double>>{{1.0, 2.5}, {3.0, -4.0}};
  }
};

// A voice-clone prompt becomes plain data: keys as text, sequences and arrays as lists, and any
// other value refused with its type.
TEST(Qwen3PromptPayload, BecomesPlainData) {
  using Plain = nlohmann::ordered_json;
  // The pointer's declared type matters: std::any matches the exact type stored, so a shared_ptr
  // to Matrix would not be recognised as a shared_ptr to the const base class.
  const std::shared_ptr<const PromptPayloadArray> matrix = std::make_shared<Matrix>();
  struct Case {
    const char* name;
    std::any value;
    // An ordered JSON type keeps the keys in insertion order, which the mixed-keys case needs; the
    // ordinary one would sort them.
    Plain plain;
  };
  // An empty std::any and a stored nullptr both become null. Keys turn into text: 1 becomes "1",
  // true becomes "True", 1.5 becomes "1.5" and null becomes "None". Pairs, vectors and arrays
  // become lists at any depth, and JSON passes through unchanged.
  const std::vector<Case> cases = {
      {"absent", std::any(), nullptr},
      {"none", nullptr, nullptr},
      {"text", std::string("codes"), "codes"},
      {"integer", std::int64_t{-7}, -7},
      {"float", 0.25, 0.25},
      {"truth", true, true},
      {"integer key, pair value",
       std::map<std::int64_t, std::any>{{1, std::pair<std::any, std::any>{2, 3}}},
       Plain{{"1", {2, 3}}}},
      {"mixed keys in order",
       PromptPayloadMap{{{std::string("b"), 1}, {true, 2}, {1.5, 3}, {nullptr, 4}}},
       Plain{{"b", 1}, {"True", 2}, {"1.5", 3}, {"None", 4}}},
      {"two-dimensional array", matrix, Plain{{1.0, 2.5}, {3.0, -4.0}}},
      {"nested list", std::vector<std::any>{std::vector<float>{0.5F}, std::string("x"), matrix},
       Plain{{0.5}, "x", {{1.0, 2.5}, {3.0, -4.0}}}},
      {"JSON stays", nlohmann::json{{"codes", {1, 2}}}, Plain{{"codes", {1, 2}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_normalize_prompt_payload(c.value), c.plain) << c.name;
  }
  // Raw bytes and sets are refused as values, and a vector is refused as a map key although it
  // would be accepted as a value.
  for (const std::any& refused :
       {std::any(std::vector<std::byte>{std::byte{1}}), std::any(std::set<int>{1}),
        std::any(PromptPayloadMap{{{std::vector<int>{1}, 1}}})}) {
    try {
      _normalize_prompt_payload(refused);
      ADD_FAILURE() << "accepted " << refused.type().name();
    } catch (const std::invalid_argument& error) {
      // Only the beginning is compared, because the type's name follows it and differs from one
      // refused value to the next.
      EXPECT_TRUE(
          std::string(error.what()).starts_with("Unsupported voice clone prompt payload type: "))
          << error.what();
    }
  }
}

}  // namespace
}  // namespace ondara::sidecar::adapters
