// The voice clone screen over the real engine, in the application's own window with stand-in
// model snapshots and a scripted open panel: an engine-spoken WAV of about seven seconds gets
// in-range guidance, Fill Script shows the engine's transcription, and Save with its
// confirmation keeps the voice in the engine's library and at the head of the recent clones; the
// shuffle without a text AI gives a local name; the voices page's New voice leads through the
// chooser to the workflow panel on the clone screen. The record mode records the offered sentence
// from a file-fed microphone and saves the take as a clone.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

#include "app/content_view/content_view.hpp"
#include "app/content_view/modal_presenter.hpp"
#include "app/lifecycle/resident_controller.hpp"
#include "app/new_voice/new_voice_chooser_overlay.hpp"
#include "app/new_voice/new_voice_workflow_overlay.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_clone/logic/reading_texts.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "core/playback/file_audio_capture.hpp"
#include "core/playback/media_duration.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/scripted_open_panel.hpp"
#include "support/speech_engine_window.hpp"
#include "support/spoken_media.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

class VoiceCloneEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.home().setEnv("ONDARA_MODEL_CACHE_ROOT", runtime_.home().file("model-cache"));
    const QString standIns =
        QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
    ASSERT_EQ(QProcess::execute(standIns, {}), 0);
    wavPath_ = runtime_.home().file("media/harbor.wav");
    QDir().mkpath(QFileInfo(wavPath_).absolutePath());
    core::test::writeSpokenWav(
        wavPath_, QStringLiteral("The harbor was quiet this morning, and the fishing boats rocked "
                                 "gently while the gulls circled over the old stone pier."));
    panel_.answer = wavPath_;
    // The view model keeps the system clock: the transcription's job wait sees real time.
    test::EngineWindowLaunch launch;
    launch.viewClock = &clock_;
    launch.audioCapture = &capture_;
    launch.openPanel = &panel_;
    launch.about = &about_;
    launch.updates = &updates_;
    ASSERT_TRUE(test::launchEngineWindow(runtime_, launch, controller_, root_));
  }

  void TearDown() override {
    if (controller_) {
      auto& vm = controller_->viewModel();
      core::test::spinUntil(
          [&] {
            return !vm.state().isAutoFillingVoiceCloneTranscript && !vm.state().isSavingVoiceClone;
          },
          std::chrono::seconds(30));
      root_.reset();
      core::test::runTask(vm.stopSidecar(true));
    }
  }

  VoiceCloneWorkspaceView* openCloneScreen() {
    ShellState& shell = controller_->shellState();
    shell.setSelectedModule(ProductShellModule::voiceClone);
    shell.commitModuleSelection();
    VoiceCloneWorkspaceView* view = nullptr;
    core::test::spinUntil([&] {
      view = root_->findChild<VoiceCloneWorkspaceView*>();
      return view != nullptr && view->isVisible();
    });
    return view;
  }

  QAbstractButton* button(QWidget& view, const QString& name) {
    QAbstractButton* found = nullptr;
    core::test::spinUntil([&] {
      found = view.findChild<QAbstractButton*>(name);
      return found != nullptr && found->isVisible();
    });
    return found;
  }

  // Chooses the WAV and fills its transcript from the engine.
  ::testing::AssertionResult uploadAndFill(VoiceCloneWorkspaceView& view) {
    auto& vm = controller_->viewModel();
    QAbstractButton* choose = button(view, "chooseUpload");
    if (!choose) return ::testing::AssertionFailure() << "no upload button";
    choose->click();
    if (!core::test::spinUntil([&] { return view.uploadedReferenceAudioDuration().has_value(); })) {
      return ::testing::AssertionFailure() << "no duration";
    }
    QAbstractButton* fill = button(view, "fillScript");
    if (!fill) return ::testing::AssertionFailure() << "no fill button";
    fill->click();
    if (!core::test::spinUntil(
            [&] {
              return !vm.state().isAutoFillingVoiceCloneTranscript &&
                     !vm.state().voiceCloneUploadedReferenceText.isEmpty();
            },
            std::chrono::seconds(120))) {
      return ::testing::AssertionFailure()
             << vm.state().errorMessage.value_or("no transcript").toStdString();
    }
    return ::testing::AssertionSuccess();
  }

  int clonedNamed(const QString& name) {
    int count = 0;
    for (const core::VoiceAsset& voice : controller_->viewModel().state().voiceAssets) {
      if (voice.sourceType() == core::VoiceSourceType::cloned && voice.displayName() == name)
        ++count;
    }
    return count;
  }

  test::ShellRuntime runtime_;
  core::ManualClock clock_;
  // The microphone: a WAV fed in real time on the view model's clock (none until a test gives
  // it one).
  core::FileAudioCapture capture_{core::systemClock(), {}};
  AboutOndaraController about_;
  AppUpdateController updates_;
  core::test::ScriptedOpenPanel panel_;
  QString wavPath_;
  std::unique_ptr<ResidentAppController> controller_;
  std::unique_ptr<ContentView> root_;
};

TEST_F(VoiceCloneEngineTest, UploadFillScriptAndSave) {
  auto& vm = controller_->viewModel();
  VoiceCloneWorkspaceView* view = openCloneScreen();
  ASSERT_NE(view, nullptr);
  vm.setVoiceCloneLanguage(QStringLiteral("English"));
  ASSERT_TRUE(uploadAndFill(*view));
  const double seconds = *view->uploadedReferenceAudioDuration();
  ASSERT_GE(seconds, 5.0);
  ASSERT_LE(seconds, 20.0);
  EXPECT_EQ(view->guidanceKey(), "voice_clone.guidance.in_range");
  EXPECT_EQ(view->transcriptEditor()->toPlainText(), vm.state().voiceCloneUploadedReferenceText);

  const QString name = QStringLiteral("Harbor Voice");
  QTest::keyClicks(view->nameField(), name);
  QAbstractButton* save = button(*view, "saveVoice");
  ASSERT_NE(save, nullptr);
  ASSERT_TRUE(save->isEnabled());
  save->click();
  ASSERT_TRUE(view->isShowingSaveConfirmation());
  view->confirmSave();
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        return !vm.state().isSavingVoiceClone && !view->recentVoices().isEmpty() &&
               view->recentVoices()[0].displayName() == name;
      },
      std::chrono::seconds(60)))
      << vm.state().errorMessage.value_or("").toStdString();
  // The uploaded file is the user's own and stays.
  EXPECT_TRUE(QFileInfo(wavPath_).isFile());
  ASSERT_TRUE(core::test::runTask(vm.refreshModels(true, true)));
  EXPECT_EQ(clonedNamed(name), 1);

  // Without a text AI the shuffle falls back to a local name, with no error.
  QAbstractButton* shuffle = button(*view, "randomName");
  ASSERT_NE(shuffle, nullptr);
  shuffle->click();
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        return !vm.state().isRandomizingVoiceCloneName && !view->nameField()->text().isEmpty();
      },
      std::chrono::seconds(60)));
  EXPECT_FALSE(vm.state().errorMessage) << vm.state().errorMessage.value_or("").toStdString();
  view->nameField()->clear();
  view->commitCloneNameDraft();

  // A second draft beside the saved clone, for the picture.
  ASSERT_TRUE(uploadAndFill(*view));
  QTest::keyClicks(view->nameField(), QStringLiteral("Harbor Voice Two"));
  EXPECT_TRUE(core::test::spinUntil(
      [&] { return view->guidanceKey() == "voice_clone.guidance.in_range"; }));
  core::test::drainEvents();
  root_->grab();
  core::test::drainEvents();
  test::keepPicture(*root_, QStringLiteral("voice_clone.png"));

  // The voices page's New voice opens the chooser; its clone card opens the workflow panel on
  // the clone screen.
  ShellState& shell = controller_->shellState();
  shell.setSelectedModule(ProductShellModule::voices);
  shell.commitModuleSelection();
  QAbstractButton* newVoice = nullptr;
  ASSERT_TRUE(core::test::spinUntil([&] {
    newVoice = root_->findChild<QAbstractButton*>(QStringLiteral("newVoice"));
    return newVoice != nullptr && newVoice->isVisible();
  }));
  newVoice->click();
  NewVoiceChooserOverlay* chooser = nullptr;
  ASSERT_TRUE(core::test::spinUntil([&] {
    chooser = root_->findChild<NewVoiceChooserOverlay*>();
    return chooser != nullptr && chooser->isVisible();
  }));
  core::test::drainEvents();
  chooser->window()->grab();
  test::keepPicture(*chooser->window(), QStringLiteral("new_voice_chooser.png"));
  // The chooser fills its dialog: no band of the dialog's own background around it.
  EXPECT_EQ(chooser->geometry(), chooser->window()->rect());
  ASSERT_NE(chooser->card(QStringLiteral("cloneCard")), nullptr);
  chooser->card(QStringLiteral("cloneCard"))->click();
  ASSERT_TRUE(core::test::spinUntil([&] {
    QDialog* sheet = root_->presenter().newVoiceWorkflowSheet();
    if (!sheet) return false;
    auto* panel = sheet->findChild<NewVoiceWorkflowOverlay*>();
    return panel && qobject_cast<VoiceCloneWorkspaceView*>(panel->hostedWorkspace()) != nullptr;
  }));
}

TEST_F(VoiceCloneEngineTest, TheRecordModeRecordsTheOfferedSentenceAndSavesTheTake) {
  using namespace std::chrono_literals;
  auto& vm = controller_->viewModel();
  VoiceCloneWorkspaceView* view = openCloneScreen();
  ASSERT_NE(view, nullptr);
  vm.setVoiceCloneLanguage(QStringLiteral("English"));
  const std::optional<QString> sentence = suggestedReadingText(QStringLiteral("English"));
  ASSERT_TRUE(sentence);
  // The microphone reads the offered sentence, at the recorder's 44.1 kHz mono.
  const QString spoken = runtime_.home().file("media/sentence.wav");
  const QString microphone = runtime_.home().file("media/microphone.wav");
  QDir().mkpath(QFileInfo(spoken).absolutePath());
  core::test::writeSpokenWav(spoken, *sentence);
  ASSERT_TRUE(core::test::runFFmpeg({"-i", spoken, "-ar", "44100", "-ac", "1", microphone}));
  capture_.setMicrophoneFile(microphone);

  view->selectInputMode(VoiceCloneInputMode::record);
  ASSERT_EQ(view->inputMode(), VoiceCloneInputMode::record);
  auto* reading = view->findChild<QLabel*>(QStringLiteral("readingText"));
  ASSERT_NE(reading, nullptr);
  EXPECT_TRUE(reading->text().contains(*sentence)) << reading->text().toStdString();
  EXPECT_EQ(view->transcriptEditor()->toPlainText(), *sentence);
  QTest::keyClicks(view->nameField(), QStringLiteral("Harbor Reading"));

  QAbstractButton* start = button(*view, "startRecording");
  ASSERT_NE(start, nullptr);
  start->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return vm.state().isRecordingVoiceClone; }))
      << vm.state().errorMessage.value_or("").toStdString();
  // Six seconds of the sentence: the meter fills with its levels, the label counts the time.
  const QDateTime startedAt = *vm.state().voiceCloneRecordingStartedAt;
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return startedAt.msecsTo(core::systemClock().wallNow()) >= 6000; }, 30s));
  const QList<double>& levels = vm.voiceCloneRecordingMeter().levels();
  ASSERT_EQ(levels.size(), 75);
  EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.2);
  ASSERT_TRUE(core::test::spinUntil([&] {
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral("(\\d+\\.\\d)s$")).match(view->elapsedText());
    return shown.hasMatch() && shown.captured(1).toDouble() >= 6.0;
  })) << view->elapsedText().toStdString();
  ASSERT_NE(button(*view, "stopRecording"), nullptr);
  core::test::drainEvents();
  root_->grab();
  core::test::drainEvents();
  test::keepPicture(*root_, QStringLiteral("voice_clone_record.png"));
  // Found after the picture: a change of look while it is taken builds the audio card again.
  QAbstractButton* stop = button(*view, "stopRecording");
  ASSERT_NE(stop, nullptr);

  // The take is the input's audio for as long as it recorded.
  stop->click();
  ASSERT_TRUE(core::test::spinUntil([&] {
    return !vm.state().isRecordingVoiceClone && vm.state().voiceCloneReferenceAudioURL;
  })) << vm.state().errorMessage.value_or("").toStdString();
  const std::optional<double> recorded = vm.state().voiceCloneLastRecordingDuration;
  ASSERT_TRUE(recorded);
  EXPECT_GE(*recorded, 6.0);
  const QString take = vm.state().voiceCloneReferenceAudioURL->toLocalFile();
  const std::optional<double> written =
      core::test::runTask(core::MediaDurationCache::shared().duration(take));
  ASSERT_TRUE(written);
  EXPECT_NEAR(*written, *recorded, 0.25);
  ASSERT_TRUE(core::test::spinUntil([&] { return view->currentSample().duration == recorded; }));
  EXPECT_EQ(view->guidanceKey(), "voice_clone.guidance.in_range");
  auto* title = view->findChild<QLabel*>(QStringLiteral("sampleTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), localizedString(QStringLiteral("voice_clone.record.complete")));

  // Saved, the take becomes a clone in the engine's library.
  QAbstractButton* save = button(*view, "saveVoice");
  ASSERT_NE(save, nullptr);
  ASSERT_TRUE(save->isEnabled());
  save->click();
  if (view->isShowingSaveConfirmation()) view->confirmSave();
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        return !vm.state().isSavingVoiceClone && !view->recentVoices().isEmpty() &&
               view->recentVoices()[0].displayName() == QStringLiteral("Harbor Reading");
      },
      60s))
      << vm.state().errorMessage.value_or("").toStdString();
  ASSERT_TRUE(core::test::runTask(vm.refreshModels(true, true)));
  EXPECT_EQ(clonedNamed(QStringLiteral("Harbor Reading")), 1);
}

}  // namespace
}  // namespace ondara::app
