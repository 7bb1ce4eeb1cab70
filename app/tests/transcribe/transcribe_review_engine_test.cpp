// The review panel and the clip modification sheet over the real engine, launched by the
// application's controller with stand-in model snapshots: the sidebar opens the transcription
// workspace, a spoken WAV with a three-second pause is transcribed, detect silence finds the
// pause and adopt all cuts it; the Text AI analysis gets the engine's answer for an
// unconfigured provider; a row's modify action opens the sheet, whose regenerate preview runs
// the engine's repair and whose apply stores the draft.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/content_view/content_view.hpp"
#include "app/lifecycle/resident_controller.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/transcribe/logic/transcript_draft_export_builder.hpp"
#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/setup_bar.hpp"
#include "app/transcribe/transcribe_controls.hpp"
#include "app/transcribe/transcribe_workspace_view.hpp"
#include "app/transcribe/transcript_clip_modification_sheet.hpp"
#include "app/transcribe/transcript_edit_suggestion_row.hpp"
#include "app/transcribe/transcript_review_panel.hpp"
#include "app/transcribe/transcript_timeline_row.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/event_wait.hpp"
#include "support/fixed_open_panel.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/shell_runtime.hpp"
#include "support/speech_engine_window.hpp"
#include "support/spoken_media.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

// The samples and rate of a 16-bit mono WAV.
std::pair<std::vector<short>, int> readWav(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (file == nullptr) return {{}, 0};
  std::vector<short> samples(static_cast<size_t>(info.frames * info.channels));
  sf_read_short(file, samples.data(), sf_count_t(samples.size()));
  sf_close(file);
  return {samples, info.samplerate};
}

// Two spoken sentences with `pause` seconds of digital silence between them.
void writeSpokenWavWithPause(const QString& path, const QString& first, const QString& second,
                             double pause) {
  const QString a = path + QStringLiteral(".a.wav");
  const QString b = path + QStringLiteral(".b.wav");
  core::test::writeSpokenWav(a, first);
  core::test::writeSpokenWav(b, second);
  auto [samples, rate] = readWav(a);
  const auto [tail, tailRate] = readWav(b);
  samples.insert(samples.end(), static_cast<size_t>(pause * rate), 0);
  samples.insert(samples.end(), tail.begin(), tail.end());
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_write_short(file, samples.data(), sf_count_t(samples.size()));
  sf_close(file);
  QFile::remove(a);
  QFile::remove(b);
}

class TranscribeReviewEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.home().setEnv("ONDARA_MODEL_CACHE_ROOT", runtime_.home().file("model-cache"));
    const QString standIns =
        QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
    ASSERT_EQ(QProcess::execute(standIns, {}), 0);

    wavPath_ = runtime_.home().file("pause.wav");
    writeSpokenWavWithPause(wavPath_, QStringLiteral("Hello world. Open the door."),
                            QStringLiteral("Turn on the light and close the window."), 3.0);
    if (HasFatalFailure()) return;
    panel_ = std::make_unique<test::FixedOpenPanel>(wavPath_);

    // The system clock: the engine's jobs run in real time.
    test::EngineWindowLaunch launch;
    launch.viewClock = &clock_;
    launch.openPanel = panel_.get();
    launch.about = &about_;
    launch.updates = &updates_;
    launch.width = 1440;
    launch.height = 960;
    ASSERT_TRUE(test::launchEngineWindow(runtime_, launch, controller_, root_));
    auto& vm = controller_->viewModel();
    vm.setTranscriptionLanguage(QStringLiteral("en"));
    openAndTranscribe();
  }

  void TearDown() override {
    if (controller_) {
      auto& vm = controller_->viewModel();
      core::test::spinUntil(
          [&] {
            const auto& s = vm.state();
            return !s.isTranscribing && !s.isAnalyzingTranscriptSilence &&
                   !s.isAnalyzingTranscriptEdits && !s.isApplyingTranscriptMediaSplice;
          },
          std::chrono::seconds(30));
      root_.reset();
      core::test::runTask(vm.stopSidecar(true));
    }
  }

  // Through the sidebar, the import button and the transcribe button.
  void openAndTranscribe() {
    auto& vm = controller_->viewModel();
    auto* entry = root_->findChild<QAbstractButton*>(QStringLiteral("sidebar.module.transcribe"));
    ASSERT_NE(entry, nullptr);
    QTest::mousePress(entry, Qt::LeftButton, {}, entry->rect().center());
    QTest::mouseRelease(entry, Qt::LeftButton, {}, entry->rect().center());
    ASSERT_TRUE(core::test::spinUntil([&] {
      view_ = root_->findChild<TranscribeWorkspaceView*>();
      return view_ != nullptr && view_->isVisible();
    }));
    view_->importButton()->click();
    auto* submit = view_->findChild<QAbstractButton*>(QStringLiteral("transcribe.submit"));
    ASSERT_NE(submit, nullptr);
    ASSERT_TRUE(
        core::test::spinUntil([&] { return submit->isEnabled(); }, std::chrono::seconds(20)));
    submit->click();
    ASSERT_TRUE(core::test::spinUntil(
        [&] { return vm.state().lastTranscript.has_value() && !vm.state().isTranscribing; },
        std::chrono::seconds(120)))
        << vm.state().errorMessage.value_or("").toStdString();
    ASSERT_GE(vm.state().lastTranscript->segments.size(), 1);
  }

  void keep(QWidget& widget, const QString& name) {
    // The cards' state changes ease in: the picture shows where they end.
    QTest::qWait(500);
    EXPECT_FALSE(widget.grab().toImage().isNull());
    test::keepPicture(widget, name);
  }

  test::ShellRuntime runtime_;
  core::ManualClock clock_;
  AboutOndaraController about_;
  AppUpdateController updates_;
  QString wavPath_;
  std::unique_ptr<test::FixedOpenPanel> panel_;
  std::unique_ptr<ResidentAppController> controller_;
  std::unique_ptr<ContentView> root_;
  TranscribeWorkspaceView* view_ = nullptr;
};

TEST_F(TranscribeReviewEngineTest, DetectSilenceFindsThePauseAndAdoptAllCutsIt) {
  auto& vm = controller_->viewModel();
  auto* review = view_->reviewPanel();
  ASSERT_NE(review, nullptr);
  EXPECT_FALSE(review->tabBar()->isHidden());
  const auto& tab = review->silenceSection();
  ASSERT_TRUE(review->isVisible());
  tab.actionButton->click();
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        return !vm.state().isAnalyzingTranscriptSilence &&
               vm.state().lastTranscriptSilenceSuggestions.has_value();
      },
      std::chrono::seconds(60)))
      << vm.state().transcriptSilenceSuggestionError.value_or("").toStdString();
  const auto suggestions = vm.state().lastTranscriptSilenceSuggestions->suggestions;
  ASSERT_GE(suggestions.size(), 1);
  // The pause lies after the first sentence (espeak speaks it in well under 4 s).
  const auto pause = std::find_if(suggestions.begin(), suggestions.end(), [](const auto& s) {
    return s.kind == QLatin1String("silence") && s.end - s.start >= 2.0;
  });
  ASSERT_NE(pause, suggestions.end());
  ASSERT_EQ(tab.rows.size(), suggestions.size());
  EXPECT_FALSE(tab.groupHeader->isHidden());
  ASSERT_TRUE(tab.adoptAll->isEnabled());

  tab.adoptAll->click();
  core::test::drainEvents();
  const auto& store = view_->draftStore();
  const auto operations = TranscriptDraftExportBuilder::mediaEditOperations(
      *vm.state().lastTranscript, store.draftSnapshot(), {});
  const auto cut = std::find_if(operations.begin(), operations.end(), [&](const auto& op) {
    return op.source == QLatin1String("audio_silence_detection");
  });
  ASSERT_NE(cut, operations.end());
  EXPECT_NEAR(cut->start,
              pause->candidateSpans.isEmpty() ? pause->start : pause->candidateSpans.first().start,
              0.01);
  for (auto* row : tab.rows) {
    EXPECT_EQ(row->value().displayState, TranscriptEditSuggestionDisplayState::marked)
        << row->value().suggestion.id.toStdString();
  }
  EXPECT_FALSE(tab.adoptAll->isEnabled());
  EXPECT_TRUE(tab.clearAll->isEnabled());
  // The window's scroller moved down so the cards show beside the timeline.
  for (QWidget* up = view_->parentWidget(); up; up = up->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
      break;
    }
  }
  keep(*root_, QStringLiteral("transcribe_review.png"));

  // The Text AI analysis with no provider set up: the engine's answer is published, the tab
  // switches and the draft stays as it was.
  const auto before = store.persistedPayload();
  review->aiSection().actionButton->click();
  EXPECT_EQ(view_->screenState().transcriptReviewTab, QStringLiteral("ai"));
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return !vm.state().isAnalyzingTranscriptEdits && vm.state().errorCode.has_value(); },
      std::chrono::seconds(30)));
  // A configuration route that answers says the provider is not set up; an engine without the
  // Text AI routes answers their path with "not_found" or "not_implemented".
  const QString code = vm.state().errorCode.value_or(QString());
  EXPECT_TRUE(code == QLatin1String("transcript_edit_analysis_unconfigured_provider") ||
              code == QLatin1String("not_found") || code == QLatin1String("not_implemented"))
      << code.toStdString();
  EXPECT_FALSE(vm.state().lastTranscriptEditSuggestions);
  EXPECT_EQ(store.persistedPayload(), before);
  EXPECT_FALSE(review->aiSection().root->isHidden());
}

TEST_F(TranscribeReviewEngineTest, TheSheetPreviewsARegeneratedClipAndApplyStoresTheDraft) {
  auto& vm = controller_->viewModel();
  const auto segment = vm.state().lastTranscript->segments.first();
  // The row's first word cut (the stand-in recogniser gives no timing units, so the cut is a
  // removal span of the row's text): regenerate is offered.
  const QString word = segment.text.trimmed().section(QLatin1Char(' '), 0, 0);
  ASSERT_FALSE(word.isEmpty());
  auto spans = view_->draftStore().timelineRemovalSpans();
  spans[segment.id] = {
      {QStringLiteral("manual-first-word"), std::nullopt, segment.start, segment.end, word, {}}};
  view_->draftStore().setTimelineRemovalSpans(spans);
  view_->refresh();
  core::test::drainEvents();

  // The row's modify action.
  TranscriptTimelineRow* row = nullptr;
  for (auto* candidate : view_->findChildren<TranscriptTimelineRow*>()) {
    if (candidate->value().segment.id == segment.id && candidate->isVisible()) row = candidate;
  }
  ASSERT_NE(row, nullptr);
  auto* modify = row->findChild<QAbstractButton*>(QStringLiteral("row.modify"));
  ASSERT_NE(modify, nullptr);
  modify->click();
  TranscriptClipModificationSheet* sheet = nullptr;
  ASSERT_TRUE(core::test::spinUntil([&] {
    sheet = view_->clipModificationSheet();
    return sheet != nullptr && sheet->isVisible();
  }));
  EXPECT_EQ(sheet->model().selectedMode, TranscriptClipModificationMode::regenerate);
  ASSERT_EQ(sheet->modeChips().size(), 3);
  EXPECT_FALSE(sheet->resultingText()->text().isEmpty());

  auto* preview = sheet->footerButton(QStringLiteral("transcribe.clip.preview"));
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(preview->isEnabled());
  preview->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return sheet->model().previewCacheKey.has_value(); },
                                    std::chrono::seconds(120)))
      << vm.state().errorMessage.value_or("").toStdString();
  ASSERT_TRUE(sheet->model().previewReplacementArtifact);
  EXPECT_TRUE(sheet->model().previewCacheKey->startsWith(QStringLiteral("segment=") +
                                                         QString::number(segment.id) +
                                                         QStringLiteral("|mode=regenerate|")));
  // The repaired clip plays.
  EXPECT_TRUE(core::test::spinUntil(
      [&] { return vm.playbackSession().currentPlaybackSource().has_value(); },
      std::chrono::seconds(10)));
  EXPECT_TRUE(core::test::spinUntil([&] { return !vm.state().isApplyingTranscriptMediaSplice; }));
  core::test::drainEvents();
  keep(*sheet->window(), QStringLiteral("transcribe_clip_sheet.png"));
  // The card fills its dialog: no band of the dialog's own background around it.
  EXPECT_EQ(sheet->geometry(), sheet->window()->rect());

  const auto artifact = sheet->model().previewReplacementArtifact;
  const auto key = sheet->model().previewCacheKey;
  auto* apply = sheet->footerButton(QStringLiteral("transcribe.clip.apply"));
  ASSERT_NE(apply, nullptr);
  ASSERT_TRUE(apply->isEnabled());
  apply->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return view_->clipModificationSheet() == nullptr; }));
  const auto& drafts = view_->draftStore().clipModificationDrafts();
  ASSERT_TRUE(drafts.contains(segment.id));
  const auto& draft = drafts.at(segment.id);
  EXPECT_EQ(draft.mode, TranscriptClipModificationMode::regenerate);
  EXPECT_EQ(draft.replacementArtifact, artifact);
  EXPECT_EQ(draft.previewCacheKey, key);
  EXPECT_FALSE(draft.recordedAudioURL);
}

}  // namespace
}  // namespace ondara::app
