// The widget-free review panel: the analysis transcript and what a changed answer resets, the
// silence parameters, the bulk actions, the row values with their callbacks and the struck
// context ranges.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <limits>

#include "app/transcribe/logic/fixed_text.hpp"
#include "app/transcribe/logic/review_model.hpp"
#include "app/transcribe/logic/suggestion_reason.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/transcript_fixtures.hpp"

namespace ondara::app {
namespace {

using test::segment;
using test::suggestion;
namespace keys = core::OndaraSettingKeys;
using Range = CharacterRange;

// Builds a silence suggestion whose text is worked out from its range: 4 to 6 s gives "2000 ms
// silence". The text matters because the label code reads the number back out of this wording.
core::TranscriptEditSuggestion silence(const QString& id, double start, double end,
                                       bool ambiguous = false) {
  auto value = suggestion(id, "silence", start, end,
                          QStringLiteral("%1 ms silence").arg(std::llround((end - start) * 1000)));
  value.ambiguousMatch = ambiguous;
  // The single candidate span covers the whole range and names no timing units, so adopting it
  // yields a timed cut rather than a set of removed units. A silence with this list emptied cannot
  // be adopted, which the adopt-all test relies on.
  value.candidateSpans = {{start, end, value.text, {}}};
  return value;
}

// Runs the timeline model and the review model over one shared draft store, view state and display
// state, with no widgets. An action on either model can therefore be checked through store_ and
// view_, and a test fakes an engine answer by writing state_ directly.
class ReviewModelTest : public ::testing::Test {
 protected:
  ReviewModelTest() {
    // Playback is replaced by a recorder, so a test can count the clips and inspect the segment
    // that would have been played. It is set before the models receive actions_, so the callback
    // is already there when they are built.
    actions_.playPreviewSegment = [this](const core::TranscriptSegment& played, const QString&) {
      played_.append(played);
    };
    timeline_ = std::make_unique<TimelineModel>(store_, view_, state_, actions_);
    review_ = std::make_unique<ReviewModel>(*timeline_, store_, view_, state_, actions_);
  }

  // Segments 1 "so um yes" (0-2 s, units 11-13), 2 "bye now" (2-4 s, units 21-22) and
  // 3 "the end" (6-8 s, no units).
  void showTranscript() {
    // Seconds 4 to 6 fall between segments 2 and 3, and nothing is spoken after second 8. The
    // tests place their silences in these gaps, where no timing unit is touched.
    state_.lastTranscript = test::transcript(
        {segment(1, 0, 2, "so um yes"), segment(2, 2, 4, "bye now"), segment(3, 6, 8, "the end")},
        QList<core::TranscriptSegment>{segment(11, 0, 0.5, "so"), segment(12, 0.5, 1, "um"),
                                       segment(13, 1, 2, "yes"), segment(21, 2, 3, "bye"),
                                       segment(22, 3, 4, "now")});
    // Has to come after the transcript is assigned, since it brings the workspace in line with
    // whatever state_ holds at that moment. The tests then edit the draft rows, which are keyed by
    // segment ID and not by position.
    timeline_->syncWorkspaceWithCurrentTranscript();
  }

  // The store and the states are declared ahead of the two models that work on them. Members are
  // destroyed in reverse order, so the models go first and never outlive what they were given.
  TranscribeWorkspaceDraftStore store_;
  TimelineViewState view_;
  core::SidecarDisplayState state_;
  TimelineActions actions_;
  std::unique_ptr<TimelineModel> timeline_;
  std::unique_ptr<ReviewModel> review_;
  QList<core::TranscriptSegment> played_;
};

// --- Analyses ------------------------------------------------------------------------------------

TEST_F(ReviewModelTest, TheAnalysisGetsTheEditedSegmentsTheirJoinedTextAndTheOwnUnits) {
  showTranscript();
  EXPECT_FALSE(review_->analysisTranscript()) << "an unchanged draft passes no override";

  // One row is removed and one rewritten with stray blanks around it. The override must therefore
  // drop segment 1, trim segment 2 to "bye for now" and take segment 3 as it was, which joins to
  // "bye for now the end".
  auto rows = store_.timelineDrafts();
  rows[1].isRemoved = true;
  rows[2].text = QStringLiteral("  bye for now ");
  store_.setTimelineDrafts(rows);
  store_.setManualTextRewriteSegmentIDs({2});
  store_.setManuallyEditedSegmentIDs({2});

  const auto analysed = review_->analysisTranscript();
  ASSERT_TRUE(analysed);
  ASSERT_EQ(analysed->segments.size(), 2);
  EXPECT_EQ(analysed->segments[0].id, 2);
  EXPECT_EQ(analysed->segments[0].text, "bye for now");
  EXPECT_EQ(analysed->text, "bye for now the end");
  // The units go along unfiltered: 11 to 13 are still in the list although their segment 1 was
  // removed from the segments and from the text.
  EXPECT_EQ(analysed->timingUnits, state_.lastTranscript->timingUnits);
  EXPECT_EQ(analysed->modelID, state_.lastTranscript->modelID);
  EXPECT_FALSE(analysed->transcriptionJobID);
}

TEST_F(ReviewModelTest, AUnitTranscriptWithoutUnitsPassesItsOwnSegmentsAsUnits) {
  state_.lastTranscript = test::transcript({segment(1, 0, 1, "one"), segment(2, 1, 2, "two")},
                                           std::nullopt, QStringLiteral("unit"));
  // A job ID is set here so that its absence from the result proves it was dropped. An edited
  // transcript no longer matches the one that job produced.
  state_.lastTranscript->transcriptionJobID = QStringLiteral("job");
  timeline_->syncWorkspaceWithCurrentTranscript();
  auto rows = store_.timelineDrafts();
  rows[2].isRemoved = true;
  store_.setTimelineDrafts(rows);
  const auto analysed = review_->analysisTranscript();
  ASSERT_TRUE(analysed);
  // Both source segments serve as units, including the removed segment 2, while the text holds
  // just "one". The edit narrows the segments and the text but not the timing data.
  EXPECT_EQ(analysed->timingUnits, state_.lastTranscript->segments);
  EXPECT_EQ(analysed->text, "one");
  EXPECT_FALSE(analysed->transcriptionJobID);
}

TEST(ReviewJoinTest, BlankSegmentsAddNothingToTheJoinedText) {
  EXPECT_EQ(ReviewModel::joinedSegmentText({}), "");
  // Each text is trimmed first and skipped if nothing remains, then the rest is joined with one
  // space. Joining the blank middle segment too would give "a  b" with two spaces.
  EXPECT_EQ(ReviewModel::joinedSegmentText(
                {segment(1, 0, 1, " a\n"), segment(2, 1, 2, " \n "), segment(3, 2, 3, "b ")}),
            "a b");
}

TEST_F(ReviewModelTest, OnlyADifferentTextAnswerDetachesAdoptionsAndTheSelection) {
  showTranscript();
  const auto filler = suggestion("f1", "filler", 0.5, 1, "um", {1}, {12});
  // The span names unit 12, so adoption removes that unit and also notes that the removal came
  // from a suggestion. The store keeps these as two sets, and the test needs both: the note may go
  // while the removal stays.
  auto withSpan = filler;
  withSpan.candidateSpans = {{0.5, 1, "um", {12}}};
  store_.adoptSuggestion(withSpan, std::nullopt, {}, state_.lastTranscript);
  ASSERT_FALSE(store_.suggestionMediaRemovalUnitIDs().empty());
  view_.selectedSuggestionID = QStringLiteral("f1");
  state_.lastTranscriptEditSuggestions = test::suggestionResponse({withSpan});

  // The argument is the answer from before the run, and the new one is already in state_. Equal
  // answers change nothing. With nullopt there was no earlier answer, so the one in state_ counts
  // as different and the adoptions are detached.
  review_->finishEditAnalysis(test::suggestionResponse({withSpan}));
  EXPECT_FALSE(store_.suggestionMediaRemovalUnitIDs().empty()) << "identical answer";
  EXPECT_EQ(view_.selectedSuggestionID, "f1");

  review_->finishEditAnalysis(std::nullopt);
  EXPECT_TRUE(store_.suggestionMediaRemovalUnitIDs().empty()) << "first answer detaches";
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12})) << "the cut itself stays";
  EXPECT_FALSE(view_.selectedSuggestionID);
}

TEST_F(ReviewModelTest, ANewSilenceAnswerKeepsTheCutButNoNewCandidateInheritsIt) {
  showTranscript();
  const auto first = silence("silence_0001", 4, 6);
  timeline_->adoptSuggestionFromReview(first);
  ASSERT_TRUE(store_.isSuggestionApplied(first, state_.lastTranscript));
  view_.selectedSuggestionID = QStringLiteral("silence_0001");

  state_.lastTranscriptSilenceSuggestions = test::suggestionResponse({first});
  review_->finishSilenceAnalysis(test::suggestionResponse({first}));
  EXPECT_TRUE(store_.isSuggestionApplied(first, state_.lastTranscript)) << "same answer";
  EXPECT_EQ(view_.selectedSuggestionID, "silence_0001");

  // The new answer reuses the ID "silence_0001" for another range, 8 to 9 s instead of 4 to 6 s.
  // Matching by ID alone would show this new candidate as adopted although nobody accepted it.
  const auto other = silence("silence_0001", 8, 9);
  state_.lastTranscriptSilenceSuggestions = test::suggestionResponse({other});
  review_->finishSilenceAnalysis(test::suggestionResponse({first}));
  EXPECT_FALSE(store_.isSuggestionApplied(other, state_.lastTranscript));
  EXPECT_FALSE(view_.selectedSuggestionID);
  ASSERT_EQ(store_.timedRemovalOperations().size(), 1u);
  const auto& [key, cut] = *store_.timedRemovalOperations().begin();
  // The kept cut is now filed under its own range, to three decimals, and no longer under a
  // suggestion. That is why clearing the new "silence_0001" further down cannot remove it.
  EXPECT_EQ(key, "manual:4.000:6.000");
  EXPECT_EQ(cut.id, key);
  EXPECT_EQ(cut.start, 4);
  EXPECT_EQ(cut.end, 6);

  store_.clearSuggestion(other, state_.lastTranscript);
  EXPECT_EQ(store_.timedRemovalOperations().size(), 1u) << "clearing the new one keeps the cut";
}

// Selecting a silence (row or card) previews its range on the source; every path that moves
// the selection away or clears it drops the range again.
TEST_F(ReviewModelTest, EverySelectionChangeSetsOrClearsTheSilencePreviewRange) {
  showTranscript();
  const auto pause = silence("silence_0001", 4, 6);
  const auto filler = suggestion("f1", "filler", 0.5, 1, "um", {1}, {12});
  state_.lastTranscriptSilenceSuggestions = test::suggestionResponse({pause});
  state_.lastTranscriptEditSuggestions = test::suggestionResponse({filler});
  const SecondsRange range{4.0, 6.0};
  const core::TranscriptSegment first = state_.lastTranscript->segments.front();
  struct Case {
    const char* name;
    std::function<void()> select;
    std::function<void()> leave;
  };
  // Each case selects the same silence and then leaves it in a different way. The last two pass
  // nullopt as the earlier answer, so the suggestions in state_ count as new. A new text answer
  // drops a selected silence as well, not just a selected text suggestion.
  const std::vector<Case> cases = {
      {"row, then the same row", [&] { timeline_->selectSilenceRow(pause); },
       [&] { timeline_->selectSilenceRow(pause); }},
      {"row, then a segment row", [&] { timeline_->selectSilenceRow(pause); },
       [&] { timeline_->selectTimelineRow(first); }},
      {"card, then the same card", [&] { review_->toggleSuggestionSelection(pause); },
       [&] { review_->toggleSuggestionSelection(pause); }},
      {"card, then a text card", [&] { review_->toggleSuggestionSelection(pause); },
       [&] { review_->toggleSuggestionSelection(filler); }},
      {"card, then a new silence answer", [&] { review_->toggleSuggestionSelection(pause); },
       [&] { review_->finishSilenceAnalysis(std::nullopt); }},
      {"row, then a new text answer", [&] { timeline_->selectSilenceRow(pause); },
       [&] { review_->finishEditAnalysis(std::nullopt); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a preview other than the source, so that finding "source" afterwards proves the
    // selection switched it. Without this, a value left by the previous case would pass the check.
    view_.selectedMediaPreviewID = QStringLiteral("clip");
    c.select();
    ASSERT_EQ(view_.selectedSuggestionID, "silence_0001");
    EXPECT_EQ(store_.selectedSilencePreviewRange(), std::optional<SecondsRange>(range));
    EXPECT_EQ(view_.selectedMediaPreviewID, "source");
    c.leave();
    // Leaving may end with nothing selected or with another suggestion, as when the text card "f1"
    // is picked. The check therefore asks that the silence is no longer selected, not that the
    // selection is empty.
    EXPECT_NE(view_.selectedSuggestionID, std::optional<QString>(QStringLiteral("silence_0001")));
    EXPECT_FALSE(store_.selectedSilencePreviewRange());
    // All cases share one fixture, and the text card case ends with "f1" selected. Clearing the
    // selection gives the next case the same start.
    timeline_->setSelectedSuggestionID(std::nullopt);
  }
}

// --- Silence parameters --------------------------------------------------------------------------

class SilenceParametersTest : public ::testing::Test {
 protected:
  SilenceParametersTest() : defaults_(folder_.filePath("settings.json")) {
    defaults_.registerDefaults(core::OndaraSettings::defaults());
  }
  // folder_ must stay declared before defaults_: members are initialised in declaration order, and
  // the constructor builds the settings path from the folder.
  QTemporaryDir folder_;
  core::UserDefaults defaults_;
};

TEST_F(SilenceParametersTest, ShownAndSentValues) {
  namespace sp = silence_parameters;
  // An empty QVariant means the key is not written. `sent` is what the analysis receives and the
  // two texts are what the user sees, and they may differ: -42.7 is sent as it is but shown as
  // "-42 dB", cut toward zero and not rounded to -43. NaN and infinity fall back to -42.
  struct Case {
    const char* name;
    QVariant threshold;
    QVariant minimum;
    SilenceParameters sent;
    QString shownThreshold;
    QString shownMinimum;
  };
  const Case cases[] = {
      {"fresh install", {}, {}, {-42.0, 2000, 200}, "-42 dB", "2000 ms"},
      {"threshold written elsewhere", -42.7, {}, {-42.7, 2000, 200}, "-42 dB", "2000 ms"},
      {"minimum outside the list", {}, 1234, {-42.0, 1234, 200}, "-42 dB", "1234 ms"},
      {"threshold not finite",
       std::numeric_limits<double>::quiet_NaN(),
       {},
       {-42.0, 2000, 200},
       "-42 dB",
       "2000 ms"},
      {"threshold infinite",
       -std::numeric_limits<double>::infinity(),
       {},
       {-42.0, 2000, 200},
       "-42 dB",
       "2000 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings object lives through the whole loop. Removing both keys uncovers the registered
    // defaults again, so a threshold such as -42.7 cannot leak into the next case.
    defaults_.remove(keys::transcriptSilenceThresholdDB);
    defaults_.remove(keys::transcriptSilenceMinimumDurationMilliseconds);
    if (c.threshold.isValid()) defaults_.setValue(keys::transcriptSilenceThresholdDB, c.threshold);
    if (c.minimum.isValid()) {
      defaults_.setValue(keys::transcriptSilenceMinimumDurationMilliseconds, c.minimum);
    }
    const auto parameters = sp::stored(defaults_);
    EXPECT_EQ(parameters, c.sent);
    EXPECT_EQ(sp::thresholdText(parameters), c.shownThreshold);
    EXPECT_EQ(sp::minimumDurationText(parameters), c.shownMinimum);
    EXPECT_EQ(sp::paddingText(parameters), "200 ms");
  }
  // A minimum from outside the menu is still used and shown, as the 1234 ms case proves, but it is
  // not added to the choices.
  EXPECT_FALSE(sp::minimumSilenceOptions().contains(1234)) << "the menu offers only its list";
}

TEST_F(SilenceParametersTest, PickingStoresAtOnceAndOnlyTheNextReadSeesIt) {
  namespace sp = silence_parameters;
  // The parameters are read by value, so later picks change the settings and not this copy. An
  // analysis that has started keeps the numbers it started with.
  const auto running = sp::stored(defaults_);
  sp::setThresholdSelection(defaults_, -54);
  sp::setPadding(defaults_, 300);
  EXPECT_EQ(running, (SilenceParameters{-42.0, 2000, 200})) << "a run keeps what it read";
  // The pick is the whole number -54, yet it is stored as a double. The key can also hold
  // fractions such as -42.7, so its type stays the same whichever way it was written.
  EXPECT_EQ(defaults_.value(keys::transcriptSilenceThresholdDB).metaType().id(), QMetaType::Double);
  EXPECT_EQ(sp::stored(defaults_), (SilenceParameters{-54.0, 2000, 300}));
  EXPECT_EQ(sp::thresholdText(sp::stored(defaults_)), "-54 dB");
  // The menu choice is cut toward zero, so -0.9 becomes 0 where rounding would give -1. A value
  // like 1e300 is finite but fits no 64-bit integer, so it falls back to -42 instead of being
  // converted, which would be undefined in C++.
  EXPECT_EQ(sp::thresholdSelection(-0.9), 0);
  EXPECT_EQ(sp::thresholdSelection(1e300), -42);
  EXPECT_EQ(sp::silenceThresholdOptions(), (QList<qint64>{-36, -42, -48, -54}));
}

// --- Bulk actions --------------------------------------------------------------------------------

TEST_F(ReviewModelTest, AdoptAllSkipsAmbiguousSilencesFocusesThemAndEndsOnTheLast) {
  showTranscript();
  // Three kinds of silence: one that can be adopted, one marked ambiguous and one without a
  // candidate span. Only the first may become a cut.
  const auto good = silence("s1", 4, 5);
  const auto ambiguous = silence("s2", 5, 5.5, true);
  auto spanless = silence("s3", 8, 9);
  spanless.candidateSpans.clear();
  const QList list{good, ambiguous, spanless};

  EXPECT_TRUE(review_->isAdoptAllEnabled(list));
  EXPECT_FALSE(review_->isClearAllEnabled(list));
  review_->adoptAllSuggestions(list);
  EXPECT_TRUE(store_.isSuggestionApplied(good, state_.lastTranscript));
  EXPECT_FALSE(store_.isSuggestionApplied(ambiguous, state_.lastTranscript));
  EXPECT_FALSE(store_.isSuggestionApplied(spanless, state_.lastTranscript));
  // The selection follows the list and not the success: s3 was not adopted but came last, so it is
  // the one left selected and highlighted.
  EXPECT_EQ(view_.selectedSuggestionID, "s3");
  EXPECT_EQ(view_.highlightedTimelineSegmentIDs,
            TranscribeWorkspaceDraftStore::unitIDs(spanless, state_.lastTranscript));
  EXPECT_TRUE(view_.shouldScrollToTimelineHighlight);
  EXPECT_TRUE(review_->isAdoptAllEnabled(list)) << "the ambiguous ones stay open";
  EXPECT_TRUE(review_->isClearAllEnabled(list));

  // s1 is already applied and s4 is not, so this call completes a partly adopted list. With
  // nothing left to adopt, the adopt button goes off while clear all stays on.
  const QList adoptable{good, silence("s4", 8, 9)};
  review_->adoptAllSuggestions(adoptable);
  EXPECT_FALSE(review_->isAdoptAllEnabled(adoptable)) << "all applied";
  EXPECT_TRUE(review_->isClearAllEnabled(adoptable));
  // "All applied" over no items would be true in plain logic, so the empty list needs its own
  // answer.
  EXPECT_FALSE(review_->allSuggestionsApplied({})) << "an empty list is not all applied";
}

TEST_F(ReviewModelTest, ClearAllClearsEveryAppliedOneAndLeavesHandEditedTextSuggestions) {
  showTranscript();
  const QList three{silence("s1", 4, 5), silence("s2", 5, 5.5), silence("s3", 8, 9)};
  review_->adoptAllSuggestions(three);
  for (const auto& s : three) ASSERT_TRUE(store_.isSuggestionApplied(s, state_.lastTranscript));

  auto filler = suggestion("f1", "filler", 0.5, 1, "um", {1}, {12});
  filler.candidateSpans = {{0.5, 1, "um", {12}}};
  store_.adoptSuggestion(filler, std::nullopt, {}, state_.lastTranscript);
  // Row 1 is marked as hand-edited after the filler was adopted. The order matters: on a row
  // already marked, adoption is refused, as the end of this test shows, and there would be no cut
  // to protect.
  store_.setManuallyEditedSegmentIDs({1});
  const auto unitsBefore = store_.mediaRemovalUnitIDs();

  auto all = three;
  all.append(filler);
  review_->clearAllAppliedSuggestions(all);
  for (const auto& s : three) EXPECT_FALSE(store_.isSuggestionApplied(s, state_.lastTranscript));
  // The highlight ends on the last silence that was cleared, not on the filler at the end of the
  // list, because the filler was passed over.
  EXPECT_EQ(view_.highlightedTimelineSegmentIDs,
            TranscribeWorkspaceDraftStore::unitIDs(three[2], state_.lastTranscript));
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), unitsBefore) << "the hand-edited row keeps its cut";
  // A suggestion on a hand-edited row counts neither as clearable nor as applied, even though its
  // unit is still cut. The cut now belongs to the user's edit.
  EXPECT_FALSE(review_->hasClearableSuggestions({filler}));
  EXPECT_FALSE(review_->allSuggestionsApplied({filler}));

  review_->adoptAllSuggestions({filler});
  EXPECT_EQ(view_.selectedSuggestionID, "f1") << "a blocked suggestion is only focused";
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), unitsBefore);
}

TEST_F(ReviewModelTest, TheUnitsLockDimsRowsAndRefusesEditsButStillPlays) {
  showTranscript();
  // The unit view is what locks the panel, and the lock is read anew on each call. Switching to
  // "segment" and back later in the test unlocks and locks it without rebuilding anything.
  view_.timelineViewMode = QStringLiteral("unit");
  const auto s1 = silence("s1", 4, 5);
  ASSERT_TRUE(review_->isUnitsLocked());
  const auto row = review_->suggestionRow(s1);
  EXPECT_TRUE(row.isDisabled);
  EXPECT_DOUBLE_EQ(row.opacity, 0.48);
  EXPECT_FALSE(review_->isAdoptAllEnabled({s1}));

  // The lock has to be kept inside the actions themselves: dimmed rows and disabled buttons would
  // not stop these direct calls. None of the four may change the selection or the draft.
  review_->toggleSuggestionSelection(s1);
  review_->markSuggestionFromReview(s1);
  review_->adoptAllSuggestions({s1});
  review_->applySuggestionCandidateFromReview(s1, s1.candidateSpans[0]);
  EXPECT_FALSE(view_.selectedSuggestionID);
  EXPECT_FALSE(store_.isSuggestionApplied(s1, state_.lastTranscript));

  review_->playSuggestionPreview(s1);
  review_->playSuggestionContextClip(s1);
  EXPECT_EQ(played_.size(), 2);

  // The silence is adopted while unlocked and the lock is then restored, so the two clear calls
  // meet a cut that really exists. Otherwise their refusal would prove nothing.
  view_.timelineViewMode = QStringLiteral("segment");
  review_->markSuggestionFromReview(s1);
  EXPECT_TRUE(store_.isSuggestionApplied(s1, state_.lastTranscript));
  view_.timelineViewMode = QStringLiteral("unit");
  EXPECT_FALSE(review_->isClearAllEnabled({s1}));
  review_->clearAllAppliedSuggestions({s1});
  review_->clearSuggestionFromReview(s1);
  EXPECT_TRUE(store_.isSuggestionApplied(s1, state_.lastTranscript));
}

TEST(ReviewCapsuleTest, DarkAdoptAllIsWhiteOnGreen) {
  const auto colors = ReviewModel::reviewActionCapsuleColors(false, true);
  // QColor::rgb() reports full opacity whatever the colour's alpha is, so the tests compare the
  // hue this way and the alpha separately. The tolerance is there because QColor does not store
  // alpha as an exact double.
  EXPECT_EQ(colors.foreground.rgb(), QColor(Qt::white).rgb());
  EXPECT_NEAR(colors.fill.alphaF(), 0.34, 1e-3);
  EXPECT_EQ(colors.fill.rgb(), QColor(48, 209, 88).rgb());
  EXPECT_EQ(ReviewModel::reviewActionCapsuleColors(false, false).foreground.rgb(),
            QColor(52, 199, 89).rgb());
  EXPECT_NEAR(colors.stroke.alphaF(), 0.42, 1e-3);
  EXPECT_NEAR(ReviewModel::reviewActionCapsuleColors(true, false).fill.alphaF(), 0.045, 1e-3);
}

// --- Rows ----------------------------------------------------------------------------------------

TEST_F(ReviewModelTest, PreviewOffsetsCountCharactersAndJoinByScript) {
  // Offsets count what a reader sees as characters. "hi 👍🏽" is 4 characters but 7 UTF-16 units, so
  // "ok" sits at 4 to 6. A space joins "Hello" and "world", putting the second at 6 to 11, while
  // the Chinese pair and the text after a full stop get none.
  struct Case {
    const char* name;
    QString first;
    QString second;
    QString text;
    qint64 secondLower;
    qint64 secondUpper;
  };
  const Case cases[] = {
      {"two words", "Hello", " world ", "Hello world", 6, 11},
      {"CJK pair", "你好", "世界", "你好世界", 2, 4},
      {"full stop", "Done.", "Next", "Done.Next", 5, 9},
      {"emoji counts once", "hi 👍🏽", "ok", "hi 👍🏽ok", 4, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.lastTranscript =
        test::transcript({segment(1, 0, 1, c.first), segment(2, 1, 2, c.second)});
    // The IDs are out of order, repeated and partly unknown. The preview still holds two segments
    // in transcript order: the second 2 is ignored and 99 is skipped.
    const auto preview =
        review_->sourceContextPreview(suggestion("f", "filler", 0, 2, "x", {2, 1, 2, 99}));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->text, c.text);
    ASSERT_EQ(preview->segments.size(), 2);
    EXPECT_EQ(preview->segments[0].lowerOffset, 0);
    EXPECT_EQ(preview->segments[1].lowerOffset, c.secondLower);
    EXPECT_EQ(preview->segments[1].upperOffset, c.secondUpper);
  }
  state_.lastTranscript = test::transcript({segment(1, 0, 1, "  "), segment(2, 1, 2, "\n")});
  EXPECT_FALSE(review_->sourceContextPreview(suggestion("f", "filler", 0, 2, "x", {1, 2})));
  EXPECT_FALSE(review_->sourceContextPreview(silence("s", 0, 1)));
}

TEST_F(ReviewModelTest, UnitPlacementsAreOffsetsInTheSegmentsOwnText) {
  state_.lastTranscript = test::transcript(
      {segment(1, 0, 1, "one"), segment(2, 1, 2, "so good day")},
      QList<core::TranscriptSegment>{segment(11, 0, 1, "one"), segment(21, 1, 1.3, "so"),
                                     segment(22, 1.3, 1.6, "good"), segment(23, 1.6, 2, "day")});
  const auto preview =
      review_->sourceContextPreview(suggestion("f", "filler", 1, 2, "good", {1, 2}));
  ASSERT_TRUE(preview);
  // Placements count from the start of their own segment: "good" in "so good day" is 3 to 7. In
  // the joined text "one so good day" it would begin at 7, so code that marks the preview must add
  // the segment's lower offset.
  const auto& placements = preview->segments[1].unitPlacements;
  const auto good = std::find_if(placements.begin(), placements.end(),
                                 [](const auto& p) { return p.unitID == 22; });
  ASSERT_NE(good, placements.end());
  EXPECT_EQ(good->lowerOffset, 3);
  EXPECT_EQ(good->upperOffset, 7);
}

TEST_F(ReviewModelTest, SilenceContextLinesAndClip) {
  state_.lastTranscript = test::transcript({segment(1, 0, 2, "first"), segment(2, 2, 4, "second"),
                                            segment(3, 6, 8, "third"), segment(4, 8, 9, "third")});
  struct Case {
    const char* name;
    core::TranscriptEditSuggestion suggestion;
    std::optional<QStringList> lines;
  };
  auto listed = silence("s", 10, 11);
  listed.segmentIDs = {3, 2};
  // Sharing an end point is not overlapping. The silence from 4 to 6 s meets segments 2 and 3 at
  // their edges and so gets both as neighbours, while 1 to 2 s overlaps segment 1 and leaves out
  // segment 2. Listed IDs keep the order of the list, hence "third" before "second".
  const Case cases[] = {
      {"touching nothing shows neighbours", silence("s", 4, 6), QStringList{"second", "third"}},
      {"at the start only the next", silence("s", -1, 0), QStringList{"first"}},
      {"one overlapping", silence("s", 1, 2), QStringList{"first"}},
      {"same texts give one line", silence("s", 7, 8.5), QStringList{"third"}},
      {"listed ones when nothing overlaps", listed, QStringList{"third", "second"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(review_->silenceContextSegments(c.suggestion), c.lines);
  }
  // The clip runs from the start of the segment before the pause to the end of the one after it, 2
  // to 8 s, so the listener hears the pause in its surroundings. It carries the ID of the first
  // segment.
  const auto clip = review_->silenceContextClipSegment(silence("s", 4, 6));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->id, 2);
  EXPECT_EQ(clip->start, 2);
  EXPECT_EQ(clip->end, 8);
  EXPECT_EQ(clip->text, "second third");
  EXPECT_FALSE(review_->silenceContextSegments(suggestion("f", "filler", 0, 1, "x", {1})));

  const auto row = review_->suggestionRow(silence("s", 4, 6));
  EXPECT_TRUE(row.hasContextPreview);
  EXPECT_FALSE(row.sourceContextPreview);
  EXPECT_FALSE(review_->suggestionRow(suggestion("f", "filler", 0, 1, "x", {1})).hasContextPreview);

  review_->playSuggestionPreview(suggestion("f", "filler", 0.5, 1, "x"));
  ASSERT_EQ(played_.size(), 1);
  EXPECT_EQ(played_[0].id, -1) << "no segment ids";
}

TEST_F(ReviewModelTest, ManualDeleteTextsListEachRemovedRunOnce) {
  showTranscript();
  // Unit 12 stays between the removed 11 and 13, so "so" and "yes" are two runs. Once 11 and 12
  // are both removed they form a single run.
  store_.setMediaRemovalUnitIDs({11, 13, 22});
  EXPECT_EQ(review_->manualContextDeleteTexts(suggestion("f", "filler", 0, 4, "x", {1, 2})),
            (QStringList{"so", "yes", "now"}));
  store_.setMediaRemovalUnitIDs({11, 12});
  EXPECT_EQ(review_->manualContextDeleteTexts(suggestion("f", "filler", 0, 2, "x", {1})),
            (QStringList{"soum"}))
      << "adjacent removed tokens join as they stand";
}

TEST_F(ReviewModelTest, ReselectingARowDeselectsIt) {
  showTranscript();
  const auto s1 = silence("s1", 4, 5);
  review_->toggleSuggestionSelection(s1);
  EXPECT_EQ(view_.selectedSuggestionID, "s1");
  EXPECT_TRUE(review_->suggestionRow(s1).isSelected);
  EXPECT_EQ(view_.highlightedTimelineSegmentIDs,
            TranscribeWorkspaceDraftStore::unitIDs(s1, state_.lastTranscript));
  EXPECT_TRUE(view_.shouldScrollToTimelineHighlight);
  // Stored by hand so that there is certainly a range for the second toggle to clear, whatever the
  // first one left.
  store_.setSelectedSilencePreviewRange(SecondsRange{4, 5});

  review_->toggleSuggestionSelection(s1);
  EXPECT_FALSE(view_.selectedSuggestionID);
  EXPECT_TRUE(view_.highlightedTimelineSegmentIDs.empty());
  EXPECT_FALSE(store_.selectedSilencePreviewRange());
  EXPECT_FALSE(view_.shouldScrollToTimelineHighlight);
}

// --- Highlighting --------------------------------------------------------------------------------

TranscriptSuggestionContextPreview onePreview(
    const QString& text, double start, double end,
    QList<TranscriptSuggestionContextPreview::Segment::UnitPlacement> units = {}) {
  // Builds a preview of one segment that spans the whole text. Its upper offset is the QString
  // length, which equals the character count because these tests pass plain ASCII.
  TranscriptSuggestionContextPreview preview;
  preview.text = text;
  preview.segments = {{1, text, start, end, 0, text.size(), std::move(units)}};
  return preview;
}

TEST(SuggestionHighlightTest, StruckRangesByUnitsBySpanAndByText) {
  namespace sh = suggestion_highlight;
  SuggestionRowValue row;
  row.suggestion = suggestion("f", "filler", 1, 2, "cat", {1});

  // Units: the second "cat" is the placed one.
  auto preview = onePreview("cat and cat", 0, 3, {{5, 0, 3}, {6, 4, 7}, {7, 8, 11}});
  row.suggestion.candidateSpans = {{2, 3, "cat", {7}}};
  // Unit 7 is placed at 8 to 11, so the second "cat" is struck. A plain text search would have
  // found the first one at 0 to 3.
  EXPECT_EQ(sh::highlightedContextRanges(row, preview), (QList<Range>{{8, 11}}));

  // A span without placements takes the first occurrence.
  preview.segments[0].unitPlacements.clear();
  EXPECT_EQ(sh::highlightedContextRanges(row, preview), (QList<Range>{{0, 3}}));

  // No span: the text fallback. "the cat" wins, "cat" finds only an overlapping occurrence.
  row.suggestion.candidateSpans.clear();
  row.suggestion.deleteText = QStringLiteral("the cat");
  EXPECT_EQ(sh::highlightedContextRanges(row, onePreview("the cat sat", 0, 3)),
            (QList<Range>{{0, 7}}));

  // A text occurring twice is struck twice; a failed anchor still leaves pass 2.
  row.suggestion.deleteText.reset();
  EXPECT_EQ(sh::highlightedContextRanges(row, onePreview("cat cat", 0, 3)),
            (QList<Range>{{0, 3}, {4, 7}}));
  row.suggestion.contextBefore = QStringLiteral("zebra");
  // The context before the word, "zebra", does not occur in the text, so no position can be tied
  // to it. One "cat" at 0 to 3 is still struck, where the call without context struck both.
  EXPECT_EQ(sh::highlightedContextRanges(row, onePreview("cat cat", 0, 3)), (QList<Range>{{0, 3}}));
  row.suggestion.contextBefore.reset();

  // A placement beyond its text is ignored.
  auto broken = onePreview("cat and cat", 0, 3, {{7, 8, 40}});
  // The placement ends at 40 in a text of 11 characters. It is dropped and the span's text is
  // searched instead, which finds the first "cat".
  row.suggestion.candidateSpans = {{2, 3, "cat", {7}}};
  EXPECT_EQ(sh::timedHighlightRanges(row, broken), (QList<Range>{{0, 3}}));
}

TEST(SuggestionHighlightTest, ASpanAcrossTwoSegmentsGivesOneMergedRun) {
  namespace sh = suggestion_highlight;
  SuggestionRowValue row;
  row.suggestion = suggestion("f", "filler", 0, 2, "x", {1, 2});
  // The span from 0.5 to 1.5 s overlaps both segments, and "um" is found in each: at 2 to 4 in the
  // first, and at 0 to 2 in the second, which is 4 to 6 in the joined text. The touching ranges
  // merge into 2 to 6.
  row.suggestion.candidateSpans = {{0.5, 1.5, "um", {}}};
  TranscriptSuggestionContextPreview preview;
  preview.text = "a umum b";
  preview.segments = {{1, "a um", 0, 1, 0, 4, {}}, {2, "um b", 1, 2, 4, 8, {}}};
  EXPECT_EQ(sh::timedHighlightRanges(row, preview), (QList<Range>{{2, 6}}));
}

TEST(SuggestionHighlightTest, DefaultCandidateRules) {
  namespace sh = suggestion_highlight;
  SuggestionRowValue row;
  row.suggestion = suggestion("f", "filler", 0, 1, "x");
  // Six candidates, of which just the last, c5, is selected. Five are visible, so c5 cannot be the
  // default and the first one, c0, takes its place.
  for (int i = 0; i < 6; ++i) {
    core::TranscriptEditDeletionCandidate candidate;
    candidate.deleteText = QStringLiteral("c%1").arg(i);
    candidate.selected = i == 5;
    row.suggestion.deletionCandidates.append(candidate);
  }
  EXPECT_EQ(sh::visibleDeletionCandidates(row).size(), 5);
  EXPECT_EQ(sh::defaultDeletionCandidate(row)->deleteText, "c0") << "a sixth selected is ignored";
  row.suggestion.deleteText = QStringLiteral("   ");
  EXPECT_EQ(sh::defaultDeletionCandidate(row)->deleteText, "c0");
  // A delete text that matches no candidate leaves no default, so the panel does not present a
  // candidate the suggestion did not mean. A blank text counts as none, and " c2 " matches after
  // trimming.
  row.suggestion.deleteText = QStringLiteral("uh");
  EXPECT_FALSE(sh::defaultDeletionCandidate(row));
  row.suggestion.deleteText = QStringLiteral(" c2 ");
  EXPECT_EQ(sh::defaultDeletionCandidate(row)->deleteText, "c2");
  row.displayState = TranscriptEditSuggestionDisplayState::marked;
  EXPECT_FALSE(sh::shownDeletionCandidate(row));
  EXPECT_EQ(sh::highlightTexts(row), (QStringList{"c2", "x"}));
  row.displayState = TranscriptEditSuggestionDisplayState::manualOverride;
  // Under a manual override the highlight comes from these texts alone, trimmed, without blanks
  // and without repeats. The suggestion's own "c2" and "x" no longer take part.
  row.manualContextDeleteTexts = {" so ", "", "so", "um"};
  EXPECT_EQ(sh::highlightTexts(row), (QStringList{"so", "um"}));
}

TEST(SuggestionHighlightTest, SilenceLabelsAndDurations) {
  namespace sh = suggestion_highlight;
  EXPECT_EQ(sh::silenceLabel("350 ms silence"),
            localizedFormat(QStringLiteral("suggestion.format.silence_ms"), 350LL));
  // A failed lookup could return the key on both sides of the check above and still compare equal.
  // This line makes sure a real text was found.
  EXPECT_NE(sh::silenceLabel("350 ms silence"), "suggestion.format.silence_ms");
  for (const char* text : {"abc ms silence", "ms silence", " ms silence"}) {
    EXPECT_EQ(sh::silenceLabel(text), text);
  }
  struct Case {
    double duration;
    const char* text;
  };
  // The unit is chosen before rounding: 0.9996 s is below one second, so it is shown in
  // milliseconds and rounds to "1000ms", not "1.0s". From one second on there is one decimal, so
  // 2.26 becomes "2.3s".
  for (const auto& c : {Case{0.9996, "1000ms"}, Case{1.0, "1.0s"}, Case{0.0, "0ms"},
                        Case{0.25, "250ms"}, Case{2.26, "2.3s"}}) {
    EXPECT_EQ(silenceDurationText(10, 10 + c.duration), c.text) << c.duration;
  }
}

TEST(SuggestionReasonTest, FixedSentencesNumberedSentencesAndTheRest) {
  struct Case {
    const char* reason;
    QString shown;
  };
  // A sentence is translated when it matches a known wording in full, with a whole number where
  // one is expected. "8.5 ms" and the unknown sentence do not match, so they are shown as they
  // came.
  const Case cases[] = {
      {"Low audio energy detected.",
       localizedString(QStringLiteral("suggestion.reason.low_audio_energy_detected"))},
      {"Low audio energy for 850 ms",
       localizedFormat(QStringLiteral("suggestion.reason.low_audio_energy"), 850LL)},
      {"A long timed unit contains a likely internal pause (420 ms), below the current minimum "
       "silence threshold.",
       localizedFormat(QStringLiteral("suggestion.reason.embedded_unit_likely_pause"), 420LL)},
      {"Low audio energy for 8.5 ms", "Low audio energy for 8.5 ms"},
      {"Detected a likely silence region.", "Detected a likely silence region."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localizedSuggestionReason(c.reason), c.shown) << c.reason;
  }
  EXPECT_TRUE(localizedSuggestionReason("Low audio energy for 850 ms").contains("850"));
  EXPECT_NE(localizedSuggestionReason("Low audio energy detected."),
            "suggestion.reason.low_audio_energy_detected");
}

}  // namespace
}  // namespace ondara::app
