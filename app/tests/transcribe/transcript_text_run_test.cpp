// Where removal spans lie in a row's text, and the kept and removed runs they cut it into.
#include "app/transcribe/logic/transcript_text_run.hpp"

#include <gtest/gtest.h>

namespace ondara::app {
namespace {

// Resolves removal spans to character ranges in a row's text, then merges, subtracts and splits
// such ranges into kept and removed runs, with a strict number parser tested at the end. Ranges
// are half-open offsets: in "um so um yes" the second "um" is {6, 8}. This helper builds a span
// from its text and the units it covers; those units decide between repeated words.
TranscriptTimelineRemovalSpan removal(const QString& text, QList<qint64> units = {},
                                      double start = 0) {
  return {QStringLiteral("s"), std::nullopt, start, start + 1, text, std::move(units)};
}

TEST(TranscriptTextRunTest, SpansResolveNearTheirUnitsElseFirstOccurrence) {
  const QString text = QStringLiteral("um so um yes");
  const QList<UnitPlacement> placements{{1, {0, 2}}, {2, {3, 5}}, {3, {6, 8}}, {4, {9, 12}}};
  EXPECT_EQ(TranscriptTextRun::matchedRange(removal("um", {3}), text, placements),
            (CharacterRange{6, 8}));
  EXPECT_EQ(TranscriptTextRun::matchedRange(removal("um"), text, placements),
            (CharacterRange{0, 2}));
  // Neither occurrence covers unit 4: the one nearest at both ends wins.
  EXPECT_EQ(TranscriptTextRun::matchedRange(removal("um", {4}), text, placements),
            (CharacterRange{6, 8}));
  // An empty or absent text gives no range at all, rather than an empty one at 0.
  EXPECT_FALSE(TranscriptTextRun::matchedRange(removal(""), text, placements));
  EXPECT_FALSE(TranscriptTextRun::matchedRange(removal("uh"), text, placements));

  // Nearness counts characters: three emoji after the unit are three, not six, apart.
  const QString wide = QStringLiteral("ab xxxxQ\U0001F600\U0001F600\U0001F600ab");
  // Adding the gaps at both ends, the first "ab" is 7 + 6 = 13 away and the last 4 + 5 = 9 in
  // characters. In UTF-16 units the last would be 7 + 8 = 15 and lose. The result is still in
  // UTF-16 offsets.
  const QList<UnitPlacement> wideUnits{{5, {7, 8}}};
  EXPECT_EQ(TranscriptTextRun::matchedRange(removal("ab", {5}), wide, wideUnits),
            (CharacterRange{14, 16}));
}

TEST(TranscriptTextRunTest, RangesMergeCutAndSplitIntoRuns) {
  using R = CharacterRange;
  // Input may be unsorted, and ranges that touch are joined; a gap of one character keeps them
  // apart.
  EXPECT_EQ(TranscriptTextRun::mergedRanges({R{3, 5}, R{0, 3}}), (QList<R>{R{0, 5}}));
  EXPECT_EQ(TranscriptTextRun::mergedRanges({R{0, 3}, R{4, 5}}), (QList<R>{R{0, 3}, R{4, 5}}));
  // The second list is cut out of the first, which can split one range in two.
  EXPECT_EQ(TranscriptTextRun::ranges({R{0, 10}}, {R{2, 4}}), (QList<R>{R{0, 2}, R{4, 10}}));
  EXPECT_TRUE(TranscriptTextRun::ranges({R{2, 4}}, {R{0, 10}}).isEmpty());

  // Plain and removed runs are counted separately within row 7, while the text after the last
  // removal gets the tail ID without a counter.
  const auto runs = TranscriptTextRun::runs("ABCDEF", 7, {R{1, 2}, R{4, 5}});
  const QList<TranscriptTextRun> expected{{"plain:7:0", "A", false},
                                          {"remove:7:0", "B", true},
                                          {"plain:7:1", "CD", false},
                                          {"remove:7:1", "E", true},
                                          {"tail:7", "F", false}};
  EXPECT_EQ(runs, expected);
  // No empty plain or tail run appears around a removal that covers the whole text.
  EXPECT_EQ(TranscriptTextRun::runs("AB", 1, {R{0, 2}}),
            (QList<TranscriptTextRun>{{"remove:1:0", "AB", true}}));
  EXPECT_TRUE(TranscriptTextRun::runs("", 1, {}).isEmpty());
}

TEST(TranscriptTextRunTest, IntegerValueReadsOnlyASignedDecimalBetweenPrefixAndSuffix) {
  const QString prefix = QStringLiteral("Low audio energy for ");
  const QString suffix = QStringLiteral(" ms");
  EXPECT_EQ(integerValue(prefix + "1200" + suffix, prefix, suffix), 1200);
  EXPECT_EQ(integerValue(prefix + "-3" + suffix, prefix, suffix), -3);
  // The last value has digits only but overflows 64 bits, so it yields nothing rather than a
  // wrapped number.
  for (const char* middle : {"12.5", "", "+", "1e3", "99999999999999999999"}) {
    EXPECT_FALSE(integerValue(prefix + middle + suffix, prefix, suffix)) << middle;
  }
  EXPECT_FALSE(integerValue("ab", "ab", "b")) << "the suffix may not overlap the prefix";
}

}  // namespace
}  // namespace ondara::app
