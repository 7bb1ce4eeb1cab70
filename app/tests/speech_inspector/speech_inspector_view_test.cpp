// The speech inspector panel over a scripted engine: the tab reactions and history requests, the
// role deletion alert, the two-step history removal, the voice library hand-off and the role
// name field.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>
#include <QWindow>

#include "app/new_voice/new_voice_chooser_overlay.hpp"
#include "app/speech_inspector/generations_tab.hpp"
#include "app/speech_inspector/language_controls.hpp"
#include "app/speech_inspector/model_voice_selection_view.hpp"
#include "app/speech_inspector/role_voice_controls.hpp"
#include "app/speech_inspector/settings_tab.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "speech_inspector/kept_controls.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using Tab = InspectorView::SpeechInspectorTab;

// Builds the smallest entry a history row can be drawn from. The id is reused so a test can tell
// entries apart: "h1" gets the text "Text of h1" and the artifact id "art_h1". No audio path and
// no creation time are set here; tests that play, reuse or lay out the row add what they need to
// the returned value.
core::SpeechHistoryEntry historyEntry(const QString& id, const QString& updatedAt) {
  core::SpeechHistoryEntry entry;
  entry.id = id;
  entry.inputText = QStringLiteral("Text of ") + id;
  entry.modelID = QStringLiteral("kokoro");
  entry.voiceDisplayName = QStringLiteral("Heart");
  entry.updatedAt = updatedAt;
  // The artifact gets an id but no path, which is what makes the row built from this entry unable
  // to play until a test sets `artifact.path`.
  entry.artifact.id = QStringLiteral("art_") + id;
  return entry;
}

// Entry "h1" with half a second of audio in `folder`.
core::SpeechHistoryEntry entryWithAudio(const QTemporaryDir& folder) {
  // One second later than the 10:00:00 that the playback test gives its "h2", so this entry is the
  // newer of the two when they share a page.
  core::SpeechHistoryEntry entry = historyEntry(QStringLiteral("h1"), "2026-01-02T10:00:01Z");
  entry.artifact.path = folder.filePath(QStringLiteral("h1.wav"));
  // The file is really written, because the tests press play on it. QTemporaryDir removes its
  // directory when it is destroyed, so the folder has to be declared in the test body and outlive
  // every use of the returned entry.
  core::test::writeToneWav(*entry.artifact.path, 0.5);
  return entry;
}

// Wraps entries as the fake engine's answer to one history request. Leaving the cursor out gives a
// page with nothing to continue from; tests of paging pass `hasMore` as true together with
// "cursor-2" and then look for that same cursor in the following request.
core::SpeechHistoryPage page(QList<core::SpeechHistoryEntry> entries, bool hasMore,
                             std::optional<QString> cursor = std::nullopt) {
  core::SpeechHistoryPage result;
  result.entries = std::move(entries);
  result.hasMore = hasMore;
  result.nextCursor = std::move(cursor);
  return result;
}

// The speaker is initialised by position, so the order of these five values has to match the
// fields of `core::SpeechScriptSpeaker`. The result has no voice chosen; tests that need one set
// `voiceID` (a runtime voice) or `voiceAssetID` (a library asset) on the returned value.
core::SpeechScriptSpeaker speaker(const QString& id, const QString& name) {
  return {id, name, QStringLiteral("character"), QStringLiteral("default"), std::nullopt};
}

// The role row of speaker `id` in `view`, or null.
QWidget* roleRow(QWidget& view, const QString& id) {
  // Rows are matched by their "speakerID" property, since they all share one object name. The
  // search runs afresh at each call, so a caller that asks again after a state change gets the
  // current row and not one that a rebuild has replaced.
  for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("roleRow"))) {
    if (row->property("speakerID").toString() == id) return row;
  }
  return nullptr;
}

// Holds one inspector over a view model whose engine is a fake. The view is created by the first
// call of `inspector()` and not in a constructor, so a test can first put state in place with
// `change()` and queue scripted answers, and then see how the view starts from them.
class InspectorViewTest : public ::testing::Test {
 protected:
  // Returns the one view of the test, creating it on the first call. The arguments count only on
  // that call: a later `inspector(false)` would still hand back the view made before. Tests that
  // need another mode or no generations tab therefore pass it the first time, or use the view's
  // setters afterwards.
  InspectorView& inspector(bool allowsGenerations = true,
                           std::optional<QString> mode = QStringLiteral("single")) {
    if (!view_) {
      InspectorView::Inputs inputs;
      inputs.allowsGenerationsTab = allowsGenerations;
      inputs.speechHistorySourceMode = std::move(mode);
      // The hand-off is only recorded. No voice library opens, and a test reads the ids in
      // `openedRoles_` to see which role's button asked and in what order.
      inputs.openVoiceLibraryForSpeechRole = [this](const QString& id) { openedRoles_ << id; };
      view_ = std::make_unique<InspectorView>(fixture_.viewModel(), modal_, std::move(inputs));
      // The size matters to the paging tests: two history rows fit into 700 points of height,
      // while twelve do not, and the next page is asked for only when the last loaded row is in
      // view.
      view_->resize(380, 700);
      view_->show();
      // Showing only posts the layout and show work; running the event loop here means the caller
      // gets a view whose widgets already have their geometry.
      fixture_.spin();
    }
    return *view_;
  }

  // Edits a copy of the whole display state, hands it back in one `setState` and then runs the
  // event loop, so that the view has reacted by the time the caller checks it. Several fields
  // changed in one lambda reach the view as one change. Pointers to rows found before the call may
  // be stale after it.
  void change(const std::function<void(core::SidecarDisplayState&)>& apply) {
    core::SidecarDisplayState state = fixture_.viewModel().state();
    apply(state);
    fixture_.viewModel().setState(std::move(state));
    fixture_.spin();
  }

  // Returns the fake engine's own list and not a copy, so it grows as the view asks. To test for a
  // further request, keep `requests().size()` in a variable before the action and compare with it
  // afterwards.
  const QList<core::test::FakeSidecar::SpeechHistoryRequest>& requests() {
    return fixture_.fake().speechHistoryRequests;
  }

  // The view is built over this fixture's view model and over `modal_`. Members are destroyed in
  // reverse order of declaration, so both have to stay declared above `view_` to outlive it.
  test::UiFixture fixture_;
  ModalPresentationState modal_;
  std::unique_ptr<InspectorView> view_;
  // The roles whose voice the inspector asked the voice library for, in order.
  QStringList openedRoles_;
};

// A settings section's body enters moving down from its top edge as it fades in and ends in
// place; closing it leaves a picture that goes the same way back.
TEST_F(InspectorViewTest, ASectionBodyEntersFromItsTopEdge) {
  // The test looks at the body halfway through its movement, so animations have to run here. The
  // object keeps them on until the test ends.
  const ScopedAnimations on(true);
  InspectorView& view = inspector();
  auto* header = view.findChild<InspectorSectionHeader*>(QStringLiteral("preprocessingHeader"));
  auto* body = view.findChild<QWidget*>(QStringLiteral("preprocessingBody"));
  ASSERT_NE(header, nullptr);
  ASSERT_NE(body, nullptr);
  ASSERT_TRUE(body->isHidden());
  header->click();
  fixture_.spin();
  ASSERT_TRUE(body->isVisible());
  EXPECT_GT(body->height(), 0);
  // A negative offset means the body still sits above its resting place. The check comes before
  // `finishAnimations`, since at the end of the movement the offset is 0 and nothing would be left
  // to see.
  EXPECT_LT(slideEntranceOffset(*body), 0);
  finishAnimations(view);
  EXPECT_EQ(slideEntranceOffset(*body), 0);
  header->click();
  fixture_.spin();
  // Closing hides the real body at once. What still moves on the screen is a separate picture
  // widget, so the body can already be hidden while the section visibly closes.
  EXPECT_TRUE(body->isHidden());
  // A QPointer turns null when its widget is destroyed, which lets the last line prove that the
  // picture is really gone and not merely hidden.
  QPointer<QWidget> picture = view.findChild<QWidget*>(QStringLiteral("speechSlidingPicture"));
  ASSERT_FALSE(picture.isNull());
  finishAnimations(view);
  // A widget released with `deleteLater()` lives on until its DeferredDelete event is delivered.
  // Sending those events by hand settles the matter here instead of depending on when an event
  // loop gets to them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(picture.isNull());
}

// Opening and closing a section moves its card's height over the same 0.16 s, eased, and the
// card below moves with it.
TEST_F(InspectorViewTest, ASectionsCardGrowsAndShrinksWithItsBody) {
  const ScopedAnimations on(true);
  InspectorView& view = inspector();
  auto* header = view.findChild<InspectorSectionHeader*>(QStringLiteral("preprocessingHeader"));
  auto* card = view.findChild<QWidget*>(QStringLiteral("preprocessingCard"));
  auto* parametersHeader =
      view.findChild<InspectorSectionHeader*>(QStringLiteral("parametersHeader"));
  auto* parametersCard = view.findChild<QWidget*>(QStringLiteral("parametersCard"));
  ASSERT_TRUE(header && card && parametersHeader && parametersCard);
  // The lookup stops at the direct children, so a card answers only for its own height animation
  // and not for one that belongs to something nested inside it. It gives null when no animation
  // exists, which the callers assert against.
  const auto heightAnimation = [](QWidget* of) {
    return of->findChild<QVariantAnimation*>(QStringLiteral("sectionHeightAnimation"),
                                             Qt::FindDirectChildrenOnly);
  };
  // Finishing the animation sets the final height, and running the event loop afterwards lets the
  // surrounding layout place the cards for it. Reading positions without the second step could
  // still give the old ones.
  const auto settle = [&] {
    finishAnimations(view);
    fixture_.spin();
  };

  // Measured before the first press: it is both the height the opening must start from and the one
  // the closing must come back to.
  const int closed = card->height();
  header->click();
  // The card starts from its closed height and reaches the open one through the heights between.
  EXPECT_EQ(card->maximumHeight(), closed);
  QVariantAnimation* growing = heightAnimation(card);
  ASSERT_NE(growing, nullptr);
  EXPECT_EQ(growing->duration(), motion::stateChange);
  // The open height is taken from the animation's end value, because the card has not reached it
  // yet and it depends on the fonts and texts in use.
  const int open = growing->endValue().toInt();
  EXPECT_GT(open, closed);
  // Setting the time by hand puts the animation at its half without any waiting. The movement is
  // eased, so the height there need not be the middle of the two ends; the checks only ask that it
  // lies strictly between them.
  growing->setCurrentTime(motion::stateChange / 2);
  EXPECT_GT(card->height(), closed);
  EXPECT_LT(card->height(), open);
  settle();
  EXPECT_EQ(card->height(), open);
  EXPECT_EQ(card->maximumHeight(), QWIDGETSIZE_MAX) << "the card is free again at the end";

  header->click();
  // As the body is hidden at once, the card's contents would already fit a smaller height. The
  // minimum held at the open height is what keeps the card from jumping before the shrinking
  // starts.
  EXPECT_EQ(card->minimumHeight(), open) << "the card keeps its height as the body leaves";
  settle();
  EXPECT_EQ(card->height(), closed);

  // The card below follows the one above as it opens.
  const int below = card->y();
  // The parameters card lies above the preprocessing card, so opening it has to push the latter
  // down. `card` is closed again at this point, and its position is all that is watched from here
  // on.
  parametersHeader->click();
  QVariantAnimation* above = heightAnimation(parametersCard);
  ASSERT_NE(above, nullptr);
  above->setCurrentTime(motion::stateChange / 2);
  // The animation changes only the height of the upper card. The lower one moves when the layout
  // runs, which takes a pass of the event loop.
  fixture_.spin();
  const int halfway = card->y();
  settle();
  // Widget coordinates grow downwards, so a card that is being pushed down passes through a larger
  // `y` at the half and a still larger one at the end.
  EXPECT_GT(halfway, below);
  EXPECT_LT(halfway, card->y());
}

// The view remembers that it has asked for the current source mode. This test walks through the
// cases: no request on the settings tab, one on the first opening, none on reopening, and one more
// when the tab opens after the mode has changed.
TEST_F(InspectorViewTest, OpeningTheGenerationsTabAsksOncePerSourceMode) {
  InspectorView& view = inspector();
  // The settings tab is the one shown first, and it needs no history.
  EXPECT_TRUE(requests().isEmpty());
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  ASSERT_EQ(requests().size(), 1);
  // The first page is asked for with a limit of twelve entries and without a cursor; the cursor is
  // what tells a request for a later page from this one.
  EXPECT_EQ(requests()[0].limit, 12);
  EXPECT_EQ(requests()[0].sourceMode, QStringLiteral("single"));
  EXPECT_FALSE(requests()[0].cursor);
  view.setSpeechInspectorTab(Tab::settings);
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  // Going to the settings and back with the same mode adds no request, so switching tabs does not
  // load the list again.
  EXPECT_EQ(requests().size(), 1);
  // A new mode while the settings tab is open asks nothing until the tab opens again.
  view.setSpeechInspectorTab(Tab::settings);
  view.setSpeechHistorySourceMode(QStringLiteral("script"));
  fixture_.spin();
  // The new mode is only noted while the list is out of sight. The request for it goes out with
  // the next opening below, and carries "script".
  EXPECT_EQ(requests().size(), 1);
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  ASSERT_EQ(requests().size(), 2);
  EXPECT_EQ(requests()[1].sourceMode, QStringLiteral("script"));
}

// The generations tab builds its rows again in the tones of a new appearance.
TEST_F(InspectorViewTest, TheGenerationsTabTakesTheTonesOfANewAppearance) {
  test::StoredAppearance light(AppAppearanceMode::light);
  core::test::drainEvents();
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  // The hint is looked up with no page loading, whatever the fake engine has answered by now.
  change([](core::SidecarDisplayState& state) { state.isLoadingSpeechHistoryPage = false; });
  // Finds the hint again at each call, because its row is built anew for a new appearance and an
  // old pointer could be left dangling. Without a hint it returns an invalid colour, which fails
  // the comparison instead of crashing the test.
  const auto hintColor = [&view] {
    auto* hint = view.findChild<QLabel*>(QStringLiteral("emptyGenerationsHint"));
    return hint ? hint->palette().color(QPalette::WindowText) : QColor();
  };
  EXPECT_EQ(hintColor(), tones::secondaryText(ColorScheme::light));
  {
    test::StoredAppearance dark(AppAppearanceMode::dark);
    fixture_.spin();
    EXPECT_EQ(hintColor(), tones::secondaryText(ColorScheme::dark));
  }
}

// A change of look restyles the generation rows in place: their buttons stay the same objects,
// the tab keeps its scroll position, and the rows show the new tones and accent.
TEST_F(InspectorViewTest, TheGenerationRowsLiveThroughAChangeOfLook) {
  test::StoredAppearance light(AppAppearanceMode::light);
  core::test::drainEvents();
  QList<core::SpeechHistoryEntry> entries;
  // The times count down with the index, from 10:00:09 for "h0" to 10:00:02 for "h7", so the page
  // is ordered newest first. The offset from 9 keeps the seconds at one digit, which the fixed "0"
  // in the pattern relies on; more than ten entries would break it.
  for (int i = 0; i < 8; ++i) {
    entries << historyEntry(QStringLiteral("h%1").arg(i),
                            QStringLiteral("2026-01-02T10:00:0%1Z").arg(9 - i));
    entries.last().createdAt = QStringLiteral("2026-01-02T09:00:00Z");
  }
  // The answer has to be queued before the tab opens, since opening it sends the request.
  // `hasMore` is false, so no paging request disturbs the rows while the test compares them.
  fixture_.fake().speechHistoryScript.pushValue(page(entries, false));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fixture_.viewModel().state().recentSpeechHistory.size() == 8; }));
  fixture_.spin();
  auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("inspectorScroll"));
  ASSERT_NE(scroll, nullptr);
  // Takes note of the row controls and the scroll position before the look changes. Created any
  // later, it would compare the new look with itself.
  const test::KeptControls kept(view, *scroll->verticalScrollBar());

  test::StoredAppearance dark(AppAppearanceMode::dark);
  fixture_.spin();
  // Checked right after the change and before the colours: the rows must have taken the new look
  // without being replaced.
  kept.expectKept();
  auto* title = view.findChild<QLabel*>(QStringLiteral("rowTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->palette().color(QPalette::WindowText), tones::strongText(ColorScheme::dark));
  auto* time = view.findChild<QLabel*>(QStringLiteral("rowTime"));
  ASSERT_NE(time, nullptr);
  // The tertiary ink: white at 25 %.
  EXPECT_EQ(time->palette().color(QPalette::WindowText), tones::ink(ColorScheme::dark, 0.26, 0.25));
  auto* play = view.findChild<QWidget*>(QStringLiteral("historyPlayback"));
  ASSERT_NE(play, nullptr);
  // The accent can differ from one setup to another, so the fill is compared with the accent in
  // use now and not with a fixed colour.
  EXPECT_EQ(play->property("fill").value<QColor>(), currentAccentColor());
}

// The cards scroll under a scroller that floats over them: the cards keep the whole width.
TEST_F(InspectorViewTest, TheScrollerFloatsOverTheCards) {
  InspectorView& view = inspector();
  // The view is made this low so that the settings do not fit and the scroll bar has to show; the
  // test says nothing if there is nothing to scroll.
  view.resize(380, 300);
  fixture_.spin();
  auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("inspectorScroll"));
  ASSERT_NE(scroll, nullptr);
  ASSERT_TRUE(scroll->verticalScrollBar()->isVisible()) << "the settings overflow 300 points";
  // An ordinary scroll bar takes its width away from the viewport. Equal widths of the scroll
  // area, its viewport and its content show that this one takes none, so the cards do not narrow
  // when it appears.
  EXPECT_EQ(scroll->viewport()->width(), scroll->width());
  EXPECT_EQ(scroll->widget()->width(), scroll->width());
  EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// The settings cards' texts take the tones of a new appearance: the preprocessing descriptions
// and the secondary no-parameters text.
TEST_F(InspectorViewTest, TheSettingsTextsTakeTheTonesOfANewAppearance) {
  test::StoredAppearance light(AppAppearanceMode::light);
  core::test::drainEvents();
  InspectorView& view = inspector();
  // Both labels are found once and used on both sides of the change. These texts are recoloured in
  // place, unlike the empty hint of the generations tab, which is looked up again each time.
  auto* description = view.findChild<QLabel*>(QStringLiteral("preprocessingDescription"));
  auto* fallback = view.findChild<QLabel*>(QStringLiteral("parametersFallback"));
  ASSERT_NE(description, nullptr);
  ASSERT_NE(fallback, nullptr);
  // The tertiary ink: black at 26 % (light), white at 25 % (dark).
  EXPECT_EQ(description->palette().color(QPalette::WindowText),
            tones::ink(ColorScheme::light, 0.26, 0.25));
  EXPECT_EQ(fallback->palette().color(QPalette::WindowText),
            tones::secondaryText(ColorScheme::light));
  {
    // The dark setting is held in an inner scope within the light one, and events are drained so
    // that the change has reached the labels before their palettes are read.
    test::StoredAppearance dark(AppAppearanceMode::dark);
    core::test::drainEvents();
    EXPECT_EQ(description->palette().color(QPalette::WindowText),
              tones::ink(ColorScheme::dark, 0.26, 0.25));
    EXPECT_EQ(fallback->palette().color(QPalette::WindowText),
              tones::secondaryText(ColorScheme::dark));
  }
}

// Pictures of the settings tab with both cards open, and of the generations tab with a running
// and a finished item, in the light and the dark appearance.
TEST_F(InspectorViewTest, PicturesOfBothTabsInBothAppearances) {
  // Sets up everything the pictures show in one change before the view exists: a model with two
  // controls, so that the parameters card has rows, a voice for it, one running queue item and one
  // finished history entry.
  change([](core::SidecarDisplayState& state) {
    core::TTSModelOption kokoro = core::test::speechModel(
        QStringLiteral("kokoro"), core::ModelStatus::available, {QStringLiteral("en")});
    // One control has a long localised label and the other the short "Speed". The short one is
    // what the check of the tip's position needs, as its title leaves room in the column.
    core::SpeechControlOption temperature;
    temperature.id = QStringLiteral("temperature");
    temperature.label = QStringLiteral("speech.control.label.temp");
    temperature.minValue = 0;
    temperature.maxValue = 1;
    temperature.note = QStringLiteral("speech.tip.temperature.default");
    core::SpeechControlOption speed;
    speed.id = QStringLiteral("speed");
    speed.label = QStringLiteral("Speed");
    speed.minValue = 0.5;
    speed.maxValue = 2;
    speed.note = QStringLiteral("speech.tip.temperature.default");
    kokoro.speechControls = {temperature, speed};
    state.models = {kokoro};
    state.selectedModelID = QStringLiteral("kokoro");
    state.voiceAssets = {core::test::presetVoice(QStringLiteral("heart"),
                                                 {QStringLiteral("kokoro")},
                                                 QStringLiteral("af_heart"), QStringLiteral("en"))};
    core::SpeechGenerationQueueItem running;
    running.id = QStringLiteral("q1");
    running.status = core::SpeechGenerationQueueStatus::generating;
    running.request.input = QStringLiteral("A sentence being spoken right now.");
    running.request.voiceDisplayName = QStringLiteral("Heart");
    running.request.modelID = QStringLiteral("kokoro");
    running.progress = 40;
    // The running item is dated now, so its row is drawn as work in progress at the present
    // moment. Its times differ from run to run, which the pictures will show.
    running.createdAt = QDateTime::currentDateTimeUtc();
    running.updatedAt = running.createdAt;
    state.speechGenerationQueue = {running};
    state.recentSpeechHistory = {historyEntry(QStringLiteral("h1"), "2026-01-02T10:00:01.000Z")};
  });
  InspectorView& view = inspector();
  view.resize(380, 900);
  // The sections start closed. They are opened through `setCollapsed` and the event loop runs once
  // after both, so the geometry below is that of the fully open cards.
  for (const char* header : {"parametersHeader", "preprocessingHeader"}) {
    auto* button = view.findChild<InspectorSectionHeader*>(QString::fromLatin1(header));
    ASSERT_NE(button, nullptr) << header;
    button->setCollapsed(false);
  }
  fixture_.spin();
  // The tip's mark follows a short title in its column; it does not sit at the column's end.
  auto* speedRow = view.findChild<QWidget*>(QStringLiteral("controlRow:speed"));
  ASSERT_TRUE(speedRow);
  auto* title = speedRow->findChild<QLabel*>(QStringLiteral("controlTitle"));
  auto* tip = speedRow->findChild<QWidget*>(QStringLiteral("controlTip"));
  ASSERT_TRUE(title);
  ASSERT_TRUE(tip);
  // `QRect::right()` is the last pixel inside, so one is added to reach the edge, and 4 more are
  // the gap. A title at 0 with a width of 40 has its right at 39 and puts the tip at 44.
  EXPECT_EQ(tip->x(), title->geometry().right() + 1 + 4);
  // Some space has to remain to the right of the tip. If the title were stretched over the column,
  // the tip would be pushed to its end and this would fail.
  EXPECT_LT(tip->geometry().right() + 1, tip->parentWidget()->width());
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    // Lives for one turn of the loop, so each pair of pictures is taken under its own appearance.
    // The events are drained before the first picture so that it does not show the old tones.
    test::StoredAppearance appearance(mode);
    core::test::drainEvents();
    const QString name =
        mode == AppAppearanceMode::light ? QStringLiteral("light") : QStringLiteral("dark");
    view.setSpeechInspectorTab(Tab::settings);
    fixture_.spin();
    // The appearance is part of the file name, as in "inspector_settings_light.png", so the four
    // pictures do not overwrite one another.
    test::keepPicture(view, QStringLiteral("inspector_settings_") + name + QStringLiteral(".png"));
    view.setSpeechInspectorTab(Tab::generations);
    fixture_.spin();
    test::keepPicture(view,
                      QStringLiteral("inspector_generations_") + name + QStringLiteral(".png"));
  }
}

// With the list in sight a new source mode is fetched at once, unlike on the settings tab, where
// it waits. The count has to be exactly two: one for the opening and one for the change, both
// without leaving the tab.
TEST_F(InspectorViewTest, SwitchingToScriptWithTheGenerationsTabOpenRefreshesOnceAndKeepsTheTab) {
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  ASSERT_EQ(requests().size(), 1);
  view.setSpeechHistorySourceMode(QStringLiteral("script"));
  fixture_.spin();
  EXPECT_EQ(view.speechInspectorTab(), Tab::generations);
  ASSERT_EQ(requests().size(), 2);
  EXPECT_EQ(requests()[1].sourceMode, QStringLiteral("script"));
}

// Without the generations tab every way into it has to stay shut: choosing it, and the switch a
// new result causes elsewhere. The source mode is also left out here, and no history request may
// go out at all.
TEST_F(InspectorViewTest, AudiobookModeForcesTheSettingsTab) {
  InspectorView& view = inspector(false, std::nullopt);
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  // The setter is called with a tab that is not allowed; the view keeps the settings tab instead
  // of showing a tab that the host has turned off.
  EXPECT_EQ(view.speechInspectorTab(), Tab::settings);
  EXPECT_TRUE(requests().isEmpty());
  // A new result neither switches tabs nor asks for history.
  change([](core::SidecarDisplayState& state) {
    // The result is built by position, with the artifact as the seventh argument. Its id "art_new"
    // makes it differ from the empty result before, which is what would bring the generations tab
    // forward if that tab were allowed.
    core::SpeechResult result(
        {}, {}, {}, {}, {}, {},
        core::ArtifactSnapshot{QStringLiteral("art_new"), {}, {}, {}, {}, {}, {}}, {});
    state.lastSpeechGeneration = result;
  });
  EXPECT_EQ(view.speechInspectorTab(), Tab::settings);
  EXPECT_TRUE(requests().isEmpty());
  // The generations tab turning off brings the settings tab back.
  view.setAllowsGenerationsTab(true);
  view.setSpeechInspectorTab(Tab::generations);
  // Turning the tab off while it is shown must not leave the view on it. The check follows
  // directly, with no event loop in between, so the switch has to happen inside the setter.
  view.setAllowsGenerationsTab(false);
  EXPECT_EQ(view.speechInspectorTab(), Tab::settings);
}

// A finished generation brings its list forward by itself. Both the new result and the opened tab
// are reasons to load the list, yet the two together may send only one request.
TEST_F(InspectorViewTest, ANewResultSwitchesToGenerationsAndRefreshesOnce) {
  InspectorView& view = inspector();
  change([](core::SidecarDisplayState& state) {
    // This result is told from the empty state by its request id alone, "req_1"; its artifact is
    // empty. Together with the audiobook test, where only the artifact id is set, both forms of a
    // new result are used.
    core::SpeechResult result({}, QStringLiteral("req_1"), {}, {}, {}, {}, core::ArtifactSnapshot{},
                              {});
    state.lastSpeechGeneration = result;
  });
  EXPECT_EQ(view.speechInspectorTab(), Tab::generations);
  EXPECT_EQ(requests().size(), 1);
  // Cleared again: nothing.
  change([](core::SidecarDisplayState& state) { state.lastSpeechGeneration.reset(); });
  // Losing the result is a change too, but not a new result, so the count stays at one.
  EXPECT_EQ(requests().size(), 1);
}

// A failed first page leaves the list empty: reopening the tab does not ask again, the next
// direct refresh (here a new source mode while the tab shows) does.
TEST_F(InspectorViewTest, AFailedFirstPageWaitsForTheNextDirectRefresh) {
  // Scripted answers are used up in order, so the failure queued here meets the very first
  // request, the one that opening the tab sends.
  fixture_.fake().speechHistoryScript.pushFailure(
      core::SidecarUserError(QStringLiteral("history_unavailable"), QStringLiteral("No history."),
                             std::nullopt, std::nullopt));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(
      fixture_.settle([&] { return !fixture_.viewModel().state().isLoadingSpeechHistoryPage; }));
  fixture_.spin();
  // The mark that the tab has asked stays set after the failure. It is the reason why reopening
  // the tab sends nothing, even though the list is still empty.
  EXPECT_TRUE(view.hasRequestedSpeechHistoryForGenerationsTab());
  EXPECT_TRUE(fixture_.viewModel().state().recentSpeechHistory.isEmpty());
  view.setSpeechInspectorTab(Tab::settings);
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  EXPECT_EQ(requests().size(), 1);
  view.setSpeechHistorySourceMode(QStringLiteral("script"));
  // The second request needs no new opening of the tab: a new source mode asks directly while the
  // list is shown, whatever became of the request before it.
  ASSERT_TRUE(fixture_.settle([&] { return requests().size() == 2; }));
  EXPECT_EQ(requests()[1].sourceMode, QStringLiteral("script"));
}

// Two rows fit into the view, so the last loaded one is visible as soon as the first page is
// drawn, and the request for the next page follows without any scrolling.
TEST_F(InspectorViewTest, TheLastLoadedRowComingIntoViewAsksForTheNextPage) {
  fixture_.fake().speechHistoryScript.pushValue(
      page({historyEntry(QStringLiteral("h1"), QStringLiteral("2026-01-02T10:00:00Z")),
            historyEntry(QStringLiteral("h2"), QStringLiteral("2026-01-01T10:00:00Z"))},
           true, QStringLiteral("cursor-2")));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  // Waits for two requests or more, since what is checked is the second one. It has to carry the
  // cursor that came with the first page and keep the same source mode, or the pages would not
  // belong to one list.
  ASSERT_TRUE(fixture_.settle([&] { return requests().size() >= 2; }));
  EXPECT_EQ(requests()[1].cursor, QStringLiteral("cursor-2"));
  EXPECT_EQ(requests()[1].sourceMode, QStringLiteral("single"));
}

// With twelve rows the last loaded one starts below the view: the next page waits for it to be
// scrolled to.
TEST_F(InspectorViewTest, TheNextPageWaitsForTheLastLoadedRowToScrollIntoView) {
  QList<core::SpeechHistoryEntry> entries;
  // Twelve entries from 10:59 for "h0" down to 10:48 for "h11", minutes padded to two digits.
  // Newest first, "h11" is the last loaded entry, the one whose row decides about the next page.
  for (int i = 0; i < 12; ++i) {
    entries << historyEntry(
        QStringLiteral("h%1").arg(i),
        QStringLiteral("2026-01-02T10:%1:00Z").arg(59 - i, 2, 10, QLatin1Char('0')));
  }
  fixture_.fake().speechHistoryScript.pushValue(page(entries, true, QStringLiteral("cursor-2")));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fixture_.viewModel().state().recentSpeechHistory.size() == 12; }));
  auto* tab = view.findChild<SpeechGenerationsTab*>();
  ASSERT_TRUE(tab);
  auto* scroll = view.findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  QWidget* last = nullptr;
  // The row is null until the tab has built it, so the lambda both waits for it and keeps it. Row
  // ids are made of the kind and the record's id: "history:" and "h11" here, "queue:" for queue
  // items.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (last = tab->row(QStringLiteral("history:h11"))); }, 2000));
  // A range above 0 means that the content has been laid out and is taller than the view. Before
  // that, the position checked next would say nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }, 2000));
  // The row's rectangle is moved into the coordinates of the viewport and compared with the
  // visible part. Without this precondition the test could pass for the wrong reason, with the row
  // in view from the start.
  ASSERT_FALSE(QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size())
                   .intersects(scroll->viewport()->rect()))
      << "the last row must start out of view";
  // Waiting for a request that must not come: the rows' layout and paging checks run meanwhile.
  QTest::qWait(300);
  // Still only the request for the first page, though it said that there is more.
  EXPECT_EQ(requests().size(), 1);
  // Going to the very end brings the last row into view, and that is all that may set off the
  // request.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  ASSERT_TRUE(fixture_.settle([&] { return requests().size() >= 2; }));
  EXPECT_EQ(requests()[1].cursor, QStringLiteral("cursor-2"));
}

// Twelve rows with the view at the top: a view grown until they all fit brings the last loaded row
// into view without any scrolling, and the next page is asked for once (it fails, and the row
// staying in view while the view keeps changing asks for nothing more).
TEST_F(InspectorViewTest, AViewGrownUntilTheLastRowFitsAsksForTheNextPageOnce) {
  QList<core::SpeechHistoryEntry> entries;
  for (int i = 0; i < 12; ++i) {
    entries << historyEntry(
        QStringLiteral("h%1").arg(i),
        QStringLiteral("2026-01-02T10:%1:00Z").arg(59 - i, 2, 10, QLatin1Char('0')));
  }
  fixture_.fake().speechHistoryScript.pushValue(page(entries, true, QStringLiteral("cursor-2")));
  // The second answer is a failure on purpose. It leaves the same twelve rows and the same last
  // entry in view, so a view that asked again on every check would now send a third request.
  fixture_.fake().speechHistoryScript.pushFailure(
      core::SidecarUserError(QStringLiteral("history_unavailable"), QStringLiteral("No history."),
                             std::nullopt, std::nullopt));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fixture_.viewModel().state().recentSpeechHistory.size() == 12; }));
  // The tab and the scroll bar are kept as pointers across the page's arrival and all the
  // resizing, while the row is looked up by its id each time.
  auto* tab = view.findChild<SpeechGenerationsTab*>();
  ASSERT_TRUE(tab);
  auto* scroll = view.findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return tab->row(QStringLiteral("history:h11")) && bar->maximum() > 0; }, 2000));
  // Nothing has been scrolled, and nothing will be: the row can come into view only through the
  // growing height.
  ASSERT_EQ(bar->value(), 0);
  // Waiting for a request that must not come: the last row is below the view.
  QTest::qWait(300);
  ASSERT_EQ(requests().size(), 1);
  // Grown in steps, as a window edge is dragged, until nothing is left to scroll.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The lambda is tried again and again with events handled in between, and each try adds
        // 200 points while something is left to scroll. Growth stops as soon as the range is 0,
        // which is when the last row fits.
        if (bar->maximum() > 0) view.resize(view.width(), view.height() + 200);
        return bar->maximum() == 0;
      },
      5000));
  ASSERT_TRUE(fixture_.settle([&] { return requests().size() >= 2; }));
  EXPECT_EQ(requests()[1].cursor, QStringLiteral("cursor-2"));
  // The failed request has to be over before the next resize, otherwise a missing third request
  // could be due to the page still loading.
  ASSERT_TRUE(
      fixture_.settle([&] { return !fixture_.viewModel().state().isLoadingSpeechHistoryPage; }));
  // Waiting for requests that must not come: the failed page's rebuild and a further resize
  // check the row that stays in view.
  view.resize(view.width(), view.height() + 100);
  QTest::qWait(300);
  // Neither the failure nor the extra 100 points of height has asked again: a cursor that was
  // tried is not tried again merely because its row is still visible.
  EXPECT_EQ(requests().size(), 2);
}

// The last loaded entry hidden by the failed queue item that matches it has no row, so no next
// page is asked for (the row above it is not the last loaded one) until the item goes.
TEST_F(InspectorViewTest, ALastEntryHiddenByItsQueueItemAsksForNoPageUntilItShows) {
  // The item points to history entry "h2" through `historyID`. As long as it is in the queue, the
  // failed item stands for that entry and the list leaves the entry's own row out.
  core::SpeechGenerationQueueItem failed;
  failed.id = QStringLiteral("bad");
  failed.status = core::SpeechGenerationQueueStatus::failed;
  failed.historyID = QStringLiteral("h2");
  failed.request.input = QStringLiteral("Text");
  failed.createdAt = QDateTime::fromSecsSinceEpoch(1'767'261'600, Qt::UTC);
  failed.updatedAt = failed.createdAt;
  // The queue is filled before the view exists, so the entry is hidden from the moment the page
  // arrives and its row never shows first.
  change([&](core::SidecarDisplayState& state) { state.speechGenerationQueue = {failed}; });
  fixture_.fake().speechHistoryScript.pushValue(
      page({historyEntry(QStringLiteral("h1"), QStringLiteral("2026-01-02T10:00:00Z")),
            historyEntry(QStringLiteral("h2"), QStringLiteral("2026-01-01T10:00:00Z"))},
           true, QStringLiteral("cursor-2")));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fixture_.viewModel().state().recentSpeechHistory.size() == 2; }));
  auto* tab = view.findChild<SpeechGenerationsTab*>();
  ASSERT_TRUE(tab);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->row(QStringLiteral("history:h1")); }, 2000));
  // The page holds two entries but only "h1" has a row. "h1" is visible, yet it is not the last
  // loaded entry, so its being in view must not ask for more.
  EXPECT_FALSE(tab->row(QStringLiteral("history:h2")));
  // Waiting for a request that must not come: the rows in view are checked meanwhile.
  QTest::qWait(300);
  EXPECT_EQ(requests().size(), 1);
  // With the item gone, "h2" gets its row. It fits into the view at once, and the next page is
  // asked for with the cursor kept since the first one.
  change([](core::SidecarDisplayState& state) { state.speechGenerationQueue.clear(); });
  ASSERT_TRUE(fixture_.settle([&] { return requests().size() >= 2; }));
  EXPECT_EQ(requests()[1].cursor, QStringLiteral("cursor-2"));
}

// The source mode filters the queue rows even while a history page is loading, when the first
// page the switch asks for is refused and nothing else changes.
TEST_F(InspectorViewTest, SwitchingModeWhileAPageLoadsFiltersTheQueueRows) {
  using Status = core::SpeechGenerationQueueStatus;
  // Builds a failed item that differs only in id and display mode, so the mode alone decides in
  // which list it appears.
  const auto item = [](const char* id, core::SpeechGenerationQueueDisplayMode mode) {
    core::SpeechGenerationQueueItem queued;
    queued.id = QString::fromLatin1(id);
    queued.status = Status::failed;
    queued.displayMode = mode;
    queued.request.input = QStringLiteral("Text");
    queued.createdAt = QDateTime::fromSecsSinceEpoch(1'767'261'600, Qt::UTC);
    queued.updatedAt = queued.createdAt;
    return queued;
  };
  InspectorView& view = inspector(true, QStringLiteral("single"));
  view.setSpeechInspectorTab(Tab::generations);
  // The tab's own first request has to be finished first. Otherwise its answer could still change
  // the loading flag that is set by hand below.
  ASSERT_TRUE(
      fixture_.settle([&] { return !fixture_.viewModel().state().isLoadingSpeechHistoryPage; }));
  // A page held loading: the view model refuses every other history request meanwhile.
  change([&](core::SidecarDisplayState& state) {
    state.speechGenerationQueue = {
        item("bad", core::SpeechGenerationQueueDisplayMode::standard),
        item("script-bad", core::SpeechGenerationQueueDisplayMode::scriptBlocks)};
    // Set by hand with no request behind it, so it stays on until the test takes it back. This
    // holds the view in the loading state for as long as needed.
    state.isLoadingSpeechHistoryPage = true;
  });
  auto* tab = view.findChild<SpeechGenerationsTab*>();
  ASSERT_TRUE(tab);
  // In the mode "single" the standard item has a row and the item made of script blocks has none.
  // After the switch the two have to trade places.
  ASSERT_TRUE(tab->row(QStringLiteral("queue:bad")));
  ASSERT_FALSE(tab->row(QStringLiteral("queue:script-bad")));
  // The number of requests so far is kept, because only the difference matters: the switch must
  // add none while a page loads.
  const qsizetype asked = requests().size();
  view.setSpeechHistorySourceMode(QStringLiteral("script"));
  fixture_.spin();
  EXPECT_EQ(requests().size(), asked) << "the page is still loading";
  // No history has changed and no answer has arrived. If the list were rebuilt only for new data,
  // the old mode's row would still stand here.
  EXPECT_FALSE(tab->row(QStringLiteral("queue:bad")));
  EXPECT_TRUE(tab->row(QStringLiteral("queue:script-bad")));
  // Takes back the flag set by hand, so the view does not end the test waiting for a page that
  // nobody will deliver.
  change([](core::SidecarDisplayState& state) { state.isLoadingSpeechHistoryPage = false; });
}

// Clearing failed items works on the whole queue: also on failed items of the other mode and of
// single blocks, which the list does not show; an item whose submission awaits confirmation stays.
TEST_F(InspectorViewTest, ClearFailedRemovesEveryFailedItemButOneAwaitingConfirmation) {
  using Status = core::SpeechGenerationQueueStatus;
  using Mode = core::SpeechGenerationQueueDisplayMode;
  // A short maker of items; the tests below change single fields of its result. All items share
  // the same time, so nothing here depends on their order by time.
  const auto item = [](const char* id, Status status, Mode mode) {
    core::SpeechGenerationQueueItem queued;
    queued.id = QString::fromLatin1(id);
    queued.status = status;
    queued.displayMode = mode;
    queued.request.input = QStringLiteral("Text");
    queued.createdAt = QDateTime::fromSecsSinceEpoch(1'767'261'600, Qt::UTC);
    queued.updatedAt = queued.createdAt;
    return queued;
  };
  core::SpeechGenerationQueueItem block = item("block", Status::failed, Mode::standard);
  // A block id marks the item as the generation of one single block. The list does not show such
  // an item, but clearing has to find it all the same.
  block.request.blockID = QStringLiteral("b1");
  core::SpeechGenerationQueueItem unconfirmed =
      item("unconfirmed", Status::failed, Mode::scriptBlocks);
  // Error code and pending submission belong together: the engine may have accepted the job
  // although the answer never came. Removing such an item would lose the only trace of it, so
  // clearing has to pass over it.
  unconfirmed.errorCode = QStringLiteral("speech_job_submission_unknown");
  unconfirmed.pendingScriptSubmission =
      core::SpeechSegmentsRequest(QString(), {}, QString(), {}, {}, 0, false, {}, {}, 1.0, {}, {},
                                  {}, {}, {}, {}, {}, {}, {}, false, QStringLiteral("key-1"));
  // Makes sure that the item built by hand really counts as awaiting confirmation; if the rule
  // changes, the test stops here and does not fail later for an unclear reason.
  ASSERT_TRUE(unconfirmed.submissionNeedsConfirmation());
  change([&](core::SidecarDisplayState& state) {
    state.speechGenerationQueue = {item("bad", Status::failed, Mode::standard),
                                   item("script-bad", Status::failed, Mode::scriptBlocks), block,
                                   unconfirmed, item("wait", Status::queued, Mode::standard)};
  });
  InspectorView& view = inspector(true, QStringLiteral("single"));
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  auto* tab = view.findChild<SpeechGenerationsTab*>();
  ASSERT_TRUE(tab);
  // The item of the other mode and the one of a single block are in the queue but not in the list.
  // The only failed row to be seen is "bad".
  ASSERT_FALSE(tab->row(QStringLiteral("queue:script-bad")));
  ASSERT_FALSE(tab->row(QStringLiteral("queue:block")));
  auto* clear = tab->findChild<QPushButton*>(QStringLiteral("speech.inspector.clear_failed"));
  ASSERT_TRUE(clear);
  QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
  fixture_.spin();
  QStringList left;
  // Collects the ids in queue order. Of five items the three plain failed ones are gone; the
  // unconfirmed one stays because of its state, and "wait" because it has not failed.
  for (const auto& queued : fixture_.viewModel().state().speechGenerationQueue) left << queued.id;
  EXPECT_EQ(left, (QStringList{QStringLiteral("unconfirmed"), QStringLiteral("wait")}));
  // Looks the button up at each call, since the header is built again when the list changes and
  // the old button may still be waiting for its deletion.
  const auto clearShown = [&] {
    return tab->findChild<QPushButton*>(QStringLiteral("speech.inspector.clear_failed")) != nullptr;
  };
  // The button goes although a failed item remains in the queue, for that item is one that
  // clearing would not remove.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !clearShown(); }, 2000));
}

// A next page that fails is not asked for again while the last row stays in view.
TEST_F(InspectorViewTest, AFailedNextPageIsNotAskedForAgainWhileTheLastRowStaysInView) {
  // Two short rows with more to come, followed by a failure: the second request is sent as soon as
  // the rows are visible, and it is the one that fails.
  fixture_.fake().speechHistoryScript.pushValue(
      page({historyEntry(QStringLiteral("h1"), QStringLiteral("2026-01-02T10:00:00Z")),
            historyEntry(QStringLiteral("h2"), QStringLiteral("2026-01-01T10:00:00Z"))},
           true, QStringLiteral("cursor-2")));
  fixture_.fake().speechHistoryScript.pushFailure(
      core::SidecarUserError(QStringLiteral("history_unavailable"), QStringLiteral("No history."),
                             std::nullopt, std::nullopt));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle([&] { return requests().size() >= 2; }));
  // Waiting for requests that must not come: the failure's rebuilds would have asked at once.
  QTest::qWait(300);
  // The first page and one attempt at the next. Without the memory of the failed attempt, each
  // redraw would find the last row in view and ask again, without end.
  EXPECT_EQ(requests().size(), 2);
}

// Removal is armed by the first press and done by the second. The test arms it three times,
// disarms it in two ways, and only then lets the second press follow, so nothing may have been
// deleted up to that point.
TEST_F(InspectorViewTest, RemovingAHistoryEntryTakesTwoPressesAndReloadsTheFirstPage) {
  fixture_.fake().speechHistoryScript.pushValue(
      page({historyEntry(QStringLiteral("h1"), QStringLiteral("2026-01-02T10:00:00Z"))}, false));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fixture_.viewModel().state().recentSpeechHistory.size() == 1; }));
  fixture_.spin();
  // Returns the button that exists now. Loading and arming can redraw the row, so no pointer to it
  // is kept from one step to the next.
  const auto removeButton = [&] {
    return view.findChild<QPushButton*>(QStringLiteral("historyRemove"));
  };
  ASSERT_TRUE(removeButton());
  removeButton()->click();
  fixture_.spin();
  // After the first press only the id of the armed entry is held by the view; the entry itself is
  // untouched and can still be kept.
  EXPECT_EQ(view.pendingSpeechHistoryRemovalID(), QStringLiteral("h1"));
  // A tab switch disarms it.
  view.setSpeechInspectorTab(Tab::settings);
  // Checked without running the event loop: the tab switch itself clears the armed id. Otherwise a
  // single press after coming back could delete the entry.
  EXPECT_FALSE(view.pendingSpeechHistoryRemovalID());
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  removeButton()->click();
  fixture_.spin();
  // Armed a second time, as a precondition: without it the following check for a cleared id would
  // prove nothing.
  ASSERT_EQ(view.pendingSpeechHistoryRemovalID(), QStringLiteral("h1"));
  // So does the pointer leaving the control.
  QEvent leave(QEvent::Leave);
  // The event goes straight to the button, so this step does not depend on where the real pointer
  // is. The test after this one lets the window deliver it.
  QApplication::sendEvent(removeButton(), &leave);
  fixture_.spin();
  EXPECT_FALSE(view.pendingSpeechHistoryRemovalID());
  // Two presses delete it; the first page is asked for again.
  const qsizetype before = requests().size();
  removeButton()->click();
  fixture_.spin();
  removeButton()->click();
  ASSERT_TRUE(fixture_.settle([&] { return requests().size() > before; }));
  // Exactly one deletion over the whole test, although the button has been pressed four times by
  // now: the two disarmed presses left nothing behind.
  ASSERT_EQ(fixture_.fake().deletedHistoryEntries.size(), 1);
  // The engine is told the kind of the entry along with its id, so both parts of the pair are
  // compared.
  EXPECT_EQ(fixture_.fake().deletedHistoryEntries[0],
            std::make_pair(QStringLiteral("speech_generation"), QStringLiteral("h1")));
  // The list starts again from its first page, as a request without a cursor shows; after a
  // deletion an old cursor could skip an entry or repeat one.
  EXPECT_FALSE(requests().last().cursor);
}

// The same two presses with the pointer over the control, the window delivering its own enter and
// leave events: the first press arms it in place, the second removes the entry; leaving disarms.
TEST_F(InspectorViewTest, AHistoryEntryIsRemovedByTwoPressesOfThePointer) {
  fixture_.fake().speechHistoryScript.pushValue(
      page({historyEntry(QStringLiteral("h1"), QStringLiteral("2026-01-02T10:00:00Z"))}, false));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fixture_.viewModel().state().recentSpeechHistory.size() == 1; }));
  fixture_.spin();
  // Events are sent to the window and not to the button, so Qt itself finds the widget under the
  // pointer and makes the enter and leave events. The handle exists only once the view has been
  // shown.
  QWindow* window = view.window()->windowHandle();
  ASSERT_NE(window, nullptr);
  const auto removeButton = [&] {
    return view.findChild<QPushButton*>(QStringLiteral("historyRemove"));
  };
  // The middle of the button in window coordinates, worked out anew for each press: the text
  // changes between "remove" and "confirm", and the width of the button with it.
  const auto centre = [&] {
    QPushButton* button = removeButton();
    return button->mapTo(view.window(), button->rect().center());
  };
  const auto pressOnce = [&] {
    const QPoint at = centre();
    // The pointer is moved onto the button before pressing, as a hand would do it. Without the
    // move the button would never be entered, and so could not be left later.
    QTest::mouseMove(window, at);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    fixture_.spin();
  };
  ASSERT_TRUE(removeButton());
  pressOnce();
  ASSERT_EQ(view.pendingSpeechHistoryRemovalID(), QStringLiteral("h1"));
  EXPECT_EQ(removeButton()->text(), localizedString(QStringLiteral("speech.inspector.confirm")));
  // The button stays under the pointer after being armed. If arming replaced it with another
  // widget, a leave event could follow at once and take the armed state back before the second
  // press.
  EXPECT_TRUE(removeButton()->underMouse());
  // The pointer leaving the control disarms it.
  QTest::mouseMove(window, QPoint(2, 2));
  fixture_.spin();
  EXPECT_FALSE(view.pendingSpeechHistoryRemovalID());
  // The text goes back together with the armed id, so the button does not promise a confirmation
  // that would only arm it.
  EXPECT_EQ(removeButton()->text(), localizedString(QStringLiteral("speech.inspector.remove")));
  const qsizetype before = requests().size();
  pressOnce();
  ASSERT_EQ(view.pendingSpeechHistoryRemovalID(), QStringLiteral("h1"));
  // The second press comes without the pointer leaving in between, and it is this one that sends
  // the deletion and the reload waited for next.
  pressOnce();
  ASSERT_TRUE(fixture_.settle([&] { return requests().size() > before; }));
  ASSERT_EQ(fixture_.fake().deletedHistoryEntries.size(), 1);
  EXPECT_EQ(fixture_.fake().deletedHistoryEntries[0],
            std::make_pair(QStringLiteral("speech_generation"), QStringLiteral("h1")));
}

// Both buttons stay enabled; the pathless one does nothing, the other plays its file under the
// entry's display title (the first 40 characters of its text).
TEST_F(InspectorViewTest, AHistoryRowPlaysItsOwnFileAndAPathlessRowCannot) {
  // Declared before the entry and the page, so that the directory and the file in it exist until
  // playback has been checked.
  QTemporaryDir folder;
  core::SpeechHistoryEntry played = entryWithAudio(folder);
  // Three spaces and a line break are put into the text on purpose. The title turns each run of
  // white space into one space before it is cut to length.
  played.inputText =
      QStringLiteral("A long text   spoken\nover more than forty characters in all.");
  const QString wav = *played.artifact.path;
  // One entry with a file and one without, so that both kinds of row are present and the right one
  // can be shown to act.
  fixture_.fake().speechHistoryScript.pushValue(
      page({played, historyEntry(QStringLiteral("h2"), "2026-01-02T10:00:00Z")}, false));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fixture_.viewModel().state().recentSpeechHistory.size() == 2; }));
  fixture_.spin();
  // Both buttons carry the same object name, and the order in which `findChildren` gives them is
  // not relied on. The loop below finds out which is which.
  const QList<QPushButton*> buttons =
      view.findChildren<QPushButton*>(QStringLiteral("historyPlayback"));
  ASSERT_EQ(buttons.size(), 2);
  QPushButton* withFile = nullptr;
  QPushButton* pathless = nullptr;
  for (QPushButton* button : buttons) {
    EXPECT_TRUE(button->isEnabled());
    // The button lies somewhere inside its row. Climbing to the nearest ancestor that has a
    // "historyID" property finds the row without depending on how many layout widgets are in
    // between.
    const QWidget* row = button->parentWidget();
    while (row && !row->property("historyID").isValid()) row = row->parentWidget();
    // Ending at null would mean a button outside any row; the property is read through this
    // pointer on the next line.
    ASSERT_NE(row, nullptr);
    (row->property("historyID").toString() == QLatin1String("h1") ? withFile : pathless) = button;
  }
  ASSERT_NE(withFile, nullptr);
  ASSERT_NE(pathless, nullptr);
  // Pressed first, while nothing plays, so that any playback seen afterwards could only come from
  // this button.
  pathless->click();
  fixture_.spin();
  EXPECT_FALSE(fixture_.viewModel().playbackSession().playbackState().isPlaying());
  withFile->click();
  fixture_.spin();
  EXPECT_TRUE(fixture_.viewModel().isPlayingAudioArtifact(wav));
  // After the white space is folded, the first 40 characters end with the space that follows
  // "forty". That space belongs to the expected title: the text is cut and not trimmed again.
  EXPECT_EQ(fixture_.viewModel().playbackSession().playerTitle(),
            QStringLiteral("A long text spoken over more than forty "));
  // The row was built again for the playing file: its button now is another one.
  withFile = nullptr;
  // Without this second search the press below would go to a button that may no longer exist.
  for (QPushButton* button : view.findChildren<QPushButton*>(QStringLiteral("historyPlayback"))) {
    const QWidget* row = button->parentWidget();
    while (row && !row->property("historyID").isValid()) row = row->parentWidget();
    if (row && row->property("historyID").toString() == QLatin1String("h1")) withFile = button;
  }
  ASSERT_NE(withFile, nullptr);
  withFile->click();
  fixture_.spin();
  // A press on the row of the playing file stops it, so one button serves for both directions.
  EXPECT_FALSE(fixture_.viewModel().isPlayingAudioArtifact(wav));
}

// The symbol has to follow the player and not the press: it becomes the pause symbol when playback
// starts and goes back when something other than the row pauses it.
TEST_F(InspectorViewTest, AHistoryRowShowsPauseOnlyWhileThePlayerPlaysItsFile) {
  QTemporaryDir folder;
  core::SpeechHistoryEntry played = entryWithAudio(folder);
  fixture_.fake().speechHistoryScript.pushValue(page({played}, false));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fixture_.viewModel().state().recentSpeechHistory.size() == 1; }));
  fixture_.spin();
  // Reads the symbol of whatever button is there now, as the row is drawn again when playback
  // starts or stops. An empty string stands for a missing button and matches neither symbol.
  const auto glyph = [&] {
    auto* button = view.findChild<QPushButton*>(QStringLiteral("historyPlayback"));
    return button ? button->property("glyph").toString() : QString();
  };
  EXPECT_EQ(glyph(), QStringLiteral("play.fill"));
  view.findChild<QPushButton*>(QStringLiteral("historyPlayback"))->click();
  // Waits, because the symbol follows the state of the player and need not change within the press
  // itself.
  ASSERT_TRUE(fixture_.settle([&] { return glyph() == QStringLiteral("pause.fill"); }));
  // Paused from elsewhere (the player bar), the row offers play again.
  fixture_.viewModel().pausePlayback();
  EXPECT_TRUE(fixture_.settle([&] { return glyph() == QStringLiteral("play.fill"); }));
}

// The loading row follows the rows (or stands alone) whenever a history page loads.
TEST_F(InspectorViewTest, TheLoadingRowShowsWheneverAHistoryPageLoads) {
  // A finished queue item gives the list one row that needs no history page, so a page can be
  // shown loading with a row above it as well as without one.
  core::SpeechGenerationQueueItem done;
  done.id = QStringLiteral("done");
  done.status = core::SpeechGenerationQueueStatus::completed;
  done.request.input = QStringLiteral("Text");
  done.request.voiceDisplayName = QStringLiteral("Heart");
  done.createdAt = QDateTime::fromSecsSinceEpoch(1'767'261'600, Qt::UTC);
  done.updatedAt = done.createdAt;
  // `withRow` and `loading` are the input of a case; `showsLoadingRow` is what the list has to
  // show for them. In the three cases it equals `loading`, whether or not there is a row.
  struct Case {
    const char* name;
    bool withRow;
    bool loading;
    bool showsLoadingRow;
  };
  const Case cases[] = {
      {"a first page reloading under a shown row", true, true, true},
      {"a first page loading into an empty list", false, true, true},
      {"nothing loading", true, false, false},
  };
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  for (const Case& c : cases) {
    // Every field that matters is set in each turn, so a case does not inherit rows or the loading
    // flag from the one before it.
    change([&](core::SidecarDisplayState& state) {
      state.speechGenerationQueue.clear();
      if (c.withRow) state.speechGenerationQueue = {done};
      state.recentSpeechHistory.clear();
      state.isLoadingSpeechHistoryPage = c.loading;
    });
    auto* loading = view.findChild<QLabel*>(QStringLiteral("loadingHistory"));
    // The row does not exist at all when nothing loads, so its presence is tested by the lookup
    // and not by its visibility.
    EXPECT_EQ(loading != nullptr, c.showsLoadingRow) << c.name;
  }
}

// In a narrow inspector a row's chips and pills wrap onto further lines inside the card, each
// line from the leading edge, and what follows the chips starts below their last line.
TEST_F(InspectorViewTest, ARowsChipsAndPillsWrapInsideANarrowCard) {
  core::SpeechHistoryEntry entry = historyEntry(QStringLiteral("h1"), "2026-01-02T10:00:01Z");
  entry.createdAt = QStringLiteral("2026-01-02T10:00:00Z");
  // A long voice name, a model id shown as it is, a duration and a sample rate give enough wide
  // chips that they cannot stand side by side in one line.
  entry.voiceDisplayName = QStringLiteral("A Voice With A Rather Long Name");
  entry.modelID = QStringLiteral("a-model-identifier-nobody-catalogued");
  entry.artifact.durationSeconds = 61;
  entry.artifact.sampleRate = 24000;
  // The path is never opened in this test. It only makes the entry one that has audio, so the row
  // is laid out like that of a real recording.
  entry.artifact.path = QStringLiteral("/nowhere/h1.wav");
  fixture_.fake().speechHistoryScript.pushValue(page({entry}, false));
  InspectorView& view = inspector();
  // Narrower than the usual 380, and set before the tab opens, so the rows are built for this
  // width from the start.
  view.resize(300, 700);
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fixture_.viewModel().state().recentSpeechHistory.size() == 1; }));
  fixture_.spin();
  QWidget* row = view.findChild<QWidget*>(QStringLiteral("timelineRow"));
  ASSERT_NE(row, nullptr);
  const auto chips = row->findChildren<QLabel*>(QStringLiteral("metaChip"));
  // Fewer chips could fit into one line, and then the checks of the wrapping below would be met
  // without any wrapping.
  ASSERT_GE(chips.size(), 4);
  QWidget* area = chips.first()->parentWidget();
  QList<int> lineTops;
  int bottom = 0;
  for (QLabel* chip : chips) {
    SCOPED_TRACE(chip->text().toStdString());
    EXPECT_EQ(chip->parentWidget(), area);
    // `right()` is the last pixel inside, so a chip that ends exactly at the edge of the area
    // gives its width minus one and passes.
    EXPECT_LE(chip->geometry().right(), area->width());
    // A chip keeps its full natural size. Squeezing it to make it fit would cut the text, which is
    // what moving it to the next line avoids.
    EXPECT_EQ(chip->size(), chip->sizeHint());
    // A `y` not seen before means that a new line begins. Its first chip has to stand at 0; the
    // chips that follow in the same line are not checked for their `x`.
    if (!lineTops.contains(chip->y())) {
      lineTops.append(chip->y());
      EXPECT_EQ(chip->x(), 0);
    }
    // The lowest edge over all chips is collected, because the last chip in the list need not be
    // the lowest in a line of chips with different heights.
    bottom = std::max(bottom, chip->geometry().bottom());
  }
  EXPECT_GE(lineTops.size(), 2);
  // The chips' area holds its last line, so the time below it starts under the chips.
  EXPECT_LT(bottom, area->height());
  // The right edge is carried into the coordinates of the row, since the area can be narrow enough
  // in itself and still stick out of the card.
  EXPECT_LE(area->mapTo(row, QPoint(area->width(), 0)).x(), row->width());
  // The pills are checked in the same way. They may stand in different containers, which is why
  // each edge is mapped to the row first.
  for (QPushButton* pill : row->findChildren<QPushButton*>()) {
    SCOPED_TRACE(pill->objectName().toStdString());
    EXPECT_LE(pill->mapTo(row, QPoint(pill->width(), 0)).x(), row->width());
  }
}

// Reuse puts the entry's work back into the workspace without touching the player. The entry is
// given audio, a speed and script segments, so each of them can be followed to where it should or
// should not arrive.
TEST_F(InspectorViewTest, AHistoryRowsReuseLoadsItBackWithoutPlayingAndOffersNoRetry) {
  QTemporaryDir folder;
  core::SpeechHistoryEntry entry = entryWithAudio(folder);
  const QString wav = *entry.artifact.path;
  entry.speed = 1.25;
  // Segments turn the entry into the result of a script. The job id and the count are set apart
  // from the constructor because they are what the checks at the end read back.
  entry.speechSegments = core::SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  entry.speechSegments->jobID = QStringLiteral("h1");
  entry.speechSegments->itemsTotal = 2;
  // The item ids have the form of script block ids. From these the row knows that the entry came
  // from a script with several roles and shows the chip for it.
  for (const char* id : {"block_0001", "block_0002"}) {
    core::SpeechSegmentResultItem item(QString::fromLatin1(id), QStringLiteral("completed"), {}, {},
                                       {}, {}, {}, {});
    entry.speechSegments->items.append(item);
  }
  fixture_.fake().speechHistoryScript.pushValue(page({entry}, false));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fixture_.viewModel().state().recentSpeechHistory.size() == 1; }));
  fixture_.spin();
  QWidget* row = nullptr;
  for (QWidget* candidate : view.findChildren<QWidget*>(QStringLiteral("timelineRow"))) {
    // History rows are told apart by their property, as the object name "timelineRow" is shared by
    // the rows of the list.
    if (candidate->property("historyID").toString() == QLatin1String("h1")) row = candidate;
  }
  ASSERT_NE(row, nullptr);
  // Script-block segments give the highlighted multi-role chip.
  bool multiRole = false;
  for (QLabel* chip : row->findChildren<QLabel*>(QStringLiteral("metaChip"))) {
    // The loop collects with "or" over all chips, since the place of this chip among them is not
    // part of what is tested.
    multiRole |= chip->text() ==
                 localizedString(QStringLiteral("speech.inspector.generation.mode.multi_role"));
  }
  EXPECT_TRUE(multiRole);
  // A finished entry can be exported, and as nothing went wrong there is nothing to retry; both
  // are checked within this row only.
  EXPECT_NE(row->findChild<QPushButton*>(QStringLiteral("speech.action.export")), nullptr);
  EXPECT_EQ(row->findChild<QPushButton*>(QStringLiteral("speech.inspector.retry")), nullptr);
  auto* reuse = row->findChild<QPushButton*>(QStringLiteral("speech.inspector.reuse"));
  ASSERT_NE(reuse, nullptr);
  reuse->click();
  fixture_.spin();
  const auto& state = fixture_.viewModel().state();
  // A script result comes back as the script; the plain input text is emptied.
  EXPECT_TRUE(state.speechScriptIsMultiBlockMode);
  // The text "Text of h1" that the entry carries must not turn up in the single text field as
  // well, or the same work would stand in two places.
  EXPECT_EQ(state.inputText, QString());
  // The speed belongs to the restored work: 1.25 comes from the entry set up above.
  EXPECT_DOUBLE_EQ(state.speed, 1.25);
  // Reuse restores the workspace (the script keeps the entry's segments); the audio is neither
  // loaded nor played.
  EXPECT_FALSE(state.lastSpeech);
  ASSERT_TRUE(state.lastSpeechSegments);
  EXPECT_EQ(state.lastSpeechSegments->jobID, QStringLiteral("h1"));
  // The file exists and could be played, so the silence here is the behaviour of reuse and not the
  // result of missing audio.
  EXPECT_FALSE(fixture_.viewModel().isPlayingAudioArtifact(wav));
  EXPECT_FALSE(fixture_.viewModel().playbackSession().playbackState().isPlaying());
}

// A role may go only if no block uses it and another role remains. The two refusals differ: a role
// in use names itself in an alert, while the last role simply stays, without a message.
TEST_F(InspectorViewTest, DeletingARoleInUseShowsTheAlertAndTheLastRoleStays) {
  change([](core::SidecarDisplayState& state) {
    state.speechScriptIsMultiBlockMode = true;
    state.speechScriptSpeakers = {speaker(QStringLiteral("s1"), QStringLiteral("Anna")),
                                  speaker(QStringLiteral("s2"), QStringLiteral("Ben"))};
    // The one block belongs to "s1", which is what puts Anna in use. Ben has no block and can be
    // deleted.
    state.speechScriptBlocks = {
        {QStringLiteral("b1"), QStringLiteral("s1"), QStringLiteral("Hi"), 0}};
  });
  InspectorView& view = inspector();
  view.deleteSpeaker(fixture_.viewModel().state().speechScriptSpeakers[0]);
  fixture_.spin();
  // The view keeps the name of the refused role for as long as the alert is open, and the alert's
  // text is made from it.
  EXPECT_EQ(view.blockedSpeechScriptSpeakerDeletionName(), QStringLiteral("Anna"));
  // The alert is looked for below the window, as it need not be a child of the inspector itself.
  auto* alert = view.window()->findChild<QMessageBox*>(QStringLiteral("blockedRoleAlert"));
  ASSERT_TRUE(alert);
  // The title is the box's text, the message with the name below it.
  EXPECT_EQ(alert->text(), localizedString(QStringLiteral("speech.inspector.cannot_delete_role")));
  EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Anna")));
  EXPECT_EQ(fixture_.viewModel().state().speechScriptSpeakers.size(), 2);
  alert->reject();
  fixture_.spin();
  // Closing the alert clears the kept name. If it stayed, the refusal would still count as pending
  // after the user has dismissed it.
  EXPECT_FALSE(view.blockedSpeechScriptSpeakerDeletionName());
  // An unused role goes; the last one then stays.
  view.deleteSpeaker(fixture_.viewModel().state().speechScriptSpeakers[1]);
  // Ben goes at once and without a question, which leaves Anna as the only role for the next step.
  EXPECT_EQ(fixture_.viewModel().state().speechScriptSpeakers.size(), 1);
  // With the blocks removed, Anna is no longer in use. What keeps her now can only be the rule
  // that one role has to remain.
  change([](core::SidecarDisplayState& state) { state.speechScriptBlocks.clear(); });
  view.deleteSpeaker(fixture_.viewModel().state().speechScriptSpeakers[0]);
  EXPECT_EQ(fixture_.viewModel().state().speechScriptSpeakers.size(), 1);
  EXPECT_FALSE(view.blockedSpeechScriptSpeakerDeletionName());
}

// The delete button reads the role when pressed: a rename keeps the rows, so the alert must name
// the role as it is now.
TEST_F(InspectorViewTest, DeletingARenamedRoleInUseNamesItByItsNewName) {
  change([](core::SidecarDisplayState& state) {
    state.speechScriptIsMultiBlockMode = true;
    state.speechScriptSpeakers = {speaker(QStringLiteral("s1"), QStringLiteral("Anna")),
                                  speaker(QStringLiteral("s2"), QStringLiteral("Speaker 2"))};
    // The block belongs to "s2" this time, so the role that is renamed is also the one whose
    // deletion is refused.
    state.speechScriptBlocks = {
        {QStringLiteral("b1"), QStringLiteral("s2"), QStringLiteral("Hi"), 0}};
  });
  InspectorView& view = inspector();
  QLineEdit* field = nullptr;
  // A QPointer, because the test depends on this very button surviving the rename: it becomes null
  // if the rows are rebuilt, and the later assertion notices it.
  QPointer<RoleSymbolButton> remove;
  for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("roleRow"))) {
    if (row->property("speakerID").toString() != QLatin1String("s2")) continue;
    field = row->findChild<QLineEdit*>(QStringLiteral("roleName"));
    remove = row->findChild<RoleSymbolButton*>(QStringLiteral("roleDelete"));
  }
  ASSERT_TRUE(field);
  ASSERT_TRUE(remove);
  // Typed at the end of the text that is there, so "Speaker 2" becomes "Speaker 2 Bob". Every key
  // goes through the field as typing would and reaches the state that way.
  QTest::keyClicks(field, QStringLiteral(" Bob"));
  fixture_.spin();
  ASSERT_EQ(fixture_.viewModel().state().speechScriptSpeakers[1].displayName,
            QStringLiteral("Speaker 2 Bob"));
  // The same rows: the rename did not rebuild them.
  ASSERT_TRUE(remove);
  remove->click();
  fixture_.spin();
  // The button was made when the role was called "Speaker 2". Had it kept a copy of the role from
  // then, the alert would show the old name.
  EXPECT_EQ(view.blockedSpeechScriptSpeakerDeletionName(), QStringLiteral("Speaker 2 Bob"));
  auto* alert = view.window()->findChild<QMessageBox*>(QStringLiteral("blockedRoleAlert"));
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Speaker 2 Bob")));
  EXPECT_EQ(fixture_.viewModel().state().speechScriptSpeakers.size(), 2);
  alert->reject();
}

// While a runtime installs, the script mode's engine card names the capabilities still missing,
// again as each one finishes.
TEST_F(InspectorViewTest, TheScriptEngineCardFollowsTheRuntimeInstallMessage) {
  core::RuntimeManagementDescriptor runtime;
  runtime.capabilityID = QStringLiteral("torch.speech");
  runtime.requiredCapabilityIDs = {QStringLiteral("alpha"), QStringLiteral("beta")};
  // Nothing is installed yet, so both required capabilities are missing, in the order "alpha",
  // "beta" that the message also uses.
  runtime.missingCapabilityIDs = runtime.requiredCapabilityIDs;
  core::TTSModelOption model;
  model.id = QStringLiteral("kokoro");
  model.displayName = QStringLiteral("Kokoro");
  model.status = core::ModelStatus::notInstalled;
  model.runtimeManagement = runtime;
  change([&](core::SidecarDisplayState& state) {
    state.speechScriptIsMultiBlockMode = true;
    state.speechScriptSpeakers = {speaker(QStringLiteral("s1"), QStringLiteral("Anna"))};
    state.models = {model};
    state.selectedModelID = model.id;
  });
  // The job counts as the installation of this runtime because both carry the same capability id.
  // The status says that it is still running.
  core::JobResponse install;
  install.id = QStringLiteral("job_runtime");
  install.status = core::JobStatus::processing;
  install.result.emplace();
  install.result->capabilityID = runtime.capabilityID;
  fixture_.fake().runtimeInstallJobsScript.pushValue(QList<core::JobResponse>{install});
  auto& models = core::viewModelPart<core::ModelLibraryWorkspaceModel>(fixture_.viewModel());
  // The refresh runs as a task of its own and the next line waits for its effect. The view is
  // created only afterwards, so it starts with the installation already known.
  startDetached(models.refreshRuntimeInstallJobs(true));
  ASSERT_TRUE(fixture_.settle([&] { return models.isRuntimeInstallInFlight(runtime); }));
  InspectorView& view = inspector();
  const QString installing = localizedString("model_library.status.installing_runtime");
  // Compares the whole text of visible labels only. The exact match is needed because the message
  // for one capability is a part of nothing else, and hidden labels of other modes must not count.
  const auto shows = [&](const QString& message) {
    for (QLabel* label : view.findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == message) return true;
    }
    return false;
  };
  EXPECT_TRUE(shows(installing + QStringLiteral(": alpha + beta")));
  // The local model is changed and handed over again as a whole. The job still runs, and only the
  // list of what is missing has become shorter.
  model.runtimeManagement->missingCapabilityIDs = {QStringLiteral("beta")};
  change([&](core::SidecarDisplayState& state) { state.models = {model}; });
  EXPECT_TRUE(shows(installing + QStringLiteral(": beta")));
  // The old message has to be gone and not merely joined by the new one.
  EXPECT_FALSE(shows(installing + QStringLiteral(": alpha + beta")));
}

// The default name of a role is shown translated, but the name a user types has to stay as typed.
// "Speaker 2" is chosen because, untouched by typing, it would be shown as a translated default
// name too.
TEST_F(InspectorViewTest, TheRoleNameFieldKeepsWhatIsTypedInAGermanInterface) {
  core::UserDefaults& defaults = core::UserDefaults::standard();
  // The interface language is a setting shared by the whole test program, so the value found here
  // is kept and written back at the end.
  const QVariant before = defaults.value(core::OndaraSettingKeys::appLanguage);
  defaults.setValue(core::OndaraSettingKeys::appLanguage, QStringLiteral("german"));
  change([](core::SidecarDisplayState& state) {
    state.speechScriptIsMultiBlockMode = true;
    state.speechScriptSpeakers = {speaker(QStringLiteral("s1"), QStringLiteral("Speaker 1"))};
  });
  InspectorView& view = inspector();
  auto* field = view.findChild<QLineEdit*>(QStringLiteral("roleName"));
  ASSERT_TRUE(field);
  // The state still holds "Speaker 1". Only the field shows it in the language of the interface.
  EXPECT_EQ(field->text(), QStringLiteral("Sprecher 1"));
  // Focus needs an active window (no window manager activates one under X).
  QApplication::setActiveWindow(view.window());
  field->setFocus();
  // With everything selected the first key replaces the whole text, so the result is the typed
  // name alone.
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("Speaker 2"));
  fixture_.spin();
  // The state takes the characters as they were typed, without translating them back or forth.
  EXPECT_EQ(fixture_.viewModel().state().speechScriptSpeakers[0].displayName,
            QStringLiteral("Speaker 2"));
  // The field must not turn into "Sprecher 2" while it is being edited, which would change the
  // text under the cursor of the person typing.
  EXPECT_EQ(field->text(), QStringLiteral("Speaker 2"));
  // If no language had been stored, an empty string is written in its place.
  defaults.setValue(core::OndaraSettingKeys::appLanguage,
                    before.isValid() ? before : QVariant(QString()));
}

// A change the selection view redraws for (here the recent voices, as when a preview ends) keeps
// the language control, so its open popover stays open.
TEST_F(InspectorViewTest, TheLanguagePopoverStaysOpenWhileTheSelectionRedraws) {
  core::TTSModelOption kokoro;
  kokoro.id = QStringLiteral("kokoro");
  kokoro.displayName = QStringLiteral("Kokoro");
  kokoro.status = core::ModelStatus::available;
  kokoro.languages = {QStringLiteral("en"), QStringLiteral("fr")};
  kokoro.variants = {{QStringLiteral("kokoro-a"), QStringLiteral("A"), core::ModelStatus::available,
                      std::nullopt, false, std::nullopt, std::nullopt}};
  change([&](core::SidecarDisplayState& state) {
    state.models = {kokoro};
    state.selectedModelID = QStringLiteral("kokoro");
    state.selectedModelVariantRef = QStringLiteral("kokoro-a");
    // French is selected at first so that the change to English at the end is a real one and
    // rebuilds the header.
    state.speechLanguage = QStringLiteral("fr");
  });
  InspectorView& view = inspector();
  QPointer<SpeechSelectorLanguageControl> control;
  // The view can hold more than one language control, one for each way of working, and only the
  // visible one can be pressed here.
  for (auto* candidate : view.findChildren<SpeechSelectorLanguageControl*>()) {
    if (candidate->isVisible()) control = candidate;
  }
  ASSERT_TRUE(control);
  control->click();
  fixture_.spin();
  ASSERT_TRUE(control->picker()->isVisible());
  // The engine section is followed as well, to show that the redraw for the recent voices leaves
  // it in place along with the language control.
  QPointer<QWidget> engine =
      view.findChild<QWidget*>(QStringLiteral("SpeechEngineSelectionSection"));
  change([](core::SidecarDisplayState& state) {
    state.recentSpeechVoiceAssetIDs = {QStringLiteral("v1")};
  });
  // A control that was replaced might still be alive and waiting for its deletion. Delivering the
  // deletions first makes sure that the pointer checked next is not merely not yet null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(control);
  EXPECT_TRUE(control->picker()->isVisible());
  EXPECT_TRUE(engine);
  // A new language rebuilds the header, and the control with it.
  change([](core::SidecarDisplayState& state) { state.speechLanguage = QStringLiteral("en"); });
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The counterpart to the checks above: the pointer does become null when the header is rebuilt,
  // so they are able to notice a rebuild.
  EXPECT_FALSE(control);
}

// The same in script mode: a new role rebuilds the role rows, not the section's header.
TEST_F(InspectorViewTest, TheRoleSectionsLanguagePopoverStaysOpenWhileTheRolesChange) {
  core::TTSModelOption kokoro;
  kokoro.id = QStringLiteral("kokoro");
  kokoro.displayName = QStringLiteral("Kokoro");
  kokoro.status = core::ModelStatus::available;
  kokoro.languages = {QStringLiteral("en"), QStringLiteral("fr")};
  kokoro.variants = {{QStringLiteral("kokoro-a"), QStringLiteral("A"), core::ModelStatus::available,
                      std::nullopt, false, std::nullopt, std::nullopt}};
  change([&](core::SidecarDisplayState& state) {
    state.models = {kokoro};
    state.selectedModelID = QStringLiteral("kokoro");
    state.selectedModelVariantRef = QStringLiteral("kokoro-a");
    state.speechScriptIsMultiBlockMode = true;
    state.speechScriptSpeakers = {speaker(QStringLiteral("s1"), QStringLiteral("Anna"))};
  });
  InspectorView& view = inspector();
  // The search starts from the section of the roles, so that the language control found is this
  // section's own and not the one of the single text.
  auto* roles = view.findChild<QWidget*>(QStringLiteral("SpeechRoleVoiceSelectionAdapter"));
  ASSERT_TRUE(roles);
  QPointer<SpeechSelectorLanguageControl> control =
      roles->findChild<SpeechSelectorLanguageControl*>();
  ASSERT_TRUE(control);
  control->click();
  fixture_.spin();
  ASSERT_TRUE(control->picker()->isVisible());
  // Adding a role is the change under test. It happens while the popover is open, and the popover
  // belongs to the header above the rows.
  change([](core::SidecarDisplayState& state) {
    state.speechScriptSpeakers << speaker(QStringLiteral("s2"), QStringLiteral("Ben"));
  });
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Two rows show that the list really was redrawn; without this the control could have survived
  // simply because nothing happened.
  EXPECT_EQ(roles->findChildren<QWidget*>(QStringLiteral("roleRow")).size(), 2);
  ASSERT_TRUE(control);
  EXPECT_TRUE(control->picker()->isVisible());
}

// The role section's language control offers the selected model's languages as they are now, and
// a language chosen there is the script's, not the single text's.
TEST_F(InspectorViewTest, TheRoleSectionsLanguageControlFollowsTheModelAndSetsTheScriptLanguage) {
  // A model the language catalogue does not know: it offers its own list alone.
  core::TTSModelOption model = core::test::speechModel(
      QStringLiteral("plain-tts"), core::ModelStatus::available, {QStringLiteral("en")});
  change([&](core::SidecarDisplayState& state) {
    state.models = {model};
    state.selectedModelID = model.id;
    // Both languages start as English, so that whichever one the choice changes can be told from
    // the other at the end.
    state.speechLanguage = QStringLiteral("en");
    state.speechScriptLanguage = QStringLiteral("en");
    state.speechScriptIsMultiBlockMode = true;
    state.speechScriptSpeakers = {speaker(QStringLiteral("s1"), QStringLiteral("Anna"))};
  });
  InspectorView& view = inspector();
  // Finds the control anew at each use, since the header that holds it is rebuilt when the
  // languages on offer change.
  const auto control = [&]() -> SpeechSelectorLanguageControl* {
    auto* roles = view.findChild<QWidget*>(QStringLiteral("SpeechRoleVoiceSelectionAdapter"));
    return roles ? roles->findChild<SpeechSelectorLanguageControl*>() : nullptr;
  };
  // Lists the raw language values of the picker's rows. The row without a value, the automatic
  // choice, is written as "<auto>", so it can be told from a language in a failure message.
  const auto offered = [&] {
    QStringList values;
    if (SpeechSelectorLanguageControl* shown = control()) {
      for (SpeechLanguagePickerRow* row : shown->picker()->rows())
        values << row->row().rawValue.value_or(QStringLiteral("<auto>"));
    }
    return values;
  };
  ASSERT_TRUE(control());
  ASSERT_FALSE(offered().contains(QStringLiteral("fr"))) << offered().join(',').toStdString();
  // The same model id with one more language, nothing else changed.
  model.languages << QStringLiteral("fr");
  // The models go through the workspace model, the way a fresh list from the engine does, and not
  // through a plain state change. The id of the selected model is the same; only its languages
  // have grown.
  core::viewModelPart<core::SpeechWorkspaceModel>(fixture_.viewModel()).applyModels({model});
  fixture_.spin();
  ASSERT_TRUE(QTest::qWaitFor([&] { return offered().contains(QStringLiteral("fr")); }, 2000))
      << offered().join(',').toStdString();
  // Choosing French there.
  control()->showPicker();
  SpeechLanguagePickerRow* french = nullptr;
  for (SpeechLanguagePickerRow* row : control()->picker()->rows())
    if (row->row().rawValue == QStringLiteral("fr")) french = row;
  // Asserted before the press, as the row exists only if the picker was filled with the new list.
  ASSERT_TRUE(french);
  french->click();
  fixture_.spin();
  // Script and single text each have a language of their own. A choice made in the role section
  // must reach the first and leave the second at "en".
  EXPECT_EQ(fixture_.viewModel().state().speechScriptLanguage, QStringLiteral("fr"));
  EXPECT_EQ(fixture_.viewModel().state().speechLanguage, QStringLiteral("en"));
}

// A role's voice button opens the library only while some voice is offered for the model and
// language; the rows stay either way.
TEST_F(InspectorViewTest, ARolesVoiceButtonIsDisabledWithoutOfferedVoices) {
  const core::VoiceAsset heart =
      core::test::presetVoice(QStringLiteral("heart"), {QStringLiteral("kokoro")},
                              QStringLiteral("af_heart"), QStringLiteral("en"));
  struct Case {
    // `what` names the case in a failure; `model` and `voices` are put into the state, and
    // `enabled` is what the button has to be for them.
    const char* what;
    QString model;
    QList<core::VoiceAsset> voices;
    bool enabled;
  };
  // Each case takes away one condition at most: a voice without a model, a model without a voice,
  // and finally both together.
  const QList<Case> cases = {
      {"no model", QString(), {heart}, false},
      {"a model without voices", QStringLiteral("kokoro"), {}, false},
      {"a model with a voice", QStringLiteral("kokoro"), {heart}, true},
  };
  core::TTSModelOption kokoro = core::test::speechModel(
      QStringLiteral("kokoro"), core::ModelStatus::available, {QStringLiteral("en")});
  // The model has to list the runtime voice as its own, "af_heart", the same that the asset
  // "heart" is made with.
  kokoro.voices = {QStringLiteral("af_heart")};
  InspectorView& view = inspector();
  for (const Case& c : cases) {
    change([&](core::SidecarDisplayState& state) {
      state.models = {kokoro};
      state.selectedModelID = c.model;
      state.speechScriptIsMultiBlockMode = true;
      state.speechScriptSpeakers = {speaker(QStringLiteral("s1"), QStringLiteral("Anna"))};
    });
    // As the engine hands voices over (a plain state change keeps the offered voices cached).
    core::viewModelPart<core::SpeechWorkspaceModel>(fixture_.viewModel())
        .applyVoiceAssets(c.voices);
    fixture_.spin();
    // Returns null while the section or the row is missing, so the waiting below can go on instead
    // of following a null pointer.
    const auto voiceButton = [&]() -> QWidget* {
      auto* roles = view.findChild<QWidget*>(QStringLiteral("SpeechRoleVoiceSelectionAdapter"));
      return roles ? roles->findChild<QWidget*>(QStringLiteral("roleVoice")) : nullptr;
    };
    // The button may be replaced by a new one when the offer changes, so the condition looks it up
    // again in each try and waits for the expected state.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return voiceButton() && voiceButton()->isEnabled() == c.enabled; }, 2000))
        << c.what;
    const qsizetype opened = openedRoles_.size();
    // A real mouse click is used because a disabled button ignores it; the recorded hand-offs then
    // show whether the button did anything.
    QTest::mouseClick(voiceButton(), Qt::LeftButton, {}, voiceButton()->rect().center());
    // The list grows over all the cases, so the count before the click is the base. Only the last
    // case adds one.
    EXPECT_EQ(openedRoles_.size(), opened + (c.enabled ? 1 : 0)) << c.what;
  }
}

// Opening the voice library moves the workspace to the model and language of the view that opened
// it. Leaving it with Esc has to bring back all three values, as if it had never been opened.
TEST_F(InspectorViewTest, ClosingTheVoiceLibraryWithEscRestoresModelVariantAndLanguage) {
  core::TTSModelOption kokoro;
  kokoro.id = QStringLiteral("kokoro");
  kokoro.displayName = QStringLiteral("Kokoro");
  kokoro.status = core::ModelStatus::available;
  kokoro.languages = {QStringLiteral("en"), QStringLiteral("fr")};
  kokoro.variants = {{QStringLiteral("kokoro-a"), QStringLiteral("A"), core::ModelStatus::available,
                      std::nullopt, false, std::nullopt, std::nullopt}};
  // A copy of the first model with its own id and its own variant reference. If the reference
  // stayed the same, restoring the wrong variant could not be noticed.
  core::TTSModelOption other = kokoro;
  other.id = QStringLiteral("other");
  other.variants[0].modelRef = QStringLiteral("other-a");
  change([&](core::SidecarDisplayState& state) {
    state.models = {kokoro, other};
    state.selectedModelID = QStringLiteral("other");
    state.selectedModelVariantRef = QStringLiteral("other-a");
    state.speechLanguage = QStringLiteral("fr");
  });
  // This test uses a selection view by itself, with its own modal state and host, and not the
  // inspector of the fixture.
  ModalPresentationState modal;
  QWidget host;
  host.show();
  // The view is set to "kokoro" in English while the workspace stands at "other" in French, so
  // opening the library has something to change. It lives on the stack with `host` as its parent:
  // declared after the host, it is destroyed first, and the host does not delete it again.
  SpeechModelVoiceSelectionView selection(
      fixture_.viewModel(), modal,
      {QStringLiteral("kokoro"), QStringLiteral("kokoro-a"), QStringLiteral("en"), std::nullopt},
      {}, false, false, {}, &host);
  selection.openVoicePicker();
  fixture_.spin();
  // The workspace has moved to the view's model and language. This makes sure that the return
  // checked below is a real one.
  EXPECT_EQ(fixture_.viewModel().state().selectedModelID, QStringLiteral("kokoro"));
  EXPECT_EQ(fixture_.viewModel().state().speechLanguage, QStringLiteral("en"));
  ASSERT_TRUE(selection.voicePicker());
  // The key goes to the library itself, the way the user leaves it without choosing a voice.
  QTest::keyClick(selection.voicePicker(), Qt::Key_Escape);
  fixture_.spin();
  EXPECT_EQ(fixture_.viewModel().state().selectedModelID, QStringLiteral("other"));
  EXPECT_EQ(fixture_.viewModel().state().selectedModelVariantRef, QStringLiteral("other-a"));
  EXPECT_EQ(fixture_.viewModel().state().speechLanguage, QStringLiteral("fr"));
}

// The inspector re-anchors its queue progress smoothing at the moments of the queue: a new first
// item, a segment total rising above one, an expected count of two or more while an item runs;
// and follows every new raw progress. After a reset the anchor is 0 and the target one segment's
// share (95 / n); after a rise the anchor is the quantised progress.
TEST_F(InspectorViewTest, TheQueueSmoothingReAnchorsAtTheQueuesMoments) {
  InspectorView& view = inspector();
  // A reference into the view, so each reading after a change shows the state of that moment. It
  // is valid only while the view lives.
  const ProgressSmoothingState& smoothing = view.queueSegmentProgressSmoothing();
  // A running item without any progress. The second argument shifts its time, so that the item
  // added last is also the newer one.
  const auto running = [](const char* id, int seconds) {
    core::SpeechGenerationQueueItem item;
    item.id = QString::fromLatin1(id);
    item.status = core::SpeechGenerationQueueStatus::generating;
    item.request.input = QStringLiteral("Text");
    item.progress = 0;
    item.createdAt = QDateTime::fromSecsSinceEpoch(1'767'261'600 + seconds, Qt::UTC);
    item.updatedAt = item.createdAt;
    return item;
  };
  // Reads both numbers as one pair, so that a single comparison covers them and a failure prints
  // both.
  const auto anchorAndTarget = [&] {
    return std::pair{smoothing.anchorValue, smoothing.targetValue};
  };
  using Pair = std::pair<double, double>;

  change(
      [&](core::SidecarDisplayState& state) { state.speechGenerationQueue = {running("a", 0)}; });
  // With one segment its share is the whole 95, the highest value the display may run to by itself
  // before the item is really done.
  EXPECT_EQ(anchorAndTarget(), (Pair{0, 95})) << "a new first item, one segment";
  change([&](core::SidecarDisplayState& state) { state.speechSegmentsExpectedItemCount = 4; });
  // 95 / 4 = 23.75. The item is the same as before; the expected count alone has set the anchor
  // back and shortened the way to the target.
  EXPECT_EQ(anchorAndTarget(), (Pair{0, 23.75})) << "four segments expected";
  change([&](core::SidecarDisplayState& state) { state.speechGenerationQueue[0].progress = 40; });
  // A raw progress of 40 over four segments is brought down to the last full quarter, 25. The
  // target is one share further: 25 + 23.75 = 48.75.
  EXPECT_EQ(anchorAndTarget(), (Pair{25, 48.75})) << "one of four segments done";
  // What is remembered is the quantised 25 and not the raw 40, so a raw value that stays within
  // the same quarter counts as no advance.
  EXPECT_EQ(smoothing.lastObservedRealProgress, 25);
  change([&](core::SidecarDisplayState& state) { state.speechSegmentsExpectedItemCount = 1; });
  // A count of one is below the two that a reset needs, so even the target keeps the share of the
  // four segments before.
  EXPECT_EQ(anchorAndTarget(), (Pair{25, 48.75})) << "an expected count of one resets nothing";
  change([&](core::SidecarDisplayState& state) { state.speechSegmentsExpectedItemCount = 4; });
  // The rise back to four is a reset like the first: the anchor is 0 again, although the item's
  // raw progress is still 40.
  EXPECT_EQ(anchorAndTarget(), (Pair{0, 23.75}));
  change([&](core::SidecarDisplayState& state) { state.speechGenerationQueue[0].progress = 60; });
  // 60 is brought down to two full quarters, 50, and 50 + 23.75 = 73.75.
  EXPECT_EQ(anchorAndTarget(), (Pair{50, 73.75}));
  change([&](core::SidecarDisplayState& state) {
    // The third argument is the total number of segments, one here. It comes with the item itself,
    // as a second source for the count beside the expected number.
    core::SpeechSegmentResult segments({}, {}, 1, 0, 0, {}, {}, {}, {}, {});
    state.speechGenerationQueue[0].speechSegments = segments;
  });
  EXPECT_EQ(anchorAndTarget(), (Pair{50, 73.75})) << "a segment total of one resets nothing";
  change([&](core::SidecarDisplayState& state) {
    state.speechGenerationQueue[0].speechSegments->itemsTotal = 5;
  });
  // 95 / 5 = 19. The total of the item is used although the expected count still says four, which
  // would have given 23.75.
  EXPECT_EQ(anchorAndTarget(), (Pair{0, 19})) << "five segments, none done";

  // Without a running item an expected count leaves the state alone.
  change([&](core::SidecarDisplayState& state) {
    // Nothing runs any more, and the expected count is taken away, so that setting it again below
    // is a change that could have an effect.
    state.speechGenerationQueue[0].status = core::SpeechGenerationQueueStatus::completed;
    state.speechGenerationQueue[0].progress = 100;
    state.speechSegmentsExpectedItemCount.reset();
  });
  // The values are taken as they are and not spelled out: what matters is only that the next
  // change leaves them alone.
  const Pair settled = anchorAndTarget();
  change([&](core::SidecarDisplayState& state) { state.speechSegmentsExpectedItemCount = 2; });
  EXPECT_EQ(anchorAndTarget(), settled);
  // A new item ahead of it: reset again, with the two expected segments.
  change([&](core::SidecarDisplayState& state) {
    state.speechGenerationQueue.prepend(running("b", 10));
  });
  // 95 / 2 = 47.5. The count of two set while nothing was running is used now that the new first
  // item starts.
  EXPECT_EQ(anchorAndTarget(), (Pair{0, 47.5}));
}

// Which buttons a queue row has depends on the state of its item: finished ones can be reused,
// exported and removed, failed ones retried and deleted, and waiting ones neither removed nor
// reused.
TEST_F(InspectorViewTest, QueueRowsOfferTheActionsOfTheirState) {
  // Every item gets an error message, also those that have not failed, so the state alone can
  // decide what the rows offer. The seconds give the items different times.
  const auto item = [](const char* id, core::SpeechGenerationQueueStatus status, int seconds) {
    core::SpeechGenerationQueueItem queued;
    queued.id = QString::fromLatin1(id);
    queued.status = status;
    queued.request.input = QStringLiteral("Text");
    queued.request.voiceDisplayName = QStringLiteral("Heart");
    queued.errorMessage = QStringLiteral("It broke.");
    queued.createdAt = QDateTime::fromSecsSinceEpoch(1'767'261'600 + seconds, Qt::UTC);
    queued.updatedAt = queued.createdAt;
    return queued;
  };
  using Status = core::SpeechGenerationQueueStatus;
  change([&](core::SidecarDisplayState& state) {
    state.speechGenerationQueue = {item("done", Status::completed, 3),
                                   item("bad", Status::failed, 2), item("wait", Status::queued, 1)};
  });
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  auto* tab = view.findChild<SpeechGenerationsTab*>();
  ASSERT_TRUE(tab);
  // Looks for a control by its object name, which is the key of its text. The answer is false when
  // the row is missing as well as when the control is.
  const auto has = [&](const char* row, const char* control) {
    QWidget* widget = tab->row(QString::fromLatin1(row));
    return widget && widget->findChild<QPushButton*>(QString::fromLatin1(control)) != nullptr;
  };
  EXPECT_TRUE(has("queue:done", "speech.inspector.reuse"));
  EXPECT_TRUE(has("queue:done", "speech.action.export"));
  EXPECT_TRUE(has("queue:done", "speech.inspector.remove"));
  EXPECT_FALSE(has("queue:done", "speech.inspector.retry"));
  EXPECT_TRUE(has("queue:bad", "speech.inspector.retry"));
  // For a failed item the control that takes it away is called "delete" and not "remove", so the
  // two have to be searched for by different names.
  EXPECT_TRUE(has("queue:bad", "speech.inspector.delete"));
  EXPECT_FALSE(has("queue:wait", "speech.inspector.remove"));
  EXPECT_FALSE(has("queue:wait", "speech.inspector.reuse"));
  // Export goes through the view model's item export, which refuses an item without its audio.
  tab->row(QStringLiteral("queue:done"))
      ->findChild<QPushButton*>(QStringLiteral("speech.action.export"))
      ->click();
  fixture_.spin();
  // The finished item was built without a result, so there is no audio to write. The refusal ends
  // as an error code in the state, and no file dialog has to be handled here.
  EXPECT_EQ(fixture_.viewModel().state().errorCode, QStringLiteral("audio_missing"));
  // The clear-failed header removes the failed item.
  auto* clear = tab->findChild<QPushButton*>(QStringLiteral("speech.inspector.clear_failed"));
  ASSERT_TRUE(clear);
  clear->click();
  fixture_.spin();
  // Of the three items only "bad" has failed, so two remain.
  EXPECT_EQ(fixture_.viewModel().state().speechGenerationQueue.size(), 2);
}

// One table holds what each state has to show: the symbol and its colour, whether the button can
// be pressed, the time in the row and whether there is a remove control.
TEST_F(InspectorViewTest, QueueRowsShowTheirStateOnTheButtonAndTimeTheirLastChange) {
  using Status = core::SpeechGenerationQueueStatus;
  const QDateTime created = QDateTime::fromSecsSinceEpoch(1'767'261'600, Qt::UTC);
  // Three hours and one minute later, so that the time of day printed in a row tells clearly which
  // of the two moments it was made from.
  const QDateTime updated = created.addSecs(3 * 3600 + 60);
  const QColor accent = currentAccentColor();
  struct Case {
    const char* id;
    Status status;
    const char* glyph;
    QColor fill;
    bool enabled;
    QDateTime shownTime;
    bool hasRemove;
  };
  // Only the finished item has a button that can be pressed. The failed one shows a red mark, and
  // the waiting one the accent at 82 % opacity together with the time of its creation.
  const Case cases[] = {
      {"done", Status::completed, "play.fill", accent, true, updated, true},
      {"bad", Status::failed, "exclamationmark", system_colors::red(), false, updated, true},
      {"wait", Status::queued, "waveform", withOpacity(accent, 0.82), false, created, false},
  };
  change([&](core::SidecarDisplayState& state) {
    state.speechGenerationQueue.clear();
    for (const Case& c : cases) {
      core::SpeechGenerationQueueItem item;
      item.id = QString::fromLatin1(c.id);
      item.status = c.status;
      item.request.input = QStringLiteral("Text");
      item.request.voiceDisplayName = QStringLiteral("Heart");
      item.createdAt = created;
      // A waiting item has not changed since it was created, so its two times are the same, as
      // they would be in the queue.
      item.updatedAt = c.status == Status::queued ? created : updated;
      state.speechGenerationQueue.append(item);
    }
  });
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  fixture_.spin();
  auto* tab = view.findChild<SpeechGenerationsTab*>();
  ASSERT_TRUE(tab);
  for (const Case& c : cases) {
    QWidget* row = tab->row(QStringLiteral("queue:") + QString::fromLatin1(c.id));
    ASSERT_TRUE(row) << c.id;
    auto* play = row->findChild<QPushButton*>(QStringLiteral("queuePlayback"));
    ASSERT_TRUE(play) << c.id;
    EXPECT_EQ(play->property("glyph").toString(), QString::fromLatin1(c.glyph)) << c.id;
    EXPECT_EQ(play->property("fill").value<QColor>(), c.fill) << c.id;
    EXPECT_EQ(play->isEnabled(), c.enabled) << c.id;
    // The size is the same in all three states, so the text beside the button does not shift when
    // an item goes from one state to the next.
    EXPECT_EQ(play->size(), QSize(28, 28)) << c.id;
    // A queued row is timed by the time of day alone, with no date.
    auto* time = row->findChild<QLabel*>(QStringLiteral("rowTime"));
    ASSERT_TRUE(time) << c.id;
    EXPECT_EQ(time->text(), formattedTimeOfDay(c.shownTime)) << c.id;
    // The remove control keeps to the trailing end of the action line.
    QPushButton* remove = nullptr;
    // The control has one of two names depending on the state, and the loop takes the first that
    // is found. With neither, the pointer stays null and has to agree with `hasRemove`.
    for (const char* key : {"speech.inspector.remove", "speech.inspector.delete"}) {
      if (!remove) remove = row->findChild<QPushButton*>(QString::fromLatin1(key));
    }
    EXPECT_EQ(remove != nullptr, c.hasRemove) << c.id;
    if (remove) {
      // The right edge is given in the coordinates of the row. It may be up to 30 points from the
      // row's own edge, which leaves room for the padding of the card.
      const int right = remove->mapTo(row, QPoint(remove->width(), 0)).x();
      EXPECT_GT(right, row->width() - 30) << c.id;
    }
  }
}

// A record changed in place under the same id (a regenerated segment gives the history entry new
// audio; a settled or running queue item takes new texts) draws its row again from the new record.
TEST_F(InspectorViewTest, RowsFollowARecordChangedInPlaceUnderTheSameID) {
  QTemporaryDir folder;
  core::SpeechHistoryEntry entry = entryWithAudio(folder);
  fixture_.fake().speechHistoryScript.pushValue(page({entry}, false));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return fixture_.viewModel().state().recentSpeechHistory.size() == 1; }));
  fixture_.spin();
  auto* tab = view.findChild<SpeechGenerationsTab*>();
  ASSERT_TRUE(tab);
  // Collects the texts of the chips of one row, found by its id at each call, because a changed
  // record gets a new row. A missing row gives an empty list.
  const auto chipTexts = [&](const QString& rowID) {
    QStringList texts;
    if (QWidget* row = tab->row(rowID)) {
      for (QLabel* chip : row->findChildren<QLabel*>(QStringLiteral("metaChip")))
        texts << chip->text();
    }
    return texts;
  };
  // The new voice must not be there yet, or finding it later would prove nothing.
  ASSERT_FALSE(chipTexts(QStringLiteral("history:h1")).contains(QStringLiteral("Nova")));

  const QString regenerated = folder.filePath(QStringLiteral("h1-regenerated.wav"));
  // A second real file beside the first. Both exist, so the check of which one plays cannot be
  // decided by one of them missing.
  core::test::writeToneWav(regenerated, 0.5);
  change([&](core::SidecarDisplayState& state) {
    // The entry is edited where it stands in the state, and its id stays "h1". A list that
    // compares ids only would see no change at all.
    core::SpeechHistoryEntry& shown = state.recentSpeechHistory.first();
    shown.voiceDisplayName = QStringLiteral("Nova");
    shown.artifact.id = QStringLiteral("art_h1_2");
    shown.artifact.path = regenerated;
    // Set in the record without regard to the file, which is half a second long. The chip shows
    // what the record says, so 61 is easy to recognise.
    shown.artifact.durationSeconds = 61;
    shown.updatedAt = QStringLiteral("2026-01-02T11:00:00Z");
  });
  const QStringList historyChips = chipTexts(QStringLiteral("history:h1"));
  EXPECT_TRUE(historyChips.contains(QStringLiteral("Nova")))
      << historyChips.join(u'|').toStdString();
  EXPECT_TRUE(historyChips.contains(formatOptionalDuration(61.0)))
      << historyChips.join(u'|').toStdString();
  // The play button plays the new file, not the replaced one.
  QWidget* row = tab->row(QStringLiteral("history:h1"));
  ASSERT_TRUE(row);
  auto* play = row->findChild<QPushButton*>(QStringLiteral("historyPlayback"));
  ASSERT_TRUE(play);
  play->click();
  fixture_.spin();
  // The button has to take its path from the new record. If it had kept the old one, the replaced
  // file would start, as it still exists.
  EXPECT_TRUE(fixture_.viewModel().isPlayingAudioArtifact(regenerated));
  EXPECT_FALSE(fixture_.viewModel().isPlayingAudioArtifact(*entry.artifact.path));
  // Playback is stopped before the queue is filled, so that the player's changes do not redraw
  // rows during the second half of the test.
  fixture_.viewModel().pausePlayback();
  fixture_.spin();

  // Queue items: a failed one whose message changes and a running one whose voice changes, each
  // keeping its id, status and times.
  using Status = core::SpeechGenerationQueueStatus;
  const QDateTime created = QDateTime::fromSecsSinceEpoch(1'767'261'600, Qt::UTC);
  // Both times are the same and are never touched again, so a redraw cannot come from a newer
  // `updatedAt`; it has to come from the texts.
  const auto item = [&](const char* id, Status status) {
    core::SpeechGenerationQueueItem queued;
    queued.id = QString::fromLatin1(id);
    queued.status = status;
    queued.request.input = QStringLiteral("Text");
    queued.request.voiceDisplayName = QStringLiteral("Heart");
    queued.errorMessage = QStringLiteral("It broke.");
    queued.createdAt = created;
    queued.updatedAt = created;
    return queued;
  };
  change([&](core::SidecarDisplayState& state) {
    state.speechGenerationQueue = {item("bad", Status::failed), item("run", Status::generating)};
  });
  // Gives an empty text when the row or its error line is missing, so that a comparison fails
  // instead of the test crashing.
  const auto errorText = [&] {
    QWidget* failed = tab->row(QStringLiteral("queue:bad"));
    auto* label = failed ? failed->findChild<ElidingLabel*>(QStringLiteral("rowError")) : nullptr;
    return label ? label->text() : QString();
  };
  ASSERT_EQ(errorText(), QStringLiteral("It broke."));
  change([&](core::SidecarDisplayState& state) {
    // The two edits touch one field each, in items of different states: the message of the failed
    // item and the voice of the running one.
    state.speechGenerationQueue[0].errorMessage = QStringLiteral("The engine stopped.");
    state.speechGenerationQueue[1].request.voiceDisplayName = QStringLiteral("Nova");
  });
  EXPECT_EQ(errorText(), QStringLiteral("The engine stopped."));
  EXPECT_TRUE(chipTexts(QStringLiteral("queue:run")).contains(QStringLiteral("Nova")));
}

// The settings tab's selection redraws when what it shows changes in place: the selected voice's
// gender, and the entry's active variant while no variant is chosen. A download's progress alone
// rebuilds nothing.
TEST_F(InspectorViewTest, TheSelectionFollowsAVoiceAndAModelChangedInPlace) {
  core::TTSModelOption kokoro = core::test::speechModel(
      QStringLiteral("kokoro"), core::ModelStatus::available, {QStringLiteral("en")});
  // The active variant comes from the model's entry. It is what the card shows as long as no
  // variant has been chosen, and the second half of the test changes just this.
  kokoro.activeVariant = QStringLiteral("kokoro-a");
  kokoro.variants = {core::test::variant(QStringLiteral("kokoro-a"), core::ModelStatus::available),
                     core::test::variant(QStringLiteral("kokoro-b"), core::ModelStatus::available)};
  kokoro.variants[0].displayName = QStringLiteral("Alpha");
  kokoro.variants[1].displayName = QStringLiteral("Beta");
  core::VoiceAsset heart =
      core::test::presetVoice(QStringLiteral("heart"), {QStringLiteral("kokoro")},
                              QStringLiteral("af_heart"), QStringLiteral("en"));
  // The voice is changed through `edited`, which gives back a new asset made from the changed
  // fields, so the result is assigned to the variable.
  heart = core::test::edited(
      heart, [&](core::test::VoiceFields& f) { f.gender = QStringLiteral("female"); });
  change([&](core::SidecarDisplayState& state) {
    state.models = {kokoro};
    state.selectedModelID = QStringLiteral("kokoro");
    // No variant may be chosen here. A chosen one would be shown instead of the active one, and
    // the change from "kokoro-a" to "kokoro-b" would leave no trace.
    state.selectedModelVariantRef.reset();
    state.speechLanguage = QStringLiteral("en");
    state.voiceAssets = {heart};
    state.selectedVoiceAssetID = QStringLiteral("heart");
  });
  InspectorView& view = inspector();
  const auto subtitle = [&] {
    auto* card = view.findChild<QWidget*>(QStringLiteral("selectedVoiceCard"));
    auto* line = card ? card->findChild<QLabel*>(QStringLiteral("selectedVoiceSubtitle")) : nullptr;
    return line ? line->text() : QString();
  };
  // The capsules with the engine's facts can stand in two places: in an area of their own and
  // directly in the card. Both are read, and in the card only direct children, so that capsules
  // nested deeper are not counted again.
  const auto capsules = [&] {
    QStringList texts;
    if (auto* area = view.findChild<QWidget*>(QStringLiteral("engineCapsules"))) {
      for (auto* capsule : area->findChildren<SpeechCapsule*>()) texts << capsule->text();
    }
    if (auto* card = view.findChild<QWidget*>(QStringLiteral("SpeechEngineInfoCard"))) {
      for (auto* capsule : card->findChildren<SpeechCapsule*>(Qt::FindDirectChildrenOnly))
        texts << capsule->text();
    }
    return texts;
  };
  const auto shownVoice = [&] { return fixture_.viewModel().state().voiceAssets[0]; };
  // The expected text is made with the same function the view uses for its line, so the test does
  // not depend on the wording.
  const QString before = voiceSummary(shownVoice());
  ASSERT_EQ(subtitle(), before);
  ASSERT_TRUE(capsules().contains(QStringLiteral("Alpha"))) << capsules().join('|').toStdString();

  // As an edit in the voice library hands the voices back.
  const auto editVoice = [&](const std::function<void(core::test::VoiceFields&)>& edit) {
    QList<core::VoiceAsset> voices = fixture_.viewModel().state().voiceAssets;
    voices[0] = core::test::edited(voices[0], edit);
    // The voices are handed over through the workspace model, which also renews the voices on
    // offer; a plain state change would keep those from before.
    core::viewModelPart<core::SpeechWorkspaceModel>(fixture_.viewModel()).applyVoiceAssets(voices);
    fixture_.spin();
  };
  editVoice([](core::test::VoiceFields& voice) { voice.gender = QStringLiteral("male"); });
  // The new gender has to give another summary. If both texts were the same, the next check would
  // pass without any redraw.
  ASSERT_NE(voiceSummary(shownVoice()), before);
  EXPECT_EQ(subtitle(), voiceSummary(shownVoice()));

  change([&](core::SidecarDisplayState& state) {
    // Only the active variant changes; the model, its list of variants and the selection stay as
    // they are.
    state.models[0].activeVariant = QStringLiteral("kokoro-b");
  });
  EXPECT_TRUE(capsules().contains(QStringLiteral("Beta"))) << capsules().join('|').toStdString();
  EXPECT_FALSE(capsules().contains(QStringLiteral("Alpha")));

  // A download's progress leaves the built card in place.
  QPointer<QWidget> card = view.findChild<QWidget*>(QStringLiteral("SpeechEngineInfoCard"));
  ASSERT_TRUE(card);
  // Two different values, as a running download reports them one after the other, each in a state
  // change of its own.
  for (double fraction : {0.25, 0.5}) {
    change([&](core::SidecarDisplayState& state) {
      core::ModelDownloadState download;
      download.progress = fraction;
      state.models[0].variants[0].download = download;
    });
  }
  // The pointer would be null if the card had been replaced. A download reports often, and a
  // rebuild each time would close what is open in the card.
  EXPECT_TRUE(card) << "the engine card was rebuilt for download progress";
}

// One role has a voice that the model offers and the other points to an asset that does not exist.
// The table in the middle holds how the two rows have to differ; the end adds a third role.
TEST_F(InspectorViewTest, RoleRowsShowWhetherTheirVoiceCanBeUsedAndAddARole) {
  change([](core::SidecarDisplayState& state) {
    state.models = {core::test::speechModel(QStringLiteral("kokoro"), core::ModelStatus::available,
                                            {QStringLiteral("en")})};
    state.selectedModelID = QStringLiteral("kokoro");
    state.voiceAssets = {core::test::presetVoice(QStringLiteral("heart"),
                                                 {QStringLiteral("kokoro")},
                                                 QStringLiteral("af_heart"), QStringLiteral("en"))};
    state.speechScriptIsMultiBlockMode = true;
    core::SpeechScriptSpeaker usable = speaker(QStringLiteral("s1"), QStringLiteral("Anna"));
    // Anna is tied to a runtime voice, which the offered asset "heart" speaks with, so her role is
    // ready to use.
    usable.voiceID = QStringLiteral("af_heart");
    core::SpeechScriptSpeaker lost = speaker(QStringLiteral("s2"), QStringLiteral("Ben"));
    // No asset has the id "gone", and no runtime voice is given to fall back on, so Ben's role
    // cannot speak.
    lost.voiceAssetID = QStringLiteral("gone");
    state.speechScriptSpeakers = {usable, lost};
  });
  InspectorView& view = inspector();
  const auto row = [&](const char* id) { return roleRow(view, QString::fromLatin1(id)); };
  struct Case {
    const char* id;
    bool unusable;
    bool previewAccented;
  };
  for (const Case& c : {Case{"s1", false, true}, Case{"s2", true, false}}) {
    QWidget* line = row(c.id);
    ASSERT_TRUE(line) << c.id;
    auto* voice = line->findChild<RoleVoiceButton*>(QStringLiteral("roleVoice"));
    ASSERT_TRUE(voice) << c.id;
    EXPECT_EQ(voice->isUnusable(), c.unusable) << c.id;
    // The voice button stays enabled also for the unusable role. Through it another voice is
    // chosen, so disabling it would leave the user no way out of the warning.
    EXPECT_TRUE(voice->isEnabled()) << c.id;
    auto* preview = line->findChild<RoleSymbolButton*>(QStringLiteral("rolePreview"));
    ASSERT_TRUE(preview) << c.id;
    EXPECT_EQ(preview->isAccented(), c.previewAccented) << c.id;
    EXPECT_EQ(preview->size(), QSize(28, 28)) << c.id;
    auto* remove = line->findChild<RoleSymbolButton*>(QStringLiteral("roleDelete"));
    ASSERT_TRUE(remove) << c.id;
    EXPECT_EQ(remove->symbolName(), QStringLiteral("trash")) << c.id;
    // Both roles can be deleted here, since there are two of them and no block is spoken by
    // either.
    EXPECT_TRUE(remove->isEnabled()) << c.id;
    QWidget* warning = line->findChild<QWidget*>(QStringLiteral("roleWarning"));
    // The row without a problem has no warning widget at all, so there is no empty space left for
    // one.
    EXPECT_EQ(warning != nullptr, c.unusable) << c.id;
    if (warning) {
      auto* mark = warning->findChild<QLabel*>();
      ASSERT_TRUE(mark);
      EXPECT_EQ(mark->property("symbol").toString(),
                QStringLiteral("exclamationmark.triangle.fill"));
      auto* text = warning->findChild<ElidingLabel*>(QStringLiteral("warningText"));
      ASSERT_TRUE(text);
      // The text is cut after two lines, so a long list of languages or models cannot stretch the
      // row.
      EXPECT_EQ(text->maximumLineCount(), 2);
    }
  }
  test::keepPicture(view, QStringLiteral("inspector_roles.png"));
  auto* add = view.findChild<AddRoleButton*>(QStringLiteral("addRole"));
  ASSERT_TRUE(add);
  EXPECT_EQ(add->toolTip(), localizedString(QStringLiteral("speech.inspector.add_role")));
  add->click();
  fixture_.spin();
  // Two roles from the setup and the one just added.
  EXPECT_EQ(fixture_.viewModel().state().speechScriptSpeakers.size(), 3);
}

// Each role's voice button opens the library for that role, and only the preview of the asset
// that plays shows the pause symbol.
TEST_F(InspectorViewTest, ARolesButtonsActForThatRoleAndItsOwnAsset) {
  core::TTSModelOption kokoro = core::test::speechModel(
      QStringLiteral("kokoro"), core::ModelStatus::available, {QStringLiteral("en")});
  // Both runtime voices belong to the model, and each role uses another of them, so the two
  // previews stand for different assets.
  kokoro.voices = {QStringLiteral("af_heart"), QStringLiteral("af_sky")};
  change([&](core::SidecarDisplayState& state) {
    state.models = {kokoro};
    state.selectedModelID = QStringLiteral("kokoro");
    state.voiceAssets = {
        core::test::presetVoice(QStringLiteral("heart"), {QStringLiteral("kokoro")},
                                QStringLiteral("af_heart"), QStringLiteral("en")),
        core::test::presetVoice(QStringLiteral("sky"), {QStringLiteral("kokoro")},
                                QStringLiteral("af_sky"), QStringLiteral("en"))};
    state.speechScriptIsMultiBlockMode = true;
    core::SpeechScriptSpeaker first = speaker(QStringLiteral("s1"), QStringLiteral("Anna"));
    first.voiceID = QStringLiteral("af_heart");
    core::SpeechScriptSpeaker second = speaker(QStringLiteral("s2"), QStringLiteral("Ben"));
    second.voiceID = QStringLiteral("af_sky");
    state.speechScriptSpeakers = {first, second};
  });
  InspectorView& view = inspector();
  const auto rowOf = [&](const char* role) { return roleRow(view, QString::fromLatin1(role)); };
  const auto voiceButton = [&](const char* role) -> RoleVoiceButton* {
    QWidget* row = rowOf(role);
    return row ? row->findChild<RoleVoiceButton*>(QStringLiteral("roleVoice")) : nullptr;
  };
  const auto previewSymbol = [&](const char* role) {
    QWidget* row = rowOf(role);
    auto* button = row ? row->findChild<RoleSymbolButton*>(QStringLiteral("rolePreview")) : nullptr;
    return button ? button->symbolName() : QStringLiteral("<no preview>");
  };

  // The second role is pressed first. Were the buttons all tied to the first role or to the order
  // of the rows, the recorded list would come out differently.
  for (const char* role : {"s2", "s1"}) {
    RoleVoiceButton* button = voiceButton(role);
    ASSERT_TRUE(button && button->isEnabled()) << role;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
  EXPECT_EQ(openedRoles_, (QStringList{QStringLiteral("s2"), QStringLiteral("s1")}));

  // The player's source and state are set directly, so the symbols can be tested for every
  // combination without any audio being played.
  core::PlaybackSessionModel& playback = fixture_.viewModel().playbackSession();
  struct Case {
    const char* what;
    std::optional<core::PlaybackSource> source;
    core::PlaybackState state;
    const char* first;
    const char* second;
  };
  // Each case names what is in the player and the symbol of the first and the second row. The
  // paused case keeps its source, so a matching source alone is not enough; the last case plays an
  // asset that neither role uses.
  const QList<Case> cases = {
      {"the second role's voice plays", core::PlaybackSource::voiceAssetPreview("sky"),
       core::PlaybackState::playing(), "play.fill", "pause.fill"},
      {"it is paused", core::PlaybackSource::voiceAssetPreview("sky"), core::PlaybackState::ready(),
       "play.fill", "play.fill"},
      {"the first role's voice plays", core::PlaybackSource::voiceAssetPreview("heart"),
       core::PlaybackState::playing(), "pause.fill", "play.fill"},
      {"another voice's preview plays", core::PlaybackSource::voiceAssetPreview("other"),
       core::PlaybackState::playing(), "play.fill", "play.fill"},
  };
  for (const Case& c : cases) {
    playback.setCurrentPlaybackSource(c.source);
    playback.setPlaybackState(c.state);
    // Source and state are set one after the other, and the rows follow them later, so both
    // symbols are awaited together.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return previewSymbol("s1") == QLatin1String(c.first) &&
                 previewSymbol("s2") == QLatin1String(c.second);
        },
        2000))
        << c.what << ": " << previewSymbol("s1").toStdString() << " / "
        << previewSymbol("s2").toStdString();
  }
}

// Without roles the section keeps its header and language control, and has neither rows nor an
// add button.
TEST_F(InspectorViewTest, AnEmptyRoleListShowsTheHeaderAlone) {
  change([](core::SidecarDisplayState& state) {
    state.models = {core::test::speechModel(QStringLiteral("kokoro"), core::ModelStatus::available,
                                            {QStringLiteral("en")})};
    state.selectedModelID = QStringLiteral("kokoro");
    state.speechScriptIsMultiBlockMode = true;
    state.speechScriptSpeakers = {speaker(QStringLiteral("s1"), QStringLiteral("Anna"))};
  });
  InspectorView& view = inspector();
  // Counts the widgets that would be visible if the view were, which leaves out those hidden
  // themselves or inside something hidden. Widgets of that name which are kept but hidden do not
  // count.
  const auto shown = [&](const char* name) {
    int count = 0;
    for (QWidget* widget : view.findChildren<QWidget*>(QString::fromLatin1(name)))
      count += widget->isVisibleTo(&view) ? 1 : 0;
    return count;
  };
  // With one role both the row and the add button are there. This shows that the names searched
  // for are right, so the zeros at the end mean something.
  ASSERT_EQ(shown("roleRow"), 1);
  ASSERT_EQ(shown("addRole"), 1);
  change([](core::SidecarDisplayState& state) { state.speechScriptSpeakers.clear(); });
  ASSERT_TRUE(fixture_.viewModel().state().speechScriptSpeakers.isEmpty());
  auto* adapter = view.findChild<QWidget*>(QStringLiteral("SpeechRoleVoiceSelectionAdapter"));
  ASSERT_TRUE(adapter);
  EXPECT_TRUE(adapter->isVisibleTo(&view));
  // Looked up inside the section's adapter, since the single text has a selection of voices with a
  // title of its own.
  auto* section = adapter->findChild<SpeechVoiceSelectionSection*>();
  ASSERT_TRUE(section);
  EXPECT_TRUE(section->isVisibleTo(&view));
  ASSERT_TRUE(section->languageControl());
  EXPECT_TRUE(section->languageControl()->isVisibleTo(&view));
  bool titled = false;
  // The title is recognised by its text in the current language and must also be visible, as a
  // hidden label could carry it too.
  for (QLabel* label : section->findChildren<QLabel*>())
    titled |= label->text() == localizedString(QStringLiteral("speech.inspector.voices.role")) &&
              label->isVisibleTo(&view);
  EXPECT_TRUE(titled);
  EXPECT_EQ(shown("roleRow"), 0);
  EXPECT_EQ(shown("addRole"), 0);
}

// A role whose chosen asset is gone speaks with the offered voice of its runtime id; the warning
// names that voice's languages and models, and follows them while the reason stays the same.
TEST_F(InspectorViewTest, ARoleWarningFollowsItsVoicesLanguagesAndModels) {
  core::TTSModelOption piper = core::test::speechModel(QStringLiteral("piper"));
  piper.displayName = QStringLiteral("Piper");
  change([&](core::SidecarDisplayState& state) {
    state.models = {core::test::speechModel(QStringLiteral("kokoro"), core::ModelStatus::available,
                                            {QStringLiteral("en")}),
                    piper};
    state.selectedModelID = QStringLiteral("kokoro");
    state.voiceAssets = {core::test::presetVoice(QStringLiteral("heart"),
                                                 {QStringLiteral("kokoro")},
                                                 QStringLiteral("af_heart"), QStringLiteral("en"))};
    state.speechScriptIsMultiBlockMode = true;
    // Asset "gone" does not exist, but the runtime voice "af_heart" is still offered by "heart".
    // The role therefore has a voice to speak with and a warning all the same.
    core::SpeechScriptSpeaker lost = speaker(QStringLiteral("s1"), QStringLiteral("Anna"));
    lost.voiceAssetID = QStringLiteral("gone");
    lost.voiceID = QStringLiteral("af_heart");
    state.speechScriptSpeakers = {lost};
  });
  InspectorView& view = inspector();
  // A missing warning gives a text of its own, so that a failure says plainly that there was none.
  const auto warning = [&]() -> QString {
    auto* text = view.findChild<ElidingLabel*>(QStringLiteral("warningText"));
    return text ? text->text() : QStringLiteral("<no warning>");
  };
  // Asks the workspace model why the voice cannot be used, at the moment of the call. The reason
  // is what a view might wrongly take as the only thing worth redrawing for.
  const auto reason = [&] {
    core::AppViewModel& vm = fixture_.viewModel();
    return core::viewModelPart<core::SpeechWorkspaceModel>(vm)
        .speechScriptSpeakerVoiceUnavailableReason(vm.state().speechScriptSpeakers[0]);
  };
  const auto startReason = reason();
  ASSERT_TRUE(startReason);
  // A voice without a language list names any language, not its primary one.
  ASSERT_TRUE(warning().contains(localizedString("speech.inspector.voice.any_language")))
      << warning().toStdString();
  ASSERT_FALSE(warning().contains(QStringLiteral("English"))) << warning().toStdString();
  // As the engine hands voices and models back.
  core::SpeechWorkspaceModel& speech =
      core::viewModelPart<core::SpeechWorkspaceModel>(fixture_.viewModel());
  // Each edit starts from the voices that are in the state now, so the changes of several cases
  // add up.
  const auto editVoice = [&](const std::function<void(core::test::VoiceFields&)>& edit) {
    QList<core::VoiceAsset> voices = fixture_.viewModel().state().voiceAssets;
    voices[0] = core::test::edited(voices[0], edit);
    speech.applyVoiceAssets(voices);
  };
  // `edit` makes the change, `shown` has to be in the warning afterwards, and `absent` must not
  // be. An empty `absent` means that there is nothing to check.
  struct Case {
    const char* what;
    std::function<void()> edit;
    QString shown;
    QString absent = {};
  };
  // The order matters, as each case works on what the one before it left: renaming the second
  // model can show in the warning only because the voice was tied to "piper" just before.
  const QList<Case> cases = {
      {"a language added to the voice",
       [&] {
         editVoice([](core::test::VoiceFields& voice) {
           voice.languages = {QStringLiteral("en"), QStringLiteral("fr")};
         });
       },
       QStringLiteral("English, French")},
      {"a list without the primary language",
       [&] {
         editVoice([](core::test::VoiceFields& voice) {
           voice.languages = {QStringLiteral("fr"), QStringLiteral("es")};
         });
       },
       QStringLiteral("French, Spanish"), QStringLiteral("English")},
      {"a model added to the voice",
       [&] {
         editVoice([](core::test::VoiceFields& voice) {
           voice.compatibleModelIDs << QStringLiteral("piper");
         });
       },
       QStringLiteral("Piper")},
      {"a model renamed",
       [&] {
         QList<core::TTSModelOption> models = fixture_.viewModel().state().models;
         models[1].displayName = QStringLiteral("Piper Medium");
         speech.applyModels(models);
       },
       QStringLiteral("Piper Medium")},
  };
  for (const Case& c : cases) {
    c.edit();
    fixture_.spin();
    // The reason must be the same in every case. If it changed, the row would be redrawn for that,
    // and the test would no longer show that it follows the voice's data.
    ASSERT_EQ(reason(), startReason) << c.what;
    EXPECT_TRUE(warning().contains(c.shown)) << c.what << ": " << warning().toStdString();
    if (!c.absent.isEmpty()) {
      EXPECT_FALSE(warning().contains(c.absent)) << c.what << ": " << warning().toStdString();
    }
  }
}

// The same number of offered voices, other assets: each row's preview plays the asset it has now,
// and a row whose runtime voice is now offered can play it.
TEST_F(InspectorViewTest, ARolesPreviewFollowsOfferedVoicesReplacedByOthers) {
  core::TTSModelOption kokoro = core::test::speechModel(
      QStringLiteral("kokoro"), core::ModelStatus::available, {QStringLiteral("en")});
  kokoro.voices = {QStringLiteral("af_heart"), QStringLiteral("af_sky")};
  // Makes an asset from plain strings: its id, the shown name, the runtime voice and the line
  // spoken in a preview. The line is what later tells which asset was really used.
  const auto voice = [](const char* id, const char* name, const char* runtime, const char* line) {
    core::VoiceAsset asset =
        core::test::presetVoice(QString::fromLatin1(id), {QStringLiteral("kokoro")},
                                QString::fromLatin1(runtime), QStringLiteral("en"));
    asset = core::test::edited(asset, [&](core::test::VoiceFields& f) {
      f.displayName = QString::fromLatin1(name);
      f.previewText = QString::fromLatin1(line);
    });
    return asset;
  };
  change([&](core::SidecarDisplayState& state) {
    state.models = {kokoro};
    state.selectedModelID = QStringLiteral("kokoro");
    // Neither of the two offered assets speaks with "af_sky", the voice of the second role, so
    // that role starts without a preview.
    state.voiceAssets = {voice("heart", "Heart", "af_heart", "Old heart"),
                         voice("nova", "Nova", "af_nova", "Nova")};
    state.speechScriptIsMultiBlockMode = true;
    core::SpeechScriptSpeaker first = speaker(QStringLiteral("s1"), QStringLiteral("Anna"));
    first.voiceID = QStringLiteral("af_heart");
    core::SpeechScriptSpeaker second = speaker(QStringLiteral("s2"), QStringLiteral("Ben"));
    second.voiceID = QStringLiteral("af_sky");
    state.speechScriptSpeakers = {first, second};
  });
  InspectorView& view = inspector();
  // Searches anew at each call, as the rows can be replaced when the offered voices change.
  const auto preview = [&](const char* id) -> RoleSymbolButton* {
    QWidget* row = roleRow(view, QString::fromLatin1(id));
    return row ? row->findChild<RoleSymbolButton*>(QStringLiteral("rolePreview")) : nullptr;
  };
  ASSERT_TRUE(preview("s1") && preview("s2"));
  ASSERT_TRUE(preview("s1")->isEnabled());
  // This is the state that has to change: the second preview becomes usable through the new voices
  // alone, without any change to the role.
  ASSERT_FALSE(preview("s2")->isEnabled());
  // Another asset under the same name and runtime voice; the voice the second role names.
  core::viewModelPart<core::SpeechWorkspaceModel>(fixture_.viewModel())
      .applyVoiceAssets({voice("heart_v2", "Heart", "af_heart", "New heart"),
                         voice("af_sky", "af_sky", "af_sky", "Sky")});
  fixture_.spin();
  struct Case {
    const char* role;
    const char* spoken;
  };
  // The first role must speak the line of the asset that replaced the old one, although name and
  // runtime voice are the same; the second must have become able to speak at all.
  for (const Case& c : {Case{"s1", "New heart"}, Case{"s2", "Sky"}}) {
    RoleSymbolButton* button = preview(c.role);
    ASSERT_TRUE(button) << c.role;
    EXPECT_TRUE(button->isEnabled()) << c.role;
    const qsizetype asked = fixture_.fake().speechRequests.size();
    button->click();
    // The request is sent after the press and not within it, so the test waits until the list has
    // grown beyond its earlier size and then reads the last one.
    ASSERT_TRUE(fixture_.settle([&] { return fixture_.fake().speechRequests.size() > asked; }))
        << c.role;
    EXPECT_EQ(fixture_.fake().speechRequests.last().input, QString::fromLatin1(c.spoken)) << c.role;
  }
}
}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

// The selection view over a host's four text values, as a sheet shows it.
class SelectionAdapterTest : public ::testing::Test {
 protected:
  // Puts the models and voices in place before any adapter exists. "kokoro" has one voice for
  // English and one for French, so the language alone decides which voice fits; "piper" has
  // neither a language nor a voice.
  SelectionAdapterTest() {
    core::TTSModelOption kokoro =
        core::test::speechModel(QStringLiteral("kokoro"), core::ModelStatus::available,
                                {QStringLiteral("en"), QStringLiteral("fr")});
    kokoro.displayName = QStringLiteral("Kokoro");
    kokoro.variants = {
        core::test::variant(QStringLiteral("kokoro-a"), core::ModelStatus::available)};
    core::TTSModelOption piper = core::test::speechModel(QStringLiteral("piper"));
    piper.variants = {core::test::variant(QStringLiteral("piper-a"), core::ModelStatus::available)};
    core::SidecarDisplayState state = fixture_.viewModel().state();
    state.models = {kokoro, piper};
    state.voiceAssets = {
        core::test::presetVoice(QStringLiteral("heart"), {QStringLiteral("kokoro")},
                                QStringLiteral("af_heart"), QStringLiteral("en")),
        core::test::presetVoice(QStringLiteral("siwis"), {QStringLiteral("kokoro")},
                                QStringLiteral("ff_siwis"), QStringLiteral("fr"))};
    fixture_.viewModel().setState(std::move(state));
  }

  // Creates the adapter over the given values and replaces the one from an earlier call. What it
  // writes back is kept in `writes_`, and requests to close the host are counted in `dismissals_`.
  // With `show` false the test can look at it before its first showing.
  SpeechModelVoiceSelectionBindingAdapter& adapter(SpeechSelectionBindings bindings,
                                                   bool show = true) {
    adapter_ = std::make_unique<SpeechModelVoiceSelectionBindingAdapter>(
        fixture_.viewModel(), modal_, std::move(bindings),
        [this](const SpeechSelectionBindings& written) { writes_.push_back(written); },
        [this] { ++dismissals_; });
    adapter_->resize(420, 640);
    if (show) adapter_->show();
    fixture_.spin();
    return *adapter_;
  }

  test::UiFixture fixture_;
  ModalPresentationState modal_;
  // Declared below the fixture and the modal state it is built over, so that it is destroyed
  // before them.
  std::unique_ptr<SpeechModelVoiceSelectionBindingAdapter> adapter_;
  QList<SpeechSelectionBindings> writes_;
  int dismissals_ = 0;
};

// The values a host stores can be incomplete or untidy. They are put right when the view is first
// shown, written back to the host, and shown in the form in which they were written.
TEST_F(SelectionAdapterTest, TheFirstShowingNormalizesAndTheViewShowsTheResult) {
  SpeechModelVoiceSelectionBindingAdapter& shown =
      adapter({QStringLiteral("kokoro"), QString(), QStringLiteral(" fr "), QString()}, false);
  EXPECT_TRUE(writes_.isEmpty()) << "nothing is repaired before the view is shown";
  shown.show();
  fixture_.spin();

  const SpeechSelectionBindings& bindings = shown.bindings();
  EXPECT_EQ(bindings.modelID, QStringLiteral("kokoro"));
  // The variant was left empty; "kokoro-a" is the only one the model has.
  EXPECT_EQ(bindings.variantRef, QStringLiteral("kokoro-a"));
  // Compared by meaning and not letter by letter: the spaces around " fr " are gone, but the
  // spelling in which the language is stored is left open.
  EXPECT_TRUE(core::LanguageMetadata::matches(bindings.language, QStringLiteral("fr")))
      << bindings.language.toStdString();
  // The host stores the runtime voice of a preset, "ff_siwis", while the view below works with the
  // id of the asset, "siwis". Of the two voices it is the one that speaks French.
  EXPECT_EQ(bindings.voiceValue, QStringLiteral("ff_siwis")) << "the preset's runtime voice";
  ASSERT_TRUE(shown.view());
  const SpeechModelVoiceSelectionValue& value = shown.view()->value();
  EXPECT_EQ(value.variantRef, QStringLiteral("kokoro-a"));
  EXPECT_EQ(value.voiceAssetID, QStringLiteral("siwis")) << "the view shows what was written";
  EXPECT_EQ(value.language, trimmedNonEmpty(bindings.language));

  // Settled: showing it again repairs nothing more.
  const qsizetype settled = writes_.size();
  shown.hide();
  shown.show();
  fixture_.spin();
  EXPECT_EQ(writes_.size(), settled);
}

// The view's texts take the tones of a new appearance without a new selection: the engine name,
// the section icon's tint and, without a model, the secondary no-model text.
TEST_F(SelectionAdapterTest, TheSelectionTextsFollowTheAppearance) {
  test::StoredAppearance light(AppAppearanceMode::light);
  core::test::drainEvents();
  SpeechModelVoiceSelectionBindingAdapter& shown =
      adapter({QStringLiteral("kokoro"), QStringLiteral("kokoro-a"), QStringLiteral("en"),
               QStringLiteral("af_heart")});
  auto* name = shown.findChild<QLabel*>(QStringLiteral("engineName"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->palette().color(QPalette::WindowText), tones::strongText(ColorScheme::light));
  // No model has this id, so the view has to show the text for a missing one. It is a view of its
  // own, beside the adapter, so both kinds of text go through the same change of appearance.
  SpeechModelVoiceSelectionValue missing;
  missing.modelID = QStringLiteral("missing");
  SpeechModelVoiceSelectionView none(fixture_.viewModel(), modal_, missing, {}, false, false, {});
  auto* noModel = none.findChild<QLabel*>(QStringLiteral("noModel"));
  ASSERT_NE(noModel, nullptr);
  EXPECT_EQ(noModel->palette().color(QPalette::WindowText),
            tones::secondaryText(ColorScheme::light));
  {
    test::StoredAppearance dark(AppAppearanceMode::dark);
    core::test::drainEvents();
    // Confirms that the change has arrived before the colours are compared with the dark tones.
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    EXPECT_EQ(name->palette().color(QPalette::WindowText), tones::strongText(ColorScheme::dark));
    EXPECT_EQ(noModel->palette().color(QPalette::WindowText),
              tones::secondaryText(ColorScheme::dark));
  }
}

// A model that offers no language: the first showing reports the effective language (none),
// which the adapter stores as "".
TEST_F(SelectionAdapterTest, WithoutAnyLanguageTheFirstShowingReportsAutomatic) {
  core::SidecarDisplayState state = fixture_.viewModel().state();
  core::TTSModelOption plain = core::test::speechModel(QStringLiteral("plain-tts"));
  plain.variants = {core::test::variant(QStringLiteral("plain-a"), core::ModelStatus::available)};
  state.models.append(plain);
  fixture_.viewModel().setState(std::move(state));
  adapter({QStringLiteral("plain-tts"), QStringLiteral("plain-a"), QString(), QString()});
  // Model and variant were already right, and there is no voice to choose. The single write is the
  // report of the language.
  ASSERT_EQ(writes_.size(), 1);
  EXPECT_EQ(writes_[0].modelID, QStringLiteral("plain-tts"));
  EXPECT_EQ(writes_[0].language, QString());
}

// Choosing a voice of another language has to change both values together: the language follows
// the voice, and the pass over the voices that this sets off must keep the voice just chosen.
TEST_F(SelectionAdapterTest, ALanguageChangeRunsTheVoicePassAgain) {
  SpeechModelVoiceSelectionBindingAdapter& shown =
      adapter({QStringLiteral("kokoro"), QStringLiteral("kokoro-a"), QStringLiteral("en"),
               QStringLiteral("af_heart")});
  // All four values fit together, so showing the view writes nothing. Writing the same values back
  // would look to the host like a change by the user.
  EXPECT_TRUE(writes_.isEmpty()) << "an already sound selection is left alone";
  EXPECT_EQ(shown.view()->value().voiceAssetID, QStringLiteral("heart"));

  // The second asset is "siwis", the French voice, chosen while the language is still English.
  shown.view()->selectVoiceAndMatchLanguage(fixture_.viewModel().state().voiceAssets[1]);
  fixture_.spin();
  EXPECT_EQ(shown.bindings().voiceValue, QStringLiteral("ff_siwis"));
  EXPECT_TRUE(core::LanguageMetadata::matches(shown.bindings().language, QStringLiteral("fr")));
  EXPECT_EQ(shown.view()->value().voiceAssetID, QStringLiteral("siwis"));
}

// A host can use the view without having its values repaired. The selection is left incomplete on
// purpose, so that there is something a repair would change, and any call of an action counts.
TEST_F(SelectionAdapterTest, WithoutNormalizationNothingIsReported) {
  QWidget host;
  host.show();
  int reports = 0;
  SpeechModelVoiceSelectionActions actions;
  // All three actions share one counter, as none of them may be called; which one it was would not
  // matter.
  actions.selectModel = [&](const core::ModelLibraryEntry&, const std::optional<QString>&) {
    ++reports;
  };
  actions.selectLanguage = [&](const std::optional<QString>&) { ++reports; };
  actions.selectVoice = [&](const core::VoiceAsset&) { ++reports; };
  // Made with `new` and given to `host`, which deletes it at the end of the test. The actions
  // refer to `reports`, which is declared later than the host and so has to outlive nothing but
  // the checks.
  auto* view = new SpeechModelVoiceSelectionView(
      fixture_.viewModel(), modal_,
      {QStringLiteral("kokoro"), std::nullopt, std::nullopt, std::nullopt}, actions, false, false,
      {}, &host);
  view->show();
  fixture_.spin();
  // German is not among the languages of "kokoro". A new value from the host is another moment at
  // which a repair could start, and here too it must not report.
  view->setValue({QStringLiteral("kokoro"), std::nullopt, QStringLiteral("de"), std::nullopt});
  fixture_.spin();
  EXPECT_EQ(reports, 0);
}

// Each card closes both the chooser and the sheet it was opened from, and leaves a prepared
// workflow in the modal state for the next view to pick up. The cases differ in the card and in
// whether a language is known.
TEST_F(SelectionAdapterTest, TheNewVoiceChooserDismissesTheHostAndPreparesTheWorkflow) {
  struct Case {
    const char* name;
    SpeechSelectionBindings bindings;
    const char* card;
    NewVoiceWorkflow workflow;
    NewVoiceWorkflowPreparation preparation;
  };
  // Without a language, cloning has nothing to pass on and prepares `none()`, while designing
  // still prepares its own kind, only without a language. The first case hands on the French of
  // the selection.
  const Case cases[] = {
      {"clone with a language",
       {QStringLiteral("kokoro"), QStringLiteral("kokoro-a"), QStringLiteral("fr"),
        QStringLiteral("ff_siwis")},
       "cloneCard",
       NewVoiceWorkflow::clone,
       NewVoiceWorkflowPreparation::clone(QStringLiteral("fr"))},
      {"clone without a language",
       {QStringLiteral("piper"), QStringLiteral("piper-a"), QString(), QString()},
       "cloneCard",
       NewVoiceWorkflow::clone,
       NewVoiceWorkflowPreparation::none()},
      {"design without a language",
       {QStringLiteral("piper"), QStringLiteral("piper-a"), QString(), QString()},
       "designCard",
       NewVoiceWorkflow::design,
       NewVoiceWorkflowPreparation::design(std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter belongs to the fixture and would otherwise run on from case to case.
    dismissals_ = 0;
    SpeechModelVoiceSelectionBindingAdapter& shown = adapter(c.bindings);
    shown.view()->openNewVoiceChooser();
    fixture_.spin();
    ASSERT_TRUE(shown.view()->newVoiceChooser());
    auto* chooser = shown.view()->newVoiceChooser()->findChild<NewVoiceChooserOverlay*>();
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(chooser->card(QString::fromLatin1(c.card)));
    chooser->card(QString::fromLatin1(c.card))->click();
    fixture_.spin();
    EXPECT_EQ(dismissals_, 1);
    EXPECT_EQ(modal_.activeNewVoiceWorkflow(), c.workflow);
    EXPECT_TRUE(modal_.showingNewVoiceWorkflow());
    // Taking the preparation hands it to the caller. It is taken once and kept in a variable, and
    // all the checks read that variable.
    const NewVoiceWorkflowPreparation prepared = modal_.takePendingNewVoiceWorkflowPreparation();
    EXPECT_EQ(prepared.kind(), c.preparation.kind());
    EXPECT_EQ(prepared.language().has_value(), c.preparation.language().has_value());
    // Languages are compared only if both sides have one; the line before has already made sure
    // that either both or neither do.
    if (prepared.language() && c.preparation.language()) {
      EXPECT_TRUE(core::LanguageMetadata::matches(*prepared.language(), *c.preparation.language()));
    }
    EXPECT_FALSE(shown.view()->newVoiceChooser()) << "the chooser closed";
    // Closes the workflow again, so that the next case starts from a modal state with nothing
    // showing.
    modal_.dismissNewVoiceWorkflow();
  }
}

// A parameter's tip opens its popover while the pointer is over the icon: the tip text wraps
// at 320 at most, and the popover goes when the pointer leaves.
TEST(ParameterTipIconTest, ThePopoverShowsTheTipWhileThePointerIsOver) {
  QWidget host;
  // The icon is owned by the host, which is on the stack and deletes it at the end of the test.
  QLabel* icon = parameterTipIcon(QStringLiteral("Higher values vary the voice more."), &host);
  host.show();
  EXPECT_EQ(icon->cursor().shape(), Qt::PointingHandCursor);
  // The text is shown in the popover only. If it were set as the tooltip too, it would appear
  // twice over the same icon.
  EXPECT_TRUE(icon->toolTip().isEmpty());
  // The popover does not exist until the pointer arrives, so an inspector with many parameters
  // does not carry one for each.
  EXPECT_EQ(icon->findChild<QWidget*>(QStringLiteral("parameterTipPopover")), nullptr);
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  // Enter and leave are sent straight to the icon, so the test does not depend on where the real
  // pointer is.
  QCoreApplication::sendEvent(icon, &enter);
  QPointer<QWidget> popover = icon->findChild<QWidget*>(QStringLiteral("parameterTipPopover"));
  ASSERT_FALSE(popover.isNull());
  EXPECT_TRUE(popover->isVisible());
  auto* text = popover->findChild<QLabel*>(QStringLiteral("parameterTipText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QStringLiteral("Higher values vary the voice more."));
  EXPECT_TRUE(text->wordWrap());
  EXPECT_EQ(text->maximumWidth(), 320);
  // The popover hangs from the icon's bottom edge.
  EXPECT_EQ(popover->geometry().top(), icon->mapToGlobal(QPoint(0, icon->height())).y());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(icon, &leave);
  // The popover is deleted and not only hidden when the pointer leaves. Delivering the deferred
  // deletions makes the pointer null by the time it is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(popover.isNull());
}

}  // namespace
}  // namespace ondara::app
