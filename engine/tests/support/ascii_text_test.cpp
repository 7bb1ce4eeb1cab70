/*
 * Runs the ASCII trimming and lower-casing helpers over tables of inputs with their expected
 * results. The trim table gives two results for each text, one for each set of characters, and
 * checks that two functions agree on the plain set. Both tables include bytes outside ASCII, which
 * must come back unchanged.
 */
#include "ondara_sidecar/support/ascii_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar {
namespace {

using namespace std::string_view_literals;

TEST(AsciiText, TrimDropsOnlyItsSetFromBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view space;      // trimmed with kAsciiSpace
    std::string_view separated;  // trimmed with kAsciiSpaceAndSeparators
  };
  // The sv suffix keeps the full length of the texts with NUL bytes: "\0x\0"sv has three bytes,
  // while a plain literal would end at its first NUL and test an empty text.
  const std::vector<Case> cases = {
      {"", "", ""},
      {" \t\n\v\f\r", "", ""},
      {"word", "word", "word"},
      {"  two words \n", "two words", "two words"},
      {"\r\ninner \t space\v", "inner \t space", "inner \t space"},
      {"\x1ctoken\x1f", "\x1ctoken\x1f", "token"},
      {" \x1d\x1e token \x1c ", "\x1d\x1e token \x1c", "token"},
      // NUL, DEL, 0x1b and non-ASCII bytes are never space.
      {"\0x\0"sv, "\0x\0"sv, "\0x\0"sv},
      {"\x7fz\x1b", "\x7fz\x1b", "\x7fz\x1b"},
      {"\xc2\xa0nbsp\xc2\xa0", "\xc2\xa0nbsp\xc2\xa0", "\xc2\xa0nbsp\xc2\xa0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(support::trim_ascii(c.text), c.space);
    EXPECT_EQ(support::strip_ascii_space(c.text), c.space);
    EXPECT_EQ(support::trim_ascii(c.text, support::kAsciiSpaceAndSeparators), c.separated);
  }
  // A caller's own set replaces the default one, and the hyphen between a and b stays because
  // trimming stops at the first byte outside the set.
  EXPECT_EQ(support::trim_ascii("--a-b--", "-"), "a-b");
}

TEST(AsciiText, LowerFoldsAToZAndLeavesEveryOtherByte) {
  // A Latin-1 fold would turn 0xc0 into 0xe0 and 0xde into 0xfe; here both must stay as they are.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", ""},
      {"ABCXYZ abcxyz", "abcxyz abcxyz"},
      {"@[`{ 09", "@[`{ 09"},  // the neighbours of A-Z and a-z
      {"WAV.Mp3", "wav.mp3"},
      {"\xc3\x84Z", "\xc3\x84z"},  // UTF-8 bytes pass unchanged
      {"\xc0\xde\xff", "\xc0\xde\xff"},
  };
  for (const auto& [text, lowered] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(support::ascii_lower(text), lowered);
  }
}

}  // namespace
}  // namespace ondara::sidecar
