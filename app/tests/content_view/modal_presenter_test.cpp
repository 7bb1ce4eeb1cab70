// The sheet presenter follows the shared state: the alert's primary action and close control
// (with the missing-model memory), the overlays opening one at a time and writing back when the
// user closes them, About; closing the new-voice sheet ends the capture it ran; and the
// voice-design fresh-start confirmation.
#include "app/content_view/modal_presenter.hpp"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "app/content_view/voice_design_confirm.hpp"
#include "app/model_library/model_library_overlay.hpp"
#include "app/new_voice/new_voice_workflow_overlay.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_library/voice_library_overlay.hpp"
#include "core/settings/user_defaults.hpp"
#include "support/model_options.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_feed.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;

// Builds the alert by hand, with no catalogue behind it. Title and message are the speech ones
// whatever the task; only the primary action carries the task, which is what the tests follow into
// the library.
OndaraAppAlert missingModelAlertFor(core::ModelLibraryTask task) {
  OndaraAppAlert alert;
  alert.id = QUuid::createUuid();
  alert.title = QStringLiteral("alert.missing_model.speech.title");
  alert.message = QStringLiteral("alert.missing_model.speech.message");
  alert.primaryAction = OndaraAppAlert::Action::openModelLibrary(task);
  return alert;
}

class ModalPresenterTest : public ::testing::Test {
 protected:
  // The view model's real actions are taken first, then opening the logs is replaced by a counter.
  // The presenter is made last, because it is given the actions and the other members as they
  // stand at that point. The predicates are fixed: the second says yes throughout and the install
  // check says no.
  ModalPresenterTest()
      : shell_(fixture_.defaults(), fixture_.clock()),
        alerts_(shell_, {[this]() -> const core::AppViewModel& { return fixture_.viewModel(); },
                         [] { return true; }, [](const QString&) { return false; }}) {
    window_.resize(1200, 800);
    window_.show();
    actions_ = ViewModelActions::of(fixture_.viewModel());
    actions_.openDiagnosticsLogs = [this] { ++logsOpened_; };
    rebuildPresenter();
  }

  // A new presenter over the same state with the actions as they are now, as the window's content
  // makes one after a change of the interface language.
  void rebuildPresenter() {
    // The old presenter is destroyed before the new one is constructed. Assigning straight from
    // make_unique would build the new one while the old one still exists, and for a moment two
    // presenters would follow the same state.
    presenter_.reset();
    presenter_ = std::make_unique<GlobalModalPresenter>(
        GlobalModalPresenter::Parts{&fixture_.viewModel(), &shell_, &about_, &updates_, &alerts_,
                                    actions_,
                                    [this] {
                                      // Looked up through this at the time of the call, so a test
                                      // can set the function after the presenter exists. While it
                                      // is empty, the call does nothing.
                                      if (applyPendingPreparation_) applyPendingPreparation_();
                                    },
                                    [](bool) {}, [](bool) {}, &fixture_.clock()},
        window_);
  }

  // Finds the overlay by its type anywhere below the sheet. It uses EXPECT, since the ASSERT
  // macros return from the function without a value and so do not fit one that returns a
  // reference.
  template <typename Overlay>
  Overlay& overlayOf(QDialog* sheet) {
    EXPECT_TRUE(sheet);
    auto* overlay = sheet ? sheet->findChild<Overlay*>() : nullptr;
    EXPECT_TRUE(overlay);
    return *overlay;
  }

  // Members are destroyed in reverse order, so the presenter goes before the window, the alerts,
  // the controllers and the shell it was given pointers or references to. Keep presenter_ below
  // them.
  test::UiFixture fixture_;
  ShellState shell_;
  AboutOndaraController about_;
  AppUpdateController updates_{test::updateEnvironment(fixture_.defaults(), fixture_.clock())};
  MissingModelAlertPresenter alerts_;
  QWidget window_;
  ViewModelActions actions_;
  std::function<void()> applyPendingPreparation_;
  std::unique_ptr<GlobalModalPresenter> presenter_;
  int logsOpened_ = 0;
};

TEST_F(ModalPresenterTest, APrimaryActionClosesTheAlertThenOpensTheLibraryOnItsTask) {
  const auto alert = missingModelAlertFor(core::ModelLibraryTask::speech);
  shell_.setActiveAlert(alert);
  ASSERT_NE(presenter_->alertSheet(), nullptr);
  EXPECT_EQ(presenter_->alertSheet()->primaryActionText(), QStringLiteral("Open Model Library"));
  // The trigger clears the alert and records it within this call; only the opening of the library
  // waits for the clock.
  presenter_->alertSheet()->triggerPrimaryAction();
  EXPECT_FALSE(shell_.activeAlert().has_value());
  // The primary action counts as a dismissal just as the close control does: the alert's signature
  // is remembered together with the module it was closed in. The test selects no module, so speech
  // is the one the shell starts with.
  EXPECT_EQ(alerts_.dismissedSignature(), alert.presentationSignature());
  EXPECT_EQ(alerts_.dismissedModule(), ProductShellModule::speech);
  EXPECT_FALSE(shell_.modal().showingModelLibrary());
  // The wait runs on the fixture's clock, so advancing 150 ms ends it without real time passing.
  // The settle then gives the resumed work the turns it needs to set the flag.
  fixture_.advance(150ms);
  ASSERT_TRUE(fixture_.settle([&] { return shell_.modal().showingModelLibrary(); }));
  EXPECT_EQ(shell_.modal().modelLibraryFocusedTask(), core::ModelLibraryTask::speech);
  ASSERT_NE(presenter_->modelLibrarySheet(), nullptr);
  // Window modal: the sheet blocks its own window and not the other windows of the application.
  EXPECT_EQ(presenter_->modelLibrarySheet()->windowModality(), Qt::WindowModal);
}

// The library opens after the wait even when the presenter that started it is gone by then (the
// window's content is rebuilt for a new interface language).
TEST_F(ModalPresenterTest, TheAlertsLibraryStillOpensWhenThePresenterIsRebuiltDuringTheWait) {
  // Uses another task than the test above, so the check below shows that the task survives the
  // rebuild and is no default.
  shell_.setActiveAlert(missingModelAlertFor(core::ModelLibraryTask::transcription));
  presenter_->alertSheet()->triggerPrimaryAction();
  // Destroys the presenter whose alert sheet started the wait, while the wait is still running.
  rebuildPresenter();
  EXPECT_FALSE(shell_.modal().showingModelLibrary());
  fixture_.advance(150ms);
  ASSERT_TRUE(fixture_.settle([&] { return shell_.modal().showingModelLibrary(); }));
  EXPECT_EQ(shell_.modal().modelLibraryFocusedTask(), core::ModelLibraryTask::transcription);
  EXPECT_EQ(shell_.modal().modelLibraryInitialEntryID(), std::nullopt);
  // The sheet belongs to the rebuilt presenter, which sees the flag set in the shared state.
  EXPECT_NE(presenter_->modelLibrarySheet(), nullptr);
}

// A runtime install starts the install of the alert's capability and opens no sheet; the text-AI
// settings action goes to the Text AI section of the settings.
TEST_F(ModalPresenterTest, TheOtherAlertActionsInstallTheRuntimeOrOpenTheTextAISettings) {
  // The replaced action only notes the id and returns without suspending, so the list is filled by
  // the time the trigger has returned.
  QStringList installs;
  actions_.installRuntimeCapability = [&installs](QString id) -> QCoro::Task<void> {
    installs.append(id);
    co_return;
  };
  // Changing actions_ alone does not replace the presenter already made; a new one is built with
  // the changed set.
  rebuildPresenter();
  struct Case {
    const char* name;
    OndaraAppAlert::Action action;
    QStringList installs;
    ProductShellModule module;
  };
  // The order counts. The install case expects the speech module the shell starts with, and the
  // settings case moves on to settings, where the section check after the loop looks. Swapped, the
  // install case would find settings selected.
  const Case cases[] = {
      {"install",
       OndaraAppAlert::Action::installRuntime(QStringLiteral("runtime.qwen3"),
                                              core::ModelLibraryTask::speech),
       {QStringLiteral("runtime.qwen3")},
       ProductShellModule::speech},
      {"text AI settings",
       OndaraAppAlert::Action::openTextAISettings(),
       {},
       ProductShellModule::settings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installs.clear();
    OndaraAppAlert alert;
    alert.id = QUuid::createUuid();
    alert.title = QStringLiteral("alert.text_ai.error.title");
    alert.message = QStringLiteral("Failed.");
    alert.primaryAction = c.action;
    shell_.setActiveAlert(alert);
    ASSERT_NE(presenter_->alertSheet(), nullptr);
    presenter_->alertSheet()->triggerPrimaryAction();
    // Well past the 150 ms after which a library would open, so its absence below means it was not
    // asked for and not merely late.
    fixture_.advance(500ms);
    EXPECT_FALSE(shell_.activeAlert().has_value());
    EXPECT_EQ(installs, c.installs);
    EXPECT_FALSE(shell_.modal().showingModelLibrary());
    EXPECT_EQ(shell_.selectedModule(), c.module);
    // Committed: the modal state has the module too.
    EXPECT_EQ(shell_.modal().selectedModule(), c.module);
  }
  EXPECT_EQ(shell_.selectedSettingsSection(), OndaraSettingsSection::llm);
}

// A voice chosen for speech, in the library or as the workflow's new voice, closes the sheet and
// selects and commits the speech module before the voice is put to use.
TEST_F(ModalPresenterTest, AVoiceForSpeechGoesToTheSpeechWorkspaceBeforeItIsUsed) {
  // A snapshot taken inside the action. Looking at the shell afterwards could not tell whether the
  // module was switched and the sheet closed before or after the voice was used.
  struct Use {
    QString voiceID;
    ProductShellModule selected;
    ProductShellModule committed;
    bool sheetOpen;
  };
  QList<Use> uses;
  actions_.useVoiceAssetInSpeechAutomatically = [this, &uses](QString id) -> QCoro::Task<void> {
    // Reads both the selected module and the one the modal state holds; the second follows only
    // once the selection is committed.
    uses.append({id, shell_.selectedModule(), shell_.modal().selectedModule(),
                 shell_.modal().showingVoiceLibrary() || shell_.modal().showingNewVoiceWorkflow()});
    co_return;
  };
  rebuildPresenter();
  for (const bool library : {true, false}) {
    SCOPED_TRACE(library ? "voice library" : "new-voice workflow");
    uses.clear();
    // Each round starts in voices. The first round ends in speech, so without this the second
    // would pass even if the workflow never switched the module.
    shell_.setSelectedModule(ProductShellModule::voices);
    shell_.commitModuleSelection();
    // The overlay's callbacks are called directly, as its controls would do. The two take a
    // different second argument, and neither may change the outcome.
    if (library) {
      shell_.modal().presentVoiceLibrary(VoiceLibraryEntryContext::speech);
      overlayOf<VoiceLibraryOverlay>(presenter_->voiceLibrarySheet())
          .actions()
          .useVoiceInSpeech(QStringLiteral("voice-7"), false);
    } else {
      shell_.modal().presentNewVoiceWorkflow(NewVoiceWorkflow::design,
                                             NewVoiceWorkflowPreparation::none());
      overlayOf<NewVoiceWorkflowOverlay>(presenter_->newVoiceWorkflowSheet())
          .actions()
          .useVoiceInSpeech(QStringLiteral("voice-7"), true);
    }
    // No event loop turn is needed before this check: closing, switching and using the voice all
    // happen within the callback. The size is asserted first, because uses[0] is read next.
    ASSERT_EQ(uses.size(), 1);
    EXPECT_EQ(uses[0].voiceID, QStringLiteral("voice-7"));
    EXPECT_EQ(uses[0].selected, ProductShellModule::speech);
    EXPECT_EQ(uses[0].committed, ProductShellModule::speech);
    // This is about the flags in the shared state. The sheet widgets themselves are checked only
    // after the spin below.
    EXPECT_FALSE(uses[0].sheetOpen);
    EXPECT_FALSE(shell_.modal().activeNewVoiceWorkflow().has_value());
    fixture_.spin();
    EXPECT_EQ(presenter_->voiceLibrarySheet(), nullptr);
    EXPECT_EQ(presenter_->newVoiceWorkflowSheet(), nullptr);
  }
}

// The library opened for a speaker gives that speaker the voice (none waiting: no speaker is
// changed); opened for a conversion, it closes and then selects the conversion's voice.
TEST_F(ModalPresenterTest, TheVoiceLibraryGivesASpeakerOrTheConversionItsVoice) {
  QStringList calls;
  // Each call is noted as one string, so giving voice-3 to speaker-2 reads "speaker-2=voice-3".
  actions_.setSpeechScriptSpeakerVoiceAsset = [&calls](QString speaker, QString voice) {
    calls.append(speaker + QLatin1Char('=') + voice);
  };
  // Adds " (open)" when the library's flag is still set at the time of the call. A wrong order
  // then gives "swap=voice-3 (open)", which fails against the expected "swap=voice-3".
  actions_.selectVoiceSwapVoiceAsset = [this, &calls](QString voice) {
    calls.append(QStringLiteral("swap=") + voice +
                 (shell_.modal().showingVoiceLibrary() ? QStringLiteral(" (open)") : QString()));
  };
  rebuildPresenter();
  struct Case {
    const char* name;
    VoiceLibraryEntryContext context;
    std::optional<QString> speaker;
    QStringList calls;
  };
  const Case cases[] = {
      {"waiting speaker",
       VoiceLibraryEntryContext::speechRole,
       QStringLiteral("speaker-2"),
       {QStringLiteral("speaker-2=voice-3")}},
      {"no speaker", VoiceLibraryEntryContext::speechRole, std::nullopt, {}},
      {"conversion",
       VoiceLibraryEntryContext::voiceSwap,
       std::nullopt,
       {QStringLiteral("swap=voice-3")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    // Set before the library is presented, so the speaker is known when the sheet comes up. The
    // conversion and the case without a speaker pass an empty value, which also clears what an
    // earlier case left.
    shell_.modal().setVoiceLibrarySpeechRoleSpeakerID(c.speaker);
    shell_.modal().presentVoiceLibrary(c.context);
    const auto& actions = overlayOf<VoiceLibraryOverlay>(presenter_->voiceLibrarySheet()).actions();
    if (c.context == VoiceLibraryEntryContext::voiceSwap) {
      actions.selectVoiceForConversion(QStringLiteral("voice-3"));
    } else {
      actions.selectVoiceForSpeechRole(QStringLiteral("voice-3"));
    }
    // Without a waiting speaker the list stays empty, yet the library still closes.
    EXPECT_EQ(calls, c.calls);
    EXPECT_FALSE(shell_.modal().showingVoiceLibrary());
    EXPECT_EQ(shell_.modal().voiceLibrarySpeechRoleSpeakerID(), std::nullopt);
    // Lets the closed sheet go before the next case presents the library again.
    fixture_.spin();
  }
}

// However the user closes the library (its dismiss control, Esc, the window's close), the speaker
// it was opened for is forgotten with it.
TEST_F(ModalPresenterTest, ClosingTheVoiceLibraryForgetsTheWaitingSpeaker) {
  struct Case {
    const char* name;
    std::function<void(QDialog&)> close;
  };
  // Three different paths: the overlay's own close callback, the Escape key that QDialog turns
  // into reject, and the close event, which QDialog also answers with reject while it is visible.
  // All have to end in the same state.
  const Case cases[] = {
      {"dismiss control",
       [this](QDialog& sheet) { overlayOf<VoiceLibraryOverlay>(&sheet).actions().close(); }},
      {"escape", [](QDialog& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
      {"window close", [](QDialog& sheet) { sheet.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell_.modal().setVoiceLibrarySpeechRoleSpeakerID(QStringLiteral("speaker-2"));
    shell_.modal().presentVoiceLibrary(VoiceLibraryEntryContext::speechRole);
    // A QPointer, as closing may delete the sheet; it would then read null instead of dangling.
    QPointer<QDialog> sheet = presenter_->voiceLibrarySheet();
    ASSERT_TRUE(sheet);
    c.close(*sheet);
    // The flag and the speaker are cleared within the close itself; the presenter's pointer is
    // only expected to be null after a turn of the event loop.
    EXPECT_FALSE(shell_.modal().showingVoiceLibrary());
    EXPECT_EQ(shell_.modal().voiceLibrarySpeechRoleSpeakerID(), std::nullopt);
    fixture_.spin();
    EXPECT_EQ(presenter_->voiceLibrarySheet(), nullptr);
  }
}

// The workflow's own ways to the model library and to jobs and progress close the workflow first
// (its capture ends, it is forgotten), then open the other sheet.
TEST_F(ModalPresenterTest, TheWorkflowClosesBeforeItOpensTheModelLibraryOrTheJobs) {
  int stops = 0;
  // Counts the requests to stop. No recording is started in this test, so the one stop expected
  // below shows that closing the clone workflow asks for it whether or not a capture runs.
  actions_.stopVoiceCloneRecording = [&stops]() -> QCoro::Task<void> {
    ++stops;
    co_return;
  };
  rebuildPresenter();
  for (const bool modelLibrary : {true, false}) {
    SCOPED_TRACE(modelLibrary ? "model library" : "jobs");
    // Reset for each round, so that every round must bring its own single stop.
    stops = 0;
    shell_.modal().presentNewVoiceWorkflow(NewVoiceWorkflow::clone,
                                           NewVoiceWorkflowPreparation::none());
    const auto& actions =
        overlayOf<NewVoiceWorkflowOverlay>(presenter_->newVoiceWorkflowSheet()).actions();
    if (modelLibrary) {
      actions.openModelLibrary();
    } else {
      actions.openJobsAndProgress();
    }
    EXPECT_FALSE(shell_.modal().showingNewVoiceWorkflow());
    EXPECT_FALSE(shell_.modal().activeNewVoiceWorkflow().has_value());
    EXPECT_EQ(stops, 1);
    // Exactly one of the two flags is set, the one the chosen action stands for.
    EXPECT_EQ(shell_.modal().showingModelLibrary(), modelLibrary);
    EXPECT_EQ(shell_.modal().showingJobsAndProgress(), !modelLibrary);
    // Opened from the workflow, the library starts with no entry and no task in focus, unlike when
    // an alert opens it.
    EXPECT_EQ(shell_.modal().modelLibraryInitialEntryID(), std::nullopt);
    EXPECT_EQ(shell_.modal().modelLibraryFocusedTask(), std::nullopt);
    fixture_.spin();
    EXPECT_EQ(presenter_->newVoiceWorkflowSheet(), nullptr);
    EXPECT_NE(modelLibrary ? presenter_->modelLibrarySheet() : presenter_->jobsSheet(), nullptr);
    // Only one of the two is open, but both are closed without asking which, so that the next
    // round starts with neither.
    shell_.modal().dismissModelLibrary();
    shell_.modal().setShowingJobsAndProgress(false);
  }
}

// The workflow's pending preparation is applied on the turn after its sheet shows, once: the
// sheet shown again by a rebuilt presenter applies nothing.
TEST_F(ModalPresenterTest, APendingPreparationIsAppliedOnceOnTheTurnAfterTheSheetShows) {
  QList<std::optional<QString>> prepared;
  // A separate set holding only the action that applying a design preparation calls. The presenter
  // keeps the fixture's own actions.
  auto actions = ViewModelActions{};
  actions.prepareVoiceDesignForTargetLanguage = [&prepared](std::optional<QString> language) {
    prepared.append(language);
  };
  NewVoiceWorkflowOpener opener(shell_.modal(), actions, nullptr);
  // Connects the presenter's callback to the opener, as both work on the same modal state: the
  // presenter decides when, the opener reads the pending preparation and carries it out.
  applyPendingPreparation_ = [&opener] { opener.applyPendingNewVoiceWorkflowPreparation(); };
  shell_.modal().presentNewVoiceWorkflow(
      NewVoiceWorkflow::design, NewVoiceWorkflowPreparation::design(QStringLiteral("Japanese")));
  ASSERT_NE(presenter_->newVoiceWorkflowSheet(), nullptr);
  // The sheet already exists but nothing has been prepared yet; that takes the event loop turn
  // below.
  EXPECT_TRUE(prepared.isEmpty());
  fixture_.spin();
  EXPECT_EQ(prepared, (QList<std::optional<QString>>{QStringLiteral("Japanese")}));
  // Applying sets the pending preparation back to none. The workflow itself stays open, so a
  // rebuilt presenter shows its sheet at once but finds nothing left to apply.
  EXPECT_EQ(shell_.modal().pendingNewVoiceWorkflowPreparation(),
            NewVoiceWorkflowPreparation::none());

  rebuildPresenter();
  ASSERT_NE(presenter_->newVoiceWorkflowSheet(), nullptr);
  fixture_.spin();
  EXPECT_EQ(prepared.size(), 1);
  // The function refers to the local opener, while the fixture and its presenter outlive this
  // body, so it is cleared before the opener goes out of scope.
  applyPendingPreparation_ = nullptr;
}

TEST_F(ModalPresenterTest, OrdinaryAlertsLeaveTheMissingModelMemoryAlone) {
  OndaraAppAlert logs;
  logs.id = QUuid::createUuid();
  logs.title = QStringLiteral("alert.text_ai.error.title");
  logs.message = QStringLiteral("Failed.");
  logs.primaryAction = OndaraAppAlert::Action::openLogs();
  shell_.setActiveAlert(logs);
  presenter_->alertSheet()->triggerPrimaryAction();
  // The action is carried out within the trigger; opening the logs has no wait like that of the
  // library.
  EXPECT_EQ(logsOpened_, 1);
  // Only missing-model alerts are remembered. This one was closed by its primary action too and
  // leaves no signature.
  EXPECT_FALSE(alerts_.dismissedSignature().has_value());

  shell_.setActiveAlert(missingModelAlertFor(core::ModelLibraryTask::transcription));
  // The close control remembers the alert as the primary action does, but must not start the
  // library's wait; 500 ms is more than enough for one to have ended.
  presenter_->alertSheet()->triggerDismiss();
  EXPECT_FALSE(shell_.activeAlert().has_value());
  EXPECT_TRUE(alerts_.dismissedSignature().has_value());
  fixture_.advance(500ms);
  EXPECT_FALSE(shell_.modal().showingModelLibrary());
}

// A presentation on another task while the library is open keeps the sheet and lists that
// task's entries at once.
TEST_F(ModalPresenterTest, TheOpenLibraryFollowsANewFocus) {
  // Changes only the models of the current state: one entry per task, so that a focus on either
  // task leaves exactly one card.
  core::SidecarDisplayState state = fixture_.viewModel().state();
  state.models = {test::taskOption("kokoro", core::ModelLibraryTask::speech),
                  test::taskOption("chatterbox-vc", core::ModelLibraryTask::voiceSwap)};
  fixture_.viewModel().setState(std::move(state));
  // Reads the entries the overlay holds, while shownCards below reads the widgets on screen.
  // Comparing both catches a new focus that changes the list but leaves the old cards standing.
  const auto shownTasks = [](const ModelLibraryOverlay& library) {
    QSet<core::ModelLibraryTask> tasks;
    for (const core::ModelLibraryEntry& entry : library.visibleEntries()) tasks.insert(entry.task);
    return tasks;
  };
  const auto shownCards = [](const ModelLibraryOverlay& library) {
    QStringList ids;
    // Cards are found by object name and told apart by their entryID property, so a rename of
    // either has to be made here as well.
    for (auto* card : library.findChildren<QWidget*>(QStringLiteral("ModelLibraryCard")))
      ids.append(card->property("entryID").toString());
    return ids;
  };
  shell_.modal().presentModelLibrary(std::nullopt, core::ModelLibraryTask::speech);
  QPointer<QDialog> sheet = presenter_->modelLibrarySheet();
  auto& library = overlayOf<ModelLibraryOverlay>(sheet);
  // An entry id is the task's name, a colon and the model id, here "tts.speech" and "kokoro".
  EXPECT_EQ(shownCards(library), QStringList{QStringLiteral("tts.speech:kokoro")});

  shell_.modal().presentModelLibrary(std::nullopt, core::ModelLibraryTask::voiceSwap);
  fixture_.spin();
  // The sheet must be the same object. This is asserted before the library reference taken above
  // is used again, since a replaced sheet would take the overlay with it.
  ASSERT_EQ(presenter_->modelLibrarySheet(), sheet.data());
  EXPECT_EQ(library.focusedTask(), core::ModelLibraryTask::voiceSwap);
  EXPECT_EQ(shownTasks(library), QSet<core::ModelLibraryTask>{core::ModelLibraryTask::voiceSwap});
  EXPECT_EQ(shownCards(library), QStringList{QStringLiteral("audio.voice_swap:chatterbox-vc")});

  // Presenting without a task lifts the focus instead of keeping the last one, so both cards are
  // listed again.
  shell_.modal().presentModelLibrary(std::nullopt, std::nullopt);
  fixture_.spin();
  EXPECT_EQ(library.focusedTask(), std::nullopt);
  EXPECT_EQ(shownCards(library).size(), 2);
}

TEST_F(ModalPresenterTest, OverlaysOpenOneAtATimeAndClosingWritesTheFlagBack) {
  shell_.modal().presentVoiceLibrary(VoiceLibraryEntryContext::speech);
  ASSERT_NE(presenter_->voiceLibrarySheet(), nullptr);
  EXPECT_EQ(presenter_->voiceLibrarySheet()->size(), QSize(1100, 780));

  // Presented while the voice library is still open and without closing it first; the presenter
  // has to take the first sheet down itself.
  shell_.modal().presentJobsAndProgress();
  fixture_.spin();
  EXPECT_EQ(presenter_->voiceLibrarySheet(), nullptr);
  ASSERT_NE(presenter_->jobsSheet(), nullptr);
  // Sized by the overlay alone.
  QDialog* jobs = presenter_->jobsSheet();
  // The minimum equals what the layout asks for, so the presenter adds no size of its own to this
  // sheet.
  EXPECT_EQ(jobs->minimumSize(), jobs->layout()->totalMinimumSize());

  // Reject stands for the user closing the sheet. The flag has to follow, or the shared state
  // would still call for a sheet that is gone.
  presenter_->jobsSheet()->reject();
  EXPECT_FALSE(shell_.modal().showingJobsAndProgress());
  fixture_.spin();
  EXPECT_EQ(presenter_->jobsSheet(), nullptr);

  // About has its own controller and no flag in the modal state, yet it is shown and written back
  // in the same way.
  about_.setPresented(true);
  ASSERT_NE(presenter_->aboutSheet(), nullptr);
  // At least 640 wide, opening 680 wide; as high as its content asks.
  QDialog* aboutSheet = presenter_->aboutSheet();
  EXPECT_EQ(aboutSheet->minimumWidth(), 640);
  EXPECT_EQ(aboutSheet->width(), 680);
  // Only the width is fixed by the sheet; the minimum height comes from the layout, so longer text
  // raises it.
  EXPECT_EQ(aboutSheet->minimumHeight(), aboutSheet->layout()->totalMinimumSize().height());
  presenter_->aboutSheet()->reject();
  EXPECT_FALSE(about_.isPresented());
}

TEST_F(ModalPresenterTest, TheNewVoiceWorkflowSheetFollowsItsFlagAndItsClose) {
  shell_.modal().presentNewVoiceWorkflow(NewVoiceWorkflow::clone,
                                         NewVoiceWorkflowPreparation::none());
  ASSERT_NE(presenter_->newVoiceWorkflowSheet(), nullptr);
  EXPECT_EQ(presenter_->newVoiceWorkflowSheet()->size(), QSize(1180, 790));
  // Closing clears both the flag and the record of which workflow was active. Were only the flag
  // cleared, the state would still name a workflow with no sheet.
  presenter_->newVoiceWorkflowSheet()->reject();
  EXPECT_FALSE(shell_.modal().showingNewVoiceWorkflow());
  EXPECT_FALSE(shell_.modal().activeNewVoiceWorkflow().has_value());
}

TEST_F(ModalPresenterTest, ClosingTheNewVoiceSheetEndsTheCaptureRunningInIt) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString microphone = folder.filePath(QStringLiteral("mic.wav"));
  core::test::writeToneWav(microphone, 9.0, 44100);
  // A generated wav file stands in for the microphone, so the capture runs without an audio
  // device.
  fixture_.capture().setMicrophoneFile(microphone);
  auto& model = fixture_.viewModel();
  shell_.modal().presentNewVoiceWorkflow(NewVoiceWorkflow::clone,
                                         NewVoiceWorkflowPreparation::none());
  ASSERT_NE(presenter_->newVoiceWorkflowSheet(), nullptr);
  // The recording is started on the model while the sheet is open and not through a control of the
  // sheet. The task ends once the capture has started; the capture itself goes on.
  core::test::runTask(model.startVoiceCloneRecording());
  // On failure the model's own error text is printed, which tells a capture that could not start
  // from a flag that was not set.
  ASSERT_TRUE(model.state().isRecordingVoiceClone)
      << model.state().errorMessage.value_or(QString()).toStdString();
  ASSERT_TRUE(model.voiceCloneRecordingService().isRecording());
  // Moves the fixture's clock on by two seconds, so that the take has some length when the sheet
  // closes.
  fixture_.advance(2000ms);

  presenter_->newVoiceWorkflowSheet()->reject();
  // The stop is asynchronous and touches two places, so the wait ends only when the service has
  // stopped and the state has dropped its flag.
  ASSERT_TRUE(core::test::spinUntil([&] {
    return !model.voiceCloneRecordingService().isRecording() &&
           !model.state().isRecordingVoiceClone;
  }));
  // The take is filed as the recorded sample, as a stop of the user's own does.
  ASSERT_TRUE(
      core::test::spinUntil([&] { return model.state().voiceCloneReferenceAudioURL.has_value(); }));
  // The URL alone would not prove a saved take, so the file behind it is looked up too. The assert
  // above makes the dereference valid.
  EXPECT_TRUE(QFileInfo::exists(model.state().voiceCloneReferenceAudioURL->toLocalFile()));
  EXPECT_FALSE(shell_.modal().showingNewVoiceWorkflow());
}

TEST_F(ModalPresenterTest, TheNewVoiceActionsReachTheViewModel) {
  auto& model = fixture_.viewModel();
  const auto actions = ViewModelActions::of(model);
  EXPECT_FALSE(actions.hasVoiceDesignDraftContent());
  // A name on its own is enough to count as a draft.
  model.setVoiceDesignName(QStringLiteral("Harbour pilot"));
  EXPECT_TRUE(actions.hasVoiceDesignDraftContent());
  actions.resetVoiceDesignDraftState();
  EXPECT_FALSE(actions.hasVoiceDesignDraftContent());
  EXPECT_TRUE(model.state().voiceDesignName.isEmpty());

  // The language lands in a different field for each workflow, so design is given Japanese and
  // clone German; a mix-up of the two callbacks would show.
  actions.prepareVoiceDesignForTargetLanguage(QStringLiteral("Japanese"));
  EXPECT_EQ(model.state().voiceDesignLanguage, QStringLiteral("Japanese"));
  actions.prepareVoiceCloneForTargetLanguage(QStringLiteral("German"));
  EXPECT_EQ(model.state().voiceCloneLanguage, QStringLiteral("German"));
}

TEST(VoiceDesignFreshStart, TheAnswersOpenTheWorkflowAsAsked) {
  struct Case {
    const char* name;
    bool hasDraft;
    bool prefersSpeechLanguage;
    // 0 keep, 1 start fresh, 2 cancel (only with a draft).
    int answer;
    bool opened;
    // How often the draft is reset. Opening resets it once, even when there was no draft, and only
    // keeping it or cancelling gives 0.
    int resets;
    NewVoiceWorkflowPreparation preparation;
    // The language the selected model resolves for the current mode.
    std::optional<QString> speechLanguage = QStringLiteral("English");
  };
  // Cases that end before the last field use English as the resolved language. "keep with the
  // speech language" has a draft, so it asks first; answer 0 then opens with no reset and a design
  // preparation for English. "no speech language resolved" passes an empty language explicitly.
  const QList<Case> cases{
      {"no draft", false, false, 0, true, 1, NewVoiceWorkflowPreparation::none()},
      {"keep with the speech language", true, true, 0, true, 0,
       NewVoiceWorkflowPreparation::design(QStringLiteral("English"))},
      {"start fresh", true, false, 1, true, 1, NewVoiceWorkflowPreparation::none()},
      {"start fresh with the speech language", true, true, 1, true, 1,
       NewVoiceWorkflowPreparation::design(QStringLiteral("English"))},
      // Still a design preparation, without a language.
      {"no speech language resolved", false, true, 0, true, 1,
       NewVoiceWorkflowPreparation::design(std::nullopt), std::nullopt},
      {"cancel", true, false, 2, false, 0, NewVoiceWorkflowPreparation::none()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModalPresentationState modal;
    int resets = 0;
    auto actions = ViewModelActions{};
    actions.hasVoiceDesignDraftContent = [&] { return c.hasDraft; };
    actions.resetVoiceDesignDraftState = [&] { ++resets; };
    actions.prepareVoiceDesignForTargetLanguage = [](std::optional<QString>) {};
    actions.resolvedCurrentModeSpeechLanguage = [&c] { return c.speechLanguage; };
    // No window is given, so the question is answered through the opener's methods. The pending
    // record alone shows that it was asked.
    NewVoiceWorkflowOpener opener(modal, actions, nullptr);
    opener.openVoiceDesignWorkflow(c.prefersSpeechLanguage);
    // With a draft, the call above only records the question and the workflow stays closed until
    // an answer. Without one it has already opened by now, and the answer field is not read.
    if (c.hasDraft) {
      ASSERT_TRUE(opener.pendingVoiceDesignFreshStart().has_value());
      EXPECT_FALSE(modal.showingNewVoiceWorkflow());
      if (c.answer == 0) opener.keepVoiceDesignDraft();
      if (c.answer == 1) opener.startFreshVoiceDesign();
      if (c.answer == 2) opener.cancelVoiceDesignFreshStart();
      // Each answer, cancel included, must clear the question.
      EXPECT_FALSE(opener.pendingVoiceDesignFreshStart().has_value());
    }
    EXPECT_EQ(modal.showingNewVoiceWorkflow(), c.opened);
    EXPECT_EQ(resets, c.resets);
    // After a cancel the preparation is still none, so nothing is left over for a later opening.
    EXPECT_EQ(modal.pendingNewVoiceWorkflowPreparation(), c.preparation);
  }
}

TEST(VoiceDesignFreshStart, TheSheetOverTheWindowAnswersWithTheKitControls) {
  QWidget window;
  window.resize(900, 700);
  window.show();
  struct Case {
    const char* name;
    // An index into the sheet's buttons in the order they are found: 0 cancel, 1 keep, 2 start
    // fresh.
    int button;  // -1: the dismiss control
    bool opened;
    int resets;
  };
  const QList<Case> cases{{"cancel", 0, false, 0},
                          {"keep", 1, true, 0},
                          {"start fresh", 2, true, 1},
                          {"dismiss control", -1, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModalPresentationState modal;
    int resets = 0;
    auto actions = ViewModelActions{};
    actions.hasVoiceDesignDraftContent = [] { return true; };
    actions.resetVoiceDesignDraftState = [&] { ++resets; };
    // The lookup of the speech language is left unset, as the workflow is opened below without a
    // preference for it.
    actions.prepareVoiceDesignForTargetLanguage = [](std::optional<QString>) {};
    NewVoiceWorkflowOpener opener(modal, actions, &window);
    opener.openVoiceDesignWorkflow(false);
    QDialog* sheet = opener.confirmationSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->findChild<AppModalCard*>());
    const auto answers = sheet->findChildren<AppModalActionButton*>();
    // Asserted, because the buttons are read by index from here on. Another button in the sheet
    // would also shift what the table's numbers mean.
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[0]->role(), ModalActionRole::secondary);
    EXPECT_EQ(answers[1]->role(), ModalActionRole::secondary);
    // Only starting fresh, which discards the draft, carries the danger role.
    EXPECT_EQ(answers[2]->role(), ModalActionRole::danger);
    // The controls take the keys and look them up themselves.
    EXPECT_EQ(answers[0]->titleKey(), "voice_design.action.cancel");
    EXPECT_EQ(answers[1]->titleKey(), "voice_design.draft_confirm.keep");
    EXPECT_EQ(answers[2]->titleKey(), "voice_design.draft_confirm.start_fresh");
    // The key checks do not show that a lookup took place; this compares the visible text with the
    // localized string.
    EXPECT_EQ(answers[1]->text(), localizedString("voice_design.draft_confirm.keep"));
    auto* dismiss = sheet->findChild<AppModalDismissControl*>();
    ASSERT_TRUE(dismiss);
    // The dismiss control has to act like cancel: the question is cleared, the workflow stays
    // closed and the draft is not reset.
    if (c.button < 0) {
      dismiss->click();
    } else {
      answers[c.button]->click();
    }
    EXPECT_FALSE(opener.pendingVoiceDesignFreshStart().has_value());
    EXPECT_EQ(modal.showingNewVoiceWorkflow(), c.opened);
    EXPECT_EQ(resets, c.resets);
  }
}

// A record made again in the same turn as an answer gets its own sheet on screen.
TEST(VoiceDesignFreshStart, AskingAgainRightAfterAnAnswerShowsANewSheet) {
  QWidget window;
  window.resize(900, 700);
  window.show();
  ModalPresentationState modal;
  auto actions = ViewModelActions{};
  actions.hasVoiceDesignDraftContent = [] { return true; };
  actions.resetVoiceDesignDraftState = [] {};
  actions.prepareVoiceDesignForTargetLanguage = [](std::optional<QString>) {};
  NewVoiceWorkflowOpener opener(modal, actions, &window);
  opener.openVoiceDesignWorkflow(false);
  // A QPointer reads null if the first sheet is deleted. A plain pointer could equal the second
  // sheet by chance, if that were created at the same address.
  QPointer<QDialog> first = opener.confirmationSheet();
  ASSERT_TRUE(first);
  // The answer and the new question follow with no event loop turn between them, so the cleanup of
  // the first sheet may still be due when the second is made.
  opener.cancelVoiceDesignFreshStart();
  opener.openVoiceDesignWorkflow(false);
  QDialog* second = opener.confirmationSheet();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first.data());
  // The second sheet must be on screen and not only exist, so a late cleanup or a reused hidden
  // sheet would fail here.
  EXPECT_TRUE(second->isVisible());
}

// The message takes the platform's secondary label colour of an appearance chosen while the
// sheet is open.
TEST(VoiceDesignFreshStart, TheMessageFollowsTheAppearance) {
  // These are the standard defaults and not a fixture's own, so a changed appearance would carry
  // over into later tests. The earlier value is kept here and put back at the end.
  auto& defaults = core::UserDefaults::standard();
  const QString modeKey = QString::fromLatin1(core::OndaraSettingKeys::appAppearanceMode);
  const QVariant modeBefore = defaults.value(modeKey);
  // Sets light explicitly, so that the first colour does not depend on the stored mode or on the
  // platform's.
  defaults.setValue(modeKey, rawValue(AppAppearanceMode::light));
  {
    // The sheet lives in a scope of its own and is gone before the setting is put back, so the
    // restore does not reach it.
    VoiceDesignFreshStartSheet sheet({}, nullptr);
    auto* message = sheet.findChild<QLabel*>(QStringLiteral("VoiceDesignFreshStartMessage"));
    ASSERT_TRUE(message);
    const QColor light = message->palette().color(QPalette::WindowText);
    EXPECT_EQ(light, tones::secondaryText(ColorScheme::light));
    // No event loop turn follows the write: the sheet has to recolour its message while the
    // setting is being changed.
    defaults.setValue(modeKey, rawValue(AppAppearanceMode::dark));
    const QColor dark = message->palette().color(QPalette::WindowText);
    // Guards the comparison below: if both schemes had the same tone, that check would pass for a
    // message that never changed.
    EXPECT_NE(dark, light);
    EXPECT_EQ(dark, tones::secondaryText(ColorScheme::dark));
  }
  // An invalid QVariant means the key was not set before. It is then removed, so that the setting
  // is absent again and not stored as some value.
  if (modeBefore.isValid()) {
    defaults.setValue(modeKey, modeBefore);
  } else {
    defaults.remove(modeKey);
  }
}

}  // namespace
}  // namespace ondara::app
