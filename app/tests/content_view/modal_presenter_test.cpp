// The sheet presenter follows the shared state: the alert's primary action and close control
// (with the missing-model memory), the overlays opening one at a time and writing back when the
// user closes them, About; closing the new-voice sheet ends the capture it ran; and the
// voice-design fresh-start confirmation.
#include "app/content_view/modal_presenter.hpp"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include "app/content_view/voice_design_confirm.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/user_defaults.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_feed.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;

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
  ModalPresenterTest()
      : shell_(fixture_.defaults(), fixture_.clock()),
        alerts_(shell_, {[this]() -> const core::AppViewModel& { return fixture_.viewModel(); },
                         [] { return true; }, [](const QString&) { return false; }}) {
    window_.resize(1200, 800);
    window_.show();
    auto actions = ViewModelActions::of(fixture_.viewModel());
    actions.openDiagnosticsLogs = [this] { ++logsOpened_; };
    presenter_ = std::make_unique<GlobalModalPresenter>(
        GlobalModalPresenter::Parts{&fixture_.viewModel(), &shell_, &about_, &updates_, &alerts_,
                                    actions, [] {}, [](bool) {}, [](bool) {}, &fixture_.clock()},
        window_);
  }

  test::UiFixture fixture_;
  ShellState shell_;
  AboutOndaraController about_;
  AppUpdateController updates_{test::updateEnvironment(fixture_.defaults(), fixture_.clock())};
  MissingModelAlertPresenter alerts_;
  QWidget window_;
  std::unique_ptr<GlobalModalPresenter> presenter_;
  int logsOpened_ = 0;
};

TEST_F(ModalPresenterTest, APrimaryActionClosesTheAlertThenOpensTheLibraryOnItsTask) {
  const auto alert = missingModelAlertFor(core::ModelLibraryTask::speech);
  shell_.setActiveAlert(alert);
  ASSERT_NE(presenter_->alertSheet(), nullptr);
  EXPECT_EQ(presenter_->alertSheet()->primaryActionText(), QStringLiteral("Open Model Library"));
  presenter_->alertSheet()->triggerPrimaryAction();
  EXPECT_FALSE(shell_.activeAlert().has_value());
  EXPECT_EQ(alerts_.dismissedSignature(), alert.signature());
  EXPECT_EQ(alerts_.dismissedModule(), ProductShellModule::speech);
  EXPECT_FALSE(shell_.modal().showingModelLibrary());
  fixture_.advance(150ms);
  ASSERT_TRUE(fixture_.settle([&] { return shell_.modal().showingModelLibrary(); }));
  EXPECT_EQ(shell_.modal().modelLibraryFocusedTask(), core::ModelLibraryTask::speech);
  ASSERT_NE(presenter_->modelLibrarySheet(), nullptr);
  EXPECT_EQ(presenter_->modelLibrarySheet()->windowModality(), Qt::WindowModal);
}

TEST_F(ModalPresenterTest, OrdinaryAlertsLeaveTheMissingModelMemoryAlone) {
  OndaraAppAlert logs;
  logs.id = QUuid::createUuid();
  logs.title = QStringLiteral("alert.text_ai.error.title");
  logs.message = QStringLiteral("Failed.");
  logs.primaryAction = OndaraAppAlert::Action::openLogs();
  shell_.setActiveAlert(logs);
  presenter_->alertSheet()->triggerPrimaryAction();
  EXPECT_EQ(logsOpened_, 1);
  EXPECT_FALSE(alerts_.dismissedSignature().has_value());

  shell_.setActiveAlert(missingModelAlertFor(core::ModelLibraryTask::transcription));
  presenter_->alertSheet()->triggerDismiss();
  EXPECT_FALSE(shell_.activeAlert().has_value());
  EXPECT_TRUE(alerts_.dismissedSignature().has_value());
  fixture_.advance(500ms);
  EXPECT_FALSE(shell_.modal().showingModelLibrary());
}

TEST_F(ModalPresenterTest, OverlaysOpenOneAtATimeAndClosingWritesTheFlagBack) {
  shell_.modal().presentVoiceLibrary(VoiceLibraryEntryContext::speech);
  ASSERT_NE(presenter_->voiceLibrarySheet(), nullptr);
  EXPECT_EQ(presenter_->voiceLibrarySheet()->size(), QSize(1100, 780));

  shell_.modal().presentJobsAndProgress();
  fixture_.spin();
  EXPECT_EQ(presenter_->voiceLibrarySheet(), nullptr);
  ASSERT_NE(presenter_->jobsSheet(), nullptr);
  // Sized by the overlay alone.
  QDialog* jobs = presenter_->jobsSheet();
  EXPECT_EQ(jobs->minimumSize(), jobs->layout()->totalMinimumSize());

  presenter_->jobsSheet()->reject();
  EXPECT_FALSE(shell_.modal().showingJobsAndProgress());
  fixture_.spin();
  EXPECT_EQ(presenter_->jobsSheet(), nullptr);

  about_.setPresented(true);
  ASSERT_NE(presenter_->aboutSheet(), nullptr);
  // At least 640 wide, opening 680 wide; as high as its content asks.
  QDialog* aboutSheet = presenter_->aboutSheet();
  EXPECT_EQ(aboutSheet->minimumWidth(), 640);
  EXPECT_EQ(aboutSheet->width(), 680);
  EXPECT_EQ(aboutSheet->minimumHeight(), aboutSheet->layout()->totalMinimumSize().height());
  presenter_->aboutSheet()->reject();
  EXPECT_FALSE(about_.isPresented());
}

TEST_F(ModalPresenterTest, TheNewVoiceWorkflowSheetFollowsItsFlagAndItsClose) {
  shell_.modal().presentNewVoiceWorkflow(NewVoiceWorkflow::clone,
                                         NewVoiceWorkflowPreparation::none());
  ASSERT_NE(presenter_->newVoiceWorkflowSheet(), nullptr);
  EXPECT_EQ(presenter_->newVoiceWorkflowSheet()->size(), QSize(1180, 790));
  presenter_->newVoiceWorkflowSheet()->reject();
  EXPECT_FALSE(shell_.modal().showingNewVoiceWorkflow());
  EXPECT_FALSE(shell_.modal().activeNewVoiceWorkflow().has_value());
}

TEST_F(ModalPresenterTest, ClosingTheNewVoiceSheetEndsTheCaptureRunningInIt) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString microphone = folder.filePath(QStringLiteral("mic.wav"));
  core::test::writeToneWav(microphone, 9.0, 44100);
  fixture_.capture().setMicrophoneFile(microphone);
  auto& model = fixture_.viewModel();
  shell_.modal().presentNewVoiceWorkflow(NewVoiceWorkflow::clone,
                                         NewVoiceWorkflowPreparation::none());
  ASSERT_NE(presenter_->newVoiceWorkflowSheet(), nullptr);
  core::test::runTask(model.startVoiceCloneRecording());
  ASSERT_TRUE(model.state().isRecordingVoiceClone)
      << model.state().errorMessage.value_or(QString()).toStdString();
  ASSERT_TRUE(model.voiceCloneRecordingService().isRecording());
  fixture_.advance(2000ms);

  presenter_->newVoiceWorkflowSheet()->reject();
  ASSERT_TRUE(core::test::spinUntil([&] {
    return !model.voiceCloneRecordingService().isRecording() &&
           !model.state().isRecordingVoiceClone;
  }));
  // The take is filed as the recorded sample, as a stop of the user's own does.
  ASSERT_TRUE(
      core::test::spinUntil([&] { return model.state().voiceCloneReferenceAudioURL.has_value(); }));
  EXPECT_TRUE(QFileInfo::exists(model.state().voiceCloneReferenceAudioURL->toLocalFile()));
  EXPECT_FALSE(shell_.modal().showingNewVoiceWorkflow());
}

TEST_F(ModalPresenterTest, TheNewVoiceActionsReachTheViewModel) {
  auto& model = fixture_.viewModel();
  const auto actions = ViewModelActions::of(model);
  EXPECT_FALSE(actions.hasVoiceDesignDraftContent());
  model.setVoiceDesignName(QStringLiteral("Harbour pilot"));
  EXPECT_TRUE(actions.hasVoiceDesignDraftContent());
  actions.resetVoiceDesignDraftState();
  EXPECT_FALSE(actions.hasVoiceDesignDraftContent());
  EXPECT_TRUE(model.state().voiceDesignName.isEmpty());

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
    int resets;
    NewVoiceWorkflowPreparation preparation;
  };
  const QList<Case> cases{
      {"no draft", false, false, 0, true, 1, NewVoiceWorkflowPreparation::none()},
      {"keep with the speech language", true, true, 0, true, 0,
       NewVoiceWorkflowPreparation::design(QStringLiteral("English"))},
      {"start fresh", true, false, 1, true, 1, NewVoiceWorkflowPreparation::none()},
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
    actions.resolvedCurrentModeSpeechLanguage = [] {
      return std::optional<QString>(QStringLiteral("English"));
    };
    NewVoiceWorkflowOpener opener(modal, actions, nullptr);
    opener.openVoiceDesignWorkflow(c.prefersSpeechLanguage);
    if (c.hasDraft) {
      ASSERT_TRUE(opener.pendingVoiceDesignFreshStart().has_value());
      EXPECT_FALSE(modal.showingNewVoiceWorkflow());
      if (c.answer == 0) opener.keepVoiceDesignDraft();
      if (c.answer == 1) opener.startFreshVoiceDesign();
      if (c.answer == 2) opener.cancelVoiceDesignFreshStart();
      EXPECT_FALSE(opener.pendingVoiceDesignFreshStart().has_value());
    }
    EXPECT_EQ(modal.showingNewVoiceWorkflow(), c.opened);
    EXPECT_EQ(resets, c.resets);
    EXPECT_EQ(modal.pendingNewVoiceWorkflowPreparation(), c.preparation);
  }
}

TEST(VoiceDesignFreshStart, TheSheetOverTheWindowAnswersWithTheKitControls) {
  QWidget window;
  window.resize(900, 700);
  window.show();
  struct Case {
    const char* name;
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
    actions.prepareVoiceDesignForTargetLanguage = [](std::optional<QString>) {};
    NewVoiceWorkflowOpener opener(modal, actions, &window);
    opener.openVoiceDesignWorkflow(false);
    QDialog* sheet = opener.confirmationSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->findChild<AppModalCard*>());
    const auto answers = sheet->findChildren<AppModalActionButton*>();
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[0]->role(), ModalActionRole::secondary);
    EXPECT_EQ(answers[1]->role(), ModalActionRole::secondary);
    EXPECT_EQ(answers[2]->role(), ModalActionRole::danger);
    // The controls take the keys and look them up themselves.
    EXPECT_EQ(answers[0]->titleKey(), "voice_design.action.cancel");
    EXPECT_EQ(answers[1]->titleKey(), "voice_design.draft_confirm.keep");
    EXPECT_EQ(answers[2]->titleKey(), "voice_design.draft_confirm.start_fresh");
    EXPECT_EQ(answers[1]->text(), localizedString("voice_design.draft_confirm.keep"));
    auto* dismiss = sheet->findChild<AppModalDismissControl*>();
    ASSERT_TRUE(dismiss);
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
  QPointer<QDialog> first = opener.confirmationSheet();
  ASSERT_TRUE(first);
  opener.cancelVoiceDesignFreshStart();
  opener.openVoiceDesignWorkflow(false);
  QDialog* second = opener.confirmationSheet();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first.data());
  EXPECT_TRUE(second->isVisible());
}

// The message takes the secondary ink of an appearance chosen while the sheet is open.
TEST(VoiceDesignFreshStart, TheMessageFollowsTheAppearance) {
  auto& defaults = core::UserDefaults::standard();
  const QString modeKey = QString::fromLatin1(core::OndaraSettingKeys::appAppearanceMode);
  const QVariant modeBefore = defaults.value(modeKey);
  defaults.setValue(modeKey, rawValue(AppAppearanceMode::light));
  {
    VoiceDesignFreshStartSheet sheet({}, nullptr);
    auto* message = sheet.findChild<QLabel*>(QStringLiteral("VoiceDesignFreshStartMessage"));
    ASSERT_TRUE(message);
    const QColor light = message->palette().color(QPalette::WindowText);
    EXPECT_EQ(light, overlay::secondaryColor());
    defaults.setValue(modeKey, rawValue(AppAppearanceMode::dark));
    const QColor dark = message->palette().color(QPalette::WindowText);
    EXPECT_NE(dark, light);
    EXPECT_EQ(dark, overlay::secondaryColor());
  }
  if (modeBefore.isValid()) {
    defaults.setValue(modeKey, modeBefore);
  } else {
    defaults.remove(modeKey);
  }
}

}  // namespace
}  // namespace ondara::app
