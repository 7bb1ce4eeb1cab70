// The payload text the OmniVoice and VoxCPM workers read: JSON with the number words NaN,
// Infinity and -Infinity, every other text as the JSON parser reads or refuses it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/_worker_exchange.hpp"

namespace ondara::sidecar::adapters::worker_exchange {
namespace {

using nlohmann::ordered_json;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(WorkerPayloadText, NumberWordsAreNumbersInTheirPlaces) {
  const ordered_json value = decode_payload(
      R"({"a": NaN, "b": [1, Infinity, 2.5, -Infinity, 7], "t": "say \"NaN\" ", "c":-Infinity})");
  ASSERT_TRUE(value.is_object());
  EXPECT_TRUE(value.at("a").is_number_float());
  EXPECT_TRUE(std::isnan(value.at("a").get<double>()));
  const ordered_json& b = value.at("b");
  EXPECT_EQ(b.at(0), 1);
  EXPECT_TRUE(b.at(0).is_number_integer());
  EXPECT_EQ(b.at(1).get<double>(), kInf);
  EXPECT_EQ(b.at(2).get<double>(), 2.5);
  EXPECT_EQ(b.at(3).get<double>(), -kInf);
  EXPECT_EQ(b.at(4), 7);
  EXPECT_EQ(value.at("t"), "say \"NaN\" ");
  EXPECT_EQ(value.at("c").get<double>(), -kInf);

  // Plain JSON reads as the parser reads it, a repeated key in its first place with its last value.
  const std::string plain =
      R"({"k": 1, "n": {"x": [true, null, "Infinity"]}, "k": 18446744073709551615})";
  EXPECT_EQ(decode_payload(plain), ordered_json::parse(plain));
  EXPECT_EQ(decode_payload(plain).dump(), ordered_json::parse(plain).dump());
  EXPECT_EQ(decode_payload(R"({"k": NaN, "k": 2})").dump(), R"({"k":2})");
  EXPECT_EQ(decode_payload(" Infinity ").get<double>(), kInf);
}

TEST(WorkerPayloadText, RealsBeyondADoubleAreInfinities) {
  const ordered_json value =
      decode_payload(R"({"a": 1.5e400, "b": [-1e999, NaN, 2E+308, 1e-400, 7], "c": 0.5e309})");
  EXPECT_EQ(value.at("a").get<double>(), kInf);
  const ordered_json& b = value.at("b");
  EXPECT_EQ(b.at(0).get<double>(), -kInf);
  EXPECT_TRUE(std::isnan(b.at(1).get<double>()));
  EXPECT_EQ(b.at(2).get<double>(), kInf);
  EXPECT_TRUE(std::isfinite(b.at(3).get<double>()));  // too small is as the parser reads it
  EXPECT_EQ(b.at(4), 7);
  EXPECT_EQ(value.at("c").get<double>(), kInf);
  // The parser still refuses what is no JSON number, and an integer literal keeps its own rule.
  for (const std::string text : {"[01e400]", "[1.e400]", "[.5e400]", "[1e400e]", "[1e+]"}) {
    EXPECT_THROW(decode_payload(text), ordered_json::parse_error) << text;
  }
  EXPECT_THROW(decode_payload("[1" + std::string(400, '0') + "]"), ordered_json::out_of_range);
  // Its place in the text is the literal's own.
  try {
    decode_payload(R"({"a": 1e400, @})");
    ADD_FAILURE() << "accepted";
  } catch (const ordered_json::parse_error& error) {
    EXPECT_EQ(error.byte, std::string(R"({"a": 1e400, @)").size());
  }
}

TEST(WorkerPayloadText, OtherWordsAndRunTogetherWordsAreRefusedWhereTheTextHasThem) {
  for (const std::string text : {"nan", "-NaN", "+Infinity", "[NaN1]", "[1NaN]", "[NaNe5]",
                                 "[Infinity.5]", "[infinity]", "{\"a\": NaN", "[NaN NaN]"}) {
    EXPECT_THROW(decode_payload(text), ordered_json::parse_error) << text;
  }
  // The error's position is the text's own: the word counts with its own length.
  const auto byte_of = [](const std::string& text, bool words) {
    try {
      words ? decode_payload(text) : ordered_json::parse(text);
    } catch (const ordered_json::parse_error& error) {
      return error.byte;
    }
    return std::size_t{0};
  };
  EXPECT_EQ(byte_of(R"({"a": -Infinity, })", true), byte_of(R"({"a": "Infinit", })", false));
  EXPECT_EQ(byte_of(R"([NaN, Infinity, @])", true), byte_of(R"(["x", "Infini", @])", false));
  EXPECT_NE(byte_of(R"([NaN, Infinity, @])", true), 0U);
}

}  // namespace
}  // namespace ondara::sidecar::adapters::worker_exchange
