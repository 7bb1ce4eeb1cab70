/*
 * Checks how a model's loose answer text is turned into JSON, from the two readers up to the two
 * entry points. read_strict_json takes JSON and read_literal takes Python-style literals; both
 * throw ReaderError on bad syntax. parse_jsonish_payload and parse_json_object try such readings
 * on repaired or cut-out candidates of the answer. A syntax fault only rules out one candidate,
 * while a ReaderLimitError ends the whole attempt. parse_json_object also brings the result into
 * the speakers and blocks form.
 */
#include "ondara_sidecar/text_ai/textai_json_repair.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::textai_json_repair {
namespace {

// The error code a call raises, or "" when it returns.
template <class Call>
std::string code_of(Call call) {
  // Catches only OndaraError; another exception leaves the helper and fails the calling test.
  try {
    call();
  } catch (const OndaraError& error) {
    // Joins code and message, so one comparison covers both.
    return error.code() + ": " + error.message();
  }
  return "";
}

TEST(StrictReader, SettledPoints) {
  // A repeated key keeps its first position but takes the last value: "a" still comes first and
  // holds 2. NaN and -Infinity are read although standard JSON has no such words.
  const Json value = read_strict_json(R"({"a": 1, "b": NaN, "a": 2, "c": -Infinity})");
  EXPECT_EQ(value.begin().key(), "a");
  EXPECT_EQ(value["a"], 2);
  // NaN is not equal to itself, so an equality check could not work here.
  EXPECT_TRUE(std::isnan(value["b"].get<double>()));
  EXPECT_EQ(value["c"].get<double>(), -INFINITY);
  // An integer too large for 64 bits becomes a double instead of failing.
  EXPECT_TRUE(read_strict_json("123456789012345678901234567890").is_number_float());
  EXPECT_EQ(read_strict_json("-9223372036854775808"), INT64_MIN);
  // The two escapes are a surrogate pair and must be joined into one character, U+1F600.
  EXPECT_EQ(read_strict_json(R"("\ud83d\ude00")"), "😀");
  EXPECT_EQ(read_strict_json(" \"x\"\r\n"), "x");
  // Past the double range: too small reads as a signed zero, too large as an infinity.
  const std::string tiny_fraction = "0." + std::string(400, '0') + "1";
  // About 1e400, while the largest double is near 1.8e308. Writing out the digits tests the range
  // without an exponent.
  const std::string huge_integer = "1" + std::string(400, '0') + ".5";
  // "0.001e-330" has an exponent and leading zeros that work together: its value is 1e-333, below
  // the smallest double of about 4.9e-324, so it reads as 0.
  const std::vector<std::pair<std::string, double>> ranges = {
      {"1E-400", 0.0},     {"-1E-400", -0.0},      {"1e-400", 0.0},
      {"-1e-400", -0.0},   {tiny_fraction, 0.0},   {"-" + tiny_fraction, -0.0},
      {"1e400", INFINITY}, {"-1E+400", -INFINITY}, {huge_integer, INFINITY},
      {"0.001e-330", 0.0},
  };
  for (const auto& [text, expected] : ranges) {
    const double read = read_strict_json(text).get<double>();
    EXPECT_EQ(read, expected) << text;
    // 0.0 and -0.0 compare equal, so the sign needs its own check.
    EXPECT_EQ(std::signbit(read), std::signbit(expected)) << text;
  }
  // In order: empty text, trailing comma, single quotes, raw tab in a string, text after the
  // value, leading zero, cut-off keyword.
  for (const char* bad : {"", "{\"a\": 1,}", "{'a': 1}", "\"a\tb\"", "[1] x", "01", "tru"}) {
    EXPECT_THROW(read_strict_json(bad), ReaderError) << bad;
  }
  try {
    read_strict_json("{\n  \"a\" 1}");
  } catch (const ReaderError& error) {
    // Line and column count from 1 and the character offset from 0. The `1` found where the colon
    // belongs is at offset 8, and the line break at offset 1 makes that column 7.
    EXPECT_STREQ(error.what(), "Expecting ':' delimiter: line 2 column 7 (char 8)");
  }
}

// read_literal has three outcomes: an object or array is returned, another well-formed kind gives
// nullopt, and bad notation throws ReaderError.
TEST(LiteralReader, Notation) {
  EXPECT_EQ(read_literal("{'a': True, 'b': None, \"c\": [1, 2.5,], }"),
            (Json{{"a", true}, {"b", nullptr}, {"c", {1, 2.5}}}));
  // Neighbouring texts join to "xy", the raw text keeps its backslash, 0x1F is 31, and the comment
  // at the end is skipped.
  EXPECT_EQ(read_literal("  ['x' 'y', r'\\n', '''a\nb''', 0x1F, 1_000, -3] # note"),
            (Json::array({"xy", "\\n", "a\nb", 31, 1000, -3})));
  // An escape the notation does not define keeps both its characters.
  EXPECT_EQ(read_literal("['a\\qb', 'c\\\xc3\xa9']"), (Json::array({"a\\qb", "c\\\xc3\xa9"})));
  // \N{NAME} names a character (any case, aliases too); byte and raw texts keep it as written.
  const std::optional<Json> named_read = read_literal(
      "['\\N{BULLET}', \"\\N{bullet} x\", '\\N{LATIN CAPITAL LETTER GHA}', r'\\N{BULLET}',"
      " b'\\N{BULLET}']");
  ASSERT_TRUE(named_read);
  const Json& named = *named_read;
  EXPECT_EQ(named[0], "\u2022");
  EXPECT_EQ(named[1], "\u2022 x");
  EXPECT_EQ(named[2], "\u01A2");
  EXPECT_EQ(named[3], "\\N{BULLET}");
  // Only the fragment is looked for, so the test does not fix how a byte text is written around
  // it.
  EXPECT_NE(named[4].get<std::string>().find("N{BULLET}"), std::string::npos) << named[4];
  // The name needs braces, must be known, and must close within its own text: in the fifth row the
  // `}` belongs to the next text.
  for (const char* bad : {"['\\N{NO SUCH CHARACTER}']", "['\\N']", "['\\NBULLET']", "['\\N{}']",
                          "['\\N{BULLET', '}']", "['\\N{BULLET\xc3\xa9}']"}) {
    EXPECT_THROW(read_literal(bad), ReaderError) << bad;
  }
  // Literal-only kinds inside a container become their literal text.
  const Json mixed = *read_literal("[(1, 2), {3}, b'z', 1+2j, ..., set()]");
  EXPECT_TRUE(mixed[0].is_string());
  EXPECT_EQ(mixed[4], "Ellipsis");
  // Keys that are not texts become their literal text, because a Json object has only text keys.
  EXPECT_EQ(read_literal("{1: 'a', None: 'b'}"), (Json{{"1", "a"}, {"None", "b"}}));
  // Kinds other than objects and arrays are not accepted.
  for (const char* other : {"'text'", "(1, 2)", "1, 2", "{1, 2}", "3j", "None"}) {
    // These are well formed, so the result is nullopt and not an exception.
    EXPECT_EQ(read_literal(other), std::nullopt) << other;
  }
  // The JSON words true and null are not part of this notation. A sum such as 1 + 2 is refused,
  // although the complex number 1+2j above is read.
  for (const char* bad : {"{'a': true}", "[null]", "{[1]: 2", "{'a': 1", "[1\n2]x", "f(1)",
                          "1 + 2", "'a\nb'", "0123"}) {
    EXPECT_THROW(read_literal(bad), ReaderError) << bad;
  }
}

TEST(JsonRepair, DeepNestingAndUnusableKeysEndTheRepair) {
  // 100000 levels would risk the call stack in a recursive reader, so both readers have to stop
  // with the limit error.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_THROW(read_strict_json(deep), ReaderLimitError);
  EXPECT_THROW(read_literal(deep), ReaderLimitError);
  struct Case {
    const char* name;
    std::string answer;
  };
  // Each would succeed on a later candidate (the first balanced array or object) if the failure
  // only ruled its own candidate out.
  const std::vector<Case> cases{
      {"too deep", std::string(600, '[') + "{\"a\": 1}" + std::string(600, ']')},
      {"array key", "{[1]: 2}"},
      {"set key", "{{1}: 2}"},
      {"object in a set", "{{'a': 1}, 2} [3]"},
      {"set in a set", "{{1}, 2} [3]"},
      {"list inside a tuple key", "{(1, [2]): 3}"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(parse_jsonish_payload(c.answer), ReaderLimitError) << c.name;
    EXPECT_THROW(parse_json_object(c.answer), ReaderLimitError) << c.name;
  }
  // Too deep for the first strict read of the object parse, before any repair.
  EXPECT_THROW(parse_json_object(deep), ReaderLimitError);
  // A syntax fault later in the same text still only rules the candidate out.
  EXPECT_EQ(parse_jsonish_payload("{[1]: 2"), Json::array({1}));
  // The doubled comma is a syntax fault, so the unusable set key no longer ends the repair and the
  // array [4] is taken.
  EXPECT_EQ(parse_jsonish_payload("{{1}: 2,, } [4]"), Json::array({4}));
  // A tuple of plain values can be a key and is written as its literal text; only the list inside
  // the tuple made the case above fail.
  EXPECT_EQ(parse_jsonish_payload("{(1, 2): 'a'}"), (Json{{"(1, 2)", "a"}}));
}

TEST(JsonRepair, AnswersThatRepair) {
  struct Case {
    const char* name;
    std::string answer;
    Json expected;
  };
  // The result shared by the cases that end with both lists empty.
  const Json ab{{"speakers", Json::array()}, {"blocks", Json::array()}};
  // An array answer becomes `blocks` with empty `speakers`, but after a sentence the first
  // balanced object is taken before the array, so only {"text": "hi"} is left. A wrapper key is
  // followed when it holds an object or array: `analysis` with 1 is passed over for `result`,
  // while an empty `analysis` object is taken and gives {}. A body that already has both lists is
  // left as it is, `data` included.
  const std::vector<Case> cases{
      {"fence JSON capitals", "```JSON\n{\"speakers\": [], \"blocks\": []}\n```", ab},
      {"fence xml", "```xml\n{\"speakers\": [], \"blocks\": []}\n```", ab},
      {"closing fence only", "{\"speakers\": [], \"blocks\": []}\n```", ab},
      {"raw line break", "Sure:\n{\"speakers\": [], \"blocks\": [{\"text\": \"a\nb\"}]}\nDone.",
       Json{{"speakers", Json::array()}, {"blocks", {{{"text", "a b"}}}}}},
      {"bare inner quotes", R"({"speakers": [], "blocks": [{"text": "He said "no" loudly"}]})",
       Json{{"speakers", Json::array()}, {"blocks", {{{"text", "He said \"no\" loudly"}}}}}},
      {"literal", "{'speakers': [], 'blocks': [{'text': 'x', 'ok': True},],}",
       Json{{"speakers", Json::array()}, {"blocks", {{{"text", "x"}, {"ok", true}}}}}},
      {"named character in literal", "{'speakers': [], 'blocks': [{'text': '\\N{BULLET} a'}]}",
       Json{{"speakers", Json::array()}, {"blocks", {{{"text", "\u2022 a"}}}}}},
      {"raw tab in literal", "{'speakers': [], 'blocks': [{'text': 'a\tb'}]}",
       Json{{"speakers", Json::array()}, {"blocks", {{{"text", "a\tb"}}}}}},
      {"two objects", "{\"speakers\": [], \"blocks\": []} {\"x\": 1}", ab},
      {"bare array", "[{\"text\": \"hi\"}]",
       Json{{"speakers", Json::array()}, {"blocks", {{{"text", "hi"}}}}}},
      {"sentence then array of objects", "Here: [{\"text\": \"hi\"}, {\"text\": \"yo\"}]",
       Json{{"text", "hi"}}},
      {"wrapper", "{\"result\": {\"speakers\": [], \"blocks\": []}, \"analysis\": 1}", ab},
      {"wrapper holding an array", "{\"data\": [{\"text\": \"a\"}]}",
       Json{{"speakers", Json::array()}, {"blocks", {{{"text", "a"}}}}}},
      {"empty analysis", "{\"analysis\": {}, \"result\": {\"speakers\": [], \"blocks\": []}}",
       Json::object()},
      {"both arrays and wrappers", "{\"speakers\": [], \"blocks\": [], \"data\": {}}",
       Json{{"speakers", Json::array()}, {"blocks", Json::array()}, {"data", Json::object()}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_json_object(c.answer), c.expected) << c.name;
  }
}

TEST(JsonRepair, AnswersThatFail) {
  // Has to exist before the failing calls, since the log checks below look for what those calls
  // write.
  const test::LogCapture log;
  const std::string invalid =
      "speech_script_llm_invalid_json: Text AI response was not valid JSON.";
  const std::string shape =
      "speech_script_llm_invalid_json: Text AI returned an unexpected script analysis shape.";
  // None of these has a reading that succeeds, so the error speaks of invalid JSON and not of the
  // shape.
  for (const char* answer :
       {"", "   ", "{\"a\": \"x\", \"b\"\"}", "{\"a\": 1", "{'a': true}", "{it's 1}"}) {
    EXPECT_EQ(code_of([&] { parse_json_object(answer); }), invalid) << answer;
  }
  EXPECT_TRUE(log.contains("speech_script.analysis.invalid_json error="));
  // These are valid JSON, but neither an object nor an array, so they fail later, with the shape
  // message.
  for (const char* answer : {"null", "12", "1.5", "\"text\"", "true"}) {
    EXPECT_EQ(code_of([&] { parse_json_object(answer); }), shape) << answer;
  }
  EXPECT_TRUE(log.contains("speech_script.analysis.invalid_shape type=null preview=null"));
  EXPECT_TRUE(log.contains("invalid_shape type=real"));
  // The payload entry keeps any kind and its own defaults.
  EXPECT_EQ(parse_jsonish_payload("\"a name\""), "a name");
  // Same code as above but a different message, because this entry is called without one and uses
  // its default.
  EXPECT_EQ(code_of([] { parse_jsonish_payload("nope"); }),
            "speech_script_llm_invalid_json: Text AI response was not valid script JSON.");
}

TEST(JsonRepair, Repairs) {
  // A line break inside a string, with the blanks next to it, becomes one space, and "\r\n" counts
  // as one break. The break after the closing brace is outside a string and stays.
  EXPECT_EQ(replace_raw_newlines_inside_json_strings("{\"a\": \"x \ny\r\nz\"}\n"),
            "{\"a\": \"x y z\"}\n");
  // A quote counts as closing only if JSON punctuation follows. Here nothing follows the last
  // quote, so it is escaped.
  EXPECT_EQ(escape_unescaped_quotes_inside_json_strings("\"bare\""), "\"bare\\\"");
  // The quote before y is escaped because a letter follows it. The one after y is followed by a
  // comma, so it is taken as the end of the string and stays bare.
  EXPECT_EQ(escape_unescaped_quotes_inside_json_strings(R"({"a": "x "y", z"})"),
            R"({"a": "x \"y", z"})");
  // Inside the braces the apostrophe opens a quoted text that does not end, so no closing brace is
  // found. Before the first brace, as in the next check, it has no effect.
  EXPECT_EQ(extract_first_balanced_json_object("{it's {\"a\": 1}}"), std::nullopt);
  EXPECT_EQ(extract_first_balanced_json_object("it's {\"a\": 1}"), "{\"a\": 1}");
  // The brace inside the quoted text must not count as closing the object.
  EXPECT_EQ(extract_first_balanced_json_object("x {\"a\": {\"b\": \"}\"}} y"),
            "{\"a\": {\"b\": \"}\"}}");
  // The search does not restart at the inner [2] when the outer array stays open.
  EXPECT_EQ(extract_first_balanced_json_array("[1, [2]"), std::nullopt);
  // Cut to 700 characters, so only the x part is left. The next check shows that runs of white
  // space become one space and that the ends are trimmed.
  EXPECT_EQ(log_preview(std::string(1000, 'x') + "  \n " + std::string(1000, 'y')),
            std::string(700, 'x'));
  EXPECT_EQ(log_preview("  a \n\t b  "), "a b");
}

}  // namespace
}  // namespace ondara::sidecar::textai_json_repair
