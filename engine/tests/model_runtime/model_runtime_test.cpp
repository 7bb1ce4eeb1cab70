// The model runtime: snapshot loading, memory counters and the espeak-ng speech models.

#include "model_runtime/model_runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model_runtime/recognition.hpp"
#include "model_runtime/speech_families.hpp"
#include "model_runtime/speech_voice.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"
#include "support/speech_fixtures.hpp"
#include "support/stand_in_speech.hpp"

namespace ondara::model_runtime {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& file, std::size_t count) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(count, 'w');
}

// GoogleTest builds a new fixture for each test, so each one gets its own temporary home and
// snapshot folders cannot collide between tests.
class ModelRuntimeTest : public ::testing::Test {
 protected:
  // The cache counter outlives a single test; clearing it here removes what models dropped by
  // earlier tests left in it.
  void SetUp() override { clear_cache(); }

  fs::path folder(const std::string& name) { return home_.root() / name; }

  test::TempEngineHome home_;
};

TEST_F(ModelRuntimeTest, LoadedModelsCountTheirWeightsUntilDroppedThenTheCacheUntilCleared) {
  const fs::path model = folder("model");
  test::write_text(model / "config.json", R"({"sample_rate": 24000})");
  write_bytes(model / "model.safetensors", 1000);
  write_bytes(model / "speech_tokenizer" / "tokenizer.safetensors", 24);
  write_bytes(model / "README.md", 5000);  // not a weight file
  // Baselines are taken before the first load, so the checks below work on differences and do not
  // depend on what the process already holds.
  const std::int64_t active = get_active_memory();
  const std::int64_t cache = get_cache_memory();

  auto first = load_model(model);
  EXPECT_TRUE(is_loaded());
  // 1000 + 24 = 1024: weight files in subfolders count, the 5000 bytes of README.md do not.
  EXPECT_EQ(first->weight_bytes(), 1024);
  EXPECT_EQ(first->config()["sample_rate"], 24000);
  // Loading the same folder again gives a separate model with its own weights, so the active count
  // becomes 2 * 1024 = 2048 and not 1024.
  auto second = load_model(model);
  EXPECT_EQ(get_active_memory(), active + 2048);
  EXPECT_GE(get_peak_memory(), active + 2048);

  // A second owner of the first model: memory is released with the last reference, not with the
  // first reset.
  auto shared = first;
  first.reset();
  EXPECT_EQ(get_active_memory(), active + 2048);  // still referenced
  shared.reset();
  EXPECT_EQ(get_active_memory(), active + 1024);
  // Dropped weights move from the active counter to the cache counter, 1024 bytes per model,
  // rather than vanishing.
  EXPECT_EQ(get_cache_memory(), cache + 1024);
  second.reset();
  EXPECT_EQ(get_cache_memory(), cache + 2048);
  // The peak keeps its high mark although both models are gone by now.
  EXPECT_GE(get_peak_memory(), active + 2048);

  clear_cache();
  EXPECT_EQ(get_cache_memory(), 0);
  EXPECT_EQ(get_active_memory(), active);
}

TEST_F(ModelRuntimeTest, RefusesSnapshotsThatCannotBeLoaded) {
  const struct {
    const char* name;
    // A null pointer and an empty object differ: the first leaves the file out, the second writes
    // a valid config so that the missing weights are the cause of the refusal.
    const char* config;  // null: no config.json
    bool weights;
  } cases[] = {
      {"no-config", nullptr, true},
      {"broken-config", "{\"sample_rate\": ", true},
      {"config-not-object", "[1, 2]", true},
      {"no-weights", "{}", false},
  };
  const std::int64_t active = get_active_memory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path model = folder(c.name);
    fs::create_directories(model);
    if (c.config) test::write_text(model / "config.json", c.config);
    if (c.weights) write_bytes(model / "weights.npz", 10);
    EXPECT_THROW(load_model(model), LoadError);
  }
  EXPECT_THROW(load_model(folder("missing")), LoadError);
  // A refused load must leave nothing behind in the active counter.
  EXPECT_EQ(get_active_memory(), active);
}

// ---- speech ----------------------------------------------------------------------------------

// A snapshot folder for the speech loaders: config.json (with `config` members) and weights.
fs::path speech_snapshot(const fs::path& folder, const nlohmann::json& config = {},
                         std::size_t weight_bytes = 64) {
  // The default argument is a JSON null, which would be written as the text null; it is replaced
  // by an empty object so that the loaders find a valid config.
  nlohmann::json full = config.is_object() ? config : nlohmann::json::object();
  test::write_text(folder / "config.json", full.dump());
  // The weight file goes where the config says, or to model.safetensors when it names none, so the
  // snapshot is complete for either kind of config.
  write_bytes(folder / full.value("weights", "model.safetensors"), weight_bytes);
  return folder;
}

// Drains the stream and checks that it held exactly one result. The checks are non-fatal, so an
// empty stream yields a default result and the caller's own expectations still run.
GenerationResult only_result(ResultStream stream) {
  std::optional<GenerationResult> first = stream.next();
  EXPECT_TRUE(first.has_value());
  EXPECT_FALSE(stream.next().has_value());
  return first ? std::move(*first) : GenerationResult{};
}

GenerationResult speak(SpeechModel& model, const std::string& text,
                       std::optional<std::string> voice = std::nullopt) {
  // Goes through the plain generate operation without streaming, which is why a single result can
  // be expected. An absent voice leaves the choice to the model.
  SpeechOptions options;
  options.text = text;
  options.voice = std::move(voice);
  return only_result(model.generate(SpeechOperation::generate, options));
}

// Root mean square, used as a loudness measure. For the samples 0.3 and -0.4 the squares add up to
// 0.25, the mean is 0.125 and the result about 0.354.
double rms(const std::vector<float>& audio) {
  // Without this an empty clip would divide by zero and give NaN instead of silence.
  if (audio.empty()) return 0;
  // The start value 0.0 makes the sum a double; an integer 0 would cut each partial sum down to a
  // whole number.
  const double sum = std::inner_product(audio.begin(), audio.end(), audio.begin(), 0.0);
  return std::sqrt(sum / static_cast<double>(audio.size()));
}

// A 2 s harmonic tone at `hz` (a buzz with a voice-like spectrum).
std::vector<float> tone(double hz, int rate) {
  std::vector<float> out(static_cast<std::size_t>(rate) * 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double value = 0;
    // Five harmonics, each weaker by its number. Their amplitudes add up to at most 1 + 1/2 + 1/3
    // + 1/4 + 1/5, about 2.28, so the factor 0.3 below keeps samples under 0.69 and clear of
    // clipping.
    for (int h = 1; h <= 5; ++h) value += std::sin(2 * M_PI * hz * h * t) / h;
    out[i] = static_cast<float>(0.3 * value);
  }
  return out;
}

using test::kStandInSentence;
using test::pitch_of;
using test::write_pcm16_wav;

// Adds loading by family name: each call writes a fresh snapshot with the given config members and
// hands it to the speech loader.
class SpeechRuntimeTest : public ModelRuntimeTest {
 protected:
  std::shared_ptr<SpeechModel> load(const std::string& family, const nlohmann::json& config = {}) {
    return load_speech_model(family,
                             speech_snapshot(folder(family + "-" + std::to_string(++n_)), config));
  }
  // Incremented before use, so the folders are named like qwen3_tts-1 and chatterbox-2, and two
  // models of one family in a test never share a config.
  int n_ = 0;
};

TEST_F(SpeechRuntimeTest, LoadingTellsMissingFilesFromBrokenSnapshots) {
  // A missing file and an unusable snapshot are reported by different exception types; the handler
  // that catches the error decides which outcome is compared.
  enum class Outcome { ok, file_not_found, load_error };
  const struct {
    const char* name;
    std::optional<std::string> config;   // absent: no config.json
    // Names the file put on disk, independently of what the config asks for. In
    // named-weights-missing the config wants big.safetensors while model.safetensors exists, so
    // the loader must not fall back to the default name.
    std::optional<std::string> weights;  // file written, absent: none
    Outcome outcome;
    const char* message_part;
  } cases[] = {
      {"ok-default-weights", "{}", "model.safetensors", Outcome::ok, ""},
      {"ok-named-weights", R"({"weights": "w/model-q8.safetensors"})", "w/model-q8.safetensors",
       Outcome::ok, ""},
      {"no-config", std::nullopt, "model.safetensors", Outcome::file_not_found, "config.json"},
      {"named-weights-missing", R"({"weights": "big.safetensors"})", "model.safetensors",
       Outcome::file_not_found, "big.safetensors"},
      {"default-weights-missing", "{}", std::nullopt, Outcome::file_not_found, "weight"},
      {"broken-json", R"({"weights": )", "model.safetensors", Outcome::load_error, ""},
      {"config-not-object", "[1]", "model.safetensors", Outcome::load_error, ""},
      {"weights-outside", R"({"weights": "../elsewhere.safetensors"})", "model.safetensors",
       Outcome::load_error, "inside"},
      {"weights-absolute", R"({"weights": "/etc/hostname"})", "model.safetensors",
       Outcome::load_error, "inside"},
      {"weights-not-text", R"({"weights": 3})", "model.safetensors", Outcome::load_error, ""},
      {"bad-rate", R"({"sample_rate": -1})", "model.safetensors", Outcome::load_error, ""},
      {"other-family", R"({"family": "chatterbox"})", "model.safetensors", Outcome::load_error,
       "chatterbox"},
      {"metal", R"({"metal_unavailable": true})", "model.safetensors", Outcome::load_error,
       "No Metal device available"},
  };
  // Holds for each round of the loop, because a model loaded in one round is dropped at the end of
  // its try block.
  const std::int64_t active = get_active_memory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path model = folder(c.name);
    fs::create_directories(model);
    if (c.config) test::write_text(model / "config.json", *c.config);
    if (c.weights) write_bytes(model / *c.weights, 100);
    try {
      auto loaded = load_speech_model("qwen3_tts", model);
      // Reached when loading did not throw, so a case that should have failed is reported here.
      EXPECT_EQ(c.outcome, Outcome::ok);
      EXPECT_EQ(loaded->family(), "qwen3_tts");
      EXPECT_EQ(get_active_memory(), active + 100);  // the weight file is accounted
    } catch (const FileNotFoundError& error) {
      EXPECT_EQ(c.outcome, Outcome::file_not_found) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
    } catch (const LoadError& error) {
      EXPECT_EQ(c.outcome, Outcome::load_error) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(load_speech_model("qwen3_tts", folder("no-such-folder")), FileNotFoundError);
  // A repository id is no existing folder either, and gives the same error as a missing path.
  EXPECT_THROW(load_speech_model("qwen3_tts", "mlx-community/not-a-folder"), FileNotFoundError);
  EXPECT_FALSE(speech_loader("omnivoice"));
  // This folder loaded without trouble as qwen3_tts in the first case, so the refusal comes from
  // the family, which has no speech loader.
  EXPECT_THROW(load_speech_model("omnivoice", folder("ok-default-weights")), LoadError);
  // Neither the failed loads nor the dropped models may leave weight bytes counted as active.
  EXPECT_EQ(get_active_memory(), active);
}

TEST_F(SpeechRuntimeTest, SpeaksNonSilentSpeechAtTheSnapshotsRate) {
  const struct {
    const char* family;
    // When the config gives no rate, 24000 is expected below; the trace message shows 0 for that
    // case.
    std::optional<int> rate;  // absent: config names none
  } cases[] = {{"qwen3_tts", std::nullopt},
               {"qwen3_tts", 22050},
               {"chatterbox", 24000},
               {"chatterbox", 22050}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.rate.value_or(0)));
    nlohmann::json config = nlohmann::json::object();
    if (c.rate) config["sample_rate"] = *c.rate;
    auto model = load(c.family, config);
    const int rate = c.rate.value_or(24000);
    EXPECT_EQ(model->sample_rate(), rate);
    const GenerationResult result = speak(*model, kStandInSentence);
    EXPECT_EQ(result.sample_rate, rate);
    // Samples divided by the rate give the duration, so the same limits of 1.5 and 8 seconds fit
    // both 22050 and 24000 Hz.
    const double seconds = static_cast<double>(result.audio.size()) / rate;
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 8.0);
    EXPECT_GT(rms(result.audio), 0.02);
    // A fatal assertion stops at the first sample out of range instead of reporting thousands of
    // them.
    for (float sample : result.audio) ASSERT_LE(std::fabs(sample), 1.0f);
    // The length has to follow the text: one short word takes less than a third of the sentence's
    // samples.
    EXPECT_LT(speak(*model, "Yes.").audio.size(), result.audio.size() / 3);
  }
}

TEST_F(SpeechRuntimeTest, PresetSpeakersSoundDifferentAndReferenceClipsSetThePitch) {
  auto model = load("qwen3_tts");
  const double ryan = pitch_of(speak(*model, kStandInSentence, "Ryan"));
  const double vivian = pitch_of(speak(*model, kStandInSentence, "Vivian"));
  // Voices are told apart by pitch ratio. With a lower voice at 100 Hz the higher one must exceed
  // 160 Hz, a gap well beyond the variation between calls.
  EXPECT_GT(vivian, ryan * 1.6);
  // Speaker names match regardless of case; the 10% margin absorbs the synthesizer's variation.
  EXPECT_NEAR(pitch_of(speak(*model, kStandInSentence, "ryan")), ryan, ryan * 0.1);
  EXPECT_GT(pitch_of(speak(*model, kStandInSentence, "Sohee")), ryan * 1.6);
  EXPECT_LT(pitch_of(speak(*model, kStandInSentence, "Uncle_Fu")), vivian / 1.6);

  for (double hz : {100.0, 140.0, 220.0}) {
    SCOPED_TRACE(hz);
    const fs::path clip = folder("ref-" + std::to_string(static_cast<int>(hz)) + ".wav");
    // The clip is recorded at 16000 Hz while the model speaks at its default rate, so the pitch
    // has to be carried over in hertz and not in samples.
    write_pcm16_wav(clip, tone(hz, 16000), 16000);
    SpeechOptions options;
    options.text = kStandInSentence;
    options.voice = "Vivian";  // the clip wins over the voice
    options.ref_audio = clip.string();
    const double spoken =
        pitch_of(only_result(model->generate(SpeechOperation::generate, options)));
    // For 140 Hz the spoken pitch may lie between 119 and 161 Hz. Vivian's own pitch cannot
    // satisfy all three clips, which shows that the clip decides.
    EXPECT_NEAR(spoken, hz, hz * 0.15);
  }
  SpeechOptions unreadable;
  unreadable.text = kStandInSentence;
  unreadable.ref_audio = folder("missing.wav").string();
  // The reference is opened during the generate call itself, so the error appears without pulling
  // a result from the stream.
  EXPECT_THROW(model->generate(SpeechOperation::generate, unreadable), GenerationError);
}

TEST_F(SpeechRuntimeTest, PitchEstimateFindsTheFundamental) {
  for (double hz : {80.0, 120.0, 200.0, 310.0}) {
    for (int rate : {16000, 24000}) {
      const auto estimate = detail::estimate_pitch_hz(tone(hz, rate), rate);
      ASSERT_TRUE(estimate.has_value()) << hz;
      // The 5% margin rules out octave errors, the usual slip of pitch estimators: for 80 Hz it
      // allows 76 to 84, so neither 40 nor 160 passes.
      EXPECT_NEAR(*estimate, hz, hz * 0.05);
    }
  }
  // One second of silence has no pitch, and the estimate is absent rather than 0.
  EXPECT_FALSE(detail::estimate_pitch_hz(std::vector<float>(24000, 0.0f), 24000).has_value());
}

TEST_F(SpeechRuntimeTest, LanguagesMapToEspeakVoices) {
  // Covers language names, plain codes, codes with a region after a hyphen or underscore, and
  // codes padded with spaces. For auto, a missing value or text that is no language the result is
  // English, so the path-like entry never reaches the synthesizer as a voice name.
  const struct {
    std::optional<std::string> in;
    const char* espeak;
  } cases[] = {{"English", "en"},   {"Chinese", "cmn"}, {"zh", "cmn"},  {"zh-CN", "cmn"},
               {"fr", "fr"},        {" de ", "de"},     {"auto", "en"}, {std::nullopt, "en"},
               {"../../etc", "en"}, {"Japanese", "ja"}, {"pt_BR", "pt"}};
  for (const auto& c : cases)
    EXPECT_EQ(detail::espeak_language(c.in), c.espeak) << c.in.value_or("-");

  auto model = load("qwen3_tts");
  SpeechOptions chinese;
  chinese.text = "你好，欢迎使用这个系统。";
  chinese.lang_code = "Chinese";
  // The mapped voice is also used for real here: Chinese text has to come out as audible sound.
  EXPECT_GT(rms(only_result(model->generate(SpeechOperation::generate, chinese)).audio), 0.02);
}

TEST_F(SpeechRuntimeTest, SpeedIsRecordedButNotApplied) {
  auto model = load("chatterbox");
  SpeechOptions options;
  options.text = kStandInSentence;
  const auto normal = only_result(model->generate(SpeechOperation::generate, options));
  // If the speed were applied, 2.0 would roughly halve the sample count, far outside the 5%
  // allowed below.
  options.speed = 2.0;
  const auto fast = only_result(model->generate(SpeechOperation::generate, options));
  // espeak-ng varies its voice a little from call to call; the length stays within a few percent
  EXPECT_NEAR(static_cast<double>(fast.audio.size()), static_cast<double>(normal.audio.size()),
              normal.audio.size() * 0.05);
}

TEST_F(SpeechRuntimeTest, StreamedGenerationComesInRecordsOfTheSameAudio) {
  auto model = load("qwen3_tts");
  SpeechOptions options;
  options.text = kStandInSentence;
  // The whole clip and the stream are two separate generations, so their lengths are compared with
  // a tolerance instead of sample by sample.
  const auto whole = only_result(model->generate(SpeechOperation::generate, options));
  EXPECT_GT(whole.token_count.value_or(0), 0);
  options.stream = true;
  ResultStream stream = model->generate(SpeechOperation::generate, options);
  std::size_t samples = 0;
  int records = 0;
  std::int64_t tokens = 0;
  while (auto record = stream.next()) {
    ++records;
    // At 24000 samples per second, 12000 samples are the half second that bounds a record; the
    // last one may be shorter.
    EXPECT_LE(record->audio.size(), 12000u);  // half a second each
    EXPECT_EQ(record->sample_rate, 24000);
    tokens += record->token_count.value_or(0);
    samples += record->audio.size();
  }
  EXPECT_GT(records, 2);
  EXPECT_NEAR(static_cast<double>(samples), static_cast<double>(whole.audio.size()),
              whole.audio.size() * 0.05);
  // Tokens run at 12 per second of audio, so a full record of 12000 samples stands for 6. The
  // tolerance equals the number of records because each may be off by one token through rounding.
  EXPECT_NEAR(static_cast<double>(tokens), samples * 12.0 / 24000, records);
}

TEST_F(SpeechRuntimeTest, SilentTailKnobFollowsSpeechWithSilentRecordsThenSound) {
  // Asks for eight silent records after the speech, which the index arithmetic below relies on.
  auto model = load("qwen3_tts", {{"silent_tail_chunks", 8}});
  SpeechOptions options;
  options.text = kStandInSentence;
  options.stream = true;
  ResultStream stream = model->generate(SpeechOperation::generate, options);
  std::vector<double> levels;
  while (auto record = stream.next()) levels.push_back(rms(record->audio));
  // Fatal, because the subtractions below are unsigned and would wrap around on a short list.
  ASSERT_GT(levels.size(), 10u);
  EXPECT_GT(levels.back(), 0.01);  // one audible record after the tail
  // The last record is audible, so the eight before it are the tail. With 20 records, indexes 11
  // to 18 must be exactly silent, 19 is the sound after the tail and 10 is the end of the speech.
  for (std::size_t i = levels.size() - 9; i < levels.size() - 1; ++i) EXPECT_EQ(levels[i], 0.0);
  EXPECT_GT(levels[levels.size() - 10], 0.0);
}

TEST_F(SpeechRuntimeTest, ModesCallTheirOperationsAndBatchesComeBackByIndex) {
  auto model = load("qwen3_tts");
  for (auto op : {SpeechOperation::generate, SpeechOperation::generate_custom_voice,
                  SpeechOperation::generate_voice_design, SpeechOperation::generate_voice_clone,
                  SpeechOperation::batch_generate}) {
    EXPECT_TRUE(model->has_operation(op));
  }
  SpeechOptions design;
  design.text = kStandInSentence;
  design.instruct = "A calm, deep narrator";
  EXPECT_GT(rms(only_result(model->generate(SpeechOperation::generate_voice_design, design)).audio),
            0.02);
  // The batch operation has its own method and options; asking for it through the single-text call
  // is refused, although has_operation reports it as present.
  EXPECT_THROW(model->generate(SpeechOperation::batch_generate, design), GenerationError);

  BatchOptions batch;
  batch.texts = {"First.", "The second one is longer than the first.", "Third."};
  // Texts, voices and instructs are parallel lists: entry i of each belongs to text i, and an
  // absent voice still takes up its place.
  batch.voices = {"Ryan", std::nullopt, "Vivian"};
  batch.instructs = {std::nullopt, std::nullopt, std::nullopt};
  const auto results = model->batch_generate(batch);
  ASSERT_EQ(results.size(), 3u);
  // Results may arrive in another order than the texts, so they are sorted into slots by
  // sequence_idx. The pointers refer into results, which stays alive and unchanged to the end of
  // the test.
  std::vector<const GenerationResult*> by_index(3, nullptr);
  for (const auto& result : results) {
    ASSERT_TRUE(result.sequence_idx.has_value());
    by_index.at(static_cast<std::size_t>(*result.sequence_idx)) = &result;
  }
  // With three results and three slots, an empty slot would mean that some index came twice.
  for (const auto* result : by_index) ASSERT_NE(result, nullptr);
  EXPECT_GT(by_index[1]->audio.size(), 2 * by_index[0]->audio.size());  // the longer text
  EXPECT_GT(pitch_of(*by_index[2]), 1.6 * pitch_of(*by_index[0]));      // Vivian over Ryan
  // Now two voices face three texts; lists of unequal length are refused instead of being filled
  // up.
  batch.voices.pop_back();
  EXPECT_THROW(model->batch_generate(batch), GenerationError);

  auto chatterbox = load("chatterbox");
  EXPECT_TRUE(chatterbox->has_operation(SpeechOperation::generate));
  EXPECT_FALSE(chatterbox->has_operation(SpeechOperation::batch_generate));
  EXPECT_FALSE(chatterbox->has_operation(SpeechOperation::generate_custom_voice));
  EXPECT_FALSE(chatterbox->count_text_tokens("Hello").has_value());
  // Forty characters count as 10 tokens for this family, while the Chatterbox model above gives no
  // count at all.
  EXPECT_EQ(model->count_text_tokens(std::string(40, 'a')), 10);
}

TEST_F(SpeechRuntimeTest, DeclaredParametersGateTheSamplingOptions) {
  auto qwen3 = load("qwen3_tts");
  auto chatterbox = load("chatterbox");
  // Treats a model that publishes no parameter list like one that does not name the parameter, so
  // false alone does not tell the two apart.
  auto declares = [](const SpeechModel& model, SpeechOperation op, const std::string& name) {
    const auto names = model.declared_parameters(op);
    return names && std::find(names->begin(), names->end(), name) != names->end();
  };
  EXPECT_TRUE(declares(*qwen3, SpeechOperation::generate, "temperature"));
  EXPECT_TRUE(declares(*qwen3, SpeechOperation::generate_voice_design, "repetition_penalty"));
  EXPECT_FALSE(declares(*qwen3, SpeechOperation::generate, "cfg_weight"));
  EXPECT_TRUE(declares(*chatterbox, SpeechOperation::generate, "cfg_weight"));
  EXPECT_TRUE(declares(*chatterbox, SpeechOperation::generate, "exaggeration"));
  EXPECT_FALSE(chatterbox->declared_parameters(SpeechOperation::batch_generate).has_value());

  // The config member replaces the family's own list, and further down temperature is refused for
  // this model although the stock one accepts it.
  auto narrow = load("qwen3_tts", {{"declared_parameters", {"text", "top_p"}}});
  EXPECT_EQ(narrow->declared_parameters(SpeechOperation::generate),
            (std::vector<std::string>{"text", "top_p"}));
  auto silent = load("chatterbox", {{"declared_parameters", nullptr}});
  // A null in the config means that no list is published, which differs from publishing an empty
  // one.
  EXPECT_FALSE(silent->declared_parameters(SpeechOperation::generate).has_value());

  const struct {
    // Borrowed pointers; the shared pointers above keep the models alive through the loop.
    SpeechModel* model;
    // Sampling options are name and value pairs in a sequence, so one name can occur twice. Such a
    // repeat is refused, as is max_tokens given both here and in its own field, or a name the
    // model does not declare.
    SamplingOptions sampling;
    std::optional<int> max_tokens;
    bool ok;
  } calls[] = {
      {qwen3.get(), {{"temperature", 0.7}, {"top_p", 0.9}}, std::nullopt, true},
      {qwen3.get(), {{"temperature", 0.7}, {"temperature", 0.5}}, std::nullopt, false},
      {qwen3.get(), {{"max_tokens", 20}}, 40, false},
      {qwen3.get(), {{"cfg_weight", 0.5}}, std::nullopt, false},
      {narrow.get(), {{"top_p", 0.9}}, std::nullopt, true},
      {narrow.get(), {{"temperature", 0.7}}, std::nullopt, false},
      {chatterbox.get(), {{"cfg_weight", 0.5}, {"exaggeration", 0.6}}, std::nullopt, true},
  };
  for (const auto& c : calls) {
    SpeechOptions options;
    options.text = "Hello.";
    options.sampling = c.sampling;
    options.max_tokens = c.max_tokens;
    if (c.ok) {
      // The first option's name labels a failure, so each case needs at least one sampling entry.
      EXPECT_NO_THROW(c.model->generate(SpeechOperation::generate, options))
          << c.sampling.front().first;
    } else {
      EXPECT_THROW(c.model->generate(SpeechOperation::generate, options), GenerationError)
          << c.sampling.front().first;
    }
  }
}

TEST_F(SpeechRuntimeTest, MaxTokensCutsTheAudioAtTheLimit) {
  auto model = load("qwen3_tts");
  SpeechOptions options;
  options.text = kStandInSentence;
  options.max_tokens = 12;  // one second
  const auto result = only_result(model->generate(SpeechOperation::generate, options));
  EXPECT_EQ(result.token_count, 12);
  // The cut is exact: 12 tokens at 12 per second are one second, or 24000 samples at the default
  // rate.
  EXPECT_EQ(result.audio.size(), 24000u);
}

TEST_F(SpeechRuntimeTest, GenerationFaultKnobsFailTheCallsTheyName) {
  SpeechOptions plain;
  plain.text = "Hello there.";
  BatchOptions batch;
  batch.texts = {"One.", "Two."};
  batch.voices = {std::nullopt, std::nullopt};
  batch.instructs = {std::nullopt, std::nullopt};

  auto first_fails = load("qwen3_tts", {{"fail_first_calls", 1}});
  EXPECT_THROW(first_fails->generate(SpeechOperation::generate, plain), GenerationError);
  // The failing calls are counted on the loaded model, so with a count of 1 the second identical
  // call succeeds.
  EXPECT_NO_THROW(first_fails->generate(SpeechOperation::generate, plain));

  auto oom = load("qwen3_tts", {{"out_of_memory", true}});
  // Memory exhaustion has its own exception type, raised by single and batch generation alike, and
  // type_name below gives the name under which it is reported.
  EXPECT_THROW(oom->generate(SpeechOperation::generate, plain), OutOfMemoryError);
  EXPECT_THROW(oom->batch_generate(batch), OutOfMemoryError);
  EXPECT_STREQ(OutOfMemoryError("x").type_name(), "OutOfMemoryError");

  auto marker = load("chatterbox", {{"fail_marker", "[[fail]]"}});
  // The knob is harmless until the marker occurs in the text, as the plain request shows.
  EXPECT_NO_THROW(marker->generate(SpeechOperation::generate, plain));
  SpeechOptions marked = plain;
  marked.text = "Please [[fail]] here.";
  EXPECT_THROW(marker->generate(SpeechOperation::generate, marked), GenerationError);
  auto batch_marker = load("qwen3_tts", {{"fail_marker", "Two"}});
  // The marker sits in the second text, yet the whole batch fails and the first text brings no
  // partial result.
  EXPECT_THROW(batch_marker->batch_generate(batch), GenerationError);

  auto no_batch = load("qwen3_tts", {{"no_batch", true}});
  // With this knob the operation disappears consistently: from has_operation, from the declared
  // parameters and from the call itself.
  EXPECT_FALSE(no_batch->has_operation(SpeechOperation::batch_generate));
  EXPECT_FALSE(no_batch->declared_parameters(SpeechOperation::batch_generate).has_value());
  EXPECT_THROW(no_batch->batch_generate(batch), GenerationError);

  auto dropping = load("qwen3_tts", {{"drop_batch_index", 1}});
  // A third text is needed to see both effects: index 1 is left out, and the remaining results
  // arrive in reverse order, 2 before 0.
  batch.texts.push_back("Three.");
  batch.voices.push_back(std::nullopt);
  batch.instructs.push_back(std::nullopt);
  std::vector<int> indexes;
  for (const auto& result : dropping->batch_generate(batch))
    indexes.push_back(*result.sequence_idx);
  EXPECT_EQ(indexes, (std::vector<int>{2, 0}));

  auto slow = load("chatterbox", {{"generate_delay_ms", 150}});
  const auto start = std::chrono::steady_clock::now();
  // The returned stream is discarded, so the delay has to happen inside generate and not when
  // results are pulled.
  slow->generate(SpeechOperation::generate, plain);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(SpeechRuntimeTest, ChatterboxLoadsRunThePostLoadHookWhichCanBeReplaced) {
  const nlohmann::json failing = {{"fail_post_load_hook", true}};
  // The knob makes the step that runs after a Chatterbox load fail, and the load as a whole fails
  // with it.
  EXPECT_THROW(load("chatterbox", failing), LoadError);
  EXPECT_NO_THROW(load("qwen3_tts", failing));  // only the Chatterbox class has the step

  // Kept so that the replacement can still run the normal step and react to its failure.
  const chatterbox::PostLoadHook stock = chatterbox::post_load_hook();
  std::vector<fs::path> seen;
  // The replacement records the path, tries the normal step and, if that fails, returns the model
  // as loaded. Since model is passed on as a copy, it is still held when the exception arrives.
  chatterbox::set_post_load_hook([&](std::shared_ptr<SpeechModel> model, const fs::path& path) {
    seen.push_back(path);
    try {
      return stock(model, path);
    } catch (const LoadError&) {
      return model;
    }
  });
  auto model = load("chatterbox", failing);
  EXPECT_EQ(model->family(), "chatterbox");
  // One load calls the hook once, with the snapshot folder as its path.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(fs::exists(seen.front() / "config.json"));
  // An empty hook brings the normal step back, which the next line proves by failing again. The
  // replacement refers to local variables of this test, so it must not stay installed after the
  // test ends.
  chatterbox::set_post_load_hook({});
  EXPECT_THROW(load("chatterbox", failing), LoadError);
}

TEST_F(SpeechRuntimeTest, ConcurrentGenerationsGiveTheSameSpeechAsOneAtATime) {
  auto model = load("qwen3_tts");
  const std::vector<std::string> voices = {"Ryan", "Vivian", "Uncle_Fu", "Sohee"};
  std::vector<GenerationResult> alone;
  // The reference results come from one call at a time, before the threads start.
  for (const auto& voice : voices) alone.push_back(speak(*model, kStandInSentence, voice));
  // Sized in advance so that each thread writes to its own element and the vector never
  // reallocates while they run.
  std::vector<GenerationResult> together(voices.size());
  {
    // The inner block matters: a jthread joins when destroyed, so all results are complete before
    // the comparison starts.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < voices.size(); ++i) {
      // The index is captured by value because the loop goes on changing i while the thread runs.
      threads.emplace_back([&, i] {
        // Three rounds make the calls of the four threads overlap more; the last round's result is
        // the one compared.
        for (int round = 0; round < 3; ++round)
          together[i] = speak(*model, kStandInSentence, voices[i]);
      });
    }
  }
  // espeak-ng varies its voice a little from call to call: compare pitch and length
  for (std::size_t i = 0; i < voices.size(); ++i) {
    SCOPED_TRACE(voices[i]);
    const double expected = pitch_of(alone[i]);
    EXPECT_NEAR(pitch_of(together[i]), expected, expected * 0.1);
    EXPECT_NEAR(static_cast<double>(together[i].audio.size()),
                static_cast<double>(alone[i].audio.size()), alone[i].audio.size() * 0.05);
  }
}

// ---- provisioning -----------------------------------------------------------------------------

using test::run_stand_ins;

TEST(StandInProvisioning, MakesLoadableStandInsOnceAndLeavesExistingSnapshotsAlone) {
  test::TempEngineHome home;
  const fs::path cache = home.home() / ".ondara" / "models" / "hf-cache";
  // A real snapshot of one catalogue model, and a local-path reference for another.
  const fs::path real =
      cache / "models--mlx-community--chatterbox-turbo-fp16" / "snapshots" / "abc";
  test::write_text(real / "config.json", R"({"model_type": "chatterbox"})");
  const test::Environment local = {
      {"ONDARA_QWEN3_TTS_VOICE_DESIGN_MODEL", (home.root() / "my-voice-design").string()}};

  // The local setting points to a folder that does not exist, and the run must still succeed.
  ASSERT_EQ(run_stand_ins(home, local), 0);
  const fs::path qwen3 = cache / "models--mlx-community--Qwen3-TTS-12Hz-0.6B-Base-8bit";
  EXPECT_EQ(test::read_text(qwen3 / "refs" / "main"), "stand-in\n");
  const fs::path snapshot = qwen3 / "snapshots" / "stand-in";
  const auto config = nlohmann::json::parse(test::read_text(snapshot / "config.json"));
  EXPECT_EQ(config["stand_in"], true);
  EXPECT_EQ(config["family"], "qwen3_tts");
  // Loading and speaking shows that the produced folder is a working snapshot and not just the
  // right set of files.
  auto model = load_speech_model("qwen3_tts", snapshot);
  EXPECT_GT(rms(speak(*model, kStandInSentence, "Ryan").audio), 0.02);
  const fs::path multilingual =
      cache / "models--mlx-community--chatterbox-multilingual-fp16" / "snapshots" / "stand-in";
  EXPECT_NO_THROW(load_speech_model("chatterbox", multilingual));

  EXPECT_EQ(test::read_text(real / "config.json"), R"({"model_type": "chatterbox"})");
  // For a model that already has a snapshot, neither a second snapshot nor a refs entry is added,
  // and its config keeps its exact text.
  EXPECT_FALSE(fs::exists(real.parent_path() / "stand-in"));
  EXPECT_FALSE(fs::exists(real.parent_path().parent_path() / "refs"));
  // A model configured as a local path is left to its owner: the folder is not created for it.
  EXPECT_FALSE(fs::exists(home.root() / "my-voice-design"));
  for (const auto& entry : fs::directory_iterator(cache)) {
    // The search is anchored at position 0, so it finds names that begin with a dot. None may
    // remain in the cache after provisioning.
    EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos) << entry.path();
  }

  // The new text lacks the stand_in member; a second run must keep it as it is rather than restore
  // the generated config.
  test::write_text(snapshot / "config.json", R"({"edited": true})");
  ASSERT_EQ(run_stand_ins(home, local), 0);
  EXPECT_EQ(test::read_text(snapshot / "config.json"), R"({"edited": true})");

  // The Whisper stand-in loads; an earlier stand-in without the dimensions gains them.
  const fs::path whisper =
      cache / "models--mlx-community--whisper-large-v3-turbo" / "snapshots" / "stand-in";
  EXPECT_EQ(load_whisper(whisper)->dims().n_vocab, 51866);
  // This config still carries the stand_in mark but no dimensions. It cannot be loaded until the
  // next run completes it, in contrast to the edited config above, which had lost the mark.
  test::write_text(whisper / "config.json", R"({"stand_in": true, "family": "whisper"})");
  EXPECT_THROW(load_whisper(whisper), LoadError);
  ASSERT_EQ(run_stand_ins(home, local), 0);
  EXPECT_EQ(load_whisper(whisper)->dims().n_vocab, 51866);
}

// The stand-in snapshot of `family` in `cache`, found through its config.json.
fs::path stand_in_of(const fs::path& cache, const std::string& family) {
  for (const auto& repo : fs::directory_iterator(cache)) {
    const fs::path snapshot = repo.path() / "snapshots" / "stand-in";
    if (!fs::exists(snapshot / "config.json")) continue;
    // A config without a family member yields null here, which matches no family name.
    if (nlohmann::json::parse(test::read_text(snapshot / "config.json"))["family"] == family) {
      return snapshot;
    }
  }
  // Marks the test as failed without stopping it; the empty path returned next then makes the
  // caller's load fail too.
  ADD_FAILURE() << "no stand-in of " << family;
  return {};
}

TEST(StandInProvisioning, KokoroVoxCPMAndOmniVoiceStandInsSpeakWithVoicesApart) {
  test::TempEngineHome home;
  const fs::path cache = home.home() / ".ondara" / "models" / "hf-cache";
  ASSERT_EQ(run_stand_ins(home), 0);

  const fs::path kokoro_snapshot = stand_in_of(cache, "kokoro");
  // Kokoro keeps one file per voice, and provisioning has to supply them along with the config and
  // weights.
  for (const char* voice : {"af_heart", "am_adam", "bf_emma", "jf_alpha", "zf_xiaobei"}) {
    EXPECT_TRUE(
        fs::is_regular_file(kokoro_snapshot / "voices" / (std::string(voice) + ".safetensors")))
        << voice;
  }
  auto kokoro = load_kokoro_model(kokoro_snapshot);
  const auto kokoro_pitch = [&](const char* voice) {
    // Using at(0) turns an empty result list into an exception instead of undefined behaviour.
    return pitch_of(kokoro->generate({kStandInSentence, voice, 1.0, "a"}).at(0));
  };
  EXPECT_GT(kokoro_pitch("af_heart"), 1.05 * kokoro_pitch("am_adam"));

  auto omnivoice = load_omnivoice_model(stand_in_of(cache, "omnivoice"));
  const auto omni_pitch = [&](const char* instruct) {
    // This model takes no voice name; the description in the instruct text has to steer the pitch.
    return pitch_of(omnivoice->generate({kStandInSentence, "en", instruct}).at(0));
  };
  EXPECT_GT(omni_pitch("female, high pitch"), 1.05 * omni_pitch("male, low pitch"));

  auto voxcpm = load_voxcpm_model(stand_in_of(cache, "voxcpm"));
  const auto vox_pitch = [&](const char* instruct) {
    VoxCPMOptions options{kStandInSentence};
    // The same check for free-form descriptions, set as a field after the text.
    options.instruct = instruct;
    return pitch_of(voxcpm->generate(options).at(0));
  };
  EXPECT_GT(vox_pitch("a bright young woman"), 1.05 * vox_pitch("a calm deep male voice"));

  // An earlier stand-in gains the voices it lacks; a real snapshot is never touched.
  fs::remove(kokoro_snapshot / "voices" / "bf_emma.safetensors");
  ASSERT_EQ(run_stand_ins(home), 0);
  EXPECT_TRUE(fs::is_regular_file(kokoro_snapshot / "voices" / "bf_emma.safetensors"));
  // Without the stand_in member the same folder counts as a real snapshot, so the voice removed
  // next has to stay missing after another run.
  test::write_text(kokoro_snapshot / "config.json", R"({"family": "kokoro"})");
  fs::remove(kokoro_snapshot / "voices" / "bf_emma.safetensors");
  ASSERT_EQ(run_stand_ins(home), 0);
  EXPECT_FALSE(fs::exists(kokoro_snapshot / "voices" / "bf_emma.safetensors"));
}

}  // namespace
}  // namespace ondara::model_runtime
