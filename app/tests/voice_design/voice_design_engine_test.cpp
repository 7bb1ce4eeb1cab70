// The voice design screen over the real engine, in the application's own window with stand-in
// model snapshots: Generate fetches the engine's design preview, Save keeps the designed voice in
// the engine's library and the side list, the same name again is caught before anything is
// sent, and deleting from the list removes the voice from the engine's list.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include "app/shell/product_shell_module.hpp"
#include "app/shell/shell_state.hpp"
#include "app/voice_design/voice_design_workspace_view.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/speech_engine_window.hpp"

namespace ondara::app {
namespace {

// Gives each test its own window and engine. The helpers act through the screen's named buttons
// and read the outcome from the view model, waiting on conditions because the engine's work
// finishes on later event loop turns.
class VoiceDesignEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.addSnapshot(test::kQwenRepo, R"({"family": "qwen3_tts", "sample_rate": 24000})");
    // Stand-in snapshots of the other catalogue models, the voice-design model among them.
    const QString standIns =
        QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
    // execute() blocks until the program ends and returns its exit code, or a negative value if it
    // crashes or can't start. Any of these failures ends the setup here, before the window starts,
    // and the test body is not run.
    ASSERT_EQ(QProcess::execute(standIns, {}), 0);
    ASSERT_TRUE(window_.start());
  }

  // window_ is destroyed after this returns, so a generation or save still running, for instance
  // after a failed assertion, first gets up to 30 seconds to finish. The result of the wait is
  // ignored on purpose of teardown: it goes on either way.
  void TearDown() override {
    auto& vm = window_.viewModel();
    core::test::spinUntil(
        [&] { return !vm.state().isGeneratingVoiceDesignDraft && !vm.state().isSavingVoiceDesign; },
        std::chrono::seconds(30));
  }

  VoiceDesignWorkspaceView* openDesignScreen() {
    ShellState& shell = window_.controller().shellState();
    shell.setSelectedModule(ProductShellModule::voiceDesign);
    shell.commitModuleSelection();
    VoiceDesignWorkspaceView* view = nullptr;
    // The view is looked up again on each turn, since it may not exist until the committed module
    // has been shown. If none turns up before the wait ends, the result is null.
    core::test::spinUntil([&] {
      view = window_.root().findChild<VoiceDesignWorkspaceView*>();
      return view != nullptr && view->isVisible();
    });
    return view;
  }

  QAbstractButton* button(VoiceDesignWorkspaceView& view, const QString& name) {
    return view.findChild<QAbstractButton*>(name);
  }

  // Generate on the screen and wait for the preview.
  ::testing::AssertionResult generate(VoiceDesignWorkspaceView& view) {
    auto& vm = window_.viewModel();
    // Remembers the earlier preview. On a second run its URL is still set and the generating flag
    // may not be up yet, so without the comparison with before the wait could end on the old
    // audio.
    const std::optional<QUrl> before = vm.currentVoiceDesignPreviewAudioURL();
    if (!core::test::spinUntil([&] { return button(view, "generateSample")->isEnabled(); })) {
      return ::testing::AssertionFailure() << "generate stays disabled";
    }
    button(view, "generateSample")->click();
    if (!core::test::spinUntil(
            [&] {
              return !vm.state().isGeneratingVoiceDesignDraft &&
                     vm.currentVoiceDesignPreviewAudioURL() &&
                     vm.currentVoiceDesignPreviewAudioURL() != before;
            },
            std::chrono::seconds(120))) {
      return ::testing::AssertionFailure()
             << vm.state().errorMessage.value_or("no preview").toStdString();
    }
    return ::testing::AssertionSuccess();
  }

  // Counts instead of searching, so that a voice stored twice shows up as 2. The name is compared
  // exactly, including case and blanks.
  int designedNamed(const QString& name) {
    int count = 0;
    for (const core::VoiceAsset& voice : window_.viewModel().state().voiceAssets) {
      if (voice.sourceType() == core::VoiceSourceType::designed && voice.displayName() == name) {
        ++count;
      }
    }
    return count;
  }

  test::SpeechEngineWindow window_;
};

TEST_F(VoiceDesignEngineTest, GenerateSaveRefuseTheSameNameAndDelete) {
  auto& vm = window_.viewModel();
  VoiceDesignWorkspaceView* view = openDesignScreen();
  ASSERT_NE(view, nullptr);
  vm.setVoiceDesignOriginModelID(kQwen3VoiceDesignModelID);
  vm.setVoiceDesignLanguage(QStringLiteral("English"));
  // Readiness arrives with the engine's model list, so it is awaited before any text goes in.
  ASSERT_TRUE(core::test::spinUntil([&] { return view->isOriginModelReady(); }))
      << "no ready voice-design model";

  view->descriptionEditor()->setPlainText(
      QStringLiteral("A calm, low narrator with a warm and steady delivery."));
  view->scriptEditor()->setPlainText(QStringLiteral(
      "The lighthouse keeper climbed the narrow stairs every evening, lit the great lamp, and "
      "watched the ships pass safely along the rocky coast until morning came again."));
  ASSERT_TRUE(generate(*view));
  const QString previewPath = vm.currentVoiceDesignPreviewAudioURL()->toLocalFile();
  EXPECT_TRUE(QFileInfo(previewPath).isFile());
  // Finishing a generation also loads the preview into the playback session, without a press on
  // the preview button.
  EXPECT_EQ(vm.playbackSession().currentPlaybackSource()->kind,
            core::PlaybackSource::Kind::voiceDesignPreview);
  EXPECT_TRUE(button(*view, "previewDesign")->isEnabled());

  const QString name = QStringLiteral("Lighthouse Narrator");
  QTest::keyClicks(view->nameField(), name);
  ASSERT_TRUE(button(*view, "saveDesignedVoice")->isEnabled());
  button(*view, "saveDesignedVoice")->click();
  // Both conditions are needed: the saving flag alone is also false before a save has begun.
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return !vm.state().isSavingVoiceDesign && designedNamed(name) == 1; },
      std::chrono::seconds(60)))
      << vm.state().errorMessage.value_or("").toStdString();
  // keyClicks() adds to what a field holds, so the second name typed below depends on the save
  // having emptied this one.
  core::test::spinUntil([&] { return view->nameField()->text().isEmpty(); });
  EXPECT_EQ(view->nameField()->text(), QString());
  // Saving uses up the draft, which is why the test generates again before it tries the second
  // save.
  EXPECT_FALSE(vm.state().currentVoiceDesignDraft);
  ASSERT_FALSE(view->designedVoices().isEmpty());
  EXPECT_EQ(view->designedVoices()[0].displayName(), name);
  // Kept now because the deletion is later recognised by this id, when the list no longer offers
  // the voice.
  const QString voiceID = view->designedVoices()[0].id();
  // The engine lists it.
  ASSERT_TRUE(core::test::runTask(vm.refreshModels(true, true)));
  EXPECT_EQ(designedNamed(name), 1);

  // The same name again (other case, blanks around) sends nothing.
  ASSERT_TRUE(generate(*view));
  QTest::keyClicks(view->nameField(), QStringLiteral("  lighthouse narrator "));
  button(*view, "saveDesignedVoice")->click();
  // A save would have begun on the click itself.
  core::test::drainEvents();
  EXPECT_FALSE(vm.state().isSavingVoiceDesign);
  // The refused save leaves the draft in place, so it can still be saved under another name.
  EXPECT_TRUE(vm.state().currentVoiceDesignDraft.has_value());
  ASSERT_TRUE(core::test::runTask(vm.refreshModels(true, true)));
  EXPECT_EQ(designedNamed(name), 1);
  // Counted separately because designedNamed() compares exactly: a voice stored under the typed
  // spelling would not appear in the count above.
  EXPECT_EQ(designedNamed(QStringLiteral("  lighthouse narrator ")), 0);
  window_.keep(window_.root(), QStringLiteral("voice_design.png"));

  // Deleting from the list removes it from the engine's list.
  view->requestDelete(view->designedVoices()[0]);
  // requestDelete() only opens the confirmation; confirmDelete() closes it at once, while the
  // deletion itself finishes later and is awaited below.
  ASSERT_NE(view->openSheet(), nullptr);
  view->confirmDelete();
  EXPECT_EQ(view->openSheet(), nullptr);
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        for (const core::VoiceAsset& voice : vm.state().voiceAssets) {
          if (voice.id() == voiceID) return false;
        }
        return true;
      },
      std::chrono::seconds(30)));
  // Loads the list afresh, so the final count does not rest on what the view model removed by
  // itself.
  ASSERT_TRUE(core::test::runTask(vm.refreshModels(true, true)));
  EXPECT_EQ(designedNamed(name), 0);
}

}  // namespace
}  // namespace ondara::app
