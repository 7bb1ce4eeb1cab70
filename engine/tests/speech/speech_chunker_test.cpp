/*
 * Checks how long speech text is split into chunks of at most a given number of code points.
 * Hand-written tables go through one comparison helper and pin sentence ends, packing, cuts inside
 * oversized sentences and the reading of malformed bytes. A seeded generator then builds mixed
 * texts, and the file's own decoder and white space test check the general rules: chunks are
 * non-empty, trimmed and within the limit, and no visible character is lost or moved.
 */
#include "ondara_sidecar/speech/speech_chunker.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/utf8.hpp"

namespace ondara::sidecar::speech_chunker {
namespace {

using Chunks = std::vector<std::string>;

struct SplitCase {
  std::string text;
  int limit;
  Chunks chunks;
};

void expect_cases(const std::vector<SplitCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(split_speech_long_text(c.text, c.limit), c.chunks)
        << "text: [" << c.text << "] limit " << c.limit;
  }
}

// An oversized sentence is cut at the last space or separator within the first `limit` characters.
// With limit 10, "three four five" is seen as "three four", whose last space follows "three", so
// "three" stands alone although "three four" would fit.
TEST(SpeechChunkerTest, SplitsTheWorkedExamples) {
  expect_cases({
      {"It costs 3.50 today. Really? Yes!", 20, {"It costs 3.50 today.", "Really? Yes!"}},
      {"It costs 3.50 today. Really? Yes!", 200, {"It costs 3.50 today. Really? Yes!"}},
      {"Wait... what?!", 200, {"Wait. . . what? !"}},
      {"(See above.) Next.", 200, {"(See above. ) Next."}},
      {"你好。世界！", 200, {"你好。 世界！"}},
      {"a.b", 200, {"a. b"}},
      {".5 is small.", 200, {". 5 is small."}},
      {"A. B. C. D.", 5, {"A. B.", "C. D."}},
      {"A. B. C. D.", 4, {"A.", "B.", "C.", "D."}},
      {"one two three four five six seven", 10, {"one two", "three", "four five", "six seven"}},
      {"abcdefghijklmnopqrstuvwxy", 10, {"abcdefghij", "klmnopqrst", "uvwxy"}},
      {"Hello world", 5, {"Hello", "world"}},
      {"alpha, beta: gamma delta", 12, {"alpha, beta:", "gamma delta"}},
      {"aaaaaaaaa ,bbbbbbbbbbbbbb", 10, {"aaaaaaaaa", ",", "bbbbbbbbbb", "bbbb"}},
      {"Short. A much longer sentence here, with parts. End.",
       20,
       {"Short.", "A much longer", "sentence here, with", "parts.", "End."}},
      {"Dr. Smith is here. He waits.", 12, {"Dr.", "Smith is", "here.", "He waits."}},
  });
}

// Each non-blank line is trimmed and treated as a sentence, then packed with a single space, so a
// line without a full stop can still share a chunk with the next one.
TEST(SpeechChunkerTest, TurnsLinesIntoSentencesAndDropsBlankOnes) {
  expect_cases({
      {"", 200, {}},
      {" \t\n\r\n\u2028 \u3000", 200, {}},
      {"One short sentence", 200, {"One short sentence"}},
      {"First line\n\n  second line\nthird.", 200, {"First line second line third."}},
      {"a\r\nb\rc\u2028d\u2029e\u0085f\x0b"
       "g\x0ch\x1ci\x1dj\x1ek",
       200,
       {"a b c d e f g h i j k"}},
      // CR LF is one break, so no empty line appears between the halves.
      {"x\r\n\r\ny", 1, {"x", "y"}},
  });
}

// White space between sentences becomes one space, while runs inside a sentence stay as written. A
// no-break space is trimmed at the ends of the text.
TEST(SpeechChunkerTest, KeepsWhitespaceInsideSentences) {
  expect_cases({
      {"a\tb   c.   Next  one.", 200, {"a\tb   c. Next  one."}},
      {"\u00a0lead\u00a0and\u00a0trail\u00a0", 200, {"lead\u00a0and\u00a0trail"}},
  });
}

// A full stop needs a digit on both sides to count as a decimal point: "10.30" stays whole, but
// "5.a" becomes "5. a".
TEST(SpeechChunkerTest, EndsSentencesOnlyAtFullStopsThatAreNoDecimalPoints) {
  expect_cases({
      {"At 10.30 run 1.2.3 now", 200, {"At 10.30 run 1.2.3 now"}},
      {"Version 2. Next", 9, {"Version", "2.", "Next"}},
      {"Count 1.", 6, {"Count", "1."}},
      // Digits of other scripts and superscripts count; a letter does not.
      {"x\u0663.\u0664y \u00b2.\u2460 5.a", 200, {"x\u0663.\u0664y \u00b2.\u2460 5. a"}},
      {"\uff11.\uff12", 200, {"\uff11.\uff12"}},
      // The other terminators end a sentence even between digits.
      {"1;2 3!4 5?6", 200, {"1; 2 3! 4 5? 6"}},
      {"\u201cQuoted.\u201d Then\u2026 on", 200, {"\u201cQuoted. \u201d Then\u2026 on"}},
  });
}

// The joining space counts towards the limit: "a." and "b." need 2 + 1 + 2 = 5, so limit 4
// separates them.
TEST(SpeechChunkerTest, PacksSentencesUpToTheLimitExactly) {
  expect_cases({
      {"ab. cd.", 7, {"ab. cd."}},
      {"a. b.", 5, {"a. b."}},
      {"a. b.", 4, {"a.", "b."}},
      {"abcde", 5, {"abcde"}},
      {"abcdef", 5, {"abcde", "f"}},
      // Pieces of an oversized sentence stand alone: "z." would fit behind "ef" but starts anew.
      {"a. abcdef\nz.", 5, {"a.", "abcde", "f", "z."}},
      {"abc def, ghi", 7, {"abc", "def,", "ghi"}},
      // A separator just after the window is not seen.
      {"abcde fghij", 5, {"abcde", "fghij"}},
      {"abcd efghij", 5, {"abcd", "efghi", "j"}},
  });
}

TEST(SpeechChunkerTest, CountsCodePointsNotBytes) {
  expect_cases({
      {"ééééé", 5, {"ééééé"}},
      {"日本語の文章、長い", 4, {"日本語の", "文章、", "長い"}},
      {"\U0001F600\U0001F600\U0001F600", 2, {"\U0001F600\U0001F600", "\U0001F600"}},
  });
}

// The limit is checked even for empty text, which with a valid limit simply gives no chunks.
TEST(SpeechChunkerTest, RefusesALimitBelowOne) {
  EXPECT_THROW(split_speech_long_text("text", 0), std::invalid_argument);
  EXPECT_THROW(split_speech_long_text("", -3), std::invalid_argument);
}

TEST(SpeechChunkerTest, ReadsIllFormedUtf8AsReplacementCharacters) {
  // The first literal is split after \xff because "c" would otherwise be read as another hex digit
  // of the escape. In "1\xff.2" the replacement character stands before the full stop, so it is no
  // decimal point.
  expect_cases({
      {"ab\xff"
       "cd",
       3,
       {"ab\uFFFD", "cd"}},
      {"a\xc3", 200, {"a\uFFFD"}},
      {"\x80. x", 200, {"\uFFFD. x"}},
      {"1\xff.2", 200, {"1\uFFFD. 2"}},
  });
}

// ---- generated texts ----

std::u32string decode(const std::string& utf8) {
  // Expects well-formed UTF-8, since the lead byte alone decides how many bytes are read.
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The shifted mask keeps the payload bits of the lead byte: for E6 97 A5, extra is 2, the mask
    // 0x0F leaves 6, and the two following bytes complete U+65E5.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Splitting adds and removes white space, so texts are compared without it.
std::u32string without_whitespace(const std::u32string& text) {
  std::u32string out;
  for (const char32_t c : text) {
    if (!is_whitespace(c)) out.push_back(c);
  }
  return out;
}

// Letters, digits, every terminator and separator, white space and line breaks of all kinds.
const std::u32string kAlphabet =
    U"aaaaaaabbbcde\u00e9\u65e5\U0001F600001239\u0663\u00b2"
    U".!?\u3002\uff01\uff1f;\uff1b,\uff0c\u3001:\uff1a      \t\u00a0\u3000\n\r\u2028\u0085";

std::string generated_text(std::mt19937& random, std::size_t length) {
  // The range is inclusive, hence size() - 1. Characters repeated in the alphabet, such as "a",
  // are drawn more often.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += test::utf8(kAlphabet[pick(random)]);
  return text;
}

TEST(SpeechChunkerTest, GeneratedTextsKeepEveryVisibleCharacterInBoundedTrimmedChunks) {
  // The fixed seed gives the same texts on each run with the same standard library; lengths grow
  // from 1 to 1198 characters.
  std::mt19937 random(20261219);
  const int limits[] = {1, 2, 3, 5, 8, 13, 40, 200};
  for (int round = 0; round < 400; ++round) {
    const std::string text = generated_text(random, 1 + static_cast<std::size_t>(round) * 3);
    for (const int limit : limits) {
      const Chunks chunks = split_speech_long_text(text, limit);
      std::u32string visible;
      for (const auto& chunk : chunks) {
        const std::u32string points = decode(chunk);
        // This check must come before front() and back() below, which need a non-empty string.
        ASSERT_FALSE(points.empty()) << "text [" << text << "] limit " << limit;
        ASSERT_LE(points.size(), static_cast<std::size_t>(limit)) << "chunk [" << chunk << "]";
        ASSERT_FALSE(is_whitespace(points.front()) || is_whitespace(points.back()))
            << "chunk [" << chunk << "]";
        visible += without_whitespace(points);
      }
      ASSERT_EQ(visible, without_whitespace(decode(text)))
          << "text [" << text << "] limit " << limit;
      ASSERT_EQ(split_speech_long_text(text, limit), chunks);
    }
  }
}

}  // namespace
}  // namespace ondara::sidecar::speech_chunker
