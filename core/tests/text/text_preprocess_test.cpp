// Speech-input preprocessing and the Unicode helpers it rests on.
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QLocale>

#include "core/text/preprocess.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::core {
namespace {

using text::PreprocessSwitches;

// `name` also becomes the gtest case name, so it must be unique and hold just letters and digits.
struct PreprocessCase {
  const char* name;
  QString input;
  PreprocessSwitches switches;
  QString expected;
};

// Takes the struct's own initial values. The examples below expect these to normalise spacing and
// fix abbreviations but keep reference numbers, so a changed default shows up here.
constexpr PreprocessSwitches kDefaults{};
constexpr PreprocessSwitches kWithReferences{
    .normalizeSpacing = true, .fixAbbreviations = true, .stripReferenceNumbers = true};
// Switches one step off while the other keeps its usual value, to show that abbreviations are
// fixed without the spacing step.
constexpr PreprocessSwitches kSpacingOff{
    .normalizeSpacing = false, .fixAbbreviations = true, .stripReferenceNumbers = false};
constexpr PreprocessSwitches kAllOff{
    .normalizeSpacing = false, .fixAbbreviations = false, .stripReferenceNumbers = false};

class PreprocessTable : public testing::TestWithParam<PreprocessCase> {};

// Each example runs as its own test, so one failure does not hide the others.
TEST_P(PreprocessTable, GivesTheSpokenText) {
  const PreprocessCase& example = GetParam();
  EXPECT_EQ(text::preprocessSpeechInput(example.input, example.switches), example.expected)
      << example.name;
}

// Removing a reference takes the mark and leaves its neighbours: "see [1, 2] here" keeps both
// spaces, so runs are not collapsed after the removal, yet the ends are trimmed after it, as "end
// .7" becomes "end". A mark attached to a word stays ("word[2]", "Ref.12"), and so does a dot with
// four digits. An abbreviation needs at least two capitals, each with its dot, so "A.B" and "U.S"
// are unchanged. Line feeds separated by carriage returns do not count as a run, which is why the
// CRLF lines survive.
INSTANTIATE_TEST_SUITE_P(
    Examples, PreprocessTable,
    testing::Values(
        PreprocessCase{"AbbreviationsLoseDots", "The U.S.A. and the E.U. agreed [1].", kDefaults,
                       "The USA and the EU agreed [1]."},
        PreprocessCase{"CitationRemovedSpaceKept", "The U.S.A. and the E.U. agreed [1].",
                       kWithReferences, "The USA and the EU agreed ."},
        PreprocessCase{"CitationListLeavesBothSpaces", "see [1, 2] here", kWithReferences,
                       "see  here"},
        PreprocessCase{"DottedNumberLeavesBothSpaces", "value .5 units", kWithReferences,
                       "value  units"},
        PreprocessCase{"TrailingDottedNumberTrimmed", "end .7", kWithReferences, "end"},
        PreprocessCase{"DottedNumberAtStart", ".12 starts", kWithReferences, "starts"},
        PreprocessCase{"DottedNumberBeforePunctuation", "at .3, then", kWithReferences,
                       "at , then"},
        PreprocessCase{"FourDigitsAfterDotKept", "v .1234 x", kWithReferences, "v .1234 x"},
        PreprocessCase{"BracketAfterWordKept", "word[2] stays", kWithReferences, "word[2] stays"},
        PreprocessCase{"DotAfterWordKept", "Ref.12 here", kWithReferences, "Ref.12 here"},
        PreprocessCase{"ReferencesKeptByDefault", "see [3] and .5 here", kDefaults,
                       "see [3] and .5 here"},
        PreprocessCase{"SinglePairUnchanged", "A.B", kDefaults, "A.B"},
        PreprocessCase{"LowerCaseUnchanged", "e.g.", kDefaults, "e.g."},
        PreprocessCase{"NoFinalDotUnchanged", "U.S", kDefaults, "U.S"},
        PreprocessCase{"LongAbbreviation", "U.S.A.B.", kDefaults, "USAB"},
        PreprocessCase{"AbbreviationBeforeApostrophe", "I.B.M.'s", kDefaults, "IBM's"},
        PreprocessCase{"SeveralAbbreviationsInOrder", "A.B. x C.D.E y F.G.", kDefaults,
                       "AB x CDE y FG"},
        PreprocessCase{"OuterSpacesTrimmed", "  hello  ", kDefaults, "hello"},
        PreprocessCase{"OnlySpacesAndLineFeeds", " \n \n\n  ", kDefaults, ""},
        PreprocessCase{"SpacesBeforeLineFeedRemoved", "line one   \nline two", kDefaults,
                       "line one\nline two"},
        PreprocessCase{"TabsCollapsed", "a\t\tb", kDefaults, "a b"},
        PreprocessCase{"SingleSpaceAndTabKept", "a b\tc", kDefaults, "a b\tc"},
        PreprocessCase{"FourLineFeedsBecomeTwo", "a\n\n\n\nb", kDefaults, "a\n\nb"},
        PreprocessCase{"TwoLineFeedsKept", "a\n\nb", kDefaults, "a\n\nb"},
        PreprocessCase{"CarriageReturnPairsKept", "a\r\n\r\n\r\n\r\nb", kDefaults,
                       "a\r\n\r\n\r\n\r\nb"},
        PreprocessCase{"UnicodeSpacesTrimmed", QString::fromUtf16(u"\u3000\u00A0hi\u2029\u0085"),
                       kDefaults, "hi"},
        PreprocessCase{"SpacingOffKeepsSpaces", "  x  ", kSpacingOff, "  x  "},
        PreprocessCase{"SpacingOffStillFixesAbbreviations", " U.S.A.  ", kSpacingOff, " USA  "},
        PreprocessCase{"AllOffIsIdentity", "  U.S.A. [1]\n\n\n", kAllOff, "  U.S.A. [1]\n\n\n"}),
    [](const testing::TestParamInfo<PreprocessCase>& info) { return info.param.name; });

// Changes the switches on one state object between calls, so each result must follow the values
// held at that moment.
TEST(PreprocessedState, FollowsTheStateSwitches) {
  SidecarDisplayState state;
  const QString input = QStringLiteral("  The U.S. cites [2].  ");
  EXPECT_EQ(state.preprocessed(input), QStringLiteral("The US cites [2]."));
  state.preprocessStripReferenceNumbers = true;
  EXPECT_EQ(state.preprocessed(input), QStringLiteral("The US cites ."));
  // With reference stripping alone left on, the outer spaces and the dots of "U.S." come back,
  // while "[2]" still goes and leaves "cites .".
  state.preprocessFixAbbreviations = false;
  state.preprocessNormalizeSpacing = false;
  EXPECT_EQ(state.preprocessed(input), QStringLiteral("  The U.S. cites .  "));
}

// The input mixes control breaks, Unicode line separators and no-break spaces at both ends; the
// plain space between x and y must survive, since trimming touches the ends alone.
TEST(UnicodeText, TrimSetCoversSeparatorsAndControlBreaks) {
  EXPECT_EQ(text::trimmedWhitespaceAndNewlines(
                QString::fromUtf16(u"\t\v\f\r\n\u0085\u2028\u2003 x y \u00A0\u202F")),
            QStringLiteral("x y"));
  // Zero-width space is a format character, not a separator.
  EXPECT_EQ(text::trimmedWhitespaceAndNewlines(QString::fromUtf16(u"\u200Bx")),
            QString::fromUtf16(u"\u200Bx"));
}

TEST(UnicodeText, LowerCasingIgnoresTheUserLocale) {
  // A default-constructed QLocale holds the default in force now, which makes this the value to
  // restore.
  const QLocale previousQt;
  const icu::Locale previousICU = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  EXPECT_EQ(text::lowercased(QStringLiteral("EN_US I")), QStringLiteral("en_us i"));
  // Both defaults are process-wide and would leak into later tests. The check above is an EXPECT,
  // which does not return on failure, so the restore still runs.
  icu::Locale::setDefault(previousICU, status);
  QLocale::setDefault(previousQt);
}

// A CRLF pair is one character but a lone CR or LF is one too: "a\r\nb\rc\n" gives a, CRLF, b, CR,
// c, LF, which is 6. A zero-width joiner belongs to the letter before it, so two letters around
// one count 2. The last case is five UTF-16 units, two for the accented e and two for the emoji,
// but 3 characters.
TEST(UnicodeText, CountsUserPerceivedCharacters) {
  const struct {
    QString text;
    qsizetype characters;
  } cases[] = {{QString(), 0},
               {QStringLiteral("plain text"), 10},
               {QStringLiteral("a\r\nb\rc\n"), 6},
               {QStringLiteral("\r\n\r\n"), 2},
               {QStringLiteral("caf\u00e9 \u00ad\u02ff"), 7},
               {QStringLiteral("cafe\u0301"), 4},
               {QStringLiteral("\u00e9\u200d\u00e9"), 2},
               {QStringLiteral("e\u0301\U0001F600x"), 3}};
  for (const auto& c : cases)
    EXPECT_EQ(text::characterCount(c.text), c.characters) << c.text.toStdString();
}

// CR and LF each split here, unlike in the character count, so "b\r\nc" leaves an empty piece
// between b and c. Eight breaks give nine pieces, the last one empty because the text ends in a
// break.
TEST(UnicodeText, SplitsAtEveryLineBreak) {
  const QList<QString> expected = {"a", "b", "", "c", "d", "e", "f", "g", ""};
  EXPECT_EQ(text::splitOnLineBreaks(QString::fromUtf16(u"a\nb\r\nc\u000Bd\u0085e\u2028f\u2029g\n")),
            expected);
  // Empty input still gives one empty piece, so the list is not empty.
  EXPECT_EQ(text::splitOnLineBreaks(QString()), QList<QString>{QString()});
}

}  // namespace
}  // namespace ondara::core
