// Where script blocks split and how two blocks join, counted in user-perceived characters.
#include "core/viewmodel/speech/speech_script_text.hpp"

#include <gtest/gtest.h>

namespace ondara::core {
namespace {

using Parts = std::optional<SpeechScriptSplit>;

// fromUtf16 without a length reads up to the terminating zero, so the literals can't contain a
// zero character.
Parts parts(const char16_t* head, const char16_t* tail) {
  return SpeechScriptSplit{QString::fromUtf16(head), QString::fromUtf16(tail)};
}

// Both halves come back trimmed. In the first case the text has 32 characters: the stop after 15
// is near the middle, while the final one would leave an empty tail. In the CRLF case the split
// falls after "B.", because a pair that counts as one character does not match a plain line feed.
TEST(SpeechScriptText, AutomaticSplitPoints) {
  struct Case {
    const char* name;
    const char16_t* text;
    // nullopt means the text can't be split into two non-blank parts.
    Parts expected;
  };
  const std::vector<Case> cases = {
      {"sentence end nearest the middle, not the final stop", u"First sentence. Second sentence.",
       parts(u"First sentence.", u"Second sentence.")},
      {"a line break wins over a nearer sentence end",
       u"Hi\nOne sentence here. And another one right here.",
       parts(u"Hi", u"One sentence here. And another one right here.")},
      {"a blank line is met before the line breaks on a tie", u"ab\n\ncd\nef",
       parts(u"ab", u"cd\nef")},
      {"CRLF is one character and no line break", u"A\r\nB. C", parts(u"A\r\nB.", u"C")},
      {"comma tier after no sentence end", u"one, two three", parts(u"one,", u"two three")},
      {"full-width marks", u"你好。世界", parts(u"你好。", u"世界")},
      {"no separator splits in the middle", u"abcdef", parts(u"abc", u"def")},
      {"emoji clusters are kept whole", u"👋🏽👋🏽", parts(u"👋🏽", u"👋🏽")},
      {"surrounding space is trimmed first", u"  ab  ", parts(u"a", u"b")},
      {"one character", u"a", std::nullopt},
      {"one emoji cluster", u"👋🏽", std::nullopt},
      {"blank", u" \n ", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(speechScriptAutomaticSplit(QString::fromUtf16(c.text)), c.expected) << c.name;
  }
}

// Offsets count UTF-16 code units, not visible characters: x is at 0, the emoji fills 1 to 4 and y
// is at 5, for a size of 9. speechScriptSplitAtOffset returns nothing for an unusable offset,
// while speechScriptSplit falls back to the automatic split.
TEST(SpeechScriptText, SplitsAtAnOffsetOnlyWhenItIsUsable) {
  // x, an emoji of two code points (four code units), y, ".", " ", z.
  const QString emoji = QString::fromUtf16(u"x👋🏽y. z");
  const Parts automatic = parts(u"x👋🏽y.", u"z");
  struct Case {
    const char* name;
    QString text;
    qsizetype offset;
    Parts expected;
    bool offsetUsable;
  };
  // In the last two rows the offset is a valid character boundary, but one side would be blank:
  // offset 2 leaves two spaces as the head, offset 8 leaves two as the tail.
  const std::vector<Case> cases = {
      {"a boundary", emoji, 1, parts(u"x", u"👋🏽y. z"), true},
      {"inside a surrogate pair", emoji, 2, automatic, false},
      {"between the code points of one cluster", emoji, 3, automatic, false},
      {"the start", emoji, 0, automatic, false},
      {"the end", emoji, emoji.size(), automatic, false},
      {"past the end", emoji, 40, automatic, false},
      {"a head of only spaces", QStringLiteral("   abc def"), 2, parts(u"abc", u"def"), false},
      {"a tail of only spaces", QStringLiteral("abc def   "), 8, parts(u"abc", u"def"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(speechScriptSplit(c.text, c.offset), c.expected) << c.name;
    EXPECT_EQ(speechScriptSplitAtOffset(c.text, c.offset).has_value(), c.offsetUsable) << c.name;
  }
  EXPECT_EQ(speechScriptSplit(emoji, std::nullopt), automatic);
}

// Joining trims both texts and puts a blank line between them. A blank side is dropped together
// with the separator, so no stray line breaks remain.
TEST(SpeechScriptText, JoinsAndSignatures) {
  EXPECT_EQ(speechScriptJoinedText("A ", "B"), "A\n\nB");
  EXPECT_EQ(speechScriptJoinedText(" ", " B "), "B");
  EXPECT_EQ(speechScriptJoinedText("A", "\n"), "A");
  EXPECT_EQ(speechScriptJoinedText("", ""), "");

  // Numbers have four fixed decimals, so 1.2 is padded and 0.00005 rounds up to 0.0001.
  EXPECT_EQ(speechScriptSignatureNumber(1.2), "1.2000");
  EXPECT_EQ(speechScriptSignatureNumber(0.00005), "0.0001");
  // The signature keeps the spaces around " Hi ", leaves an empty field between bars for each
  // absent value, and lists the metadata in key order: speaker comes before speaker_id although it
  // is given second.
  SpeechSegmentDraftItem item("block_1", " Hi ", "alto", {}, {}, {}, "block_1",
                              {{"speaker_id", "speaker_2"}, {"speaker", "Anna"}});
  EXPECT_EQ(speechScriptSegmentSignature(item),
            "block_1| Hi |alto||||block_1|speaker=Anna&speaker_id=speaker_2");
}

}  // namespace
}  // namespace ondara::core
