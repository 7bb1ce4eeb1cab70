// The review panel, its suggestion cards and the clip modification sheet offscreen over the
// scripted engine facade: the tab states and where the action button sits, the units lock, the
// cards' buttons and struck text, the analyses' follow-up, and the sheet's modes, text apply and
// recording area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/transcribe/logic/review_model.hpp"
#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/transcript_clip_modification_sheet.hpp"
#include "app/transcribe/transcript_clip_streaming_waveform.hpp"
#include "app/transcribe/transcript_edit_suggestion_row.hpp"
#include "app/transcribe/transcript_review_panel.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/transcript_fixtures.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using test::segment;
using test::suggestion;
using Mode = TranscriptClipModificationMode;

// Builds a silence suggestion that a card lets the user mark: the text states the length rounded
// to whole milliseconds (1.5 to 3 s gives "1500 ms silence"), and a single candidate span covers
// the same range.
core::TranscriptEditSuggestion reasonedSilence(const QString& id, double start, double end) {
  auto value = suggestion(id, QStringLiteral("silence"), start, end,
                          QStringLiteral("%1 ms silence").arg(std::llround((end - start) * 1000)));
  // Without a candidate span the card's mark button would be disabled, as
  // TheMarkButtonFollowsTheSuggestionsResolution shows. The span reuses the text, so it is set
  // after the suggestion is built.
  value.candidateSpans = {{start, end, value.text, {}}};
  value.reason = QStringLiteral("Low audio energy detected.");
  return value;
}

// The struck characters of a document, in order.
QString struckText(const QTextDocument& document) {
  QString struck;
  for (auto block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const auto fragment = it.fragment();
      // Qt splits a block into fragments wherever the character format changes. The bar after each
      // struck run keeps separate runs apart: one struck run reads "the cat|", while "cat" struck
      // apart from "the" would add a second bar.
      if (fragment.charFormat().fontStrikeOut()) struck += fragment.text() + QLatin1Char('|');
    }
  }
  return struck;
}

// Lists the object names in the order the card returns its buttons. Tests compare the whole list,
// so an extra, missing or reordered button fails, not just a wrong one.
QStringList buttonNames(const TranscriptEditSuggestionRow& row) {
  QStringList names;
  for (auto* button : row.actionButtons()) names.append(button->objectName());
  return names;
}

// Runs the real panel over state the fixture owns. The panel reads and writes view_, store_ and
// reviewTab_, so a test can set them directly and then look for the panel's changes in the same
// objects.
class ReviewPanelTest : public ::testing::Test {
 protected:
  ReviewPanelTest() {
    // The panel is sized but not shown in these tests. Its checks therefore ask isHidden(), which
    // reports an explicit hide; isVisible() would be false for every child of an unshown panel.
    panel_ = std::make_unique<TranscriptReviewPanel>(fixture_.viewModel(), timeline_, store_, view_,
                                                     reviewTab_, fixture_.defaults());
    panel_->resize(480, 900);
  }

  // Edits a copy of the view model's state and hands the whole state back. Fields the edit leaves
  // alone keep their values, so successive calls in a test build on one another. No refresh()
  // follows in the tests: the panel has to react to the new state itself.
  void change(const std::function<void(core::SidecarDisplayState&)>& edit) {
    auto state = fixture_.viewModel().state();
    edit(state);
    fixture_.viewModel().setState(state);
  }

  // Segments 1 "Hello world" (0-1.5 s) and 2 "the cat sat" (3-5 s); units when asked.
  void showTranscript(bool withUnits = false) {
    // An empty optional stands for a transcript without units, which differs from one with an
    // empty unit list. When units are asked for, a single one is enough to make the unit view
    // meaningful.
    std::optional<QList<core::TranscriptSegment>> units;
    if (withUnits) units = QList<core::TranscriptSegment>{segment(11, 0, 0.7, "Hello")};
    change([&](auto& s) {
      s.lastTranscript = test::transcript(
          {segment(1, 0, 1.5, "Hello world"), segment(2, 3, 5, "the cat sat")}, units);
    });
    // The timeline is brought in line with the new transcript before the panel, which is built on
    // that timeline, redraws from it.
    timeline_.syncWorkspaceWithCurrentTranscript();
    panel_->refresh();
  }

  // Walks up the parent chain, starting with the widget itself, so a widget counts as inside
  // itself and a null widget is inside nothing. This tells where the action button sits, since the
  // same button moves between the header and the placeholder.
  static bool inside(const QWidget* widget, const QWidget* container) {
    for (auto* at = widget; at != nullptr; at = at->parentWidget()) {
      if (at == container) return true;
    }
    return false;
  }

  test::UiFixture fixture_;
  TranscribeWorkspaceDraftStore store_;
  TimelineViewState view_;
  QString reviewTab_ = QStringLiteral("silence");
  // Declared after the store and the view state it is built from, because members are initialized
  // in declaration order. The panel comes last and so is destroyed first, while everything it
  // refers to still exists.
  TimelineModel timeline_{store_, view_, fixture_.viewModel().state()};
  std::unique_ptr<TranscriptReviewPanel> panel_;
};

// The title and the tab bar take turns: without a transcript the title and the note show, with one
// the tabs do. All three are checked on both sides, so a widget that stays visible in both states
// fails.
TEST_F(ReviewPanelTest, BeforeATranscriptTheTitleAndTheNoteThenTheTabs) {
  EXPECT_FALSE(panel_->title()->isHidden());
  EXPECT_TRUE(panel_->tabBar()->isHidden());
  EXPECT_FALSE(panel_->needsTranscriptState()->isHidden());
  showTranscript();
  EXPECT_TRUE(panel_->title()->isHidden());
  EXPECT_FALSE(panel_->tabBar()->isHidden());
  EXPECT_TRUE(panel_->needsTranscriptState()->isHidden());
  panel_->aiTab()->click();
  // The click has to reach the string the panel was given, not just the panel's own display,
  // because the chosen tab is kept outside the panel.
  EXPECT_EQ(reviewTab_, QStringLiteral("ai"));
  EXPECT_FALSE(panel_->aiSection().root->isHidden());
}

TEST_F(ReviewPanelTest, EachTabShowsErrorListLoadingOrThePlaceholderWithTheButton) {
  showTranscript();
  // One reference serves the whole test while the section passes through its states. The section
  // is updated in place, so its rows and widgets read later are the current ones.
  const auto& tab = panel_->silenceSection();
  // Nothing yet: the placeholder carries the button, the header has none.
  EXPECT_FALSE(tab.placeholder->isHidden());
  EXPECT_TRUE(inside(tab.actionButton, tab.placeholder));
  EXPECT_FALSE(panel_->showsDetectSilenceInHeader());

  // Running without an earlier answer: the loading row, the busy button in the header.
  change([](auto& s) { s.isAnalyzingTranscriptSilence = true; });
  EXPECT_FALSE(tab.loadingRow->isHidden());
  EXPECT_TRUE(tab.placeholder->isHidden());
  // The button has to leave the placeholder when that is hidden, or it would vanish with it and
  // the busy state could not be seen.
  EXPECT_FALSE(inside(tab.actionButton, tab.placeholder));
  EXPECT_TRUE(tab.actionButton->isBusy());
  EXPECT_EQ(tab.actionButton->text(), localizedString("transcribe.review.detecting"));
  EXPECT_FALSE(tab.actionButton->isEnabled());

  // A running analysis keeps the old list visible.
  change([](auto& s) {
    s.lastTranscriptSilenceSuggestions =
        test::suggestionResponse({reasonedSilence("silence_0001", 1.5, 3)});
  });
  EXPECT_FALSE(tab.list->isHidden());
  EXPECT_TRUE(tab.loadingRow->isHidden());
  ASSERT_EQ(tab.rows.size(), 1);

  // An error beats the suggestions; an empty error counts as none.
  change([](auto& s) {
    s.isAnalyzingTranscriptSilence = false;
    s.transcriptSilenceSuggestionError = QStringLiteral("The engine could not read the media.");
  });
  // The banner's parent is what gets shown and hidden, so the check asks the parent; the banner's
  // own hidden flag would say nothing here. The empty text below is checked in the same way.
  EXPECT_FALSE(tab.errorBanner->parentWidget()->isHidden());
  EXPECT_EQ(tab.errorBanner->text(), QStringLiteral("The engine could not read the media."));
  EXPECT_TRUE(tab.list->isHidden());
  EXPECT_TRUE(panel_->showsDetectSilenceInHeader());
  // The suggestions stayed in the state while the error stood in front of them, so removing the
  // error brings the list back without a new analysis.
  change([](auto& s) { s.transcriptSilenceSuggestionError = QString(); });
  EXPECT_TRUE(tab.errorBanner->parentWidget()->isHidden());
  EXPECT_FALSE(tab.list->isHidden());

  // An empty answer: only the empty text, no group header.
  change([](auto& s) { s.lastTranscriptSilenceSuggestions = test::suggestionResponse({}); });
  EXPECT_TRUE(tab.groupHeader->isHidden());
  EXPECT_FALSE(tab.emptyText->parentWidget()->isHidden());
  EXPECT_TRUE(tab.rows.isEmpty());
}

TEST_F(ReviewPanelTest, AnEditedTimelineRowDisablesBothActionsWithItsHelp) {
  showTranscript();
  // The view state is plain data that announces no change, so a test that writes to it has to call
  // refresh() before it reads the panel.
  view_.editingTimelineSegmentID = 1;
  panel_->refresh();
  EXPECT_FALSE(panel_->silenceSection().actionButton->isEnabled());
  EXPECT_EQ(panel_->silenceSection().actionButton->toolTip(),
            localizedString("transcribe.silence.help.finish_timeline_edit"));
  EXPECT_EQ(panel_->aiSection().actionButton->toolTip(),
            localizedString("transcribe.suggestion.help.finish_timeline_edit"));
  // Calls the action directly, past the disabled button: detectSilence() has to refuse by itself
  // while a timeline row is being edited.
  panel_->detectSilence();
  // Pending events run first, so the empty request list below means that nothing was sent and not
  // merely that nothing was sent yet.
  fixture_.spin();
  EXPECT_TRUE(fixture_.fake().transcriptSilenceRequests.isEmpty());
}

TEST_F(ReviewPanelTest, TheUnitsLockDimsRowsAndDisablesTheBulkButtons) {
  showTranscript(true);
  change([](auto& s) {
    s.lastTranscriptSilenceSuggestions =
        test::suggestionResponse({reasonedSilence("silence_0001", 1.5, 3)});
  });
  const auto& tab = panel_->silenceSection();
  // The starting point matters: the bulk button is enabled in the segment view, so its later
  // disabling comes from the change to units and not from a list with nothing to adopt.
  EXPECT_TRUE(tab.adoptAll->isEnabled());
  view_.timelineViewMode = QStringLiteral("unit");
  panel_->refresh();
  EXPECT_FALSE(tab.unitNotice->isHidden());
  EXPECT_FALSE(tab.adoptAll->isEnabled());
  EXPECT_FALSE(tab.clearAll->isEnabled());
  ASSERT_EQ(tab.rows.size(), 1);
  // The lock is both drawn and enforced: the card is dimmed to 0.48 and disabled as a widget, and
  // the review model is then asked directly and must refuse the selection too.
  EXPECT_DOUBLE_EQ(tab.rows[0]->drawnOpacity(), 0.48);
  EXPECT_FALSE(tab.rows[0]->isEnabled());
  // Selection does nothing even when invoked.
  panel_->reviewModel().toggleSuggestionSelection(tab.rows[0]->value().suggestion);
  EXPECT_FALSE(view_.selectedSuggestionID);

  view_.timelineViewMode = QStringLiteral("segment");
  // The same suggestion becomes usable again on return to the segment view, with no new analysis;
  // the lock depends on the view mode alone and leaves nothing behind.
  panel_->refresh();
  EXPECT_TRUE(tab.unitNotice->isHidden());
  EXPECT_DOUBLE_EQ(tab.rows[0]->drawnOpacity(), 1.0);
  EXPECT_TRUE(tab.rows[0]->isEnabled());
}

TEST_F(ReviewPanelTest, CardsSelectOnClickAdoptAndClearThroughTheDraftStore) {
  showTranscript();
  change([](auto& s) {
    s.lastTranscriptSilenceSuggestions = test::suggestionResponse(
        {reasonedSilence("silence_0001", 1.5, 3), reasonedSilence("silence_0002", 5, 7)});
  });
  const auto& tab = panel_->silenceSection();
  ASSERT_EQ(tab.rows.size(), 2);
  // Counts the panel's signal. The check below asks for at least one, since how many signals a
  // single click raises is not part of what the test fixes.
  int changes = 0;
  QObject::connect(panel_.get(), &TranscriptReviewPanel::viewStateChanged, [&] { ++changes; });

  // This pointer is used again after two clicks have changed the selection. The panel must update
  // the card in place; replacing it on selection would leave the pointer dangling.
  auto* row = tab.rows[0];
  // Presses four pixels in from the top right corner, away from the buttons at the leading side,
  // so that the card itself takes the click and no action runs.
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, 4));
  EXPECT_EQ(view_.selectedSuggestionID, QStringLiteral("silence_0001"));
  EXPECT_TRUE(view_.shouldScrollToTimelineHighlight);
  EXPECT_TRUE(tab.rows[0]->value().isSelected);
  EXPECT_GE(changes, 1);
  // Again: deselected.
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, 4));
  EXPECT_FALSE(view_.selectedSuggestionID);
  EXPECT_TRUE(view_.highlightedTimelineSegmentIDs.empty());

  EXPECT_EQ(buttonNames(*row),
            (QStringList{"suggestion.play", "suggestion.playContext", "suggestion.mark"}));
  // The last button is the one that changes with the state: it marks an idle silence and clears a
  // marked one. The names are read again afterwards because the click alters the set of buttons.
  row->actionButtons().last()->click();
  EXPECT_TRUE(store_.timedRemovalOperations().contains(QStringLiteral("silence_0001")));
  EXPECT_EQ(tab.rows[0]->value().displayState, TranscriptEditSuggestionDisplayState::marked);
  EXPECT_EQ(buttonNames(*tab.rows[0]),
            (QStringList{"suggestion.play", "suggestion.playContext", "suggestion.clear"}));
  EXPECT_TRUE(tab.clearAll->isEnabled());

  // The first silence is already marked, so this adds the second. With nothing left to adopt the
  // button disables itself, and clearing both enables it again.
  tab.adoptAll->click();
  EXPECT_TRUE(store_.timedRemovalOperations().contains(QStringLiteral("silence_0002")));
  EXPECT_FALSE(tab.adoptAll->isEnabled());
  tab.clearAll->click();
  EXPECT_TRUE(store_.timedRemovalOperations().empty());
  EXPECT_TRUE(tab.adoptAll->isEnabled());
}

TEST_F(ReviewPanelTest, DetectSilenceSendsTheStoredValuesAndSelectsItsTab) {
  showTranscript();
  // Starts on the other tab and with a selection in place, so that the switch of tab and the
  // cleared selection below are real changes and not the initial values.
  reviewTab_ = QStringLiteral("ai");
  fixture_.fake().transcriptSilenceScript.always(
      test::suggestionResponse({reasonedSilence("silence_0001", 1.5, 3)}));
  view_.selectedSuggestionID = QStringLiteral("old");
  panel_->refresh();
  panel_->detectSilence();
  // The tab changes within the call, before any answer arrives, so the user sees the running
  // analysis where its result will appear.
  EXPECT_EQ(reviewTab_, QStringLiteral("silence"));
  // Waits for both the dropped flag and the stored answer, as either alone could be seen halfway
  // through. The spin that follows lets the panel take in the result before its rows are read.
  ASSERT_TRUE(fixture_.settle([&] {
    return !fixture_.viewModel().state().isAnalyzingTranscriptSilence &&
           fixture_.viewModel().state().lastTranscriptSilenceSuggestions;
  }));
  fixture_.spin();
  ASSERT_EQ(fixture_.fake().transcriptSilenceRequests.size(), 1);
  const auto& sent = fixture_.fake().transcriptSilenceRequests.first();
  // The test sets none of these three values. They are what detectSilence() works with when the
  // settings given to the panel have not been changed.
  EXPECT_EQ(sent.minimumDurationMilliseconds, 2000);
  EXPECT_DOUBLE_EQ(sent.thresholdDB, -42.0);
  EXPECT_EQ(sent.paddingMilliseconds, 200);
  // A new answer clears the selection.
  EXPECT_FALSE(view_.selectedSuggestionID);
  ASSERT_EQ(panel_->silenceSection().rows.size(), 1);
}

TEST_F(ReviewPanelTest, AnUnconfiguredTextAIPublishesItsCodeSelectsTheTabAndChangesNothing) {
  showTranscript();
  core::TextAIPrefsResponse prefs;
  // The flag is text, not a boolean, so "false" must be compared by content: a check for a
  // non-empty string would take it as configured.
  prefs.configured = QStringLiteral("false");
  fixture_.fake().textaiPrefsScript.always(prefs);
  // The whole persisted payload is compared before and after, which catches a change to any draft
  // kind in it and not just to suggestion adoptions.
  const auto before = store_.persistedPayload();
  panel_->analyzeEdits();
  EXPECT_EQ(reviewTab_, QStringLiteral("ai"));
  ASSERT_TRUE(fixture_.settle([&] { return fixture_.viewModel().state().errorCode.has_value(); }));
  EXPECT_EQ(fixture_.viewModel().state().errorCode,
            QStringLiteral("transcript_edit_analysis_unconfigured_provider"));
  EXPECT_EQ(store_.persistedPayload(), before);
  // The code is published in the view model's general error field. The tab itself stays at its
  // placeholder, so the button to try again remains at hand.
  EXPECT_FALSE(panel_->aiSection().placeholder->isHidden());
}

// A screen rebuilt while the text analysis runs (a language change) loses its panel: the new
// answer still detaches the adoptions filed under the old answer's ids from the store.
TEST_F(ReviewPanelTest, ANewTextAnswerDetachesAdoptionsAfterThePanelIsGone) {
  showTranscript();
  core::TextAIPrefsResponse prefs;
  prefs.configured = QStringLiteral("true");
  fixture_.fake().textaiPrefsScript.always(prefs);
  // The answer waits on the fixture's clock, so the panel goes first.
  fixture_.fake().transcriptEditsScript.pushValue(
      test::suggestionResponse({suggestion("f2", "filler", 3, 3.5, "the")}),
      std::chrono::milliseconds(100));
  // Adopts f1 from the old answer, whose candidate span names unit 12. The new answer holds just
  // f2, so the link from that cut to f1 no longer has a suggestion behind it.
  auto filler = suggestion("f1", "filler", 0.5, 1, "um", {1}, {12});
  filler.candidateSpans = {{0.5, 1, "um", {12}}};
  store_.adoptSuggestion(filler, std::nullopt, {}, fixture_.viewModel().state().lastTranscript);
  // Confirms that the adoption was filed under a suggestion; otherwise the empty set at the end
  // would prove nothing.
  ASSERT_FALSE(store_.suggestionMediaRemovalUnitIDs().empty());

  panel_->analyzeEdits();
  // Lets the request get under way while the panel still exists. The next check makes sure that
  // the delayed answer has not landed before the panel is destroyed.
  fixture_.spin();
  ASSERT_FALSE(fixture_.viewModel().state().lastTranscriptEditSuggestions);
  panel_.reset();
  fixture_.advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(fixture_.settle([&] {
    return !fixture_.viewModel().state().isAnalyzingTranscriptEdits &&
           fixture_.viewModel().state().lastTranscriptEditSuggestions;
  }));
  fixture_.spin();
  // Two sets are told apart here: the units tied to a suggestion become empty, while the set of
  // removed units still holds 12. Losing the link must not restore the audio the user chose to
  // cut.
  EXPECT_TRUE(store_.suggestionMediaRemovalUnitIDs().empty());
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{12})) << "the cut itself stays";
}

// --- Cards ---------------------------------------------------------------------------------------

class SuggestionRowTest : public ::testing::Test {
 protected:
  test::UiFixture fixture_;
  // A single card without a panel, fed through setValue(). A changed value can replace the
  // buttons, so tests fetch actionButtons() again after it instead of keeping an old pointer.
  TranscriptEditSuggestionRow row_;
};

TEST_F(SuggestionRowTest, TheMarkButtonFollowsTheSuggestionsResolution) {
  SuggestionRowValue value;
  value.suggestion = suggestion("s1", "silence", 1, 2, "1000 ms silence");
  value.hasContextPreview = true;
  row_.setValue(value);
  // No candidate spans: review the match, disabled.
  auto* mark = row_.actionButtons().last();
  // Title and image are compared by key through the button's properties, which keeps the checks
  // independent of the interface language.
  EXPECT_EQ(mark->property("titleKey").toString(), "transcribe.suggestion.review_match");
  EXPECT_EQ(mark->property("systemImage").toString(), "questionmark.circle");
  EXPECT_FALSE(mark->isEnabled());
  EXPECT_DOUBLE_EQ(mark->look().opacity, 0.58);

  value.suggestion = suggestion("t1", "filler", 1, 2, "um");
  // One candidate span resolves the suggestion to a definite place, which turns the disabled
  // review button into an enabled adopt button. Dropping the context preview also removes the
  // middle button.
  value.suggestion.candidateSpans = {{1, 2, "um", {}}};
  value.hasContextPreview = false;
  row_.setValue(value);
  EXPECT_EQ(buttonNames(row_), (QStringList{"suggestion.play", "suggestion.mark"}));
  mark = row_.actionButtons().last();
  EXPECT_EQ(mark->property("titleKey").toString(), "transcribe.action.adopt");
  EXPECT_EQ(mark->property("systemImage").toString(), "checkmark.circle");
  EXPECT_TRUE(mark->isEnabled());

  // Hand-edited: play only, tinted blue, the manual-edits chip.
  value.displayState = TranscriptEditSuggestionDisplayState::manualOverride;
  row_.setValue(value);
  EXPECT_EQ(buttonNames(row_), (QStringList{"suggestion.play"}));
  EXPECT_EQ(row_.stateTint(), suggestionBlue());
  bool chip = false;
  for (auto* widget : row_.findChildren<QWidget*>(QStringLiteral("suggestion.chip"))) {
    // A card can carry several chips, so the results are gathered with an or: one chip with the
    // manual-edits text is enough, wherever it stands.
    chip |= widget->property("chipText").toString() ==
            localizedString("transcribe.suggestion.manual_edits");
  }
  EXPECT_TRUE(chip);
  // Equal values rebuild nothing.
  EXPECT_FALSE(row_.setValue(value));
}

TEST_F(SuggestionRowTest, DeletionCandidatesAdoptThenClearAndTheContextIsStruck) {
  SuggestionRowValue value;
  value.suggestion = suggestion("t1", "repetition", 3, 5, "the cat", {2});
  core::TranscriptEditDeletionCandidate candidate;
  candidate.deleteText = QStringLiteral("the cat");
  // The candidate offers two texts to find in the context, the longer "the cat" and the shorter
  // "cat". The longer is struck, and the shorter lies within it, so it must not add a second
  // struck run.
  candidate.text = QStringLiteral("cat");
  value.suggestion.deletionCandidates = {candidate};
  TranscriptSuggestionContextPreview preview;
  preview.text = QStringLiteral("the cat sat");
  // The segment covers characters 0 to 11 of the preview, the full length of "the cat sat", and
  // lasts from 3 to 5 s like the suggestion.
  preview.segments = {{2, preview.text, 3, 5, 0, 11, {}}};
  value.sourceContextPreview = preview;
  row_.setValue(value);
  std::optional<core::TranscriptEditDeletionCandidate> adopted;
  TranscriptEditSuggestionRow::Actions actions;
  actions.onApplyDeletionCandidate = [&](const auto& chosen) { adopted = chosen; };
  // The callbacks arrive after the buttons were built by setValue(), so the existing buttons have
  // to use the actions current at the time of the click.
  row_.setActions(actions);
  ASSERT_NE(row_.contextDocument(), nullptr);
  EXPECT_EQ(row_.contextDocument()->toPlainText(), "the cat sat");
  // "the cat" is chosen first; "cat" only overlaps it.
  EXPECT_EQ(struckText(*row_.contextDocument()), "the cat|");

  EXPECT_EQ(buttonNames(row_), (QStringList{"suggestion.play", "suggestion.adopt"}));
  row_.actionButtons().last()->click();
  ASSERT_TRUE(adopted);
  EXPECT_EQ(*adopted, candidate);

  value.displayState = TranscriptEditSuggestionDisplayState::marked;
  // The applied candidate is stored beside the marked state, and the card then offers to clear it
  // in place of adopting it again.
  value.appliedDeletionCandidate = candidate;
  row_.setValue(value);
  EXPECT_EQ(buttonNames(row_), (QStringList{"suggestion.play", "suggestion.clear"}));
  EXPECT_EQ(row_.stateTint(), suggestionGreen());
}

TEST_F(SuggestionRowTest, SelectionAndHoverDriveTheCardsColours) {
  SuggestionRowValue value;
  value.suggestion = suggestion("t1", "filler", 1, 2, "um");
  row_.setValue(value);
  // Kept as a copy, because cardBackground() answers for the card's present state and changes as
  // soon as the hover is set.
  const QColor rest = row_.cardBackground();
  row_.setHovered(true);
  EXPECT_GT(row_.cardBackground().alphaF(), rest.alphaF());
  value.isSelected = true;
  row_.setValue(value);
  EXPECT_NEAR(row_.cardStroke().alphaF(), 0.45, 0.01);
  {
    // The outline is the platform's accent, not the look's (which the application palette
    // carries).
    const QPalette before = QApplication::palette();
    QPalette themed = before;
    // Picks a highlight that is sure to differ from the platform's accent: red, or green when the
    // accent itself is red. If the two matched, an outline wrongly taken from the palette would
    // pass unnoticed.
    themed.setColor(QPalette::Highlight, platformAccentColor() == Qt::red ? Qt::green : Qt::red);
    QApplication::setPalette(themed);
    EXPECT_EQ(row_.cardStroke(), withOpacity(platformAccentColor(), 0.45));
    // The palette belongs to the whole application, so it is put back before the later checks and
    // tests run.
    QApplication::setPalette(before);
  }
  // An ambiguous suggestion lists at most three matches.
  value.suggestion.ambiguousMatch = true;
  // Five spans of half a second, from 0 to 0.5 up to 4 to 4.5, of which the card lists three.
  for (int i = 0; i < 5; ++i) value.suggestion.candidateSpans.append({i * 1.0, i + 0.5, "um", {}});
  row_.setValue(value);
  EXPECT_EQ(row_.findChildren<QLabel*>(QStringLiteral("suggestion.possibleMatch")).size(), 3);
  // An empty reason still shows the reason section.
  auto* reason = row_.findChild<QLabel*>(QStringLiteral("suggestion.reason"));
  ASSERT_NE(reason, nullptr);
  EXPECT_TRUE(reason->text().isEmpty());
}

TEST_F(SuggestionRowTest, AStateChangeEasesTheCardIntoTheStatesTint) {
  struct Case {
    const char* kind;
    QColor tint;
  };
  // Covers both tints of a marked card: a silence takes the current accent, a text suggestion such
  // as a filler takes green. A new card per case keeps the first setValue() free of a transition.
  for (const auto& [kind, tint] :
       {Case{"silence", currentAccentColor()}, Case{"filler", suggestionGreen()}}) {
    SCOPED_TRACE(kind);
    TranscriptEditSuggestionRow row;
    SuggestionRowValue value;
    value.suggestion = suggestion("s1", kind, 1, 2, "um");
    row.setValue(value);
    const QColor idle = row.cardBackground();
    // cardBackground() is the colour the state calls for and drawnBackground() the one painted at
    // the moment. They agree at rest and differ while a transition runs.
    EXPECT_EQ(row.drawnBackground(), idle);

    value.displayState = TranscriptEditSuggestionDisplayState::marked;
    row.setValue(value);
    EXPECT_EQ(row.stateTint(), tint);
    auto* transition =
        row.findChild<QVariantAnimation*>(QStringLiteral("suggestion.stateTransition"));
    ASSERT_NE(transition, nullptr);
    EXPECT_EQ(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(transition->duration(), 160);
    EXPECT_EQ(transition->easingCurve(), easeInOutCurve());
    // It starts from what was drawn and ends on the new state's colour.
    EXPECT_NEAR(row.drawnBackground().alphaF(), idle.alphaF(), 0.005);
    // The time is set by hand, so the result does not depend on the machine's speed. At 80 of 160
    // ms the alpha must lie clearly between both ends, by more than the 0.005 allowed for
    // rounding.
    transition->setCurrentTime(80);
    EXPECT_GT(row.drawnBackground().alphaF(), idle.alphaF() + 0.005);
    EXPECT_LT(row.drawnBackground().alphaF(), row.cardBackground().alphaF() - 0.005);
    transition->setCurrentTime(160);
    EXPECT_EQ(row.drawnBackground(), withOpacity(tint, 0.08));
  }
}

// The actions stay on one line at the leading side; in a narrow card their titles are cut short,
// never the card.
TEST_F(SuggestionRowTest, TheActionsStayOnOneLineAndANarrowCardCutsTheirTitles) {
  SuggestionRowValue value;
  value.suggestion = suggestion("s1", "silence", 1, 2, "1000 ms silence");
  value.hasContextPreview = true;
  row_.setValue(value);
  ASSERT_EQ(buttonNames(row_),
            (QStringList{"suggestion.play", "suggestion.playContext", "suggestion.mark"}));
  for (const int width : {700, 280}) {
    SCOPED_TRACE(width);
    // heightForWidth() gives -1 for a widget whose height does not depend on its width, so a
    // height of 300 stands in for that case.
    row_.resize(width, row_.heightForWidth(width) > 0 ? row_.heightForWidth(width) : 300);
    row_.show();
    core::test::drainEvents();
    // The minimum must not exceed the narrow width, or a layout would hold the card wider than 280
    // and the titles would have no reason to shorten.
    EXPECT_LE(row_.minimumSizeHint().width(), 280);
    const auto buttons = row_.actionButtons();
    const auto* parent = buttons.first()->parentWidget();
    // The buttons sit in an inner widget, so their positions are mapped to the card before they
    // are compared with its edges.
    EXPECT_EQ(parent->mapTo(&row_, buttons.first()->pos()).x(), 18) << "leading side";
    for (auto* button : buttons) {
      EXPECT_EQ(button->y(), buttons.first()->y()) << "one line";
      EXPECT_LE(parent->mapTo(&row_, button->geometry().topRight()).x(), width - 12);
    }
    const bool cut = buttons.last()->width() < buttons.last()->sizeHint().width();
    // A button narrower than its size hint has a shortened title. The limit of 400 just separates
    // the two widths tried: 700 leaves the title whole, 280 cuts it.
    EXPECT_EQ(cut, width < 400);
  }
}

// The content follows a new display state with the same ease: the old content fades out over
// the new one, which fades in. Other changes show at once.
TEST_F(SuggestionRowTest, AStateChangeCrossFadesTheContent) {
  const ScopedAnimations animations(true);
  SuggestionRowValue value;
  value.suggestion = suggestion("s1", "silence", 1, 2, "1000 ms silence");
  value.suggestion.candidateSpans = {{1, 2, "1000 ms silence", {}}};
  row_.setValue(value);
  row_.resize(420, 200);
  row_.show();
  core::test::drainEvents();
  // Searches anew on each call, since the label comes and goes. It is a direct child of the card,
  // laid over the content rather than placed inside it.
  const auto previous = [&] {
    return row_.findChildren<QLabel*>(QStringLiteral("suggestion.previousContent"),
                                      Qt::FindDirectChildrenOnly);
  };
  // Selection changes the card's value but not its display state, so no picture of the old content
  // may appear.
  value.isSelected = true;
  row_.setValue(value);
  EXPECT_TRUE(previous().isEmpty());

  value.displayState = TranscriptEditSuggestionDisplayState::marked;
  row_.setValue(value);
  // The new buttons are in place as soon as the value is set; the fade affects how they are drawn,
  // not when they can be used.
  ASSERT_EQ(buttonNames(row_), (QStringList{"suggestion.play", "suggestion.clear"}));
  ASSERT_EQ(previous().size(), 1);
  EXPECT_FALSE(previous().first()->pixmap().isNull());
  // Bounds are used in place of exact values, because the fade may already have moved a little by
  // the time it is read.
  EXPECT_GT(fadeOpacity(*previous().first()), 0.9) << "the old content starts opaque";
  EXPECT_LT(fadeOpacity(*row_.actionButtons().first()->parentWidget()), 0.1)
      << "the new content starts transparent";
  // Brings the fade to its end without waiting. The events are drained before the check because
  // the old picture's removal can depend on them.
  finishAnimations(row_);
  core::test::drainEvents();
  EXPECT_TRUE(previous().isEmpty());
  EXPECT_DOUBLE_EQ(fadeOpacity(*row_.actionButtons().first()->parentWidget()), 1.0);
}

TEST_F(SuggestionRowTest, HoveringTheCardLiftsOnlyTheButtonsThatReact) {
  SuggestionRowValue value;
  // No candidate spans: the mark button is disabled.
  value.suggestion = suggestion("s1", "silence", 1, 2, "1000 ms silence");
  row_.setValue(value);
  ASSERT_EQ(buttonNames(row_), (QStringList{"suggestion.play", "suggestion.mark"}));
  // Looks up the button on every call and returns brightness and scale together, so one comparison
  // covers both effects of the hover.
  const auto lift = [&](int index) {
    const auto& look = row_.actionButtons()[index]->look();
    return std::pair{look.brightness, look.scale};
  };
  EXPECT_EQ(lift(0), (std::pair{0.0, 1.0}));
  row_.setHovered(true);
  EXPECT_EQ(lift(0), (std::pair{0.03, 1.01}));
  // Only the enabled play button rises, to 0.03 and 1.01. The disabled mark button keeps its
  // resting look, so it does not seem to invite a click.
  EXPECT_EQ(lift(1), (std::pair{0.0, 1.0}));
  row_.setHovered(false);
  EXPECT_EQ(lift(0), (std::pair{0.0, 1.0}));
}

// The cards in each appearance: an idle text suggestion, an adopted one, an adopted silence and
// one the user edited by hand (the pictures are kept where ONDARA_SNAPSHOT_DIR asks).
TEST_F(SuggestionRowTest, TheCardsInBothAppearances) {
  using State = TranscriptEditSuggestionDisplayState;
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    // Set before the page is built and held for one pass of the loop, so that the cards are
    // created and drawn in the same appearance.
    const test::StoredSetting appearance(core::OndaraSettingKeys::appAppearanceMode,
                                         rawValue(mode));
    QWidget page;
    // Fills the page with its own background, so the cards' translucent colours are drawn over the
    // look they belong to.
    page.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&page);
    struct Card {
      const char* kind;
      State state;
    };
    for (const auto& [kind, state] :
         {Card{"filler", State::idle}, Card{"filler", State::marked},
          Card{"silence", State::marked}, Card{"repetition", State::manualOverride}}) {
      auto* row = new TranscriptEditSuggestionRow(&page);
      SuggestionRowValue value;
      value.suggestion =
          suggestion("s1", kind, 1, 2, kind == QLatin1String("silence") ? "1000 ms silence" : "um");
      value.suggestion.candidateSpans = {{1, 2, "um", {}}};
      value.suggestion.reason = QStringLiteral("A filler word.");
      value.localizedKindLabel = QString::fromLatin1(kind);
      value.hasContextPreview = kind == QLatin1String("silence");
      value.silenceContextSegments = QStringList{"So, um", "we start"};
      value.displayState = state;
      row->setValue(value);
      column->addWidget(row);
    }
    // Each card as high as its content needs at the page's width.
    page.resize(420, column->hasHeightForWidth() ? column->totalHeightForWidth(420)
                                                 : page.sizeHint().height());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The check asks just that something was drawn. The look itself is judged from the kept
    // pictures.
    EXPECT_FALSE(page.grab().toImage().isNull());
    test::keepPicture(page, mode == AppAppearanceMode::light
                                ? QStringLiteral("transcribe_suggestion_cards_light.png")
                                : QStringLiteral("transcribe_suggestion_cards_dark.png"));
  }
}

// --- The clip modification sheet -------------------------------------------------------------

class ClipSheetTest : public ::testing::Test {
 protected:
  ClipSheetTest() {
    auto state = fixture_.viewModel().state();
    // Units 21 to 23 divide segment 2 into "the", "cat" and "sat" over 3 to 5 s, while segment 1
    // has none. Tests therefore open segment 2 by default, the row in which single words can be
    // marked.
    state.lastTranscript = test::transcript(
        {segment(1, 0, 1.5, "Hello world"), segment(2, 3, 5, "the cat sat")},
        QList<core::TranscriptSegment>{segment(21, 3, 3.5, "the"), segment(22, 3.5, 4, "cat"),
                                       segment(23, 4, 5, "sat")});
    fixture_.viewModel().setState(state);
    // Brings the timeline and its drafts in line with this transcript before a sheet is opened on
    // one of its rows.
    timeline_.syncWorkspaceWithCurrentTranscript();
  }

  // Opens a sheet on one segment of the current transcript, which must exist because the optional
  // is dereferenced. An id that matches no segment leaves a default segment in the inputs.
  std::unique_ptr<TranscriptClipModificationSheet> open(Mode mode, qint64 segmentID = 2) {
    TranscriptClipModificationSheet::Inputs inputs;
    for (const auto& candidate : fixture_.viewModel().state().lastTranscript->segments) {
      if (candidate.id == segmentID) inputs.segment = candidate;
    }
    inputs.initialMode = mode;
    inputs.selectedMode = mode;
    // A row with a draft opens with the draft's text, otherwise with the transcript's own. This is
    // how a sheet reopened after a text apply starts from the rewritten text.
    const auto row = store_.timelineDrafts().find(segmentID);
    inputs.textDraft =
        row != store_.timelineDrafts().end() ? row->second.text : inputs.segment.text;
    // Dismissal is merely counted. The sheet lives until the test lets go of it, so its state can
    // still be examined after an apply.
    inputs.dismiss = [this] { ++dismissed_; };
    auto sheet = std::make_unique<TranscriptClipModificationSheet>(fixture_.viewModel(), store_,
                                                                   std::move(inputs));
    sheet->show();
    return sheet;
  }

  // Marks unit 22, the word from 3.5 to 4 s, for removal. The regenerate and rerecord modes are
  // offered once the row has such a mark; what remains is "the sat".
  void markCat() { store_.setMediaRemovalUnitIDs({22}); }

  test::UiFixture fixture_;
  TranscribeWorkspaceDraftStore store_;
  TimelineViewState view_;
  TimelineModel timeline_{store_, view_, fixture_.viewModel().state()};
  int dismissed_ = 0;
};

TEST_F(ClipSheetTest, ARowWithoutMarksShowsNoChipsAndOnlyTheTextPanel) {
  auto sheet = open(Mode::regenerate);
  // The requested mode gives way to text because the row has no marked words. Preview and default
  // cut are then absent altogether, while apply is present but disabled, as the text is unchanged.
  EXPECT_EQ(sheet->model().selectedMode, Mode::text);
  EXPECT_TRUE(sheet->modeChips().isEmpty());
  EXPECT_FALSE(sheet->textEditor()->isHidden());
  EXPECT_EQ(sheet->footerButton("transcribe.clip.preview"), nullptr);
  EXPECT_EQ(sheet->footerButton("transcribe.clip.defaultCut"), nullptr);
  EXPECT_FALSE(sheet->footerButton("transcribe.clip.apply")->isEnabled());
  EXPECT_EQ(sheet->card()->maximumWidth(), 800);
}

TEST_F(ClipSheetTest, TheModeFallsBackToTextWhenTheLastMarkGoes) {
  markCat();
  auto sheet = open(Mode::rerecord);
  ASSERT_EQ(sheet->modeChips().size(), 3);
  EXPECT_EQ(sheet->model().selectedMode, Mode::rerecord);
  EXPECT_NE(sheet->findChild<QAbstractButton*>("transcribe.clip.record"), nullptr);
  // The mark is removed in the store while the sheet is open, and no refresh follows: the sheet
  // has to notice the change and leave the mode that is no longer available.
  store_.setMediaRemovalUnitIDs({});
  EXPECT_EQ(sheet->model().selectedMode, Mode::text);
  EXPECT_TRUE(sheet->modeChips().isEmpty());
}

// A chip's whole rectangle takes presses, the corners outside its rounded fill too.
TEST_F(ClipSheetTest, APressInAChipsCornerSelectsItsMode) {
  markCat();
  auto sheet = open(Mode::text);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
  const auto chips = sheet->modeChips();
  ASSERT_EQ(chips.size(), 3);
  struct Press {
    int chip;
    Mode mode;
    QPoint (*corner)(const QRect&);
  };
  // In this order each press asks for a mode other than the current one (text, regenerate,
  // rerecord, text, regenerate), so a lost press cannot pass by accident.
  const Press presses[] = {
      {1, Mode::regenerate, [](const QRect& r) { return r.topLeft(); }},
      {2, Mode::rerecord, [](const QRect& r) { return r.bottomRight(); }},
      {0, Mode::text, [](const QRect& r) { return r.topRight(); }},
      {1, Mode::regenerate, [](const QRect& r) { return r.bottomLeft(); }},
  };
  for (const auto& press : presses) {
    PaintedButton* chip = sheet->modeChips().at(press.chip);
    // The corner test has a meaning only for a rounded chip; with square corners the press would
    // fall on the fill anyway.
    ASSERT_GT(chip->look().cornerRadius, 0);
    QTest::mouseClick(chip, Qt::LeftButton, {}, press.corner(chip->rect()));
    EXPECT_EQ(sheet->model().selectedMode, press.mode) << chip->objectName().toStdString();
  }
}

TEST_F(ClipSheetTest, TheRecordingAreaStandsInTheModePanelsSpacingBelowTheQuotedText) {
  markCat();
  auto sheet = open(Mode::rerecord);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
  auto* quoted = sheet->findChild<QWidget*>("transcribe.clip.readTextBox");
  auto* area = sheet->findChild<QWidget*>("transcribe.clip.recordingArea");
  ASSERT_NE(quoted, nullptr);
  ASSERT_NE(area, nullptr);
  // Uses the full height as the bottom, one pixel past the last row, so the difference below is
  // the gap itself. Both widgets are mapped to the sheet, as they may have different parents.
  const int quotedBottom = quoted->mapTo(sheet.get(), QPoint(0, quoted->height())).y();
  EXPECT_EQ(area->mapTo(sheet.get(), QPoint(0, 0)).y() - quotedBottom, 12);
  EXPECT_GE(area->height(), 112 + 2 * 4);
}

TEST_F(ClipSheetTest, RegenerateShowsTheRemainingTextAndAppliesADraft) {
  markCat();
  auto sheet = open(Mode::regenerate);
  // Removing the middle word also closes its gap: the remaining words are joined by one blank, not
  // two.
  EXPECT_EQ(sheet->resultingText()->text(), "the sat");
  auto* apply = sheet->footerButton("transcribe.clip.apply");
  ASSERT_NE(apply, nullptr);
  EXPECT_TRUE(apply->isEnabled());
  EXPECT_TRUE(sheet->footerButton("transcribe.clip.preview")->isEnabled());
  apply->click();
  EXPECT_EQ(dismissed_, 1);
  // Drafts are filed by segment id, so applying on segment 2 stores one under 2 along with the
  // mode it was applied in.
  ASSERT_TRUE(store_.clipModificationDrafts().contains(2));
  EXPECT_EQ(store_.clipModificationDrafts().at(2).mode, Mode::regenerate);

  // Every word marked: nothing remains, nothing to apply or preview.
  store_.setMediaRemovalUnitIDs({21, 22, 23});
  auto again = open(Mode::regenerate);
  EXPECT_EQ(again->resultingText()->text(), localizedString("transcribe.clip.nothing_remains"));
}

TEST_F(ClipSheetTest, ATextApplyAsksFirstThenRewritesTheRow) {
  auto sheet = open(Mode::text);
  auto* apply = sheet->footerButton("transcribe.clip.apply");
  // Only blanks at the ends: cannot be applied.
  sheet->textEditor()->setPlainText("the cat sat  ");
  EXPECT_FALSE(sheet->footerButton("transcribe.clip.apply")->isEnabled());
  sheet->textEditor()->setPlainText("the dog sat");
  // The button is fetched again after the edit instead of relying on the earlier pointer, because
  // the footer may change with the text.
  apply = sheet->footerButton("transcribe.clip.apply");
  ASSERT_TRUE(apply->isEnabled());
  apply->click();
  // The first click does no more than open the confirmation: the sheet is not dismissed and no
  // draft exists until the second button is pressed.
  ASSERT_NE(sheet->textApplyConfirmation(), nullptr);
  EXPECT_EQ(dismissed_, 0);
  EXPECT_FALSE(store_.clipModificationDrafts().contains(2));
  sheet->textApplyConfirmation()
      ->findChild<QAbstractButton*>("transcribe.clip.confirm.apply")
      ->click();
  EXPECT_EQ(dismissed_, 1);
  // Confirming writes three things that belong together: the row's new text, the note that the row
  // was rewritten by hand, and the modification draft that makes a reopened sheet show as applied.
  EXPECT_EQ(store_.timelineDrafts().at(2).text, "the dog sat");
  EXPECT_TRUE(store_.manualTextRewriteSegmentIDs().contains(2));
  EXPECT_EQ(store_.clipModificationDrafts().at(2).mode, Mode::text);

  // Reopened: applied, with the clear button.
  auto reopened = open(Mode::text);
  EXPECT_EQ(
      static_cast<ModalControlBase*>(reopened->footerButton("transcribe.clip.apply"))->titleKey(),
      "transcribe.clip.applied");
  EXPECT_FALSE(reopened->footerButton("transcribe.clip.apply")->isEnabled());
  EXPECT_NE(reopened->footerButton("transcribe.clip.restore"), nullptr);
  // Restoring undoes the apply in the store: the row returns to the transcript's "the cat sat" and
  // the modification draft is removed.
  reopened->footerButton("transcribe.clip.restore")->click();
  EXPECT_EQ(store_.timelineDrafts().at(2).text, "the cat sat");
  EXPECT_FALSE(store_.clipModificationDrafts().contains(2));
}

// A press that outlasts the recording's ticks still lands: the controls are kept, not rebuilt.
TEST_F(ClipSheetTest, AStopPressHeldAcrossTicksLands) {
  markCat();
  auto sheet = open(Mode::rerecord);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
  auto state = fixture_.viewModel().state();
  // Puts the view model into the recording state by hand, so no microphone is needed. The segment
  // id has to match the sheet's row, and the start time of now gives the remaining time something
  // to count down from.
  state.isRecordingTranscriptClip = true;
  state.activeTranscriptClipRecordingSegmentID = 2;
  state.transcriptClipRecordingStartedAt = QDateTime::currentDateTimeUtc();
  fixture_.viewModel().setState(state);
  // A QPointer becomes null when its object is destroyed, so a button rebuilt during the press is
  // reported as a failed check and not as a use of a dead pointer.
  QPointer<QAbstractButton> stop;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    stop = sheet->findChild<QAbstractButton*>("transcribe.clip.stop");
    return stop && stop->isVisible();
  }));
  auto* times = sheet->findChild<QLabel*>("transcribe.clip.remainingTarget");
  ASSERT_NE(times, nullptr);
  const QString before = times->text();
  // Presses without releasing. A Qt button reports its click on release, so the same button has to
  // survive every update that comes in between.
  QTest::mousePress(stop.data(), Qt::LeftButton, {}, stop->rect().center());
  // Held while the remaining time ticks on.
  EXPECT_TRUE(QTest::qWaitFor([&] { return times->text() != before; }, 5000));
  // Held for a few more 100 ms ticks: a fixed wait, the press must simply outlast them.
  QTest::qWait(300);
  ASSERT_FALSE(stop.isNull());
  QTest::mouseRelease(stop.data(), Qt::LeftButton, {}, stop->rect().center());
  EXPECT_FALSE(fixture_.viewModel().state().isRecordingTranscriptClip);
}

TEST_F(ClipSheetTest, AnApplyPressHeldAcrossStateChangesLands) {
  markCat();
  auto regenerate = open(Mode::regenerate);
  QPointer<QAbstractButton> apply = regenerate->footerButton("transcribe.clip.apply");
  ASSERT_FALSE(apply.isNull());
  ASSERT_TRUE(apply->isEnabled());
  // Counted before the press, so the check at the end shows that the held press dismissed the
  // sheet exactly once.
  const int dismissedBefore = dismissed_;
  QTest::mousePress(apply.data(), Qt::LeftButton, {}, apply->rect().center());
  for (int change = 0; change < 3; ++change) {
    auto changed = fixture_.viewModel().state();
    // The message changes on every pass, so each setState() carries a different state. Processing
    // events each time lets updates queued by it run while the button is still down.
    changed.errorMessage = QStringLiteral("change %1").arg(change);
    fixture_.viewModel().setState(changed);
    QCoreApplication::processEvents();
  }
  ASSERT_FALSE(apply.isNull());
  QTest::mouseRelease(apply.data(), Qt::LeftButton, {}, apply->rect().center());
  EXPECT_EQ(dismissed_, dismissedBefore + 1);
  EXPECT_TRUE(store_.clipModificationDrafts().contains(2));
}

TEST_F(ClipSheetTest, TheWaveformTakesTheAccentOfANewTheme) {
  markCat();
  auto sheet = open(Mode::rerecord);
  auto* waveform = sheet->findChild<TranscriptClipStreamingWaveform*>();
  ASSERT_NE(waveform, nullptr);
  // With two different themes in turn, at least one must change the tint the waveform started
  // with. The sheet stays open throughout and is not refreshed by the test.
  for (const AppTheme theme : {AppTheme::ocean, AppTheme::forest}) {
    const test::StoredSetting stored(core::OndaraSettingKeys::appTheme, rawValue(theme));
    EXPECT_EQ(waveform->tint(), accentColor(theme)) << rawValue(theme).toStdString();
  }
}

// The held clip's length is written in the interface language: a decimal comma in German.
TEST_F(ClipSheetTest, TheHeldClipsLengthFollowsTheInterfaceLanguage) {
  markCat();
  for (const auto& [language, number] : {std::pair{"german", "2,25"}, {"english", "2.25"}}) {
    const test::StoredSetting stored(core::OndaraSettingKeys::appLanguage,
                                     QString::fromLatin1(language));
    auto sheet = open(Mode::rerecord);
    // The model is filled directly, so refresh() has to follow before the label is read. The
    // length shown comes from recordedDuration; no file is written for this address.
    sheet->model().recordedAudioURL = QUrl::fromLocalFile(QStringLiteral("/tmp/clips/held.wav"));
    sheet->model().recordedDuration = 2.25;
    sheet->refresh();
    auto* duration = sheet->findChild<QLabel*>("transcribe.clip.recordedDuration");
    ASSERT_NE(duration, nullptr);
    EXPECT_TRUE(duration->isVisible());
    EXPECT_EQ(duration->text(), formatText(localizedString("format.duration_seconds_short"),
                                           {QString::fromLatin1(number)}))
        << language;
    sheet->hide();
  }
}

TEST_F(ClipSheetTest, ClosingTheSheetDeletesARecordingNoDraftUses) {
  markCat();
  auto& recordings = fixture_.viewModel().transcriptClipRecordingService();
  // Creates a file at an address the recording service hands out. Four bytes are enough, since the
  // test asks whether the file exists and does not play it. The file is closed when the lambda
  // returns.
  const auto writeClip = [&] {
    const QUrl url = recordings.makeRecordingURL();
    QFile file(url.toLocalFile());
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    return url;
  };
  const QUrl unapplied = writeClip();
  {
    auto sheet = open(Mode::rerecord);
    sheet->model().recordedAudioURL = unapplied;
    sheet->model().recordedDuration = 1.5;
    sheet->refresh();
    EXPECT_TRUE(sheet->findChild<QAbstractButton*>("transcribe.clip.playRecording")->isVisible());
    EXPECT_TRUE(sheet->findChild<QAbstractButton*>("transcribe.clip.deleteRecording")->isVisible());
    // The record button still exists but is hidden while a clip is held: the controls are switched
    // by visibility, which also lets a held press survive updates.
    EXPECT_FALSE(sheet->findChild<QAbstractButton*>("transcribe.clip.record")->isVisible());
    // The sheet is hidden and then destroyed at the end of the block, and the file is looked for
    // after both. The clip was held but not applied, so no draft refers to it.
    sheet->hide();
  }
  EXPECT_FALSE(QFile::exists(unapplied.toLocalFile()));

  // An applied clip stays with its draft.
  const QUrl applied = writeClip();
  {
    auto sheet = open(Mode::rerecord);
    sheet->model().recordedAudioURL = applied;
    sheet->model().recordedDuration = 1.5;
    sheet->refresh();
    // Applying hands the clip over to the draft, which then holds its address. Destroying the
    // sheet right after must leave the file alone, or the draft would point to nothing.
    sheet->footerButton("transcribe.clip.apply")->click();
  }
  EXPECT_TRUE(QFile::exists(applied.toLocalFile()));
  EXPECT_EQ(store_.clipModificationDrafts().at(2).recordedAudioURL, applied);
}

}  // namespace
}  // namespace ondara::app
