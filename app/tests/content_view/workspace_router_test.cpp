// The keep-alive workspace stack, the shell operations the workspaces call, the one-time
// collapse of the audiobook settings inspector and the column paddings per module group.
#include "app/content_view/workspace_router.hpp"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <limits>

#include "app/content_view/window_layout.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/workspaces/workspaces.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;

// Puts a shown router over the fixture's view model and moves it between modules, then reads the
// outcome from the shell state, the pages and the size hints. The shell, the drafts and the clock
// are shared by pointer, so a module change made through the router can be checked in `shell_` and
// in the stored defaults. Timed rules are stepped with `fixture_.advance`, not by real waiting.
// The router starts on the speech page, which several tests rely on. Two tests do not keep the
// fixture's router: one replaces it for each case, the other hands it to a column.
class WorkspaceRouterTest : public ::testing::Test {
 protected:
  // The shell is built from the fixture's defaults and clock, so `fixture_` has to stay declared
  // before `shell_`.
  WorkspaceRouterTest() : shell_(fixture_.defaults(), fixture_.clock()) {
    router_ = std::make_unique<WorkspaceRouter>(
        WorkspaceRouter::Parts{&fixture_.viewModel(),
                               &shell_,
                               &drafts_,
                               &fixture_.clock(),
                               ViewModelActions::of(fixture_.viewModel()),
                               {},
                               {},
                               {}});
    router_->resize(800, 600);
    // A child page reports itself visible only when its parents are shown, so the visibility
    // checks need the router on screen.
    router_->show();
  }

  // The cast is not checked: the speech page must have been built already. That holds after
  // construction because speech is the module selected at the start.
  SpeechWorkspaceView& speech() {
    return *qobject_cast<SpeechWorkspaceView*>(router_->page(ProductShellModule::speech));
  }

  test::UiFixture fixture_;
  ShellState shell_;
  TranscribeWorkspaceDraftStore drafts_;
  // Declared last, so it is destroyed first, while the shell, drafts and fixture it points to are
  // still alive.
  std::unique_ptr<WorkspaceRouter> router_;
};

TEST_F(WorkspaceRouterTest, WorkspacesAreBuiltOnFirstVisitAndKeepTheirStateWhileHidden) {
  ASSERT_EQ(shell_.selectedModule(), ProductShellModule::speech);
  // Asking for a page does not build it: a module that was never visited gives null.
  EXPECT_EQ(router_->page(ProductShellModule::voices), nullptr);
  WorkspacePage* speechPage = router_->page(ProductShellModule::speech);
  ASSERT_NE(speechPage, nullptr);
  speech().screen().editComposerText(QStringLiteral("Half-written line"));

  router_->selectModule(ProductShellModule::voices);
  WorkspacePage* voices = router_->page(ProductShellModule::voices);
  ASSERT_NE(voices, nullptr);
  EXPECT_TRUE(voices->workspaceIsVisible());
  EXPECT_TRUE(voices->isActive());
  EXPECT_FALSE(speechPage->workspaceIsVisible());
  EXPECT_FALSE(speechPage->isActive());
  EXPECT_FALSE(speechPage->isVisible());
  EXPECT_EQ(router_->currentWidget(), voices);

  router_->selectModule(ProductShellModule::speech);
  // The same pointer shows that the page was only hidden. A page built anew would also have lost
  // the half-written line.
  EXPECT_EQ(router_->page(ProductShellModule::speech), speechPage);
  EXPECT_EQ(speech().screen().composerInputText(), QStringLiteral("Half-written line"));
  EXPECT_TRUE(speechPage->isVisible());
  // Speech and voices are the two pages built so far; coming back added no third one.
  EXPECT_EQ(router_->count(), 2);
  EXPECT_EQ(fixture_.defaults().value(QStringLiteral("settings.lastSelectedModule")).toString(),
            QStringLiteral("speech"));
}

// A mode picked on the page since the last module change survives leaving and coming back;
// opening speech from the history clears it.
TEST_F(WorkspaceRouterTest, TheSpeechModePickedOnThePageSurvivesAVisitElsewhere) {
  // The round trip before the pick means that speech was entered by a module change, not only
  // shown as the start page.
  router_->selectModule(ProductShellModule::voices);
  router_->selectModule(ProductShellModule::speech);
  speech().screen().selectSpeechMode(SpeechMode::script);
  router_->selectModule(ProductShellModule::voices);
  router_->selectModule(ProductShellModule::speech);
  EXPECT_EQ(speech().screen().selectedSpeechModeOverride(), SpeechMode::script);
  // The router holds the picked mode in its own kept state as well, so both copies are compared.
  EXPECT_EQ(router_->keptState().speechModeOverride, SpeechMode::script);

  // Speech is left first, so that opening it from the history is a real module change. No override
  // is expected afterwards, which is different from an override of single.
  router_->selectModule(ProductShellModule::voices);
  router_->openSpeechFromHistory();
  EXPECT_EQ(speech().screen().selectedSpeechModeOverride(), std::nullopt);
}

TEST_F(WorkspaceRouterTest, AHiddenWorkspaceTakesNoSpace) {
  router_->selectModule(ProductShellModule::voices);
  // Layout changes are handled by posted events, so the hints are read only after the event loop
  // has run. The same goes for each later spin in this test.
  fixture_.spin();
  const QSize voicesOnly = router_->minimumSizeHint();
  // The speech page's content asks for more room than any other page; then the user leaves it.
  router_->selectModule(ProductShellModule::speech);
  WorkspacePage* speechPage = router_->page(ProductShellModule::speech);
  ASSERT_NE(speechPage->layout(), nullptr);
  auto* wide = new QWidget;
  wide->setMinimumSize(5000, 4000);
  // The child raises the page's minimum through its layout, so the router's hint reaches 5000
  // exactly when this page is counted.
  speechPage->layout()->addWidget(wide);
  fixture_.spin();
  EXPECT_GE(router_->minimumSizeHint().width(), 5000);
  router_->selectModule(ProductShellModule::voices);
  fixture_.spin();
  // The wide child is still in the speech page here, so an equal hint means that the hidden page
  // is left out, not that it shrank.
  EXPECT_EQ(router_->minimumSizeHint(), voicesOnly);
  EXPECT_LT(router_->sizeHint().width(), 5000);
  router_->selectModule(ProductShellModule::speech);
  fixture_.spin();
  EXPECT_GE(router_->minimumSizeHint().width(), 5000);
}

TEST_F(WorkspaceRouterTest, NavigationOperationsSelectTheirModuleAndSection) {
  router_->openLocalEngineSettings();
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::settings);
  EXPECT_EQ(shell_.selectedSettingsSection(), OndaraSettingsSection::localEngine);

  router_->useVoiceInSpeech(QStringLiteral("voice-1"));
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::speech);

  // The library opens as a sheet with no entry chosen beforehand; the selected module is not part
  // of this check.
  router_->openVoiceSwapModelLibrary();
  EXPECT_TRUE(shell_.modal().showingModelLibrary());
  EXPECT_FALSE(shell_.modal().modelLibraryInitialEntryID().has_value());
}

TEST_F(WorkspaceRouterTest, CopyingTextShowsTheCopiedNoticeForOneSecond) {
  router_->copyToPasteboard(QStringLiteral("transcript text"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("transcript text"));
  ASSERT_TRUE(shell_.activeNotice().has_value());
  EXPECT_EQ(shell_.activeNotice()->style, OndaraAppNotice::Style::success);
  fixture_.advance(1000ms);
  // Together with the step before, the check comes 1150 ms after the copy, 150 ms past the
  // notice's one second.
  fixture_.advance(150ms);
  EXPECT_TRUE(fixture_.settle([&] { return !shell_.activeNotice().has_value(); }));
}

// Audiobook mode is entered at 0 ms, the early step happens at 1000 ms and the first look would be
// at 2500 ms. Left alone, the panel has folded by then. Leaving at 1000 ms cancels the folding for
// good: after coming back at 2500 ms, 3000 ms more leave it open. A user's toggle at 1000 ms folds
// it, and the timer must not unfold it again.
TEST_F(WorkspaceRouterTest, TheAudiobookInspectorCollapsesOnceTwoSecondsAfterTheFirstEntry) {
  struct Case {
    const char* name;
    // Steps before the two seconds are up: leave audiobook mode, or toggle the inspector.
    bool leaveEarly;
    bool toggleEarly;
    bool collapsedAfter;
  };
  for (const auto& c :
       {Case{"left alone", false, false, true}, Case{"left audiobook mode", true, false, false},
        Case{"toggled by the user", false, true, true}}) {
    SCOPED_TRACE(c.name);
    // The folding happens once for each router, so every case needs a new one. The shell still has
    // speech selected, which is why `speech()` finds a page straight away.
    router_ = std::make_unique<WorkspaceRouter>(
        WorkspaceRouter::Parts{&fixture_.viewModel(),
                               &shell_,
                               &drafts_,
                               &fixture_.clock(),
                               ViewModelActions::of(fixture_.viewModel()),
                               {},
                               {},
                               {}});
    speech().chooseMode(SpeechMode::audiobook);
    EXPECT_TRUE(router_->showsSpeechInspector());
    fixture_.advance(1000ms);
    if (c.leaveEarly) speech().chooseMode(SpeechMode::single);
    if (c.toggleEarly) router_->toggleAudiobookSettingsInspector();
    fixture_.advance(1500ms);
    if (c.leaveEarly) {
      speech().chooseMode(SpeechMode::audiobook);
      fixture_.advance(3000ms);
    }
    EXPECT_EQ(router_->audiobookSettingsInspectorCollapsed(), c.collapsedAfter);
    EXPECT_EQ(router_->showsSpeechInspector(), !c.collapsedAfter);
  }
}

TEST_F(WorkspaceRouterTest, OnlyFoldingTheAudiobookInspectorMovesItAlongASpring) {
  ScopedAnimations animations(true);
  // The column takes the router among its children.
  WorkspaceRouter* router = router_.release();
  // The column's parentage now owns the router, so `router_` had to let go of it or it would be
  // deleted twice. `router_` is null from here on, and so `speech()` cannot be used in this test.
  WorkspaceColumn column(fixture_.viewModel(), shell_, *router, drafts_, nullptr);
  column.resize(1200, 700);
  column.show();
  // Finds the running spring by the object name of the animation under the panel. A null panel
  // counts as not springing.
  auto springing = [](QWidget* inspector) {
    return inspector && inspector->findChild<QAbstractAnimation*>(
                            QStringLiteral("ondara.fixedWidth")) != nullptr;
  };
  // Coming back to the speech workspace shows the panel at once, at its full width.
  router->selectModule(ProductShellModule::voices);
  EXPECT_EQ(column.inspector(), nullptr);
  router->selectModule(ProductShellModule::speech);
  ASSERT_NE(column.inspector(), nullptr);
  EXPECT_FALSE(springing(column.inspector()));
  // Equal minimum and maximum widths mean a fixed width, with no animation step in between.
  EXPECT_EQ(column.inspector()->maximumWidth(), column.inspector()->minimumWidth());

  // In audiobook mode the user's toggle folds it along the spring.
  qobject_cast<SpeechWorkspaceView*>(router->page(ProductShellModule::speech))
      ->chooseMode(SpeechMode::audiobook);
  // The column gives up the folding panel at once while the widget lives on for its animation. The
  // guarded pointer turns null if the widget is deleted, so the check below cannot read a dangling
  // one.
  QPointer<QWidget> folding = column.inspector();
  router->toggleAudiobookSettingsInspector();
  EXPECT_EQ(column.inspector(), nullptr);
  EXPECT_TRUE(springing(folding));
  router->toggleAudiobookSettingsInspector();
  EXPECT_TRUE(springing(column.inspector()));
}

TEST_F(WorkspaceRouterTest, TheTranscriptEndCountsAsReachedWithinEighteenPoints) {
  struct Case {
    double maxY;
    bool atBottom;
  };
  // With 600 as the second argument, 618 is 18 past it and still counts, while 619 is 19 past it
  // and does not. An infinite position is not the end, and 300, which lies inside the 600, is.
  for (const auto& c : {Case{640, false}, Case{618, true}, Case{619, false},
                        Case{std::numeric_limits<double>::infinity(), false}, Case{300, true}}) {
    SCOPED_TRACE(c.maxY);
    router_->transcribeScrollPositionChanged(c.maxY, 600);
    EXPECT_EQ(router_->transcribeScrollIsAtBottom(), c.atBottom);
  }
}

TEST(WorkspaceColumnPaddings, FollowTheModuleGroupAndTheInspector) {
  struct Case {
    ProductShellModule module;
    bool inspector;
    WorkspaceColumnPaddings expected;
  };
  // Only speech is tried with an inspector, and only there does the pair become 12 and 0. Without
  // it, speech shares 20 and 20 with the two voice-making modules, while the others get 12 and 12.
  for (const auto& c : {Case{ProductShellModule::speech, true, {12, 0}},
                        Case{ProductShellModule::speech, false, {20, 20}},
                        Case{ProductShellModule::voiceDesign, false, {20, 20}},
                        Case{ProductShellModule::factoryVoiceStudio, false, {20, 20}},
                        Case{ProductShellModule::transcribe, false, {12, 12}},
                        Case{ProductShellModule::settings, false, {12, 12}}}) {
    SCOPED_TRACE(rawValue(c.module).toStdString());
    EXPECT_EQ(workspaceColumnPaddings(c.module, c.inspector), c.expected);
  }
}

}  // namespace
}  // namespace ondara::app
