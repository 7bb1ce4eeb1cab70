/*
 * Feeds short texts through the speech text cleanup and compares the exact output, first mostly
 * with one pass switched on and then with several together. Further tests cover the order of the
 * passes, use from many threads at once and the JSON echo of the switches. Where a test builds the
 * request without options(), it relies on the defaults: spacing and abbreviations on, reference
 * numbers off.
 */
#include "ondara_sidecar/speech/text_cleanup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::text_cleanup {
namespace {

using schemas::SpeechTextCleanupRequest;

// The arguments come in the order spacing, references, abbreviations, which is not the order of
// the fields. The initializers follow the declaration, as C++ requires, so take care when reading
// calls with three bare booleans.
SpeechTextCleanupRequest options(bool spacing, bool references, bool abbreviations) {
  return SpeechTextCleanupRequest{.normalize_spacing = spacing,
                                  .fix_abbreviations = abbreviations,
                                  .strip_reference_numbers = references};
}

const SpeechTextCleanupRequest kSpacing = options(true, false, false);
const SpeechTextCleanupRequest kReferences = options(false, true, false);
const SpeechTextCleanupRequest kSpacingReferences = options(true, true, false);
const SpeechTextCleanupRequest kAbbreviations = options(false, false, true);

struct CleanupCase {
  const char* name;
  std::optional<SpeechTextCleanupRequest> options;
  std::string text;
  std::string cleaned;
};

TEST(SpeechTextCleanupTest, AppliesTheSwitchedOnPasses) {
  // Some rows pin down limits that are easy to break. A single tab stays, while a mixed run
  // becomes one space. Four adjacent line feeds shrink to two, but with spaces between them all
  // four remain, because those spaces go only after line feeds were collapsed. In "xU.S.A." the
  // match cannot begin right after the letter x, so it begins at S and gives "xU.SA".
  const CleanupCase cases[] = {
      {"absent options", std::nullopt, "A  b [1] U.S.", "A  b [1] U.S."},
      {"defaults", SpeechTextCleanupRequest{}, "In  the U.S.A. [3]", "In the USA [3]"},
      {"every pass off", options(false, false, false), "  a  [1] U.S.\n\n\n ",
       "  a  [1] U.S.\n\n\n "},
      // Spacing.
      {"mixed run", kSpacing, "a \t b", "a b"},
      {"single tab", kSpacing, "a\tb", "a\tb"},
      {"no-break and em spaces", kSpacing, "a\u00a0\u2003b", "a b"},
      {"line separators", kSpacing, "a\u2028\u2029b", "a b"},
      {"four line feeds", kSpacing, "one\n\n\n\ntwo", "one\n\ntwo"},
      {"blank lines holding spaces", kSpacing, "one\n \n \n \ntwo", "one\n\n\n\ntwo"},
      {"CRLF pairs", kSpacing, "a\r\n\r\n\r\n\r\nb", "a\r\n\r\n\r\n\r\nb"},
      {"space before CR", kSpacing, "a \r\nb", "a \r\nb"},
      {"spaces before LF", kSpacing, "a \t\nb", "a\nb"},
      {"surrounding", kSpacing, "  hello  ", "hello"},
      {"surrounding line breaks", kSpacing, "\r\n\u3000hello\n\x1f", "hello"},
      // Bracket citations.
      {"citation", kReferences, "as shown [12] here", "as shown  here"},
      {"citation list", kReferences, "[1, 2,3] text", " text"},
      {"citation list tidied", kSpacingReferences, "[1, 2,3] text", "text"},
      {"after a letter", kReferences, "x[1]", "x[1]"},
      {"after an accented letter", kReferences, "é[1]", "é[1]"},
      {"after a letter outside the BMP", kReferences, "\U0001D400[1]", "\U0001D400[1]"},
      {"after a digit", kReferences, "\u0663[1]", "\u0663[1]"},
      {"after punctuation", kReferences, "end.[4]", "end."},
      {"range", kReferences, "[1-3]", "[1-3]"},
      {"letter", kReferences, "[a]", "[a]"},
      {"Arabic-Indic digits", kReferences, "see [\u0663] now", "see  now"},
      // Dot references.
      {"dot reference", kReferences, "value .12 next", "value  next"},
      {"four digits", kReferences, "value .1234 next", "value .1234 next"},
      {"decimal", kReferences, "3.14", "3.14"},
      {"in parentheses", kReferences, "(.5)", "(.5)"},
      {"before a dot", kReferences, "end .7.", "end ."},
      {"at the start", kSpacingReferences, ".5 million", "million"},
      {"at the end", kReferences, "value .5", "value "},
      {"before a line feed", kSpacingReferences, "value .5\nnext", "value\nnext"},
      // Abbreviations.
      {"three letters", kAbbreviations, "U.S.A.", "USA"},
      {"no final dot", kAbbreviations, "A.B.C", "ABC"},
      {"inside a sentence", kAbbreviations, "the U.S. economy", "the US economy"},
      {"sentence end", kAbbreviations, "in the U.S.", "in the US"},
      {"lower case", kAbbreviations, "e.g.", "e.g."},
      {"mixed case", kAbbreviations, "Ph.D.", "Ph.D."},
      {"one pair", kAbbreviations, "A.B", "A.B"},
      {"after a letter", kAbbreviations, "xU.S.A.", "xU.SA"},
      {"after a digit", kAbbreviations, "1U.S.", "1U.S."},
      {"non-ASCII capitals", kAbbreviations, "É.U.", "É.U."},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the comparison itself prints only the texts.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_speech_text_cleanup(c.text, c.options), c.cleaned);
  }
}

// Traced for the first line: "a [1] b [2]" loses its citations and becomes "a  b ", with two
// spaces inside and one at the end. Only the one before the line feed is removed, which leaves "a
// b".
TEST(SpeechTextCleanupTest, PassesRunInTheirFixedOrder) {
  // Spacing runs before the reference pass, so the spaces a citation leaves stay; the final
  // tidy then removes those before a line feed.
  EXPECT_EQ(apply_speech_text_cleanup("a [1] b [2]\nc  U.S.  \n\n\n\n",
                                      SpeechTextCleanupRequest{.strip_reference_numbers = true}),
            "a  b\nc US");
}

TEST(SpeechTextCleanupTest, RunsConcurrentlyOnSharedPatterns) {
  const std::string text = "In  the U.S.A. [3] and .5 more\n\n\n\nend  ";
  const auto all = options(true, true, true);
  // Computed on this thread before the others start, so they have a fixed result to compare with.
  const std::string expected = apply_speech_text_cleanup(text, all);
  // One slot per thread. Each thread writes only to its own slot, so no lock is needed, but the
  // vector must not be resized while they run.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::string cleaned = apply_speech_text_cleanup(text, all);
        // A slot is written only on a mismatch and keeps the differing text, so a failure shows
        // what came out.
        if (cleaned != expected) result = cleaned;
      }
    });
  }
  // All threads must be joined before the slots are read.
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, "");
  // Checks the reference text itself, since the threads could otherwise agree on a wrong one.
  // "[3]" and ".5" each leave two spaces behind, and the four line feeds become two.
  EXPECT_EQ(expected, "In the USA  and  more\n\nend");
}

// Absent options give an absent result, not a set of defaults. The comparisons are made on dumped
// text, so they fix the order of the keys as well as the values.
TEST(SpeechTextCleanupTest, DictEchoesTheThreeFlags) {
  EXPECT_EQ(speech_text_cleanup_dict(std::nullopt), std::nullopt);
  const auto compact = json_text::compact();
  EXPECT_EQ(
      json_text::dumps(*speech_text_cleanup_dict(SpeechTextCleanupRequest{}), compact),
      R"({"normalize_spacing":true,"fix_abbreviations":true,"strip_reference_numbers":false})");
  EXPECT_EQ(
      json_text::dumps(
          *speech_text_cleanup_dict(SpeechTextCleanupRequest{.strip_reference_numbers = true}),
          compact),
      R"({"normalize_spacing":true,"fix_abbreviations":true,"strip_reference_numbers":true})");
  EXPECT_EQ(
      json_text::dumps(*speech_text_cleanup_dict(options(false, false, false)), compact),
      R"({"normalize_spacing":false,"fix_abbreviations":false,"strip_reference_numbers":false})");
}

}  // namespace
}  // namespace ondara::sidecar::text_cleanup
