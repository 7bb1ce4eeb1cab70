// The voice conversion screen over the real engine, in the application's own window with
// stand-in model snapshots: a cloned voice saved in the engine is the target, a short spoken WAV
// the source, and Convert on the screen runs the engine's conversion until the result card shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "app/shell/product_shell_module.hpp"
#include "app/voice_swap/voice_swap_workspace_view.hpp"
#include "core/viewmodel/app_view_model.hpp"
#include "support/engine_view_model.hpp"
#include "support/run_task.hpp"
#include "support/speech_engine_window.hpp"
#include "support/spoken_media.hpp"

namespace ondara::app {
namespace {

// Each test builds a fresh fixture, so the window and engine in window_ belong to one test alone.
class VoiceSwapEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.addSnapshot(test::kQwenRepo, R"({"family": "qwen3_tts", "sample_rate": 24000})");
    // Stand-in snapshots of the other catalogue models, the conversion model among them.
    const QString standIns =
        QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
    // execute blocks until the helper ends and gives a negative value if it can't start or
    // crashes, so comparing with 0 covers those cases too. The snapshots are in place before
    // start().
    ASSERT_EQ(QProcess::execute(standIns, {}), 0);
    ASSERT_TRUE(window_.start());
  }

  // Runs even when a fatal assertion has left the test body early, so a conversion still under way
  // gets up to 30 seconds to finish before the window is destroyed.
  void TearDown() override {
    auto& vm = window_.viewModel();
    core::test::spinUntil([&] { return !vm.state().isVoiceConverting; }, std::chrono::seconds(30));
  }

  QString spoken(const QString& name, const QString& text) {
    const QString path = window_.runtime().home().file("media/" + name);
    // The folder has to exist before the WAV is written into it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    core::test::writeSpokenWav(path, text);
    return path;
  }

  template <typename Widget>
  Widget* shown(VoiceSwapWorkspaceView& view, const QString& name) {
    Widget* found = nullptr;
    // The child is looked up again on each poll, because the screen may create or show it later.
    // If the wait runs out, the last lookup is returned, which is null when no such child exists.
    core::test::spinUntil([&] {
      found = view.findChild<Widget*>(name);
      return found && found->isVisible();
    });
    return found;
  }

  test::SpeechEngineWindow window_;
};

TEST_F(VoiceSwapEngineTest, ConvertOnTheScreenShowsTheResultCard) {
  auto& vm = window_.viewModel();
  const core::VoiceAsset voice =
      core::test::saveSpokenVoiceClone(vm, window_.runtime().home().file("media"));
  ASSERT_TRUE(voice.id.startsWith("cloned:")) << voice.id.toStdString();

  auto* entry = window_.root().findChild<QAbstractButton*>(QStringLiteral("sidebar.module.") +
                                                           rawValue(ProductShellModule::voiceSwap));
  ASSERT_NE(entry, nullptr);
  // The sidebar acts on the press.
  QTest::mousePress(entry, Qt::LeftButton, {}, entry->rect().center());
  // The release completes the click, so the button isn't left held down.
  QTest::mouseRelease(entry, Qt::LeftButton, {}, entry->rect().center());
  VoiceSwapWorkspaceView* view = nullptr;
  ASSERT_TRUE(core::test::spinUntil([&] {
    view = window_.root().findChild<VoiceSwapWorkspaceView*>();
    return view != nullptr && view->isVisible();
  }));

  vm.selectVoiceSwapModel(QStringLiteral("chatterbox-vc"));
  ASSERT_TRUE(vm.voiceSwapIsReady());
  // The clone saved above is the one voice on offer, so the selection below has a single
  // candidate.
  ASSERT_EQ(vm.voiceSwapAvailableVoiceAssets().size(), 1);
  vm.selectVoiceSwapVoiceAsset(voice.id);
  const QString source =
      spoken("source.wav", QStringLiteral("Boats rocked gently against the wooden pier."));
  vm.setSelectedVoiceSwapAudioURL(QUrl::fromLocalFile(source), QStringLiteral("Pier take"));

  auto* convert = shown<QAbstractButton>(*view, QStringLiteral("convert"));
  ASSERT_NE(convert, nullptr);
  // click() does nothing on a disabled button, so the test waits until the screen enables it.
  ASSERT_TRUE(core::test::spinUntil([&] { return convert->isEnabled(); }));
  convert->click();
  // Both conditions must hold in the same poll: the card is visible and the conversion flag has
  // dropped. On timeout the view model's error text is added to the failure message.
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        auto* card = view->findChild<QWidget*>(QStringLiteral("resultCard"));
        return card && card->isVisible() && !vm.state().isVoiceConverting;
      },
      std::chrono::seconds(120)))
      << vm.state().errorMessage.value_or("").toStdString();
  const auto& result = vm.state().lastVoiceSwap;
  // Stops here when there is no result, since the checks below dereference it.
  ASSERT_TRUE(result);
  EXPECT_EQ(result->targetVoiceAssetID, voice.id);
  EXPECT_EQ(result->sourceAudioURL, QUrl::fromLocalFile(source));
  EXPECT_TRUE(QFileInfo(result->audioURL.toLocalFile()).isFile());
  EXPECT_FALSE(vm.state().errorMessage);
  window_.keep(window_.root(), QStringLiteral("voice_swap.png"));
}

}  // namespace
}  // namespace ondara::app
