// The VoxCPM and OmniVoice adapters over scripted models: request checks, the model arguments
// each request makes, batches and their checks, the audio check and the failure mapping.

#include "ondara_sidecar/adapters/polyglot_speech.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
namespace runtime = model_runtime;

// 2400 samples are a tenth of a second at 24000 Hz. The constant level above zero counts as sound;
// tests pass 0.0f for silence and 0 for an unusable rate.
runtime::GenerationResult chunk(float level = 0.25f, int rate = 24000) {
  runtime::GenerationResult result;
  result.audio = std::vector<float>(2400, level);
  result.sample_rate = rate;
  return result;
}

// Options are recorded before anything can throw, so a test can look at the arguments of a failed
// call too. results is what a good call returns, and fail, when set, throws in its place.
class ScriptedVox final : public runtime::VoxCPMModel {
 public:
  std::vector<runtime::GenerationResult> generate(const runtime::VoxCPMOptions& options) override {
    calls.push_back(options);
    // Reacts to a stop check the way a cancellable model would, so an adapter that passed one
    // could end early here.
    if (options.stop && options.stop()) throw runtime::GenerationCanceled("stopped");
    // An empty function converts to false, so a model that nobody scripted succeeds.
    if (fail) fail();
    return results;
  }
  std::vector<runtime::VoxCPMOptions> calls;
  std::vector<runtime::GenerationResult> results = {chunk()};
  std::function<void()> fail;
};

// Single calls and batches are recorded in separate lists, so a test can tell which road the
// adapter took.
class ScriptedOmni final : public runtime::OmniVoiceModel {
 public:
  std::vector<runtime::GenerationResult> generate(
      const runtime::OmniVoiceOptions& options) override {
    calls.push_back(options);
    if (options.stop && options.stop()) throw runtime::GenerationCanceled("stopped");
    return {chunk()};
  }
  std::vector<runtime::GenerationResult> generate_batch(
      const runtime::OmniVoiceBatchOptions& options) override {
    batches.push_back(options);
    if (options.stop && options.stop()) throw runtime::GenerationCanceled("stopped");
    // One result per text, less short_by: two texts with short_by 1 give one result, which the
    // adapter must refuse. short_by must not exceed the number of texts, since the unsigned
    // subtraction would wrap round to a huge size.
    std::vector<runtime::GenerationResult> out(options.text.size() - short_by, chunk());
    return out;
  }
  int sample_rate() const override { return 24000; }
  const runtime::AudioTokenizer& audio_tokenizer() const override { return tokenizer_; }

  std::vector<runtime::OmniVoiceOptions> calls;
  std::vector<runtime::OmniVoiceBatchOptions> batches;
  std::size_t short_by = 0;

 private:
  runtime::AudioTokenizer tokenizer_;
};

// There are two layers: calling the binding yields a loader, and calling the loader with a path
// yields the model. Each load returns the same scripted object, so a test can script it before or
// after the load. loads is a plain pointer and must outlive the adapter; the fixture owns it.
template <class M>
MLXLoaderBinding<M> binding(std::shared_ptr<M> model, std::vector<fs::path>* loads) {
  return [model, loads] {
    return MLXLoader<M>([model, loads](const fs::path& path, bool strict) {
      EXPECT_TRUE(strict) << "the adapters load with the strict option on";
      // Written per load and not per request, so the length of the list shows whether a model came
      // from the adapter's cache.
      loads->push_back(path);
      return model;
    });
  };
}

// The defaults form a request that both adapters accept, so a test states only what it changes.
TTSRequest polyglot_request(TTSRequestOptions options = {}, double speed = 1.0,
                            std::string voice = "default") {
  return TTSRequest("Hello there, friend.", "x", std::move(voice), "wav", speed,
                    std::move(options));
}

// Gives the empty string when the call returns normally. An exception of another kind isn't caught
// and fails the test, so it can't be mistaken for success.
std::string code_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const OndaraError& error) {
    return error.code();
  }
  return "";
}

// vox() and omni() build a new adapter on each call, with nothing loaded yet, while the scripted
// models and loads_ belong to the fixture. Loads and calls of several adapters in one test
// therefore end up in the same lists.
class PolyglotSpeech : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so each test finds the catalogue loaded.
  static void SetUpTestSuite() { languages::load_omnivoice_catalogue(); }
  void SetUp() override {
    clip_ = home_.root() / "clip.wav";
    std::vector<float> tone(24000);
    // One second of a sine at 0.05 radians per sample, about 191 Hz at 24000 Hz, so the reference
    // clip holds real sound and not silence.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(i * 0.05f);
    test::write_pcm16_wav(clip_, tone, 24000);
  }
  std::shared_ptr<MLXVoxCPMSpeechAdapter> vox() {
    return std::make_shared<MLXVoxCPMSpeechAdapter>(
        MLXVoxCPMConfig{.model = "cfg/vox", .default_voice = "default"}, binding(vox_, &loads_));
  }
  std::shared_ptr<MLXOmniVoiceSpeechAdapter> omni() {
    return std::make_shared<MLXOmniVoiceSpeechAdapter>(
        MLXOmniVoiceConfig{.model = "cfg/omni", .language = "en"}, binding(omni_, &loads_));
  }

  // Declared first and so destroyed last: the temporary folder outlives the other members.
  test::TempEngineHome home_;
  fs::path clip_;
  std::shared_ptr<ScriptedVox> vox_ = std::make_shared<ScriptedVox>();
  std::shared_ptr<ScriptedOmni> omni_ = std::make_shared<ScriptedOmni>();
  std::vector<fs::path> loads_;
};

TEST_F(PolyglotSpeech, RequestChecksComeBeforeAnyLoad) {
  auto adapter = vox();
  const std::string clip = clip_.string();
  // The voice name is compared exactly. "Default" and the empty string are both refused, and
  // neither is taken to mean "default".
  EXPECT_EQ(code_of([&] { adapter->generate(polyglot_request({}, 1.0, "Default")); }),
            "unsupported_voice");
  EXPECT_EQ(code_of([&] { adapter->generate(polyglot_request({}, 1.0, "")); }),
            "unsupported_voice");
  EXPECT_EQ(
      code_of([&] {
        // A reference clip needs its transcript, and a text of blanks counts as none.
        adapter->generate(polyglot_request({.reference_audio_path = clip, .reference_text = "  "}));
      }),
      "reference_text_required");
  EXPECT_EQ(code_of([&] { omni()->generate(polyglot_request({.instructions = "a dragon"})); }),
            "omnivoice_cues_unsupported");
  // The OmniVoice adapter above was a temporary, but it records into the same list, so this covers
  // both families.
  EXPECT_TRUE(loads_.empty());
  try {
    adapter->generate(polyglot_request({}, 1.0, "alice"));
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.message(), "voxcpm only supports voice='default'.");
    EXPECT_EQ(error.status_code(), 400);
  }
  // A reference text without a clip is accepted, as there is nothing to clone. This request does
  // load the model, so it has to come after the check that nothing was loaded.
  EXPECT_EQ(code_of([&] { adapter->generate(polyglot_request({.reference_text = "only text"})); }),
            "");
}

TEST_F(PolyglotSpeech, VoxCPMArgumentsFollowInstructionAndReference) {
  // instruct, ref_audio and prompt tell what the model must receive; prompt stands for
  // prompt_audio and prompt_text, which must be set or absent together.
  struct Case {
    const char* name;
    TTSRequestOptions options;
    std::optional<std::string> instruct;
    bool ref_audio;
    bool prompt;
    int steps;
    double cfg;
  };
  const std::string clip = clip_.string();
  // Blanks and outer parentheses of both widths come off an instruction: the third row becomes
  // "calm", " ( ) " leaves nothing and counts as no instruction, and "(warm (soft) tone)" loses
  // only its outer pair. A clip beside an instruction goes in as ref_audio alone; without an
  // instruction it is also the prompt, together with its text. Explicit zeros for steps and cfg
  // stay zero and don't turn into 10 and 2.0.
  const Case cases[] = {
      {"plain", {}, std::nullopt, false, false, 10, 2.0},
      {"zero steps and cfg", {.steps = 0, .cfg_scale = 0.0}, std::nullopt, false, false, 0, 0.0},
      {"wrapped instruction with a clip",
       {.instructions = "  （(calm)） ", .reference_audio_path = clip, .reference_text = "Hi."},
       "calm",
       true,
       false,
       10,
       2.0},
      {"parentheses only is no instruction",
       {.instructions = " ( ) ", .reference_audio_path = clip, .reference_text = "Hi."},
       std::nullopt,
       true,
       true,
       10,
       2.0},
      {"inner parentheses stay",
       {.instructions = "(warm (soft) tone)"},
       "warm (soft) tone",
       false,
       false,
       10,
       2.0},
  };
  for (const Case& c : cases) {
    // A static function that needs no model, so the table runs without an adapter or a load.
    const runtime::VoxCPMOptions options =
        MLXVoxCPMSpeechAdapter::generation_options(polyglot_request(c.options));
    EXPECT_EQ(options.instruct, c.instruct) << c.name;
    EXPECT_EQ(options.ref_audio.has_value(), c.ref_audio) << c.name;
    EXPECT_EQ(options.prompt_audio.has_value(), c.prompt) << c.name;
    EXPECT_EQ(options.prompt_text.has_value(), c.prompt) << c.name;
    EXPECT_EQ(options.inference_timesteps, c.steps) << c.name;
    EXPECT_EQ(options.cfg_value, c.cfg) << c.name;
  }
}

TEST_F(PolyglotSpeech, ModelsLoadOncePerReferenceAndEmptyRefsUseTheConfiguredModel) {
  auto adapter = vox();
  adapter->generate(polyglot_request({.model_ref = ""}));
  adapter->generate(polyglot_request());
  adapter->generate(polyglot_request({.model_ref = "other/vox"}));
  // Three requests but two loads: the empty reference and the absent one both mean cfg/vox, so the
  // second request finds the model of the first.
  ASSERT_EQ(loads_.size(), 2u);
  EXPECT_EQ(loads_[0], "cfg/vox");
  EXPECT_EQ(loads_[1], "other/vox");
  EXPECT_EQ(adapter->model_map_keys(), (std::vector<std::string>{"cfg/vox", "other/vox"}));
  // The residency keys: one per request, in order, an empty reference naming the configured
  // model, duplicates kept.
  const std::vector<model_keeper::Key> keys = _requested_model_keys(
      *adapter, {polyglot_request({.model_ref = ""}), polyglot_request({.model_ref = "other/vox"}),
                 polyglot_request()});
  ASSERT_EQ(keys.size(), 3u);
  for (const auto& key : keys) EXPECT_EQ(key.name, model_keeper::kModelsSlot);
  EXPECT_EQ(keys[0].model_key, "cfg/vox");
  EXPECT_EQ(keys[1].model_key, "other/vox");
  EXPECT_EQ(keys[2].model_key, "cfg/vox");
  EXPECT_TRUE(_requested_model_keys(*adapter, {}).empty());
  // The re-entrant lock: its holder may try it (the keeper on the loading thread), others not.
  ASSERT_TRUE(adapter->own_lock()->try_acquire());
  EXPECT_TRUE(adapter->own_lock()->try_acquire());
  // Called while this thread holds the lock twice. It drops the named model only; cfg/vox must
  // still be there at the end.
  EXPECT_TRUE(adapter->clear_slot({model_keeper::kModelsSlot, "other/vox"}));
  adapter->own_lock()->release();
  // Two acquisitions need two releases. After the first release the lock is still held, so the
  // attempt from the other thread must fail. The flag starts as true so that only a real failed
  // attempt can clear it.
  bool other_thread = true;
  std::thread([&] { other_thread = adapter->own_lock()->try_acquire(); }).join();
  EXPECT_FALSE(other_thread);
  adapter->own_lock()->release();
  EXPECT_EQ(adapter->model_map_keys(), (std::vector<std::string>{"cfg/vox"}));
}

TEST_F(PolyglotSpeech, UnusableAudioAndModelFailuresBecomeEngineErrors) {
  auto adapter = vox();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An empty code marks a row that must succeed; the other rows name the error that has to come
  // out.
  struct Case {
    const char* name;
    std::vector<runtime::GenerationResult> results;
    std::function<void()> fail;
    const char* code;
    int status;
  };
  runtime::GenerationResult one_nan = chunk();
  // A single bad sample in the second chunk, so a check of the first chunk alone would miss it.
  one_nan.audio[7] = nan;
  runtime::GenerationResult no_rate = chunk();
  // An absent rate is a different case from a rate of 0, which has its own row below.
  no_rate.sample_rate.reset();
  // The first chunk's rate counts for the whole answer: without one the request fails even though
  // the second chunk has a rate, and in the last row the second chunk's 16000 is ignored. The
  // Metal row throws a general GenerationError, so only its message can lead to metal_unavailable.
  // An OndaraError from the model passes through with its own code and status.
  const Case cases[] = {
      {"no chunks", {}, {}, "generation_failed", 500},
      {"silent", {chunk(0.0f)}, {}, "generation_failed", 500},
      {"one NaN", {chunk(), one_nan}, {}, "generation_failed", 500},
      {"no rate on the first chunk", {no_rate, chunk()}, {}, "generation_failed", 500},
      {"a zero rate", {chunk(0.25f, 0)}, {}, "generation_failed", 500},
      {"out of memory",
       {chunk()},
       [] { throw runtime::OutOfMemoryError("oom"); },
       "insufficient_memory",
       503},
      {"metal",
       {chunk()},
       [] { throw runtime::GenerationError("No Metal device available"); },
       "metal_unavailable",
       503},
      {"engine error passes",
       {chunk()},
       [] { throw OndaraError({.code = "inner", .message = "inner", .status_code = 418}); },
       "inner",
       418},
      {"fine at the first rate", {chunk(), chunk(0.25f, 16000)}, {}, "", 200},
  };
  for (const Case& c : cases) {
    // One adapter and one loaded model serve the whole table and only the script changes, so each
    // row also shows that the failure before it left the adapter usable.
    vox_->results = c.results;
    vox_->fail = c.fail;
    try {
      const TTSResult result = adapter->generate(polyglot_request());
      // Reached only when generate() returned, so a row that names a code fails here.
      EXPECT_EQ(std::string(c.code), "") << c.name;
      EXPECT_EQ(result.media_type, "audio/wav");
      EXPECT_EQ(result.extension, "wav");
      // Both chunks, in order, at the first chunk's rate.
      const support::WavHeader header = support::read_wav_header(result.audio);
      EXPECT_EQ(header.frame_rate, 24000u) << c.name;
      // Two chunks of 2400 samples make 4800. The second keeps its length, which shows that it is
      // joined without resampling although it claims 16000 Hz.
      EXPECT_EQ(header.frame_count, 4800u) << c.name;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.status_code(), c.status) << c.name;
      if (std::string(c.code) == "generation_failed") {
        EXPECT_EQ(error.message(), "voxcpm MLX speech generation failed.");
        EXPECT_TRUE(error.retryable());
      }
    }
  }
}

// Load failures map by the first matching row, each with the failure as its cause, and leave
// the adapter usable: nothing cached, the lock free. A second load of a reference is a cache hit.
TEST_F(PolyglotSpeech, LoadFailuresMapByRowAndALoadedModelIsACacheHit) {
  struct Row {
    const char* name;
    std::function<void()> fail;  // empty: the runtime has no loader
    const char* code;
    // Null where the text isn't compared, as in the Metal row.
    const char* message;
    bool retryable;
  };
  // A file that isn't there can't be retried, while a load that broke can. Two rows throw the same
  // LoadError type and differ only in text, so the Metal test has to come before the general one.
  // An OndaraError thrown by the loader is wrapped as model_load_failed, unlike one thrown while
  // generating, which passes through. The thrown 7 is no std::exception and is reached only by a
  // catch of everything.
  const Row rows[] = {
      {"no loader", {}, "mlx_audio_not_installed",
       "The bundled MLX runtime is missing dependencies for voxcpm.", false},
      {"import while loading", [] { throw runtime::ImportError("No module named 'x'"); },
       "mlx_audio_not_installed", "The bundled MLX runtime is missing dependencies for voxcpm.",
       false},
      {"missing file", [] { throw runtime::FileNotFoundError("no weights"); },
       "model_unavailable", "The MLX model 'cfg/vox' is unavailable.", false},
      {"broken", [] { throw runtime::LoadError("Received parameters not in model: a."); },
       "model_load_failed", "The MLX model 'cfg/vox' could not be loaded.", true},
      {"engine error inside", [] { throw OndaraError({.code = "inner", .message = "inner"}); },
       "model_load_failed", "The MLX model 'cfg/vox' could not be loaded.", true},
      {"metal", [] { throw runtime::LoadError("[metal::Device] No Metal device available"); },
       "metal_unavailable", nullptr, true},
      {"a failure of no standard kind", [] { throw 7; }, "model_load_failed",
       "The MLX model 'cfg/vox' could not be loaded.", true},
  };
  for (const Row& row : rows) {
    // A new adapter for each row, so the check for an empty model map can't be upset by an earlier
    // row. The lambdas hold row by reference, which is fine because the adapter ends with this
    // turn of the loop.
    const auto adapter = std::make_shared<MLXVoxCPMSpeechAdapter>(
        MLXVoxCPMConfig{.model = "cfg/vox"}, [&row]() -> MLXLoader<runtime::VoxCPMModel> {
          // The empty loader is how a binding says that the runtime has none; the adapter must
          // test it before calling it.
          if (!row.fail) return {};
          return [&row](const fs::path&, bool) -> std::shared_ptr<runtime::VoxCPMModel> {
            row.fail();
            // Each fail in the table throws, so this line only completes the function.
            return nullptr;
          };
        });
    try {
      adapter->generate(polyglot_request());
      ADD_FAILURE() << row.name;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), row.code) << row.name;
      if (row.message) {
        EXPECT_EQ(error.message(), row.message) << row.name;
      }
      EXPECT_EQ(error.status_code(), 503) << row.name;
      EXPECT_EQ(error.type(), "dependency_error") << row.name;
      EXPECT_EQ(error.retryable(), row.retryable) << row.name;
      EXPECT_EQ(error.fallback_capability(), "tts.speech") << row.name;
      // The Metal error keeps the failure as its nested exception.
      const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
      EXPECT_TRUE(error.cause() || (nested != nullptr && nested->nested_ptr())) << row.name;
    }
    EXPECT_EQ(adapter->model_map_keys(), std::vector<std::string>{}) << row.name;
    bool free = false;
    // Tried from another thread because the lock is re-entrant: if a failed load had left it held,
    // this thread would still get it. The thread that took the lock must also release it.
    std::thread([&] {
      free = adapter->own_lock()->try_acquire();
      if (free) adapter->own_lock()->release();
    }).join();
    EXPECT_TRUE(free) << row.name;
  }

  const std::string trace = (home_.root() / "trace.jsonl").string();
  // Turns tracing on for this test without touching the real environment. Any name but TRACE_ENV
  // reads as unset, and the lambda holds its own copy of the path.
  performance::detail::set_environment_lookup(
      [trace](std::string_view name) -> std::optional<std::string> {
        if (name != performance::TRACE_ENV) return std::nullopt;
        return trace;
      });
  // The lookup is shared by the whole process. Restoring it in a destructor also covers the case
  // where parsing a trace line throws, so later tests don't write to this trace.
  struct Restore {
    ~Restore() { performance::detail::set_environment_lookup({}); }
  } restore;
  auto adapter = vox();
  adapter->generate(polyglot_request());
  // Naming the configured model gives the same key as naming none, so this is the cache hit.
  adapter->generate(polyglot_request({.model_ref = "cfg/vox"}));
  EXPECT_EQ(loads_.size(), 1u);
  std::ifstream in(trace);
  std::vector<bool> hits;
  for (std::string line; std::getline(in, line);) {
    const auto record = nlohmann::json::parse(line);
    // The trace may hold records of other steps; only the model_load ones count. Both requests
    // write one, the first with cache_hit false and the second with true.
    if (record["name"] == "model_load") hits.push_back(record["attributes"]["cache_hit"]);
  }
  EXPECT_EQ(hits, (std::vector<bool>{false, true}));
}

// A started generation runs to its end on each road of both engines: the runtime gets no stop
// check (a cancelled job is its runner's to notice after the call).
TEST_F(PolyglotSpeech, GenerationsRunToTheirEndOnEveryRoad) {
  static_cast<void>(vox()->generate(polyglot_request()));
  // One adapter takes both roads, the single call and the batch, because each builds its own
  // options.
  auto omnivoice = omni();
  static_cast<void>(omnivoice->generate(polyglot_request()));
  static_cast<void>(omnivoice->generate_segments({polyglot_request(), polyglot_request()}));
  // back() on an empty list is undefined, so each list is asserted first; that also shows that the
  // call reached the model.
  ASSERT_FALSE(vox_->calls.empty());
  EXPECT_FALSE(vox_->calls.back().stop);
  ASSERT_FALSE(omni_->calls.empty());
  EXPECT_FALSE(omni_->calls.back().stop);
  ASSERT_FALSE(omni_->batches.empty());
  EXPECT_FALSE(omni_->batches.back().stop);
}

TEST_F(PolyglotSpeech, OmniVoiceArgumentsTable) {
  auto adapter = omni();
  const std::string clip = clip_.string();
  const runtime::OmniVoiceOptions plain = adapter->generation_options(polyglot_request(), *omni_);
  // Without instructions the model receives the text "None" and not an absent value; the language
  // comes from the adapter's configuration.
  EXPECT_EQ(plain.instruct, "None");
  EXPECT_EQ(plain.language, "en");
  EXPECT_EQ(plain.num_steps, 32);
  EXPECT_EQ(plain.guidance_scale, 2.0);
  EXPECT_FALSE(plain.ref_tokens);
  EXPECT_FALSE(plain.ref_text);
  EXPECT_FALSE(plain.duration_s);

  // "auto" is handed on as "None", which overrides the configured language, while an empty
  // language falls back to it.
  EXPECT_EQ(adapter->generation_options(polyglot_request({.language = "auto"}), *omni_).language,
            "None");
  EXPECT_EQ(adapter->generation_options(polyglot_request({.language = ""}), *omni_).language, "en");
  EXPECT_EQ(adapter->generation_options(polyglot_request({.steps = 0}), *omni_).num_steps, 0);
  // A speed within rounding distance of 1 counts as 1: a difference of 0.0000005 sets no target
  // duration.
  EXPECT_FALSE(adapter->generation_options(polyglot_request({}, 1.0000005), *omni_).duration_s);
  EXPECT_FALSE(
      adapter->generation_options(polyglot_request({.reference_text = "Hi."}), *omni_).ref_tokens);

  const runtime::OmniVoiceOptions cloned = adapter->generation_options(
      polyglot_request({.reference_audio_path = clip, .reference_text = "Hi."}), *omni_);
  // Two layers are tested, because the optional can be set and still hold a null pointer, as the
  // batch test below shows.
  EXPECT_TRUE(cloned.ref_tokens && *cloned.ref_tokens);
  EXPECT_EQ(cloned.ref_text, "Hi.");

  // Speed becomes a target duration: frames x 1.15 (at least 10), over 25 frames a second.
  const runtime::RuleDurationEstimator estimator;
  // Computed with the runtime's own estimator, so the test follows it. The fraction is cut after
  // the factor and before the division by speed: an estimate of 41 gives 47.15, so 47 frames or
  // 1.88 s, and 0.94 s at speed 2.
  const double frames = std::max(
      std::trunc(estimator.estimate_duration("Hello there, friend.", "Nice to meet you.", 25) *
                 1.15),
      10.0);
  const auto fast = adapter->generation_options(polyglot_request({}, 2.0), *omni_).duration_s;
  ASSERT_TRUE(fast);
  EXPECT_DOUBLE_EQ(*fast, frames / 25.0 / 2.0);
  // Two letters are short enough for the floor of 10 frames to apply. That is 10 / 25 = 0.4 s, and
  // at a speed of 1 / 0.4 = 2.5 it becomes 0.16 s.
  TTSRequest tiny("Hi", "x", "default", "wav", 1.0 / 0.4);
  EXPECT_DOUBLE_EQ(*adapter->generation_options(tiny, *omni_).duration_s, 10 / 25.0 * 0.4);
}

TEST_F(PolyglotSpeech, OmniVoiceBatchesShareClonePromptsAndCheckTheirRequests) {
  auto adapter = omni();
  const std::string clip = clip_.string();
  // The first two share clip and text and the third only the clip, so the checks below show that
  // both together decide whether a clone prompt is reused.
  const std::vector<TTSRequest> three = {
      polyglot_request({.reference_audio_path = clip, .reference_text = "Hi."}),
      polyglot_request({.reference_audio_path = clip, .reference_text = "Hi."}),
      polyglot_request({.reference_audio_path = clip, .reference_text = "Hello."})};
  const TTSSegmentResult result = adapter->generate_segments(three);
  EXPECT_EQ(result.execution, "native");
  EXPECT_EQ(result.results.size(), 3u);
  ASSERT_EQ(omni_->batches.size(), 1u);
  const auto& tokens = *omni_->batches[0].ref_tokens;
  ASSERT_EQ(tokens.size(), 3u);
  // The entries are pointers, so equal means the same object: the clip was prepared once for both
  // requests.
  EXPECT_EQ(tokens[0], tokens[1]);
  EXPECT_NE(tokens[0], tokens[2]);
  // All three speak at speed 1, so there is no list of durations at all, not a list of absent
  // ones.
  EXPECT_FALSE(omni_->batches[0].duration_s);

  // Only the second clones: the lists hold absent entries for the first.
  adapter->generate_segments(
      {polyglot_request(),
       polyglot_request({.reference_audio_path = clip, .reference_text = "Hi."}, 2.0)});
  // One request that needs a list is enough to create it, and it then has an entry for each
  // request so that its positions match those of the texts.
  const auto& mixed = omni_->batches.back();
  ASSERT_TRUE(mixed.ref_tokens && mixed.ref_text && mixed.duration_s);
  EXPECT_EQ((*mixed.ref_tokens)[0], nullptr);
  EXPECT_EQ((*mixed.ref_text)[0], std::nullopt);
  EXPECT_EQ((*mixed.duration_s)[0], std::nullopt);
  EXPECT_TRUE((*mixed.duration_s)[1]);

  // An empty batch is no error and still reports the native road.
  EXPECT_EQ(adapter->generate_segments({}).execution, "native");
  // Taken after the model is loaded. The comparison at the end shows that the refused batches,
  // among them the one naming other/omni, caused no load.
  const std::size_t loads = loads_.size();
  // These are mistakes of the caller and come as std::invalid_argument, not as an OndaraError with
  // a status. An empty result means that the batch was accepted.
  const auto invalid = [&](const std::vector<TTSRequest>& batch) -> std::string {
    try {
      adapter->generate_segments(batch);
    } catch (const std::invalid_argument& error) {
      return error.what();
    }
    return "";
  };
  EXPECT_EQ(invalid({polyglot_request(), polyglot_request({.model_ref = "other/omni"})}),
            "OmniVoice batch generation requires one model_ref.");
  // 32 is also what an absent step count turns into, yet the batch is refused: steps are compared
  // as requested, before defaults are filled in.
  EXPECT_EQ(invalid({polyglot_request(), polyglot_request({.steps = 32})}),
            "OmniVoice batch generation requires shared steps and CFG.");
  // Model references are compared after the default is filled in, so naming cfg/omni and naming
  // nothing agree.
  EXPECT_EQ(invalid({polyglot_request({.model_ref = "cfg/omni"}), polyglot_request()}), "");
  EXPECT_EQ(
      code_of([&] {
        // One bad description fails the whole batch here; nothing is returned for the good request
        // beside it.
        adapter->generate_segments({polyglot_request(), polyglot_request({.instructions = "x y"})});
      }),
      "omnivoice_cues_unsupported");
  // Set last, because it stays in force and would spoil the batches above. Two texts now bring
  // back one result, and the adapter must report that instead of pairing results with the wrong
  // texts.
  omni_->short_by = 1;
  EXPECT_EQ(code_of([&] {
              adapter->generate_segments({polyglot_request(), polyglot_request()});
            }),
            "generation_failed");
  EXPECT_EQ(loads_.size(), loads);
}

}  // namespace
}  // namespace ondara::sidecar::adapters
