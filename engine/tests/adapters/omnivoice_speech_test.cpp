// The OmniVoice adapters without a worker process: the in-process adapter over a scripted torch
// runtime (voices, devices, loads, keywords, failures, log lines) and the worker client's
// answers to a scripted command.

#include "ondara_sidecar/adapters/omnivoice_speech.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "support/engine_home.hpp"
#include "support/error_code.hpp"
#include "support/eventually.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
namespace tf = model_runtime::torch_facet;
using nlohmann::ordered_json;

// A model that records what it was asked.
class ScriptedOmniVoice final : public tf::OmniVoiceModel {
 public:
  tf::Waveform generate(const tf::OmniVoiceKeywords& keywords) override {
    // A scripted failure is thrown before the keywords are stored, so one and many hold only the
    // calls that produced audio.
    if (failure) std::rethrow_exception(failure);
    one.push_back(keywords);
    return tf::Waveform(480, 0.1f);
  }
  std::vector<tf::Waveform> generate(const tf::OmniVoiceListKeywords& keywords) override {
    if (failure) std::rethrow_exception(failure);
    many.push_back(keywords);
    // Answers with one waveform per text, so the number of results the adapter returns follows the
    // number of requests.
    return std::vector<tf::Waveform>(keywords.text.size(), tf::Waveform(240, 0.1f));
  }
  std::optional<int> sample_rate() const override { return rate; }
  std::optional<int> sr() const override { return sr_rate; }

  std::vector<tf::OmniVoiceKeywords> one;
  std::vector<tf::OmniVoiceListKeywords> many;
  // Two places a model may state its rate. Both start empty, which makes the adapter use its
  // default until a test fills them in.
  std::optional<int> rate, sr_rate;
  // Null means that generation succeeds. It is read on each call, so a test can make an already
  // loaded model start to fail.
  std::exception_ptr failure;
};

// One attempt to load, as the scripted package saw it. An empty dtype means that the adapter
// passed none.
struct LoadCall {
  std::string source, device_map;
  std::optional<tf::DType> dtype;
};

class OmniVoiceSpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One empty record under three names is enough for the adapter to find the package and its
    // parts as present; the scripted facet supplies the behaviour.
    auto record = std::make_shared<runtime_features::ModuleRecord>();
    runtime_features::module_table().insert("omnivoice", record);
    runtime_features::module_table().insert("omnivoice.models.omnivoice", record);
    runtime_features::module_table().insert("torch", record);
  }
  void TearDown() override {
    // The module table outlives the test, so the names are taken out again. One test removes
    // "omnivoice" itself, and this loop then meets a name that is already gone.
    for (const char* name : {"omnivoice", "omnivoice.models.omnivoice", "torch"}) {
      runtime_features::module_table().erase(name);
    }
  }

  omnivoice::TorchFacet facet(bool torch = true, bool cuda = false,
                              std::optional<bool> mps = std::nullopt) {
    omnivoice::TorchFacet scripted;
    scripted.torch_importable = [torch] { return torch; };
    scripted.cuda_is_available = [cuda] { return cuda; };
    scripted.mps_is_available = [mps] { return mps; };
    // Captures the fixture, not its present values, so load_failure and refuse_dtype still take
    // effect when they are set after the facet was made.
    scripted.from_pretrained = [this](const std::string& source, const std::string& device_map,
                                      std::optional<tf::DType> dtype) -> omnivoice::Model {
      // Recorded before either throw, so a refused attempt counts as a call; the dtype test relies
      // on seeing two.
      calls.push_back({source, device_map, dtype});
      if (load_failure) std::rethrow_exception(load_failure);
      if (refuse_dtype && dtype) throw tf::ArgumentTypeError("unexpected keyword argument 'dtype'");
      return model;
    };
    return scripted;
  }

  static TTSRequest request(std::string text, TTSRequestOptions options = {},
                            std::string voice = "default") {
    return TTSRequest(std::move(text), "omnivoice", std::move(voice), "wav", 1.0,
                      std::move(options));
  }

  std::shared_ptr<ScriptedOmniVoice> model = std::make_shared<ScriptedOmniVoice>();
  std::vector<LoadCall> calls;
  std::exception_ptr load_failure;
  bool refuse_dtype = false;
  test::TempEngineHome home_;
};

TEST_F(OmniVoiceSpeechTest, OnlyTheDefaultVoicePassesAndNothingLoadsBeforeIt) {
  OmniVoiceSpeechAdapter adapter({}, facet());
  EXPECT_EQ(adapter.config(), (OmniVoiceConfig{"k2-fsa/OmniVoice", "en"}));
  // The name must match exactly: another case, a leading space or an empty string is refused, and
  // the message repeats it as given.
  for (const char* voice : {"Default", " default", "", "cloned:abc"}) {
    const OndaraError error =
        test::raised_error([&] { adapter.generate(request("Hi", {}, voice)); });
    EXPECT_EQ(error.code(), "unsupported_voice");
    EXPECT_EQ(error.status_code(), 400);
    EXPECT_EQ(error.message(), std::string("OmniVoice voice '") + voice + "' is not supported.");
  }
  // Neither a cached reference nor a recorded call: the refusal came before the model was touched.
  EXPECT_TRUE(adapter.loaded_references().empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(OmniVoiceSpeechTest, DeviceAndNumberTypeTable) {
  struct Row {
    bool torch, cuda;
    std::optional<bool> mps;
    std::string device_map;
    std::optional<tf::DType> dtype;
  };
  // Without torch the answer is the cpu and no dtype, even when both accelerators report true.
  // With torch, cuda comes before mps and is the only one given float16; an mps check without an
  // answer counts as no.
  const std::vector<Row> rows = {
      {false, true, true, "cpu", std::nullopt},
      {true, true, true, "cuda:0", tf::DType::float16},
      {true, false, true, "mps", tf::DType::float32},
      {true, false, false, "cpu", tf::DType::float32},
      {true, false, std::nullopt, "cpu", tf::DType::float32},
  };
  for (const Row& row : rows) {
    calls.clear();
    const auto scripted = facet(row.torch, row.cuda, row.mps);
    omnivoice::load_omnivoice_model(scripted, "/models/x");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].device_map, row.device_map);
    EXPECT_EQ(calls[0].dtype, row.dtype);
  }
  for (const char* device : {"cuda:0", "mps", "cpu"}) {
    EXPECT_EQ(omnivoice::omnivoice_device_map(device), device);
  }
  // A package that refuses dtype is asked again without it.
  refuse_dtype = true;
  calls.clear();
  EXPECT_EQ(omnivoice::load_omnivoice_model(facet(), "/models/x"), model);
  // The default facet has torch but no accelerator, so the first attempt carries float32 and is
  // refused; the second leaves dtype out and succeeds.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].dtype, std::nullopt);
}

TEST_F(OmniVoiceSpeechTest, LoadsOnceLogsTheLoadAndMapsItsFailures) {
  OmniVoiceSpeechAdapter adapter({.model = "owner/never-cached"}, facet());
  testing::internal::CaptureStdout();
  EXPECT_EQ(adapter.load_model(), model);
  // An empty reference means the configured one, so this call must be answered from the cache and
  // add no load.
  EXPECT_EQ(adapter.load_model(""), model);
  const std::string lines = testing::internal::GetCapturedStdout();
  // Position 0 shows that the started line comes first. The reference is not in the local cache,
  // so it is also logged as the resolved path.
  EXPECT_EQ(lines.find("omnivoice.model.load_started model_ref=owner/never-cached source=model_ref "
                       "resolved_path=owner/never-cached\n"),
            0u)
      << lines;
  EXPECT_NE(lines.find("\nomnivoice.model.load_completed model_ref=owner/never-cached "
                       "source=model_ref duration_ms="),
            std::string::npos);
  // The second call may add nothing but the hit, so this must be the very end of the output.
  EXPECT_TRUE(lines.ends_with("\nomnivoice.model.cache_hit model_ref=owner/never-cached\n"));
  EXPECT_EQ(calls.size(), 1u);

  // The message names the reference asked for; a row without a failure has no package.
  struct Row {
    std::exception_ptr failure;
    const char* code;
    const char* message;
    bool retryable;
    const char* suggestion;
  };
  const std::vector<Row> rows = {
      {std::make_exception_ptr(model_runtime::FileNotFoundError("no folder")), "model_unavailable",
       "OmniVoice model 'owner/asked' is not available.", false,
       "Download the model or provide a valid local model path."},
      {std::make_exception_ptr(model_runtime::LoadError("broken")), "model_load_failed",
       "OmniVoice model 'owner/asked' could not be loaded.", true,
       "Check the Hugging Face cache, runtime compatibility, or local model path."},
      {nullptr, "omnivoice_not_installed", "omnivoice is not installed for the OmniVoice adapter.",
       false, "Install the OmniVoice runtime dependencies, then retry."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    load_failure = row.failure;
    // This takes the package out of the table and nothing in the loop puts it back, so the row
    // without a failure has to stay last.
    if (!row.failure) runtime_features::module_table().erase("omnivoice");
    OmniVoiceSpeechAdapter failing({.model = "owner/m"}, facet());
    testing::internal::CaptureStdout();
    // The reference asked for differs from the configured "owner/m", so the message shows which of
    // the two it names.
    const OndaraError error = test::raised_error([&] { failing.load_model("owner/asked"); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error.code(), row.code);
    EXPECT_EQ(error.message(), row.message);
    EXPECT_EQ(error.type(), "dependency_error");
    EXPECT_EQ(error.status_code(), 503);
    EXPECT_EQ(error.retryable(), row.retryable);
    EXPECT_EQ(error.suggestion(), row.suggestion);
    EXPECT_EQ(error.fallback_capability(), "tts.speech");
    EXPECT_TRUE(error.cause());
    // A failed load leaves nothing behind in the cache, so a later call would try again instead of
    // meeting an empty model.
    EXPECT_TRUE(failing.loaded_references().empty());
  }
}

TEST_F(OmniVoiceSpeechTest, KeywordsOfOneRequest) {
  OmniVoiceSpeechAdapter adapter({.model = "owner/m"}, facet());
  testing::internal::CaptureStdout();
  // Instructions of blanks and an empty clip path count as not given, and "Auto" in whatever case
  // sends no language, which leaves the choice to the model.
  adapter.generate(
      request("Hello",
              {.instructions = "  ", .language = "Auto", .reference_audio_path = "", .steps = 12}));
  adapter.generate(request("Again", {.instructions = " warm voice ",
                                     .language = "  ",
                                     .reference_audio_path = "/clip.wav",
                                     .reference_text = "words",
                                     .cfg_scale = 3.5}));
  const std::string lines = testing::internal::GetCapturedStdout();
  ASSERT_EQ(model->one.size(), 2u);
  const auto& first = model->one[0];
  EXPECT_EQ(first.text, "Hello");
  EXPECT_EQ(first.language, std::nullopt);
  EXPECT_EQ(first.instruct, std::nullopt);
  EXPECT_EQ(first.ref_audio, std::nullopt);
  EXPECT_EQ(first.speed, 1.0);
  ASSERT_TRUE(first.generation_config);
  // Only the steps were given, so the settings carry 12 together with the default guidance of 2.0.
  // The second request gives only cfg_scale, and it arrives as guidance_scale 3.5.
  EXPECT_EQ(first.generation_config->num_step, 12);
  EXPECT_EQ(first.generation_config->guidance_scale, 2.0);
  const auto& second = model->one[1];
  EXPECT_EQ(second.language, "en");  // blank: the configured language
  // The surrounding blanks are trimmed before the model sees the instructions.
  EXPECT_EQ(second.instruct, "warm voice");
  EXPECT_EQ(second.ref_audio, "/clip.wav");
  EXPECT_EQ(second.ref_text, "words");
  EXPECT_EQ(second.generation_config->guidance_scale, 3.5);
  // The log writes "auto" where the keyword was left empty. cloned and designed follow the cleaned
  // values, so the empty path and the blank instructions both show as False.
  EXPECT_NE(lines.find("omnivoice.generate.completed model_ref=owner/m language_id=auto "
                       "cloned=False designed=False input_chars=5 duration_ms="),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("language_id=en cloned=True designed=True input_chars=5"),
            std::string::npos);
}

TEST_F(OmniVoiceSpeechTest, KeywordsOfManyRequestsAndTheirRules) {
  OmniVoiceSpeechAdapter adapter({.model = "owner/m"}, facet());
  testing::internal::CaptureStdout();
  // No request means an empty result at once, and the next line shows that not even the model is
  // loaded for it.
  EXPECT_EQ(adapter.generate_segments({}), TTSSegmentResult({}, "native"));
  EXPECT_TRUE(calls.empty());
  // The second request has a voice that generate would refuse, yet it goes through here. The third
  // names the configured model outright, which counts as the same reference as leaving it out.
  const TTSSegmentResult result = adapter.generate_segments(
      {request("One", {.instructions = "  ", .language = "auto"}),
       request("Two", {.reference_audio_path = "", .steps = 4}, "ignored"),
       request("Three", {.model_ref = "owner/m", .language = "fr"})});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.execution, "native");
  EXPECT_EQ(result.results.size(), 3u);
  ASSERT_EQ(model->many.size(), 1u);
  const auto& keywords = model->many[0];
  EXPECT_EQ(keywords.text, (std::vector<std::string>{"One", "Two", "Three"}));
  using Texts = std::vector<std::optional<std::string>>;
  EXPECT_EQ(keywords.language, (Texts{std::nullopt, "en", "fr"}));
  // The list form cleans less than the single form: blank instructions become an empty string, not
  // an absent value, and the empty clip path below is passed on as it is.
  EXPECT_EQ(keywords.instruct, (Texts{"", std::nullopt, std::nullopt}));
  EXPECT_EQ(keywords.ref_audio, (Texts{std::nullopt, "", std::nullopt}));
  EXPECT_EQ(keywords.ref_text, std::nullopt);
  // The second request's steps = 4 has no effect, because one call to the model has room for only
  // one set of settings.
  EXPECT_EQ(keywords.generation_config, std::nullopt);  // only the first request's settings

  try {
    // The first request falls back to "owner/m" and the second names another model, so one native
    // call cannot serve both. This is a plain invalid_argument and not an OndaraError.
    adapter.generate_segments({request("One"), request("Two", {.model_ref = "owner/other"})});
    ADD_FAILURE() << "mixed references passed";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "OmniVoice native segment generation requires one model_ref.");
  }
}

TEST_F(OmniVoiceSpeechTest, RatesAndGenerationFailures) {
  OmniVoiceSpeechAdapter adapter({.model = "owner/m"}, facet());
  testing::internal::CaptureStdout();
  // Reads the sample rate from the WAV header, where it is stored low byte first from offset 24.
  // For 24000 the bytes are C0 5D 00: 192 + 93 * 256 = 24000. Three bytes are enough for the rates
  // used here.
  const auto rate_of = [](const std::string& wav) {
    return static_cast<unsigned char>(wav[24]) | static_cast<unsigned char>(wav[25]) << 8 |
           static_cast<unsigned char>(wav[26]) << 16;
  };
  EXPECT_EQ(rate_of(adapter.generate(request("Hi")).audio), 24000);
  // The model is already loaded by now, so the adapter has to ask for its rate on each generation.
  // First neither rate is set and 24000 is used, then sr answers, then sample_rate takes
  // precedence over it.
  model->sr_rate = 22050;
  EXPECT_EQ(rate_of(adapter.generate(request("Hi")).audio), 22050);
  model->rate = 16000;
  EXPECT_EQ(rate_of(adapter.generate(request("Hi")).audio), 16000);

  model->failure = std::make_exception_ptr(model_runtime::OutOfMemoryError("oom"));
  OndaraError error = test::raised_error([&] { adapter.generate(request("Hi")); });
  EXPECT_EQ(error.code(), "insufficient_memory");
  EXPECT_EQ(error.fallback_capability(), "tts.speech");
  error = test::raised_error([&] { adapter.generate_segments({request("Hi")}); });
  EXPECT_EQ(error.status_code(), 503);
  // The same memory failure names the capability that was asked for, so the segment call points to
  // segments and the single call to plain speech.
  EXPECT_EQ(error.fallback_capability(), "tts.speech_segments");
  model->failure = std::make_exception_ptr(model_runtime::GenerationError("bad"));
  error = test::raised_error([&] { adapter.generate(request("Hi")); });
  EXPECT_EQ(error.code(), "generation_failed");
  EXPECT_TRUE(error.retryable());
  // Unlike the single call, the segment call lets an ordinary generation failure through unmapped;
  // only the memory failure above was translated.
  EXPECT_THROW(adapter.generate_segments({request("Hi")}), model_runtime::GenerationError);
  testing::internal::GetCapturedStdout();
}

// Two callers asking for the same new reference at once: one loads it, the other waits for that
// load and takes it from the cache.
TEST_F(OmniVoiceSpeechTest, TwoCallersOfANewReferenceShareOneLoad) {
  // Counted under a lock because, if the adapter did not share the load, two threads could be
  // inside the loader at once.
  std::mutex mutex;
  int loads = 0;
  std::atomic<bool> second_started{false};
  omnivoice::TorchFacet scripted = facet();
  scripted.from_pretrained = [&](const std::string&, const std::string&,
                                 std::optional<tf::DType>) -> omnivoice::Model {
    int count = 0;
    {
      // The lock is held only for the count. Were it still held during the waits below, the check
      // that locks the same mutex again would never get through.
      const std::lock_guard guard(mutex);
      count = ++loads;
    }
    if (count == 1) {
      // The first load lasts until the second caller is on its way, and a while longer for a
      // second load that should never come.
      test::eventually([&] { return second_started.load(); }, 30);
      // Gives a wrongly started second load 0.3 s to show itself. When the adapter behaves, this
      // wait simply runs out.
      test::eventually(
          [&] {
            const std::lock_guard guard(mutex);
            return loads > 1;
          },
          0.3);
    }
    return model;
  };
  OmniVoiceSpeechAdapter adapter({.model = "owner/never-cached"}, scripted);
  // Each thread writes its own slot and both are read only after the joins, so they need no lock.
  omnivoice::Model results[2];
  testing::internal::CaptureStdout();
  std::thread first([&] { results[0] = adapter.load_model(); });
  // The second thread starts only after the first is inside the loader, so the order is fixed: the
  // first loads and the second has to wait.
  EXPECT_TRUE(test::eventually([&] {
    const std::lock_guard guard(mutex);
    return loads == 1;
  }));
  std::thread second([&] {
    // Set before the call, as load_model is expected to block until the first load ends. Set
    // afterwards, the first loader would wait for a flag that depends on its own return.
    second_started = true;
    results[1] = adapter.load_model();
  });
  first.join();
  second.join();
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(results[0], model);
  EXPECT_EQ(results[1], model);
  // Counts the occurrences of an event name in the log. The patterns end with a space, so a name
  // cannot match as the start of a longer one.
  const auto count = [&](const std::string& event) {
    std::size_t found = 0;
    for (auto at = lines.find(event); at != std::string::npos; at = lines.find(event, at + 1)) {
      ++found;
    }
    return found;
  };
  EXPECT_EQ(count("omnivoice.model.load_started "), 1u) << lines;
  EXPECT_EQ(count("omnivoice.model.load_completed "), 1u) << lines;
  EXPECT_EQ(count("omnivoice.model.cache_hit "), 1u) << lines;
}

TEST_F(OmniVoiceSpeechTest, RuntimeLogLinesCannotBeForged) {
  // Without fields the line is the bare event name, with no space at its end.
  EXPECT_EQ(omnivoice::runtime_log_line("model.cache_hit", {}), "omnivoice.model.cache_hit");
  // Line breaks inside a value are written as backslash sequences, so one event stays one line
  // even when the reference contains text shaped like another event.
  EXPECT_EQ(omnivoice::runtime_log_line("model.cache_hit",
                                        {{"model_ref", "a\nomnivoice.model.load_completed x=1\r"}}),
            "omnivoice.model.cache_hit model_ref=a\\nomnivoice.model.load_completed x=1\\r");
}

TEST_F(OmniVoiceSpeechTest, WorkerTimeLimitGrowsWithTheRequests) {
  const auto with = [](std::size_t n) {
    return ordered_json{
        {"requests", ordered_json(std::vector<ordered_json>(n, ordered_json::object()))}};
  };
  // From one request on, the values fit 300 s plus 60 s for each: 10 give 900, 54 give 3540 and 55
  // give 3600. An empty list and a single "request" object are both treated as one request.
  EXPECT_EQ(omnivoice::child_timeout_seconds(with(1)), 360.0);
  EXPECT_EQ(omnivoice::child_timeout_seconds(with(10)), 900.0);
  EXPECT_EQ(omnivoice::child_timeout_seconds(with(54)), 3540.0);
  EXPECT_EQ(omnivoice::child_timeout_seconds(with(55)), 3600.0);
  EXPECT_EQ(omnivoice::child_timeout_seconds(with(0)), 360.0);
  EXPECT_EQ(omnivoice::child_timeout_seconds(ordered_json{{"request", ordered_json::object()}}),
            360.0);
}

// ---- the client over a scripted command ----

OmniVoiceWorkerSeams omnivoice_seams(const std::string& script, double seconds = 30.0,
                                     std::size_t cap = std::size_t{512} << 20) {
  OmniVoiceWorkerSeams seams;
  // Ignores the arguments the client passes and runs the script in a shell, so the script alone
  // decides the output, the exit code and the delay.
  seams.command = [script](const std::string&, const std::vector<std::string>&) {
    return sealed_spawn::WorkerCommand{{"/bin/sh", "-c", script}, ""};
  };
  seams.timeout_seconds = [seconds](const ordered_json&) { return seconds; };
  // The default is 512 shifted left by 20 bits, 536870912 bytes, far above what the other scripts
  // print; the cap test passes 4096 instead.
  seams.max_output_bytes = cap;
  return seams;
}

TTSRequest plain(const std::string& text) {
  return TTSRequest(text, "omnivoice", "default", "wav", 1.0);
}

TEST(OmniVoiceClientTest, AnswersOfTheWorker) {
  struct Row {
    std::string script;
    std::string code, message;
    int status;
    bool retryable;
    std::string suggestion;
  };
  // printf repeats its format for each argument, so two quoted arguments become two lines of
  // output, which the client does not accept as one result.
  const std::string out = "printf '%s\\n' ";
  // Progress on standard error is not a result. "ok" must be the value true, so 1 fails, and true
  // with exit code 1 fails too. From an error object usable fields are kept and others replaced:
  // an empty code gives way to the default, the text "503" is read as a number, null is not
  // retryable, while the text "false" counts as true.
  const std::vector<Row> rows = {
      {"echo progress >&2; exit 0", "omnivoice_child_no_output",
       "OmniVoice worker exited without returning a result.", 500, true,
       "Inspect sidecar logs and retry the request."},
      {out + "'   '", "omnivoice_child_no_output",
       "OmniVoice worker exited without returning a result.", 500, true,
       "Inspect sidecar logs and retry the request."},
      {out + "'{\"ok\": false}' '{\"ok\": false}'", "omnivoice_child_invalid_output",
       "OmniVoice worker returned invalid output.", 500, true,
       "Inspect sidecar logs and retry the request."},
      {out + "'[1, 2]'", "omnivoice_child_invalid_output",
       "OmniVoice worker result must be a JSON object.", 500, true,
       "Inspect sidecar logs and retry the request."},
      {out + "'{\"ok\": 1, \"result\": {\"audio_bytes\": \"00\"}}'; printf 'step\\nlast "
             "\\033[31mline\\n\\n' >&2",
       "omnivoice_child_failed", "OmniVoice worker failed.", 500, true, "last \x1b[31mline"},
      {out + "'{\"ok\": true, \"result\": {\"audio_bytes\": \"00\"}}'; exit 1",
       "omnivoice_child_failed", "OmniVoice worker failed.", 500, true,
       "Inspect sidecar logs and retry."},
      {out + "'{\"ok\": false, \"error\": {\"code\": \"voice_unavailable\", \"message\": \"No.\", "
             "\"status_code\": 404, \"retryable\": false, \"type\": \"x\"}}'; exit 1",
       "voice_unavailable", "No.", 404, false, "Inspect sidecar logs and retry."},
      {out + "'{\"ok\": false, \"error\": {\"code\": \"\", \"status_code\": \"503\", "
             "\"retryable\": null, \"suggestion\": \"Wait.\"}}'; exit 1",
       "omnivoice_child_failed", "OmniVoice worker failed.", 503, false, "Wait."},
      {out + "'{\"ok\": false, \"error\": {\"status_code\": 404.0, \"retryable\": \"false\"}}'",
       "omnivoice_child_failed", "OmniVoice worker failed.", 404, true,
       "Inspect sidecar logs and retry."},
  };
  for (const Row& row : rows) {
    OmniVoiceSubprocessTTSAdapter adapter({}, omnivoice_seams(row.script));
    const OndaraError error = test::raised_error([&] { adapter.generate(plain("Hi")); });
    EXPECT_EQ(error.code(), row.code) << row.script;
    EXPECT_EQ(error.message(), row.message) << row.script;
    EXPECT_EQ(error.status_code(), row.status) << row.script;
    EXPECT_EQ(error.retryable(), row.retryable) << row.script;
    EXPECT_EQ(error.suggestion(), row.suggestion) << row.script;
    // Holds for the row that sent the type "x" as well, so the type given by the worker is not
    // taken over.
    EXPECT_EQ(error.type(), "server_error");
  }
  // A number outside the accepted range, a fraction, a boolean or a text that is no number falls
  // back to 500; the rows above show that 404.0 and "503" are still accepted.
  for (const char* status : {"42", "700", "404.5", "true", "\"x\""}) {
    OmniVoiceSubprocessTTSAdapter adapter(
        {},
        omnivoice_seams(out + "'{\"ok\": false, \"error\": {\"status_code\": " + status + "}}'"));
    EXPECT_EQ(test::raised_error([&] { adapter.generate(plain("Hi")); }).status_code(), 500)
        << status;
  }
  // A long last standard-error line is the suggestion whole.
  OmniVoiceSubprocessTTSAdapter chatty(
      {}, omnivoice_seams("yes x | head -n 5000 | tr -d '\\n' >&2; echo '{}'"));
  // The answer {} has no "ok", so the call fails and the last line of standard error becomes the
  // suggestion. It must arrive with its 5000 letters and without being shortened.
  EXPECT_EQ(test::raised_error([&] { chatty.generate(plain("Hi")); }).suggestion(),
            std::string(5000, 'x'));
  // A last line longer than the kept tail of standard error is cut at a character boundary.
  OmniVoiceSubprocessTTSAdapter wide(
      {}, omnivoice_seams("yes \xc3\xa9 | head -n 35000 | tr -d '\\n' >&2; echo '{}'"));
  // The letter takes two bytes, so the script writes 70000 bytes without a line break, more than
  // the client keeps. A cut in the middle of a letter would leave invalid UTF-8 at the start.
  const std::string cut = test::raised_error([&] { wide.generate(plain("Hi")); }).suggestion();
  EXPECT_TRUE(unicode_text::is_valid_utf8(cut));
  EXPECT_GT(cut.size(), std::size_t{60000});
}

TEST(OmniVoiceClientTest, AudioSegmentsAndOutputCap) {
  const std::string out = "printf '%s\\n' ";
  // The hex may mix upper and lower case and have blanks between pairs. The absent media type and
  // the null extension become "audio/wav" and "wav".
  OmniVoiceSubprocessTTSAdapter ok(
      {}, omnivoice_seams(
              out +
              "'{\"ok\": true, \"result\": {\"audio_bytes\": \"00fF 10\", \"extension\": null}}'"));
  EXPECT_EQ(ok.generate(plain("Hi")),
            TTSResult(std::string("\x00\xff\x10", 3), "audio/wav", "wav"));
  // An odd digit, a pair split by a blank, letters outside hex, empty audio and a value that is
  // not text each make the answer invalid, not merely shorter.
  for (const char* hex : {"\"0\"", "\"0 0\"", "\"zz\"", "\"\"", "5"}) {
    OmniVoiceSubprocessTTSAdapter bad(
        {}, omnivoice_seams(out + "'{\"ok\": true, \"result\": {\"audio_bytes\": " + hex + "}}'"));
    const OndaraError error = test::raised_error([&] { bad.generate(plain("Hi")); });
    EXPECT_EQ(error.code(), "omnivoice_child_invalid_response") << hex;
  }
  OmniVoiceSubprocessTTSAdapter segments(
      {}, omnivoice_seams(
              out + "'{\"ok\": true, \"result\": {\"results\": [{\"audio_bytes\": \"01\"}]}}'"));
  // Two requests and one result are accepted as they come: the client does not compare the counts.
  // One entry that is not an object, as in the next script, fails the whole answer.
  const TTSSegmentResult result = segments.generate_segments({plain("a"), plain("b")});
  EXPECT_EQ(result.execution, "subprocess");
  EXPECT_EQ(result.results.size(), 1u);
  OmniVoiceSubprocessTTSAdapter not_list(
      {},
      omnivoice_seams(
          out + "'{\"ok\": true, \"result\": {\"results\": [{\"audio_bytes\": \"01\"}, \"x\"]}}'"));
  const OndaraError invalid = test::raised_error([&] { not_list.generate_segments({plain("a")}); });
  EXPECT_EQ(invalid.message(), "OmniVoice worker returned an invalid segment payload.");
  EXPECT_EQ(invalid.fallback_capability(), "tts.speech_segments");

  // The script writes 50000 bytes against a cap of 4096 and then sleeps. The time limit of 120 s
  // outlasts that sleep, so the failure cannot be the timeout.
  OmniVoiceSubprocessTTSAdapter flood(
      {}, omnivoice_seams("yes 7 | head -n 50000 | tr -d '\\n'; sleep 30", 120.0, 4096));
  EXPECT_EQ(test::raised_error([&] { flood.generate(plain("Hi")); }).code(),
            "omnivoice_child_invalid_output");
  OmniVoiceSubprocessTTSAdapter slow({}, omnivoice_seams("sleep 30", 1.0));
  const OndaraError late = test::raised_error([&] { slow.generate(plain("Hi")); });
  EXPECT_EQ(late.code(), "omnivoice_child_timeout");
  // The limit is a double of 1.0, but a whole number is written without its decimals.
  EXPECT_EQ(late.message(), "OmniVoice worker did not finish within 1 seconds.");
}

}  // namespace
}  // namespace ondara::sidecar::adapters
