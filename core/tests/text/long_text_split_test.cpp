// Cutting long speech input into chunks and segment drafts.
#include "core/text/long_text_split.hpp"

#include <gtest/gtest.h>

#include "core/api/speech_segment_drafts.hpp"
#include "support/qt_print.hpp"

namespace ondara::core::text {
namespace {

// `limit` counts grapheme clusters, not QChars: three "e" plus combining accent pairs are six
// QChars, yet they fit a limit of 3.
struct SplitCase {
  const char* name;
  QString text;
  qint64 limit;
  QList<QString> chunks;
};

TEST(LongTextSplit, ExamplesGiveTheirChunks) {
  const QString exact(20, QLatin1Char('a'));
  // Traced at limit 10, "alpha beta gamma" has its last space within the first ten characters
  // after "alpha", because the space after "beta" is the eleventh; the rest is exactly ten long
  // and stays whole. A soft break such as a comma opens the following piece: at limit 6,
  // "aaaa,bbbb,cccc" is cut before each comma, and a comma already at the start of a piece is no
  // cut point.
  const SplitCase cases[] = {
      {"empty", "", 200, {}},
      {"blank", " \n\r\n\t \u2028 ", 200, {}},
      {"line breaks end sentences", "Line one\n\n\nLine two", 200, {"Line one Line two"}},
      {"decimal point", "It costs 3.5 euros. Really?", 19, {"It costs 3.5 euros.", "Really?"}},
      {"decimal point, one chunk",
       "It costs 3.5 euros. Really?",
       200,
       {"It costs 3.5 euros. Really?"}},
      {"ellipsis", "Wait... then", 200, {"Wait. . . then"}},
      {"closing quote begins the next sentence",
       "He said \"Go.\" Then",
       12,
       {"He said \"Go.", "\" Then"}},
      {"full-width terminators",
       "\u4e00\u3002\u4e8c\uff01\u4e09\uff1f\u56db\uff1b",
       2,
       {"\u4e00\u3002", "\u4e8c\uff01", "\u4e09\uff1f", "\u56db\uff1b"}},
      {"full-width soft breaks",
       "\u4e00\u4e00\uff0c\u4e8c\u4e8c\u3001\u4e09\u4e09\uff1a\u56db",
       3,
       {"\u4e00\u4e00", "\uff0c\u4e8c\u4e8c", "\u3001\u4e09\u4e09", "\uff1a\u56db"}},
      {"exactly the limit", exact, 20, {exact}},
      {"one over the limit", exact + "b", 20, {exact, "b"}},
      {"cut at the last space", "alpha beta gamma", 10, {"alpha", "beta gamma"}},
      {"comma starts the next piece", "aaaa,bbbb,cccc", 6, {"aaaa", ",bbbb", ",cccc"}},
      {"hard cut", "abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
      {"grapheme clusters count once", "e\u0301e\u0301e\u0301", 3, {"e\u0301e\u0301e\u0301"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(splitSpeechLongText(c.text, c.limit), c.chunks) << c.name;
  }
}

TEST(LongTextSplit, DraftsStopAtTwoHundred) {
  // At limit 4 no two sentences share a chunk, as even "S0. S1." takes seven characters, so 250
  // sentences are enough to reach the cap.
  QStringList sentences;
  for (int index = 0; index < 250; ++index) sentences.append(QStringLiteral("S%1.").arg(index));
  const auto drafts = speechSegmentDraftItems(sentences.join(' '), 4);
  ASSERT_EQ(drafts.size(), 200);
  EXPECT_EQ(drafts.first().id, "segment_001");
  EXPECT_EQ(drafts.first().text, "S0.");
  EXPECT_EQ(drafts.last().id, "segment_200");
  EXPECT_FALSE(drafts.first().voice);
  EXPECT_TRUE(drafts.first().metadata.isEmpty());
  // Blank input gives no drafts, not one empty draft.
  EXPECT_TRUE(speechSegmentDraftItems("  \n ", 200).isEmpty());
}

}  // namespace
}  // namespace ondara::core::text
