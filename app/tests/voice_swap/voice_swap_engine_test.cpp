// The voice conversion screen over the real engine, in the application's own window with
// stand-in model snapshots: a cloned voice saved in the engine is the target, a short spoken WAV
// the source, and Convert on the screen runs the engine's conversion until the result card shows;
// the recent list then holds the conversion, which is reused, exported and removed through its
// row. A slowed decoder lets the same button cancel a running conversion.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/shell/product_shell_module.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_swap/voice_swap_workspace_view.hpp"
#include "core/export/save_panel_presenter.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/engine_view_model.hpp"
#include "support/run_task.hpp"
#include "support/speech_engine_window.hpp"
#include "support/spoken_media.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

// Answers every save panel with a file in its folder.
struct FolderSavePanel : core::SavePanelPresenter {
  std::optional<core::SavePanelChoice> runSavePanel(
      const core::SavePanelRequest& request) override {
    ++runs;
    return core::SavePanelChoice{folder.filePath(request.fileName), request.selectedFormatIndex};
  }
  QTemporaryDir folder;
  int runs = 0;
};

// A stand-in decoder weight file whose metadata slows every decoder call by `delayMs`.
QByteArray slowDecoderWeights(int delayMs) {
  const QByteArray header =
      QStringLiteral(R"({"__metadata__":{"decode_delay_ms":"%1","stand_in":"true"},)"
                     R"("s3gen.flow.weight":{"dtype":"F32","shape":[4,4],"data_offsets":[0,64]}})")
          .arg(delayMs)
          .toUtf8();
  QByteArray bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((header.size() >> (8 * i)) & 0xFF);
  return bytes + header + QByteArray(64, '\0');
}

class VoiceSwapEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.addSnapshot(test::kQwenRepo, R"({"family": "qwen3_tts", "sample_rate": 24000})");
    // Job waits poll on real time: the engine's job times are compared with the model's clock.
    window_.setModelClock(&core::systemClock());
    // Stand-in snapshots of the other catalogue models, the conversion model among them.
    const QString standIns =
        QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
    ASSERT_EQ(QProcess::execute(standIns, {}), 0);
    ASSERT_TRUE(savePanel_.folder.isValid());
    window_.setSavePanel(&savePanel_);
  }

  void TearDown() override {
    auto& vm = window_.viewModel();
    core::test::spinUntil([&] { return !vm.state().isVoiceConverting; }, std::chrono::seconds(30));
  }

  // Rewrites the conversion model's stand-in decoder so that each decode takes `delayMs`.
  void slowDownDecoder(int delayMs) {
    QFile weights(window_.runtime().home().file(
        "model-cache/models--mlx-community--chatterbox-vc-fp16/snapshots/stand-in/"
        "s3gen.safetensors"));
    ASSERT_TRUE(weights.exists());
    ASSERT_TRUE(weights.open(QIODevice::WriteOnly | QIODevice::Truncate));
    weights.write(slowDecoderWeights(delayMs));
  }

  QString spoken(const QString& name, const QString& text) {
    const QString path = window_.runtime().home().file("media/" + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    core::test::writeSpokenWav(path, text);
    return path;
  }

  // The conversion screen, opened from the sidebar, with the saved clone as target and a spoken
  // source chosen.
  VoiceSwapWorkspaceView* openWithSourceAndTarget() {
    auto& vm = window_.viewModel();
    voice_ = core::test::saveSpokenVoiceClone(vm, window_.runtime().home().file("media"));
    EXPECT_TRUE(voice_.id().startsWith("cloned:")) << voice_.id().toStdString();
    auto* entry = window_.root().findChild<QAbstractButton*>(
        QStringLiteral("sidebar.module.") + rawValue(ProductShellModule::voiceSwap));
    EXPECT_NE(entry, nullptr);
    if (!entry) return nullptr;
    // The sidebar acts on the press.
    QTest::mousePress(entry, Qt::LeftButton, {}, entry->rect().center());
    QTest::mouseRelease(entry, Qt::LeftButton, {}, entry->rect().center());
    VoiceSwapWorkspaceView* view = nullptr;
    EXPECT_TRUE(core::test::spinUntil([&] {
      view = window_.root().findChild<VoiceSwapWorkspaceView*>();
      return view != nullptr && view->isVisible();
    }));
    vm.selectVoiceSwapModel(QStringLiteral("chatterbox-vc"));
    EXPECT_TRUE(vm.voiceSwapIsReady());
    EXPECT_EQ(vm.voiceSwapAvailableVoiceAssets().size(), 1);
    vm.selectVoiceSwapVoiceAsset(voice_.id());
    source_ = spoken("source.wav", QStringLiteral("Boats rocked gently against the wooden pier."));
    vm.setSelectedVoiceSwapAudioURL(QUrl::fromLocalFile(source_), QStringLiteral("Pier take"));
    return view;
  }

  // The named control once it is drawn and enabled.
  SymbolButton* enabled(VoiceSwapWorkspaceView& view, const QString& name) {
    SymbolButton* found = nullptr;
    core::test::spinUntil([&] {
      found = view.control(name);
      return found && found->isVisible() && found->isEnabled();
    });
    return found;
  }

  test::SpeechEngineWindow window_;
  FolderSavePanel savePanel_;
  core::VoiceAsset voice_ = core::test::voiceAsset(QString());
  QString source_;
};

TEST_F(VoiceSwapEngineTest, ConvertShowsTheResultAndTheRecentRowReusesExportsAndRemovesIt) {
  ASSERT_TRUE(window_.start());
  auto& vm = window_.viewModel();
  VoiceSwapWorkspaceView* view = openWithSourceAndTarget();
  ASSERT_NE(view, nullptr);

  SymbolButton* convert = enabled(*view, QStringLiteral("convert"));
  ASSERT_NE(convert, nullptr);
  convert->click();
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return view->isResultCardShown() && !vm.state().isVoiceConverting; },
      std::chrono::seconds(120)))
      << vm.state().errorMessage.value_or("").toStdString();
  const auto result = vm.state().lastVoiceSwap;
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->voiceSwapJobID);
  EXPECT_EQ(result->targetVoiceAssetID, voice_.id());
  EXPECT_EQ(result->sourceAudioURL, QUrl::fromLocalFile(source_));
  EXPECT_TRUE(QFileInfo(result->audioURL.toLocalFile()).isFile());
  EXPECT_FALSE(vm.state().errorMessage);
  // The caption names the converted length.
  ASSERT_TRUE(result->artifact.durationSeconds);
  EXPECT_GT(*result->artifact.durationSeconds, 0.5);
  EXPECT_TRUE(
      view->resultCaption().contains(formatOptionalDuration(result->artifact.durationSeconds)))
      << view->resultCaption().toStdString();

  // The engine's conversion history fills the recent column with this conversion.
  const QString id = *result->voiceSwapJobID;
  ASSERT_TRUE(core::test::spinUntil([&] { return view->control("remove:" + id) != nullptr; }))
      << "recent rows: " << view->recentRowCount();
  EXPECT_EQ(view->recentRowCount(), 1);
  window_.keep(window_.root(), QStringLiteral("voice_swap.png"));

  // Export writes the converted audio where the panel says.
  enabled(*view, QStringLiteral("exportResult"))->click();
  const QString exported = savePanel_.folder.filePath(result->artifact.id.value_or(id) + ".wav");
  ASSERT_TRUE(core::test::spinUntil([&] { return savePanel_.runs == 1; }));
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return !QDir(savePanel_.folder.path()).entryList(QDir::Files).isEmpty(); },
      std::chrono::seconds(30)))
      << vm.state().errorMessage.value_or("").toStdString();
  const QFileInfo written(
      savePanel_.folder.filePath(QDir(savePanel_.folder.path()).entryList(QDir::Files).front()));
  ASSERT_TRUE(core::test::spinUntil([&] { return QFileInfo(written.filePath()).size() > 44; }));
  EXPECT_EQ(written.suffix(), "wav");

  // Reuse restores source and target after both changed: the source is the engine's copy of
  // the recording, under the name it was converted with.
  ASSERT_EQ(vm.state().recentVoiceSwaps.size(), 1);
  const core::VoiceSwapHistoryEntry entry = vm.state().recentVoiceSwaps.front();
  EXPECT_EQ(entry.sourceDisplayName, "Pier take");
  EXPECT_TRUE(QFileInfo(entry.result.sourceAudioURL.toLocalFile()).isFile());
  vm.setSelectedVoiceSwapAudioURL(std::nullopt, std::nullopt);
  vm.selectVoiceSwapVoiceAsset(QString());
  ASSERT_TRUE(core::test::spinUntil([&] { return view->control("empty:source") != nullptr; }));
  enabled(*view, "reuse:" + id)->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return view->control("change:target") != nullptr; }));
  EXPECT_EQ(vm.state().selectedVoiceSwapAudioURL, entry.result.sourceAudioURL);
  EXPECT_EQ(vm.state().selectedVoiceSwapAudioDisplayName, "Pier take");
  EXPECT_EQ(vm.state().selectedVoiceSwapVoiceAssetID, voice_.id());
  EXPECT_NE(view->control("change:source"), nullptr);

  // The first click arms the removal, the second deletes the entry in the engine, and the
  // result card of the same conversion goes with it.
  enabled(*view, "remove:" + id)->click();
  ASSERT_EQ(view->pendingVoiceSwapRemovalID(), id);
  enabled(*view, "remove:" + id)->click();
  ASSERT_TRUE(core::test::spinUntil([&] {
    return view->recentRowCount() == 0 && !view->isResultCardShown();
  })) << vm.state().errorMessage.value_or("").toStdString();
  EXPECT_FALSE(vm.state().lastVoiceSwap);
  EXPECT_TRUE(view->removingVoiceSwapIDs().isEmpty());
  EXPECT_FALSE(vm.state().errorMessage);
  const QList<core::VoiceSwapHistoryEntry> stored =
      core::test::runTask(vm.sidecar()->fetchVoiceSwapHistory());
  EXPECT_TRUE(stored.isEmpty()) << stored.size();
}

TEST_F(VoiceSwapEngineTest, TheButtonCancelsASlowedConversionWithoutAnError) {
  slowDownDecoder(4000);
  ASSERT_TRUE(window_.start());
  auto& vm = window_.viewModel();
  VoiceSwapWorkspaceView* view = openWithSourceAndTarget();
  ASSERT_NE(view, nullptr);
  enabled(*view, QStringLiteral("convert"))->click();
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return view->isProgressPanelShown() && vm.currentVoiceSwapJobID().has_value(); }));
  const QString jobID = *vm.currentVoiceSwapJobID();
  enabled(*view, QStringLiteral("convert"))->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return !vm.state().isVoiceConverting; },
                                    std::chrono::seconds(60)));
  const core::JobResponse job = core::test::runTask(vm.sidecar()->getJobStatus(jobID));
  EXPECT_EQ(job.status, core::JobStatus::canceled);
  EXPECT_FALSE(vm.state().errorMessage) << vm.state().errorMessage.value_or("").toStdString();
  EXPECT_FALSE(vm.state().lastVoiceSwap);
  ASSERT_TRUE(core::test::spinUntil([&] { return !view->isProgressPanelShown(); }));
  EXPECT_FALSE(view->isResultCardShown());
}

}  // namespace
}  // namespace ondara::app
