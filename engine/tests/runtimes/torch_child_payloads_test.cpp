// How the OmniVoice and VoxCPM workers read their payload's request and settings objects.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/omnivoice_child.hpp"
#include "ondara_sidecar/adapters/voxcpm_child.hpp"
#include "ondara_sidecar/runtimes/child_parcels.hpp"

namespace ondara::sidecar {
namespace {

using adapters::TTSRequest;
using nlohmann::ordered_json;

using Reader = std::function<TTSRequest(const ordered_json&)>;

// Returns the message of whatever exception the reader throws, or an empty string when it
// succeeds. Tests that only check for a non-empty result therefore demand a failure without fixing
// its wording.
std::string read_failure(const Reader& read, const ordered_json& payload) {
  try {
    read(payload);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST(TorchChildPayloadsTest, RequestConversionsOfBothWorkers) {
  const std::vector<std::pair<std::string, Reader>> readers = {
      {"omnivoice", omnivoice_child::request_from_payload},
      {"voxcpm", voxcpm_child::request_from_payload}};
  // Both readers must convert alike; in the expected request only the family name differs.
  for (const auto& [family, read] : readers) {
    const TTSRequest hello = read({{"text", "Hello"}});
    EXPECT_EQ(hello, TTSRequest("Hello", family, "default", "wav", 1.0)) << family;
    // Text that is not a string is spelled as Python's str() would: null gives "None" and true
    // gives "True".
    EXPECT_EQ(read({{"text", nullptr}}).text, "None");
    EXPECT_EQ(read({{"text", 42}}).text, "42");
    EXPECT_EQ(read({{"text", true}}).text, "True");
    // A zero counts as unset in all three spellings, and the speed falls back to 1.0.
    for (const ordered_json& zero : {ordered_json(0), ordered_json(0.0), ordered_json("0")}) {
      EXPECT_EQ(read({{"text", "x"}, {"speed", zero}}).speed, 1.0) << zero;
    }
    EXPECT_EQ(read({{"text", "x"}, {"speed", "1.5"}}).speed, 1.5);
    // Only zero triggers the fallback. A negative speed passes through, so the reader does no
    // range check.
    EXPECT_EQ(read({{"text", "x"}, {"speed", -1}}).speed, -1.0);
    EXPECT_EQ(read_failure(read, {{"text", "x"}, {"speed", true}}),
              "Worker numeric values must be numbers or numeric strings.");
    // Unlike a zero, an empty string does not mean unset: it fails as a number.
    EXPECT_FALSE(read_failure(read, {{"text", "x"}, {"speed", ""}}).empty());
    EXPECT_EQ(read_failure(read, {{"text", "x"}, {"speed", "inf"}}),
              "Worker numeric values must be finite.");
    // A whole number is accepted as an integer, as a real without a fraction, or as integer text.
    // The text "12.0" further down is refused although the number 12.0 passes.
    for (const ordered_json& steps : {ordered_json(12), ordered_json(12.0), ordered_json("12")}) {
      EXPECT_EQ(read({{"text", "x"}, {"steps", steps}}).steps, 12) << steps;
    }
    EXPECT_EQ(read_failure(read, {{"text", "x"}, {"steps", 12.5}}),
              "Worker integer values must be finite whole numbers.");
    EXPECT_EQ(read_failure(read, {{"text", "x"}, {"steps", false}}),
              "Worker integer values must be integers or integer strings.");
    EXPECT_FALSE(read_failure(read, {{"text", "x"}, {"steps", "12.0"}}).empty());
    // Optional strings differ in their fallback: a language of the wrong type is dropped, an empty
    // model_ref is kept as it is, and an empty voice becomes "default".
    EXPECT_EQ(read({{"text", "x"}, {"language", 5}}).language, std::nullopt);
    EXPECT_EQ(read({{"text", "x"}, {"model_ref", ""}}).model_ref, "");
    EXPECT_EQ(read({{"text", "x"}, {"voice", ""}}).voice, "default");
    // A missing text key is an error, while a null text was converted above.
    EXPECT_FALSE(read_failure(read, ordered_json::object()).empty());
  }
  // The OmniVoice reader answers "wav" whatever format was asked for; the VoxCPM reader keeps the
  // requested one and uses "wav" only for null.
  EXPECT_EQ(omnivoice_child::request_from_payload({{"text", "x"}, {"response_format", "mp3"}})
                .response_format,
            "wav");
  EXPECT_EQ(voxcpm_child::request_from_payload({{"text", "x"}, {"response_format", "mp3"}})
                .response_format,
            "mp3");
  EXPECT_EQ(voxcpm_child::request_from_payload({{"text", "x"}, {"response_format", nullptr}})
                .response_format,
            "wav");
}

TEST(TorchChildPayloadsTest, SettingsOfBothWorkers) {
  EXPECT_EQ(omnivoice_child::config_from_payload(ordered_json::object()),
            (adapters::OmniVoiceConfig{"k2-fsa/OmniVoice", "en"}));
  // A language of the wrong type falls back to "en" without affecting the model beside it.
  EXPECT_EQ(omnivoice_child::config_from_payload({{"language", 5}, {"model", "m"}}),
            (adapters::OmniVoiceConfig{"m", "en"}));
  EXPECT_EQ(omnivoice_child::config_from_payload({{"language", ""}}).language, "en");

  // Settings that are not an object are read as if none were given.
  const adapters::VoxCPMConfig defaults = voxcpm_child::config_from_payload(ordered_json::array());
  EXPECT_EQ(defaults, adapters::VoxCPMConfig{});
  EXPECT_EQ(defaults.model, "openbmb/VoxCPM2");
  // Zero means unset here too, so both fields return to their defaults.
  EXPECT_EQ(voxcpm_child::config_from_payload({{"cfg_value", 0}, {"inference_timesteps", 0}}),
            adapters::VoxCPMConfig{});
  EXPECT_EQ(voxcpm_child::config_from_payload({{"inference_timesteps", 4.0}}).inference_timesteps,
            4);
  EXPECT_EQ(voxcpm_child::config_from_payload({{"inference_timesteps", "4"}}).inference_timesteps,
            4);
  // Out-of-form numbers raise the worker's own error type and never fall back to a default.
  EXPECT_THROW(voxcpm_child::config_from_payload({{"inference_timesteps", 4.5}}),
               child_parcels::WorkerValueError);
  EXPECT_THROW(voxcpm_child::config_from_payload({{"cfg_value", true}}),
               child_parcels::WorkerValueError);
  // This follows Python truth values, not the meaning of the word: any non-empty string is true,
  // even "false", while 0, null and "" are false.
  EXPECT_TRUE(voxcpm_child::config_from_payload({{"optimize", "false"}}).optimize);
  for (const ordered_json& off : {ordered_json(0), ordered_json(nullptr), ordered_json("")}) {
    EXPECT_FALSE(voxcpm_child::config_from_payload({{"optimize", off}}).optimize) << off;
  }
  EXPECT_EQ(voxcpm_child::config_from_payload({{"device", ""}}).device, "auto");
  EXPECT_EQ(voxcpm_child::config_from_payload({{"device", 5}}).device, "auto");
  EXPECT_EQ(voxcpm_child::config_from_payload({{"model", ""}}).model, "openbmb/VoxCPM2");
}

}  // namespace
}  // namespace ondara::sidecar
