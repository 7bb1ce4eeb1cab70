// The cut operations and the edited transcript the draft export builder makes of a draft.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/logic/transcript_draft_export_builder.hpp"
#include "support/transcript_fixtures.hpp"

namespace ondara::app {
namespace {

using Builder = TranscriptDraftExportBuilder;
using core::MediaEditOperationBody;
using test::segment;
using test::transcript;

// Builds a removal as silence detection would supply it. The times are taken unchecked, so a test
// can pass a zero-length cut, and a text left out stays unset, which is not the same as an empty
// string when operations are merged.
MediaEditOperationBody timed(const QString& id, double start, double end,
                             std::optional<QString> text = std::nullopt) {
  MediaEditOperationBody operation;
  operation.id = id;
  operation.kind = QStringLiteral("remove");
  operation.source = QStringLiteral("audio_silence_detection");
  operation.start = start;
  operation.end = end;
  operation.text = std::move(text);
  return operation;
}

// Two adjoining rows with their word units: 10 and 11 lie in row 1, 20 to 22 in row 2. The gaps
// inside row 2 matter to the tests: 80 ms between 20 and 21, 100 ms between 21 and 22.
core::TranscriptResult unitTranscript() {
  return transcript(
      {segment(1, 0.0, 1.0, "hello there"), segment(2, 1.0, 2.0, "so um yes")},
      QList<core::TranscriptSegment>{segment(10, 0.0, 0.5, "hello"), segment(11, 0.5, 1.0, "there"),
                                     segment(20, 1.00, 1.20, "so"), segment(21, 1.28, 1.50, "um"),
                                     segment(22, 1.6, 2.0, "yes")});
}

TEST(TranscriptDraftExportBuilderTest, UnitRunsJoinAcrossGapsOfAtMostEightyMilliseconds) {
  const auto source = unitTranscript();
  Builder::DraftSnapshot draft;
  // Unit 20 ends at 1.20 and 21 starts at 1.28, exactly on the limit. In doubles 1.28 - 1.20 comes
  // out slightly above 0.08, so a bare comparison of that difference with 0.08 would split the
  // run.
  draft.mediaRemovalUnitIDs = {20, 21};
  auto operations = Builder::mediaEditOperations(source, draft);
  ASSERT_EQ(operations.size(), 1);
  EXPECT_EQ(operations[0].id, "units_20_21");
  EXPECT_EQ(operations[0].source, "transcript_unit_selection");
  // The unit texts are joined as they stand, with no space put between them.
  EXPECT_EQ(operations[0].text, "soum");
  EXPECT_DOUBLE_EQ(operations[0].start, 1.0);
  EXPECT_DOUBLE_EQ(operations[0].end, 1.5);

  // Index 3 is unit 21. Starting it at 1.29 widens the gap to 90 ms, so the same two marks give
  // two operations.
  auto later = source;
  (*later.timingUnits)[3].start = 1.29;
  EXPECT_EQ(Builder::mediaEditOperations(later, draft).size(), 2);
  EXPECT_TRUE(Builder::mediaEditOperations(std::nullopt, draft).isEmpty());
}

TEST(TranscriptDraftExportBuilderTest, RowsAndTimedCutsMergeWhenTheyOverlapByMoreThanOneMs) {
  const auto source = transcript({segment(3, 2.0, 5.0, "row three"), segment(4, 6.0, 7.0, "x")});
  Builder::DraftSnapshot draft;
  // The flag beside the text marks a row as removed: row 3 is cut from 2.0 to 5.0, row 4 stays.
  draft.timelineDrafts = {{3, {"row three", true}}, {4, {"x", false}}};
  draft.timedRemovalOperations = {{"s1", timed("s1", 4.5, 6.0)}, {"z", timed("z", 6.5, 6.5)}};
  const auto operations = Builder::mediaEditOperations(source, draft);
  ASSERT_EQ(operations.size(), 1) << "the zero-length cut is dropped";
  // Row 3 (2.0 to 5.0) and s1 (4.5 to 6.0) share half a second, so they become one cut from 2.0 to
  // 6.0. Its id joins both ids with a plus sign, in order of start, and its source is replaced by
  // one that stands for merged cuts.
  EXPECT_EQ(operations[0].id, "segment_3+s1");
  EXPECT_EQ(operations[0].source, "merged_transcript_removals");
  EXPECT_EQ(operations[0].segmentIDs, (QList<qint64>{3}));
  EXPECT_DOUBLE_EQ(operations[0].start, 2.0);
  EXPECT_DOUBLE_EQ(operations[0].end, 6.0);

  // A protected row is not cut, nor are units inside it; its timed cut stays.
  draft.mediaRemovalUnitIDs = {};
  EXPECT_EQ(Builder::mediaEditOperations(source, draft, {3}).size(), 1);
  EXPECT_EQ(Builder::mediaEditOperations(source, draft, {3})[0].id, "s1");

  // Cuts that merely meet at 3.0 overlap by nothing and stay apart.
  const auto touching =
      Builder::mergingOverlappingRemovals({timed("a", 2.0, 3.0), timed("b", 3.0, 4.0)});
  EXPECT_EQ(touching.size(), 2);
  // Here b starts 1.5 ms before a ends, just over the 1 ms limit, so the two merge. Their texts
  // are equal once trimmed, so "um" is kept once and not written as "um + um".
  const auto overlapping = Builder::mergingOverlappingRemovals(
      {timed("a", 2.0, 3.0, " um "), timed("b", 2.9985, 4.0, "um")});
  ASSERT_EQ(overlapping.size(), 1);
  EXPECT_EQ(overlapping[0].text, "um");
  EXPECT_EQ(Builder::mergedOperation(timed("a", 0, 1, "x"), timed("b", 0, 1, "y")).text, "x + y");
  // With no text on either side the merged text stays unset; it does not become an empty string.
  EXPECT_FALSE(Builder::mergedOperation(timed("a", 0, 1), timed("b", 0, 1)).text);
}

TEST(TranscriptDraftExportBuilderTest, UnitsInsideARemovedRowAreNotCutTwice) {
  const auto source = unitTranscript();
  Builder::DraftSnapshot draft;
  draft.timelineDrafts = {{1, {"hello there", true}}};
  // Unit 10 (0.0 to 0.5) lies wholly inside removed row 1 (0.0 to 1.0). The plain id checked below
  // shows that the unit was left out before merging, since a merge would have joined its id on.
  draft.mediaRemovalUnitIDs = {10};
  const auto operations = Builder::mediaEditOperations(source, draft);
  ASSERT_EQ(operations.size(), 1);
  EXPECT_EQ(operations[0].id, "segment_1");
}

TEST(TranscriptDraftExportBuilderTest, TheOperationsKeyHasThirteenPartsPerOperation) {
  MediaEditOperationBody operation;
  operation.kind = QStringLiteral("remove");
  operation.source = QStringLiteral("transcript_unit_selection");
  operation.start = 1;
  operation.end = 1.5;
  operation.text = QStringLiteral("abc");
  operation.unitIDs = {4, 5};
  // Unset fields still keep their place between the colons, so a value can't slide into its
  // neighbour's position. Times are written with three decimals and the unit ids share one part,
  // joined by a comma.
  EXPECT_EQ(Builder::operationsKey({operation}),
            ":remove:transcript_unit_selection:1.000:1.500:abc:4,5::0:0:::");
  const auto a = timed("a", 0, 1);
  const auto b = timed("b", 2, 3);
  // The order in which the operations are listed doesn't change the key, so the same set of cuts
  // compares equal however it was collected.
  EXPECT_EQ(Builder::operationsKey({a, b}), Builder::operationsKey({b, a}));
  EXPECT_EQ(Builder::operationsKey({}), "");
}

TEST(TranscriptDraftExportBuilderTest, EditedTextIsCleanedOfSpacesBeforePunctuation) {
  EXPECT_EQ(Builder::normalizedEditedText("a , b"), "a, b");
  // U+FF1F, the full-width question mark, counts as punctuation too, so both spaces before it go.
  EXPECT_EQ(Builder::normalizedEditedText(QString::fromUtf16(u"x  \uFF1F")),
            QString::fromUtf16(u"x\uFF1F"));
  // A single line feed between words survives, a run of spaces shrinks to one, and space at the
  // end is trimmed.
  EXPECT_EQ(Builder::normalizedEditedText("one\ntwo  three  "), "one\ntwo three");
  EXPECT_EQ(Builder::normalizedEditedText(" \t "), "");
}

TEST(TranscriptDraftExportBuilderTest, EveryUnicodeWhiteSpaceCountsAsSpaceInTheEditedText) {
  struct Case {
    char16_t space;
    const char* name;
  };
  const Case cases[] = {{u'\t', "tab"},          {u'\n', "line feed"},
                        {u'\v', "line tabulation"}, {u'\f', "form feed"},
                        {u'\r', "carriage return"}, {u'\u0085', "next line"},
                        {u'\u00A0', "no-break space"}, {u'\u2028', "line separator"},
                        {u'\u2029', "paragraph separator"}, {u'\u3000', "ideographic space"}};
  for (const Case& c : cases) {
    const QString s(QChar(c.space));
    EXPECT_EQ(Builder::normalizedEditedText("a" + s + ", b"), "a, b") << c.name;
    // Two white-space characters in a row become one plain space whatever the first one is. That
    // is why a line feed disappears here, though it is kept when it stands alone between words.
    EXPECT_EQ(Builder::normalizedEditedText("a" + s + " b"), "a b") << c.name;
    EXPECT_EQ(Builder::normalizedEditedText(s + "a" + s), "a") << c.name;
  }
  // U+0084 is the control character just before U+0085 (next line) but is not white space, so it
  // must stay; a range drawn one too wide would remove it.
  EXPECT_EQ(Builder::normalizedEditedText(QString::fromUtf16(u"a\u0084, b")),
            QString::fromUtf16(u"a\u0084, b"));
}

TEST(TranscriptDraftExportBuilderTest, EditedSegmentsAreNothingUnlessTheDraftChangesSomething) {
  const auto source = unitTranscript();
  Builder::DraftSnapshot draft;
  draft.timelineDrafts = {{1, {"hello there", false}}, {2, {"so um yes", false}}};
  EXPECT_FALSE(Builder::editedSegments(source, draft)) << "a same-text rewrite changes nothing";
  EXPECT_FALSE(Builder::editedTranscript(source, draft));

  // Removing every row is a change, so the result is present but empty. Callers can tell this
  // apart from the missing result above, which means that there is nothing to edit.
  draft.timelineDrafts = {{1, {"hello there", true}}, {2, {"so um yes", true}}};
  const auto none = Builder::editedTranscript(source, draft);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->segments.isEmpty());
  EXPECT_EQ(none->text, "");
  EXPECT_EQ(none->timingUnits, QList<core::TranscriptSegment>{});
}

TEST(TranscriptDraftExportBuilderTest, RemovedUnitsAndTokensCutTheTextAndTheUnitList) {
  auto source = unitTranscript();
  // Both fields are filled so that the checks below prove they are cleared in the edited copy,
  // while the duration and media URL are carried over.
  source.transcriptionJobID = QStringLiteral("job");
  source.sourceArtifact = core::ArtifactSnapshot{};
  Builder::DraftSnapshot draft;
  draft.mediaRemovalUnitIDs = {21};
  const auto edited = Builder::editedTranscript(source, draft);
  ASSERT_TRUE(edited);
  // Cutting "um" also closes the double space it leaves, and the full text is the rows' texts
  // joined by a space.
  EXPECT_EQ(edited->text, "hello there so yes");
  EXPECT_EQ(edited->segments[1].text, "so yes");
  EXPECT_FALSE(edited->transcriptionJobID);
  EXPECT_FALSE(edited->sourceArtifact);
  EXPECT_EQ(edited->durationSeconds, source.durationSeconds);
  EXPECT_EQ(edited->sourceMediaURL, source.sourceMediaURL);
  ASSERT_TRUE(edited->timingUnits);
  EXPECT_EQ(edited->timingUnits->size(), 4);
}

TEST(TranscriptDraftExportBuilderTest, EditedSegmentsFollowEveryChangeOfTheTranscriptAndTheDraft) {
  auto source = unitTranscript();
  Builder::DraftSnapshot draft;
  draft.mediaRemovalUnitIDs = {21};
  const auto secondText = [&](const core::TranscriptResult& transcript) {
    const auto edited = Builder::editedSegments(transcript, draft);
    return edited && edited->size() == 2 ? edited->at(1).text : QStringLiteral("<none>");
  };
  EXPECT_EQ(secondText(source), "so yes");
  // Another mark, the same transcript.
  draft.mediaRemovalUnitIDs = {21, 22};
  EXPECT_EQ(secondText(source), "so");
  // The row's display text rewritten.
  draft.timelineDrafts = {{2, {"so um maybe yes", false}}};
  // The marked units are looked up in the rewritten text: "um" and "yes" go, and "maybe", which
  // belongs to no unit, stays.
  EXPECT_EQ(secondText(source), "so maybe");
  draft.timelineDrafts.clear();
  // The transcript changed in place: a unit's text, then a unit moved out of the row.
  (*source.timingUnits)[4].text = QStringLiteral("um");
  source.segments[1].text = QStringLiteral("so um um");
  // Unit 22 now reads "um" as well, so both marked units match and only "so" is left.
  EXPECT_EQ(secondText(source), "so");
  (*source.timingUnits)[3].start = 5.0;
  (*source.timingUnits)[3].end = 6.0;
  // Unit 21 now runs from 5.0 to 6.0, outside row 2 (1.0 to 2.0). Its mark no longer touches the
  // row, so only unit 22 takes out an "um".
  EXPECT_EQ(secondText(source), "so um");
  // Another transcript between two uses of the first.
  auto other = unitTranscript();
  other.segments[1].text = QStringLiteral("so um yes indeed");
  EXPECT_EQ(secondText(other), "so indeed");
  // The first transcript must give its own answer again after the other one was edited under the
  // same draft; a result remembered from the previous call would read "so indeed".
  EXPECT_EQ(secondText(source), "so um");
  const auto copy = source;
  EXPECT_EQ(secondText(copy), "so um");
}

TEST(TranscriptDraftExportBuilderTest, ARewrittenRowBecomesOneEstimatedUnit) {
  const auto source = transcript({segment(0, 0.0, 1.0, "hello there")},
                                 QList<core::TranscriptSegment>{segment(10, 0.0, 0.5, "hello"),
                                                                segment(11, 0.5, 1.0, "there")});
  Builder::DraftSnapshot draft;
  draft.timelineDrafts = {{0, {"hi there", false}}};
  const auto edited = Builder::editedTranscript(source, draft);
  ASSERT_TRUE(edited && edited->timingUnits);
  // Units 10 and 11 timed the old words, so neither is kept for the new text. One unit with the
  // whole row's text replaces them, marked as estimated and with a negative id that can't be
  // mistaken for theirs.
  ASSERT_EQ(edited->timingUnits->size(), 1);
  EXPECT_EQ(edited->timingUnits->first().id, -1);
  EXPECT_EQ(edited->timingUnits->first().timingOrigin, "estimated");
  EXPECT_EQ(edited->timingUnits->first().text, "hi there");
}

TEST(TranscriptDraftExportBuilderTest, AUnitBelongsOnlyToTheSegmentsItOverlaps) {
  // Unit 7 starts at 1.0, where row 1 ends. Touching is not overlapping, so row 1 gets no entry at
  // all, not even an empty list, and lookups for a row without units must allow for that.
  const auto source = transcript({segment(1, 0.0, 1.0, "a"), segment(2, 1.0, 3.0, "b")},
                                 QList<core::TranscriptSegment>{segment(7, 1.0, 2.0, "b")});
  const auto map = Builder::unitsBySegment(source);
  EXPECT_FALSE(map.unitsBySegment.contains(1));
  ASSERT_EQ(map.unitsBySegment.at(2).size(), 1);
  EXPECT_EQ(map.unitsBySegment.at(2).first()->id, 7);
}

TEST(TranscriptDraftExportBuilderTest, KeptTokensWinOverRemovalsAndSpansAloneCutWithoutUnits) {
  // Without timing units only spans count.
  const auto plain = transcript({segment(1, 0, 1, "um so yes")});
  Builder::DraftSnapshot draft;
  // Of the three kinds of mark set here only this span takes effect, since the transcript has no
  // unit 99 or any other. The space after "um" goes with it.
  draft.timelineRemovalSpans = {{1, {{"s", std::nullopt, 0, 0.3, "um", {}}}}};
  draft.mediaRemovalUnitIDs = {99};
  draft.textRemovalTokenIDs = {"text:1:0"};
  const auto units = Builder::unitsBySegment(plain);
  EXPECT_EQ(Builder::editedText(plain.segments[0], plain, units, draft), "so yes");

  // With units: the text token "," is removed, but excluding it keeps the whole text; the span's
  // text is not located again without placements.
  const auto timedSource =
      transcript({segment(1, 0, 1, "a, b")},
                 QList<core::TranscriptSegment>{segment(5, 0, 0.5, "a"), segment(6, 0.5, 1, "b")});
  Builder::DraftSnapshot kept;
  kept.textRemovalTokenIDs = {"text:1:0"};
  // An exclusion beats a removal with the same id, so the text stays one unbroken run whose flag
  // says it is not removed.
  kept.textRemovalTokenExclusionIDs = {"text:1:0", "text:2:0"};
  const auto timedUnits = Builder::unitsBySegment(timedSource);
  EXPECT_EQ(Builder::textRuns(timedSource.segments[0], timedSource, timedUnits, kept),
            (QList<Builder::TextRun>{{"a, b", false}}));
  // The remaining exclusion names another token, so it no longer shields the comma.
  kept.textRemovalTokenExclusionIDs = {"text:2:0"};
  EXPECT_EQ(Builder::editedText(timedSource.segments[0], timedSource, timedUnits, kept), "a b");
}

TEST(TranscriptDraftExportBuilderTest, KeysUseAPointUnderAGermanLocale) {
  QTemporaryDir locales;
  ASSERT_TRUE(locales.isValid());
  const QString target = locales.filePath("de_DE.UTF-8");
  QProcess localedef;
  // The locale is compiled into the temporary directory, so the test doesn't depend on the machine
  // having German installed.
  localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", target});
  ASSERT_TRUE(localedef.waitForFinished(60000));
  // Exit code 1 means that localedef gave warnings but still wrote the locale, so only higher
  // codes skip the test.
  if (localedef.exitCode() > 1) GTEST_SKIP() << "localedef failed: " << localedef.exitCode();
  const QByteArray previousPath = qgetenv("LOCPATH");
  // This has to come before setlocale, which searches LOCPATH for the compiled locale.
  qputenv("LOCPATH", locales.path().toLocal8Bit());
  // The name is copied into a string because a later setlocale call may overwrite the buffer it
  // returned.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.3f", 1.5);
  // Proves that the comma locale is really in force; otherwise the key checks below would pass
  // without testing anything.
  EXPECT_STREQ(printed, "1,500") << "the locale writes a decimal comma";

  MediaEditOperationBody operation = timed("a", 1.5, 2.25);
  EXPECT_EQ(Builder::operationsKey({operation}),
            "a:remove:audio_silence_detection:1.500:2.250::::0:0:::");
  core::TranscriptEditDeletionCandidate candidate;
  candidate.start = 1.5;
  candidate.end = 2.25;
  candidate.deleteText = "um";
  candidate.text = "um so";
  EXPECT_EQ(TranscribeWorkspaceDraftStore::deletionCandidateKey(candidate), "1.500:2.250:um:um so");

  // The locale and the environment belong to the whole process, so both are put back for the tests
  // that follow.
  std::setlocale(LC_ALL, previous.c_str());
  // A null value means that the variable was not set before, so it is removed again and not left
  // behind as an empty one.
  if (previousPath.isNull()) {
    qunsetenv("LOCPATH");
  } else {
    qputenv("LOCPATH", previousPath);
  }
}

}  // namespace
}  // namespace ondara::app
