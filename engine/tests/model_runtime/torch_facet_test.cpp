// The torch runtime's face over the stand-in families: loads, refused load arguments, the rate
// attributes, one waveform per text, the VoxCPM keywords and the runtime's error stream.

#include "model_runtime/torch_facet.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/engine_home.hpp"

namespace ondara::model_runtime::torch_facet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Builds snapshot folders under a temporary home. The paths are handed out as strings, the form in
// which the tests pass them to from_pretrained.
class TorchFacetTest : public ::testing::Test {
 protected:
  std::string snapshot(const std::string& family, json config = json::object()) {
    // Numbered, so that two snapshots of one family in a test keep separate configs.
    const fs::path folder = home_.root() / (family + "-" + std::to_string(++n_));
    config["family"] = family;
    test::write_text(folder / "config.json", config.dump());
    test::write_text(folder / "model.safetensors", std::string(64, 'w'));
    return folder.string();
  }
  test::TempEngineHome home_;
  int n_ = 0;
};

TEST_F(TorchFacetTest, DevicesAndTokens) {
  EXPECT_FALSE(cuda_is_available());
  EXPECT_FALSE(has_mps_backend());
  EXPECT_STREQ(dtype_name(DType::float16), "torch.float16");
  // "mps" is passed as the second argument but no such backend is reported, so "auto" ends at the
  // CPU.
  EXPECT_EQ(resolve_runtime_device("auto", "mps"), "cpu");
}

TEST_F(TorchFacetTest, OmniVoiceLoadsGeneratesAndReportsItsRate) {
  EXPECT_THROW(OmniVoice::from_pretrained((home_.root() / "none").string(), "cpu", DType::float32),
               FileNotFoundError);
  // The one snapshot is loaded twice. With a dtype the load is refused as an argument error,
  // without one it succeeds, so a caller can recover by leaving the dtype out.
  const std::string refusing = snapshot("omnivoice", {{"reject_load_kwargs", true}});
  EXPECT_THROW(OmniVoice::from_pretrained(refusing, "cpu", DType::float32), ArgumentTypeError);
  EXPECT_TRUE(OmniVoice::from_pretrained(refusing, "cpu", std::nullopt));

  auto model = OmniVoice::from_pretrained(snapshot("omnivoice", {{"sample_rate", 16000}}), "cpu",
                                          DType::float32);
  // The rate is found under one of two attributes and the other is empty; by_sr below shows the
  // reverse. A reader has to try both.
  EXPECT_EQ(model->sample_rate(), 16000);
  EXPECT_EQ(model->sr(), std::nullopt);
  EXPECT_FALSE(model->generate(OmniVoiceKeywords{.text = "Hello there."}).empty());
  OmniVoiceListKeywords list{.text = {"One.", "Two words.", "Three more words."}};
  // An entry may be absent for a single text, but the list as a whole has one entry per text.
  list.instruct = std::vector<std::optional<std::string>>{"female", std::nullopt, "male"};
  EXPECT_EQ(model->generate(list).size(), 3u);
  // One language for three texts: a single entry isn't spread over the batch, the call is refused.
  list.language = std::vector<std::optional<std::string>>{"en"};
  EXPECT_THROW(model->generate(list), GenerationError);

  auto by_sr = OmniVoice::from_pretrained(snapshot("omnivoice", {{"rate_attribute", "sr"}}), "cpu",
                                          std::nullopt);
  EXPECT_EQ(by_sr->sample_rate(), std::nullopt);
  EXPECT_EQ(by_sr->sr(), 24000);
}

TEST_F(TorchFacetTest, VoxCPMTakesItsKeywordsAndWritesToTheRuntimeStream) {
  auto model = VoxCPM::from_pretrained(snapshot("voxcpm"), false, "cpu", false);
  EXPECT_EQ(model->tts_model()->sample_rate, 24000);
  std::FILE* captured = std::tmpfile();
  ASSERT_NE(captured, nullptr);
  // The setter returns the stream it replaces, which is kept so that it can be put back.
  std::FILE* previous = set_runtime_stderr(captured);
  EXPECT_FALSE(
      model->generate(ordered_json{{"text", "(female)Hello."}, {"cfg_value", 2.0}}).empty());
  // Unknown keywords are refused even when the text is valid, much as a function call with an
  // unexpected argument would be.
  EXPECT_THROW(model->generate(ordered_json{{"text", "Hi"}, {"speed", 1.0}}), ArgumentTypeError);
  // Getting the captured stream back shows it was still installed during both calls. The swap has
  // to come before fclose, or the runtime would keep a closed stream.
  EXPECT_EQ(set_runtime_stderr(previous), captured);
  EXPECT_EQ(runtime_stderr(), stderr);
  // The position is past zero once something has been written through this same stream, so no
  // flush or rewind is needed.
  EXPECT_GT(std::ftell(captured), 0);
  std::fclose(captured);
  EXPECT_THROW(VoxCPM::from_pretrained(snapshot("voxcpm", {{"reject_load_kwargs", true}}), false,
                                       "cpu", false),
               ArgumentTypeError);
  // With no rate attribute the model loads, but tts_model() comes back empty, so callers have to
  // test it before reading the rate.
  EXPECT_FALSE(
      VoxCPM::from_pretrained(snapshot("voxcpm", {{"rate_attribute", "none"}}), false, "cpu", false)
          ->tts_model());
}

}  // namespace
}  // namespace ondara::model_runtime::torch_facet
