// The relaxed JSON reader of agent tools' configuration files and the writer of the result.

#include "core/agent/relaxed_json.hpp"

#include <gtest/gtest.h>

#include "support/german_locale.hpp"

namespace ondara::core {
namespace {

using Json = nlohmann::json;
using relaxed_json::ParseError;

// Worked values: -0x10 is -16, -1.5e2 is -150.0, the surrogate pair d83d de00 becomes one
// four-byte UTF-8 character, and of two members named a the later one wins, giving 2.
TEST(RelaxedJson, ReadsTheRelaxedForms) {
  const struct {
    const char* text;
    Json expected;
  } cases[] = {
      {"{}", Json::object()},
      {"\xEF\xBB\xBF {\"a\": 1}", {{"a", 1}}},
      {"// lead\n{ /* inner */ \"a\": [1, 2,], } // tail", {{"a", {1, 2}}}},
      {"{bare: 'single \"q\"', $x_1: true, 'k': null}",
       {{"bare", "single \"q\""}, {"$x_1", true}, {"k", nullptr}}},
      {"[0x1F, -0x10, +5, .5, 5., -1.5e2, 0]", {31, -16, 5, 0.5, 5.0, -150.0, 0}},
      {"['\\u00e9\\x41\\'\\/\\n', \"\\ud83d\\ude00\"]",
       {"\xC3\xA9"
        "A'/\n",
        "\xF0\x9F\x98\x80"}},
      {"'line \\\ncontinued'", "line continued"},
      {"18446744073709551615", 18446744073709551615ull},
      {"-9223372036854775808", INT64_MIN},
      {"{\"a\": 1, \"a\": 2}", {{"a", 2}}},
  };
  // The JSON library compares numbers by value across integer and floating types, so this does not
  // tell 5 from 5.0.
  for (const auto& c : cases) EXPECT_EQ(relaxed_json::parse(c.text), c.expected) << c.text;
}

// A comma may follow an element but not stand alone, so [,] fails although [1,2,] is read. 1e400
// is too large for a double and counts as a syntax fault, not as a non-finite number.
TEST(RelaxedJson, RefusesFaultyTextAndNonFiniteNumbers) {
  for (const char* text : {"",         "{",  "{a:}", "[1 2]",       "{'a' 1}",  "'open", "/* open",
                           "01",       "0x", "1e",   "\"\\ud800\"", "\"a\nb\"", "{} x",  "tru",
                           "\"\xFF\"", "-",  ".",    "[,]",         "{,}",      "1e400"}) {
    try {
      relaxed_json::parse(text);
      // Written out with try and catch because the kind of the error matters as well as the throw;
      // a text that parses must be reported here by hand.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ParseError& error) {
      EXPECT_EQ(error.kind(), ParseError::Kind::syntax) << text;
    }
  }
  for (const char* text : {"NaN", "[Infinity]", "{a: -Infinity}", "+NaN"}) {
    try {
      relaxed_json::parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ParseError& error) {
      EXPECT_EQ(error.kind(), ParseError::Kind::nonFiniteNumber) << text;
    }
  }
}

// The long run of open brackets must end in a ParseError instead of exhausting the stack, while
// 500 balanced levels must still be read. Any nesting limit has to lie between the two.
TEST(RelaxedJson, DeepNestingIsRefusedNotACrash) {
  EXPECT_THROW(relaxed_json::parse(std::string(100000, '[')), ParseError);
  EXPECT_NO_THROW(relaxed_json::parse(std::string(500, '[') + std::string(500, ']')));
}

TEST(RelaxedJson, FractionsSurviveADecimalCommaLocale) {
  // Under this locale the C library's number functions expect a comma, so code relying on them
  // would stop reading 0.5 at the point. The guard stays in scope for both reading and writing.
  test::GermanLocale german;
  if (!german.active()) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  // 1e-400 is too small for a double and becomes 0.0, unlike 1e400, which is refused.
  const Json document = relaxed_json::parse("{temperature: 0.5, small: 2.5e-3, tiny: 1e-400}");
  EXPECT_EQ(document, (Json{{"temperature", 0.5}, {"small", 0.0025}, {"tiny", 0.0}}));
  EXPECT_EQ(relaxed_json::write(document),
            "{\n  \"small\": 0.0025,\n  \"temperature\": 0.5,\n  \"tiny\": 0.0\n}\n");
}

TEST(RelaxedJson, WritesSortedIndentedWithSlashesPlain) {
  const Json document = relaxed_json::parse("{z: {b: 1, a: '/usr/bin'}, a: []}");
  // Keys are sorted at each level whatever the input order, an empty array stays on one line, and
  // the text ends with a line break.
  EXPECT_EQ(relaxed_json::write(document),
            "{\n  \"a\": [],\n  \"z\": {\n    \"a\": \"/usr/bin\",\n    \"b\": 1\n  }\n}\n");
}

}  // namespace
}  // namespace ondara::core
