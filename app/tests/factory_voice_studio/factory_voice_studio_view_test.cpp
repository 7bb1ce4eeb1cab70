// The factory voice studio offscreen over the scripted engine facade and a manual clock: the
// appear load, the batch plan, the review actions with their busy and feedback rules, the
// editor's save, the preset tab, and tasks that end after the screen is gone.
#include "app/factory_voice_studio/factory_voice_studio_view.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/factory_voice_studio/staged_voice_row.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "core/api/errors.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/voice_metadata.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;
using core::SidecarUserError;

// Builds one staged record for the scripted engine. The created string sets the place in the list:
// the view puts the greatest first, so tests pass either full timestamps or plain "1", "2", "3".
// The defaults give a "ready" record without audio. Engine, gender and age tag are left unset, and
// a test that depends on one assigns it afterwards.
FactoryVoiceStagingRecord staged(const QString& id, const QString& name, const QString& created,
                                 std::optional<QString> audio = std::nullopt,
                                 const QString& status = QStringLiteral("ready")) {
  FactoryVoiceStagingRecord r;
  r.id = id;
  r.displayName = name;
  r.status = status;
  r.language = QStringLiteral("English");
  r.referenceText = QStringLiteral("Hello there.");
  r.designPrompt = QStringLiteral("A warm voice.");
  r.summary = QStringLiteral("Warm.");
  r.createdAt = created;
  // An absent path and an empty one are different inputs: nullopt disables the preview button,
  // while an empty string counts as present.
  r.referenceAudioPath = std::move(audio);
  return r;
}

// Builds one preset whose id also serves as its display name and its runtime voice id. Without a
// text the preset has nothing to speak, which keeps the sample audio button disabled. The gender
// stays unset, so a test that needs one adds it.
PresetVoiceInfo studioPreset(const QString& id, const QString& model, const QString& text = {}) {
  PresetVoiceInfo voice;
  voice.id = id;
  voice.displayName = id;
  voice.modelID = model;
  voice.runtimeVoiceID = id;
  voice.language = QStringLiteral("English");
  voice.sampleText = text;
  return voice;
}

class FactoryStudioView : public testing::Test {
 protected:
  // Gives both voice lists a standing empty answer, so a load in a test that cares only about
  // staged records still completes. Tests with presets replace the preset answer before they call
  // open(), because showing the view starts the load at once.
  FactoryStudioView() {
    fake().voicesScript.always({});
    fake().presetVoicesScript.always({});
  }

  core::test::FakeSidecar& fake() { return fixture_.fake(); }

  // Scripts the staging answer first and shows the view second, since showing is what starts the
  // appear load. The spin then lets answers without a delay arrive, so callers get a view that is
  // already filled. The script is a standing one: later loads in the same test get the same
  // records unless the test sets another answer.
  std::unique_ptr<FactoryVoiceStudioView> open(QList<FactoryVoiceStagingRecord> records = {}) {
    fake().factoryStagingScript.always(std::move(records));
    auto view = std::make_unique<FactoryVoiceStudioView>(fixture_.viewModel(),
                                                         fixture_.viewModel().playbackSession());
    view->resize(1100, 760);
    view->show();
    fixture_.spin();
    return view;
  }

  // The shown control of that name (replaced ones wait hidden for their deletion).
  QAbstractButton* button(QWidget& view, const QString& name) {
    // Runs pending events before looking, so the search sees the state after the last change. Null
    // means that no control of that name is shown, and tests use this to check that an action is
    // not offered.
    fixture_.spin();
    for (QAbstractButton* candidate : view.findChildren<QAbstractButton*>(name)) {
      if (candidate->isVisible()) return candidate;
    }
    return nullptr;
  }
  QString feedbackText(QWidget& view) {
    fixture_.spin();
    const auto labels = view.findChildren<QLabel*>(QStringLiteral("itemFeedback"));
    for (QLabel* label : labels) {
      if (label->isVisible()) return label->text();
    }
    // An empty string stands for no message shown, so a test can check that feedback has gone by
    // comparing with QString().
    return {};
  }

  test::UiFixture fixture_;
};

TEST_F(FactoryStudioView, AppearLoadsStagedRecordsThenPresets) {
  auto view = open(
      {staged("a", "Older", "2024-05-01T09:00:00Z"), staged("b", "Newer", "2024-05-02T10:00:00Z")});
  // indexOf gives -1 for a call that was not made. With staging at 0 or above and presets greater
  // than staging, both calls are proved made and in that order.
  const int staging = fake().calls.indexOf(QStringLiteral("fetchFactoryVoiceStaging"));
  const int presets = fake().calls.indexOf(QStringLiteral("fetchPresetVoices"));
  ASSERT_GE(staging, 0);
  EXPECT_GT(presets, staging);
  ASSERT_EQ(view->state().records.size(), 2);
  // The engine answered with the older record first, so this shows that the view sorts by creation
  // time itself. With nothing selected before, the top record becomes the selection and fills the
  // editor.
  EXPECT_EQ(view->state().records.front().id, "b");
  EXPECT_EQ(view->state().selectedRecordID, "b");
  EXPECT_EQ(view->state().editor.name, "Newer");
  EXPECT_FALSE(view->state().isBatchBusy);
}

TEST_F(FactoryStudioView, ComingBackIntoViewLoadsAgain) {
  auto view = open({staged("a", "Alpha", "1")});
  ASSERT_EQ(fake().callCount(QStringLiteral("fetchFactoryVoiceStaging")), 1);
  // The second answer must be scripted before the view is shown again, as showing starts the
  // fetch. It adds a newer record to tell whether the reload moves the selection.
  fake().factoryStagingScript.always({staged("a", "Alpha", "1"), staged("c", "Gamma", "3")});
  view->hide();
  fixture_.spin();
  EXPECT_EQ(fake().callCount(QStringLiteral("fetchFactoryVoiceStaging")), 1);
  view->show();
  fixture_.spin();
  EXPECT_EQ(fake().callCount(QStringLiteral("fetchFactoryVoiceStaging")), 2);
  EXPECT_EQ(fake().callCount(QStringLiteral("fetchPresetVoices")), 2);
  ASSERT_EQ(view->state().records.size(), 2);
  EXPECT_EQ(view->state().records.front().id, "c");
  // "c" is now on top, yet the selection stays on "a": a reload keeps the chosen record while it
  // is still in the list, and does not jump to the newest.
  EXPECT_EQ(view->state().selectedRecordID, "a");
}

TEST_F(FactoryStudioView, TheInfoCellsFillAsManyColumnsAsTheWidthHolds) {
  auto view = open({staged("a", "Alpha", "1")});
  // Counts the columns by position: each visible cell's top is mapped into the view's coordinates,
  // and the cells sharing the smallest top form the first row. Tops of 100, 100, 100, 100, 160
  // would give 4. No visible cell gives 0 and so fails the comparison.
  const auto cellsInFirstRow = [&] {
    fixture_.spin();
    QList<int> tops;
    for (QWidget* cell : view->findChildren<QWidget*>(QStringLiteral("infoCell"))) {
      if (cell->isVisible()) tops.append(cell->mapTo(view.get(), QPoint()).y());
    }
    std::sort(tops.begin(), tops.end());
    return tops.isEmpty() ? 0 : static_cast<int>(tops.count(tops.front()));
  };
  // The detail pane is the width less the 330-point sidebar and its rule; 20 points each side.
  const struct {
    // Before the rule is taken off, a window of 1100 leaves 1100 - 330 - 40 = 730 points for the
    // cells, one of 800 leaves 430 and one of 1400 leaves 1030. These hold 4, 2 and 5 columns. A
    // change to the sidebar's width, the padding or the cells' minimum width can move these
    // counts.
    int windowWidth;
    int columns;
  } cases[] = {{1100, 4}, {800, 2}, {1400, 5}};
  for (const auto& c : cases) {
    view->resize(c.windowWidth, 760);
    EXPECT_EQ(cellsInFirstRow(), c.columns) << c.windowWidth;
  }
}

TEST_F(FactoryStudioView, ChoosingARowSelectsItsRecordAndFillsTheEditor) {
  auto view = open({staged("a", "Alpha", "2"), staged("b", "Beta", "1")});
  QListWidget* list = nullptr;
  // Only a visible list counts, because a list that was replaced can still be a child of the view
  // until it is deleted.
  for (QListWidget* candidate :
       view->findChildren<QListWidget*>(QStringLiteral("stagedVoiceList"))) {
    if (candidate->isVisible()) list = candidate;
  }
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->currentRow(), 0);
  // Changes the row on the list widget and does not call selectRecord(), so the test covers the
  // connection from the list to the selection and on to the editor.
  list->setCurrentRow(1);
  EXPECT_EQ(view->state().selectedRecordID, "b");
  EXPECT_EQ(view->state().editor.name, "Beta");
}

TEST_F(FactoryStudioView, AFailedLoadKeepsTheListIsLoggedAndThePresetLoadClearsIt) {
  QStringList events;
  core::RuntimeDiagnosticsLogger::setObserver(
      [&events](const QString& event, const auto&) { events.append(event); });
  // The two answers are queued in load order: the appear load takes the record and the explicit
  // reload takes the failure. The view is built by hand here because open() would install a
  // standing answer.
  fake().factoryStagingScript.pushValue({staged("a", "Alpha", "1")});
  fake().factoryStagingScript.pushFailure(SidecarUserError(QStringLiteral("no_such_code_here"),
                                                           QStringLiteral("Staging unreadable."),
                                                           std::nullopt, std::nullopt));
  auto view = std::make_unique<FactoryVoiceStudioView>(fixture_.viewModel(),
                                                       fixture_.viewModel().playbackSession());
  view->show();
  fixture_.spin();
  ASSERT_EQ(view->state().records.size(), 1);
  view->startLoadStudio();
  fixture_.spin();
  core::RuntimeDiagnosticsLogger::setObserver({});
  // The failed fetch must not be taken for an empty answer: the record and its selection from the
  // first load remain.
  EXPECT_EQ(view->state().records.size(), 1);
  EXPECT_EQ(view->state().selectedRecordID, "a");
  EXPECT_TRUE(events.contains(QStringLiteral("factory_studio.staged_voices_fetch_failed")));
  // The preset load that follows starts by clearing the message.
  EXPECT_EQ(fake().callCount(QStringLiteral("fetchPresetVoices")), 2);
  EXPECT_FALSE(view->state().errorMessage);
  EXPECT_FALSE(view->state().isBatchBusy);
}

// Leaving the view cancels the appear load: its request in flight is aborted, the records stay
// as they were without a message, and the presets are not asked for.
TEST_F(FactoryStudioView, LeavingTheViewAbortsTheAppearLoadBeforeThePresets) {
  std::vector<QString> events;
  // The observer is shared by the whole process and holds a reference to the local vector, so it
  // has to be removed before this test's locals go away.
  core::RuntimeDiagnosticsLogger::setObserver(
      [&events](const QString& event, const auto&) { events.push_back(event); });
  // The answer is due 100 ms ahead on the manual clock. Spinning runs events without moving that
  // clock, so the request is certain to be in flight when the view is hidden.
  fake().factoryStagingScript.pushValue({staged("a", "Alpha", "1")}, 100ms);
  auto view = std::make_unique<FactoryVoiceStudioView>(fixture_.viewModel(),
                                                       fixture_.viewModel().playbackSession());
  view->show();
  fixture_.spin();
  view->hide();
  // Cancelling takes some turns of the event loop, so this waits for both signs of it: the engine
  // has noted the aborted call and the view is no longer busy.
  EXPECT_TRUE(fixture_.settle([&] {
    return fake().cancelledCalls.contains(QStringLiteral("fetchFactoryVoiceStaging")) &&
           !view->state().isBatchBusy;
  }));
  // Moves past the moment when the answer was due. If the abort had not worked, the record would
  // now appear and the preset fetch would follow.
  fixture_.advance(200ms);
  core::RuntimeDiagnosticsLogger::setObserver({});
  EXPECT_TRUE(view->state().records.isEmpty());
  EXPECT_FALSE(view->state().errorMessage);
  // A cancelled load is not a failure, so it must leave no diagnostics event, just as it leaves no
  // message.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(fake().callCount(QStringLiteral("fetchPresetVoices")), 0);
  EXPECT_FALSE(view->state().isBatchBusy);

  // Shown again, the screen loads anew.
  fake().factoryStagingScript.always({staged("a", "Alpha", "1")});
  view->show();
  fixture_.spin();
  EXPECT_EQ(view->state().records.size(), 1);
  EXPECT_EQ(fake().callCount(QStringLiteral("fetchPresetVoices")), 1);
}

// An empty staging answer is a valid result: the load goes on to the presets, the selection is
// null, and the detail shows a hint where the record would be.
TEST_F(FactoryStudioView, EmptyEngineShowsTheHintsAndStillLoadsPresets) {
  auto view = open();
  fixture_.spin();
  EXPECT_EQ(fake().callCount(QStringLiteral("fetchPresetVoices")), 1);
  EXPECT_EQ(view->selectedRecord(), nullptr);
  bool hint = false;
  // The hint is recognised by its localized text among all the labels, so the check follows the
  // string table and holds in whichever language the test runs.
  for (QLabel* label : view->findChildren<QLabel*>()) {
    if (label->isVisible() &&
        label->text() == localizedString(QStringLiteral("factory_studio.hint.use_batch_plan"))) {
      hint = true;
    }
  }
  EXPECT_TRUE(hint);
}

TEST_F(FactoryStudioView, GenerateDraftsPlansChineseFirstAndTheLaterAnswerOnTop) {
  auto view = open();
  // The two default languages take one queued answer each. Both drafts carry the same creation
  // time, so their final order can come only from the order in which they arrived.
  fake().factoryPlanScript.pushValue({{staged("zh1", "Chinese Draft", "2024-01-01")}, std::nullopt},
                                     10ms);
  fake().factoryPlanScript.pushValue({{staged("en1", "English Draft", "2024-01-01")}, std::nullopt},
                                     10ms);
  QAbstractButton* generate = button(*view, QStringLiteral("generateDraftsButton"));
  ASSERT_NE(generate, nullptr);
  generate->click();
  fixture_.spin();
  // The 10 ms delay holds the first answer back, which is what makes the busy state observable
  // here. Without it the run could be over after the spin.
  EXPECT_TRUE(view->state().isBatchBusy);
  EXPECT_FALSE(button(*view, QStringLiteral("generateDraftsButton"))->isEnabled());
  // The requests run one after another: the second is sent only when the first has been answered,
  // so its 10 ms begin then. That is why the clock moves in two steps.
  fixture_.advance(10ms);
  fixture_.advance(10ms);
  ASSERT_EQ(fake().factoryPlanRequests.size(), 2);
  EXPECT_EQ(fake().factoryPlanRequests[0].languages, QList<QString>{"Chinese"});
  EXPECT_EQ(fake().factoryPlanRequests[1].languages, QList<QString>{"English"});
  EXPECT_EQ(fake().factoryPlanRequests[0].countPerLanguage, 1);
  EXPECT_EQ(fake().factoryPlanRequests[0].engineModelID, "qwen3-tts-voice-design");
  ASSERT_EQ(view->state().records.size(), 2);
  // The English draft arrived last and sits on top, while the selection stays on "zh1", which was
  // the first record to arrive in an empty list. Later answers in a run do not pull the selection
  // away.
  EXPECT_EQ(view->state().records.front().id, "en1");
  EXPECT_EQ(view->state().selectedRecordID, "zh1");
  EXPECT_FALSE(view->state().isBatchBusy);
}

// Turns the wheel over `widget` by `delta` (120 a notch).
void turnWheel(QWidget& widget, int delta) {
  // The event needs the same point in local and in global coordinates. The turn goes in as the
  // vertical angle delta with no pixel delta, and sendEvent delivers it before returning, so a
  // caller can check the result on the next line.
  const QPointF centre = QRectF(widget.rect()).center();
  QWheelEvent event(centre, widget.mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&widget, &event);
}

// The count's stepper steps within 1...24 by its up and down halves, the keys and the wheel
// (a touchpad's half notches add up), named and titled by the count, and the plan sends it.
TEST_F(FactoryStudioView, TheCountStepperStepsWithinItsRange) {
  auto view = open();
  fixture_.spin();
  // A guarded pointer turns null when its widget is deleted. It lets the test prove further down
  // that a new count updates this control and does not replace it.
  QPointer<QWidget> stepper = view->findChild<QWidget*>(QStringLiteral("planCount"));
  ASSERT_TRUE(stepper);
  auto* title = view->findChild<QLabel*>(QStringLiteral("planCountTitle"));
  ASSERT_NE(title, nullptr);
  // A quarter and three quarters of the height lie well inside the two halves, so the clicks do
  // not depend on where exactly the halves meet.
  const QPoint upper(stepper->width() / 2, stepper->height() / 4);
  const QPoint lower(stepper->width() / 2, stepper->height() * 3 / 4);
  const auto count = [&] { return view->state().planCount; };
  EXPECT_EQ(count(), 1);
  QTest::mouseClick(stepper, Qt::LeftButton, {}, lower);
  EXPECT_EQ(count(), 1) << "no step below 1";
  QTest::mouseClick(stepper, Qt::LeftButton, {}, upper);
  EXPECT_EQ(count(), 2);
  QTest::keyClick(stepper, Qt::Key_Up);
  EXPECT_EQ(count(), 3);
  EXPECT_TRUE(title->text().contains(QLatin1Char('3'))) << title->text().toStdString();
  // The accessible name has to follow the visible title at every step, otherwise a screen reader
  // would announce an old count.
  EXPECT_EQ(stepper->accessibleName(), title->text());
  QTest::mouseClick(stepper, Qt::LeftButton, {}, lower);
  EXPECT_EQ(count(), 2);
  turnWheel(*stepper, 120);
  EXPECT_EQ(count(), 3);
  // Half a notch must be remembered, not dropped: 60 gives no step, and the next 60 completes 120
  // and steps from 3 to 4.
  turnWheel(*stepper, 60);
  EXPECT_EQ(count(), 3) << "half a notch is no step yet";
  turnWheel(*stepper, 60);
  EXPECT_EQ(count(), 4);
  // One event can hold several notches: -240 is two notches down, so 4 becomes 2.
  turnWheel(*stepper, -240);
  EXPECT_EQ(count(), 2);
  // The range has 23 steps from end to end, so 30 presses run past the limit in either direction.
  // The count has to stop at the end and must not wrap around.
  for (int i = 0; i < 30; ++i) QTest::keyClick(stepper, Qt::Key_Down);
  EXPECT_EQ(count(), 1);
  for (int i = 0; i < 30; ++i) QTest::keyClick(stepper, Qt::Key_Up);
  EXPECT_EQ(count(), 24);
  // Tries the other two inputs at the upper limit as well, since the click and the wheel must be
  // bounded just like the keys.
  QTest::mouseClick(stepper, Qt::LeftButton, {}, upper);
  turnWheel(*stepper, 120);
  EXPECT_EQ(count(), 24) << "no step above 24";
  EXPECT_TRUE(title->text().contains(QStringLiteral("24"))) << title->text().toStdString();
  EXPECT_EQ(stepper->accessibleName(), title->text());
  // A count set from elsewhere shows on the same control, which steps on from it.
  view->setPlanCount(5);
  ASSERT_TRUE(stepper);
  EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("planCount")), stepper.data());
  QTest::keyClick(stepper, Qt::Key_Up);
  EXPECT_EQ(count(), 6);
  view->setPlanCount(24);
  // An empty plan is a valid answer. One is queued for each of the two default languages so that
  // the run can finish; the test looks only at the count sent with the first request.
  fake().factoryPlanScript.pushValue({{}, std::nullopt}, 10ms);
  fake().factoryPlanScript.pushValue({{}, std::nullopt}, 10ms);
  button(*view, QStringLiteral("generateDraftsButton"))->click();
  fixture_.advance(10ms);
  fixture_.advance(10ms);
  ASSERT_FALSE(fake().factoryPlanRequests.isEmpty());
  EXPECT_EQ(fake().factoryPlanRequests[0].countPerLanguage, 24);
}

// While a run plans language after language, the card, the list and the editor the user works
// in stay: a press held on a check box across an answer still ticks it, the list keeps its
// offset and rows, and the editor its keyboard focus. The busy spinner shows for the run only.
TEST_F(FactoryStudioView, APlanRunLeavesTheControlsInUseInPlace) {
  QList<FactoryVoiceStagingRecord> records;
  // The dates run from 2023-01-10 to 2023-01-29, and i % 20 makes the last ten records repeat the
  // first ten dates. All of them are older than the 2024 drafts, which therefore go in above the
  // existing rows.
  for (int i = 0; i < 30; ++i)
    records.append(staged(QStringLiteral("r%1").arg(i), QStringLiteral("Voice %1").arg(i),
                          QStringLiteral("2023-01-%1").arg(10 + i % 20)));
  auto view = open(records);
  // A widget reports keyboard focus only in the active window, so the focus checks below mean
  // nothing until the activation has happened.
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  // Sets the engine before any pointer is taken, because a change of engine replaces the language
  // grid, and the French check box used below would go with it.
  view->setPlanEngine(FactoryVoiceEngine::voxcpm);
  fixture_.spin();
  QPointer<QListWidget> list = view->findChild<QListWidget*>(QStringLiteral("stagedVoiceList"));
  ASSERT_TRUE(list);
  ASSERT_GT(list->verticalScrollBar()->maximum(), 3) << "the list overflows its height";
  list->verticalScrollBar()->setValue(3);
  // Points at the widget of the last row. New drafts go in at the top, so this row should outlive
  // the run, and a list that was cleared and filled again would turn the pointer null.
  QPointer<QWidget> lastRow = list->itemWidget(list->item(list->count() - 1));
  QPointer<QLineEdit> name = view->findChild<QLineEdit*>(QStringLiteral("editName"));
  ASSERT_TRUE(name);
  name->setFocus();
  // The name busyIndicator is not unique in the view, so the search starts at the button's parent
  // to find the one that belongs to the plan card.
  QPointer<QWidget> spinner = button(*view, QStringLiteral("generateDraftsButton"))
                                  ->parentWidget()
                                  ->findChild<QWidget*>(QStringLiteral("busyIndicator"));
  ASSERT_TRUE(spinner);
  EXPECT_FALSE(spinner->isVisible());

  fake().factoryPlanScript.pushValue({{staged("zh1", "Chinese Draft", "2024-01-02")}, std::nullopt},
                                     10ms);
  fake().factoryPlanScript.pushValue({{staged("en1", "English Draft", "2024-01-01")}, std::nullopt},
                                     10ms);
  button(*view, QStringLiteral("generateDraftsButton"))->click();
  fixture_.spin();
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_TRUE(qobject_cast<ProgressArc*>(spinner.data()));
  // Remembers which record is selected during the run, to compare with it after both answers are
  // in.
  const std::optional<QString> selected = view->state().selectedRecordID;
  ASSERT_TRUE(selected);
  QPointer<QCheckBox> french = view->findChild<QCheckBox*>(QStringLiteral("planLanguage_French"));
  ASSERT_TRUE(french && french->isVisible());
  ASSERT_FALSE(french->isChecked());
  // Six points from the left edge lands on the box itself, not in empty space to the right of a
  // short label. A check box toggles on release, so if it were rebuilt during the press the tick
  // would be lost.
  QTest::mousePress(french, Qt::LeftButton, {}, QPoint(6, french->height() / 2));
  fixture_.advance(10ms);  // the first language's answer arrives while the press is held
  // 30 records plus the first draft. This confirms that the answer really arrived while the button
  // was held down, otherwise the test would prove nothing.
  ASSERT_EQ(view->state().records.size(), 31);
  ASSERT_TRUE(french) << "the check box under the press stays";
  QTest::mouseRelease(french, Qt::LeftButton, {}, QPoint(6, french->height() / 2));
  EXPECT_TRUE(french->isChecked());
  EXPECT_TRUE(view->state().planLanguages.contains("French"));
  name->setFocus();
  // Typed text makes the editor differ from its record. If the next answer refilled the field,
  // this ending would be gone.
  QTest::keyClicks(name, " edited");
  fixture_.advance(10ms);  // the last answer, while the editor has the focus
  EXPECT_FALSE(view->state().isBatchBusy);
  // All four guarded pointers still being set means that the run inserted rows and changed states
  // in the existing widgets, without rebuilding the list, the editor or the card.
  ASSERT_TRUE(list && lastRow && name && spinner);
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_EQ(list->count(), 32);
  EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), "en1");
  EXPECT_EQ(list->item(1)->data(Qt::UserRole).toString(), "zh1");
  // Two rows went in above the visible part, so the exact offset may change. What matters is that
  // the list did not jump back to the top.
  EXPECT_NE(list->verticalScrollBar()->value(), 0) << "the list stays scrolled";
  EXPECT_TRUE(name->hasFocus());
  EXPECT_TRUE(name->text().endsWith(" edited"));
  EXPECT_EQ(view->state().selectedRecordID, selected);
  EXPECT_EQ(list->currentItem()->data(Qt::UserRole).toString(), *selected);

  // Another engine gives the grid its own names; the list beside it stays as it was.
  const int offset = list->verticalScrollBar()->value();
  // A guarded pointer to the old grid. Unlike the controls above, this one is expected to be
  // deleted, since the two engines offer 30 and 10 languages.
  QPointer<QWidget> voxcpmGrid = view->findChild<QWidget*>(QStringLiteral("planLanguageGrid"));
  ASSERT_TRUE(voxcpmGrid);
  EXPECT_EQ(voxcpmGrid->findChildren<QCheckBox*>().size(), 30);
  view->setPlanEngine(FactoryVoiceEngine::qwen3);
  fixture_.spin();
  ASSERT_TRUE(list && lastRow);
  EXPECT_EQ(list->verticalScrollBar()->value(), offset);
  EXPECT_TRUE(name->hasFocus());
  // The old grid must really be gone. Otherwise the lookup by name that follows could find it in
  // place of the new one.
  EXPECT_FALSE(voxcpmGrid);
  auto* grid = view->findChild<QWidget*>(QStringLiteral("planLanguageGrid"));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->findChildren<QCheckBox*>().size(), 10);
}

TEST_F(FactoryStudioView, AFailedPlanShowsItsMessageAndTheRunGoesOn) {
  auto view = open();
  // The first language's request fails and the second one's succeeds, which shows whether one
  // failure ends the run.
  fake().factoryPlanScript.pushFailure(SidecarUserError(QStringLiteral("no_such_code_here"),
                                                        QStringLiteral("Plan refused."),
                                                        std::nullopt, std::nullopt));
  fake().factoryPlanScript.pushValue(
      {{staged("en1", "English Draft", "2024-01-01")}, std::nullopt});
  button(*view, QStringLiteral("generateDraftsButton"))->click();
  fixture_.spin();
  // Both languages were asked for, the English draft was added, and the message from the first
  // request was not cleared by the success of the second.
  EXPECT_EQ(fake().factoryPlanRequests.size(), 2);
  EXPECT_EQ(view->state().planErrorMessage, "Plan refused.");
  EXPECT_EQ(view->state().records.size(), 1);
  bool shown = false;
  // The state alone does not prove that the user sees the message, so a visible label with exactly
  // this text is required too.
  for (QLabel* error : view->findChildren<QLabel*>(QStringLiteral("planError"))) {
    if (error->isVisible() && error->text() == "Plan refused.") shown = true;
  }
  EXPECT_TRUE(shown);
}

TEST_F(FactoryStudioView, ApproveNeedsAudioAndRejectIsOnlyForPublished) {
  // One row per status, with the buttons it must show. Approve is offered until a record is
  // published and is enabled only when there is audio, so a rejected record can be approved after
  // all. The label of the generate button depends on the audio and not on the status.
  struct Case {
    const char* name;
    FactoryVoiceStagingRecord record;
    bool approveShown;
    bool approveEnabled;
    bool rejectShown;
    QString generateKey;
  };
  const QList<Case> cases{
      {"draft without audio", staged("a", "A", "1", std::nullopt, "draft"), true, false, false,
       "factory_studio.action.generate"},
      {"ready with audio", staged("a", "A", "1", QStringLiteral("/tmp/a.wav")), true, true, false,
       "factory_studio.action.regenerate"},
      {"rejected", staged("a", "A", "1", QStringLiteral("/tmp/a.wav"), "rejected"), true, true,
       false, "factory_studio.action.regenerate"},
      {"published", staged("a", "A", "1", QStringLiteral("/tmp/a.wav"), "published"), false, false,
       true, "factory_studio.action.regenerate"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh view, and open() replaces the standing answer, so no selection or
    // feedback is carried over from the case before.
    auto view = open({c.record});
    QAbstractButton* approve = button(*view, QStringLiteral("approveButton"));
    QAbstractButton* reject = button(*view, QStringLiteral("rejectButton"));
    EXPECT_EQ(approve != nullptr, c.approveShown) << c.name;
    // For a published record there is no approve button to ask, so the enabled state is checked
    // only when one was found.
    if (approve) {
      EXPECT_EQ(approve->isEnabled(), c.approveEnabled) << c.name;
    }
    EXPECT_EQ(reject != nullptr, c.rejectShown) << c.name;
    EXPECT_EQ(button(*view, QStringLiteral("previewButton"))->isEnabled(),
              c.record.referenceAudioPath.has_value())
        << c.name;
    EXPECT_EQ(button(*view, QStringLiteral("generateAudioButton"))->text(),
              localizedString(c.generateKey))
        << c.name;
  }
}

TEST_F(FactoryStudioView, TwoQuickPressesMakeOneCall) {
  auto view = open({staged("a", "A", "1")});
  FactoryVoiceStagingRecord done = staged("a", "A", "1", QStringLiteral("/tmp/new.wav"));
  fake().factoryGenerateScript.pushValue(done, 50ms);
  QAbstractButton* generate = button(*view, QStringLiteral("generateAudioButton"));
  ASSERT_NE(generate, nullptr);
  // Keeps a copy, because selectedRecord() returns a pointer to a record the view holds, and the
  // generate replaces that record.
  const FactoryVoiceStagingRecord shown = *view->selectedRecord();
  // Calls the action directly twice, with no event processing in between. A second click might be
  // stopped by the disabled button alone; this way the guard inside the action is what has to
  // refuse the second call.
  view->startGenerateAudio(shown);
  view->startGenerateAudio(shown);
  fixture_.spin();
  EXPECT_FALSE(button(*view, QStringLiteral("generateAudioButton"))->isEnabled());
  bool busy = false;
  // Several indicators share this name, so the test asks whether at least one of them is showing.
  for (QWidget* indicator : view->findChildren<QWidget*>(QStringLiteral("busyIndicator"))) {
    busy = busy || indicator->isVisible();
  }
  EXPECT_TRUE(busy);
  fixture_.advance(50ms);
  EXPECT_EQ(fake().callCount(QStringLiteral("generateStockVoiceEncoding")), 1);
  EXPECT_EQ(view->state().records.front().referenceAudioPath, "/tmp/new.wav");
  // The id must leave the generating set when the call ends. If it stayed, the guard would refuse
  // every later generate for this record.
  EXPECT_TRUE(view->state().generatingIDs.isEmpty());
  EXPECT_EQ(
      feedbackText(*view),
      localizedFormat(QStringLiteral("factory_studio.feedback.generated"), QStringLiteral("A")));
}

TEST_F(FactoryStudioView, AFailedActionShowsRedFeedbackAndChangesNothing) {
  auto view = open({staged("a", "A", "2"), staged("b", "B", "1", QStringLiteral("/tmp/b.wav"))});
  // "a" has the greater creation string and is selected after the load, so "b" has to be chosen
  // before its approve button is shown.
  view->selectRecord(QStringLiteral("b"));
  const auto before = view->state().records;
  // The approve itself succeeds, the voice list reload after it fails.
  fake().factoryApproveScript.pushValue(
      staged("b", "B", "1", QStringLiteral("/tmp/b.wav"), "published"));
  // The queued failure answers the next voices fetch, ahead of the standing empty answer from the
  // fixture's constructor.
  fake().voicesScript.pushFailure(SidecarUserError(QStringLiteral("no_such_code_here"),
                                                   QStringLiteral("Reload failed."), std::nullopt,
                                                   std::nullopt));
  button(*view, QStringLiteral("approveButton"))->click();
  fixture_.spin();
  // Although the approve itself returned a published record, the list is unchanged: the result is
  // taken over only when the reload after it has also succeeded. The error is tied to "b" and not
  // to the whole screen.
  EXPECT_EQ(view->state().records, before);
  EXPECT_EQ(view->state().selectedRecordID, "b");
  const ItemFeedback* feedback = view->state().itemFeedback.find(QStringLiteral("b"));
  ASSERT_NE(feedback, nullptr);
  EXPECT_TRUE(feedback->isError);
  EXPECT_EQ(feedbackText(*view), "Reload failed.");
}

// The first message's timer removes the item's message, also the newer one.
TEST_F(FactoryStudioView, TheOlderTimerRemovesANewerFeedback) {
  auto view = open({staged("a", "A", "1", QStringLiteral("/tmp/a.wav"))});
  fake().factoryGenerateScript.pushFailure(SidecarUserError(QStringLiteral("no_such_code_here"),
                                                            QStringLiteral("First failure."),
                                                            std::nullopt, std::nullopt));
  fake().factoryGenerateScript.pushFailure(SidecarUserError(QStringLiteral("no_such_code_here"),
                                                            QStringLiteral("Second failure."),
                                                            std::nullopt, std::nullopt));
  view->startGenerateAudio(*view->selectedRecord());
  fixture_.spin();
  EXPECT_EQ(feedbackText(*view), "First failure.");
  // Stops at 3 s, one second before the first message is due to go, so the second failure replaces
  // a message whose timer is still running.
  fixture_.advance(3000ms);
  view->startGenerateAudio(*view->selectedRecord());
  fixture_.spin();
  EXPECT_EQ(feedbackText(*view), "Second failure.");
  // The clock is now at 3000 + 1500 = 4500 ms. The second message is only 1.5 s old, yet it goes
  // as well, since the timer removes whatever is stored for the item.
  fixture_.advance(1500ms);  // the first message's 4 s are over
  EXPECT_EQ(view->state().itemFeedback.find(QStringLiteral("a")), nullptr);
  EXPECT_EQ(feedbackText(*view), QString());
}

// An action's record is selected when it returns, also when another was selected meanwhile.
TEST_F(FactoryStudioView, AnActionAnsweredAfterAnotherSelectionSelectsItsRecord) {
  auto view = open({staged("a", "A", "2"), staged("b", "B", "1")});
  ASSERT_EQ(view->state().selectedRecordID, "a");
  // The answer's summary differs from the one loaded, so the editor's text shows whether it was
  // filled from the returned record or still holds the old copy.
  FactoryVoiceStagingRecord generated = staged("a", "A", "2", QStringLiteral("/tmp/a.wav"));
  generated.summary = QStringLiteral("Summary of A");
  fake().factoryGenerateScript.pushValue(generated, 20ms);
  view->startGenerateAudio(*view->selectedRecord());
  fixture_.spin();
  // Switches to "b" without typing anything. The editor then matches its record, so nothing is
  // lost when the answer moves the selection back to "a".
  view->selectRecord(QStringLiteral("b"));
  ASSERT_EQ(view->state().selectedRecordID, "b");
  fixture_.advance(20ms);
  EXPECT_EQ(view->state().selectedRecordID, "a");
  EXPECT_EQ(view->state().editor.summary, "Summary of A");
}

// Edits typed for the record selected meanwhile are not dropped: the selection stays.
TEST_F(FactoryStudioView, AnActionAnsweredAfterAnotherSelectionKeepsTheOtherEdits) {
  auto view = open({staged("a", "A", "2"), staged("b", "B", "1")});
  ASSERT_EQ(view->state().selectedRecordID, "a");
  fake().factoryGenerateScript.pushValue(staged("a", "A", "2", QStringLiteral("/tmp/a.wav")), 20ms);
  view->startGenerateAudio(*view->selectedRecord());
  fixture_.spin();
  view->selectRecord(QStringLiteral("b"));
  // Writes straight into the editor's state, as typing would. This unsaved difference from record
  // "b" is the only thing that sets this case apart from the test before.
  view->editor().summary = QStringLiteral("Typed meanwhile");
  fixture_.advance(20ms);
  EXPECT_EQ(view->state().selectedRecordID, "b");
  EXPECT_EQ(view->state().editor.summary, "Typed meanwhile");
  // Keeping the selection does not discard the result: record "a" still gets its new audio path in
  // the list.
  EXPECT_EQ(view->state().records.front().referenceAudioPath, "/tmp/a.wav");
}

TEST_F(FactoryStudioView, SaveSendsTheEditorsRequest) {
  FactoryVoiceStagingRecord omni = staged("o", "Omni", "1");
  // The engine, gender and age tag are set together because the prompt sent for this engine is
  // made from such tags.
  omni.engineModelID = QStringLiteral("omnivoice");
  omni.gender = QStringLiteral("Neutral");
  omni.omnivoiceAgeTag = QStringLiteral("young adult");
  auto view = open({omni});
  FactoryVoiceStagingRecord saved = omni;
  saved.displayName = QStringLiteral("Omni Saved");
  fake().factoryUpdateScript.pushValue(saved);
  QAbstractButton* save = button(*view, QStringLiteral("saveButton"));
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(save->isEnabled());
  save->click();
  fixture_.spin();
  ASSERT_EQ(fake().factoryUpdates.size(), 1);
  const FactoryVoiceUpdateRequest& request = fake().factoryUpdates.front().second;
  // The record's own prompt, "A warm voice.", is not sent. The request carries a tag list: the
  // gender Neutral goes out as "male", followed by the age tag.
  EXPECT_EQ(request.designPrompt, "male, young adult");
  EXPECT_EQ(request.omnivoiceAgeTag, "young adult");
  // The editor takes the name from the engine's answer and not from what was sent, so a value the
  // engine changed shows up at once.
  EXPECT_EQ(view->state().editor.name, "Omni Saved");
  EXPECT_EQ(view->state().records.front().displayName, "Omni Saved");
}

TEST_F(FactoryStudioView, DeleteAsksFirstThenRemovesAndSelectsTheNext) {
  auto view = open({staged("a", "A", "2"), staged("b", "B", "1", std::nullopt, "published")});
  fake().factoryDeleteScript.always(staged("a", "A", "2"));
  button(*view, QStringLiteral("deleteButton"))->click();
  fixture_.spin();
  ASSERT_NE(view->deleteConfirmationSheet(), nullptr);
  // Pressing delete only opens the sheet. No request may reach the engine until the user confirms.
  EXPECT_TRUE(fake().factoryActions.isEmpty());
  view->confirmDelete(*view->state().pendingDeleteRecord);
  // The pending record is cleared as soon as the user confirms, before the engine has answered;
  // the removal from the list follows after the spin.
  EXPECT_FALSE(view->state().pendingDeleteRecord);
  fixture_.spin();
  EXPECT_EQ(fake().factoryActions, QStringList{"delete:a"});
  ASSERT_EQ(view->state().records.size(), 1);
  // The deleted record was the selected one, so the selection and the editor move on to the record
  // that is left.
  EXPECT_EQ(view->state().selectedRecordID, "b");
  EXPECT_EQ(view->state().editor.name, "B");
}

TEST_F(FactoryStudioView, ViewDestroyedDuringAPendingCall) {
  auto view = open({staged("a", "A", "1", QStringLiteral("/tmp/a.wav"))});
  // Two tasks of different kinds are in flight when the view goes: an action on one record and a
  // plan run. Both would write to the view's state when they end.
  fake().factoryGenerateScript.pushValue(staged("a", "A", "1", QStringLiteral("/tmp/b.wav")), 30ms);
  fake().factoryPlanScript.pushValue({{staged("p", "P", "1")}, std::nullopt}, 30ms);
  view->startGenerateAudio(*view->selectedRecord());
  view->startGenerateDrafts();
  fixture_.spin();
  // Destroys the view while both answers are outstanding. The advances that follow bring the clock
  // past those answers and then past the 4 s life of a feedback message, so a callback still bound
  // to the view would run here.
  view.reset();
  fixture_.advance(30ms);
  fixture_.advance(30ms);
  fixture_.advance(5000ms);
  EXPECT_EQ(fake().callCount(QStringLiteral("generateStockVoiceEncoding")), 1);
}

TEST_F(FactoryStudioView, PresetRowsJoinTheGenderWheneverItIsPresent) {
  struct Case {
    std::optional<QString> gender;
    QString line;
  };
  // The line depends on whether a gender is present, not on whether it has text. No gender gives
  // no third part, an empty one leaves a trailing separator, blanks are kept as they are, and a
  // known value is translated.
  const QList<Case> cases{
      {std::nullopt, "kokoro · English"},
      {QString(), "kokoro · English · "},
      {QStringLiteral("  "), "kokoro · English ·   "},
      {QStringLiteral("female"), "kokoro · English · " + localizedString("voices.gender.female")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    PresetVoiceInfo voice = studioPreset("kokoro:af_heart", "kokoro");
    voice.gender = c.gender;
    fake().presetVoicesScript.always({voice});
    auto view = open();
    view->setSidebarTab(StudioSidebarTab::presetVoices);
    fixture_.spin();
    QStringList texts;
    // Collects the text of every label in the rows, so that a failure prints what was shown in
    // place of the expected line.
    for (QWidget* row : view->findChildren<QWidget*>(QStringLiteral("presetRow")))
      for (QLabel* label : row->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(c.line)) << texts.join(" | ").toStdString();
  }
}

TEST(FactoryStudioSymbols, ThePresetRowMarksAreBundled) {
  // The preset rows' marks and every staged voice status's symbol.
  std::vector<QString> names{QStringLiteral("circle.dashed"),
                             QStringLiteral("waveform.circle.fill")};
  // Asks the view's own mapping for each status's symbol, so a status that is later given another
  // symbol is checked here without a change to the test.
  for (const char* status :
       {"draft", "ready", "approved", "rejected", "published", "failed", "generating"})
    names.push_back(factoryStudioStatusSymbol(QString::fromLatin1(status)));
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(hasBundledSymbol(name));
    // Being listed is not enough: the symbol also has to render to a real picture at the size
    // given.
    EXPECT_FALSE(symbolPixmap(name, 14, Qt::white, QFont::Normal).isNull());
  }
}

TEST_F(FactoryStudioView, PresetTabGeneratesTextThenAudio) {
  fake().presetVoicesScript.always({studioPreset("kokoro:af_heart", "kokoro"),
                                    studioPreset("qwen:ryan", "qwen3-tts-custom-voice", "Hi")});
  auto view = open();
  view->setSidebarTab(StudioSidebarTab::presetVoices);
  fixture_.spin();
  ASSERT_TRUE(view->selectedPreset());
  EXPECT_EQ(view->selectedPreset()->id, "kokoro:af_heart");
  // The first preset has no sample text, so its audio cannot be made yet. The text has to be
  // generated first, and the steps below follow that order.
  EXPECT_FALSE(button(*view, QStringLiteral("generateSampleAudioButton"))->isEnabled());
  fake().presetTextScript.pushValue({QStringLiteral("A fresh sample."), QStringLiteral("新的")});
  button(*view, QStringLiteral("generateTextButton"))->click();
  fixture_.spin();
  ASSERT_EQ(fake().presetTextRequests.size(), 1);
  // The preset has no gender, and the request carries "Neutral" in its place.
  EXPECT_EQ(fake().presetTextRequests.front()[3], "Neutral");
  EXPECT_EQ(view->selectedPreset()->sampleText, "A fresh sample.");
  core::PresetSampleEntry entry;
  entry.path = QStringLiteral("/tmp/kokoro.mp3");
  fake().presetAudioScript.pushValue(entry);
  button(*view, QStringLiteral("generateSampleAudioButton"))->click();
  fixture_.spin();
  EXPECT_EQ(fake().presetAudioIDs, QStringList{"kokoro:af_heart"});
  // The returned entry's path is stored on the preset and marks it as having audio, and the detail
  // then offers the preview.
  EXPECT_TRUE(view->selectedPreset()->hasSampleAudio);
  EXPECT_EQ(view->selectedPreset()->sampleAudioPath, "/tmp/kokoro.mp3");
  EXPECT_NE(button(*view, QStringLiteral("previewButton")), nullptr);

  // The selected preset does not pass the new filter, so the selection moves to one that does.
  // Otherwise the detail would show a voice missing from the list.
  view->setPresetModelFilter(PresetVoiceModelFilter::qwen3CustomVoice);
  EXPECT_EQ(view->selectedPreset()->id, "qwen:ryan");
}

TEST_F(FactoryStudioView, AFailedPresetFetchEmptiesTheListAndIsLogged) {
  QStringList events;
  core::RuntimeDiagnosticsLogger::setObserver(
      [&events](const QString& event, const auto&) { events.append(event); });
  fake().presetVoicesScript.alwaysFail(SidecarUserError(
      QStringLiteral("not_found"), QStringLiteral("Not found."), std::nullopt, std::nullopt));
  auto view = open();
  view->setSidebarTab(StudioSidebarTab::presetVoices);
  fixture_.spin();
  core::RuntimeDiagnosticsLogger::setObserver({});
  // Unlike a failed staging fetch, which keeps the records, a failed preset fetch leaves the list
  // empty. The failure goes to the log and shows as a hint, not as an error message.
  EXPECT_TRUE(view->state().presetVoices.isEmpty());
  EXPECT_TRUE(events.contains(QStringLiteral("factory_studio.preset_voices_fetch_failed")));
  EXPECT_FALSE(view->state().errorMessage);
  bool hint = false;
  for (QLabel* label : view->findChildren<QLabel*>(QStringLiteral("presetHint"))) {
    if (label->isVisible() &&
        label->property("textKey") == "factory_studio.hint.no_preset_start_engine") {
      // Compares the key stored on the label and not its text, so the check tells this hint from
      // others whatever the language.
      hint = true;
    }
  }
  EXPECT_TRUE(hint);
}

// The editor's language and gender pickers, each with its title inside its fixed width, show
// their chosen option whole.
TEST_F(FactoryStudioView, TheEditorsPickersShowTheirChoiceWhole) {
  auto view = open({staged("a", "A", "1")});
  fixture_.spin();
  for (const auto& [name, width] : {std::pair{"editLanguage", 150}, std::pair{"editGender", 140}}) {
    auto* box = view->findChild<QWidget*>(QString::fromLatin1(name) + "Picker");
    auto* picker = view->findChild<QToolButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(box && picker) << name;
    EXPECT_EQ(box->width(), width) << name;
    EXPECT_FALSE(picker->text().isEmpty()) << name;
    // The width the picker asks for to show its text, padding and chevron box included.
    EXPECT_LE(picker->sizeHint().width(), picker->width())
        << name << ": " << picker->text().toStdString();
  }
  // Choosing from the menu sets the editor and shows the choice.
  auto* gender = view->findChild<QToolButton*>(QStringLiteral("editGender"));
  QAction* male = nullptr;
  // The option's data holds the value stored in the record, while its text is the translated
  // label, so the search by data works in every language.
  for (QAction* option : gender->menu()->actions())
    if (option->data() == "Male") male = option;
  ASSERT_NE(male, nullptr);
  male->trigger();
  EXPECT_EQ(view->state().editor.gender, "Male");
  EXPECT_EQ(gender->text(), localizedString("factory_studio.label.male"));
  EXPECT_TRUE(male->isChecked());
}

}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

// The status and engine colours are the platform's named colours of the appearance shown.
TEST(FactoryStudioColors, NamedColoursFollowTheAppearance) {
  // The expected values for each colour in both appearances. They are written out so that a change
  // in the palette fails here and is not simply followed.
  const struct {
    StudioColor color;
    QColor light;
    QColor dark;
  } cases[] = {
      {StudioColor::cyan, QColor(50, 173, 230), QColor(100, 210, 255)},
      {StudioColor::green, QColor(52, 199, 89), QColor(48, 209, 88)},
      {StudioColor::red, QColor(255, 59, 48), QColor(255, 69, 58)},
      {StudioColor::yellow, QColor(255, 204, 0), QColor(255, 214, 10)},
      {StudioColor::orange, QColor(255, 149, 0), QColor(255, 159, 10)},
      {StudioColor::mint, QColor(0, 199, 190), QColor(99, 230, 226)},
      {StudioColor::blue, QColor(0, 122, 255), QColor(10, 132, 255)},
  };
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredAppearance appearance(mode);
    // The new appearance takes effect through the event loop. Asking for a colour without this
    // could still give the one of the appearance before.
    QCoreApplication::processEvents();
    for (const auto& c : cases) {
      EXPECT_EQ(studioColor(c.color), mode == AppAppearanceMode::light ? c.light : c.dark)
          << static_cast<int>(c.color) << " " << rawValue(mode).toStdString();
    }
  }
  // The last appearance guard has ended with the loop. Running the events here keeps what it set
  // off from reaching the next test.
  QCoreApplication::processEvents();
}

// The reference and prompt editors: their text 6 in from the leading edge and from the top and
// bottom, 2 from the trailing one, on the contrast colour's continuous surface of radius 14.
TEST_F(FactoryStudioView, TheRecordEditorsTextEditorsKeepTheirInsetsAndSurfaceInBothAppearances) {
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredAppearance appearance(mode);
    fixture_.spin();
    auto view = open({staged("a", "Alpha", "1")});
    for (const char* name : {"editReferenceText", "editDesignPrompt"}) {
      QPlainTextEdit* editor = nullptr;
      for (auto* candidate : view->findChildren<QPlainTextEdit*>(QString::fromLatin1(name))) {
        if (candidate->isVisible()) editor = candidate;
      }
      ASSERT_NE(editor, nullptr) << name;
      // The viewport's rectangle is measured inside the editor, so its distance to each edge is
      // the inset that the user sees.
      const QRect text = editor->viewport()->geometry();
      EXPECT_EQ(text.topLeft(), QPoint(6, 6)) << name;
      // QRect::right() is the last column inside the rectangle, hence the extra 1. In an editor
      // 300 wide, a viewport from 6 with a width of 292 ends at 297, and 300 - 297 - 1 = 2.
      EXPECT_EQ(editor->width() - text.right() - 1, 2) << name;
      EXPECT_EQ(editor->height() - text.bottom() - 1, 6) << name;
      // Qt gives a text document a margin of its own, which would be added to the viewport's
      // insets, so it has to be zero for the numbers above to hold.
      EXPECT_EQ(editor->document()->documentMargin(), 0) << name;
      EXPECT_GE(editor->height(), 70) << name;
      // Only a minimum height applies. QWIDGETSIZE_MAX is Qt's value for no maximum, so the layout
      // may make the editor taller.
      EXPECT_EQ(editor->maximumHeight(), QWIDGETSIZE_MAX) << name;
      EXPECT_EQ(continuousSurfaceRadius(*editor), 14.0) << name;
      const std::optional<SurfaceColors> colors = continuousSurfaceColors(*editor);
      ASSERT_TRUE(colors.has_value()) << name;
      EXPECT_EQ(colors->fill.color(), studioContrast(0.03)) << name;
      EXPECT_EQ(colors->stroke, studioContrast(0.08)) << name;
    }
    test::keepPicture(*view, QStringLiteral("factory_editor_%1.png").arg(rawValue(mode)));
  }
  fixture_.spin();
}

// The editor's style tag chips and voice tag capsules take a press only inside their rounded
// shape: a press in a corner outside it does nothing, one inside toggles the tag.
TEST_F(FactoryStudioView, APressInACornerOutsideAChipDoesNothing) {
  FactoryVoiceStagingRecord omni = staged("o", "Omni", "2");
  // The voice tag capsules belong to this engine's editor, so the record has to use it for both
  // kinds of chip to be shown.
  omni.engineModelID = QStringLiteral("omnivoice");
  auto view = open({omni});
  ASSERT_EQ(view->state().selectedRecordID, "o");
  const struct {
    const char* name;
    QString prefix;
  } cases[] = {{"style tag chip", QStringLiteral("styleTag_")},
               {"voice tag capsule", QStringLiteral("omniTag_")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture_.spin();
    QAbstractButton* chip = nullptr;
    for (QAbstractButton* candidate : view->findChildren<QAbstractButton*>()) {
      if (candidate->isVisible() && candidate->objectName().startsWith(c.prefix)) {
        chip = candidate;
        break;
      }
    }
    ASSERT_NE(chip, nullptr);
    // A chip that has collapsed to a few pixels would make the corner clicks meaningless, so a
    // reasonable height is required first.
    ASSERT_GE(chip->height(), 20);
    // The counter is shared with the lambda because the connection lasts as long as the chip,
    // which is longer than this turn of the loop.
    auto presses = std::make_shared<int>(0);
    QObject::connect(chip, &QAbstractButton::clicked, chip, [presses] { ++*presses; });
    // The corner pixels themselves: a radius of 4 leaves the pixel next to a corner inside.
    // (QTest takes a point of (0, 0) for the centre.)
    const int right = chip->width() - 1;
    const int bottom = chip->height() - 1;
    // The top left corner is left out, because a click at (0, 0) would be sent to the centre and
    // would count as a press.
    for (const QPoint corner : {QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
      QTest::mouseClick(chip, Qt::LeftButton, {}, corner);
    EXPECT_EQ(*presses, 0);
    // The same counter must now move. Without this, a chip that ignored every press would pass the
    // corner check.
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(chip->width() / 2, chip->height() / 2));
    EXPECT_EQ(*presses, 1);
  }
}

// An open studio takes a new appearance's window colour and inks.
TEST_F(FactoryStudioView, FollowsAnAppearanceChange) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  fixture_.spin();
  auto view = open();
  // Searches for the label on every call, so it still works if the change of appearance replaces
  // the widget. If the label is not shown it returns an invalid colour.
  const auto hint = [&view] {
    const QString text = localizedString(QStringLiteral("factory_studio.label.no_staged_voices"));
    for (QLabel* label : view->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == text)
        return label->palette().color(QPalette::WindowText);
    }
    return QColor();
  };
  const QColor lightWindow = view->palette().color(QPalette::Window);
  const QColor lightHint = hint();
  // The colour goes through a style sheet, its alpha rounded to a byte.
  const auto same = [](const QColor& a, const QColor& b) {
    return a.rgb() == b.rgb() && std::abs(a.alpha() - b.alpha()) <= 1;
  };
  EXPECT_TRUE(same(lightHint, tones::secondaryText(ColorScheme::light)));
  {
    // Changes the appearance while the view is open, in a scope of its own, so the dark setting
    // ends before the outer light one.
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    fixture_.spin();
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    EXPECT_NE(view->palette().color(QPalette::Window), lightWindow);
    EXPECT_TRUE(same(hint(), tones::secondaryText(ColorScheme::dark)));
  }
  fixture_.spin();
}

// The delete sheet's message and close mark are in the secondary colour of the appearance shown,
// also after a change while the sheet is open.
TEST_F(FactoryStudioView, TheDeleteSheetsMessageAndCloseFollowTheSecondaryColour) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  fixture_.spin();
  auto view = open({staged("a", "A", "1")});
  button(*view, QStringLiteral("deleteButton"))->click();
  fixture_.spin();
  QDialog* sheet = view->deleteConfirmationSheet();
  ASSERT_NE(sheet, nullptr);
  auto* message = sheet->findChild<QLabel*>(QStringLiteral("sheetMessage"));
  auto* close = sheet->findChild<SymbolButton*>(QStringLiteral("sheetClose"));
  ASSERT_NE(message, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(message->palette().color(QPalette::WindowText),
            tones::secondaryText(ColorScheme::light));
  EXPECT_EQ(close->look().foreground, tones::secondaryText(ColorScheme::light));
  {
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    fixture_.spin();
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    // The sheet must be the same object as before. This proves that it was recoloured while open,
    // and it is also what keeps the message and close pointers valid for the checks below.
    ASSERT_EQ(view->deleteConfirmationSheet(), sheet);
    EXPECT_EQ(message->palette().color(QPalette::WindowText),
              tones::secondaryText(ColorScheme::dark));
    EXPECT_EQ(close->look().foreground, tones::secondaryText(ColorScheme::dark));
  }
  fixture_.spin();
}

// A chip click and a finished action change the detail in place: the scroll area keeps its
// offset, the editor keeps its fields and the keyboard focus.
TEST_F(FactoryStudioView, ChipsAndFinishedActionsUpdateTheDetailInPlace) {
  auto view = open({staged("a", "A", "1")});
  // A low window forces the detail to scroll. If everything fitted there would be no offset to
  // lose, and the test would prove nothing.
  view->resize(1100, 420);
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  fixture_.spin();
  QPointer<QScrollArea> scroll =
      view->findChild<QScrollArea*>(QStringLiteral("stagedRecordDetail"));
  ASSERT_TRUE(scroll);
  QPointer<QLineEdit> name = scroll->findChild<QLineEdit*>(QStringLiteral("editName"));
  ASSERT_TRUE(name);
  name->setFocus();
  // The cursor stands after the loaded name "A", so the field now reads "A edited". This unsaved
  // text must survive the chip clicks and the generate below.
  QTest::keyClicks(name, " edited");
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the detail overflows 420 points";
  scroll->verticalScrollBar()->setValue(120);
  const QString tag = core::VoiceMetadata::recommendedStyleTags().front();
  QPointer<QAbstractButton> chip =
      scroll->findChild<QAbstractButton*>(QStringLiteral("styleTag_") + tag);
  ASSERT_TRUE(chip);
  // A click made from code does not move the keyboard focus, so if the name field loses it, that
  // is because the detail was rebuilt.
  chip->click();
  fixture_.spin();
  EXPECT_TRUE(view->state().editor.tags.contains(tag));
  ASSERT_TRUE(scroll && chip && name);
  EXPECT_TRUE(chip->isChecked());
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 120);
  EXPECT_TRUE(name->hasFocus());
  // The second click takes the tag off again on the same chip object, so the chip follows the
  // state in both directions.
  chip->click();
  fixture_.spin();
  EXPECT_FALSE(view->state().editor.tags.contains(tag));
  ASSERT_TRUE(chip);
  EXPECT_FALSE(chip->isChecked());

  // A generate that returns the record with its audio.
  fake().factoryGenerateScript.pushValue(staged("a", "A", "1", QStringLiteral("/tmp/a.wav")));
  // The finished action changes the very record on display. Its audio path arrives, while the
  // editor holds text that the record does not have.
  view->startGenerateAudio(*view->selectedRecord());
  fixture_.spin();
  ASSERT_TRUE(scroll && name) << "the detail and its editor stay";
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 120);
  EXPECT_TRUE(name->hasFocus());
  EXPECT_EQ(name->text(), "A edited") << "an action does not refill the editor";
  QStringList values;
  // isVisibleTo() asks whether a label would show if the scroll area did, so values are counted
  // even when they are scrolled out of sight.
  for (QLabel* label : scroll->findChildren<QLabel*>(QStringLiteral("infoValue")))
    if (label->isVisibleTo(scroll)) values << label->text();
  EXPECT_TRUE(values.contains(localizedString("factory_studio.label.ready")))
      << values.join(" | ").toStdString();
  // The audio path has arrived, so the old "missing" value must be gone from the info cells and
  // not remain beside the new one.
  EXPECT_FALSE(values.contains(localizedString("factory_studio.label.missing")));
}

// The staged record's preview plays its reference audio under the record's name and shows pause
// while it plays; a second press pauses. An empty path plays nothing.
TEST_F(FactoryStudioView, TheStagedPreviewTogglesTheRecordsReferenceAudio) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString reference = folder.filePath(QStringLiteral("nova.wav"));
  // Three seconds of sound leave enough time for the pause press, so playback stops because of the
  // press and not because the file has ended.
  core::test::writeToneWav(reference, 3.0);
  // Reads the symbol's name from the button's property, which is simpler and more exact than
  // comparing pictures. The button is looked up again on each call.
  const auto symbol = [&](QWidget& view) {
    return button(view, QStringLiteral("previewButton"))->property("symbol").toString();
  };
  core::PlaybackSessionModel& session = fixture_.viewModel().playbackSession();

  auto view = open({staged("a", "Nova", "1", reference)});
  EXPECT_EQ(symbol(*view), "play.fill");
  button(*view, QStringLiteral("previewButton"))->click();
  // Real playback starts some time after the click, so the test waits for the state itself and
  // does not assume that one pass of events is enough.
  ASSERT_TRUE(
      core::test::spinUntil([&] { return view->playback().isPlayingAudioArtifact(reference); }));
  EXPECT_EQ(session.currentPlaybackSource(), core::PlaybackSource::audioArtifact(reference));
  EXPECT_EQ(session.playerTitle(), "Nova");
  EXPECT_EQ(symbol(*view), "pause.fill");
  button(*view, QStringLiteral("previewButton"))->click();
  ASSERT_TRUE(
      core::test::spinUntil([&] { return !view->playback().isPlayingAudioArtifact(reference); }));
  EXPECT_EQ(symbol(*view), "play.fill");
  // Closes the first view before the second opens, so that only one studio reacts to the shared
  // playback session.
  view.reset();

  // The path here is present but empty, so the preview button can be pressed and the playback code
  // itself has to turn the path down.
  view = open({staged("b", "Empty", "1", QString())});
  // The session outlives the first view and may still name its source, so the check is that the
  // press changes nothing, not that the source is empty.
  const std::optional<core::PlaybackSource> before = session.currentPlaybackSource();
  button(*view, QStringLiteral("previewButton"))->click();
  fixture_.spin();
  EXPECT_EQ(session.currentPlaybackSource(), before);
  EXPECT_EQ(symbol(*view), "play.fill");
}

// A preset row's play button shows pause while its sample plays, however the playback starts
// or stops.
TEST_F(FactoryStudioView, APresetRowShowsPauseWhileItsSamplePlays) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString sample = folder.filePath(QStringLiteral("sample.wav"));
  core::test::writeToneWav(sample, 3.0);
  PresetVoiceInfo voice = studioPreset("kokoro:af_heart", "kokoro", "Hello.");
  // The flag and the path are set together, as they are after a generated sample, so the row has
  // something to play.
  voice.hasSampleAudio = true;
  voice.sampleAudioPath = sample;
  fake().presetVoicesScript.always({voice});
  auto view = open();
  view->setSidebarTab(StudioSidebarTab::presetVoices);
  fixture_.spin();
  // Looks the button up anew each time, so the checks hold whether the row is updated or rebuilt
  // when playback changes. Rows that are not shown are passed over.
  const auto rowPlay = [&]() -> QToolButton* {
    for (QToolButton* play : view->findChildren<QToolButton*>(QStringLiteral("presetRowPlay")))
      if (play->isVisible()) return play;
    return nullptr;
  };
  ASSERT_NE(rowPlay(), nullptr);
  // The state is read from the button's "playing" property. It has to be false first, or the
  // checks after the click would show no change.
  EXPECT_FALSE(rowPlay()->property("playing").toBool());
  rowPlay()->click();
  fixture_.spin();
  ASSERT_TRUE(view->playback().isPlayingAudioArtifact(sample));
  EXPECT_TRUE(rowPlay()->property("playing").toBool());
  // Paused from elsewhere (the detail's preview button).
  view->playback().toggleAudioArtifact(sample, voice.displayName, true);
  fixture_.spin();
  ASSERT_FALSE(view->playback().isPlayingAudioArtifact(sample));
  EXPECT_FALSE(rowPlay()->property("playing").toBool());
  // Toggles once more from outside the row: the same call that paused now resumes, and the row
  // must go back to showing pause without having been clicked.
  view->playback().toggleAudioArtifact(sample, voice.displayName, true);
  fixture_.spin();
  EXPECT_TRUE(rowPlay()->property("playing").toBool());
}

}  // namespace
}  // namespace ondara::app
