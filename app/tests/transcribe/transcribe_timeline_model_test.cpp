// The widget-free timeline: draft synchronisation, items, row values, row and token edits,
// silence actions and scroll targets.
#include <gtest/gtest.h>

#include "app/transcribe/logic/timeline_model.hpp"
#include "support/transcript_fixtures.hpp"

namespace ondara::app {
namespace {

using test::segment;
using test::suggestion;

// Drives a real model over a real store. The callbacks only record their arguments, so a test can
// check both the state left behind and the calls made. Tests also change view_ and state_ directly
// after construction, and the model sees those changes.
class TimelineModelTest : public ::testing::Test {
 protected:
  TimelineModelTest() {
    actions_.syncActiveTranscript = [this](std::optional<QString> job, std::optional<QString> key,
                                           bool restores) {
      syncCalls_.push_back({job, key, restores});
    };
    actions_.playCutPreview = [this](const core::TranscriptSegment&,
                                     const QList<core::MediaEditOperationBody>& operations) {
      previews_.append(operations);
    };
    actions_.deleteClipRecording = [this](const QUrl& url) { deleted_.append(url); };
    actions_.playSegment = [this](const core::TranscriptSegment& s) { played_.append(s.id); };
    actions_.requestMediaPreviewPlayback = [this](const QString& id, double start, double end,
                                                  std::optional<QString> path) {
      sourcePlays_.append({id, start, end, path});
    };
    // Built last, once the callbacks are filled in. model_ is also declared after the store, view,
    // state and actions, so it is destroyed before them.
    model_ = std::make_unique<TimelineModel>(store_, view_, state_, actions_);
  }

  // Segments 1 "so um yes" (0-2 s, units 11-13) and 2 "bye now" (2-4 s, units 21-22).
  void showTranscript(std::optional<QString> model = std::nullopt) {
    // The tens digit of a unit id names its segment: 11 to 13 lie within segment 1, 21 and 22
    // within segment 2. Passing another model id changes the transcript key while the content
    // stays the same, which is how a test gets a new key.
    auto value = test::transcript(
        {segment(1, 0, 2, "so um yes"), segment(2, 2, 4, "bye now")},
        QList<core::TranscriptSegment>{segment(11, 0, 0.5, "so"), segment(12, 0.5, 1, "um"),
                                       segment(13, 1, 2, "yes"), segment(21, 2, 3, "bye"),
                                       segment(22, 3, 4, "now")});
    value.requestID = QStringLiteral("r1");
    if (model) value.modelID = *model;
    state_.lastTranscript = value;
    // Setting lastTranscript alone does not fill the drafts; this call builds them and reports the
    // key through syncActiveTranscript.
    model_->syncWorkspaceWithCurrentTranscript();
  }

  // restores is true when a sync meets a new transcript key and false when the same key is synced
  // again.
  struct SyncCall {
    std::optional<QString> job;
    std::optional<QString> key;
    bool restores;
  };
  TranscribeWorkspaceDraftStore store_;
  TimelineViewState view_;
  core::SidecarDisplayState state_;
  TimelineActions actions_;
  std::unique_ptr<TimelineModel> model_;
  std::vector<SyncCall> syncCalls_;
  QList<QList<core::MediaEditOperationBody>> previews_;
  QList<QUrl> deleted_;
  QList<qint64> played_;
  struct SourcePlay {
    QString id;
    double start;
    double end;
    std::optional<QString> path;
    bool operator==(const SourcePlay&) const = default;
  };
  QList<SourcePlay> sourcePlays_;
};

// The key joins request id, artifact id, path, model and granularity with bars. A missing artifact
// id leaves no empty slot, but a missing granularity does, hence the bar at the end of the first
// key.
TEST_F(TimelineModelTest, TheTranscriptKeyLeavesOutAbsentPartsAndEndsWithTheGranularity) {
  auto value = test::transcript({segment(1, 0, 1, "a")});
  value.requestID = QStringLiteral("r1");
  EXPECT_EQ(TimelineModel::transcriptKey(value), "r1|/tmp/a.wav|m|");
  value.artifact.id = QStringLiteral("art");
  value.timestampGranularity = QStringLiteral("unit");
  EXPECT_EQ(TimelineModel::transcriptKey(value), "r1|art|/tmp/a.wav|m|unit");
}

// A repeated sync keeps the user's work but checks it against the transcript: marks on unknown
// units go, and so do row texts that no recorded rewrite accounts for.
TEST_F(TimelineModelTest, SyncingTheSameKeyKeepsMarksAndDropsUnrecordedTextEdits) {
  showTranscript();
  ASSERT_EQ(syncCalls_.back().key, "r1|/tmp/a.wav|m|");
  EXPECT_TRUE(syncCalls_.back().restores);
  store_.setMediaRemovalUnitIDs({12, 99});
  store_.setClipModificationDrafts(
      {{2, test::clipDraft(TranscriptClipModificationMode::regenerate)}});
  // Row 1 has a changed text and a removal flag, but its id is not among the manual rewrites. The
  // sync therefore takes the text back to "so um yes" and keeps the flag.
  store_.setTimelineDrafts({{1, {"edited by hand", true}}, {2, {"bye now", false}}});

  model_->syncWorkspaceWithCurrentTranscript();
  EXPECT_FALSE(syncCalls_.back().restores);
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12})) << "unknown unit ids are pruned";
  EXPECT_EQ(store_.clipModificationDrafts().size(), 1u);
  EXPECT_EQ(store_.timelineDrafts().at(1).text, "so um yes");
  EXPECT_TRUE(store_.timelineDrafts().at(1).isRemoved);

  // With the id recorded, the same kind of text change survives the sync.
  store_.setManualTextRewriteSegmentIDs({1});
  store_.setTimelineDrafts({{1, {"rewritten", false}}, {2, {"bye now", false}}});
  model_->syncWorkspaceWithCurrentTranscript();
  EXPECT_EQ(store_.timelineDrafts().at(1).text, "rewritten");
}

// Marks refer to the ids and times of one transcript, so none may carry over to another. Each set
// gets an entry first, since a set that was empty from the start would prove nothing.
TEST_F(TimelineModelTest, ANewKeyEmptiesEveryRemovalSetTimedCutsIncluded) {
  showTranscript();
  store_.setMediaRemovalUnitIDs({12});
  store_.setTimedRemovalOperations(
      {{"s1", TimelineModel::silenceRemovalOperation(suggestion("s1", "silence", 1, 2, ""))}});
  store_.setTextRemovalTokenIDs({"text:1:0"});
  store_.setManuallyEditedSegmentIDs({1});
  store_.setRowRemovalSuggestionIDs({{1, {"f"}}});
  store_.setTimelineRemovalSpans({{1, {{"x", std::nullopt, 0, 1, "so", {}}}}});
  view_.timelineVisibleAnchor = TimelineVisibleAnchor{"segment", 1, 0, 2};

  // The segments and units are the same as before; the model id alone makes the key new, and that
  // is enough to clear the marks.
  showTranscript(QStringLiteral("other-model"));
  EXPECT_TRUE(syncCalls_.back().restores);
  EXPECT_TRUE(store_.mediaRemovalUnitIDs().empty());
  EXPECT_TRUE(store_.timedRemovalOperations().empty());
  EXPECT_TRUE(store_.textRemovalTokenIDs().empty());
  EXPECT_TRUE(store_.manuallyEditedSegmentIDs().empty());
  EXPECT_TRUE(store_.rowRemovalSuggestionIDs().empty());
  EXPECT_TRUE(store_.timelineRemovalSpans().empty());
  EXPECT_FALSE(view_.timelineVisibleAnchor);
  EXPECT_FALSE(model_->hasPendingDraftRemovals());

  // Syncing without a transcript empties the drafts, and the callback receives no key.
  state_.lastTranscript.reset();
  model_->syncWorkspaceWithCurrentTranscript();
  EXPECT_TRUE(store_.timelineDrafts().empty());
  EXPECT_FALSE(store_.transcriptKey);
  EXPECT_FALSE(syncCalls_.back().key);
}

// The end of a silence decides its place, not its start. "late" starts at 0.6, before segment 1,
// but ends at 3.0, so it waits for segment 2 at 3.5. "early" ends at 0.9 and comes before segment
// 1, and "end" has no segment after it and goes last.
TEST_F(TimelineModelTest, SilencesWaitForTheFirstSegmentStartingAfterTheirEnd) {
  state_.lastTranscript = test::transcript({segment(1, 1.0, 3.0, "a"), segment(2, 3.5, 4.0, "b")});
  core::TranscriptEditSuggestionResponse silences;
  silences.suggestions = {suggestion("late", "silence", 0.6, 3.0, ""),
                          suggestion("early", "silence", 0.5, 0.9, ""),
                          suggestion("end", "silence", 3.6, 3.8, "")};
  state_.lastTranscriptSilenceSuggestions = silences;
  QStringList ids;
  for (const auto& item : model_->timelineDisplayItems()) ids.append(item.id());
  EXPECT_EQ(
      ids, (QStringList{"silence:early", "segment:1", "silence:late", "segment:2", "silence:end"}));

  view_.timelineViewMode = QStringLiteral("unit");
  EXPECT_EQ(model_->effectiveMode(), "segment") << "no timing units: the segment view stays";
  EXPECT_EQ(model_->timelineDisplayItems().size(), 5);
}

// A row can be cut and have a clip draft at the same time; the clip draft then decides both the
// status and the preview.
TEST_F(TimelineModelTest, RowStatusFollowsTheClipDraftFirst) {
  showTranscript();
  auto rows = store_.timelineDrafts();
  rows[1].isRemoved = true;
  store_.setTimelineDrafts(rows);
  auto row = model_->segmentRow(state_.lastTranscript->segments[0]);
  EXPECT_EQ(row.modificationStatusTitle, "transcribe.timeline.status.cut_applied");
  EXPECT_EQ(row.preview, TimelineRowPreview::rowCut);
  EXPECT_TRUE(row.showsClearAction);

  // Row 1 is still marked as removed here, yet it now reads as rerecorded.
  store_.setClipModificationDrafts(
      {{1, test::clipDraft(TranscriptClipModificationMode::rerecord)}});
  row = model_->segmentRow(state_.lastTranscript->segments[0]);
  EXPECT_EQ(row.modificationStatusTitle, "transcribe.timeline.status.rerecorded");
  EXPECT_EQ(row.preview, TimelineRowPreview::clipModification);
  EXPECT_TRUE(row.showsClearAction);

  // This replaces the whole map, so row 1 loses its clip draft. A text draft changes the status of
  // row 2 but offers no preview.
  store_.setClipModificationDrafts({{2, test::clipDraft(TranscriptClipModificationMode::text)}});
  row = model_->segmentRow(state_.lastTranscript->segments[1]);
  EXPECT_EQ(row.modificationStatusTitle, "transcribe.timeline.status.text_modified");
  EXPECT_EQ(row.preview, TimelineRowPreview::none);
  EXPECT_EQ(row.scrollID, "timeline:segment:row:2");
}

// Toggling a row with marked tokens clears the marks first, so a partial edit is not turned into a
// full removal by one click. The next toggle removes the row, and the one after restores it.
TEST_F(TimelineModelTest, TogglingAMarkedRowFirstClearsTheMarksThenRemovesTheRow) {
  showTranscript();
  model_->toggleTimelineToken("unit:12", 1);
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12}));
  EXPECT_EQ(store_.manuallyEditedSegmentIDs(), (IDSet{1}));
  EXPECT_EQ(view_.highlightedTimelineSegmentIDs, (IDSet{1}));

  model_->toggleTimelineRowRemoved(1);
  EXPECT_TRUE(store_.mediaRemovalUnitIDs().empty());
  EXPECT_FALSE(store_.timelineDrafts().at(1).isRemoved);
  EXPECT_TRUE(store_.manuallyEditedSegmentIDs().empty());

  // Removing the row also marks its units 11, 12 and 13, and the next toggle has to take them out
  // again together with the row flag.
  model_->toggleTimelineRowRemoved(1);
  EXPECT_TRUE(store_.timelineDrafts().at(1).isRemoved);
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{11, 12, 13}));

  model_->toggleTimelineRowRemoved(1);
  EXPECT_FALSE(store_.timelineDrafts().at(1).isRemoved);
  EXPECT_TRUE(store_.mediaRemovalUnitIDs().empty());
}

// Entering text mode stores the row's earlier state in the clip draft, and clearing the row must
// bring back that state and not an empty one. Here the row was removed, with unit 13 marked.
TEST_F(TimelineModelTest, ClearingATextModeRowRestoresExactlyItsSnapshot) {
  showTranscript();
  // Just the tokens of segment 1 are swapped for the snapshot's. "text:12:0" guards the comparison
  // of ids: matching on the bare prefix "text:1" would wrongly take it for segment 1.
  store_.setTextRemovalTokenIDs({"text:1:0", "text:2:5", "text:12:0"});
  TranscriptClipTextModeRestoreState snapshot;
  snapshot.rowDraft = TranscriptTimelineRowDraft{"so um yes", true};
  snapshot.textRemovalTokenIDs = {"text:1:7"};
  snapshot.mediaRemovalUnitIDs = {13};
  snapshot.wasManuallyEdited = true;
  auto clip = test::clipDraft(TranscriptClipModificationMode::text);
  clip.textModeRestoreState = snapshot;
  store_.setClipModificationDrafts({{1, clip}});
  store_.setManualTextRewriteSegmentIDs({1});

  model_->clearTimelineRow(1, clip);
  EXPECT_TRUE(store_.clipModificationDrafts().empty());
  EXPECT_EQ(store_.timelineDrafts().at(1), (TranscriptTimelineRowDraft{"so um yes", true}));
  EXPECT_EQ(store_.textRemovalTokenIDs(), (TokenIDSet{"text:1:7", "text:2:5", "text:12:0"}));
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{13}));
  EXPECT_EQ(store_.manuallyEditedSegmentIDs(), (IDSet{1}));
  EXPECT_TRUE(store_.manualTextRewriteSegmentIDs().empty());
  EXPECT_TRUE(deleted_.isEmpty());
}

// Editing a token in row 1 releases the units that the adopted suggestion had marked in that row.
// Unit 12 goes, although the token toggled is 13, while 21 stays because it belongs to row 2.
TEST_F(TimelineModelTest, ATokenEditTakesExactlyTheOverlappingUnitsFromAnAdoptedSuggestion) {
  showTranscript();
  store_.setMediaRemovalUnitIDs({12, 21});
  store_.setSuggestionMediaRemovalUnitIDs({{"f1", {12, 21}}});
  store_.setSuggestionDeletionCandidateKeys({{"f1", "1.500:2.250:um:um so"}});
  auto recorded = test::clipDraft(TranscriptClipModificationMode::rerecord);
  recorded.recordedAudioURL = QUrl::fromLocalFile("/tmp/clip.wav");
  store_.setClipModificationDrafts({{1, recorded}});

  model_->toggleTimelineToken("unit:13", 1);
  EXPECT_EQ(store_.suggestionMediaRemovalUnitIDs(), (SuggestionUnitMap{{"f1", {21}}}));
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{13, 21}));
  // The suggestion no longer covers what its chosen candidate did, so the candidate's key is
  // dropped too.
  EXPECT_TRUE(store_.suggestionDeletionCandidateKeys().empty());
  // The edit also replaces the row's clip draft, whose recording is handed over for deletion.
  EXPECT_EQ(deleted_, (QList<QUrl>{QUrl::fromLocalFile("/tmp/clip.wav")}));
}

// Token ids are parsed strictly: "unit:" has no number, "unit:x" has a bad one, and "text:4" lacks
// the token's index. Each gives no id instead of a default such as 0, which could be taken for a
// real one.
TEST_F(TimelineModelTest, TextTokenIDsAndBadIdsChangeNothingUnexpected) {
  showTranscript();
  EXPECT_FALSE(unitIDOfToken("unit:"));
  EXPECT_FALSE(unitIDOfToken("unit:x"));
  EXPECT_EQ(unitIDOfToken("unit:12"), 12);
  EXPECT_EQ(segmentIDOfTextToken("text:4:2"), 4);
  EXPECT_FALSE(segmentIDOfTextToken("text:4"));

  // An id that does not parse as a unit is kept as a text token, so it marks no media for removal.
  model_->toggleTimelineToken("unit:x", 1);
  EXPECT_EQ(store_.textRemovalTokenIDs(), (TokenIDSet{"unit:x"})) << "a text-only token id";
  EXPECT_TRUE(store_.mediaRemovalUnitIDs().empty());
  // Unknown rows and tokens: no change, no crash.
  const auto before = store_.draftSnapshot();
  // The snapshot already holds the token marked above, so this compares against a draft with
  // content and not an empty one.
  model_->toggleTimelineRowRemoved(99);
  model_->clearTimelineRow(99, std::nullopt);
  EXPECT_EQ(store_.draftSnapshot(), before);
}

// A preview needs no mark: the silence's cut is added to the operations just for the call. Once
// the silence is marked, its cut must not be added a second time.
TEST_F(TimelineModelTest, AnUnmarkedSilencePreviewsItsOwnCutOnAnEmptyDraft) {
  showTranscript();
  auto silence = suggestion("s1", "silence", 0.2, 1.5, "", {1});
  model_->previewSilenceCut(silence);
  ASSERT_EQ(previews_.size(), 1);
  ASSERT_EQ(previews_[0].size(), 1);
  EXPECT_EQ(previews_[0][0].id, "s1");

  // Marking takes a candidate span to cut. This silence has none yet, so the toggle just selects
  // it.
  model_->toggleSilenceMarked(silence);
  EXPECT_TRUE(store_.timedRemovalOperations().empty()) << "span-less: only selected";
  EXPECT_EQ(view_.selectedSuggestionID, "s1");
  silence.candidateSpans = {{0.2, 1.5, "", {}}};
  model_->toggleSilenceMarked(silence);
  EXPECT_EQ(store_.timedRemovalOperations().size(), 1u);
  model_->previewSilenceCut(silence);
  ASSERT_EQ(previews_.size(), 2);
  EXPECT_EQ(previews_[1].size(), 1) << "the marked cut is already in the draft";
  model_->toggleSilenceMarked(silence);
  EXPECT_TRUE(store_.timedRemovalOperations().empty());
}

// The applied candidate is stored as a text key of start, end, deleted text and text, with times
// to three decimals: 1.5 and 2.25 become "1.500:2.250". Reading it back must find the same
// candidate.
TEST_F(TimelineModelTest, ADeletionCandidateAppliedFromTheReviewReadsAsApplied) {
  showTranscript();
  auto filler = suggestion("f1", "filler", 0.5, 1.0, "um", {1}, {12});
  core::TranscriptEditDeletionCandidate candidate;
  candidate.start = 1.5;
  candidate.end = 2.25;
  candidate.deleteText = "um";
  candidate.text = "um so";
  candidate.matchedUnitIDs = {12};
  filler.deletionCandidates = {candidate};
  model_->applySuggestionDeletionCandidate(filler, candidate);
  EXPECT_EQ(store_.suggestionDeletionCandidateKeys().at("f1"), "1.500:2.250:um:um so");
  EXPECT_EQ(store_.appliedDeletionCandidate(filler, state_.lastTranscript), candidate);
  // The candidate's time runs to 2.25, into segment 2, but the highlight stays on segment 1.
  EXPECT_EQ(view_.highlightedTimelineSegmentIDs, (IDSet{1}));
}

// Each pair is a row id and its offset from the top of the view. Of -80, -10 and 30 the anchor is
// the row at -10, the last one not below the top; an offset of exactly 0 still counts.
TEST_F(TimelineModelTest, TheAnchorIsTheLastRowAtOrAboveTheTop) {
  EXPECT_EQ(TimelineModel::visibleAnchorRowID({{1, -80}, {2, -10}, {3, 30}}), 2);
  EXPECT_EQ(TimelineModel::visibleAnchorRowID({{1, 0}, {2, 40}}), 1);
  EXPECT_EQ(TimelineModel::visibleAnchorRowID({{4, 12}, {5, 40}}), 4) << "all below: the first";
  EXPECT_FALSE(TimelineModel::visibleAnchorRowID({}));
}

TEST_F(TimelineModelTest, AModeSwitchKeepsTheHighlightedPassageInView) {
  auto value = test::transcript(
      {segment(1, 0, 5, "a"), segment(2, 5, 10, "b")},
      QList<core::TranscriptSegment>{segment(16, 4, 5, "x"), segment(17, 6, 7, "y")});
  state_.lastTranscript = value;
  model_->syncWorkspaceWithCurrentTranscript();
  // With nothing highlighted and no anchor, there is no passage to keep, so the switch goes to the
  // top.
  EXPECT_EQ(model_->modeSwitchScrollTarget("unit"), "timeline:unit:top");

  model_->switchTimelineMode("unit");
  EXPECT_EQ(model_->effectiveMode(), "unit");
  // Unit 17 runs from 6 to 7 s, within segment 2 (5 to 10 s). The switch must translate the unit's
  // id into that segment's row, as the two views use different ids.
  view_.highlightedTimelineSegmentIDs = {17};
  model_->selectTimelineMode("segment", true);
  const auto scroll = model_->takeModeSwitchScroll();
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->id, "timeline:segment:row:2");
  // Taking the scroll uses it up, so one switch cannot scroll the view twice.
  EXPECT_FALSE(model_->takeModeSwitchScroll());

  view_.shouldScrollToTimelineHighlight = false;
  EXPECT_FALSE(model_->takeHighlightScroll()) << "no flag, no scroll";
  view_.shouldScrollToTimelineHighlight = true;
  // The flag alone permits this scroll. The id comes straight from the highlighted set, without
  // the mapping between views that a mode switch does.
  EXPECT_EQ(model_->takeHighlightScroll()->id, "timeline:segment:row:17");
}

// Each unit is counted once: 1 + 2 + 2 makes the five units. "mixed" shares a count with
// "estimated", and the unit given no origin is still counted.
TEST(TimelineTimingTest, MixedAndEstimatedUnitsCountAsEstimated) {
  const QList<core::TranscriptSegment> units{
      test::segment(1, 0, 1, "a", QStringLiteral("model")),
      test::segment(2, 1, 2, "b", QStringLiteral("estimated")),
      test::segment(3, 2, 3, "c", QStringLiteral("mixed")), test::segment(4, 3, 4, "d"),
      test::segment(5, 4, 5, "e", QStringLiteral("aligned"))};
  EXPECT_EQ(timingOriginCounts(units), (TimingOriginCounts{1, 2, 2}));
  EXPECT_EQ(timingOriginCounts({}), (TimingOriginCounts{}));
}

TEST(TimelineMediaTest, OnlyVideoMediaGetPreviewTabs) {
  for (const char* name : {"a.mp4", "a.mov", "a.m4v", "a.mkv", "a.webm"}) {
    EXPECT_TRUE(TimelineModel::isVideoMedia(QUrl::fromLocalFile(name), std::nullopt)) << name;
  }
  for (const char* name : {"a.wav", "a.mp3", "a.m4a", "a.flac", "noextension"}) {
    EXPECT_FALSE(TimelineModel::isVideoMedia(QUrl::fromLocalFile(name), std::nullopt)) << name;
  }
  // A file name without an extension says nothing, so the MIME type decides.
  EXPECT_TRUE(TimelineModel::isVideoMedia(QUrl::fromLocalFile("cut"), QStringLiteral("video/mp4")));
  // Kinds are matched with their case, so "Filler" falls back to the general label.
  EXPECT_EQ(TimelineModel::suggestionKindLabelKey("Filler"), "transcribe.suggestion.kind.other");
  EXPECT_EQ(TimelineModel::suggestionKindLabelKey("retake"), "transcribe.suggestion.kind.retake");
}

// A unit's text that occurs twice is placed after the units before it, so the span of the
// second "um" strikes the second one; a row without text shows one plain run.
TEST_F(TimelineModelTest, RemovalRunsFollowTheUnitsInOrderOfTime) {
  auto value = test::transcript(
      {segment(1, 0, 2, "um so um"), segment(2, 2, 3, "")},
      QList<core::TranscriptSegment>{segment(31, 0, 0.5, "um"), segment(32, 0.5, 1, "so"),
                                     segment(33, 1, 1.5, "um"), segment(41, 2, 3, "x")});
  state_.lastTranscript = value;
  model_->syncWorkspaceWithCurrentTranscript();
  // The units are placed one after another in "um so um": 31 at 0, 32 at 3 and 33 at 6. The run
  // struck out therefore starts at 6, and "um so " before it stays plain. Searching for "um" from
  // the start would strike the first one.
  store_.setTimelineRemovalSpans({{1, {{"f1:1", std::nullopt, 1, 1.5, "um", {33}}}},
                                  {2, {{"f2:2", std::nullopt, 2, 3, "x", {41}}}}});
  EXPECT_EQ(model_->timelineTextRuns(value.segments[0]),
            (QList<TranscriptTextRun>{{"plain:1:0", "um so ", false},
                                      {"remove:1:0", "um", true}}));
  EXPECT_EQ(model_->timelineTextRuns(value.segments[1]),
            (QList<TranscriptTextRun>{{"plain:2", "", false}}));
}

// In the unit view a unit's token actions go to the segment that contains it, or to the unit
// itself when none does; it reads as removed from the removed units alone.
TEST_F(TimelineModelTest, UnitRowsBindTokensToTheirSegmentAndReadRemovalFromTheirUnits) {
  auto value = test::transcript(
      {segment(1, 0, 2, "so um")},
      QList<core::TranscriptSegment>{segment(11, 0, 1, "so"), segment(12, 1, 2, "um"),
                                     segment(99, 5, 6, "late")});
  state_.lastTranscript = value;
  model_->syncWorkspaceWithCurrentTranscript();
  view_.timelineViewMode = QStringLiteral("unit");
  // Marks the unit without touching any row draft, so a removed row below can come only from the
  // unit itself.
  store_.setMediaRemovalUnitIDs({12});
  const auto& units = *value.timingUnits;
  struct Case {
    int index;
    qint64 tokenSegment;
    bool removed;
  };
  // Units 11 and 12 lie within segment 1 and bind to it. Unit 99, at 5 to 6 s, lies outside it and
  // falls back to its own id.
  for (const Case c : {Case{0, 1, false}, Case{1, 1, true}, Case{2, 99, false}}) {
    SCOPED_TRACE(c.index);
    const TimelineRowValue row = model_->segmentRow(units[c.index]);
    EXPECT_EQ(row.tokenSegmentID, c.tokenSegment);
    EXPECT_EQ(row.isRemoved, c.removed);
    EXPECT_FALSE(row.showsMutationActions);
  }
}

// A row plays from the "source" tab, its window and the source file, when the source is a
// video; otherwise the segment plays on its own.
TEST_F(TimelineModelTest, PlayingARowUsesTheSourceTabOnlyForAVideoSource) {
  showTranscript();
  const auto row = state_.lastTranscript->segments[1];
  state_.selectedTranscriptionSourceURL = QUrl::fromLocalFile("/media/talk.mp4");
  model_->playTimelineRow(row);
  // The window is the segment's own 2 to 4 s, not the whole file.
  EXPECT_EQ(sourcePlays_, (QList<SourcePlay>{{"source", 2, 4, "/media/talk.mp4"}}));
  EXPECT_TRUE(played_.isEmpty());

  sourcePlays_.clear();
  // An audio source and no source at all take the same path, so segment 2 is recorded twice.
  for (const auto& source : {std::optional<QUrl>(QUrl::fromLocalFile("/media/talk.wav")),
                             std::optional<QUrl>()}) {
    state_.selectedTranscriptionSourceURL = source;
    model_->playTimelineRow(row);
  }
  EXPECT_TRUE(sourcePlays_.isEmpty());
  EXPECT_EQ(played_, (QList<qint64>{2, 2}));
}

}  // namespace
}  // namespace ondara::app
