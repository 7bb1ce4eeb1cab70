// The transcript edit-draft store: its fields, reset, the saved payload and its restore, the
// clip modification records.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "support/transcript_fixtures.hpp"

namespace ondara::app {
namespace {

// Aggregate initialisation: the text comes first and the removed flag second, so a change to the
// draft's member order breaks this helper and the row comparisons built on it.
TranscriptTimelineRowDraft row(const QString& text, bool removed = false) {
  return {text, removed};
}

// The missing source suggestion, the window 1.0 to 1.5 and units 4 and 5 are the same in each span
// made here, so two such spans differ by id and text alone.
TranscriptTimelineRemovalSpan span(const QString& id, const QString& text) {
  return {id, std::nullopt, 1.0, 1.5, text, {4, 5}};
}

// Fills the payload's collections with non-empty values, so one that is lost on the way in or out
// of the store shows up when whole payloads are compared. A field added to the payload needs a
// value here to get the same cover.
template <typename Payload>
Payload fullPayload() {
  Payload payload;
  // The rows are picked against a store that holds 1, 2 and 3: row 1 has a new text but no rewrite
  // mark, row 2 has a new text and the mark, and row 9 exists only in the payload.
  payload.timelineDrafts = {
      {1, row("one edited", true)}, {2, row("two edited")}, {9, row("nine", true)}};
  // One span belongs to a row the store knows and one to a row it does not, so a restore has both
  // a span to keep and a span to drop.
  payload.timelineRemovalSpans = {{1, {span("a", "one")}}, {9, {span("b", "nine")}}};
  payload.mediaRemovalUnitIDs = {4, 5};
  core::MediaEditOperationBody cut;
  cut.id = QStringLiteral("s1");
  cut.kind = QStringLiteral("remove");
  cut.source = QStringLiteral("audio_silence_detection");
  cut.start = 2;
  cut.end = 3;
  // The map key repeats the operation's own id.
  payload.timedRemovalOperations = {{QStringLiteral("s1"), cut}};
  payload.textRemovalTokenIDs = {QStringLiteral("text:1:0")};
  payload.textRemovalTokenExclusionIDs = {QStringLiteral("text:1:1")};
  payload.suggestionMediaRemovalUnitIDs = {{QStringLiteral("f1"), {4}}};
  payload.suggestionDeletionCandidateKeys = {{QStringLiteral("f1"), QStringLiteral("k")}};
  payload.rowRemovalSuggestionIDs = {{1, {QStringLiteral("f2")}}};
  payload.manuallyEditedSegmentIDs = {2};
  // Row 2 alone is listed, which is what lets its text "two edited" replace the store's text while
  // "one edited" for row 1 is ignored.
  payload.manualTextRewriteSegmentIDs = {2};
  return payload;
}

TEST(TranscribeDraftStoreTest, EveryAssignmentNotifiesOnceAndResetNotifiesThirteenTimes) {
  TranscribeWorkspaceDraftStore store;
  // The spy counts emissions of the one shared signal; it does not tell which field changed.
  QSignalSpy changes(&store, &TranscribeWorkspaceDraftStore::changed);
  store.setMediaRemovalUnitIDs({1, 2});
  store.setSelectedSilencePreviewRange(SecondsRange{1, 2});
  EXPECT_EQ(changes.count(), 2);

  // These members are assigned directly and not through a setter, so code that listens to the
  // signal does not learn of a new transcript key, cache entry or apply flag.
  store.transcriptKey = QStringLiteral("k");
  store.timelineUnitTokensCache[QStringLiteral("k#seg1")] = {};
  store.isApplyingPersistedDraft = true;
  EXPECT_EQ(changes.count(), 2) << "plain fields notify nobody";

  // Drops the two emissions of the setters above, so the next count covers the reset alone.
  changes.clear();
  store.reset();
  // The exact total is pinned, so a reset that assigns one more notifying field, or one fewer,
  // fails here until the number is adjusted.
  EXPECT_EQ(changes.count(), 13);
  EXPECT_TRUE(store.mediaRemovalUnitIDs().empty());
  EXPECT_FALSE(store.selectedSilencePreviewRange());
  EXPECT_FALSE(store.transcriptKey);
  EXPECT_TRUE(store.timelineUnitTokensCache.empty());
  EXPECT_TRUE(store.isApplyingPersistedDraft) << "a reset leaves the apply flag alone";
}

// Applies the full payload to a store with rows 1, 2 and 3 and then checks three things: the apply
// flag during the call, the merged state, and what the store gives back as a payload.
template <typename Payload>
void expectApplyMergesRowsAndDropsUnknownRows() {
  TranscribeWorkspaceDraftStore store;
  store.setTimelineDrafts({{1, row("one")}, {2, row("two")}, {3, row("three")}});
  // The preview range has no counterpart in the payload, so it must come through the apply
  // untouched, which is checked below.
  store.setSelectedSilencePreviewRange(SecondsRange{0, 1});
  bool flagDuringApply = false;
  // A connection to a lambda without a context object is direct, so the body runs inside the
  // emitting call and sees the flag as it is at that moment. The OR makes the result stick: a
  // later notification with the flag down cannot hide an earlier one with it up.
  QObject::connect(&store, &TranscribeWorkspaceDraftStore::changed,
                   [&] { flagDuringApply = flagDuringApply || store.isApplyingPersistedDraft; });

  const auto payload = fullPayload<Payload>();
  store.applyPersistedPayload(payload);

  EXPECT_TRUE(flagDuringApply);
  // The flag is up only while the payload is applied. A listener can use it to tell a restore from
  // a user's edit, so it must be down again on return.
  EXPECT_FALSE(store.isApplyingPersistedDraft);
  // Row 1 is not a manual rewrite: it keeps its text and takes the flag; row 2 takes the text;
  // row 3 is not mentioned and stays; row 9 has no row here and is dropped with its spans.
  const RowDraftMap expectedRows{{1, row("one", true)}, {2, row("two edited")}, {3, row("three")}};
  EXPECT_EQ(store.timelineDrafts(), expectedRows);
  EXPECT_EQ(store.timelineRemovalSpans(), (RemovalSpanMap{{1, {span("a", "one")}}}));
  EXPECT_EQ(store.selectedSilencePreviewRange(), (SecondsRange{0, 1}));

  // Reading back gives the payload, but for the dropped row and spans and the kept row text.
  auto expected = payload;
  // Built from iterators, so the rows can be copied even if the payload's container is of another
  // type than RowDraftMap.
  expected.timelineDrafts = {expectedRows.begin(), expectedRows.end()};
  expected.timelineRemovalSpans = {{1, {span("a", "one")}}};
  // One comparison covers the remaining collections too: one that the apply skips, or that the
  // read-back leaves out, would differ from the non-empty value set in fullPayload.
  EXPECT_EQ(store.persistedPayload(), expected);
}

// Without any row in the store, rows 1, 2 and 9 are all unknown, so the payload creates no rows
// and their spans go with them. The other collections are not filtered by row: the rewrite mark
// for row 2 and the removal entry for row 1 are kept although neither row exists.
template <typename Payload>
void expectApplyToAnEmptyStoreCopiesTheRest() {
  TranscribeWorkspaceDraftStore store;
  store.applyPersistedPayload(fullPayload<Payload>());
  EXPECT_TRUE(store.timelineDrafts().empty());
  EXPECT_TRUE(store.timelineRemovalSpans().empty());
  EXPECT_EQ(store.mediaRemovalUnitIDs(), (IDSet{4, 5}));
  EXPECT_EQ(store.timedRemovalOperations().size(), 1u);
  EXPECT_EQ(store.rowRemovalSuggestionIDs().size(), 1u);
  EXPECT_EQ(store.manualTextRewriteSegmentIDs(), (IDSet{2}));
}

TEST(TranscribeDraftStoreTest, ApplyingAPayloadMergesRowsAndDropsUnknownRowsWithTheirSpans) {
  expectApplyMergesRowsAndDropsUnknownRows<core::TranscriptEditDraftPayload>();
}

TEST(TranscribeDraftStoreTest, ApplyingToAnEmptyStoreStillCopiesTheOtherCollections) {
  expectApplyToAnEmptyStoreCopiesTheRest<core::TranscriptEditDraftPayload>();
}

TEST(TranscribeDraftStoreTest, SnapshotAndPayloadLeaveOutViewAndClipState) {
  TranscribeWorkspaceDraftStore store;
  store.setTimelineDrafts({{1, row("one")}});
  // Clip drafts are set next to the rows to show that the in-memory snapshot carries both.
  store.setClipModificationDrafts({{1, test::clipDraft(TranscriptClipModificationMode::rerecord)}});
  store.setSelectedSilencePreviewRange(SecondsRange{0, 1});
  const auto snapshot = store.draftSnapshot();
  EXPECT_EQ(snapshot.timelineDrafts, store.timelineDrafts());
  EXPECT_EQ(snapshot.clipModificationDrafts, store.clipModificationDrafts());
  const auto payload = store.persistedPayload();
  EXPECT_EQ(payload.timelineDrafts.size(), 1u);
  // A collection that was never set is empty in the payload; no ids are derived from the rows or
  // the clip drafts.
  EXPECT_TRUE(payload.mediaRemovalUnitIDs.empty());
}

TEST(TranscriptClipModificationDraftTest, ModesReadExactlyAndDraftsCompareEveryField) {
  for (const auto mode :
       {TranscriptClipModificationMode::text, TranscriptClipModificationMode::regenerate,
        TranscriptClipModificationMode::rerecord}) {
    // Round trip: the raw text of each mode must parse back to the same mode, so writer and reader
    // have to change together.
    EXPECT_EQ(transcriptClipModificationMode(rawValue(mode)), mode);
  }
  // Parsing ignores neither case nor punctuation, and an empty string yields no mode instead of a
  // default one.
  for (const char* other : {"Text", "REGENERATE", "re-record", ""}) {
    EXPECT_FALSE(transcriptClipModificationMode(QString::fromLatin1(other))) << other;
  }
  auto first = test::clipDraft(TranscriptClipModificationMode::regenerate);
  auto second = first;
  EXPECT_EQ(first, second);
  // Changing this one field must be enough to make the drafts unequal, so it has to take part in
  // the comparison.
  second.previewCacheKey = QStringLiteral("k");
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

using test::segment;
using test::suggestion;

// Segments 1 "so um so" (0-2 s, units 11-13), 2 "yes" (2-3 s, unit 21), 3 "bye" (5-8 s).
core::TranscriptResult editedTranscript(std::optional<QString> granularity = {}) {
  // No segment covers 3 to 5 s, and the silence test relies on that gap. Unit ids start at 11 and
  // segment ids end at 3, so an expected id set shows at once which of the two kinds a method
  // returned.
  return test::transcript(
      {segment(1, 0, 2, "so um so"), segment(2, 2, 3, "yes"), segment(3, 5, 8, "bye")},
      QList<core::TranscriptSegment>{segment(11, 0, 0.5, "so"), segment(12, 0.5, 1.0, "um"),
                                     segment(13, 1.0, 2.0, "so"), segment(21, 2, 3, "yes"),
                                     segment(31, 5, 8, "bye")},
      std::move(granularity));
}

// Each test gets a new store and transcript, so a test may change either without affecting the
// next.
class DraftStoreSuggestionsTest : public ::testing::Test {
 protected:
  DraftStoreSuggestionsTest() {
    // The row texts equal the segment texts. This matters because a suggestion's span counts as
    // applied only while its row still contains the span's text.
    store_.setTimelineDrafts({{1, row("so um so")}, {2, row("yes")}, {3, row("bye")}});
  }
  TranscribeWorkspaceDraftStore store_;
  // Kept as an optional because the store's methods take it that way; some tests pass nullopt to
  // see what works without a transcript.
  std::optional<core::TranscriptResult> transcript_ = editedTranscript();
};

TEST_F(DraftStoreSuggestionsTest, AFillerCutsItsUnitsWithOneSpanPerRowAndComesBackClean) {
  auto filler = suggestion("f1", "filler", 0.5, 1.0, "um", {1}, {12});
  filler.candidateSpans = {{0.5, 1.0, "um", {12}}};
  const auto focus = store_.applySuggestion(filler, transcript_);
  EXPECT_EQ(focus, (TimelineFocus{{1}, std::nullopt, true}));
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12}));
  ASSERT_EQ(store_.timelineRemovalSpans().at(1).size(), 1);
  // The span id is built from the suggestion id, the row id and the window with three decimals:
  // 0.5 to 1.0 on row 1 gives "f1:1:0.500:1.000". Other tests write such ids by hand, so this
  // format must stay stable.
  EXPECT_EQ(store_.timelineRemovalSpans().at(1)[0].id, "f1:1:0.500:1.000");
  // Cutting one word leaves the row itself in place; only the span and the unit record the cut.
  EXPECT_FALSE(store_.timelineDrafts().at(1).isRemoved);
  EXPECT_EQ(store_.displayState(filler, transcript_), TranscriptEditSuggestionDisplayState::marked);

  store_.applySuggestion(filler, transcript_);
  EXPECT_EQ(store_.timelineRemovalSpans().at(1).size(), 1) << "applying twice adds nothing";

  // Clearing must undo all the traces together. A span or unit set left behind would still make
  // the suggestion read as applied.
  store_.clearSuggestion(filler, transcript_);
  EXPECT_TRUE(store_.mediaRemovalUnitIDs().empty());
  EXPECT_TRUE(store_.timelineRemovalSpans().empty());
  EXPECT_TRUE(store_.suggestionMediaRemovalUnitIDs().empty());
  EXPECT_EQ(store_.displayState(filler, transcript_), TranscriptEditSuggestionDisplayState::idle);
}

TEST_F(DraftStoreSuggestionsTest, SilenceOnlyGetsATimedCutAndNeighboursCoverAGap) {
  const auto silence = suggestion("s1", "silence", 3.0, 4.0, "", {}, {});
  // The silence from 3 to 4 s overlaps no segment and names none, so the neighbours stand in for
  // it: segment 2, which ends at 3 s, and segment 3, which starts at 5 s. The ids returned here
  // are segment ids, not those of units such as 21 or 31.
  EXPECT_EQ(TranscribeWorkspaceDraftStore::unitIDs(silence, transcript_), (IDSet{2, 3}));
  const auto focus = store_.adoptSuggestion(silence, std::nullopt, {}, transcript_);
  EXPECT_EQ(focus.selectedSuggestionID, "s1");
  // The cut is filed under the suggestion's id, which is how it is found again when the display
  // state is read.
  const auto& cut = store_.timedRemovalOperations().at("s1");
  EXPECT_EQ(cut.source, "audio_silence_detection");
  EXPECT_EQ(cut.segmentIDs, (QList<qint64>{2, 3}));
  // No unit is listed, because the silence holds no spoken words; the cut is defined by its times.
  EXPECT_TRUE(cut.unitIDs.isEmpty());
  EXPECT_TRUE(store_.mediaRemovalUnitIDs().empty());
  EXPECT_EQ(store_.displayState(silence, transcript_),
            TranscriptEditSuggestionDisplayState::marked);
  // A window that only touches a segment does not overlap it.
  EXPECT_EQ(TranscribeWorkspaceDraftStore::unitIDs({}, transcript_, false, 3.0, 5.0), IDSet{});
}

TEST_F(DraftStoreSuggestionsTest, ADeletionCandidateIsStoredUnderOneKeyAndReadsAsApplied) {
  auto filler = suggestion("f1", "filler", 0.5, 2.0, "um so", {1}, {12, 13});
  core::TranscriptEditDeletionCandidate first;
  first.deleteText = "um";
  first.start = 1.5;
  first.end = 2.25;
  first.text = "um so";
  first.matchedUnitIDs = {12};
  // The two candidates share their end, whole text and matched unit and differ only in start and
  // deleteText, so the key has to include both of those to be useful.
  auto second = first;
  second.start = 0.5;
  second.deleteText = "so";
  // The adopted candidate is put last on purpose for the check below: a lookup that simply took
  // the first entry would return the wrong one.
  filler.deletionCandidates = {second, first};

  store_.adoptDeletionCandidate(filler, first, transcript_);
  // The key joins start, end, deleteText and text with colons, the times with three decimals: 1.5
  // and 2.25 become "1.500:2.250".
  EXPECT_EQ(store_.suggestionDeletionCandidateKeys().at("f1"), "1.500:2.250:um:um so");
  EXPECT_TRUE(store_.isSuggestionApplied(filler, transcript_));
  EXPECT_EQ(store_.appliedDeletionCandidate(filler, transcript_), first);
  // A span-less candidate is adopted as one span of its deleteText, not its whole text.
  ASSERT_TRUE(store_.timelineRemovalSpans().contains(1));
  ASSERT_EQ(store_.timelineRemovalSpans().at(1).size(), 1);
  EXPECT_EQ(store_.timelineRemovalSpans().at(1)[0].text, "um");

  // On a hand-edited row the candidate is recorded but nothing is cut.
  store_.clearSuggestion(filler, transcript_);
  // The first candidate's marks were cleared just before, so a span found on row 1 below could
  // only come from the second adoption.
  store_.setManuallyEditedSegmentIDs({1});
  store_.adoptDeletionCandidate(filler, second, transcript_);
  EXPECT_EQ(store_.suggestionDeletionCandidateKeys().at("f1"), "0.500:2.250:so:um so");
  EXPECT_FALSE(store_.timelineRemovalSpans().contains(1));
  EXPECT_EQ(store_.displayState(filler, transcript_),
            TranscriptEditSuggestionDisplayState::manualOverride);
}

TEST_F(DraftStoreSuggestionsTest, HandEditedRowsOverrideTextSuggestionsButNotSilences) {
  store_.setManuallyEditedSegmentIDs({1});
  auto filler = suggestion("f1", "filler", 0.5, 1.0, "um", {1}, {12});
  filler.candidateSpans = {{0.5, 1.0, "um", {12}}};
  // Nothing is cut on the hand-edited row; the call answers with the suggestion selected instead.
  EXPECT_EQ(store_.applySuggestion(filler, transcript_).selectedSuggestionID, "f1");
  EXPECT_TRUE(store_.mediaRemovalUnitIDs().empty());
  EXPECT_EQ(store_.displayState(filler, transcript_),
            TranscriptEditSuggestionDisplayState::manualOverride);
  const auto silence = suggestion("s1", "silence", 0.1, 0.4, "", {1});
  // The silence lies inside the hand-edited row 1 and still reads as idle, not overridden, since
  // new wording does not affect a pause.
  EXPECT_EQ(store_.displayState(silence, transcript_), TranscriptEditSuggestionDisplayState::idle);
}

TEST_F(DraftStoreSuggestionsTest, AManualEditDetachesOrDropsSuggestionRemovalsOfItsRows) {
  auto filler = suggestion("f1", "filler", 0.5, 1.0, "um", {1}, {12});
  filler.candidateSpans = {{0.5, 1.0, "um", {12}}};
  store_.applySuggestion(filler, transcript_);
  // This call names the row in a set and passes true last: the cut survives, but its span loses
  // its source and the suggestion loses its unit set. The second call below names the row by a
  // single id and passes false last, and there the cut itself is dropped.
  store_.beginManualEdit(transcript_, std::nullopt, IDSet{1}, std::nullopt, true);
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12})) << "kept as the user's own";
  EXPECT_FALSE(store_.timelineRemovalSpans().at(1)[0].sourceSuggestionID);
  EXPECT_TRUE(store_.suggestionMediaRemovalUnitIDs().empty());

  // Puts the store back to where the suggestion can be applied again. The hand-edited mark has to
  // go as well, because on a marked row the apply would cut nothing and the checks below would
  // pass for the wrong reason.
  store_.setManuallyEditedSegmentIDs({});
  store_.setTimelineRemovalSpans({});
  store_.setMediaRemovalUnitIDs({});
  store_.applySuggestion(filler, transcript_);
  store_.beginManualEdit(transcript_, std::nullopt, std::nullopt, 1, false);
  EXPECT_TRUE(store_.mediaRemovalUnitIDs().empty());
  EXPECT_TRUE(store_.timelineRemovalSpans().empty());
  EXPECT_EQ(store_.manuallyEditedSegmentIDs(), (IDSet{1}));
}

TEST_F(DraftStoreSuggestionsTest, AUnitGranularityTranscriptAlsoRemovesTheMatchedRows) {
  const std::optional<core::TranscriptResult> units = editedTranscript(QStringLiteral("unit"));
  // With this granularity the rows are keyed by unit id, so the draft is row 12 and not row 1.
  store_.setTimelineDrafts({{12, row("um")}});
  auto filler = suggestion("f1", "filler", 0.5, 1.0, "um", {1}, {12});
  filler.candidateSpans = {{0.5, 1.0, "um", {12}}};
  store_.applySuggestion(filler, units);
  EXPECT_TRUE(store_.timelineDrafts().at(12).isRemoved);
  // The row remembers which suggestion removed it. Without this entry the removed row would not
  // count as a trace of "f1".
  EXPECT_EQ(store_.rowRemovalSuggestionIDs().at(12), (std::set<QString>{"f1"}));
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12}));
}

TEST_F(DraftStoreSuggestionsTest, ClearingARowsPrecisionMarksKeepsOtherRowsSuggestions) {
  store_.setMediaRemovalUnitIDs({12, 21});
  // Suggestion "a" has units in row 1 only, while "b" reaches into row 2 through unit 21.
  store_.setSuggestionMediaRemovalUnitIDs({{"a", {12}}, {"b", {12, 21}}});
  store_.setSuggestionDeletionCandidateKeys({{"a", "ka"}, {"b", "kb"}});
  store_.setTimelineRemovalSpans(
      {{1, {{"a:1:0.500:1.000", QStringLiteral("a"), 0.5, 1, "um", {12}}}}});
  store_.setTextRemovalTokenIDs({"text:1:0", "text:2:0"});
  store_.clearPrecisionMarks(1, transcript_);
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{21}));
  // Row 1 owns units 11 to 13. Taking 12 away empties the set of "a", so its entry and key go; "b"
  // still has 21 and keeps both.
  EXPECT_EQ(store_.suggestionMediaRemovalUnitIDs(), (SuggestionUnitMap{{"b", {21}}}));
  EXPECT_EQ(store_.suggestionDeletionCandidateKeys(), (SuggestionKeyMap{{"b", "kb"}}));
  EXPECT_TRUE(store_.timelineRemovalSpans().empty());
  EXPECT_EQ(store_.textRemovalTokenIDs(), (TokenIDSet{"text:1:0", "text:2:0"}))
      << "row 1 has no text-only tokens";

  // Unknown ids change nothing and do not crash.
  store_.clearPrecisionMarks(99, std::nullopt);
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{21}));
}

TEST_F(DraftStoreSuggestionsTest, ClearingPrecisionMarksNotifiesPerFieldPerSuggestionAndPerKey) {
  struct Case {
    const char* name;
    qint64 segmentID;
    SuggestionUnitMap units;
    SuggestionKeyMap keys;
    RemovalSpanMap spans;
    RowSuggestionMap rows;
    // The five row fields notify even if the store is empty. Each unit set present adds one,
    // changed or not: in the last case "d" keeps {21} and still counts, which gives 5 + 2 + 1 = 8.
    int notifications;  // five row fields, then one per unit set, then one per key dropped
    SuggestionUnitMap unitsAfter;
    SuggestionKeyMap keysAfter;
  };
  const TranscriptTimelineRemovalSpan spanOfA{
      "a:1:0.500:1.000", QStringLiteral("a"), 0.5, 1, "um", {12}};
  // A key is dropped only if its suggestion was tied to the cleared row by a span or a row removal
  // and nothing else holds it. So "a" keeps "ka" while it has a span on row 2, and "d", known by
  // its units alone, keeps "kd".
  const Case cases[] = {
      {"an empty store", 1, {}, {}, {}, {}, 5, {}, {}},
      {"a span's suggestion loses its units and key, the other keeps the rest",
       1,
       {{"a", {12}}, {"b", {12, 21}}},
       {{"a", "ka"}, {"b", "kb"}},
       {{1, {spanOfA}}},
       {},
       5 + 2 + 1,
       {{"b", {21}}},
       {{"b", "kb"}}},
      {"a row-removal suggestion with every unit in the row loses both entries",
       1,
       {{"r", {11, 13}}},
       {{"r", "kr"}},
       {},
       {{1, {"r"}}},
       5 + 1 + 1,
       {},
       {}},
      {"a suggestion still spanning another row keeps its key",
       1,
       {{"a", {12}}},
       {{"a", "ka"}},
       {{1, {spanOfA}}, {2, {{"a:2:2.000:3.000", QStringLiteral("a"), 2, 3, "yes", {21}}}}},
       {},
       5 + 1,
       {},
       {{"a", "ka"}}},
      {"an unknown row drops only an already empty set; a suggestion known only by units keeps "
       "its key",
       99,
       {{"c", {}}, {"d", {21}}},
       {{"c", "kc"}, {"d", "kd"}},
       {},
       {{99, {"c"}}},
       5 + 2 + 1,
       {{"d", {21}}},
       {{"d", "kd"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TranscribeWorkspaceDraftStore store;
    store.setSuggestionMediaRemovalUnitIDs(c.units);
    store.setSuggestionDeletionCandidateKeys(c.keys);
    store.setTimelineRemovalSpans(c.spans);
    store.setRowRemovalSuggestionIDs(c.rows);
    // Created after the setters, so their own notifications are not part of the count.
    QSignalSpy changes(&store, &TranscribeWorkspaceDraftStore::changed);
    store.clearPrecisionMarks(c.segmentID, transcript_);
    EXPECT_EQ(changes.count(), c.notifications);
    EXPECT_EQ(store.suggestionMediaRemovalUnitIDs(), c.unitsAfter);
    EXPECT_EQ(store.suggestionDeletionCandidateKeys(), c.keysAfter);
    EXPECT_FALSE(store.timelineRemovalSpans().contains(c.segmentID));
    EXPECT_FALSE(store.rowRemovalSuggestionIDs().contains(c.segmentID));
  }
}

TEST_F(DraftStoreSuggestionsTest, ASuggestionIsAppliedOnlyByTracesThatStillHold) {
  const auto filler = suggestion("f1", "filler", 0.5, 1.0, "um", {1}, {12});
  const TranscriptTimelineRemovalSpan made{
      "f1:1:0.500:1.000", QStringLiteral("f1"), 0.5, 1, "um", {12}};
  core::MediaEditOperationBody timed;
  timed.id = QStringLiteral("f1");
  timed.start = 0.5;
  timed.end = 1.0;
  struct Case {
    const char* name;
    // Runs after the three default rows are set and may replace them. The setters swap the whole
    // map, so a case that sets row 1 alone also removes the drafts of rows 2 and 3.
    std::function<void(TranscribeWorkspaceDraftStore&)> setUp;
    bool applied;
  };
  const Case cases[] = {
      {"a span its row still contains",
       [&](auto& store) {
         store.setTimelineRemovalSpans({{1, {made}}});
       },
       true},
      {"a span whose row the user rewrote",
       [&](auto& store) {
         store.setTimelineRemovalSpans({{1, {made}}});
         // "so so" no longer contains "um", so the span that is still stored stops counting as a
         // trace.
         store.setTimelineDrafts({{1, row("so so")}});
       },
       false},
      {"a span of a row without a draft reads the segment's text",
       [&](auto& store) {
         store.setTimelineRemovalSpans({{1, {made}}});
         // With no draft the check falls back to the segment's "so um so", which does contain
         // "um".
         store.setTimelineDrafts({});
       },
       true},
      {"a span with an empty text",
       [&](auto& store) {
         auto empty = made;
         // Every string contains the empty string, so a plain contains check would accept this
         // span; an empty text must be ruled out separately.
         empty.text.clear();
         store.setTimelineRemovalSpans({{1, {empty}}});
       },
       false},
      {"only a timed cut",
       [&](auto& store) {
         store.setTimedRemovalOperations({{"f1", timed}});
       },
       true},
      {"an empty unit set",
       [](auto& store) {
         store.setSuggestionMediaRemovalUnitIDs({{"f1", {}}});
       },
       false},
      {"a unit set",
       [](auto& store) {
         // The suggestion's own unit set is enough, even though the store's overall set of removed
         // units is empty here.
         store.setSuggestionMediaRemovalUnitIDs({{"f1", {12}}});
       },
       true},
      {"a removed row that lists the suggestion",
       [](auto& store) {
         store.setTimelineDrafts({{1, row("so um so", true)}});
         // Both halves are needed: the row has to be marked removed and has to list this
         // suggestion.
         store.setRowRemovalSuggestionIDs({{1, {"f1"}}});
       },
       true},
      {"a removed row that lists another suggestion",
       [](auto& store) {
         store.setTimelineDrafts({{1, row("so um so", true)}});
         store.setRowRemovalSuggestionIDs({{1, {"f2"}}});
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TranscribeWorkspaceDraftStore store;
    store.setTimelineDrafts({{1, row("so um so")}, {2, row("yes")}, {3, row("bye")}});
    c.setUp(store);
    EXPECT_EQ(store.isSuggestionApplied(filler, transcript_), c.applied);
  }
}

TEST_F(DraftStoreSuggestionsTest, ADeletionCandidateIsInEffectByItsSpansItsWindowOrItsUnits) {
  const auto filler = suggestion("f1", "filler", 4.0, 13.0, "um so", {1}, {12, 13});
  // Carries its own span and no matched units, so it can be recognised only through that span.
  auto spanned = [](double start, double end, const QString& text) {
    core::TranscriptEditDeletionCandidate candidate;
    candidate.deleteText = QStringLiteral("um");
    candidate.start = start;
    candidate.end = end;
    candidate.text = text;
    candidate.spans = {{start, end, text, {}}};
    return candidate;
  };
  // Has no spans, so it has to be recognised by its window or, once matched units are added, by
  // those.
  auto windowed = [](double start, double end) {
    core::TranscriptEditDeletionCandidate candidate;
    candidate.deleteText = QStringLiteral("um");
    candidate.start = start;
    candidate.end = end;
    candidate.text = QStringLiteral("um so");
    return candidate;
  };
  // The numeric window is 0 to 1 in each of these spans, yet some must match candidates at 12.3456
  // or 1.5 s. The match therefore rests on the window written in the id.
  auto span = [](const QString& id, const QString& source, const QString& text) {
    return TranscriptTimelineRemovalSpan{id, source, 0, 1, text, {}};
  };
  auto timedCut = [](double start, double end) {
    core::MediaEditOperationBody timed;
    timed.id = QStringLiteral("f1");
    timed.start = start;
    timed.end = end;
    return TimedOperationMap{{"f1", timed}};
  };
  auto withUnits = windowed(1.0, 2.0);
  withUnits.matchedUnitIDs = {12, 13};
  auto other = withUnits;
  // The times, text and units stay equal, so only the key tells the two apart: "1.000:2.000:um:um
  // so" against "1.000:2.000:so:um so".
  other.deleteText = QStringLiteral("so");

  struct Case {
    const char* name;
    core::TranscriptEditDeletionCandidate candidate;
    RemovalSpanMap spans;
    TimedOperationMap timed;
    SuggestionUnitMap units;
    SuggestionKeyMap keys;
    bool inEffect;
  };
  // Ids compare at three decimals: 12.3456 is written as 12.346 and matches, while an end of 2.260
  // does not match 2.250. For timed cuts 4.0004 against 4.0 is 0.4 ms off and passes, but 4.002 is
  // 2 ms off and fails. Units count only as the full set under the candidate's own key.
  const Case cases[] = {
      {"its span, by the rounded window",
       spanned(12.3456, 13.0, "x"),
       {{4, {span("f1:4:12.346:13.000", "f1", "x")}}},
       {},
       {},
       {},
       true},
      {"its span, made with the deleteText",
       spanned(12.3456, 13.0, "x"),
       {{4, {span("f1:4:12.346:13.000", "f1", "um")}}},
       {},
       {},
       {},
       true},
      {"its span with another text",
       spanned(12.3456, 13.0, "x"),
       {{4, {span("f1:4:12.346:13.000", "f1", "y")}}},
       {},
       {},
       {},
       false},
      {"its span made by another suggestion",
       spanned(12.3456, 13.0, "x"),
       {{4, {span("f2:4:12.346:13.000", "f2", "x")}}},
       {},
       {},
       {},
       false},
      {"a span of its window with its text",
       windowed(1.5, 2.25),
       {{1, {span("f1:1:1.500:2.250", "f1", "um so")}}},
       {},
       {},
       {},
       true},
      {"a span of its window with its deleteText",
       windowed(1.5, 2.25),
       {{1, {span("f1:1:1.500:2.250", "f1", "um")}}},
       {},
       {},
       {},
       true},
      {"a span of another window",
       windowed(1.5, 2.25),
       {{1, {span("f1:1:1.500:2.260", "f1", "um")}}},
       {},
       {},
       {},
       false},
      {"a timed cut within a millisecond",
       windowed(4.0, 5.0),
       {},
       timedCut(4.0004, 5.0),
       {},
       {},
       true},
      {"a timed cut two milliseconds off",
       windowed(4.0, 5.0),
       {},
       timedCut(4.002, 5.0),
       {},
       {},
       false},
      {"its units under its own key",
       withUnits,
       {},
       {},
       {{"f1", {12, 13}}},
       {{"f1", TranscribeWorkspaceDraftStore::deletionCandidateKey(withUnits)}},
       true},
      {"its units under another candidate's key",
       withUnits,
       {},
       {},
       {{"f1", {12, 13}}},
       {{"f1", TranscribeWorkspaceDraftStore::deletionCandidateKey(other)}},
       false},
      {"its units without a key", withUnits, {}, {}, {{"f1", {12, 13}}}, {}, false},
      {"only some of its units",
       withUnits,
       {},
       {},
       {{"f1", {12}}},
       {{"f1", TranscribeWorkspaceDraftStore::deletionCandidateKey(withUnits)}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TranscribeWorkspaceDraftStore store;
    // The traces are written directly instead of by adopting, so each case holds just the trace it
    // names. No rows are set, because this check takes neither a row text nor a transcript.
    store.setTimelineRemovalSpans(c.spans);
    store.setTimedRemovalOperations(c.timed);
    store.setSuggestionMediaRemovalUnitIDs(c.units);
    store.setSuggestionDeletionCandidateKeys(c.keys);
    EXPECT_EQ(store.isDeletionCandidateApplied(c.candidate, filler), c.inEffect);
  }
}

TEST_F(DraftStoreSuggestionsTest, ASpanTextNotInTheRowIsCutFromTheRowBetweenItsUnits) {
  // Row 1 is "so um so": units 11 "so" (0-0.5 s), 12 "um" (0.5-1 s), 13 "so" (1-2 s).
  struct Case {
    const char* name;
    double start;
    double end;
    QString text;
    QList<qint64> units;
    // The text the stored span ends up with, which may differ from the suggested one.
    QString shown;
  };
  // "uhm" is not in "so um so", so unit 12 supplies "um". A start of 0.0005 s counts as the row's
  // start at 0 and pulls in the first "so"; 0.002 s does not. At the other end 1.9995 s counts as
  // 2.0 and pulls in the last "so". Unit 99 is unknown, so there is nothing to cut from and "uhm"
  // stays.
  const Case cases[] = {
      {"a text the row contains stays", 0.5, 1.0, "um", {12}, "um"},
      {"a text the row lacks is the row's text under its units", 0.5, 1.0, "uhm", {12}, "um"},
      {"a start within a millisecond of the row's start reaches it",
       0.0005,
       1.0,
       "uhm",
       {12},
       "so um"},
      {"an end within a millisecond of the row's end reaches it",
       0.5,
       1.9995,
       "uhm",
       {12},
       "um so"},
      {"a start two milliseconds in does not", 0.002, 1.0, "uhm", {12}, "um"},
      {"units the transcript lacks leave the text", 0.5, 1.0, "uhm", {99}, "uhm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TranscribeWorkspaceDraftStore store;
    store.setTimelineDrafts({{1, row("so um so")}, {2, row("yes")}, {3, row("bye")}});
    const auto filler = suggestion("f1", "filler", c.start, c.end, c.text, {1}, c.units);
    // The candidate span repeats the suggestion's window, text and units, so the stored text can
    // differ from c.text only through the adoption itself.
    store.adoptSuggestion(filler,
                          core::TranscriptEditCandidateSpan{c.start, c.end, c.text, c.units}, {},
                          transcript_);
    ASSERT_TRUE(store.timelineRemovalSpans().contains(1));
    ASSERT_EQ(store.timelineRemovalSpans().at(1).size(), 1);
    EXPECT_EQ(store.timelineRemovalSpans().at(1)[0].text, c.shown);
  }
}

TEST_F(DraftStoreSuggestionsTest, TheTokenCacheAnswersByTranscriptKey) {
  store_.transcriptKey = QStringLiteral("k1");
  // The first call has the transcript and fills the cache under "k1", with one token for each of
  // the three words.
  const auto first = store_.timelineTokens(transcript_->segments[0], transcript_);
  EXPECT_EQ(first.size(), 3);
  // Without a transcript the tokens can come only from the cache, so equality shows that the entry
  // was stored and found.
  EXPECT_EQ(store_.timelineTokens(transcript_->segments[0], std::nullopt), first);
  // A new key makes the old entry miss. With no transcript to build from, the answer is an empty
  // list and not the stale tokens of "k1"; whoever swaps the transcript must therefore change the
  // key too.
  store_.transcriptKey = QStringLiteral("k2");
  EXPECT_TRUE(store_.timelineTokens(transcript_->segments[0], std::nullopt).isEmpty());
}

}  // namespace
}  // namespace ondara::app
