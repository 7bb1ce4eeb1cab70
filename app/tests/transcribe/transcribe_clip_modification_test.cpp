// The widget-free clip modification: opening from a row, the row's preview and the preview key,
// the sheet's modes, apply, restore, the default cut and the recording clean-up.
#include <gtest/gtest.h>

#include <QLocale>

#include "app/transcribe/logic/clip_modification.hpp"
#include "app/transcribe/logic/fixed_text.hpp"
#include "support/transcript_fixtures.hpp"

namespace ondara::app {
namespace {

using Mode = TranscriptClipModificationMode;
using test::segment;

// Builds a file URL without touching the disk. The clips are never created, so the tests compare
// URLs and paths only.
QUrl clip(const char* name) { return QUrl::fromLocalFile(QStringLiteral("/tmp/clips/") + name); }

// The timeline model, the row logic and the sheets are all built on the same store, view and state
// members. A test changes those members directly and then asks a model, which has to answer from
// the current values. The two sheet actions are replaced by recorders, so no file is deleted and
// no recording is stopped.
class ClipModificationTest : public ::testing::Test {
 protected:
  // The timeline model comes first because the row logic is built from a reference to it. No
  // transcript is set here, so a test has to set one before it calls first() or sheet().
  ClipModificationTest() {
    timeline_ = std::make_unique<TimelineModel>(store_, view_, state_);
    rows_ = std::make_unique<ClipModificationRows>(*timeline_, store_, view_, state_);
    // Each call is kept, one without a URL included, so a check for an empty list also catches a
    // needless call with nothing to delete.
    actions_.deleteTemporaryRecording = [this](const std::optional<QUrl>& url) {
      deleted_.append(url);
    };
    // Counts the call and ends the recording in the shared state, so a model asked afterwards sees
    // no active recording.
    actions_.cancelRecordingIfNeeded = [this] {
      ++cancels_;
      state_.isRecordingTranscriptClip = false;
      state_.activeTranscriptClipRecordingSegmentID.reset();
    };
  }

  // Segment 1 "so um yes" (0-2 s, units 11-13) and 2 "bye now" (2-4 s, units 21-22); the source
  // lasts `duration` seconds.
  void showTranscript(double duration = 30) {
    state_.lastTranscript = test::transcript(
        {segment(1, 0, 2, "so um yes"), segment(2, 2, 4, "bye now")},
        QList<core::TranscriptSegment>{segment(11, 0, 0.5, "so"), segment(12, 0.5, 1, "um"),
                                       segment(13, 1, 2, "yes"), segment(21, 2, 3, "bye"),
                                       segment(22, 3, 4, "now")});
    // The source length is set apart from the segments, which end at 4 s. A call with 0.2
    // therefore gives a source too short for a reference while the rows and their texts stay the
    // same.
    state_.lastTranscript->durationSeconds = duration;
    // The sync fills the store's timeline drafts from the segments; tests read
    // timelineDrafts().at(1) straight after this call.
    timeline_->syncWorkspaceWithCurrentTranscript();
  }

  // Needs a transcript with at least one segment. The reference points into the shared state, so
  // it must not be kept across a change of lastTranscript.
  const core::TranscriptSegment& first() const { return state_.lastTranscript->segments[0]; }

  // Each call makes a new sheet for the segment that is first at that moment; sheets made in one
  // test share the store and the state but hold their own recording and text.
  std::unique_ptr<ClipModificationSheetModel> sheet(Mode mode = Mode::regenerate) {
    return std::make_unique<ClipModificationSheetModel>(*timeline_, store_, state_, first(), mode,
                                                        actions_);
  }

  // Replaces the draft of segment 1 only: the map is copied, changed and set back whole, so drafts
  // of other rows survive.
  void storeDraft(TranscriptClipModificationDraft draft) {
    auto drafts = store_.clipModificationDrafts();
    drafts[1] = std::move(draft);
    store_.setClipModificationDrafts(std::move(drafts));
  }

  // The store, view and state are declared before the models that refer to them. Members are
  // destroyed in reverse order, so the models go first and never outlive what they refer to.
  TranscribeWorkspaceDraftStore store_;
  TimelineViewState view_;
  core::SidecarDisplayState state_;
  std::unique_ptr<TimelineModel> timeline_;
  std::unique_ptr<ClipModificationRows> rows_;
  ClipSheetActions actions_;
  QList<std::optional<QUrl>> deleted_;
  int cancels_ = 0;
};

TEST(ClipPreviewKeyTest, KeysAreEqualForEqualInputsAndDifferOtherwise) {
  const auto key = clipPreviewCacheKey(4, Mode::regenerate, "so yes", std::nullopt);
  // The last part is the place of the replacement clip. Without a clip it is empty, but its
  // separator stays.
  EXPECT_EQ(key, "segment=4|mode=regenerate|so yes|");
  EXPECT_EQ(key, clipPreviewCacheKey(4, Mode::regenerate, "so yes", std::nullopt));
  // The mode is part of the key, so a regenerated preview is not reused for a rerecorded clip with
  // the same text.
  EXPECT_NE(key, clipPreviewCacheKey(4, Mode::rerecord, "so yes", std::nullopt));
  EXPECT_NE(key, clipPreviewCacheKey(5, Mode::regenerate, "so yes", std::nullopt));
  // The parts are joined as they are, a "|" or "\\" in the text included.
  EXPECT_EQ(clipPreviewCacheKey(4, Mode::rerecord, "a|x\\", std::nullopt),
            "segment=4|mode=rerecord|a|x\\|");
  EXPECT_EQ(clipPreviewCacheKey(4, Mode::rerecord, "a", clip("c.wav")),
            "segment=4|mode=rerecord|a|/tmp/clips/c.wav");
}

// The recorded clip's length fills its "%@ s" text as the number it is, not rounded, in the
// decimal separator of the language and without grouping.
TEST(ClipDurationTextTest, TheRecordedLengthIsWrittenAsTheNumberItIsInTheLanguage) {
  // The values are picked to expose a wrong format: 1.96 would become 2.0 with one decimal,
  // 12.3456 would lose digits with two, and 100000 or the German 12345.5 would show a group
  // separator.
  const struct {
    const char* locale;
    double value;
    const char* text;
  } cases[] = {{"en", 2.25, "2.25"},       {"en", 3, "3"},         {"en", 0.1, "0.1"},
               {"en", 12.3456, "12.3456"}, {"en", 1.96, "1.96"},   {"en", 120, "120"},
               {"en", 100000, "100000"},   {"de", 2.25, "2,25"},   {"de", 3, "3"},
               {"de", 12345.5, "12345,5"}, {"es", 0.1, "0,1"},     {"fr", 1.96, "1,96"},
               {"ja", 2.25, "2.25"},       {"zh-Hans", 120, "120"}};
  for (const auto& c : cases) {
    EXPECT_EQ(numberText(c.value, QLocale(QString::fromLatin1(c.locale))),
              QString::fromLatin1(c.text))
        << c.locale << " " << c.text;
  }
}

TEST(ClipReferenceTest, RegenerateUsesAtMostTheFirstTenSeconds) {
  struct Case {
    Mode mode;
    double duration;
    std::optional<std::pair<double, double>> window;
  };
  // The window starts at 0 and ends at the source length or at 10 s, whichever is less: 30 gives 0
  // to 10, 4 gives 0 to 4. A source of exactly 0.25 s still gets none, so the length has to be
  // above that limit. Rerecord has no window even for a long source.
  for (const auto& c :
       {Case{Mode::regenerate, 30, std::pair{0.0, 10.0}},
        Case{Mode::regenerate, 4, std::pair{0.0, 4.0}}, Case{Mode::regenerate, 0.2, std::nullopt},
        Case{Mode::regenerate, 0.25, std::nullopt}, Case{Mode::rerecord, 30, std::nullopt}}) {
    EXPECT_EQ(clipReferenceWindow(c.mode, c.duration), c.window) << c.duration;
  }
}

TEST_F(ClipModificationTest, OpeningPicksTextForRewrittenRowsThenTheDraftThenRegenerate) {
  showTranscript();
  ClipSheetPresentation presentation;
  // A selected suggestion and a highlight on the other row are set first, so the checks below show
  // that opening a sheet clears both.
  view_.selectedSuggestionID = QStringLiteral("s");
  view_.highlightedTimelineSegmentIDs = {2};
  rows_->openClipModification(first(), presentation);
  EXPECT_EQ(presentation, (ClipSheetPresentation{1, Mode::regenerate}));
  EXPECT_FALSE(view_.selectedSuggestionID);
  EXPECT_TRUE(view_.highlightedTimelineSegmentIDs.empty());

  storeDraft({Mode::rerecord, clip("a.wav"), 1.0, {}, {}, {}});
  rows_->openClipModification(first(), presentation);
  EXPECT_EQ(presentation.mode, Mode::rerecord);
  // The rerecord draft is still stored here, so this shows that the rewrite mark wins over the
  // draft's mode.
  store_.setManualTextRewriteSegmentIDs({1});
  rows_->openClipModification(first(), presentation);
  EXPECT_EQ(presentation.mode, Mode::text);
}

TEST_F(ClipModificationTest, TheRowPreviewAsksForTheRepairAndKeepsItsResult) {
  showTranscript(30);
  // Unit 12 is "um"; cutting it turns "so um yes" into the target text "so yes".
  store_.setMediaRemovalUnitIDs({12});
  const TranscriptClipModificationDraft regenerate{Mode::regenerate, {}, {}, {}, {}, {}};
  const auto request = rows_->previewRequest(first(), regenerate);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->targetText, "so yes");
  EXPECT_EQ(request->referenceStart, 0.0);
  EXPECT_EQ(request->referenceEnd, 10.0);
  EXPECT_FALSE(request->replacementMedia);
  EXPECT_EQ(request->cacheKey, "segment=1|mode=regenerate|so yes|");

  const core::TranscriptClipReplacementPreview preview{
      core::SpeechResult(QUrl(), {}, {}, {}, {}, {}, core::ArtifactSnapshot{}, {}),
      core::ArtifactSnapshot{QStringLiteral("art"), {}, {}, {}, {}, {}, {}}, std::nullopt};
  // No draft was stored for the row before this, so adopting the preview has to create the entry
  // that at(1) reads, with both the artifact and the key of the request.
  rows_->adoptPreview(first(), regenerate, *request, preview);
  EXPECT_EQ(store_.clipModificationDrafts().at(1).replacementArtifact, preview.replacementArtifact);
  EXPECT_EQ(store_.clipModificationDrafts().at(1).previewCacheKey, request->cacheKey);

  const TranscriptClipModificationDraft rerecord{Mode::rerecord, {}, {}, {}, {}, {}};
  // A rerecord draft without a clip still gives a request, but with no reference window and an
  // empty last part in the key. Text mode gives no request at all.
  const auto noClip = rows_->previewRequest(first(), rerecord);
  ASSERT_TRUE(noClip);
  EXPECT_FALSE(noClip->referenceStart);
  EXPECT_TRUE(noClip->cacheKey.endsWith("|"));
  EXPECT_FALSE(rows_->previewRequest(first(), {Mode::text, {}, {}, {}, {}, {}}));

  showTranscript(0.2);
  const auto shortSource = rows_->previewRequest(first(), regenerate);
  ASSERT_TRUE(shortSource);
  // The row's request drops both ends for a short source, while the sheet's request keeps a start
  // of 0; the two must not be assumed equal.
  EXPECT_FALSE(shortSource->referenceStart);
  EXPECT_FALSE(shortSource->referenceEnd);
}

TEST_F(ClipModificationTest, TheRowTextBindingOnlyKeepsTheTextPending) {
  showTranscript();
  EXPECT_EQ(rows_->rowText(first()), "so um yes");
  rows_->setRowText(first(), "typed");
  EXPECT_EQ(rows_->rowText(first()), "typed");
  EXPECT_EQ(store_.timelineDrafts().at(1).text, "so um yes") << "the store is not touched";
  EXPECT_FALSE(view_.editingTimelineSegmentID);
}

TEST_F(ClipModificationTest, ModesFollowTheRemovalMarks) {
  showTranscript();
  auto model = sheet(Mode::regenerate);
  EXPECT_EQ(model->offeredModes(), (QList<Mode>{Mode::text}));
  // Without removal marks only text is offered, so normalizing moves the sheet off the regenerate
  // mode it was opened with.
  model->normalizeSelectedMode();
  EXPECT_EQ(model->selectedMode, Mode::text);

  store_.setMediaRemovalUnitIDs({12});
  EXPECT_EQ(model->offeredModes().size(), 3);
  model->selectMode(Mode::rerecord);
  EXPECT_EQ(model->remainingSegmentText(), "so yes");
  EXPECT_EQ(model->targetText(), "so yes");
  store_.setMediaRemovalUnitIDs({});
  model->normalizeSelectedMode();
  EXPECT_EQ(model->selectedMode, Mode::text) << "the last mark went";

  // The ID starts with "text:", then the segment and a colon. The match has to include that second
  // colon, or "text:12:0" would count as a mark of segment 1.
  store_.setTextRemovalTokenIDs({"text:1:0"});
  EXPECT_TRUE(model->hasRemovalMarks());
  store_.setTextRemovalTokenIDs({"text:12:0"});
  EXPECT_FALSE(model->hasRemovalMarks()) << "another row's prefix";
}

TEST_F(ClipModificationTest, TextApplyRules) {
  showTranscript();
  auto model = sheet(Mode::text);
  struct Case {
    const char* text;
    bool canApply;
  };
  // The draft is compared with the row's text after trimming: "so um yes  " equals "so um yes" and
  // is no change, and blank text cannot be applied.
  for (const auto& c :
       {Case{"so um yes  ", false}, Case{"   ", false}, Case{"", false}, Case{"so yes", true}}) {
    model->textDraft = c.text;
    EXPECT_EQ(model->canApply(), c.canApply) << c.text;
  }
  // The loop left "so yes" in the draft, which could be applied, so the refusal below comes from
  // the recording alone.
  state_.isRecordingTranscriptClip = true;
  EXPECT_FALSE(model->canApply());
  EXPECT_FALSE(model->canPreview());
  state_.isRecordingTranscriptClip = false;

  // In text mode the tap only raises the confirmation and returns false; the store changes in
  // confirmTextApply().
  EXPECT_FALSE(model->applyTapped()) << "text mode asks first";
  EXPECT_TRUE(model->showingTextApplyConfirmation);
  EXPECT_FALSE(model->hasAppliedDraft());
  model->confirmTextApply();
  EXPECT_FALSE(model->showingTextApplyConfirmation);
  EXPECT_TRUE(model->hasAppliedDraft());
  EXPECT_TRUE(store_.manualTextRewriteSegmentIDs().contains(1));
  EXPECT_TRUE(store_.manuallyEditedSegmentIDs().contains(1));

  model->textDraft = "so yes ";
  EXPECT_TRUE(model->isCurrentModeApplied()) << "a trailing blank counts as applied";
}

TEST_F(ClipModificationTest, RestoreBringsBackTheRowAsBeforeTheFirstTextApply) {
  showTranscript();
  auto rows = store_.timelineDrafts();
  rows[1].isRemoved = true;
  store_.setTimelineDrafts(rows);
  // Unit 21 and token "text:2:0" belong to row 2. They are there to show that a text apply clears
  // the marks of its own row only.
  store_.setMediaRemovalUnitIDs({12, 21});
  store_.setTextRemovalTokenIDs({"text:1:4", "text:2:0"});
  const auto before = store_.draftSnapshot();
  const auto manualBefore = store_.manuallyEditedSegmentIDs();

  auto model = sheet(Mode::text);
  model->textDraft = "so yes";
  model->applyModification();
  EXPECT_FALSE(store_.timelineDrafts().at(1).isRemoved) << "a text apply un-removes the row";
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{21}));
  EXPECT_EQ(store_.textRemovalTokenIDs(), (TokenIDSet{"text:2:0"}));

  // The second apply must not replace the restore state taken by the first. Otherwise restoring
  // would bring back "so yes" instead of the row as it was before any apply.
  model->textDraft = "so, yes";
  model->applyModification();
  EXPECT_EQ(store_.timelineDrafts().at(1).text, "so, yes");
  EXPECT_TRUE(model->hasTextModeRestoreState());

  model->restoreOriginalState();
  EXPECT_FALSE(model->hasAppliedDraft());
  auto after = store_.draftSnapshot();
  EXPECT_EQ(after, before);
  EXPECT_TRUE(store_.timelineDrafts().at(1).isRemoved) << "removed again";
  EXPECT_EQ(store_.manuallyEditedSegmentIDs(), manualBefore);
  EXPECT_FALSE(store_.manualTextRewriteSegmentIDs().contains(1));
}

TEST_F(ClipModificationTest, RestorePutsTheRowBackFromTheSheetsOwnSegment) {
  showTranscript();
  store_.setMediaRemovalUnitIDs({12});
  auto rows = store_.timelineDrafts();
  // The row is taken out of the store, so the restored text "so um yes" cannot come from a stored
  // timeline draft.
  rows.erase(1);
  store_.setTimelineDrafts(rows);

  auto model = sheet(Mode::text);
  model->textDraft = "so yes";
  model->applyModification();
  model->selectMode(Mode::rerecord);
  model->adoptRecording(std::pair{clip("r.wav"), 1.0});
  model->applyModification();
  ASSERT_TRUE(model->hasTextModeRestoreState()) << "the rerecord draft keeps the restore state";

  // The transcript shown now no longer holds the sheet's segment.
  state_.lastTranscript = test::transcript({segment(2, 2, 4, "bye now")});
  model->restoreOriginalState();
  EXPECT_FALSE(model->hasAppliedDraft());
  ASSERT_TRUE(store_.timelineDrafts().contains(1)) << "the row is put back";
  EXPECT_EQ(store_.timelineDrafts().at(1).text, "so um yes");
  EXPECT_FALSE(store_.timelineDrafts().at(1).isRemoved);
  // The cut on unit 12 is back as well, although the text apply had cleared it.
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12}));
  EXPECT_FALSE(store_.manualTextRewriteSegmentIDs().contains(1));
  // Restoring drops the rerecord draft, and its recording is handed to the delete action exactly
  // once.
  EXPECT_EQ(deleted_, (QList<std::optional<QUrl>>{clip("r.wav")}));
}

TEST_F(ClipModificationTest, RegenerateAndRerecordApplyKeepTheRestOfTheStore) {
  showTranscript();
  store_.setMediaRemovalUnitIDs({12});
  auto model = sheet(Mode::regenerate);
  model->previewCacheKey = QStringLiteral("k1");
  // Unlike text mode, regenerate applies on the tap and returns true. The removal marks stay,
  // since the target text is made from them.
  EXPECT_TRUE(model->applyTapped());
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12}));
  EXPECT_EQ(store_.clipModificationDrafts().at(1).previewCacheKey, "k1");
  EXPECT_TRUE(model->isCurrentModeApplied());

  model->selectMode(Mode::rerecord);
  model->adoptRecording(std::pair{clip("a.wav"), 1.5});
  model->applyModification();
  EXPECT_TRUE(model->isCurrentModeApplied());
  model->adoptLastRecording(clip("b.wav"));
  EXPECT_FALSE(model->isCurrentModeApplied()) << "a draft with another recording";
  EXPECT_TRUE(model->canApply());

  // Restoring without a restore state changes nothing; the default cut removes the draft.
  model->restoreOriginalState();
  EXPECT_TRUE(model->hasAppliedDraft());
  model->removeClipDraft();
  EXPECT_FALSE(model->hasAppliedDraft());
  // Only the recording of the removed draft is deleted; "b.wav", which the sheet took up later and
  // never applied, is not.
  EXPECT_EQ(deleted_, (QList<std::optional<QUrl>>{clip("a.wav")}));
}

TEST_F(ClipModificationTest, RecordingTargetsAndCleanUp) {
  // Segment 1 lasts 0.05 s, under the 0.1 s minimum that the length and the recording target are
  // raised to.
  state_.lastTranscript = test::transcript({segment(1, 0, 0.05, "hi"), segment(2, 1, 2, "there")});
  timeline_->syncWorkspaceWithCurrentTranscript();
  auto model = sheet(Mode::rerecord);
  EXPECT_DOUBLE_EQ(model->segmentLength(), 0.1);
  EXPECT_DOUBLE_EQ(model->recordingTarget(), 0.1);

  const auto start = QDateTime::fromMSecsSinceEpoch(1'000'000);
  state_.transcriptClipRecordingStartedAt = start;
  state_.transcriptClipRecordingTargetDuration = 2.0;
  // The current time is passed in, so no clock is involved: 2.0 s less 0.5 s leaves 1.5 s. Both
  // values stop at 0, for a time past the target and for one before the start.
  EXPECT_DOUBLE_EQ(model->recordingRemaining(start.addMSecs(500)), 1.5);
  EXPECT_DOUBLE_EQ(model->recordingRemaining(start.addSecs(5)), 0);
  EXPECT_DOUBLE_EQ(model->recordingElapsed(start.addSecs(-1)), 0);

  // Stopped by hand and stopped at the target end the same way.
  auto byHand = sheet(Mode::rerecord);
  byHand->adoptRecording(std::pair{clip("c.wav"), 0.1});
  // adoptRecording gets the length with the URL, while adoptLastRecording reads it from the state,
  // so it has to be set there first.
  state_.lastTranscriptClipRecordingDuration = 0.1;
  model->adoptLastRecording(clip("c.wav"));
  EXPECT_EQ(model->recordedAudioURL, byHand->recordedAudioURL);
  EXPECT_EQ(model->recordedDuration, byHand->recordedDuration);

  // An unapplied clip goes with the sheet; an applied one stays.
  model->handleDisappear();
  EXPECT_EQ(deleted_, (QList<std::optional<QUrl>>{clip("c.wav")}));
  deleted_.clear();
  // The sheet still holds the URL after the first close, so it can be applied now; the draft then
  // owns the clip and a second close deletes nothing.
  model->applyModification();
  model->handleDisappear();
  EXPECT_TRUE(deleted_.isEmpty());

  // Deleting the applied clip removes the draft.
  model->deleteRecordedClip(clip("c.wav"));
  EXPECT_FALSE(model->hasAppliedDraft());
  EXPECT_FALSE(model->recordedAudioURL);
}

// The clip of the cancelled recording stays on disk: the sheet deletes only the clip it holds.
TEST_F(ClipModificationTest, ClosingDuringARecordingCancelsItAndLeavesItsClip) {
  showTranscript();
  auto model = sheet(Mode::rerecord);
  state_.isRecordingTranscriptClip = true;
  // The recording flag alone is not enough to cancel: the active segment must be the sheet's own,
  // which is 1.
  state_.activeTranscriptClipRecordingSegmentID = 2;
  model->handleDisappear();
  EXPECT_EQ(cancels_, 0) << "another segment's recording is left alone";

  state_.activeTranscriptClipRecordingSegmentID = 1;
  state_.lastTranscriptClipRecordingURL = clip("cancelled.wav");
  model->handleDisappear();
  EXPECT_EQ(cancels_, 1);
  EXPECT_TRUE(deleted_.isEmpty());
}

// The held clip stays only when it is this row's draft recording; another row's draft keeping
// the same file does not save it.
TEST_F(ClipModificationTest, ClosingKeepsTheHeldClipOnlyAsThisRowsDraftRecording) {
  showTranscript();
  TranscriptClipModificationDraft other;
  other.mode = Mode::rerecord;
  other.recordedAudioURL = clip("held.wav");
  store_.setClipModificationDrafts({{2, other}});
  auto model = sheet(Mode::rerecord);
  model->adoptRecording(std::pair{clip("held.wav"), 1.0});
  model->handleDisappear();
  EXPECT_EQ(deleted_, (QList<std::optional<QUrl>>{clip("held.wav")}));
}

TEST_F(ClipModificationTest, TheSheetPreviewPassesAHeldRecordingInEveryMode) {
  showTranscript(0.2);
  store_.setMediaRemovalUnitIDs({12});
  auto model = sheet(Mode::regenerate);
  model->adoptRecording(std::pair{clip("held.wav"), 1.0});
  const auto request = model->previewRequest();
  ASSERT_TRUE(request);
  // With a 0.2 s source the sheet still sends a start of 0 but no end.
  EXPECT_EQ(request->referenceStart, 0.0);
  EXPECT_FALSE(request->referenceEnd) << "a source under a quarter second";
  ASSERT_TRUE(request->replacementMedia);
  EXPECT_EQ(request->replacementMedia->path, "/tmp/clips/held.wav");
  EXPECT_EQ(request->replacementMedia->mediaType, "audio/wav");
  EXPECT_TRUE(request->cacheKey.endsWith("|/tmp/clips/held.wav"));
  EXPECT_EQ(model->previewRequest(), request) << "same inputs, same key";

  // An empty preview result leaves the key unset, so a preview that did not arrive is not
  // remembered as made.
  model->adoptPreview(*request, std::nullopt);
  EXPECT_FALSE(model->previewCacheKey);
  model->adoptPreview(
      *request, core::TranscriptClipReplacementPreview{
                    core::SpeechResult(QUrl(), {}, {}, {}, {}, {}, core::ArtifactSnapshot{}, {}),
                    std::nullopt, std::nullopt});
  // The key is taken even when the preview carries no replacement artifact.
  EXPECT_EQ(model->previewCacheKey, request->cacheKey);

  // The sheet looks for its segment in the transcript shown now, so removing it there is noticed
  // without telling the sheet.
  state_.lastTranscript->segments.removeFirst();
  EXPECT_FALSE(model->isSegmentPresent());
}

}  // namespace
}  // namespace ondara::app
