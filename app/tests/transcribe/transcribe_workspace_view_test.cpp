// The transcription workspace offscreen over the scripted engine facade: the transcribe
// button's enabled rule and action, the two confirmations, clearing the source, Ctrl+F, the
// stored language's normalisation, the draft flush when the window leaves the active state, the
// setup bar's widths and the model column's heights.

#include "app/transcribe/transcribe_workspace_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidgetAction>
#include <qcoro/qcorotask.h>

#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/transcribe/logic/clip_modification.hpp"
#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/model_card.hpp"
#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/setup_bar.hpp"
#include "app/transcribe/transcribe_controls.hpp"
#include "app/transcribe/transcribe_workspace_panels.hpp"
#include "app/transcribe/transcript_clip_modification_sheet.hpp"
#include "app/transcribe/transcript_timeline_row.hpp"
#include "app/ui_kit/checked_menu_entry.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine_playback_test.hpp"
#include "support/transcript_fixtures.hpp"
#include "support/ui_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using core::ModelStatus;
using core::SidecarPhase;

// Drives the transcription workspace through published view model state and real clicks, then
// reads back the screen state, the draft store, the child widgets and the fake engine's call
// counts. A test copies the view model's state, edits it and sets it again; flags and texts are
// mostly checked straight after, while layout and focus need the event queue drained first. Edits
// of the timeline go through the draft store, which the screen shares with its panels. One derived
// fixture shows a three-row transcript and presses the buttons in its rows; another plays real WAV
// files over a null output that the test moves on by a given span.
core::TranscriptionModelOption asrModel(ModelStatus status, QList<QString> languages = {}) {
  core::TranscriptionModelOption model;
  model.id = QStringLiteral("whisper");
  model.displayName = QStringLiteral("Whisper");
  model.status = status;
  model.languages = std::move(languages);
  return model;
}

// The IDs matter to later tests: the segment is row 0 of the draft store, the job ID names the
// saved draft, and the request ID, source path and model ID make up the transcript key. A test
// that needs a second transcript must change at least one part of that key.
core::TranscriptResult oneSegmentTranscript(QString text) {
  core::TranscriptResult result;
  result.text = std::move(text);
  result.modelID = QStringLiteral("whisper");
  result.requestID = QStringLiteral("req-1");
  result.transcriptionJobID = QStringLiteral("job-1");
  result.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/tmp/talk.wav"));
  core::TranscriptSegment segment;
  segment.id = 0;
  segment.end = 1.5;
  segment.text = result.text;
  result.segments = {segment};
  return result;
}

class TranscribeWorkspaceViewTest : public ::testing::Test {
 protected:
  // A running sidecar and an available, selected model are in place before the view is built, so
  // the source is the one thing the transcribe button still lacks. The view is sized but not
  // shown; tests that need layout, focus or visibility call show() themselves.
  void SetUp() override {
    auto state = fixture_.viewModel().state();
    state.phase = SidecarPhase::running;
    state.transcriptionModels = {asrModel(ModelStatus::available)};
    state.selectedTranscriptionModelID = QStringLiteral("whisper");
    fixture_.viewModel().setState(state);
    view_ =
        std::make_unique<TranscribeWorkspaceView>(fixture_.viewModel(), store_, WorkspaceActions{});
    view_->resize(1400, 800);
  }

  // Edits a copy and sets it as a whole, so several fields changed in one lambda reach the screen
  // together and no state in between is seen. Callers check the screen right after this returns,
  // which relies on setState() notifying it within the call.
  void change(const std::function<void(core::SidecarDisplayState&)>& edit) {
    auto state = fixture_.viewModel().state();
    edit(state);
    fixture_.viewModel().setState(state);
  }

  // Null when no sheet of that name is up, which the tests use to show that a sheet has ended.
  QDialog* sheet(const char* name) const {
    return view_->presentedSheet(QString::fromLatin1(name));
  }

  // The dialog must not be null, as it is searched for its button by object name. A failed ASSERT
  // returns from this helper alone; the calling test goes on.
  static void press(QDialog* dialog, const char* buttonName) {
    auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(buttonName));
    ASSERT_NE(button, nullptr) << buttonName;
    button->click();
  }

  // Members are destroyed in reverse order, so the view goes first, then the store, then the view
  // model in the fixture. The view holds on to both, so it has to stay the last one declared.
  test::UiFixture fixture_;
  TranscribeWorkspaceDraftStore store_;
  std::unique_ptr<TranscribeWorkspaceView> view_;
};

// Walks one state through the rule, each step changing what the step before left behind, so the
// order of the steps matters. The button is enabled when a source is selected, the phase is
// running or connectedExternal and the selected model is available; taking away one of the three
// disables it.
TEST_F(TranscribeWorkspaceViewTest, ButtonEnabledOverPhaseSourceAndStatus) {
  auto* button = view_->transcribeButton();
  EXPECT_EQ(button->objectName(), QStringLiteral("transcribe.submit"));
  EXPECT_FALSE(button->isEnabled());  // no source
  change([](auto& s) { s.selectedTranscriptionSourceURL = QUrl::fromLocalFile("/tmp/talk.wav"); });
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(view_->setupBar()->findChild<SelectedMediaRow*>()->isVisible() ||
              !view_->isVisible());
  change([](auto& s) { s.phase = SidecarPhase::starting; });
  EXPECT_FALSE(button->isEnabled());
  change([](auto& s) { s.phase = SidecarPhase::connectedExternal; });
  EXPECT_TRUE(button->isEnabled());
  change([](auto& s) { s.transcriptionModels = {asrModel(ModelStatus::notDownloaded)}; });
  EXPECT_FALSE(button->isEnabled());
  // The same rule holds for the cancel while a run is on.
  change([](auto& s) {
    s.isTranscribing = true;
    s.transcriptionJobProgress = 0;
  });
  // Still disabled because the model was left at notDownloaded above. Progress 0 already counts as
  // a percentage and shows as "0%", not as a missing value.
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(button->isTranscribing());
  EXPECT_EQ(button->percentText(), QStringLiteral("0%"));
  change([](auto& s) { s.transcriptionModels = {asrModel(ModelStatus::available)}; });
  EXPECT_TRUE(button->isEnabled());
  // isTranscribing is still set from here to the end, so these steps show the cancel losing its
  // source, getting it back and then losing the sidecar.
  change([](auto& s) { s.selectedTranscriptionSourceURL.reset(); });
  EXPECT_FALSE(button->isEnabled());
  change([](auto& s) { s.selectedTranscriptionSourceURL = QUrl::fromLocalFile("/tmp/talk.wav"); });
  EXPECT_TRUE(button->isEnabled());
  change([](auto& s) { s.phase = SidecarPhase::unavailable; });
  EXPECT_FALSE(button->isEnabled());
}

// The existing transcript turns the click into a question. Until it is answered no run starts, and
// cancelling must leave the transcript that a new run would replace.
TEST_F(TranscribeWorkspaceViewTest, WithATranscriptTheButtonAsksBeforeTranscribingAgain) {
  change([](auto& s) {
    s.selectedTranscriptionSourceURL = QUrl::fromLocalFile("/tmp/talk.wav");
    s.lastTranscript = oneSegmentTranscript(QStringLiteral("hello there"));
  });
  view_->transcribeButton()->click();
  auto* confirmation = sheet("transcribe.retranscribeConfirmation");
  ASSERT_NE(confirmation, nullptr);
  // The flag in the screen state and the dialog are two views of one thing: both are up after the
  // click, and both must be down after the cancel.
  EXPECT_TRUE(view_->screenState().showingRetranscribeConfirmation);
  EXPECT_FALSE(fixture_.viewModel().state().isTranscribing);
  press(confirmation, "confirmation.cancel");
  EXPECT_FALSE(view_->screenState().showingRetranscribeConfirmation);
  EXPECT_EQ(sheet("transcribe.retranscribeConfirmation"), nullptr);
  EXPECT_EQ(fixture_.viewModel().state().lastTranscript->text, QStringLiteral("hello there"));
}

TEST_F(TranscribeWorkspaceViewTest, ClearingTheSourceConfirmsWithATranscriptAndResetsTheScreen) {
  // Without a transcript the source goes at once.
  change([](auto& s) { s.selectedTranscriptionSourceURL = QUrl::fromLocalFile("/tmp/talk.wav"); });
  // No transcript means nothing to lose, so the click clears the source within the call and
  // presents no sheet.
  view_->selectedMediaRow()->clearButton()->click();
  EXPECT_FALSE(fixture_.viewModel().state().selectedTranscriptionSourceURL);
  EXPECT_EQ(sheet("transcribe.clearSourceConfirmation"), nullptr);

  change([](auto& s) {
    s.selectedTranscriptionSourceURL = QUrl::fromLocalFile("/tmp/talk.wav");
    s.lastTranscript = oneSegmentTranscript(QStringLiteral("hello there"));
  });
  // A reference to the live screen state, not a copy: the values written below are what the screen
  // works on, and the checks after each answer read what it made of them.
  auto& screen = view_->screenState();
  view_->openTranscriptSearch();
  // Each field gets a value that differs from its reset one, such as index 2 against 0 or the
  // "cut" tab against "source". Without that, a field the reset forgot would still pass the checks
  // at the end.
  screen.transcriptSearchText = QStringLiteral("hello");
  screen.transcriptSearchSelectionIndex = 2;
  screen.transcriptSearchFieldFocused = true;
  screen.timeline.selectedMediaPreviewID = QStringLiteral("cut");
  screen.timeline.selectedSuggestionID = QStringLiteral("s1");
  screen.timeline.highlightedTimelineSegmentIDs = {1, 2};
  screen.timeline.editingTimelineSegmentID = 1;
  screen.timeline.pendingTimelineTextDrafts = {{0, QStringLiteral("x")}};
  view_->selectedMediaRow()->clearButton()->click();
  auto* confirmation = sheet("transcribe.clearSourceConfirmation");
  ASSERT_NE(confirmation, nullptr);
  // Cancel leaves everything as it was.
  press(confirmation, "confirmation.cancel");
  EXPECT_TRUE(fixture_.viewModel().state().selectedTranscriptionSourceURL);
  EXPECT_EQ(screen.transcriptSearchText, QStringLiteral("hello"));

  // The cancel ended the first sheet, so the source has to be cleared anew and the second sheet
  // looked up by name; the earlier dialog pointer is not used again.
  view_->selectedMediaRow()->clearButton()->click();
  press(sheet("transcribe.clearSourceConfirmation"), "confirmation.confirm");
  EXPECT_FALSE(screen.showingClearTranscriptionSourceConfirmation);
  EXPECT_FALSE(fixture_.viewModel().state().selectedTranscriptionSourceURL);
  // The reset does not leave the preview tab empty: it returns to "source", the tab a fresh screen
  // starts on as well.
  EXPECT_EQ(screen.timeline.selectedMediaPreviewID, QStringLiteral("source"));
  EXPECT_FALSE(screen.timeline.selectedSuggestionID);
  EXPECT_TRUE(screen.timeline.highlightedTimelineSegmentIDs.empty());
  EXPECT_FALSE(screen.timeline.editingTimelineSegmentID);
  EXPECT_TRUE(screen.timeline.pendingTimelineTextDrafts.empty());
  EXPECT_FALSE(screen.isTranscriptSearchVisible);
  EXPECT_TRUE(screen.transcriptSearchText.isEmpty());
  EXPECT_EQ(screen.transcriptSearchSelectionIndex, 0);
  EXPECT_FALSE(screen.transcriptSearchFieldFocused);
}

// The timeline edit confirmation: its title, message and two actions, each of which ends it.
TEST_F(TranscribeWorkspaceViewTest, TheTimelineEditConfirmationEndsByEitherAction) {
  // Setting the pending segment ID is what presents the sheet, and either answer must clear the ID
  // again. The second pass also shows that the sheet can come back after it has been answered
  // once.
  for (const char* action : {"confirmation.cancel", "confirmation.confirm"}) {
    SCOPED_TRACE(action);
    view_->setPendingTimelineEditConfirmationSegmentID(3);
    QDialog* confirmation = sheet("transcribe.timelineEditConfirmation");
    ASSERT_NE(confirmation, nullptr);
    QStringList texts;
    for (const QLabel* label : confirmation->findChildren<QLabel*>()) texts.append(label->text());
    EXPECT_TRUE(
        texts.contains(localizedString(QStringLiteral("transcribe.timeline.edit_line.title"))));
    EXPECT_TRUE(
        texts.contains(localizedString(QStringLiteral("transcribe.timeline.edit_line.message"))));
    auto* confirm =
        confirmation->findChild<ModalControlBase*>(QStringLiteral("confirmation.confirm"));
    ASSERT_NE(confirm, nullptr);
    // titleKey() is compared with the looked-up text and not with the lookup key, so the caller
    // has to hand the control a text that is already localized.
    EXPECT_EQ(confirm->titleKey(),
              localizedString(QStringLiteral("transcribe.action.continue_editing")));
    press(confirmation, action);
    EXPECT_FALSE(view_->screenState().pendingTimelineEditConfirmationSegmentID);
    EXPECT_EQ(sheet("transcribe.timelineEditConfirmation"), nullptr);
  }
}

TEST_F(TranscribeWorkspaceViewTest, ControlFOpensTheSearchOnlyWithATranscript) {
  // Qt gives keyboard focus and window shortcuts to the active window only, so the view must be
  // shown and activated before a key press or a hasFocus() check means anything.
  view_->show();
  QApplication::setActiveWindow(view_.get());
  QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(view_->screenState().isTranscriptSearchVisible);

  change([](auto& s) { s.lastTranscript = oneSegmentTranscript(QStringLiteral("one two one")); });
  QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(view_->screenState().isTranscriptSearchVisible);
  // The search becomes visible within the key press, but its field takes the focus by way of the
  // event queue, so the queue is drained before the focus is checked.
  core::test::drainEvents();
  EXPECT_TRUE(view_->screenState().transcriptSearchFieldFocused);
  auto& card = view_->panels()->transcriptCard();
  auto* field = &card.searchField();
  EXPECT_TRUE(field->isVisible());
  EXPECT_TRUE(field->hasFocus());
  // "one two one" holds "one" twice and the first match is selected, hence "1/2". Return moves the
  // zero-based index from 0 to 1, which the counter shows as "2/2".
  QTest::keyClicks(field, QStringLiteral("one"));
  EXPECT_EQ(card.textView().coordinator().matches.size(), 2);
  EXPECT_EQ(card.counter().text(), QStringLiteral("1/2"));
  EXPECT_EQ(view_->screenState().transcriptSearchText, QStringLiteral("one"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(view_->screenState().transcriptSearchSelectionIndex, 1);
  EXPECT_EQ(card.counter().text(), QStringLiteral("2/2"));
  // The focus flag follows the field's focus, whichever way it leaves or comes back.
  card.textView().setFocus();
  EXPECT_FALSE(view_->screenState().transcriptSearchFieldFocused);
  field->setFocus();
  EXPECT_TRUE(view_->screenState().transcriptSearchFieldFocused);

  // A new transcript closes the search and empties it.
  auto next = oneSegmentTranscript(QStringLiteral("three"));
  // Job, source and model stay the same, so the request ID is what gives this transcript another
  // key than the one before.
  next.requestID = QStringLiteral("req-2");
  change([&](auto& s) { s.lastTranscript = next; });
  EXPECT_FALSE(view_->screenState().isTranscriptSearchVisible);
  EXPECT_TRUE(view_->screenState().transcriptSearchText.isEmpty());
  EXPECT_EQ(view_->screenState().transcriptSearchSelectionIndex, 0);
  EXPECT_FALSE(card.isSearchVisible());
  EXPECT_TRUE(card.searchField().text().isEmpty());
}

// A screen first built while a run is going starts its smoothing from the initial state, so the
// percentage climbs from 0 rather than starting at the run's progress.
TEST_F(TranscribeWorkspaceViewTest, AScreenBuiltMidRunStartsItsSmoothingFromZero) {
  // The run is put into the state before the second screen is built. The fixture's view_ already
  // existed when the run began, so it cannot stand for a screen whose very first state is mid-run.
  change([](auto& s) {
    s.selectedTranscriptionSourceURL = QUrl::fromLocalFile("/tmp/talk.wav");
    s.isTranscribing = true;
    s.transcriptionJobProgress = 50;
  });
  TranscribeWorkspaceView later(fixture_.viewModel(), store_, WorkspaceActions{});
  const auto& smoothing = later.screenState().transcriptionProgressSmoothing;
  // The real progress is 50 at this point. Anchor, target and last observed value must
  // nevertheless all be 0, or the percentage would jump to the run's progress at once.
  EXPECT_EQ(smoothing.anchorValue, 0);
  EXPECT_EQ(smoothing.targetValue, 0);
  EXPECT_EQ(smoothing.lastObservedRealProgress, 0);
  EXPECT_TRUE(later.transcribeButton()->isTranscribing());
  EXPECT_TRUE(later.transcribeButton()->percentText().has_value());
}

// The window wraps the screen in its own scroller (overlay scroll bars, the end of the screen
// tracked for the export bar): the screen scrolls there as a whole, with no scroll area of its
// own, and the panels reach the setup bar's right edge.
TEST_F(TranscribeWorkspaceViewTest, TheScreenScrollsInTheWindowsScrollerAsAWhole) {
  change([](auto& s) { s.lastTranscript = oneSegmentTranscript(QStringLiteral("one two")); });
  QScrollArea window;
  window.setWidgetResizable(true);
  configureScrollChrome(window, false);
  // setWidget() takes ownership, so the unique_ptr has to let go or the view would be deleted
  // twice. view_ is null from here on, which is why the rest of the test works through
  // window.widget(). The scroll area is a local, so the view still goes before the model and the
  // store.
  window.setWidget(view_.release());
  window.resize(1400, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* screen = window.widget();
  // Scroll areas inside the screen are allowed as long as none of them contains the panels,
  // because then the panels would scroll apart from the rest.
  for (auto* inner : screen->findChildren<QScrollArea*>()) {
    EXPECT_FALSE(inner->isAncestorOf(screen->findChild<TranscribeWorkspacePanels*>()))
        << inner->objectName().toStdString();
  }
  EXPECT_GT(window.verticalScrollBar()->maximum(), 0) << "the screen is taller than the window";
  auto* bar = screen->findChild<TranscriptionSetupBar*>();
  auto* panels = screen->findChild<TranscribeWorkspacePanels*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(panels, nullptr);
  // The bar and the panels need not share a parent, so both right edges are mapped into the
  // screen's coordinates before they are compared.
  EXPECT_EQ(panels->mapTo(screen, QPoint(panels->width(), 0)).x(),
            bar->mapTo(screen, QPoint(bar->width(), 0)).x());
}

// Ctrl+F opens the search from anywhere in the window (a sidebar field holding the focus), but
// not while the screen is hidden.
TEST_F(TranscribeWorkspaceViewTest, ControlFWorksWithTheFocusOutsideTheScreen) {
  change([](auto& s) { s.lastTranscript = oneSegmentTranscript(QStringLiteral("one two")); });
  QWidget window;
  auto* sidebar = new QLineEdit(&window);
  sidebar->move(0, 0);
  // Becoming a child widget puts the view in the same window as the sidebar field. A shortcut that
  // reacted only to focus inside the view would not see the key presses below, since they go to
  // the sidebar.
  view_->setParent(&window);
  view_->move(200, 0);
  window.resize(1600, 800);
  window.show();
  QApplication::setActiveWindow(&window);
  sidebar->setFocus();
  // Focus arrives only once the window is active, so the test waits up to 2000 ms for it and stops
  // here if it does not come.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->hasFocus(); }, 2000));
  // Hiding the view explicitly leaves the window and the field as they are, so the view's own
  // visibility is the one condition that differs between the two key presses.
  view_->hide();
  QTest::keyClick(sidebar, Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(view_->screenState().isTranscriptSearchVisible);
  view_->show();
  // The sidebar takes the focus again after the view is shown, so that the second key press starts
  // outside the screen too.
  sidebar->setFocus();
  QTest::keyClick(sidebar, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(view_->screenState().isTranscriptSearchVisible);
  // A Qt parent deletes its children, and the window ends with this scope while view_ owns the
  // view as well. Taking the parent off first leaves a single owner.
  view_->setParent(nullptr);
}

TEST_F(TranscribeWorkspaceViewTest, AStoredDisplayNameBecomesItsCodeButNoCatalogueLeavesItAlone) {
  // No library entry: the remembered language survives.
  change([](auto& s) {
    s.transcriptionModels = {};
    s.transcriptionLanguage = QStringLiteral("German");
  });
  // With no models there are no declared languages to match the stored one against. Replacing it
  // now would lose the user's choice before the catalogue has arrived.
  EXPECT_EQ(fixture_.viewModel().state().transcriptionLanguage, QStringLiteral("German"));
  EXPECT_EQ(view_->languageChooser()->options().size(), 1);

  change([](auto& s) {
    s.transcriptionModels = {
        asrModel(ModelStatus::available, {QStringLiteral("en"), QStringLiteral("de")})};
  });
  // The arriving catalogue sets off the normalisation, and its result is written back to the view
  // model: "German" matches the declared "de", so the state and the chooser both hold the code
  // afterwards.
  EXPECT_EQ(fixture_.viewModel().state().transcriptionLanguage, QStringLiteral("de"));
  EXPECT_EQ(view_->languageChooser()->selected().code, QStringLiteral("de"));
  // Only the selected row draws the check mark, right after its title; no row is a check box,
  // and a click on a row chooses its language.
  const auto rows = view_->languageChooser()->menu()->actions();
  ASSERT_GT(rows.size(), 1);
  QAction* english = nullptr;
  for (QAction* row : rows) {
    SCOPED_TRACE(row->text().toStdString());
    EXPECT_FALSE(row->isCheckable());
    // A row is a QWidgetAction whose default widget paints the title and the mark, so the
    // selection is read from that widget. The action's data carries the language code.
    const auto* action = qobject_cast<QWidgetAction*>(row);
    ASSERT_NE(action, nullptr);
    const auto* entry = dynamic_cast<const CheckedMenuEntry*>(action->defaultWidget());
    ASSERT_NE(entry, nullptr);
    const bool selected = row->data().toString() == QStringLiteral("de");
    EXPECT_EQ(entry->property("checked").toBool(), selected);
    EXPECT_EQ(entry->markRect().isEmpty(), !selected);
    if (selected) {
      // QRect::right() is the last pixel inside the title, so 1 gets past it and 6 is the gap. A
      // title ending at pixel 79 puts the mark at 86.
      EXPECT_EQ(entry->markRect().left(), entry->titleRect().right() + 1 + 6);
    }
    // U+2713 is the check mark character; the mark has to be painted beside the title and not be a
    // part of the text.
    EXPECT_FALSE(row->text().contains(QChar(0x2713)));
    // Kept until the loop is over, because choosing English moves the selection that the loop is
    // checking.
    if (row->data().toString() == QStringLiteral("en")) english = row;
  }
  ASSERT_NE(english, nullptr);
  english->trigger();
  EXPECT_EQ(fixture_.viewModel().state().transcriptionLanguage, QStringLiteral("en"));
  // A language Whisper does not declare falls back to automatic detection.
  change([](auto& s) { s.transcriptionLanguage = QStringLiteral("et"); });
  // An empty code stands for automatic detection. "et" is neither of the two declared languages,
  // so it is replaced and not kept as an unknown code.
  EXPECT_EQ(fixture_.viewModel().state().transcriptionLanguage, QString());
}

TEST_F(TranscribeWorkspaceViewTest, LeavingTheActiveStateFlushesTheDraft) {
  change([](auto& s) { s.lastTranscript = oneSegmentTranscript(QStringLiteral("hello")); });
  // The drafts are copied out, changed and set back as a whole; the setter is what tells the
  // persistence that something is unsaved. Row 0 is the single segment of the helper's transcript.
  auto drafts = store_.timelineDrafts();
  drafts[0].isRemoved = true;
  store_.setTimelineDrafts(drafts);
  ASSERT_TRUE(view_->draftPersistence().isDirty());
  // Loading the transcript may already have made calls, so the count is taken just before the
  // event and compared as a difference.
  const int saves = fixture_.fake().callCount(QStringLiteral("saveTranscriptionEditDraft"));
  QEvent deactivate(QEvent::WindowDeactivate);
  // sendEvent() delivers within the call, so the save has to be under way when it returns, well
  // before the debounce of 1.5 seconds could have started it.
  QCoreApplication::sendEvent(view_.get(), &deactivate);
  EXPECT_FALSE(view_->draftPersistence().isDirty());
  EXPECT_EQ(fixture_.fake().callCount(QStringLiteral("saveTranscriptionEditDraft")), saves + 1);
  // Both spans are in nanoseconds: 1.5 seconds from an edit to its save, and 15 seconds before a
  // failed save is tried again.
  EXPECT_EQ(view_->draftPersistence().debounceNanoseconds(), 1'500'000'000);
  EXPECT_EQ(view_->draftPersistence().failedSaveRetryNanoseconds(), 15'000'000'000);
}

TEST_F(TranscribeWorkspaceViewTest, ANewTranscriptSyncsTheDraftUnderItsKey) {
  auto& persistence = view_->draftPersistence();
  // Taken before the transcript arrives, so that fetches + 1 below means exactly one request for
  // the saved draft, and the same number further down means no second one.
  const int fetches = fixture_.fake().callCount(QStringLiteral("fetchTranscriptionEditDraft"));
  change([](auto& s) { s.lastTranscript = oneSegmentTranscript(QStringLiteral("hello")); });
  EXPECT_EQ(persistence.activeJobID(), QStringLiteral("job-1"));
  // The key joins the request ID, the source's local path and the model ID with "|". The part
  // after the last bar is empty for this transcript.
  EXPECT_EQ(persistence.activeTranscriptKey(), QStringLiteral("req-1|/tmp/talk.wav|whisper|"));
  // The sync asked for the saved draft.
  EXPECT_EQ(fixture_.fake().callCount(QStringLiteral("fetchTranscriptionEditDraft")), fetches + 1);
  // The store carries the same key as the persistence, so the rows it holds can be matched to
  // their transcript.
  EXPECT_EQ(store_.transcriptKey, QStringLiteral("req-1|/tmp/talk.wav|whisper|"));
  EXPECT_EQ(store_.timelineDrafts().at(0).text, QStringLiteral("hello"));
  // A restored draft of another transcript changes nothing; of this one it syncs again without
  // a second restore.
  persistence.setRestoredDraftTranscriptKey(QStringLiteral("other"));
  EXPECT_EQ(fixture_.fake().callCount(QStringLiteral("fetchTranscriptionEditDraft")), fetches + 1);
  EXPECT_FALSE(view_->showsDraftRestoredBadge());
  // The view is never shown in this test, so isVisible() would be false for every child.
  // isHidden() reports the badge's own state whether or not its window is up.
  EXPECT_TRUE(view_->panels()->timelineCard().draftRestoredBadge().isHidden());
  persistence.setRestoredDraftTranscriptKey(QStringLiteral("req-1|/tmp/talk.wav|whisper|"));
  EXPECT_EQ(fixture_.fake().callCount(QStringLiteral("fetchTranscriptionEditDraft")), fetches + 1);
  // Setting the restored key runs the sync within the call, so the flag that marks a sync in
  // progress must be down again by now.
  EXPECT_FALSE(persistence.isInsideTranscriptSync());
  EXPECT_TRUE(view_->showsDraftRestoredBadge());
  EXPECT_FALSE(view_->panels()->timelineCard().draftRestoredBadge().isHidden());
  // Clearing the transcript empties the store.
  change([](auto& s) { s.lastTranscript.reset(); });
  EXPECT_TRUE(store_.timelineDrafts().empty());
  // Job ID and key go back to nullopt along with the rows, so no later save can be filed under the
  // transcript that is gone.
  EXPECT_EQ(persistence.activeJobID(), std::nullopt);
  EXPECT_EQ(persistence.activeTranscriptKey(), std::nullopt);
}

TEST_F(TranscribeWorkspaceViewTest, ReviewHelpAndTheModelChooser) {
  // There is no transcript yet, so the analysis is off and the silence help gives a reason. Once a
  // transcript is set, the analysis help is empty, which is how "nothing stands in the way" is
  // expressed.
  EXPECT_TRUE(view_->isEditSuggestionAnalysisDisabled());
  EXPECT_FALSE(view_->silenceDetectionHelp().isEmpty());
  change([](auto& s) { s.lastTranscript = oneSegmentTranscript(QStringLiteral("hello")); });
  EXPECT_FALSE(view_->isEditSuggestionAnalysisDisabled());
  EXPECT_TRUE(view_->editSuggestionAnalysisHelp().isEmpty());
  EXPECT_FALSE(view_->isSilenceDetectionDisabled());
  // Two things now stand in the way of silence detection, an open row edit and a running
  // transcription. The help names the edit, so that reason goes before the other.
  view_->screenState().timeline.editingTimelineSegmentID = 0;
  change([](auto& s) { s.isTranscribing = true; });
  EXPECT_EQ(view_->silenceDetectionHelp(),
            localizedString(QStringLiteral("transcribe.silence.help.finish_timeline_edit")));
  change([](auto& s) { s.isTranscribing = false; });

  view_->modelColumn()->modelButton()->click();
  ASSERT_NE(view_->modelChooser(), nullptr);
  EXPECT_EQ(view_->modelChooser()->inputs().title,
            localizedString(QStringLiteral("transcribe.model.title")));
  EXPECT_EQ(view_->modelChooser()->inputs().models.size(), 1);
  EXPECT_GE(view_->modelChooser()->minimumWidth(), 560);
  // Rejecting the dialog must also take down the flag in the screen state, so that the state does
  // not claim an open chooser.
  view_->modelChooser()->reject();
  EXPECT_FALSE(view_->screenState().showingModelChooser);
}

TEST_F(TranscribeWorkspaceViewTest, DraftRemovalsResetThePreviewTabOnlyWhenACountChanges) {
  change([](auto& s) { s.lastTranscript = oneSegmentTranscript(QStringLiteral("hello")); });
  auto& screen = view_->screenState();
  // Every removal is half a second long, so two of them differ in place but not in length.
  const auto operation = [](double start) {
    core::MediaEditOperationBody body;
    body.kind = QStringLiteral("delete");
    body.start = start;
    body.end = start + 0.5;
    return body;
  };
  // Removal "a" covers 0.1 to 0.6 and its replacement "b" covers 0.4 to 0.9. Each time there is
  // one removal of 0.5 seconds, so counts cannot tell them apart.
  store_.setTimedRemovalOperations({{QStringLiteral("a"), operation(0.1)}});
  EXPECT_TRUE(view_->hasPendingDraftRemovals());
  EXPECT_EQ(screen.timeline.selectedMediaPreviewID, QStringLiteral("source"));
  // Another removal in place of the first: all five numbers stay, the tab stays.
  screen.timeline.selectedMediaPreviewID = QStringLiteral("cut");
  store_.setTimedRemovalOperations({{QStringLiteral("b"), operation(0.4)}});
  EXPECT_EQ(screen.timeline.selectedMediaPreviewID, QStringLiteral("cut"));
  // A removed row changes a count: back to the source preview.
  auto rows = store_.timelineDrafts();
  // begin() is the only row, since the transcript has a single segment. Marking it removed raises
  // the number of removed rows from 0 to 1.
  rows.begin()->second.isRemoved = true;
  store_.setTimelineDrafts(rows);
  EXPECT_EQ(view_->removedTimelineRowCount(), 1);
  EXPECT_EQ(screen.timeline.selectedMediaPreviewID, QStringLiteral("source"));
}

TEST_F(TranscribeWorkspaceViewTest, TheSetupBarSplitsItsAreaFourToThree) {
  // 725 for the area: 14 + 725 + 25 + 150 + 25 + 400 + 14.
  view_->resize(1353, 800);
  view_->show();
  core::test::drainEvents();
  // The widths below hold for a bar of exactly 1353, so a margin around it would make them
  // meaningless; the test stops here if the bar does not fill the view.
  ASSERT_EQ(view_->setupBar()->width(), 1353);
  const auto& widths = view_->setupBar()->widths();
  // The area of 725 loses one gap of 25 between its two columns. The 700 left is seven parts of
  // 100: four for the source and three for the model.
  EXPECT_DOUBLE_EQ(widths.sourceAndModelArea, 725);
  EXPECT_DOUBLE_EQ(widths.sourceColumn, 400);
  EXPECT_DOUBLE_EQ(widths.modelColumn, 300);
  EXPECT_EQ(view_->modelColumn()->width(), 300);
  EXPECT_EQ(view_->languageChooser()->width(), 150);
  EXPECT_EQ(view_->transcribeButton()->width(), 400);
}

// The model column is the bar's 50 high; the model button keeps its own height (at least 44)
// and the installing card its content's with 4 above and below, each across the column's width
// and centred in its height.
TEST_F(TranscribeWorkspaceViewTest, TheModelButtonAndTheInstallingCardKeepTheirOwnHeights) {
  view_->resize(1353, 800);
  view_->show();
  core::test::drainEvents();
  TranscriptionModelColumn* column = view_->modelColumn();
  ASSERT_EQ(column->height(), 50);
  // Maps the widget into the column, so it also works for one nested deeper. The division is in
  // whole pixels: a height of 44 in the column's 50 gives a top of 3.
  const auto centredAcrossTheColumn = [column](const QWidget& widget) {
    const QRect placed(widget.mapTo(column, QPoint(0, 0)), widget.size());
    EXPECT_EQ(placed.left(), 0);
    EXPECT_EQ(placed.width(), column->width());
    EXPECT_EQ(placed.top(), (column->height() - placed.height()) / 2);
  };
  const QAbstractButton& button = *column->modelButton();
  // Its label's height with 4 above and below, at least 44: under the bar's 50 with no model,
  // whose two lines are shorter than a name over a status line of chips.
  for (const bool hasModel : {false, true}) {
    SCOPED_TRACE(hasModel ? "a model" : "no model");
    // The list is emptied on both passes, so the first one really runs without a model, although
    // SetUp() put one there.
    change([&](auto& s) {
      s.transcriptionModels = {};
      if (hasModel) s.transcriptionModels = {asrModel(ModelStatus::available)};
    });
    core::test::drainEvents();
    const QRect content = button.childrenRect();
    ASSERT_FALSE(content.isEmpty());
    // The 8 is the 4 above and the 4 below. Content 30 high would give 38 and be raised to 44,
    // while content 40 high gives 48.
    EXPECT_EQ(button.height(), std::max(44, content.height() + 8));
    if (!hasModel) {
      EXPECT_LT(button.height(), column->height());
    }
    centredAcrossTheColumn(button);
  }

  // The capability ID is the link between the two halves of this setup: the model names it in its
  // runtime management, and the install job names it in its result. With two different IDs the job
  // would not belong to this model.
  core::RuntimeManagementDescriptor runtime;
  runtime.capabilityID = QStringLiteral("whisper-runtime");
  runtime.downloadPolicy = core::RuntimeCapabilityDownloadPolicy::promptOnFirstUse;
  runtime.installScope = core::RuntimeCapabilityInstallScope::managedData;
  auto model = asrModel(ModelStatus::notInstalled);
  model.runtimeManagement = runtime;
  change([&](auto& s) { s.transcriptionModels = {model}; });
  core::JobResponse job;
  job.id = QStringLiteral("install-1");
  job.status = core::JobStatus::processing;
  // The result is optional, so it has to be created before its capability ID can be set.
  job.result.emplace();
  job.result->capabilityID = runtime.capabilityID;
  fixture_.fake().runtimeInstallJobsScript.always({job});
  // waitFor() runs the event loop until the coroutine has finished, so the scripted job has been
  // fetched when the next line looks for the card.
  QCoro::waitFor(fixture_.viewModel().refreshRuntimeInstallJobs(true));
  auto* card = column->findChild<QFrame*>(QStringLiteral("transcribe.model.installingCard"));
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(fixture_.settle([&] { return card->isVisible(); }));
  core::test::drainEvents();
  const QRect content = card->childrenRect();
  ASSERT_FALSE(content.isEmpty());
  EXPECT_EQ(content.top(), 4);
  // QRect::bottom() is the last row inside the content, so the card's last row is height - 1. A
  // card 48 high with content from row 4 to 43 leaves 47 - 43 = 4 below.
  EXPECT_EQ(card->height() - 1 - content.bottom(), 4);
  EXPECT_LT(card->height(), column->height());
  centredAcrossTheColumn(*card);
}

// A status line wider than the column: the status first shrinks to 84 % of its size, then is
// cut with "…"; the chips give way too, and nothing reaches past the model button.
TEST(ModelColumnTest, ALongStatusShrinksThenIsCutInsideTheColumn) {
  // Stands alone, without a view or a model. The empty actions are enough, as the test presses
  // nothing.
  TranscriptionModelColumn column(ModelColumnActions{});
  ModelColumnValues values;
  values.displayName = QStringLiteral("Whisper");
  values.statusText = QStringLiteral("Available");
  values.statusColor = QColor(Qt::green);
  values.variantLabel = QStringLiteral("Large v3 Turbo");
  values.languageLabel = QStringLiteral("Automatic");
  column.setValues(values);
  column.resize(300, 50);
  column.show();
  auto* status = column.findChild<ElidingLabel*>(QStringLiteral("transcribe.model.status"));
  ASSERT_NE(status, nullptr);
  // Kept as the measure for the shrunk font. pixelSize() is -1 for a font sized in points, so the
  // conversion below handles both kinds: at 96 dpi, 16 pixels are 16 * 72 / 96 = 12 points.
  const QFont natural = status->font();
  // The kit's fonts are sized in pixels; the shrunk one in points.
  const double points = natural.pixelSize() > 0 ? natural.pixelSize() * 72.0 / status->logicalDpiY()
                                                : natural.pointSizeF();
  // The status has no usable width until the layout has run, and every later comparison starts
  // from this unshrunk, uncut state.
  ASSERT_TRUE(core::test::spinUntil([&] { return status->isVisible() && status->width() > 0; }));
  EXPECT_EQ(status->shownFont(), natural);
  EXPECT_FALSE(status->isElided());

  // Some 10 pixels too wide: the status shares the shortfall with the chips, so it is drawn
  // smaller, not cut (the variant chip does not take it all).
  const QAbstractButton& button = *column.modelButton();
  auto* language = column.findChild<QLabel*>(QStringLiteral("transcribe.model.languageChip"));
  ASSERT_NE(language, nullptr);
  // The space left between the last chip and the button's inner edge, which lies 8 in from its
  // right side. A longer status can take this much before anything has to shrink.
  const int free = button.width() - 8 - language->mapTo(&button, QPoint(language->width(), 0)).x();
  ASSERT_GT(free, 0);
  const QFontMetricsF metrics(natural);
  QString slightly = QStringLiteral("Available");
  // Grows the text until it needs at least 10 pixels more than its present width plus the free
  // space. Measuring it in the natural font keeps the overshoot between 10 and 10 plus one "x",
  // whatever font the platform supplies.
  while (metrics.horizontalAdvance(slightly) < status->width() + free + 10)
    slightly += QLatin1Char('x');
  values.statusText = slightly;
  const int before = status->width();
  column.setValues(values);
  // A changed width is the sign that the layout has taken in the new text; checks made earlier
  // would still read the old geometry.
  ASSERT_TRUE(core::test::spinUntil([&] { return status->width() != before; }));
  EXPECT_LT(status->width(), status->sizeHint().width());
  EXPECT_LE(language->mapTo(&button, QPoint(language->width(), 0)).x(), button.width() - 8);
  // The 0.01 absorbs rounding in the point size. From 12 points, the drawn font has to lie below
  // 12 and at or above 12 * 0.84 = 10.08.
  EXPECT_LT(status->shownFont().pointSizeF(), points - 0.01);
  EXPECT_GE(status->shownFont().pointSizeF(), points * 0.84 - 0.01);
  EXPECT_FALSE(status->isElided());

  // Far too wide: cut at 84 %.
  values.statusText = QStringLiteral("Available ") + QString(200, QLatin1Char('x'));
  // The width after the first shrink is the new starting point, so the wait below ends only when
  // the much longer text has been laid out.
  const int shrunk = status->width();
  column.setValues(values);
  ASSERT_TRUE(core::test::spinUntil([&] { return status->width() != shrunk; }));
  EXPECT_TRUE(status->isElided());
  EXPECT_NEAR(status->shownFont().pointSizeF(), points * 0.84, 0.01);
  EXPECT_TRUE(status->shownText().endsWith(QStringLiteral("…")));
  // However long the text, the button must not grow past the column's 300; the last chip has to
  // end inside it as well.
  EXPECT_EQ(button.width(), 300);
  EXPECT_LE(language->mapTo(&button, QPoint(language->width(), 0)).x(), button.width() - 8);
}

TEST_F(TranscribeWorkspaceViewTest, TheLanguageChooserAndModelChipsFollowAnAppearanceChange) {
  auto& defaults = core::UserDefaults::standard();
  const QString key = QString::fromLatin1(core::OndaraSettingKeys::appAppearanceMode);
  // Starting in dark makes the loop's first mode, light, a real change, and its second one a
  // change back. Starting in light would leave the first pass with nothing to follow.
  defaults.setValue(key, rawValue(AppAppearanceMode::dark));
  view_->show();
  core::test::drainEvents();
  auto* chip =
      view_->modelColumn()->findChild<QLabel*>(QStringLiteral("transcribe.model.languageChip"));
  ASSERT_NE(chip, nullptr);
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    defaults.setValue(key, rawValue(mode));
    SCOPED_TRACE(mode == AppAppearanceMode::light ? "light" : "dark");
    // currentInk() is called after the mode has been set, so the expected colour belongs to the
    // mode of this pass. A style sheet built once and kept would fail one of the two passes.
    EXPECT_TRUE(view_->languageChooser()->styleSheet().contains(styleSheetColor(currentInk(0.92))))
        << view_->languageChooser()->styleSheet().toStdString();
    // The chip's fill belongs to its continuous surface and not to a style sheet, so it is read
    // from there.
    const auto chipColors = continuousSurfaceColors(*chip);
    ASSERT_TRUE(chipColors.has_value());
    EXPECT_EQ(chipColors->fill.color(), currentInk(0.025));
  }
}

TEST_F(TranscribeWorkspaceViewTest, ThePanelsWorkOnTheScreensOwnTimelineAndDraft) {
  QStringList notices;
  WorkspaceActions actions;
  actions.presentNotice = [&](const QString& message, OndaraAppNotice::Style style,
                              std::optional<double> duration) {
    EXPECT_EQ(style, OndaraAppNotice::Style::success);
    // The copy notice stays for one second.
    EXPECT_EQ(duration, std::optional<double>(1.0));
    notices.append(message);
  };
  // Replaces the fixture's view with one that has a notice action. The new view works on the same
  // view model and the same store, so the test's store_ still sees what the panels do.
  view_ = std::make_unique<TranscribeWorkspaceView>(fixture_.viewModel(), store_, actions);
  view_->resize(1400, 900);
  view_->show();
  // Without a transcript: the empty timeline and the empty transcript.
  auto& panels = *view_->panels();
  EXPECT_TRUE(panels.isVisible());
  EXPECT_EQ(panels.timelineCard().list().rowCount(), 1);
  EXPECT_FALSE(panels.transcriptCard().textView().isVisible());

  change([](auto& s) {
    s.lastTranscript =
        test::transcript({test::segment(1, 0, 1, "one two"), test::segment(2, 1, 2, "three four"),
                          test::segment(3, 2, 3, "five")});
  });
  core::test::drainEvents();
  auto& list = panels.timelineCard().list();
  ASSERT_EQ(list.rowCount(), 4);  // the top marker and three rows
  // Rows are found by scroll ID and not by index, because the top marker takes a place of its own
  // in the list. The cast gives null if the ID belongs to another kind of widget.
  auto* row = qobject_cast<TranscriptTimelineRow*>(
      list.rowWidget(TimelineModel::timelineRowScrollID(2, QStringLiteral("segment"))));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->value().text, QStringLiteral("three four"));

  // The row's remove button edits the screen's draft; the transcript card follows.
  auto* remove = row->findChild<QAbstractButton*>(QStringLiteral("row.delete"));
  ASSERT_NE(remove, nullptr);
  remove->click();
  core::test::drainEvents();
  // One click is followed through three places: the store marks segment 2 as removed, the same row
  // widget shows it, and the transcript text closes up from "one two three four five" to "one two
  // five".
  EXPECT_TRUE(store_.timelineDrafts().at(2).isRemoved);
  EXPECT_TRUE(row->value().isRemoved);
  EXPECT_EQ(panels.transcriptCard().textView().toPlainText(), QStringLiteral("one two five"));
  EXPECT_EQ(view_->removedTimelineRowCount(), 1);

  // Copy goes out as the shell's notice.
  panels.transcriptCard().copyTranscriptText();
  // Comparing the whole list also shows that nothing before the copy has sent a notice.
  EXPECT_EQ(notices, QStringList{localizedString(QStringLiteral("status.shell.copied"))});

  // A row's modify action presents the clip sheet for its segment.
  Q_EMIT panels.timelineCard().clipModificationRequested(3);
  // The signal carries the segment's ID, not its position in the list, and the screen keeps that
  // ID for as long as the sheet is up.
  EXPECT_EQ(view_->screenState().presentedClipModificationSegmentID, 3);
  EXPECT_NE(view_->clipModificationSheet(), nullptr);
  view_->setPresentedClipModificationSegmentID(std::nullopt);
}

// The timeline's clip modification over the screen: three rows, each button pressed as a user
// presses it.
class TranscribeWorkspaceClipRowsTest : public TranscribeWorkspaceViewTest {
 protected:
  // The view is shown and drained because the tests press buttons inside real rows, which the list
  // has to have built first.
  void SetUp() override {
    TranscribeWorkspaceViewTest::SetUp();
    view_->resize(1400, 900);
    view_->show();
    auto transcript =
        test::transcript({test::segment(1, 0, 1, "one two"), test::segment(2, 1, 2, "three four"),
                          test::segment(3, 2, 3, "five")});
    // The segments end at 3, but the source lasts 30 seconds. The reference from 0 to 10 that a
    // regenerate preview is expected to send lies inside that length.
    transcript.durationSeconds = 30;
    change([&](auto& s) { s.lastTranscript = transcript; });
    core::test::drainEvents();
  }

  // Presses the named menu button of a segment row.
  void pressRowButton(qint64 segmentID, const char* name) {
    // A test often writes drafts into the store just before the press. Refreshing the card and
    // draining the queue makes the row show them before its button is clicked.
    view_->panels()->timelineCard().refresh();
    core::test::drainEvents();
    auto* row =
        qobject_cast<TranscriptTimelineRow*>(view_->panels()->timelineCard().list().rowWidget(
            TimelineModel::timelineRowScrollID(segmentID, QStringLiteral("segment"))));
    // A failure here leaves this helper alone, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test with it.
    ASSERT_NE(row, nullptr) << segmentID;
    auto* button = row->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }

  static TranscriptClipModificationDraft draft(TranscriptClipModificationMode mode,
                                               std::optional<QUrl> recording = std::nullopt) {
    TranscriptClipModificationDraft value;
    value.mode = mode;
    value.recordedAudioURL = std::move(recording);
    return value;
  }
};

TEST_F(TranscribeWorkspaceClipRowsTest, TheModifyActionOpensTheSheetInTheRowsModeAndResetsTheView) {
  using Mode = TranscriptClipModificationMode;
  // Row 2 was rewritten by hand and holds a re-record draft; row 3 a re-record draft; row 1
  // nothing.
  store_.setClipModificationDrafts({{2, draft(Mode::rerecord)}, {3, draft(Mode::rerecord)}});
  // Row 2 now has both a manual rewrite and a re-record draft. The rewrite wins and opens the text
  // mode; row 3 opens in its draft's mode, and row 1, with neither, in regenerate.
  store_.setManualTextRewriteSegmentIDs({2});
  struct Case {
    qint64 segment;
    Mode mode;
  };
  auto& screen = view_->screenState();
  for (const Case c : {Case{2, Mode::text}, Case{3, Mode::rerecord}, Case{1, Mode::regenerate}}) {
    SCOPED_TRACE(c.segment);
    // Puts the sheet mode on a value other than the expected one, so that a press that failed to
    // set it could not pass by chance.
    screen.clipModificationSheetMode = Mode::rerecord == c.mode ? Mode::text : Mode::rerecord;
    // Leftovers of a selected suggestion, all three of which the press has to clear, so that the
    // timeline neither marks nor scrolls to rows the sheet is not about.
    screen.timeline.highlightedTimelineSegmentIDs = {1, 3};
    screen.timeline.selectedSuggestionID = QStringLiteral("silence_1");
    screen.timeline.shouldScrollToTimelineHighlight = true;
    ASSERT_NO_FATAL_FAILURE(pressRowButton(c.segment, "row.modify"));
    EXPECT_EQ(screen.clipModificationSheetMode, c.mode);
    EXPECT_EQ(screen.presentedClipModificationSegmentID, c.segment);
    ASSERT_NE(view_->clipModificationSheet(), nullptr);
    EXPECT_EQ(view_->clipModificationSheet()->inputs().initialMode, c.mode);
    EXPECT_TRUE(screen.timeline.highlightedTimelineSegmentIDs.empty());
    EXPECT_FALSE(screen.timeline.selectedSuggestionID);
    EXPECT_FALSE(screen.timeline.shouldScrollToTimelineHighlight);
    // Clearing the ID closes the sheet, and draining lets that finish, so each case starts without
    // one.
    view_->setPresentedClipModificationSegmentID(std::nullopt);
    core::test::drainEvents();
  }
}

// A row with a regenerate or re-record draft previews the repaired clip (with the reference and
// the recording its mode takes), not a cut of the source; the answer lands in the draft.
TEST_F(TranscribeWorkspaceClipRowsTest, ARowsDraftPreviewRepairsItsOwnClip) {
  using Mode = TranscriptClipModificationMode;
  const QUrl recording = QUrl::fromLocalFile(QStringLiteral("/tmp/take.wav"));
  core::JobResponse queued;
  queued.id = QStringLiteral("repair_1");
  queued.status = core::JobStatus::queued;
  // A copy of the queued answer, so both carry the ID "repair_1": the repair request is answered
  // with a queued job, and a later status request finds the same job completed.
  core::JobResponse done = queued;
  done.status = core::JobStatus::completed;
  done.progress = 100;
  core::JobResultResponse result;
  core::TranscriptArtifactResponse artifact;
  artifact.path = QStringLiteral("/tmp/repaired.wav");
  artifact.mediaType = QStringLiteral("audio/wav");
  artifact.duration = 1;
  result.artifact = artifact;
  // Separate from the artifact that holds the repaired audio; its ID is what must turn up in the
  // row's draft at the end.
  core::TranscriptArtifactResponse replacement;
  replacement.id = QStringLiteral("replacement_1");
  result.replacementArtifact = replacement;
  done.result = result;
  fixture_.fake().mediaRepairScript.always(queued);
  fixture_.fake().jobStatusScript.always(done);

  struct Case {
    TranscriptClipModificationDraft draft;
    std::optional<double> referenceEnd;
    std::optional<QString> replacementPath;
  };
  // Regenerate sends a reference from 0 to 10 and no recording. Re-record sends its recording and
  // no reference, and with nothing recorded yet it sends neither but still asks for a repair.
  const Case cases[] = {{draft(Mode::regenerate), 10.0, std::nullopt},
                        {draft(Mode::rerecord, recording), std::nullopt, recording.toLocalFile()},
                        {draft(Mode::rerecord), std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(rawValue(c.draft.mode).toStdString() + (c.replacementPath ? " recorded" : ""));
    // Row 1 is cut too, so a cut preview of row 2 would have something to play.
    auto rows = store_.timelineDrafts();
    rows[1].isRemoved = true;
    store_.setTimelineDrafts(rows);
    // Setting a fresh draft drops the cache key and artifact stored by the pass before; otherwise
    // the wait below could end on an old answer.
    store_.setClipModificationDrafts({{2, c.draft}});
    // Empties the fake's log, so that the size of 1 counts this pass alone.
    fixture_.fake().mediaRepairRequests.clear();
    ASSERT_NO_FATAL_FAILURE(pressRowButton(2, "row.preview"));
    ASSERT_EQ(fixture_.fake().mediaRepairRequests.size(), 1);
    const auto& body = fixture_.fake().mediaRepairRequests.first();
    // Row 2 runs from 1 to 2 and the window is exactly that, with no surrounding audio added. The
    // target text is the row's own.
    EXPECT_EQ(body.windowStart, 1);
    EXPECT_EQ(body.windowEnd, 2);
    EXPECT_EQ(body.targetText, QStringLiteral("three four"));
    EXPECT_EQ(body.referenceStart, c.referenceEnd ? std::optional<double>(0) : std::nullopt);
    EXPECT_EQ(body.referenceEnd, c.referenceEnd);
    EXPECT_EQ(
        body.replacementMedia ? std::optional<QString>(body.replacementMedia->path) : std::nullopt,
        c.replacementPath);
    // The key is made from the segment, mode, text and recording, so finding it in the draft means
    // that the stored preview answers this very request and not one made with other settings.
    const QString key = clipPreviewCacheKey(2, c.draft.mode, QStringLiteral("three four"),
                                            c.draft.recordedAudioURL);
    ASSERT_TRUE(fixture_.settle([&] {
      // Moves the fixture on by 500 ms per attempt, because the first answer is only queued and
      // the result comes with a later status request.
      fixture_.advance(std::chrono::milliseconds(500));
      return store_.clipModificationDrafts().at(2).previewCacheKey == key;
    }));
    const auto& stored = store_.clipModificationDrafts().at(2);
    // Storing the answer must add to the draft and leave the mode and recording the user chose
    // untouched.
    EXPECT_EQ(stored.mode, c.draft.mode);
    EXPECT_EQ(stored.recordedAudioURL, c.draft.recordedAudioURL);
    ASSERT_TRUE(stored.replacementArtifact);
    EXPECT_EQ(stored.replacementArtifact->id, QStringLiteral("replacement_1"));
    EXPECT_NE(fixture_.viewModel().playbackSession().playerTitle(),
              localizedString(QStringLiteral("player.title.cut_preview")));
  }
}

// The source play button over the null audio output: its symbol follows the shared player.
class SourcePlaybackButtonTest : public test::FakeEnginePlaybackTest {
 protected:
  // The WAV is written before the state names it, and the state is set before the view is built,
  // so the source row has its file from the start. The tone lasts 2 seconds, which the playing
  // times in the tests are measured against.
  void SetUp() override {
    source_ = home_.file("talk.wav");
    core::test::writeToneWav(source_, 2.0, 8000);
    auto state = model_->state();
    state.phase = SidecarPhase::running;
    state.selectedTranscriptionSourceURL = QUrl::fromLocalFile(source_);
    model_->setState(state);
    view_ = std::make_unique<TranscribeWorkspaceView>(*model_, store_, WorkspaceActions{});
    view_->resize(1400, 800);
    view_->show();
    core::test::settleEvents();
  }

  // Looked up on every call and not held, so it is the button the row has at that moment. A source
  // must be selected for the row to have one.
  TranscriptionSourcePlaybackButton& button() const {
    return *view_->selectedMediaRow()->playbackButton();
  }

  QString source_;
  TranscribeWorkspaceDraftStore store_;
  std::unique_ptr<TranscribeWorkspaceView> view_;
};

TEST_F(SourcePlaybackButtonTest, APressPlaysAndTheNextPausesTheSymbolFollowing) {
  using namespace std::chrono_literals;
  auto& session = model_->playbackSession();
  EXPECT_EQ(button().objectName(), QStringLiteral("transcribe.source.playPause"));
  EXPECT_EQ(button().symbolName(), QStringLiteral("play.fill"));
  // Named for what a press does, from the start.
  EXPECT_EQ(button().accessibleName(), localizedString(QStringLiteral("speech.action.play")));

  button().click();
  EXPECT_TRUE(session.playbackState().isPlaying());
  EXPECT_EQ(session.currentPlaybackPath(), source_);
  EXPECT_EQ(button().symbolName(), QStringLiteral("pause.fill"));
  EXPECT_EQ(button().accessibleName(), localizedString(QStringLiteral("speech.action.pause")));
  // 300 ms is well inside the 2-second tone, so the next press meets a sound that is still playing
  // and has to pause it.
  playback_.play(300ms);
  button().click();
  EXPECT_FALSE(session.playbackState().isPlaying());
  EXPECT_EQ(button().symbolName(), QStringLiteral("play.fill"));
  // Resumed, then played to its end: the symbol returns by itself.
  button().click();
  EXPECT_EQ(button().symbolName(), QStringLiteral("pause.fill"));
  // About 1.7 seconds are left after the pause, so 3 seconds run past the end. No press follows,
  // and the symbol has to change on the player's own word.
  playback_.play(3s);
  EXPECT_FALSE(session.playbackState().isPlaying());
  EXPECT_EQ(button().symbolName(), QStringLiteral("play.fill"));

  // While a transcription runs the button takes no press.
  auto state = model_->state();
  state.isTranscribing = true;
  model_->setState(state);
  EXPECT_FALSE(button().isEnabled());
  // QAbstractButton::click() does nothing on a disabled button, so the player stays stopped and
  // the symbol does not move.
  button().click();
  EXPECT_FALSE(session.playbackState().isPlaying());
  EXPECT_EQ(button().symbolName(), QStringLiteral("play.fill"));
  EXPECT_EQ(button().objectName(), QStringLiteral("transcribe.source.playPause"));
}

// The clip sheet's held recording: its play button follows the shared player, also when the clip
// plays to its end or another sound takes the player.
TEST_F(SourcePlaybackButtonTest, TheHeldClipsButtonFollowsThePlayer) {
  using namespace std::chrono_literals;
  const QString clip = home_.file("clip.wav");
  core::test::writeToneWav(clip, 1.0, 8000);
  TranscriptClipModificationSheet::Inputs inputs;
  inputs.segment.id = 1;
  inputs.segment.start = 0;
  inputs.segment.end = 1;
  inputs.segment.text = QStringLiteral("Hello");
  // Both modes are set to re-record and a finished recording is passed in, so the sheet opens
  // already holding a clip and nothing has to be recorded.
  inputs.initialMode = TranscriptClipModificationMode::rerecord;
  inputs.selectedMode = TranscriptClipModificationMode::rerecord;
  inputs.recordedAudioURL = QUrl::fromLocalFile(clip);
  inputs.recordedDuration = 1.0;
  // The sheet gets a dismiss callback that does nothing, as the test owns it on the stack and ends
  // it by leaving the scope.
  inputs.dismiss = [] {};
  TranscriptClipModificationSheet sheet(*model_, store_, std::move(inputs));
  sheet.show();
  auto* play = sheet.findChild<PaintedButton*>(QStringLiteral("transcribe.clip.playRecording"));
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->look().systemImage, QStringLiteral("play.fill"));
  play->click();
  EXPECT_EQ(play->look().systemImage, QStringLiteral("pause.fill"));
  // Two seconds go past the end of the 1-second clip, so the button has to return to play without
  // being pressed.
  playback_.play(2s);
  EXPECT_FALSE(model_->playbackSession().playbackState().isPlaying());
  EXPECT_EQ(play->look().systemImage, QStringLiteral("play.fill"));
  // Playing again, then the source's own button takes the player.
  play->click();
  EXPECT_EQ(play->look().systemImage, QStringLiteral("pause.fill"));
  // One player serves both buttons. The source's press replaces the clip's path with its own, and
  // the sheet's button must show play again although a sound is playing, because it is no longer
  // its clip.
  button().click();
  EXPECT_EQ(model_->playbackSession().currentPlaybackPath(), source_);
  EXPECT_EQ(play->look().systemImage, QStringLiteral("play.fill"));
}

}  // namespace
}  // namespace ondara::app
