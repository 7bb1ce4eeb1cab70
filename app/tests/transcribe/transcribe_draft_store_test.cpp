// The transcript edit-draft store: its fields, reset, the saved payload and its restore, the
// clip modification records.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "support/transcript_fixtures.hpp"

namespace ondara::app {
namespace {

TranscriptTimelineRowDraft row(const QString& text, bool removed = false) {
  return {text, removed};
}

TranscriptTimelineRemovalSpan span(const QString& id, const QString& text) {
  return {id, std::nullopt, 1.0, 1.5, text, {4, 5}};
}

template <typename Payload>
Payload fullPayload() {
  Payload payload;
  payload.timelineDrafts = {
      {1, row("one edited", true)}, {2, row("two edited")}, {9, row("nine", true)}};
  payload.timelineRemovalSpans = {{1, {span("a", "one")}}, {9, {span("b", "nine")}}};
  payload.mediaRemovalUnitIDs = {4, 5};
  core::MediaEditOperationBody cut;
  cut.id = QStringLiteral("s1");
  cut.kind = QStringLiteral("remove");
  cut.source = QStringLiteral("audio_silence_detection");
  cut.start = 2;
  cut.end = 3;
  payload.timedRemovalOperations = {{QStringLiteral("s1"), cut}};
  payload.textRemovalTokenIDs = {QStringLiteral("text:1:0")};
  payload.textRemovalTokenExclusionIDs = {QStringLiteral("text:1:1")};
  payload.suggestionMediaRemovalUnitIDs = {{QStringLiteral("f1"), {4}}};
  payload.suggestionDeletionCandidateKeys = {{QStringLiteral("f1"), QStringLiteral("k")}};
  payload.rowRemovalSuggestionIDs = {{1, {QStringLiteral("f2")}}};
  payload.manuallyEditedSegmentIDs = {2};
  payload.manualTextRewriteSegmentIDs = {2};
  return payload;
}

TEST(TranscribeDraftStoreTest, EveryAssignmentNotifiesOnceAndResetNotifiesThirteenTimes) {
  TranscribeWorkspaceDraftStore store;
  QSignalSpy changes(&store, &TranscribeWorkspaceDraftStore::changed);
  store.setMediaRemovalUnitIDs({1, 2});
  store.setSelectedSilencePreviewRange(SecondsRange{1, 2});
  EXPECT_EQ(changes.count(), 2);

  store.transcriptKey = QStringLiteral("k");
  store.timelineUnitTokensCache[QStringLiteral("k#seg1")] = {};
  store.isApplyingPersistedDraft = true;
  EXPECT_EQ(changes.count(), 2) << "plain fields notify nobody";

  changes.clear();
  store.reset();
  EXPECT_EQ(changes.count(), 13);
  EXPECT_TRUE(store.mediaRemovalUnitIDs().empty());
  EXPECT_FALSE(store.selectedSilencePreviewRange());
  EXPECT_FALSE(store.transcriptKey);
  EXPECT_TRUE(store.timelineUnitTokensCache.empty());
  EXPECT_TRUE(store.isApplyingPersistedDraft) << "a reset leaves the apply flag alone";
}

template <typename Payload>
void expectApplyMergesRowsAndDropsUnknownRows() {
  TranscribeWorkspaceDraftStore store;
  store.setTimelineDrafts({{1, row("one")}, {2, row("two")}, {3, row("three")}});
  store.setSelectedSilencePreviewRange(SecondsRange{0, 1});
  bool flagDuringApply = false;
  QObject::connect(&store, &TranscribeWorkspaceDraftStore::changed,
                   [&] { flagDuringApply = flagDuringApply || store.isApplyingPersistedDraft; });

  const auto payload = fullPayload<Payload>();
  store.applyPersistedPayload(payload);

  EXPECT_TRUE(flagDuringApply);
  EXPECT_FALSE(store.isApplyingPersistedDraft);
  // Row 1 is not a manual rewrite: it keeps its text and takes the flag; row 2 takes the text;
  // row 3 is not mentioned and stays; row 9 has no row here and is dropped with its spans.
  const RowDraftMap expectedRows{{1, row("one", true)}, {2, row("two edited")}, {3, row("three")}};
  EXPECT_EQ(store.timelineDrafts(), expectedRows);
  EXPECT_EQ(store.timelineRemovalSpans(), (RemovalSpanMap{{1, {span("a", "one")}}}));
  EXPECT_EQ(store.selectedSilencePreviewRange(), (SecondsRange{0, 1}));

  // Reading back gives the payload, but for the dropped row and spans and the kept row text.
  auto expected = payload;
  expected.timelineDrafts = {expectedRows.begin(), expectedRows.end()};
  expected.timelineRemovalSpans = {{1, {span("a", "one")}}};
  EXPECT_EQ(store.persistedPayload(), expected);
}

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
  store.setClipModificationDrafts({{1, test::clipDraft(TranscriptClipModificationMode::rerecord)}});
  store.setSelectedSilencePreviewRange(SecondsRange{0, 1});
  const auto snapshot = store.draftSnapshot();
  EXPECT_EQ(snapshot.timelineDrafts, store.timelineDrafts());
  EXPECT_EQ(snapshot.clipModificationDrafts, store.clipModificationDrafts());
  const auto payload = store.persistedPayload();
  EXPECT_EQ(payload.timelineDrafts.size(), 1u);
  EXPECT_TRUE(payload.mediaRemovalUnitIDs.empty());
}

TEST(TranscriptClipModificationDraftTest, ModesReadExactlyAndDraftsCompareEveryField) {
  for (const auto mode :
       {TranscriptClipModificationMode::text, TranscriptClipModificationMode::regenerate,
        TranscriptClipModificationMode::rerecord}) {
    EXPECT_EQ(transcriptClipModificationMode(rawValue(mode)), mode);
  }
  for (const char* other : {"Text", "REGENERATE", "re-record", ""}) {
    EXPECT_FALSE(transcriptClipModificationMode(QString::fromLatin1(other))) << other;
  }
  auto first = test::clipDraft(TranscriptClipModificationMode::regenerate);
  auto second = first;
  EXPECT_EQ(first, second);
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
  return test::transcript(
      {segment(1, 0, 2, "so um so"), segment(2, 2, 3, "yes"), segment(3, 5, 8, "bye")},
      QList<core::TranscriptSegment>{segment(11, 0, 0.5, "so"), segment(12, 0.5, 1.0, "um"),
                                     segment(13, 1.0, 2.0, "so"), segment(21, 2, 3, "yes"),
                                     segment(31, 5, 8, "bye")},
      std::move(granularity));
}

class DraftStoreSuggestionsTest : public ::testing::Test {
 protected:
  DraftStoreSuggestionsTest() {
    store_.setTimelineDrafts({{1, row("so um so")}, {2, row("yes")}, {3, row("bye")}});
  }
  TranscribeWorkspaceDraftStore store_;
  std::optional<core::TranscriptResult> transcript_ = editedTranscript();
};

TEST_F(DraftStoreSuggestionsTest, AFillerCutsItsUnitsWithOneSpanPerRowAndComesBackClean) {
  auto filler = suggestion("f1", "filler", 0.5, 1.0, "um", {1}, {12});
  filler.candidateSpans = {{0.5, 1.0, "um", {12}}};
  const auto focus = store_.applySuggestion(filler, transcript_);
  EXPECT_EQ(focus, (TimelineFocus{{1}, std::nullopt, true}));
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12}));
  ASSERT_EQ(store_.timelineRemovalSpans().at(1).size(), 1);
  EXPECT_EQ(store_.timelineRemovalSpans().at(1)[0].id, "f1:1:0.500:1.000");
  EXPECT_FALSE(store_.timelineDrafts().at(1).isRemoved);
  EXPECT_EQ(store_.displayState(filler, transcript_), TranscriptEditSuggestionDisplayState::marked);

  store_.applySuggestion(filler, transcript_);
  EXPECT_EQ(store_.timelineRemovalSpans().at(1).size(), 1) << "applying twice adds nothing";

  store_.clearSuggestion(filler, transcript_);
  EXPECT_TRUE(store_.mediaRemovalUnitIDs().empty());
  EXPECT_TRUE(store_.timelineRemovalSpans().empty());
  EXPECT_TRUE(store_.suggestionMediaRemovalUnitIDs().empty());
  EXPECT_EQ(store_.displayState(filler, transcript_), TranscriptEditSuggestionDisplayState::idle);
}

TEST_F(DraftStoreSuggestionsTest, SilenceOnlyGetsATimedCutAndNeighboursCoverAGap) {
  const auto silence = suggestion("s1", "silence", 3.0, 4.0, "", {}, {});
  EXPECT_EQ(TranscribeWorkspaceDraftStore::unitIDs(silence, transcript_), (IDSet{2, 3}));
  const auto focus = store_.adoptSuggestion(silence, std::nullopt, {}, transcript_);
  EXPECT_EQ(focus.selectedSuggestionID, "s1");
  const auto& cut = store_.timedRemovalOperations().at("s1");
  EXPECT_EQ(cut.source, "audio_silence_detection");
  EXPECT_EQ(cut.segmentIDs, (QList<qint64>{2, 3}));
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
  auto second = first;
  second.start = 0.5;
  second.deleteText = "so";
  filler.deletionCandidates = {second, first};

  store_.adoptDeletionCandidate(filler, first, transcript_);
  EXPECT_EQ(store_.suggestionDeletionCandidateKeys().at("f1"), "1.500:2.250:um:um so");
  EXPECT_TRUE(store_.isSuggestionApplied(filler, transcript_));
  EXPECT_EQ(store_.appliedDeletionCandidate(filler, transcript_), first);
  // A span-less candidate is adopted with its deleteText.
  ASSERT_TRUE(store_.timelineRemovalSpans().contains(1));
  EXPECT_TRUE(store_.timelineRemovalSpans().at(1)[0].text.contains("um"));

  // On a hand-edited row the candidate is recorded but nothing is cut.
  store_.clearSuggestion(filler, transcript_);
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
  EXPECT_EQ(store_.applySuggestion(filler, transcript_).selectedSuggestionID, "f1");
  EXPECT_TRUE(store_.mediaRemovalUnitIDs().empty());
  EXPECT_EQ(store_.displayState(filler, transcript_),
            TranscriptEditSuggestionDisplayState::manualOverride);
  const auto silence = suggestion("s1", "silence", 0.1, 0.4, "", {1});
  EXPECT_EQ(store_.displayState(silence, transcript_), TranscriptEditSuggestionDisplayState::idle);
}

TEST_F(DraftStoreSuggestionsTest, AManualEditDetachesOrDropsSuggestionRemovalsOfItsRows) {
  auto filler = suggestion("f1", "filler", 0.5, 1.0, "um", {1}, {12});
  filler.candidateSpans = {{0.5, 1.0, "um", {12}}};
  store_.applySuggestion(filler, transcript_);
  store_.beginManualEdit(transcript_, std::nullopt, IDSet{1}, std::nullopt, true);
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12})) << "kept as the user's own";
  EXPECT_FALSE(store_.timelineRemovalSpans().at(1)[0].sourceSuggestionID);
  EXPECT_TRUE(store_.suggestionMediaRemovalUnitIDs().empty());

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
  store_.setTimelineDrafts({{12, row("um")}});
  auto filler = suggestion("f1", "filler", 0.5, 1.0, "um", {1}, {12});
  filler.candidateSpans = {{0.5, 1.0, "um", {12}}};
  store_.applySuggestion(filler, units);
  EXPECT_TRUE(store_.timelineDrafts().at(12).isRemoved);
  EXPECT_EQ(store_.rowRemovalSuggestionIDs().at(12), (std::set<QString>{"f1"}));
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12}));
}

TEST_F(DraftStoreSuggestionsTest, ClearingARowsPrecisionMarksKeepsOtherRowsSuggestions) {
  store_.setMediaRemovalUnitIDs({12, 21});
  store_.setSuggestionMediaRemovalUnitIDs({{"a", {12}}, {"b", {12, 21}}});
  store_.setSuggestionDeletionCandidateKeys({{"a", "ka"}, {"b", "kb"}});
  store_.setTimelineRemovalSpans(
      {{1, {{"a:1:0.500:1.000", QStringLiteral("a"), 0.5, 1, "um", {12}}}}});
  store_.setTextRemovalTokenIDs({"text:1:0", "text:2:0"});
  store_.clearPrecisionMarks(1, transcript_);
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{21}));
  EXPECT_EQ(store_.suggestionMediaRemovalUnitIDs(), (SuggestionUnitMap{{"b", {21}}}));
  EXPECT_EQ(store_.suggestionDeletionCandidateKeys(), (SuggestionKeyMap{{"b", "kb"}}));
  EXPECT_TRUE(store_.timelineRemovalSpans().empty());
  EXPECT_EQ(store_.textRemovalTokenIDs(), (TokenIDSet{"text:1:0", "text:2:0"}))
      << "row 1 has no text-only tokens";

  // Unknown ids change nothing and do not crash.
  store_.clearPrecisionMarks(99, std::nullopt);
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{21}));
}

TEST_F(DraftStoreSuggestionsTest, TheTokenCacheAnswersByTranscriptKey) {
  store_.transcriptKey = QStringLiteral("k1");
  const auto first = store_.timelineTokens(transcript_->segments[0], transcript_);
  EXPECT_EQ(first.size(), 3);
  EXPECT_EQ(store_.timelineTokens(transcript_->segments[0], std::nullopt), first);
  store_.transcriptKey = QStringLiteral("k2");
  EXPECT_TRUE(store_.timelineTokens(transcript_->segments[0], std::nullopt).isEmpty());
}

}  // namespace
}  // namespace ondara::app
