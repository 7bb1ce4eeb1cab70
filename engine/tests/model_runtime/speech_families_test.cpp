// The Kokoro, VoxCPM and OmniVoice models of the stand-in runtime: loading, voices that sound
// apart, tempo and target durations, batches, clone prompts and the fault knobs.

#include "model_runtime/speech_families.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model_runtime/speech_voice.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"
#include "support/stand_in_speech.hpp"

namespace ondara::model_runtime {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The count check is non-fatal, so a call that gave no results goes on and needs something to
// refer to: the static empty result outlives the call. Otherwise the reference points into the
// caller's vector. With a temporary vector, as in only(model->generate(...)), it is valid until
// the end of that full expression, so callers copy the result or use it at once.
const GenerationResult& only(const std::vector<GenerationResult>& results) {
  EXPECT_EQ(results.size(), 1u);
  static const GenerationResult empty;
  return results.empty() ? empty : results.front();
}

using test::kStandInSentence;
using test::pitch_of;
using test::write_pcm16_wav;

class SpeechFamiliesTest : public ::testing::Test {
 protected:
  // A snapshot folder of `family` with `config` (family added) and a weight file.
  fs::path snapshot(const std::string& family, json config = json::object()) {
    // The counter gives each call a folder of its own, such as "voxcpm-1" and then "voxcpm-2", so
    // one test can hold several snapshots of a family without one overwriting another.
    const fs::path folder = home_.root() / (family + "-" + std::to_string(++n_));
    // Set after the caller's config, so this name replaces a "family" key passed in. The config is
    // taken by value, which lets a test reuse one json object for several snapshots.
    config["family"] = family;
    test::write_text(folder / "config.json", config.dump());
    test::write_text(folder / "model.safetensors", std::string(64, 'w'));
    return folder;
  }
  fs::path kokoro_snapshot(json config = json::object()) {
    const fs::path folder = snapshot("kokoro", std::move(config));
    // These three voices exist in the snapshot itself. A test that needs a voice from elsewhere
    // has to use another name, as the bf_emma test does.
    for (const char* voice : {"af_heart", "am_adam", "jf_alpha"}) {
      test::write_text(folder / "voices" / (std::string(voice) + ".safetensors"), "v");
    }
    return folder;
  }

  test::TempEngineHome home_;
  int n_ = 0;
};

TEST_F(SpeechFamiliesTest, KokoroVoicesDifferByGenderAndSpeedChangesTheLength) {
  auto model = load_kokoro_model(kokoro_snapshot());
  EXPECT_TRUE(kokoro_pipeline::loaded());
  // The return type is deduced as a value, so the result is copied out of the temporary vector
  // before that vector is destroyed.
  const auto speak = [&](const char* voice, double speed) {
    return only(model->generate({kStandInSentence, voice, speed, "a"}));
  };
  const GenerationResult heart = speak("af_heart", 1.0);
  EXPECT_EQ(heart.sample_rate, 24000);
  // The factor asks for a pitch at least 5 % higher, so two voices that differ by mere measuring
  // noise don't pass.
  EXPECT_GT(pitch_of(heart), 1.05 * pitch_of(speak("am_adam", 1.0)));
  const double fast = static_cast<double>(speak("af_heart", 2.0).audio.size());
  const double slow = static_cast<double>(speak("af_heart", 0.5).audio.size());
  // Length goes with the inverse of speed: at 2.0 the audio is about half as long, at 0.5 about
  // twice, so the ratio is near 0.5 / 2 = 0.25. The bounds leave room for parts that don't scale
  // exactly.
  EXPECT_GT(fast / slow, 0.2);
  EXPECT_LT(fast / slow, 0.3);
  EXPECT_FALSE(only(model->generate({"こんにちは", "jf_alpha", 1.0, "j"})).audio.empty());
}

TEST_F(SpeechFamiliesTest, KokoroVoiceFilesComeFromTheSnapshotOrTheVoicesRepository) {
  const fs::path voices = home_.root() / "voices-repo";
  // bf_emma is written to this folder and not to the snapshot, so speaking with it succeeds just
  // when the voices repository is consulted.
  test::write_text(voices / "voices" / "bf_emma.safetensors", "v");
  auto model = load_kokoro_model(
      kokoro_snapshot({{"repo_id", "owner/kokoro"}, {"voices_repo", "owner/voices"}}));
  EXPECT_EQ(model->repo_id(), "owner/kokoro");
  model->set_repo_id("owner/other");
  EXPECT_EQ(model->repo_id(), "owner/other");

  std::vector<std::string> asked;
  // The hook is set through a namespace function, not on the model, and captures locals by
  // reference. It has to be taken out again before this test returns, or a later call would reach
  // a destroyed vector and path.
  kokoro_pipeline::set_snapshot_download([&](const std::string& repo) {
    asked.push_back(repo);
    return voices;
  });
  EXPECT_FALSE(only(model->generate({kStandInSentence, "bf_emma", std::nullopt, std::nullopt}))
                   .audio.empty());
  // One request in all, and it names voices_repo. Neither the configured repo_id nor the one set
  // afterwards is asked for voices.
  EXPECT_EQ(asked, std::vector<std::string>{"owner/voices"});
  // The hook answers with a folder here too, but this voice is in neither place, so a successful
  // download doesn't by itself make a voice available.
  EXPECT_THROW(model->generate({kStandInSentence, "zf_xiaobei", std::nullopt, std::nullopt}),
               FileNotFoundError);
  // af_heart exists in the snapshot, yet a voice name with path parts is refused as a bad request,
  // with a different error type from a voice that isn't found.
  EXPECT_THROW(model->generate({kStandInSentence, "../af_heart", std::nullopt, std::nullopt}),
               GenerationError);
  kokoro_pipeline::set_snapshot_download({});
  // The stock binding downloads nothing.
  EXPECT_THROW(model->generate({kStandInSentence, "bf_emma", std::nullopt, std::nullopt}),
               FileNotFoundError);
  EXPECT_THROW(spacy_cli::download()("en_core_web_sm"), ImportError);
}

TEST_F(SpeechFamiliesTest, VoxCPMAndOmniVoiceTakeTheVoiceFromInstructionsOrAClip) {
  // The rate differs from the 24000 seen for Kokoro, so the check on the result shows that the
  // configured rate is carried through to the audio.
  auto vox = load_voxcpm_model(snapshot("voxcpm", {{"sample_rate", 16000}}));
  VoxCPMOptions high{kStandInSentence};
  high.instruct = "A young woman, high pitch";
  VoxCPMOptions low{kStandInSentence};
  low.instruct = "An old man, low pitch";
  const GenerationResult vox_high = only(vox->generate(high));
  EXPECT_EQ(vox_high.sample_rate, 16000);
  EXPECT_GT(pitch_of(vox_high), 1.05 * pitch_of(only(vox->generate(low))));

  auto omni = load_omnivoice_model(snapshot("omnivoice"));
  OmniVoiceOptions female{kStandInSentence, "en", "female, high pitch"};
  OmniVoiceOptions male{kStandInSentence, "en", "male, low pitch"};
  const GenerationResult omni_female = only(omni->generate(female));
  const double female_hz = pitch_of(omni_female);
  const double male_hz = pitch_of(only(omni->generate(male)));
  EXPECT_GT(female_hz, 1.05 * male_hz);

  // A clip of the female voice makes a clone prompt that speaks near its pitch.
  const fs::path clip = home_.root() / "clip.wav";
  // The clip is written at the rate it was rendered with. Another rate in the header would shift
  // the pitch heard from it, and the comparison below would no longer hold.
  write_pcm16_wav(clip, omni_female.audio, omni->sample_rate());
  const auto prompt = create_voice_clone_prompt(clip.string(), omni->audio_tokenizer(), "hello");
  // No instructions are given, so the pitch of the cloned speech has to come from the prompt.
  OmniVoiceOptions cloned{kStandInSentence, "en"};
  cloned.ref_tokens = prompt;
  // The tolerance is 15 % of the source pitch: a clip at 200 Hz would accept 170 to 230 Hz.
  EXPECT_NEAR(pitch_of(only(omni->generate(cloned))), female_hz, female_hz * 0.15);
  VoxCPMOptions vox_cloned{kStandInSentence};
  vox_cloned.ref_audio = clip.string();
  // VoxCPM takes the path of the clip instead of a prepared prompt. The bound is looser here: the
  // voice has to lie clearly above the male one, not close to the clip.
  EXPECT_GT(pitch_of(only(vox->generate(vox_cloned))), 1.05 * male_hz);
  // A missing clip is reported as a GenerationError, unlike a missing snapshot folder, which gives
  // FileNotFoundError.
  EXPECT_THROW(create_voice_clone_prompt((home_.root() / "none.wav").string(),
                                         omni->audio_tokenizer(), std::nullopt),
               GenerationError);
}

TEST_F(SpeechFamiliesTest, OmniVoiceRendersToTheTargetDurationAndBatchesInRequestOrder) {
  auto omni = load_omnivoice_model(snapshot("omnivoice"));
  // The text stays the same for both durations, so the length can't come from an estimate made
  // from the text. At 24000 Hz the exact sample counts would be 36000 and 144000.
  for (double seconds : {1.5, 6.0}) {
    OmniVoiceOptions options{kStandInSentence, "en"};
    options.duration_s = seconds;
    EXPECT_EQ(only(omni->generate(options)).audio.size(),
              static_cast<std::size_t>(std::lround(seconds * omni->sample_rate())));
  }
  OmniVoiceBatchOptions batch;
  batch.text = {"Short one.", kStandInSentence};
  batch.language = {"en", "en"};
  batch.instruct = {"male, low pitch", "female, high pitch"};
  const auto results = omni->generate_batch(batch);
  // Fatal, because the lines below index both results.
  ASSERT_EQ(results.size(), 2u);
  // The first request is short and male, the second long and female. Length and pitch each tell
  // them apart, so swapped results would fail both checks.
  EXPECT_LT(results[0].audio.size(), results[1].audio.size());
  EXPECT_GT(pitch_of(results[1]), 1.05 * pitch_of(results[0]));
  // Two texts now stand against one instruction. The lists are matched by position, so unequal
  // lengths are refused rather than filled up.
  batch.instruct.pop_back();
  EXPECT_THROW(omni->generate_batch(batch), GenerationError);

  const RuleDurationEstimator estimator;
  // The reference of three letters lasts 30, so six letters of the same kind last 6 / 3 * 30 = 60.
  EXPECT_DOUBLE_EQ(estimator.estimate_duration("abcdef", "abc", 30), 60);
  // An empty reference gives no rate to scale by; the estimate still has to come out positive.
  EXPECT_GT(estimator.estimate_duration("abcdef", "", 0), 0);
}

TEST_F(SpeechFamiliesTest, AStrictLoadRefusesWeightsNoParameterTakes) {
  const json unmatched = {{"unmatched_weights", {"decoder.extra.weight", "head.bias"}}};
  // Without the strict argument the same unmatched names are accepted, and the next check shows
  // that a strict load passes when there are none. The refusal below thus needs both.
  EXPECT_TRUE(load_voxcpm_model(snapshot("voxcpm", unmatched)));
  EXPECT_TRUE(load_omnivoice_model(snapshot("omnivoice", unmatched)));
  EXPECT_TRUE(load_voxcpm_model(snapshot("voxcpm"), true));
  // The function type returns void, so loaders of two different model types fit in one list. Each
  // entry builds its snapshot when it is called.
  for (const auto& load : std::vector<std::function<void()>>{
           [&] { load_voxcpm_model(snapshot("voxcpm", unmatched), true); },
           [&] { load_omnivoice_model(snapshot("omnivoice", unmatched), true); }}) {
    // The exact message is compared, which EXPECT_THROW can't do. ADD_FAILURE covers a load that
    // returns normally.
    try {
      load();
      ADD_FAILURE() << "loaded";
    } catch (const LoadError& error) {
      // The names appear in the order of the config list, joined by commas and closed by a full
      // stop.
      EXPECT_STREQ(error.what(),
                   "Received parameters not in model: decoder.extra.weight, head.bias.");
    }
  }
}

TEST_F(SpeechFamiliesTest, LoadAndGenerationKnobsFailAsTheAdaptersExpect) {
  EXPECT_THROW(load_voxcpm_model(snapshot("voxcpm", {{"import_failure", true}})), ImportError);
  EXPECT_THROW(load_voxcpm_model(home_.root() / "missing"), FileNotFoundError);
  // The folder is complete but belongs to another family, so this is a LoadError and not a missing
  // file.
  EXPECT_THROW(load_voxcpm_model(snapshot("omnivoice")), LoadError);
  try {
    load_omnivoice_model(snapshot("omnivoice", {{"metal_unavailable", true}}));
    ADD_FAILURE() << "loaded";
  } catch (const LoadError& error) {
    EXPECT_NE(std::string(error.what()).find("No Metal device available"), std::string::npos);
  }

  // An empty list is an ordinary return here, not an exception, so callers have to check for it
  // before taking the first result.
  EXPECT_TRUE(load_voxcpm_model(snapshot("voxcpm", {{"no_results", true}}))
                  ->generate({kStandInSentence})
                  .empty());
  // auto drops the reference, so the result is copied before the temporary model and vector go
  // away.
  const auto silent = only(load_voxcpm_model(snapshot("voxcpm", {{"silent_audio", true}}))
                               ->generate({kStandInSentence}));
  // Fatal, because all_of is true for an empty range and the silence check would then pass without
  // looking at a sample.
  ASSERT_FALSE(silent.audio.empty());
  EXPECT_TRUE(
      std::all_of(silent.audio.begin(), silent.audio.end(), [](float s) { return s == 0; }));
  const auto nan = only(load_omnivoice_model(snapshot("omnivoice", {{"nan_audio", true}}))
                            ->generate({kStandInSentence, "en"}));
  ASSERT_FALSE(nan.audio.empty());
  EXPECT_TRUE(std::isnan(nan.audio.front()));

  // The model counts its calls: with a value of 1 the first call throws and the second, on the
  // same object, succeeds. A retry therefore has to keep the model, not load it anew.
  auto flaky = load_kokoro_model(kokoro_snapshot({{"fail_first_calls", 1}}));
  EXPECT_THROW(flaky->generate({kStandInSentence, "af_heart"}), GenerationError);
  EXPECT_NO_THROW(flaky->generate({kStandInSentence, "af_heart"}));
  EXPECT_THROW(load_kokoro_model(kokoro_snapshot({{"out_of_memory", true}}))
                   ->generate({kStandInSentence, "af_heart"}),
               OutOfMemoryError);
}

}  // namespace
}  // namespace ondara::model_runtime
