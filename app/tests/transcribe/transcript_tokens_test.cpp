// Row tokens placed in a segment's text, character boundaries and locale-free number texts.
#include <gtest/gtest.h>

#include "app/transcribe/logic/fixed_text.hpp"
#include "app/transcribe/logic/grapheme_text.hpp"
#include "app/transcribe/logic/transcript_timeline_token_builder.hpp"
#include "support/transcript_fixtures.hpp"

namespace ondara::app {
namespace {

using test::segment;

// One wanted placement. The id tells where a token comes from: "unit:" plus the id of a timed
// unit, or "text:" plus the segment id and a running number.
struct Expected {
  const char* id;
  const char* text;
  // Half-open UTF-16 offsets into the segment's text; nullopt means the unit was not found there.
  std::optional<CharacterRange> range;
};

void expectPlacements(const QList<TranscriptTimelineTokenPlacement>& actual,
                      const std::vector<Expected>& expected) {
  // A size mismatch returns from this helper at once, so the loop never indexes past the end of
  // actual.
  ASSERT_EQ(actual.size(), qsizetype(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].token.id, QString::fromUtf8(expected[i].id)) << i;
    EXPECT_EQ(actual[i].token.text, QString::fromUtf8(expected[i].text)) << i;
    EXPECT_EQ(actual[i].range, expected[i].range) << i;
  }
}

TEST(TranscriptTimelineTokenBuilderTest, PlacesUnitsInTextOrderWithPunctuationAsTextTokens) {
  const QList<core::TranscriptSegment> units{segment(7, 0.0, 0.5, "Hello"),
                                             segment(8, 0.5, 1.0, "world")};
  const auto placements =
      TranscriptTimelineTokenBuilder::placements(segment(3, 0, 1, "Hello, world."), units);
  // The space at offset 6 gets no token. The last number in a text id counts text tokens only, so
  // the period is 1 although a unit stands between it and the comma.
  expectPlacements(placements, {{"unit:7", "Hello", CharacterRange{0, 5}},
                                {"text:3:0", ",", CharacterRange{5, 6}},
                                {"unit:8", "world", CharacterRange{7, 12}},
                                {"text:3:1", ".", CharacterRange{12, 13}}});
  EXPECT_EQ(placements[0].token.timedUnit, (TranscriptTimelineToken::TimedUnit{7, 0.0, 0.5}));
  EXPECT_FALSE(placements[1].token.timedUnit);
}

// A placed unit shows the segment's spelling, "Hello", not its own "HELLO!". Letters that no unit
// covers become one text token per character, so "there" gives five.
TEST(TranscriptTimelineTokenBuilderTest, MatchesIgnoringCaseAndPunctuationAndOnlyMovesForward) {
  expectPlacements(TranscriptTimelineTokenBuilder::placements(
                       segment(1, 0, 2, "Hello, there"),
                       QList<core::TranscriptSegment>{segment(5, 0, 1, "HELLO!")}),
                   {{"unit:5", "Hello", CharacterRange{0, 5}},
                    {"text:1:0", ",", CharacterRange{5, 6}},
                    {"text:1:1", "t", CharacterRange{7, 8}},
                    {"text:1:2", "h", CharacterRange{8, 9}},
                    {"text:1:3", "e", CharacterRange{9, 10}},
                    {"text:1:4", "r", CharacterRange{10, 11}},
                    {"text:1:5", "e", CharacterRange{11, 12}}});
  // "b" comes first in time; "a" lies before it in the text and stays without a range.
  expectPlacements(
      TranscriptTimelineTokenBuilder::placements(
          segment(2, 0, 2, "a b"),
          QList<core::TranscriptSegment>{segment(1, 1.0, 1.5, "a"), segment(2, 0.0, 0.5, "b")}),
      {{"text:2:0", "a", CharacterRange{0, 1}},
       {"unit:2", "b", CharacterRange{2, 3}},
       {"unit:1", "a", std::nullopt}});
}

// Overlap in time is strict: a unit ending at 1.0 or starting at 2.0 does not belong to a segment
// that runs from 1.0 to 2.0.
TEST(TranscriptTimelineTokenBuilderTest, BadInputGivesNoRangeOrNoTokens) {
  const auto seg = segment(4, 1.0, 2.0, "…");
  // A unit of punctuation only has no search key; the ellipsis becomes a text token.
  expectPlacements(TranscriptTimelineTokenBuilder::placements(
                       seg, QList<core::TranscriptSegment>{segment(9, 1.0, 2.0, "…")}),
                   {{"unit:9", "…", std::nullopt}, {"text:4:0", "…", CharacterRange{0, 1}}});
  // Units that only touch the segment, or none at all: no tokens, also for a non-empty text.
  EXPECT_TRUE(
      TranscriptTimelineTokenBuilder::placements(
          seg, QList<core::TranscriptSegment>{segment(1, 0.0, 1.0, "x"), segment(2, 2.0, 3.0, "y")})
          .isEmpty());
  EXPECT_TRUE(TranscriptTimelineTokenBuilder::placements(seg, std::nullopt).isEmpty());
  // A unit found in the text is never cut inside a character (e with a combining accent).
  const auto accented = TranscriptTimelineTokenBuilder::placements(
      segment(5, 0, 1, QString::fromUtf16(u"cafe\u0301 e")),
      QList<core::TranscriptSegment>{segment(1, 0, 1, "e")});
  // The accented character fills offsets 3 to 5, so the unit "e" may match only the plain letter
  // at 6. Without this check an empty list would pass the loop unseen.
  ASSERT_FALSE(accented.isEmpty());
  for (const auto& placement : accented) {
    if (placement.token.timedUnit && placement.range) {
      EXPECT_EQ(*placement.range, (CharacterRange{6, 7}));
    }
  }
  // Unit 9 is reported although it has no range in the text.
  EXPECT_EQ(TranscriptTimelineTokenBuilder::timedUnitIDs(
                seg, QList<core::TranscriptSegment>{segment(9, 1.0, 2.0, "…")}),
            (std::set<qint64>{9}));
}

TEST(FixedTextTest, WritesRoundedDecimalsWithAPoint) {
  EXPECT_EQ(fixed3(1.5), "1.500");
  EXPECT_EQ(fixed3(2.25), "2.250");
  EXPECT_EQ(fixed3(12.3456), "12.346");
  // 1.25 is exact in binary, so this is a true tie, and it goes to the even digit: 1.2, not 1.3.
  EXPECT_EQ(fixedDecimals(1.25, 1), "1.2");
  // Rounding carries through all digits, and zero decimals leave no trailing point.
  EXPECT_EQ(fixedDecimals(1999.6, 0), "2000");
  EXPECT_EQ(fixedDecimals(-0.5, 1), "-0.5");
}

TEST(GraphemeTextTest, OccurrencesNeverSplitACharacter) {
  const QString text = QString::fromUtf16(u"e\u0301 e ee");
  // The "e" at offset 0 is skipped because the accent at 1 belongs to it.
  EXPECT_EQ(occurrences(text, "e"), (QList<CharacterRange>{{3, 4}, {5, 6}, {6, 7}}));
  // Matches do not overlap: after 0 to 2 the search resumes at 2, so 1 to 3 is not listed.
  EXPECT_EQ(occurrences("aaaa", "aa"), (QList<CharacterRange>{{0, 2}, {2, 4}}));
}

}  // namespace
}  // namespace ondara::app
