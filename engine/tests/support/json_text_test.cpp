/*
 * Pins the exact text that json_text writes: format_double for single numbers, quote for strings,
 * dumps for whole ordered_json values under the default, canonical, compact or indented options,
 * and py_str for the Python-literal form. The cases compare whole strings, so a changed space,
 * escape or digit fails them. The tests share no state and can run in any order.
 */
#include "ondara_sidecar/support/json_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ondara::sidecar::json_text {
namespace {

using nlohmann::ordered_json;

// The cases sit on both sides of the switch between plain and exponent layout. 0.0001 stays plain
// while 0.00001 becomes "1e-05", and 1e15 stays plain while 1e16 becomes "1e+16". An exponent
// carries its sign and at least two digits, a whole number in plain layout keeps ".0", and
// negative zero keeps its sign.
TEST(JsonTextFormatDouble, MatchesShortestRoundTripLayout) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-07, "1.5e-07"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.2345e16, "1.2345e+16"},
      {123456.789, "123456.789"},
      {12.28, "12.28"},
      {22.2064, "22.2064"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.5, "-2.5"},
      {100.0, "100.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_double(c.value), c.text) << c.text;
}

TEST(JsonTextFormatDouble, NonFiniteNames) {
  EXPECT_EQ(format_double(std::nan("")), "NaN");
  EXPECT_EQ(format_double(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(format_double(-std::numeric_limits<double>::infinity()), "-Infinity");
}

TEST(JsonTextDumps, CanonicalSortsKeysAtEveryDepthAndKeepsListOrder) {
  ordered_json v = ordered_json::parse(R"({"b": 1, "a": {"y": [3, 1], "x": null}})");
  EXPECT_EQ(dumps(v, canonical()), R"({"a": {"x": null, "y": [3, 1]}, "b": 1})");
  EXPECT_EQ(dumps(ordered_json::parse(R"({"b": 1, "a": 2})"), canonical()), R"({"a": 2, "b": 1})");
}

// The keys go in as é, z, Z and must come out reversed. ordered_json keeps insertion order, so the
// sorting has to happen in dumps. "Z" is 0x5A, "z" is 0x7A and é starts with byte 0xC3, whereas a
// language-aware order would put é near "e".
TEST(JsonTextDumps, SortsByCodePointNotByLocale) {
  ordered_json v;
  v["é"] = 1;
  v["z"] = 2;
  v["Z"] = 3;
  EXPECT_EQ(dumps(v, canonical()), "{\"Z\": 3, \"z\": 2, \"\xC3\xA9\": 1}");
}

TEST(JsonTextDumps, KeepsIntegerAndFloatApart) {
  ordered_json v;
  v["i"] = 1;
  v["f"] = 1.0;
  // The largest unsigned 64-bit value fits neither a signed 64-bit integer nor, exactly, a double,
  // so a detour through either type would change its digits.
  v["big"] = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(dumps(v), R"({"i": 1, "f": 1.0, "big": 18446744073709551615})");
}

TEST(JsonTextDumps, RefusesNonFiniteUnlessAllowed) {
  // The same array goes through both option sets: canonical throws, while the default writes NaN,
  // a token that strict JSON parsers reject.
  ordered_json v = ordered_json::array({1.0, std::nan("")});
  EXPECT_THROW(dumps(v, canonical()), NonFiniteNumber);
  EXPECT_EQ(dumps(v), "[1.0, NaN]");
}

TEST(JsonTextDumps, EscapesAsciiOrKeepsUnicode) {
  const std::string text = "a\"b\\c\n\t\x01\x7f\xC3\xA9\xF0\x9F\x98\x80";  // é, U+1F600
  // With the flag true the output is pure ASCII: DEL is escaped too, and U+1F600 becomes the
  // surrogate pair d83d de00 (0x1F600 - 0x10000 = 0xF600, whose upper ten bits are 0x3D and lower
  // ten 0x200). With false, DEL and the UTF-8 bytes pass through, but the quote, the backslash and
  // the control characters below 0x20 are still escaped.
  EXPECT_EQ(quote(text, true), "\"a\\\"b\\\\c\\n\\t\\u0001\\u007f\\u00e9\\ud83d\\ude00\"");
  EXPECT_EQ(quote(text, false), "\"a\\\"b\\\\c\\n\\t\\u0001\x7f\xC3\xA9\xF0\x9F\x98\x80\"");
}

// Bytes that are no UTF-8 (from a URL or a file name) never make the output invalid.
TEST(JsonTextDumps, BytesThatAreNoUtf8BecomeTheReplacementCharacter) {
  // In "\xE2\x82x" a three-byte sequence breaks off after two bytes. Each of the two bytes gets
  // its own U+FFFD (EF BF BD), and the "x" that follows survives.
  const struct {
    std::string text;
    std::string kept;
    std::string escaped;
  } cases[] = {
      {"job_\xFF", "\"job_\xEF\xBF\xBD\"", "\"job_\\ufffd\""},
      {"\xC3", "\"\xEF\xBF\xBD\"", "\"\\ufffd\""},  // cut short at the end
      {"\xE2\x82x", "\"\xEF\xBF\xBD\xEF\xBF\xBDx\"", "\"\\ufffd\\ufffdx\""},  // cut short inside
      {"\x80\xC3\xA9", "\"\xEF\xBF\xBD\xC3\xA9\"", "\"\\ufffd\\u00e9\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.text, false), c.kept) << c.text;
    EXPECT_EQ(quote(c.text, true), c.escaped) << c.text;
    // The parser refuses ill-formed UTF-8, so this shows that the unescaped form is valid JSON as
    // well as equal to the expected bytes.
    EXPECT_TRUE(nlohmann::json::accept(quote(c.text, false))) << c.text;
  }
}

TEST(JsonTextDumps, CompactAndIndentedForms) {
  ordered_json v = ordered_json::parse(R"({"a": [1, {"b": true}], "c": {}})");
  EXPECT_EQ(dumps(v, compact()), R"({"a":[1,{"b":true}],"c":{}})");
  Options indented;
  indented.indent = 2;
  // An empty object stays "{}" on one line even when indenting, while filled lists and objects put
  // each member on its own line.
  EXPECT_EQ(dumps(v, indented),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": true\n    }\n  ],\n  \"c\": {}\n}");
}

TEST(JsonTextPyStr, TextsInsideListsAreQuotedAsPythonLiterals) {
  const struct {
    const char* text;
    const char* literal;
  } cases[] = {
      {"Ava", "'Ava'"},
      {"O'Brien", "\"O'Brien\""},
      {"O'Brien \"Jr\"", "'O\\'Brien \"Jr\"'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"tab\tline\nreturn\r", "'tab\\tline\\nreturn\\r'"},
      {"bell\x07 del\x7f", "'bell\\x07 del\\x7f'"},
      {"no\xC2\xA0"
       "break",
       "'no\\xa0break'"},                           // U+00A0, a space separator
      {"soft\xC2\xADhyphen", "'soft\\xadhyphen'"},  // U+00AD, a format character
      {"c1\xC2\x85", "'c1\\x85'"},                  // U+0085, a control
      {"zw\xE2\x80\x8Bsp", "'zw\\u200bsp'"},        // U+200B, format
      {"line\xE2\x80\xA8sep", "'line\\u2028sep'"},  // U+2028, line separator
      {"ideo\xE3\x80\x80sp", "'ideo\\u3000sp'"},    // U+3000, space separator
      {"pua\xEE\x80\x80", "'pua\\ue000'"},          // U+E000, private use
      {"\xF3\xA0\x80\x81tag", "'\\U000e0001tag'"},  // U+E0001, format
      {"\xF0\x9F\x98\x80 Ren\xC3\xA9"
       "e \xE5\x90\x8D",
       "'\xF0\x9F\x98\x80 Ren\xC3\xA9"
       "e \xE5\x90\x8D'"},
      {"", "''"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(py_str(ordered_json::array({item.text})), std::string("[") + item.literal + "]")
        << item.text;
  }
  // A text on its own is written as it is.
  EXPECT_EQ(py_str(ordered_json("no\xC2\xA0"
                                "break")),
            "no\xC2\xA0"
            "break");
  // A single pair that starts with a string builds an object here, so this covers keys: they
  // follow the same quoting rule as texts in lists.
  EXPECT_EQ(py_str(ordered_json{{"it's", 3}}), "{\"it's\": 3}");
}

}  // namespace
}  // namespace ondara::sidecar::json_text
