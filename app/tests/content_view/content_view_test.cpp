// The root view over a scripted engine: the welcome screen's timing on the manual clock, the
// one-way switch to the workbench, display-state errors becoming one banner (or a text-AI alert),
// the update notice and the models workspace's detail card over the window.
#include "app/content_view/content_view.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>

#include "app/content_view/view_model_reads.hpp"
#include "app/content_view/window_layout.hpp"
#include "app/lifecycle/resident_controller.hpp"
#include "app/model_library/models_workspace_view.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/settings/settings_workspace_view.hpp"
#include "app/settings/text_ai/settings_llm_page.hpp"
#include "app/shell/shell_state.hpp"
#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/logic/transcript_draft_persistence_model.hpp"
#include "app/transcribe/transcribe_workspace_view.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/shell_runtime.hpp"
#include "support/transcript_fixtures.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_feed.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;
using core::test::FakeSidecar;

// Each test scripts the engine through fixture_, then asks view() for the root view, which is
// built on first use, so a script must be in place before that call. The view, the shell state and
// the update controller share one manual clock and one set of defaults from fixture_; time passes
// by advance() and queued work runs in spin() or settle(). The members' order matters: updates_ is
// built from fixture_ and feed_, and view_ comes last so that it is destroyed while everything it
// was given still exists.
class ContentViewTest : public ::testing::Test {
 protected:
  ContentViewTest()
      : shell_(fixture_.defaults(), fixture_.clock()),
        updates_(test::updateEnvironment(fixture_.defaults(), fixture_.clock(), feed_.session())) {}

  // The update controller's next feed check finds `version`.
  void findUpdate(const QString& version) {
    // The answer has to be in the feed before the check is run, since the check reads whatever the
    // feed holds at that moment.
    feed_.answer({version, QStringLiteral("https://ondara.example.test/download")});
    core::test::runTask(updates_.checkForUpdates(true));
  }

  // A root view whose start-up starts the scripted engine.
  ContentView& view(bool launchedInBackground = false) {
    // The argument counts only on the call that builds the view. After reachWorkbench() has built
    // it with true, a plain view() hands back that same view and its false is ignored; after
    // view_.reset() the next call builds a new one and reads the argument again.
    if (!view_) {
      view_ = std::make_unique<ContentView>(
          test::scriptedWorkbenchParts(fixture_, shell_, about_, updates_, launchedInBackground));
      view_->show();
      fixture_.spin();
    }
    return *view_;
  }

  // The engine starts at once; the catalogue (and with it the warm-up) takes `catalogDelay`.
  void scriptEngine(std::chrono::milliseconds catalogDelay) {
    // The start answer is set for every start, whereas the catalogue is one queued value with its
    // own delay. A test that starts a second view with another delay therefore empties the
    // catalogue script first.
    fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
    fixture_.fake().catalogScript.pushValue(core::ModelCatalog{}, catalogDelay);
  }

  // Brings the view to the workbench.
  void reachWorkbench() {
    // The background launch spares the two-second minimum, so with a catalogue delay of zero the
    // workbench comes without moving the clock by hand. A failing ASSERT leaves just this helper;
    // a test that must not go on after it wraps the call in ASSERT_NO_FATAL_FAILURE.
    scriptEngine(0ms);
    view(true);
    ASSERT_TRUE(fixture_.settle([&] { return view().startupWelcomeDismissed(); }));
  }

  test::UiFixture fixture_;
  ShellState shell_;
  AboutOndaraController about_;
  test::ScriptedFeed feed_;
  AppUpdateController updates_;
  std::unique_ptr<ContentView> view_;
};

// The welcome goes at the later of two moments: two seconds after the view was built, and the end
// of the warm-up, which waits for the catalogue. Each case checks one moment just before the
// expected end and the end itself.
TEST_F(ContentViewTest, WelcomeStaysTwoSecondsAndUntilWarmupCompletes) {
  struct Case {
    std::chrono::milliseconds catalogDelay;
    std::chrono::milliseconds stillShownAt;
    std::chrono::milliseconds dismissedAt;
  };
  // With the catalogue at 500 ms the minimum decides: still shown at 1900 ms, gone at 2000 ms.
  // With the catalogue at 3000 ms the warm-up decides: still shown at 2500 ms although the minimum
  // has passed, gone at 3000 ms.
  for (const auto& c : {Case{500ms, 1900ms, 2000ms}, Case{3000ms, 2500ms, 3000ms}}) {
    SCOPED_TRACE(c.catalogDelay.count());
    // The previous case's view has to go first, otherwise view() would return it, already
    // dismissed, and no new start-up would run.
    view_.reset();
    fixture_.fake().catalogScript = {};
    scriptEngine(c.catalogDelay);
    // Taken before the view is built, because the view's two seconds start with it.
    const auto start = fixture_.clock().now();
    auto& root = view();
    ASSERT_TRUE(fixture_.settle(
        [&] { return fixture_.viewModel().state().phase == core::SidecarPhase::running; }));
    // Settling may already have moved the clock, so the step is reckoned from the start rather
    // than given as a fixed length. If the clock stood 100 ms after the start, the first case
    // would advance by 1800 ms to land on 1900 ms exactly.
    fixture_.advance(std::chrono::duration_cast<std::chrono::milliseconds>(start + c.stillShownAt -
                                                                           fixture_.clock().now()));
    EXPECT_FALSE(root.startupWelcomeDismissed());
    fixture_.advance(c.dismissedAt - c.stillShownAt);
    EXPECT_TRUE(fixture_.settle([&] { return root.startupWelcomeDismissed(); }));
    // The view model belongs to the fixture and outlives the view. A warm-up left marked as
    // completed would let the next case's welcome go by the minimum alone, and its 3000 ms
    // catalogue would decide nothing.
    fixture_.viewModel().setStartupWarmupCompleted(false);
    fixture_.viewModel().stopSidecar(true);
  }
}

// The foreground launch keeps the welcome up while the test changes the voice list behind it. The
// clock is not advanced by the test, so the minimum time holds the screen in place for the checks.
TEST_F(ContentViewTest, TheWelcomeSaysWhatIsDoneAndCountsTheVoices) {
  scriptEngine(0ms);
  auto& root = view();
  ASSERT_TRUE(fixture_.settle([&] { return fixture_.viewModel().state().hasLoadedModelCatalog; }));
  const auto voice = [](const char* id, core::VoiceSourceType source) {
    core::VoiceAsset asset =
        core::test::edited(core::test::voiceAsset(QString::fromLatin1(id), source),
                           [&](core::test::VoiceFields& f) { f.displayName = f.id; });
    return asset;
  };
  // The state is copied, edited and set as a whole, so all that the start-up has put into it, such
  // as the loaded catalogue flag, stays as it was and the voices are the one difference.
  core::SidecarDisplayState state = fixture_.viewModel().state();
  state.voiceAssets = {voice("preset:a", core::VoiceSourceType::preset),
                       voice("preset:b", core::VoiceSourceType::preset),
                       voice("preset:c", core::VoiceSourceType::preset)};
  fixture_.viewModel().setState(state);
  fixture_.spin();
  // Within the first two seconds the welcome still shows, but nothing it lists is loading.
  ASSERT_FALSE(root.startupWelcomeDismissed());
  const StartupWelcomeModel& model = root.welcome().model();
  // The minimum time has not passed: not settled yet.
  EXPECT_EQ(model.detailText, QStringLiteral("startup.status.detail.ready.finalizing"));
  // The steps are read by index below, so their number is asserted first; a shorter list would
  // otherwise be read past its end. Index 0 is the local engine and index 2 the voice library.
  ASSERT_EQ(model.steps.size(), 4u);
  EXPECT_EQ(model.steps[0].detail, QStringLiteral("startup.step.local_engine.detail.launching"));
  EXPECT_EQ(model.steps[2].detail, QStringLiteral("startup.step.voice_library.detail.running"));
  EXPECT_EQ(model.steps[2].badge, QStringLiteral("3"));
  // Cloned voices count like presets: three presets and one clone make the badge 4. An empty
  // library shows a text of its own instead of a zero, which the last check covers.
  state.voiceAssets.append(voice("cloned:mine", core::VoiceSourceType::cloned));
  fixture_.viewModel().setState(state);
  fixture_.spin();
  EXPECT_EQ(root.welcome().model().steps[2].badge, QStringLiteral("4"));
  state.voiceAssets.clear();
  fixture_.viewModel().setState(state);
  fixture_.spin();
  EXPECT_EQ(root.welcome().model().steps[2].badge, QStringLiteral("startup.step.badge.new"));
}

// A start that fails leaves the welcome up with the engine's message, and a retry from the same
// view can still reach the workbench. The background launch drops the minimum time but not the
// need for a running engine.
TEST_F(ContentViewTest, LaunchInBackgroundSkipsTheMinimumAndFailedStartKeepsTheWelcome) {
  fixture_.fake().startScript.always(core::SidecarStartResult::failed(core::SidecarUserError(
      QStringLiteral("sidecar_start_timeout"), QStringLiteral("The engine did not start."),
      std::nullopt, std::nullopt)));
  auto& root = view(true);
  ASSERT_TRUE(
      fixture_.settle([&] { return root.welcome().errorText().contains("did not start"); }));
  // Ten seconds is far beyond the two-second minimum, so what holds the welcome here is the failed
  // start and not the time.
  fixture_.advance(10s);
  EXPECT_FALSE(root.startupWelcomeDismissed());

  // The script is changed before the retry, because the retry asks the engine to start again and
  // would otherwise meet the same failure.
  fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  root.retrySidecarStart();
  EXPECT_TRUE(fixture_.settle([&] { return root.startupWelcomeDismissed(); }));
}

TEST_F(ContentViewTest, TheWorkbenchNeverGivesWayToTheWelcomeAgain) {
  reachWorkbench();
  // The stop is waited for and the phase checked afterwards, so the last expectation is made with
  // an engine that has really reached the stopped phase and not with one still on its way there.
  QCoro::waitFor(fixture_.viewModel().stopSidecar(true));
  fixture_.spin();
  EXPECT_EQ(fixture_.viewModel().state().phase, core::SidecarPhase::stopped);
  EXPECT_TRUE(view().startupWelcomeDismissed());
}

TEST_F(ContentViewTest, ShowingTheWindowRetitlesTheMenusFromTheirKeys) {
  // The menu has no parent and no tie to the root view. Its action is recognised by the
  // ondara.textKey property alone, and the text "stale" can change only if showing the window
  // looks that key up.
  QMenu menu;
  QAction* keyed = menu.addAction(QStringLiteral("stale"));
  keyed->setProperty("ondara.textKey", QStringLiteral("app.name"));
  scriptEngine(0ms);
  view(true);
  ASSERT_TRUE(fixture_.settle([&] { return keyed->text() == QStringLiteral("Ondara"); }));
}

// The welcome can also be left by hand. Nothing is awaited between the call and the checks, so the
// dismissal, the module and the settings section must all be set by the time the call returns,
// without a running engine or two seconds passed.
TEST_F(ContentViewTest, ContinuingToSettingsOpensTheLocalEngineSection) {
  auto& root = view();
  root.continueToLocalEngineSettings();
  EXPECT_TRUE(root.startupWelcomeDismissed());
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::settings);
  EXPECT_EQ(shell_.selectedSettingsSection(), OndaraSettingsSection::localEngine);
  EXPECT_TRUE(shell_.visitedModules().contains(ProductShellModule::settings));
}

TEST_F(ContentViewTest, AnotherInterfaceLanguageRebuildsTheContentAndItsLanguageDefaults) {
  reachWorkbench();
  auto& root = view();
  root.continueToLocalEngineSettings();
  fixture_.spin();
  // The button is looked up on every call, because the language change destroys the sidebar; a
  // pointer kept from before would dangle. A missing button gives an empty text, which fails the
  // comparisons.
  const auto sidebarText = [&](ProductShellModule module) {
    auto* button =
        root.findChild<QAbstractButton*>(QStringLiteral("sidebar.module.") + rawValue(module));
    return button ? button->text() : QString();
  };
  const auto& state = fixture_.viewModel().state();
  // These defaults are shared by the whole test process, unlike the fixture's own. The value found
  // here is kept in `before` and put back at the end, so that later tests see the language they
  // would have seen without this one.
  auto& standard = core::UserDefaults::standard();
  const QString key = QString::fromLatin1(core::OndaraSettingKeys::appLanguage);
  const QVariant before = standard.value(key);
  const QStringList chosenLanguages{"ondara.selection.voice_design.language",
                                    "ondara.selection.voice_clone.language",
                                    "ondara.selection.voice_swap.speech_language"};
  // English first, whatever the machine's language: the languages the user has not chosen follow.
  for (const QString& chosen : chosenLanguages) fixture_.defaults().remove(chosen);
  fixture_.defaults().setValue(key, rawValue(AppLanguage::english));
  standard.setValue(key, rawValue(AppLanguage::english));
  fixture_.spin();
  const QString english = localizedString(titleKey(ProductShellModule::speech));
  ASSERT_EQ(sidebarText(ProductShellModule::speech), english);
  ASSERT_EQ(state.voiceCloneLanguage, QStringLiteral("English"));
  // A QPointer becomes null when its object is deleted, which is how the test later tells a
  // rebuilt router from one that was merely given new texts.
  const QPointer<QWidget> oldRouter = &root.router();
  // Collapsing the inspector gives the old router a state that differs from its start, so the
  // check after the rebuild can tell a carried-over state from a fresh one.
  root.router().toggleAudiobookSettingsInspector();
  ASSERT_TRUE(root.router().audiobookSettingsInspectorCollapsed());

  // Languages the user has not chosen follow the interface language (the start-up stored the
  // selection as it was).
  for (const QString& chosen : chosenLanguages) fixture_.defaults().remove(chosen);
  // The view model reads its own defaults; the texts read the standard ones.
  fixture_.defaults().setValue(key, rawValue(AppLanguage::german));
  // This write is the one that rebuilds the content; the write to the fixture's defaults before it
  // serves the languages held by the view model.
  standard.setValue(key, rawValue(AppLanguage::german));
  // The defaults follow at once, the content on the next turn of the event loop.
  EXPECT_EQ(state.voiceCloneLanguage, QStringLiteral("German"));
  // These checks stand before spin() on purpose: no event loop turn lies between the writes and
  // them, so defaults that followed by a queued call would fail here.
  EXPECT_EQ(state.voiceDesignLanguage, QStringLiteral("German"));
  EXPECT_EQ(state.voiceSwapSpeechLanguage, QStringLiteral("German"));
  fixture_.spin();
  const QString german = localizedString(titleKey(ProductShellModule::speech));
  // Guards the sidebar check that follows: if both languages gave the same title, a sidebar that
  // had not changed would pass it.
  EXPECT_NE(german, english);
  EXPECT_EQ(sidebarText(ProductShellModule::speech), german);
  EXPECT_TRUE(oldRouter.isNull()) << "the workspaces were not built anew";
  // The root view's own state survives: the workbench, the module shown, the inspector's state.
  EXPECT_TRUE(root.startupWelcomeDismissed());
  EXPECT_TRUE(root.router().audiobookSettingsInspectorCollapsed());
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::settings);
  EXPECT_NE(root.router().page(ProductShellModule::settings), nullptr);
  EXPECT_TRUE(root.router().page(ProductShellModule::settings)->isVisible());

  // An invalid QVariant means that no value was stored. Writing it back would not be the same as
  // having none, so the key is removed in that case.
  if (before.isValid()) {
    standard.setValue(key, before);
  } else {
    standard.remove(key);
  }
  // The restored language is again a change that the content follows on the next turn, so that
  // turn is run here while the view and the fixture still exist.
  fixture_.spin();
}

TEST_F(ContentViewTest, APendingAudiobookCollapseSurvivesAnInterfaceLanguageChange) {
  reachWorkbench();
  auto& root = view();
  root.router().selectModule(ProductShellModule::speech);
  fixture_.spin();
  // The page is fetched anew on each call, since the rebuild replaces it together with the router.
  const auto speech = [&] {
    return qobject_cast<SpeechWorkspaceView*>(root.router().page(ProductShellModule::speech));
  };
  ASSERT_NE(speech(), nullptr);
  // Entering audiobook mode opens the inspector and starts the two seconds after which it folds
  // away. The language changes one second in, so the remaining second has to be carried over to
  // the new content.
  speech()->chooseMode(SpeechMode::audiobook);
  ASSERT_TRUE(root.router().showsSpeechInspector());
  fixture_.advance(1000ms);

  auto& standard = core::UserDefaults::standard();
  const QString key = QString::fromLatin1(core::OndaraSettingKeys::appLanguage);
  const QVariant before = standard.value(key);
  const QPointer<QWidget> oldRouter = &root.router();
  standard.setValue(key, rawValue(AppLanguage::german));
  fixture_.spin();
  ASSERT_TRUE(oldRouter.isNull()) << "the workspaces were not built anew";
  // The new content is still in audiobook mode with the inspector open, and folds it away when
  // the two seconds from the first entry are up.
  EXPECT_TRUE(root.router().isSpeechAudiobookMode());
  EXPECT_TRUE(root.router().showsSpeechInspector());
  // 1000 ms before the rebuild and 900 ms after make 1900 ms since the mode was entered, so the
  // inspector is still open. The next 100 ms complete the two seconds; a wait started afresh by
  // the rebuild would last until 3000 ms.
  fixture_.advance(900ms);
  EXPECT_FALSE(root.router().audiobookSettingsInspectorCollapsed());
  fixture_.advance(100ms);
  // The fold is checked in three places because they must agree: the router's stored state, what
  // it says it shows, and the column that holds the inspector widget.
  EXPECT_TRUE(root.router().audiobookSettingsInspectorCollapsed());
  EXPECT_FALSE(root.router().showsSpeechInspector());
  EXPECT_EQ(root.workspaceColumn().inspector(), nullptr);

  if (before.isValid()) {
    standard.setValue(key, before);
  } else {
    standard.remove(key);
  }
  fixture_.spin();
}

// The settings workspace's state lives on through the content built anew: the unsaved Text AI
// fields and drafts stay as typed and nothing is loaded again.
TEST_F(ContentViewTest, UnsavedTextAIFieldsSurviveAnInterfaceLanguageChange) {
  reachWorkbench();
  auto& root = view();
  // The selection is made in two steps, set and then commit, and the settings section follows. The
  // page is there to be found only after the next event loop turn.
  shell_.setSelectedModule(ProductShellModule::settings);
  shell_.commitModuleSelection();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::llm);
  fixture_.spin();
  const auto settings = [&] {
    return qobject_cast<SettingsWorkspaceView*>(root.router().page(ProductShellModule::settings));
  };
  ASSERT_NE(settings(), nullptr);
  // Typing waits until the stored preferences have arrived; a load that finished later could write
  // over the typed text and the test would fail for a reason of its own.
  ASSERT_TRUE(
      core::test::spinUntil([&] { return settings()->model().textAI().state().prefsLoaded; }));
  const auto llm = [&] { return qobject_cast<SettingsLLMPageView*>(settings()->currentPage()); };
  ASSERT_NE(llm(), nullptr);
  // Focus and select-all make the key events replace whatever the loaded preferences put into the
  // field instead of adding to it.
  llm()->modelID().setFocus();
  llm()->modelID().selectAll();
  QTest::keyClicks(&llm()->modelID(), "typed-model");
  llm()->apiKey().setFocus();
  llm()->apiKey().selectAll();
  QTest::keyClicks(&llm()->apiKey(), "sk-typed");
  // Confirms that the typing has reached the model and not just the field. The new page can get
  // its text only from there once the old widgets are gone.
  ASSERT_EQ(settings()->model().textAI().state().modelID, QStringLiteral("typed-model"));
  // The count is taken after the first load, so any later difference is a load caused by the
  // rebuild.
  const int fetches = fixture_.fake().callCount(QStringLiteral("fetchTextaiPrefs"));

  auto& standard = core::UserDefaults::standard();
  const QString key = QString::fromLatin1(core::OndaraSettingKeys::appLanguage);
  const QVariant before = standard.value(key);
  const QPointer<QWidget> oldPage = settings();
  // Writing the language already stored would change nothing and rebuild nothing, so the other one
  // is chosen: a stored German gives English, while anything else, including no value at all,
  // gives German.
  standard.setValue(key, rawValue(standard.value(key).toString() == rawValue(AppLanguage::german)
                                      ? AppLanguage::english
                                      : AppLanguage::german));
  fixture_.spin();
  // With the old page deleted, the texts found below cannot be those of the old fields; they were
  // filled in again from the settings model, which lives longer than the page.
  ASSERT_TRUE(oldPage.isNull()) << "the settings page was not built anew";
  ASSERT_NE(llm(), nullptr);
  EXPECT_EQ(llm()->modelID().text(), QStringLiteral("typed-model"));
  EXPECT_EQ(llm()->apiKey().text(), QStringLiteral("sk-typed"));
  const auto& state = settings()->model().textAI().state();
  EXPECT_EQ(state.modelID, QStringLiteral("typed-model"));
  EXPECT_EQ(state.apiKey, QStringLiteral("sk-typed"));
  EXPECT_TRUE(state.prefsLoaded);
  // Nothing was loaded again over the typed fields.
  QTest::qWait(50);  // no further load may start: a fixed wait for what must not happen
  EXPECT_EQ(fixture_.fake().callCount(QStringLiteral("fetchTextaiPrefs")), fetches);
  EXPECT_EQ(llm()->modelID().text(), QStringLiteral("typed-model"));

  if (before.isValid()) {
    standard.setValue(key, before);
  } else {
    standard.remove(key);
  }
  fixture_.spin();
}

TEST_F(ContentViewTest, AnEngineErrorBecomesOneBannerNotRaisedAgainAfterDismissal) {
  reachWorkbench();
  auto& root = view();
  // The error is applied with the phase still running, so it is a passing fault over a working
  // engine, which the shell shows as a banner, and not a failed start.
  fixture_.viewModel().applyError(
      core::SidecarUserError(QStringLiteral("engine_busy"), QStringLiteral("The engine is busy."),
                             QStringLiteral("Wait a moment."), QStringLiteral("req-1")),
      core::SidecarPhase::running);
  fixture_.spin();
  ASSERT_TRUE(shell_.activeErrorBanner().has_value());
  ASSERT_NE(root.errorBannerView(), nullptr);
  EXPECT_EQ(root.errorBannerView()->messageText(), QStringLiteral("The engine is busy."));
  EXPECT_EQ(root.errorBannerView()->width(), 340);
  // The presentation id tells one showing of an error from another. An equal id after the state is
  // published again means that the same banner stayed up, while a second one with the same text
  // would carry a new id.
  const QString presentation = shell_.activeErrorBanner()->presentationID;

  // The same state published again is handled once.
  Q_EMIT fixture_.viewModel().stateChanged(fixture_.viewModel().state());
  fixture_.spin();
  EXPECT_EQ(shell_.activeErrorBanner()->presentationID, presentation);

  // Dismissal has two stages: the banner first leaves the screen and is then removed from the
  // shell state after a time on the manual clock, so the clock is advanced before the shell state
  // is expected to be empty.
  root.errorBannerView()->clickDismiss();
  fixture_.advance(300ms);
  ASSERT_TRUE(fixture_.settle([&] { return !shell_.activeErrorBanner().has_value(); }));
  EXPECT_EQ(root.errorBannerView(), nullptr);
  // The state is published once more after the dismissal. The shell still remembers the dismissed
  // presentation's id, and no banner may come back.
  Q_EMIT fixture_.viewModel().stateChanged(fixture_.viewModel().state());
  fixture_.spin();
  EXPECT_FALSE(shell_.activeErrorBanner().has_value());
  EXPECT_EQ(shell_.dismissedErrorPresentationID(), presentation);
}

// The banner comes in 28 points from beside its place with the shell state's spring, fading in;
// dismissed, the same banner slides 420 points to the right and fades to 0.18 before it goes.
TEST_F(ContentViewTest, TheErrorBannerSlidesInAndOutAsTheShellStateAnimatesIt) {
  reachWorkbench();
  auto& root = view();
  // Animations are switched on before the error is applied, so that the entry itself is animated.
  // Turned on any later, the banner would already stand in its place.
  const ScopedAnimations on(true);
  fixture_.viewModel().applyError(
      core::SidecarUserError(QStringLiteral("engine_busy"), QStringLiteral("The engine is busy."),
                             std::nullopt, QStringLiteral("req-2")),
      core::SidecarPhase::running);
  // The banner is read without an event loop turn after the error, so its move still stands at the
  // first frame and the start position can be measured exactly.
  QPointer<SidecarErrorView> banner = root.errorBannerView();
  ASSERT_NE(banner, nullptr);
  // The banner keeps its shadow; its host moves and fades.
  QPointer<QWidget> host = banner->parentWidget();
  ASSERT_NE(host.data(), &root);
  // More than one animation can hang on the host once it has moved several times, so the lambda
  // picks the one that moves the geometry and is running. No such animation gives null, which the
  // callers assert against.
  const auto move = [&]() -> QPropertyAnimation* {
    for (auto* animation : host->findChildren<QPropertyAnimation*>()) {
      if (animation->propertyName() == "geometry" &&
          animation->state() == QAbstractAnimation::Running) {
        return animation;
      }
    }
    return nullptr;
  };
  // The host moves while the banner keeps its place inside it, so the banner's own position would
  // not change; it is mapped into the root view's coordinates.
  const auto placed = [&] { return QRect(banner->mapTo(&root, QPoint(0, 0)), banner->size()); };
  const Spring spring{0.34, 0.9};
  ASSERT_NE(move(), nullptr);
  EXPECT_EQ(move()->duration(), spring.durationMilliseconds());
  // The resting place ends 24 points short of the window's right edge. QRect::right() is the last
  // column inside the rectangle, one less than the edge, hence the + 1 in the comparisons.
  const int right = root.width() - 24;
  EXPECT_EQ(placed().right() + 1, right + 28);
  EXPECT_EQ(fadeOpacity(*host), 0.0);
  finishAnimations(root);
  EXPECT_EQ(placed().right() + 1, right);
  EXPECT_EQ(placed().bottom() + 1, root.height() - 152);
  EXPECT_EQ(placed().width(), 340);
  EXPECT_EQ(fadeOpacity(*host), 1.0);

  banner->clickDismiss();
  // During the exit the banner is still the active one, marked as exiting. The shell state drops
  // it later by the clock, which is why the view goes on returning the same widget.
  ASSERT_TRUE(shell_.activeErrorBanner() && shell_.activeErrorBanner()->isExiting);
  ASSERT_EQ(root.errorBannerView(), banner.data()) << "the banner itself leaves";
  ASSERT_NE(move(), nullptr);
  // The overlay's own ease-out of 0.26 s carries the move and the fade to the exiting state.
  EXPECT_EQ(move()->duration(), 260);
  EXPECT_EQ(move()->easingCurve(), easeOutCurve());
  QPropertyAnimation* exitFade = nullptr;
  for (auto* animation : host->findChildren<QPropertyAnimation*>()) {
    if (animation->propertyName() == "opacity") exitFade = animation;
  }
  ASSERT_NE(exitFade, nullptr);
  EXPECT_EQ(exitFade->duration(), 260);
  EXPECT_EQ(exitFade->easingCurve(), easeOutCurve());
  finishAnimations(root);
  EXPECT_EQ(placed().right() + 1, right + 420);
  EXPECT_DOUBLE_EQ(fadeOpacity(*host), 0.18);
  // The exit animation runs in Qt's time and was finished by hand, but the removal waits on the
  // manual clock. 300 ms is past the 260 ms of the exit.
  fixture_.advance(300ms);
  ASSERT_TRUE(fixture_.settle([&] { return !shell_.activeErrorBanner().has_value(); }));
  EXPECT_EQ(root.errorBannerView(), nullptr);
  // Removed, it fades out 28 points further to the right on the overlay's spring.
  ASSERT_FALSE(host.isNull());
  ASSERT_NE(move(), nullptr);
  EXPECT_EQ(move()->duration(), spring.durationMilliseconds());
  // The end is reckoned from where the host is now, which is 420 points to the right already, so
  // the two moves add up to 448.
  EXPECT_EQ(move()->endValue().toRect(), host->geometry().translated(28, 0));
  QPropertyAnimation* removalFade = nullptr;
  for (auto* animation : host->findChildren<QPropertyAnimation*>()) {
    // The running state is asked for here because a finished fade from the exit may still be a
    // child of the host, and its duration is not the one meant.
    if (animation->propertyName() == "opacity" &&
        animation->state() == QAbstractAnimation::Running) {
      removalFade = animation;
    }
  }
  ASSERT_NE(removalFade, nullptr);
  EXPECT_EQ(removalFade->duration(), spring.durationMilliseconds());
  EXPECT_DOUBLE_EQ(removalFade->endValue().toDouble(), 0.0);
  finishAnimations(root);
  // The host may be deleted as soon as its last animation ends, so its final place is looked at
  // only if it is still there.
  if (!host.isNull()) {
    EXPECT_EQ(placed().right() + 1, right + 448);
    EXPECT_DOUBLE_EQ(fadeOpacity(*host), 0.0);
  }
}

TEST_F(ContentViewTest, ATextAIErrorRaisesAnAlertInsteadOfABannerAndGoesWithTheError) {
  reachWorkbench();
  view();
  // Same call and same phase as for the engine error above, with another code: the code alone
  // sends this error to an alert and keeps the banner empty.
  fixture_.viewModel().applyError(
      core::SidecarUserError(QStringLiteral("llm_provider_unavailable"),
                             QStringLiteral("The Text AI provider is not configured."),
                             QStringLiteral("Open Settings > Text AI."), std::nullopt),
      core::SidecarPhase::running);
  fixture_.spin();
  EXPECT_FALSE(shell_.activeErrorBanner().has_value());
  ASSERT_TRUE(shell_.activeAlert().has_value());
  EXPECT_TRUE(shell_.activeAlert()->isTransientErrorDriven);
  ASSERT_NE(view().presenter().alertSheet(), nullptr);

  // The alert was marked as driven by the transient error, and so it goes when the view model
  // clears that error, with no click on the sheet.
  fixture_.viewModel().clearTransientError();
  fixture_.spin();
  EXPECT_FALSE(shell_.activeAlert().has_value());
}

// The notice comes when the workbench appears; a check run later (from Settings) announces
// nothing by notice, and a skipped version is never announced.
TEST_F(ContentViewTest, AnAvailableUpdateIsAnnouncedWhenTheWorkbenchAppearsUnlessSkipped) {
  // The bootstrap's automatic check finds it.
  feed_.answer({QStringLiteral("2.0.0"), QStringLiteral("https://ondara.example.test/download")});
  reachWorkbench();
  ASSERT_TRUE(shell_.activeNotice().has_value());
  EXPECT_TRUE(shell_.activeNotice()->message.contains(QStringLiteral("2.0.0")))
      << shell_.activeNotice()->message.toStdString();
  // The first notice is cleared completely before the next check, as otherwise it could not be
  // told whether a notice found later is the old or a new one.
  shell_.dismissNotice();
  fixture_.advance(200ms);
  ASSERT_TRUE(fixture_.settle([&] { return !shell_.activeNotice().has_value(); }));

  findUpdate(QStringLiteral("2.1.0"));
  fixture_.spin();
  EXPECT_FALSE(shell_.activeNotice().has_value());

  // The notice belongs to the workbench's appearance, so the skipped version needs a new view that
  // goes through its start-up again. The skip and the feed's answer are both set before that.
  view_.reset();
  fixture_.defaults().setValue(core::OndaraSettingKeys::appUpdateSkippedVersion,
                               QStringLiteral("2.1"));
  feed_.answer({QStringLiteral("2.1.0"), QStringLiteral("https://ondara.example.test/download")});
  reachWorkbench();
  // The skip is stored as 2.1 and the feed offers 2.1.0, so the two forms have to count as one
  // version. Another notice may be up; what must not happen is one that names this version.
  EXPECT_FALSE(shell_.activeNotice() &&
               shell_.activeNotice()->message.contains(QStringLiteral("2.1")));
}

TEST_F(ContentViewTest, TheSpeechWorkspaceAlertsForAMissingModelUntilOneIsAvailable) {
  // Builds a catalogue with a single speech model, so its status alone decides whether the speech
  // workspace has a model to work with.
  auto catalogWith = [](core::ModelStatus status) {
    core::TTSModelOption model;
    model.id = QStringLiteral("kokoro");
    model.task = core::ModelLibraryTask::speech;
    model.displayName = QStringLiteral("Kokoro");
    model.status = status;
    core::ModelCatalog catalog;
    catalog.speechModels = {model};
    return catalog;
  };
  fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  fixture_.fake().catalogScript.always(catalogWith(core::ModelStatus::notDownloaded));
  auto& root = view(true);
  ASSERT_TRUE(fixture_.settle([&] { return root.startupWelcomeDismissed(); }));
  // The alert belongs to the module shown. Speech is the selected one after start-up without a
  // choice by the test, so the alert is already up when the workbench appears.
  ASSERT_EQ(shell_.selectedModule(), ProductShellModule::speech);
  ASSERT_TRUE(shell_.activeAlert().has_value());
  EXPECT_EQ(shell_.activeAlert()->title, QStringLiteral("alert.missing_model.speech.title"));
  ASSERT_NE(root.presenter().alertSheet(), nullptr);

  // The new catalogue is scripted before the refresh that fetches it. Once the model counts as
  // available the alert is withdrawn without any action by the user.
  fixture_.fake().catalogScript.always(catalogWith(core::ModelStatus::available));
  QCoro::waitFor(fixture_.viewModel().refreshModels(true, false));
  fixture_.spin();
  EXPECT_FALSE(shell_.activeAlert().has_value());
}

TEST_F(ContentViewTest, AnInstallOfTheSelectedEntrysRuntimeHoldsTheAlertBackWhileItRuns) {
  core::TTSModelOption model;
  model.id = QStringLiteral("kokoro");
  model.task = core::ModelLibraryTask::speech;
  model.displayName = QStringLiteral("Kokoro");
  model.status = core::ModelStatus::notInstalled;
  // The entry is made to need a runtime: it is not installed and carries a runtime descriptor
  // whose policy is to prompt. That is what turns the alert's main action into an installation of
  // that runtime.
  core::RuntimeManagementDescriptor runtime;
  runtime.capabilityID = QStringLiteral("kokoro-runtime");
  runtime.downloadPolicy = core::RuntimeCapabilityDownloadPolicy::promptOnFirstUse;
  model.runtimeManagement = runtime;
  core::ModelCatalog catalog;
  catalog.speechModels = {model};
  fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  fixture_.fake().catalogScript.always(catalog);
  // An empty job list is scripted for the start-up, so the alert first appears with no
  // installation under way; the later job lists then have something to take away.
  fixture_.fake().runtimeInstallJobsScript.always({});
  auto& root = view(true);
  ASSERT_TRUE(fixture_.settle([&] { return root.startupWelcomeDismissed(); }));
  const auto entry = fixture_.viewModel().selectedSpeechLibraryModel();
  ASSERT_TRUE(entry && entry->runtimeManagement);
  ASSERT_TRUE(shell_.activeAlert().has_value());
  ASSERT_TRUE(shell_.activeAlert()->primaryAction.has_value());
  EXPECT_EQ(shell_.activeAlert()->primaryAction->kind,
            OndaraAppAlert::Action::Kind::installRuntime);
  EXPECT_EQ(shell_.activeAlert()->primaryAction->capabilityID,
            entry->runtimeManagement->capabilityID);

  // The job is tied to the selected entry by the capability id in its result, which equals the
  // runtime's id, and not by the job's own id. The result is optional and has to be created before
  // the id can be written into it.
  auto installJobs = [&](core::JobStatus status) {
    core::JobResponse job;
    job.id = QStringLiteral("install-1");
    job.status = status;
    job.result.emplace();
    job.result->capabilityID = QStringLiteral("kokoro-runtime");
    fixture_.fake().runtimeInstallJobsScript.always({job});
    QCoro::waitFor(fixture_.viewModel().refreshRuntimeInstallJobs(true));
    fixture_.spin();
  };
  // Queued and paused count as under way just like processing. The first round removes the alert
  // that is showing, and the other two keep it away while the status changes.
  for (const auto status :
       {core::JobStatus::queued, core::JobStatus::processing, core::JobStatus::paused}) {
    SCOPED_TRACE(static_cast<int>(status));
    installJobs(status);
    EXPECT_FALSE(shell_.activeAlert().has_value());
  }
  // The same job, now failed, no longer stands for an installation under way, so the alert returns
  // with the title for a missing runtime.
  installJobs(core::JobStatus::failed);
  ASSERT_TRUE(shell_.activeAlert().has_value());
  EXPECT_EQ(shell_.activeAlert()->title, QStringLiteral("alert.missing_runtime.speech.title"));
}

TEST(ViewModelActionsOpenLogs, OpensTheLogsFolderThroughTheViewModelsDesktopShell) {
  // Stands in for the desktop and opens nothing. It notes at the moment of the call whether the
  // folder exists, because a look afterwards could not tell a folder made in time from one made
  // too late.
  class RecordingShell final : public core::DesktopShell {
   public:
    bool openFolder(const QString& path) override {
      opened.append(path);
      existedWhenOpened = QFileInfo(path).isDir();
      return true;
    }
    void revealFile(const QString&) override {}
    QStringList opened;
    bool existedWhenOpened = false;
  };
  test::UiFixture fixture;
  RecordingShell shell;
  auto environment = fixture.environment();
  // The shell is put into the environment before the view model is built from it. It is declared
  // ahead of the view model and so outlives it, as the environment holds just a pointer.
  environment.desktopShell = &shell;
  core::AppViewModel viewModel(fixture.fakePointer(),
                               core::AppSelectionPreferences(fixture.defaults()), environment);
  const QString logs = core::RuntimeDiagnosticsLogger::logsDirectoryPath();
  // The folder may be left from earlier runs. Removing it first means that its presence at the
  // call can come only from the action itself.
  QDir(logs).removeRecursively();
  ViewModelActions::of(viewModel).openDiagnosticsLogs();
  EXPECT_EQ(shell.opened, QStringList{logs});
  // The folder is there to be opened even before any log line was written.
  EXPECT_TRUE(shell.existedWhenOpened);
}

TEST_F(ContentViewTest, TheModelsWorkspaceOpensAnEntrysDetailOverTheWindow) {
  core::TTSModelOption model;
  model.id = QStringLiteral("kokoro");
  model.task = core::ModelLibraryTask::speech;
  model.displayName = QStringLiteral("Kokoro");
  model.status = core::ModelStatus::available;
  // Copied from the first model, so the two entries differ in id, name and status and share the
  // speech task that places both under the tts.speech prefix.
  core::TTSModelOption other = model;
  other.id = QStringLiteral("voxcpm");
  other.displayName = QStringLiteral("VoxCPM");
  other.status = core::ModelStatus::notDownloaded;
  core::ModelCatalog catalog;
  catalog.speechModels = {model, other};
  fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  fixture_.fake().catalogScript.always(catalog);
  auto& root = view(true);
  ASSERT_TRUE(fixture_.settle([&] { return root.startupWelcomeDismissed(); }));
  shell_.setSelectedModule(ProductShellModule::models);
  shell_.commitModuleSelection();
  fixture_.spin();
  auto* page = qobject_cast<ModelsWorkspaceView*>(root.router().page(ProductShellModule::models));
  ASSERT_NE(page, nullptr);
  QWidget* card = nullptr;
  for (auto* widget : page->findChildren<QWidget*>(QStringLiteral("ModelLibraryCard"))) {
    // An entry's id is the prefix for its kind and the model's id, here tts.speech: and kokoro.
    // Cards share one object name, so the entryID property is what tells them apart.
    if (widget->property("entryID") == QStringLiteral("tts.speech:kokoro")) card = widget;
  }
  ASSERT_NE(card, nullptr);
  card->findChild<QAbstractButton*>(QStringLiteral("cardChevron"))->click();
  EXPECT_EQ(root.modelLibraryDetailEntryID(), QStringLiteral("tts.speech:kokoro"));
  auto* detail = root.findChild<ModelLibraryDetailOverlay*>();
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->isVisible());
  EXPECT_EQ(detail->entry().id(), QStringLiteral("tts.speech:kokoro"));
  EXPECT_GT(detail->fadeDuration(), 0);
  // The duration is first seen to be above zero and then set to zero, so that the visibility
  // checks after each closing can be made at once without waiting for a fade.
  detail->setFadeDuration(0);  // hides at once instead of fading out

  // Dismissing clears the id held by the root view, not just the overlay's visibility. The overlay
  // object stays and is used again for the next entry.
  detail->findChild<QAbstractButton*>(QStringLiteral("detailDismiss"))->click();
  EXPECT_FALSE(root.modelLibraryDetailEntryID());
  EXPECT_FALSE(detail->isVisible());

  // The card of the entry shown over the window is highlighted while it shows.
  const auto highlighted = [&](const char* id) {
    for (auto* widget : page->findChildren<QWidget*>(QStringLiteral("ModelLibraryCard"))) {
      if (widget->property("entryID") == QLatin1String(id))
        return widget->property("highlighted").toBool();
    }
    ADD_FAILURE() << "no card " << id;
    return false;
  };
  EXPECT_FALSE(highlighted("tts.speech:voxcpm"));
  root.setModelLibraryDetailEntryID(QStringLiteral("tts.speech:voxcpm"));
  EXPECT_TRUE(highlighted("tts.speech:voxcpm"));
  EXPECT_TRUE(detail->isVisible());
  // A notice lies over the card, also after the card is brought up again.
  shell_.showNotice(QStringLiteral("Saved."), OndaraAppNotice::Style::info, 0);
  root.setModelLibraryDetailEntryID(QStringLiteral("tts.speech:voxcpm"));
  fixture_.spin();
  auto* noticeHost = root.findChild<QWidget*>(QStringLiteral("NoticeHost"));
  ASSERT_NE(noticeHost, nullptr);
  // Among sibling widgets a later place in children() lies further up, as raise() moves a widget
  // to the end of the list. Comparing indexes therefore tests the stacking without painting
  // anything.
  EXPECT_GT(root.children().indexOf(noticeHost), root.children().indexOf(detail));
  // An error banner that comes while the card is shown lies under the card, the notice above.
  shell_.presentErrorBanner(QStringLiteral("p-1"), std::nullopt, QStringLiteral("Failed."),
                            std::nullopt);
  fixture_.spin();
  auto* bannerHost = root.findChild<QWidget*>(QStringLiteral("ErrorBannerHost"));
  ASSERT_NE(bannerHost, nullptr);
  EXPECT_LT(root.children().indexOf(bannerHost), root.children().indexOf(detail));
  EXPECT_GT(root.children().indexOf(noticeHost), root.children().indexOf(detail));
  root.setModelLibraryDetailEntryID(std::nullopt);
  EXPECT_FALSE(highlighted("tts.speech:voxcpm"));

  // The overlay depends on a lookup in the listed entries and not on the id being set. The id
  // itself is kept, which gives the module change below something to clear.
  root.setModelLibraryDetailEntryID(QStringLiteral("tts.speech:unlisted"));
  EXPECT_FALSE(detail->isVisible()) << "an id that names no listed entry shows nothing";
  shell_.setSelectedModule(ProductShellModule::speech);
  shell_.commitModuleSelection();
  fixture_.spin();
  EXPECT_FALSE(root.modelLibraryDetailEntryID()) << "leaving the workspace clears the id";
}

// Destroyed while active, the window deactivates before its members go: the transcription page
// saves its unsaved draft from the window's draft store while that still exists.
TEST_F(ContentViewTest, DestroyingTheActiveWindowSavesTheTranscriptionDraftItShows) {
  ASSERT_NO_FATAL_FAILURE(reachWorkbench());
  auto& root = view();
  shell_.setSelectedModule(ProductShellModule::transcribe);
  shell_.commitModuleSelection();
  fixture_.spin();
  auto* page =
      qobject_cast<TranscribeWorkspaceView*>(root.router().page(ProductShellModule::transcribe));
  ASSERT_NE(page, nullptr);
  // The draft store gets its timeline from the transcript in the state, so a transcript with one
  // segment and a job id is put in first, and the spin lets the page take it up.
  auto state = fixture_.viewModel().state();
  state.lastTranscript = test::transcript({test::segment(0, 0, 1.5, QStringLiteral("hello"))});
  state.lastTranscript->transcriptionJobID = QStringLiteral("job-1");
  fixture_.viewModel().setState(state);
  fixture_.spin();
  auto drafts = page->draftStore().timelineDrafts();
  // Marking the one segment as removed is the unsaved change. Without a dirty draft there would be
  // nothing to save on destruction, and the count at the end would stay the same.
  drafts[0].isRemoved = true;
  page->draftStore().setTimelineDrafts(drafts);
  ASSERT_TRUE(page->draftPersistence().isDirty());
  // The payload is copied beforehand, since the store it comes from is gone after the window is
  // destroyed, along with the page and the root reference.
  const auto payload = page->draftStore().persistedPayload();
  // The window is made active explicitly because the save hangs on its deactivation, and a window
  // that was not active would not be deactivated by its destruction.
  QApplication::setActiveWindow(&root);
  ASSERT_EQ(QApplication::activeWindow(), &root);
  const qsizetype saves = fixture_.fake().draftSaveRequests.size();

  view_.reset();
  // Exactly one more request: none would mean a lost draft, two a save repeated during the
  // teardown. It carries the job id and the payload taken before.
  ASSERT_EQ(fixture_.fake().draftSaveRequests.size(), saves + 1);
  EXPECT_EQ(fixture_.fake().draftSaveRequests.last().jobID, QStringLiteral("job-1"));
  EXPECT_TRUE(fixture_.fake().draftSaveRequests.last().payload == payload);
}

// The export bar lies over the bottom edge of the transcription page (which keeps room for it
// inside its own scroller) and slides and fades in from and out over that edge.
TEST_F(ContentViewTest, TheExportBarLiesOverThePagesBottomEdgeAndSlidesInAndOut) {
  ASSERT_NO_FATAL_FAILURE(reachWorkbench());
  auto& root = view();
  shell_.setSelectedModule(ProductShellModule::transcribe);
  shell_.commitModuleSelection();
  fixture_.spin();
  WorkspaceColumn& column = root.workspaceColumn();
  ASSERT_EQ(column.exportBar(), nullptr);
  auto state = fixture_.viewModel().state();
  // Only the transcript is changed in the kept copy of the state. With one the export bar has
  // something to export and is shown; without one it goes.
  const auto withTranscript = [&](bool shown) {
    state.lastTranscript =
        shown ? std::optional(test::transcript({test::segment(0, 0, 1.5, QStringLiteral("hello"))}))
              : std::nullopt;
    fixture_.viewModel().setState(state);
  };
  withTranscript(true);
  fixture_.spin();
  auto* bar = column.exportBar();
  ASSERT_NE(bar, nullptr);
  QWidget& area = column.workspaceArea();
  ASSERT_EQ(bar->parentWidget(), &area);
  const QRect page = root.router().geometry();
  const QRect placed = bar->geometry();
  // The page reaches the area's bottom edge; the bar lies over it, 12 points up, centred in the
  // width 22 points in from each side.
  EXPECT_EQ(page.bottom(), area.rect().bottom());
  // Both sides are inner coordinates of the same kind, so no + 1 is needed here: a bar ending 12
  // rows above the area's last row leaves 12 points free beneath it.
  EXPECT_EQ(placed.bottom(), area.rect().bottom() - 12);
  EXPECT_TRUE(page.contains(placed));
  EXPECT_GE(placed.left(), 22);
  EXPECT_LE(placed.right(), area.rect().right() - 22);
  // The gaps on the left and the right may differ by one, as an odd remainder cannot be split
  // evenly in whole pixels.
  EXPECT_LE(std::abs(placed.left() - (area.rect().right() - placed.right())), 1);
  // childAt() returns the deepest widget at the point, which may be a button or label inside the
  // bar, hence the second half of the check.
  QWidget* onTop = area.childAt(placed.center());
  EXPECT_TRUE(onTop == bar || bar->isAncestorOf(onTop));

  const ScopedAnimations on(true);
  withTranscript(false);
  // The column stops naming the bar at once, while the widget itself lives on to slide out; the
  // old pointer is used below to measure where it ends.
  EXPECT_EQ(column.exportBar(), nullptr);
  finishAnimations(area);
  EXPECT_EQ(bar->geometry().top(), area.height()) << "it leaves over the bottom edge";

  withTranscript(true);
  // The bar is asked for again rather than taken from the old pointer, as the one that enters need
  // not be the one that left.
  auto* entering = column.exportBar();
  ASSERT_NE(entering, nullptr);
  EXPECT_EQ(entering->geometry().top(), area.height()) << "it enters from the bottom edge";
  EXPECT_EQ(fadeOpacity(*entering), 0.0);
  finishAnimations(area);
  fixture_.spin();
  // Compared with the whole rectangle measured before animations were on, so the slide has to end
  // in the same place and size that the layout gives without it.
  EXPECT_EQ(entering->geometry(), placed);
  EXPECT_EQ(fadeOpacity(*entering), 1.0);
}

// A notice moves in over the top edge on the notice row's spring and fades in; cleared, it
// leaves the same way on the same spring.
TEST_F(ContentViewTest, TheNoticeMovesAndFadesWithTheShellStatesAnimation) {
  ASSERT_NO_FATAL_FAILURE(reachWorkbench());
  auto& root = view();
  const ScopedAnimations on(true);
  const auto move = [](QWidget& banner) {
    QPropertyAnimation* found = nullptr;
    for (auto* animation : banner.findChildren<QPropertyAnimation*>()) {
      if (animation->propertyName() == "geometry" &&
          animation->state() == QAbstractAnimation::Running) {
        found = animation;
      }
    }
    return found;
  };
  // As with the error banner, everything up to the first measurement happens without an event loop
  // turn, so the entry still stands at its start.
  shell_.showNotice(QStringLiteral("Saved."), OndaraAppNotice::Style::success, std::nullopt);
  QPointer<OndaraAppNoticeBanner> banner = root.noticeBanner();
  ASSERT_NE(banner, nullptr);
  // The banner keeps its shadow; its host moves and fades.
  QPointer<QWidget> host = banner->parentWidget();
  ASSERT_NE(host.data(), &root);
  QPropertyAnimation* entry = move(*host);
  ASSERT_NE(entry, nullptr);
  const Spring spring{0.32, 0.88};
  EXPECT_EQ(entry->duration(), spring.durationMilliseconds());
  const auto placed = [&] { return QRect(banner->mapTo(&root, QPoint(0, 0)), banner->size()); };
  // The start is measured and not written down, since it depends on the banner's height; the next
  // check asks merely that the whole banner lies above the window.
  const int start = placed().top();
  EXPECT_LT(placed().bottom(), 0);
  EXPECT_EQ(fadeOpacity(*host), 0.0);
  // The fade follows the same spring as the move.
  QPropertyAnimation* fade = nullptr;
  for (auto* animation : host->findChildren<QPropertyAnimation*>()) {
    if (animation->propertyName() == "opacity") fade = animation;
  }
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->duration(), spring.durationMilliseconds());
  // On its way the banner is where the spring has brought it.
  entry->setCurrentTime(entry->duration() / 4);
  // 52 is the resting top, and the spring gives the share of the way covered. With a start of -60
  // and a share of one half, the top would be -60 + 112 * 0.5 = -4. One point is allowed for
  // rounding to whole pixels.
  EXPECT_NEAR(placed().top(), start + (52 - start) * spring.position(0.25), 1);
  finishAnimations(root);
  EXPECT_EQ(placed().top(), 52);
  EXPECT_LE(std::abs(placed().left() - (root.width() - 1 - placed().right())), 1);
  EXPECT_EQ(fadeOpacity(*host), 1.0);

  shell_.dismissNotice();
  // The root view gives up the banner as soon as the notice is dismissed, while its host stays
  // alive to carry it out. This is why the test holds on to the host itself.
  EXPECT_EQ(root.noticeBanner(), nullptr);
  ASSERT_FALSE(host.isNull());
  // The notice row's spring, keyed to the notice, also carries it away.
  QPropertyAnimation* exit = move(*host);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->duration(), spring.durationMilliseconds());
  exit->setCurrentTime(exit->duration() / 4);
  // The same formula with its ends exchanged: from 52 back to the measured start, so the banner
  // leaves by the way it came.
  EXPECT_NEAR(placed().top(), 52 + (start - 52) * spring.position(0.25), 1);
  finishAnimations(root);
  if (banner) {
    EXPECT_LT(placed().bottom(), 0);
  }
}

// The bar shows the draft's removed and selected silences while it plays the transcription
// source, and nothing while it plays anything else.
TEST_F(ContentViewTest, PlayerBarShowsTheDraftSilencesWhileItPlaysTheTranscriptionSource) {
  ASSERT_NO_FATAL_FAILURE(reachWorkbench());
  auto& root = view();
  auto state = fixture_.viewModel().state();
  state.selectedTranscriptionSourceURL = QUrl::fromLocalFile(QStringLiteral("/media/talk.wav"));
  fixture_.viewModel().setState(state);
  // The source string marks the operation as a detected silence; the ranges for the bar are taken
  // from operations with this source.
  core::MediaEditOperationBody silence;
  silence.source = QStringLiteral("audio_silence_detection");
  silence.start = 1.0;
  silence.end = 2.0;
  root.transcribeDraftStore().setTimedRemovalOperations({{QStringLiteral("s1"), silence}});
  root.transcribeDraftStore().setSelectedSilencePreviewRange(SecondsRange{1.5, 3.0});
  auto& session =
      core::viewModelPart<core::PlaybackWorkspaceModel>(fixture_.viewModel()).playbackSession();
  // A reference into the panel, so each check below reads the ranges as they are at that moment,
  // without asking for them again.
  const PlayerBarHighlightRanges& shown = root.playerBar().progressPanel().highlightRanges();
  EXPECT_EQ(shown, PlayerBarHighlightRanges{}) << "nothing plays";

  // The path equals the local file of the selected source. From here the bar shows the silence
  // removed from 1.0 to 2.0, the selection from 1.5 to 3.0, and the part they share, 1.5 to 2.0.
  session.setCurrentPlaybackPath(QStringLiteral("/media/talk.wav"));
  EXPECT_EQ(shown.applied, (QList<SecondsRange>{{1.0, 2.0}}));
  EXPECT_EQ(shown.selected, (QList<SecondsRange>{{1.5, 3.0}}));
  EXPECT_EQ(shown.selectedApplied, (QList<SecondsRange>{{1.5, 2.0}}));

  // A selection that starts and ends at 2.0 has no length and is left out, while the removed
  // silence does not depend on the selection and stays.
  root.transcribeDraftStore().setSelectedSilencePreviewRange(SecondsRange{2.0, 2.0});
  EXPECT_TRUE(shown.selected.isEmpty());
  EXPECT_EQ(shown.applied.size(), 1);

  session.setCurrentPlaybackPath(QStringLiteral("/media/other.wav"));
  EXPECT_EQ(shown, PlayerBarHighlightRanges{});
}

// The button needs two things: a website installer in the controller and an update that this
// installer has found. The first controller lacks the installer, the second starts with it but
// without an update.
TEST(TopBarUpdateButton, ShowsOnlyAWebsiteBuildsDownloadableUpdateAndChecksOnAClick) {
  test::UiFixture fixture;
  test::ScriptedFeed feed;
  QWidget host;
  AppUpdateController plain(
      test::updateEnvironment(fixture.defaults(), fixture.clock(), feed.session()));
  EXPECT_TRUE(topBarUpdateButton(plain, &host)->isHidden()) << "no website installer";

  // Filled in by the factory when the controller makes its updater, so it may be read only after
  // the controller exists. The controller owns the environment from then on.
  test::FakeUpdater* updater = nullptr;
  AppUpdateEnvironment environment = test::updateEnvironment(
      fixture.defaults(), fixture.clock(), feed.session(), [] { return test::driverBuildInfo(); });
  environment.updaterBackend = test::fakeUpdaterFactory(updater);
  AppUpdateController withDriver(std::move(environment));
  auto* button = static_cast<QPushButton*>(topBarUpdateButton(withDriver, &host));
  EXPECT_TRUE(button->isHidden()) << "nothing to download yet";
  // The finding is reported straight to the installer, without the feed, and the button has to
  // follow from the signal alone, with no event loop turn before the check.
  withDriver.websiteInstaller()->didFindValidUpdate(QStringLiteral("2.0"));
  EXPECT_FALSE(button->isHidden());
  EXPECT_EQ(button->width(), 132);
  EXPECT_EQ(button->toolTip(),
            localizedFormat(QStringLiteral("updates.detail.available"), QStringLiteral("2.0")));
  ASSERT_TRUE(button->isEnabled());
  button->click();
  EXPECT_EQ(updater->checks, 1);
}

TEST(WaveformHighlights, RemovedSilencesMergeWhenAtMostAMillisecondApart) {
  auto silence = [](double start, double end, QString source = "audio_silence_detection") {
    core::MediaEditOperationBody body;
    body.source = source;
    body.start = start;
    body.end = end;
    return body;
  };
  // The input is unsorted. Sorted, 1.0 to 2.0 and 2.0005 to 2.5 lie half a millisecond apart and
  // merge into 1.0 to 2.5; 3.0 to 4.0 stays alone. The range from 5.0 to 5.0 is empty and the last
  // one is no detected silence, so both fall away.
  const auto applied =
      waveformAppliedHighlightRanges({silence(3.0, 4.0), silence(1.0, 2.0), silence(2.0005, 2.5),
                                      silence(5.0, 5.0), silence(6.0, 7.0, "manual")});
  const QList<SecondsRange> expected{{1.0, 2.5}, {3.0, 4.0}};
  EXPECT_EQ(applied, expected);
  // The selection is cut against each removed range in turn: 1.5 to 3.5 gives 1.5 to 2.5 from the
  // first and 3.0 to 3.5 from the second. A selection that meets neither gives an empty list.
  EXPECT_EQ(waveformSelectedAppliedHighlightRanges({{1.5, 3.5}}, applied),
            (QList<SecondsRange>{{1.5, 2.5}, {3.0, 3.5}}));
  EXPECT_TRUE(waveformSelectedAppliedHighlightRanges({{4.5, 4.8}}, applied).isEmpty());
}

}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

TEST(SidecarErrorPanel, TitleSuggestionAndControlsFollowTheError) {
  // One error as it reaches the panel and what the panel should make of it. withActions says
  // whether handlers are passed, and with them whether the controls exist.
  struct Case {
    const char* name;
    std::optional<QString> code;
    QString message;
    std::optional<QString> suggestion;
    bool withActions;
    QString title;
    QString shownSuggestion;
  };
  // The title turns to Text AI either by the code or, with no code, by the word LLM in the
  // message. A suggestion known for the code replaces the engine's own, and one made of blanks
  // counts as none.
  const QList<Case> cases{
      {"text-AI code", QStringLiteral("external_text_ai_consent_required"),
       QStringLiteral("Consent is needed."), std::nullopt, true, QStringLiteral("Text AI error"),
       QString()},
      {"LLM in the message", std::nullopt, QStringLiteral("The LLM did not answer."),
       QStringLiteral("Try later."), false, QStringLiteral("Text AI error"),
       QStringLiteral("Try later.")},
      {"localized suggestion wins", QStringLiteral("sidecar_start_timeout"),
       QStringLiteral("The engine did not start."), QStringLiteral("Engine's own advice."), true,
       QStringLiteral("Local engine error"),
       QStringLiteral("Check that nothing else uses the engine's port, then retry the start.")},
      {"no code and no suggestion", std::nullopt, QStringLiteral("Failed."), QStringLiteral("  "),
       false, QStringLiteral("Local engine error"), QString()},
  };
  QWidget parent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int dismissed = 0;
    // Both handlers start out empty, and an empty handler means that its control is not shown.
    SidecarErrorView::Inputs inputs{c.code, c.message, c.suggestion, {}, {}};
    if (c.withActions) {
      inputs.dismiss = [&] { ++dismissed; };
      inputs.openLogs = [] {};
    }
    SidecarErrorView view(inputs, &parent);
    EXPECT_EQ(view.titleText(), c.title);
    EXPECT_EQ(view.messageText(), c.message);
    EXPECT_EQ(view.suggestionText(), c.shownSuggestion);
    EXPECT_EQ(view.hasDismissControl(), c.withActions);
    EXPECT_EQ(view.hasLogsButton(), c.withActions);
    // Called in every case, also where no control exists; without a handler it must leave the
    // counter at 0.
    view.clickDismiss();
    EXPECT_EQ(dismissed, c.withActions ? 1 : 0);
  }
}

// The panel and the banner shown while the appearance or the theme changes take its colours.
TEST(SidecarErrorPanel, ColoursFollowTheAppearanceAndTheTheme) {
  auto& defaults = core::UserDefaults::standard();
  const QString modeKey = QString::fromLatin1(core::OndaraSettingKeys::appAppearanceMode);
  const QString themeKey = QString::fromLatin1(core::OndaraSettingKeys::appTheme);
  const QVariant modeBefore = defaults.value(modeKey);
  const QVariant themeBefore = defaults.value(themeKey);
  // The light mode is set before the panel is made, so the first colour check has a known start
  // whatever the machine's appearance is.
  defaults.setValue(modeKey, rawValue(AppAppearanceMode::light));
  test::UiFixture fixture;
  SidecarErrorView panel({std::nullopt, QStringLiteral("Failed."), std::nullopt, {}, {}});
  ResidualSidecarBanner banner(fixture.viewModel());
  // A widget that has no continuous surface yields the stroke of a default SurfaceColors, which
  // then has to differ from the colour expected for the check to catch it.
  const auto outline = [](const QWidget& widget) {
    return continuousSurfaceColors(widget).value_or(SurfaceColors{}).stroke;
  };
  EXPECT_EQ(outline(panel), withOpacity(QColor(255, 59, 48), 0.34));
  // The widgets already exist when the mode changes and no event loop turn follows, so they must
  // take the new colours within the write itself.
  defaults.setValue(modeKey, rawValue(AppAppearanceMode::dark));
  EXPECT_EQ(outline(panel), withOpacity(QColor(255, 69, 58), 0.48));
  // Both are continuous rounded surfaces, of radius 14 and 10.
  EXPECT_EQ(continuousSurfaceRadius(panel), 14);
  EXPECT_EQ(continuousSurfaceRadius(banner), 10);
  const QColor bannerBefore = outline(banner);
  // A theme other than the current one is picked, coral giving ocean and all others coral, because
  // setting the same theme would leave the outline as it was.
  const QString otherTheme =
      rawValue(currentAppTheme() == AppTheme::coral ? AppTheme::ocean : AppTheme::coral);
  defaults.setValue(themeKey, otherTheme);
  EXPECT_NE(outline(banner), bannerBefore);
  EXPECT_EQ(outline(banner), withOpacity(AppearanceContext::shared().themePalette().accent, 0.28));
  // The caption is in the secondary tone, lighter than the muted one.
  const auto captionColor = [&banner] {
    return banner.findChild<QLabel*>(QStringLiteral("residualCaption"))
        ->palette()
        .color(QPalette::WindowText);
  };
  EXPECT_EQ(captionColor(), tones::secondaryText(ColorScheme::dark));
  defaults.setValue(modeKey, rawValue(AppAppearanceMode::light));
  EXPECT_EQ(captionColor(), tones::secondaryText(ColorScheme::light));
  // A setting that had no value before is removed again instead of being stored as an invalid one;
  // both settings are shared with the other tests of the process.
  const auto restore = [&defaults](const QString& key, const QVariant& value) {
    if (value.isValid()) {
      defaults.setValue(key, value);
    } else {
      defaults.remove(key);
    }
  };
  restore(modeKey, modeBefore);
  restore(themeKey, themeBefore);
}

TEST(ResidualSidecarBanner, ShowsOnlyALeftoverProcessThatIsNotTheEngine) {
  EXPECT_FALSE(residualSidecarHeadline(std::nullopt).has_value());
  // The second field says whether the process is the engine itself, and then there is nothing to
  // report. The same process id with false gives a headline that ends in that id.
  EXPECT_FALSE(residualSidecarHeadline(core::ResidualSidecarInfo{4242, true}).has_value());
  const auto headline = residualSidecarHeadline(core::ResidualSidecarInfo{4242, false});
  ASSERT_TRUE(headline.has_value());
  EXPECT_TRUE(headline->endsWith(QStringLiteral(" (PID 4242)")));
}

// In the window, the banner's dismiss button forgets the leftover process and removes the banner;
// the process itself keeps running and the engine is not stopped.
TEST_F(ContentViewTest, DismissingTheLeftoverProcessBannerLeavesTheProcessRunning) {
  reachWorkbench();
  auto& root = view();
  // A real process, so that its end could be noticed. Sixty seconds of sleep outlast the test, and
  // an earlier exit would have to come from outside.
  core::test::TestChild leftover("/bin/sleep", {"/bin/sleep", "60"});
  core::SidecarDisplayState state = fixture_.viewModel().state();
  state.residualSidecarInfo = core::ResidualSidecarInfo{leftover.pid(), false};
  fixture_.viewModel().setState(state);
  fixture_.spin();
  auto* banner = root.findChild<ResidualSidecarBanner*>();
  ASSERT_NE(banner, nullptr);
  ASSERT_TRUE(banner->isVisible());
  EXPECT_TRUE(banner->headlineText().endsWith(
      QStringLiteral(" (PID %1)").arg(static_cast<qint64>(leftover.pid()))));
  auto* dismiss = banner->findChild<QPushButton*>(QStringLiteral("residualDismiss"));
  ASSERT_NE(dismiss, nullptr);
  // The count is compared with its value just before the click, so stops made during start-up do
  // not matter.
  const int stopsBefore = fixture_.fake().callCount(QStringLiteral("stop"));
  QTest::mouseClick(dismiss, Qt::LeftButton);
  fixture_.spin();
  EXPECT_FALSE(banner->isVisible());
  EXPECT_FALSE(fixture_.viewModel().state().residualSidecarInfo.has_value());
  EXPECT_EQ(fixture_.fake().callCount(QStringLiteral("stop")), stopsBefore);
  // Nothing may end the process: a signal sent by the dismissal would have landed by then.
  QTest::qWait(200);
  EXPECT_FALSE(leftover.hasExited());
}

TEST(PresentedSpeechErrorCode, NamesARecoverableScriptSubmissionOnlyForItsOwnMessage) {
  // Builds a state whose error may or may not belong to the failed script item in the queue: the
  // codes are the same, and the item's message and its pending submission vary.
  auto stateWith = [](std::optional<QString> itemMessage, bool needsConfirmation) {
    core::SidecarDisplayState state;
    state.errorCode = QStringLiteral("speech_job_submission_unknown");
    state.errorMessage = QStringLiteral("The submission's outcome is unknown.");
    core::SpeechGenerationQueueItem item;
    item.status = core::SpeechGenerationQueueStatus::failed;
    item.displayMode = core::SpeechGenerationQueueDisplayMode::scriptBlocks;
    item.errorCode = state.errorCode;
    item.errorMessage = std::move(itemMessage);
    if (needsConfirmation) {
      // The request is empty but for its last argument, the submission key; having a pending
      // request at all is what marks the item as waiting for a confirmation.
      item.pendingScriptSubmission = core::SpeechSegmentsRequest(
          QString(), {}, QString(), {}, {}, 0, false, {}, {}, 1.0, {}, {}, {}, {}, {}, {}, {}, {},
          {}, false, QStringLiteral("submission-key"));
    }
    state.speechGenerationQueue = {item};
    return state;
  };
  const QString message = QStringLiteral("The submission's outcome is unknown.");
  // The special code needs both: a queued item with the same message as the error shown and a
  // submission still pending. With either missing, the state's own code is passed on, as is any
  // unrelated code with an empty queue.
  EXPECT_EQ(presentedSpeechErrorCode(stateWith(message, true)),
            QStringLiteral("speech_script_submission_recoverable"));
  EXPECT_EQ(presentedSpeechErrorCode(stateWith(QStringLiteral("Other."), true)),
            QStringLiteral("speech_job_submission_unknown"));
  EXPECT_EQ(presentedSpeechErrorCode(stateWith(message, false)),
            QStringLiteral("speech_job_submission_unknown"));
  core::SidecarDisplayState other;
  other.errorCode = QStringLiteral("engine_busy");
  EXPECT_EQ(presentedSpeechErrorCode(other), QStringLiteral("engine_busy"));
}

}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

// The root view over the real engine: the welcome screen follows the start, the workbench waits
// for the injected clock to pass two seconds and for the warm-up.
TEST(ContentViewEngine, WelcomeFollowsTheRealStartAndGivesWayOnlyAfterTwoSeconds) {
  test::ShellRuntime runtime;
  ResidentAppController controller(runtime.realEngineParts());
  core::ManualClock clock;
  // The real engine takes real time to start, but this clock moves only when the test advances it,
  // so the two seconds cannot run out during a slow start.
  clock.setAutoAdvance(false);
  AboutOndaraController about;
  AppUpdateController updates;
  ContentViewParts parts = ContentViewParts::of(controller);
  // The parts taken from the controller are overridden before they are moved into the view. The
  // clock and the two controllers are given by address and are declared first, so they outlive the
  // view.
  parts.clock = &clock;
  parts.launchedInBackground = false;
  parts.aboutController = &about;
  parts.updateController = &updates;
  ContentView root(std::move(parts));
  std::vector<QString> pills;
  const auto record = [&] {
    // A model change need not change the pill, so a key equal to the last one is skipped and the
    // list keeps just the sequence of different pills.
    const QString key = root.welcome().model().statusPillKey;
    if (pills.empty() || pills.back() != key) pills.push_back(key);
  };
  QObject::connect(&root.welcome(), &StartupWelcomeView::modelChanged, &root, record);
  // The signal reports later changes only; this call records the pill that was there before the
  // connection was made.
  record();
  root.show();

  const bool warmed =
      test::ShellRuntime::waitUntilEngineRuns(controller) && core::test::spinUntil([&] {
        return controller.viewModel().state().phase == core::SidecarPhase::running &&
               controller.viewModel().startupWarmupCompleted();
      });
  // Arranged before the assertion that may end the test early, so that the launched engine process
  // is cleaned up also when the start has failed.
  runtime.killLaunchedEngineAtEnd(controller);
  ASSERT_TRUE(warmed) << controller.viewModel().state().errorMessage.value_or("").toStdString();
  QCoreApplication::processEvents();
  EXPECT_FALSE(root.startupWelcomeDismissed());  // the clock has not moved
  // The first occurrences are compared, and both must be found: with one missing, its end iterator
  // would make the order check meaningless.
  const auto starting = std::find(pills.begin(), pills.end(), "startup.status.pill.starting");
  const auto running = std::find(pills.begin(), pills.end(), "startup.status.pill.running");
  EXPECT_NE(starting, pills.end());
  EXPECT_NE(running, pills.end());
  EXPECT_LT(starting, running);
  EXPECT_EQ(root.welcome().model().baseURLText, controller.viewModel().state().baseURL.toString());

  // The engine runs and is warm by now, so time is all that is left: 1900 ms are not enough, and
  // 100 ms more make exactly two seconds.
  clock.advance(std::chrono::milliseconds(1900));
  QCoreApplication::processEvents();
  EXPECT_FALSE(root.startupWelcomeDismissed());
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(core::test::spinUntil([&] { return root.startupWelcomeDismissed(); }));
  // The real engine is stopped and waited for while the controller and its view model still exist.
  QCoro::waitFor(controller.viewModel().stopSidecar(true));
}

}  // namespace
}  // namespace ondara::app
