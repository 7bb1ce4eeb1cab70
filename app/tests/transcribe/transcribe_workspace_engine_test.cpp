// The transcription workspace over the real engine, launched by the application's controller
// with stand-in model snapshots: the sidebar opens the workspace, the import button picks a
// spoken en-us WAV through the open panel, "transcribe.submit" transcribes it and a search
// highlights a spoken word in the transcript; one removed row and one removed word of the
// timeline become operations the engine's apply-edits job cuts from the media; a spoken video
// plays in the preview pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoWidget>
#include <algorithm>

#include "app/content_view/content_view.hpp"
#include "app/lifecycle/resident_controller.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/logic/transcript_draft_export_builder.hpp"
#include "app/transcribe/logic/transcript_draft_persistence_model.hpp"
#include "app/transcribe/setup_bar.hpp"
#include "app/transcribe/transcribe_controls.hpp"
#include "app/transcribe/transcribe_floating_export_bar.hpp"
#include "app/transcribe/transcribe_media_preview_pane.hpp"
#include "app/transcribe/transcribe_workspace_panels.hpp"
#include "app/transcribe/transcribe_workspace_view.hpp"
#include "app/transcribe/transcript_timeline_row.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/event_wait.hpp"
#include "support/fixed_open_panel.hpp"
#include "support/picture_switch.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/shell_runtime.hpp"
#include "support/speech_engine_window.hpp"
#include "support/spoken_media.hpp"
#include "support/text_fit.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

// The open panel answers with one file.

// The length the operations cut from media of `length` seconds: the union of their spans with
// their padding, inside the media.
double removedSeconds(QList<core::MediaEditOperationBody> operations, double length) {
  std::sort(operations.begin(), operations.end(),
            [](const auto& l, const auto& r) { return l.start < r.start; });
  double total = 0;
  double coveredTo = 0;
  for (const auto& operation : operations) {
    const double start =
        std::max({0.0, coveredTo, operation.start - operation.paddingBeforeMilliseconds / 1000.0});
    const double end =
        std::min(length, operation.end + operation.paddingAfterMilliseconds / 1000.0);
    if (end > start) total += end - start;
    coveredTo = std::max(coveredTo, end);
  }
  return total;
}

// Two spoken sentences `pause` seconds apart (the recogniser starts a segment after a pause), as
// one WAV.
bool writeTwoSentenceWav(const QString& path, double pause = 1) {
  const QString first = path + QStringLiteral(".1.wav");
  const QString second = path + QStringLiteral(".2.wav");
  core::test::writeSpokenWav(first, QStringLiteral("Hello world. Open the door."));
  core::test::writeSpokenWav(second, QStringLiteral("Turn on the light."));
  return core::test::runFFmpeg(
      {"-i", first, "-i", second, "-filter_complex",
       QStringLiteral("[0:a]apad=pad_dur=%1[a];[a][1:a]concat=n=2:v=0:a=1").arg(pause), path});
}

// The recordings the cases transcribe: the same text gives the same file whatever the process
// spoke before, so what a case hears does not depend on the cases before it.
TEST(SpokenRecordingTest, TheSameTextIsTheSameRecordingWhateverWasSpokenBefore) {
  const QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString text = QStringLiteral("Hello world. Open the door and turn on the light.");
  const auto spoken = [&](const QString& name) {
    const QString path = folder.filePath(name);
    core::test::writeSpokenWav(path, text);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray first = spoken(QStringLiteral("first.wav"));
  ASSERT_GT(first.size(), 44);
  core::test::writeSpokenWav(folder.filePath(QStringLiteral("other.wav")),
                             QStringLiteral("Turn on the light and close the window."));
  EXPECT_EQ(spoken(QStringLiteral("again.wav")), first);
  EXPECT_EQ(spoken(QStringLiteral("third.wav")), first);
}

class TranscribeWorkspaceEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString cache = runtime_.home().file("model-cache");
    runtime_.home().setEnv("ONDARA_MODEL_CACHE_ROOT", cache);
    // The recogniser's aligner gives the timing units the timeline edits word by word.
    runtime_.home().setEnv("ONDARA_QWEN3_ENABLE_ALIGNMENT", QStringLiteral("1"));
    // Stand-in snapshots of every catalogue model, as the run command provisions them.
    const QString standIns =
        QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
    ASSERT_EQ(QProcess::execute(standIns, {}), 0);

    wavPath_ = runtime_.home().file("talk.wav");
    core::test::writeSpokenWav(wavPath_,
                               QStringLiteral("Hello world. Open the door and turn on the light."));
    panel_ = std::make_unique<test::FixedOpenPanel>(wavPath_);

    // The view model keeps the system clock: the job wait's stall check must see real time.
    test::EngineWindowLaunch launch;
    launch.viewClock = &clock_;
    launch.openPanel = panel_.get();
    launch.about = &about_;
    launch.updates = &updates_;
    launch.width = 1440;
    launch.height = 900;
    ASSERT_TRUE(test::launchEngineWindow(runtime_, launch, controller_, root_));
    auto& vm = controller_->viewModel();
    vm.setTranscriptionLanguage(QStringLiteral("en"));
  }

  void TearDown() override {
    if (controller_) {
      auto& vm = controller_->viewModel();
      core::test::spinUntil([&] { return !vm.state().isTranscribing; }, std::chrono::seconds(30));
      root_.reset();
      core::test::runTask(vm.stopSidecar(true));
    }
  }

  // Saves a picture of `widget` as <ONDARA_SNAPSHOT_DIR>/<name> when the variable is set.
  void keep(QWidget& widget, const QString& name) {
    // The cards' state changes ease in: the picture shows where they end.
    QTest::qWait(500);
    EXPECT_FALSE(widget.grab().toImage().isNull());
    test::keepPicture(widget, name);
  }

  // Opens the workspace from the sidebar, imports the WAV and transcribes it into view_.
  void openAndTranscribe() {
    auto& vm = controller_->viewModel();
    auto* entry = root_->findChild<QAbstractButton*>(QStringLiteral("sidebar.module.transcribe"));
    ASSERT_NE(entry, nullptr);
    // The sidebar acts on the press.
    QTest::mousePress(entry, Qt::LeftButton, {}, entry->rect().center());
    QTest::mouseRelease(entry, Qt::LeftButton, {}, entry->rect().center());
    ASSERT_TRUE(core::test::spinUntil([&] {
      view_ = root_->findChild<TranscribeWorkspaceView*>();
      return view_ != nullptr && view_->isVisible();
    }));

    view_->importButton()->click();
    ASSERT_EQ(panel_->requests.size(), 1);
    EXPECT_TRUE(panel_->requests.first().allowsAudio);
    EXPECT_TRUE(panel_->requests.first().allowsVideo);
    EXPECT_FALSE(panel_->requests.first().allowsMultipleSelection);
    ASSERT_TRUE(vm.state().selectedTranscriptionSourceURL);
    EXPECT_EQ(vm.state().selectedTranscriptionSourceURL->toLocalFile(), wavPath_);
    EXPECT_TRUE(view_->selectedMediaRow()->isVisible());
    EXPECT_EQ(view_->selectedMediaRow()->fileName(), QFileInfo(wavPath_).fileName());

    auto* submit = view_->findChild<QAbstractButton*>(QStringLiteral("transcribe.submit"));
    ASSERT_NE(submit, nullptr);
    ASSERT_TRUE(
        core::test::spinUntil([&] { return submit->isEnabled(); }, std::chrono::seconds(20)))
        << "model status " << static_cast<int>(vm.selectedTranscriptionModelEffectiveStatus());
    submit->click();
    ASSERT_TRUE(core::test::spinUntil([&] { return vm.state().lastTranscript.has_value(); },
                                      std::chrono::seconds(120)))
        << vm.state().errorMessage.value_or("").toStdString();
    ASSERT_TRUE(core::test::spinUntil([&] { return !vm.state().isTranscribing; }));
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

TEST_F(TranscribeWorkspaceEngineTest, TheSidebarOpensItAndASpokenFileIsTranscribedAndSearched) {
  auto& vm = controller_->viewModel();
  ASSERT_NO_FATAL_FAILURE(openAndTranscribe());
  TranscribeWorkspaceView* view = view_;
  const QString text = vm.state().lastTranscript->text.toLower();
  EXPECT_TRUE(text.contains(QStringLiteral("door")) || text.contains(QStringLiteral("light")))
      << text.toStdString();

  // Search a spoken word.
  // In another case than spoken: the search ignores case.
  const QString word =
      text.contains(QStringLiteral("door")) ? QStringLiteral("DOOR") : QStringLiteral("LIGHT");
  QApplication::setActiveWindow(root_.get());
  view->openTranscriptSearch();
  core::test::drainEvents();
  auto& card = view->panels()->transcriptCard();
  QTest::keyClicks(&card.searchField(), word);
  EXPECT_GE(card.textView().coordinator().matches.size(), 1);
  EXPECT_FALSE(card.textView().extraSelections().isEmpty());
  keep(*root_, QStringLiteral("transcribe_workspace.png"));
}

// A spoken video (a test pattern over the spoken WAV) shows in the preview pane once imported;
// its player plays the video and pauses with the controls in view.
TEST_F(TranscribeWorkspaceEngineTest, AVideoSourceShowsInThePreviewPaneAndPlays) {
  const QString video = runtime_.home().file("talk.mp4");
  ASSERT_TRUE(core::test::runFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-i",
                                     wavPath_, "-shortest", "-c:v", "libx264", "-pix_fmt",
                                     "yuv420p", "-c:a", "aac", video}));
  wavPath_ = video;
  panel_->setPath(video);
  ASSERT_NO_FATAL_FAILURE(openAndTranscribe());
  TranscribeWorkspacePanels& panels = *view_->panels();
  ASSERT_TRUE(core::test::spinUntil([&] { return panels.previewPanel().isVisible(); }));
  TranscribeMediaPreviewPane& pane = panels.previewPane();
  MediaPreviewPaneModel& model = pane.model();
  ASSERT_EQ(model.items().size(), 1);
  EXPECT_EQ(model.items().first().id, QStringLiteral("source"));
  EXPECT_EQ(model.activePlaybackURL(), QUrl::fromLocalFile(video));
  EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("MediaPreviewSubtitle"))->text(),
            QStringLiteral("talk.mp4"));

  // Play until a second of the video has passed, then pause: the controls stay in view.
  ASSERT_TRUE(model.showsPlayerSurface());
  pane.centreButton()->click();
  ASSERT_TRUE(model.isPlaying());
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return model.playbackTime() >= 1.0 && model.playbackDuration() > 2.0; },
      std::chrono::seconds(30)))
      << model.playbackTime() << " of " << model.playbackDuration();
  pane.centreButton()->click();
  EXPECT_FALSE(model.isPlaying());
  EXPECT_TRUE(model.controlsVisible());
  EXPECT_TRUE(pane.positionSlider()->isEnabled());
  EXPECT_NE(pane.timeLabel()->text(), QStringLiteral("00:00 / 00:00"));
  // The picture shows the same frame whenever the pause came.
  bool seeked = false;
  model.seek(1.0, [&](bool finished) { seeked = finished; });
  ASSERT_TRUE(core::test::spinUntil([&] { return seeked; }, std::chrono::seconds(10)));
  QTest::qWait(300);
  // The video is drawn in a native window of its own that a widget grab leaves out: under X its
  // area comes from the screen, the controls over it from the widgets (the screen may still show
  // the native windows' first drawing).
  test::keepPicture(
      [&] {
        core::test::drainEvents();
        QImage picture = root_->grab().toImage();
        auto* video = pane.findChild<QVideoWidget*>();
        auto* controls = pane.findChild<QWidget*>(QStringLiteral("MediaPreviewControlBar"));
        if (QGuiApplication::platformName() != QLatin1String("xcb") || video == nullptr ||
            controls == nullptr)
          return picture;
        const QRect area(video->mapTo(root_.get(), QPoint(0, 0)), video->size());
        const QRect bar(controls->mapTo(root_.get(), QPoint(0, 0)), controls->size());
        const QImage screen = root_->screen()
                                  ->grabWindow(root_->winId(), area.x(), area.y(), area.width(),
                                               area.height())
                                  .toImage();
        QPainter painter(&picture);
        painter.setClipRegion(QRegion(area).subtracted(QRegion(bar)));
        painter.drawImage(QRectF(area), screen);
        return picture;
      },
      QStringLiteral("transcribe_video_preview.png"));

  // The large preview plays on from the pane's place, and its button then offers Pause.
  pane.openLargeButton()->click();
  EXPECT_FALSE(model.isPlaying());
  auto& large = FloatingMediaPreviewWindowController::shared();
  ASSERT_TRUE(
      core::test::spinUntil([&] { return large.player().isPlaying(); }, std::chrono::seconds(30)));
  auto* play =
      large.window()->findChild<QAbstractButton*>(QStringLiteral("FloatingMediaPreviewPlay"));
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->accessibleName(),
            localizedString(QStringLiteral("transcribe_preview.action.pause")));
  play->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return !large.player().isPlaying(); }));
  EXPECT_EQ(play->accessibleName(),
            localizedString(QStringLiteral("transcribe_preview.action.play")));
  large.window()->close();
}

TEST_F(TranscribeWorkspaceEngineTest, ARemovedRowAndWordAreCutFromTheMediaByTheEngine) {
  auto& vm = controller_->viewModel();
  ASSERT_TRUE(writeTwoSentenceWav(wavPath_));
  ASSERT_NO_FATAL_FAILURE(openAndTranscribe());
  // The timing units come from the prefetch that follows the transcription.
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        const auto& last = vm.state().lastTranscript;
        return last && last->timingUnits && !last->timingUnits->isEmpty() &&
               !vm.state().isPreparingTranscriptTimingUnits;
      },
      std::chrono::seconds(60)))
      << vm.state().errorMessage.value_or("").toStdString();
  const core::TranscriptResult transcript = *vm.state().lastTranscript;
  ASSERT_TRUE(transcript.timingUnits && !transcript.timingUnits->isEmpty());
  ASSERT_GE(transcript.segments.size(), 2) << transcript.text.toStdString();
  core::test::drainEvents();

  // The first row goes with its remove button.
  auto& list = view_->panels()->timelineCard().list();
  const auto rowWidget = [&](const core::TranscriptSegment& segment) {
    return qobject_cast<TranscriptTimelineRow*>(
        list.rowWidget(TimelineModel::timelineRowScrollID(segment.id, QStringLiteral("segment"))));
  };
  const auto& first = transcript.segments.first();
  auto* firstRow = rowWidget(first);
  ASSERT_NE(firstRow, nullptr);
  auto* remove = firstRow->findChild<QAbstractButton*>(QStringLiteral("row.delete"));
  ASSERT_NE(remove, nullptr);
  remove->click();
  // The last row's first word goes as a click on it does: its timed unit is marked.
  const auto& last = transcript.segments.last();
  auto& model = view_->timelineModel();
  const auto token = model.timelineTokenAt(last, 1);
  ASSERT_TRUE(token && token->startsWith(QStringLiteral("unit:")))
      << token.value_or("none").toStdString();
  model.toggleTimelineToken(*token, last.id);
  core::test::drainEvents();
  EXPECT_TRUE(firstRow->value().isRemoved);
  ASSERT_NE(rowWidget(last), nullptr);
  EXPECT_EQ(rowWidget(last)->value().selectedUnitIDs.size(), 1u);
  keep(*root_, QStringLiteral("transcribe_timeline.png"));
  // At the default and the minimum window size the timeline's texts show whole and no row's
  // parts lie over each other.
  for (const QSize size : {QSize(1280, 860), QSize(1200, 800)}) {
    SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
    root_->resize(size);
    core::test::drainEvents();
    auto& card = view_->panels()->timelineCard();
    const QStringList clipped = test::clippedTexts(card);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
    const QStringList overlapping =
        test::overlappingChildren(card, QStringLiteral("TranscriptTimelineRow"));
    EXPECT_TRUE(overlapping.isEmpty()) << overlapping.join(QLatin1Char('\n')).toStdString();
  }

  const auto snapshot = view_->draftStore().draftSnapshot();
  const auto operations =
      TranscriptDraftExportBuilder::mediaEditOperations(vm.state().lastTranscript, snapshot);
  ASSERT_EQ(operations.size(), 2);
  const auto sourceLength =
      core::test::runTask(vm.transcriptAudioDuration(QUrl::fromLocalFile(wavPath_)));
  ASSERT_TRUE(sourceLength);
  core::test::runTask(vm.applyTranscriptEditsToMedia(
      operations, std::nullopt, TranscriptDraftExportBuilder::operationsKey(operations),
      TranscriptDraftExportBuilder::editedSegments(vm.state().lastTranscript, snapshot),
      std::nullopt));
  const auto& state = vm.state();
  ASSERT_TRUE(state.lastTranscriptCutMedia) << state.errorMessage.value_or("").toStdString();
  EXPECT_FALSE(state.errorCode);
  const auto cutLength =
      core::test::runTask(vm.transcriptAudioDuration(state.lastTranscriptCutMedia->audioURL));
  ASSERT_TRUE(cutLength);
  const double removed = removedSeconds(operations, *sourceLength);
  EXPECT_GT(removed, 0.1);
  EXPECT_NEAR(*sourceLength - *cutLength, removed, 0.1)
      << "source " << *sourceLength << " cut " << *cutLength;
}

TEST_F(TranscribeWorkspaceEngineTest, AnAdoptedSilenceIsClippedAndTheDraftIsSavedAndRestored) {
  auto& vm = controller_->viewModel();
  ASSERT_TRUE(writeTwoSentenceWav(wavPath_, 3));
  ASSERT_NO_FATAL_FAILURE(openAndTranscribe());
  const core::TranscriptResult transcript = *vm.state().lastTranscript;
  ASSERT_TRUE(transcript.transcriptionJobID);
  // The editor with its transcript, before anything is chosen on it: a change of language builds
  // the window's content anew with its screens' own choices afresh, so this is the picture the
  // language switch compares.
  keep(*root_, QStringLiteral("transcribe_transcript.png"));
  if (test::pictureSwitch() == test::PictureSwitch::language) return;

  // The engine finds the pause between the sentences; the timeline shows it as a silence row.
  core::test::runTask(vm.analyzeCurrentTranscriptSilence(std::nullopt, -42, 2000, 200));
  ASSERT_TRUE(vm.state().lastTranscriptSilenceSuggestions)
      << vm.state().transcriptSilenceSuggestionError.value_or("").toStdString();
  auto& model = view_->timelineModel();
  const auto silences = model.timelineSilenceSuggestions();
  ASSERT_EQ(silences.size(), 1);
  core::test::drainEvents();
  auto& list = view_->panels()->timelineCard().list();
  auto* row = qobject_cast<TranscriptTimelineSilenceRow*>(
      list.rowWidget(QStringLiteral("timeline:segment:silence:") + silences[0].id));
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->reasonText().isEmpty());

  // Adopting it records one timed cut; clip media cuts it and shows the cut chips.
  row->toggleButton()->click();
  core::test::drainEvents();
  const auto& timed = view_->draftStore().timedRemovalOperations();
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(timed.begin()->second.source, QStringLiteral("audio_silence_detection"));
  TranscribeFloatingExportBar* bar = nullptr;
  ASSERT_TRUE(core::test::spinUntil([&] {
    bar = root_->findChild<TranscribeFloatingExportBar*>();
    return bar != nullptr;
  }));
  // The bar opens once the window's scroller reaches the screen's end, as the user scrolls.
  auto* scroller = [&]() -> QScrollArea* {
    for (QWidget* up = view_->parentWidget(); up; up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) return area;
    }
    return nullptr;
  }();
  ASSERT_NE(scroller, nullptr);
  const auto scrollToEnd = [&] {
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    return core::test::spinUntil([&] { return bar->isExpanded(); });
  };
  ASSERT_TRUE(scrollToEnd());
  auto* clip = bar->chip(QStringLiteral("transcribe.export.clip_media"));
  ASSERT_TRUE(clip->options().isEnabled);
  clip->click();
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return bar->isCutMediaCurrent() && !vm.state().isApplyingTranscriptMediaSplice; },
      std::chrono::seconds(60)))
      << vm.state().errorMessage.value_or("").toStdString();
  EXPECT_TRUE(bar->chip(QStringLiteral("transcribe.export.cut_srt"))->isVisible());
  // The cut media may have begun to play: the picture shows it paused at its start, whenever
  // the cut came (the look switch compares two such pictures).
  if (vm.playbackSession().playbackState().isPlaying()) vm.pausePlayback();
  vm.seekPlayback(0);
  ASSERT_TRUE(core::test::spinUntil([&] {
    return !vm.playbackSession().playbackState().isPlaying() &&
           vm.playbackDisplay().currentTime() == 0;
  }));
  core::test::drainEvents();
  keep(*root_, QStringLiteral("transcribe_editor.png"));
  // Every chip of the bar is as wide as its icon and whole label, and the bar stays inside the
  // window, at the default and the minimum window size.
  for (const QSize size : {QSize(1280, 860), QSize(1200, 800)}) {
    root_->resize(size);
    core::test::drainEvents();
    ASSERT_TRUE(scrollToEnd());
    core::test::drainEvents();
    int shown = 0;
    for (const auto* chip : bar->findChildren<TranscriptExportChip*>()) {
      if (!chip->isVisible()) continue;
      ++shown;
      SCOPED_TRACE(chip->objectName().toStdString() + " at " + std::to_string(size.width()));
      EXPECT_GE(chip->width(), chip->sizeHint().width());
      EXPECT_EQ(chip->shownLabel(), chip->options().label);
      const QRect inWindow(chip->mapTo(root_.get(), QPoint(0, 0)), chip->size());
      EXPECT_TRUE(root_->rect().contains(inWindow));
    }
    // The four transcript chips, clip media and the four exports of the cut media.
    EXPECT_EQ(shown, 9);
  }
  root_->resize(1280, 860);

  // The draft reaches the engine and a fresh model restores it.
  core::test::runTask(view_->draftPersistence().flushNow());
  const auto saved =
      core::test::runTask(vm.fetchTranscriptionEditDraft(*transcript.transcriptionJobID));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->payload, view_->draftStore().persistedPayload());
  TranscribeWorkspaceDraftStore fresh;
  auto restored = TranscriptDraftPersistenceModel::live(vm, fresh);
  restored->syncActiveTranscript(transcript.transcriptionJobID, QStringLiteral("key"), true);
  ASSERT_TRUE(
      core::test::spinUntil([&] { return restored->restoredDraftTranscriptKey().has_value(); }));
  EXPECT_EQ(fresh.timedRemovalOperations(), view_->draftStore().timedRemovalOperations());

  // The fresh model saves first; the screen's, holding the older revision, recovers from the
  // engine's conflict and its draft wins.
  fresh.setMediaRemovalUnitIDs({4242});
  core::test::runTask(restored->flushNow());
  EXPECT_TRUE(restored->pendingFailedSaves().empty());
  view_->draftStore().setManuallyEditedSegmentIDs({transcript.segments.last().id});
  core::test::runTask(view_->draftPersistence().flushNow());
  EXPECT_TRUE(view_->draftPersistence().pendingFailedSaves().empty());
  const auto latest =
      core::test::runTask(vm.fetchTranscriptionEditDraft(*transcript.transcriptionJobID));
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->payload, view_->draftStore().persistedPayload());
  EXPECT_EQ(latest->revision,
            view_->draftPersistence().revisionsByJobID().at(*transcript.transcriptionJobID));

  // The next edit makes the edited media stale: the cut chips go.
  model.toggleTimelineRowRemoved(transcript.segments.first().id);
  core::test::drainEvents();
  EXPECT_FALSE(bar->isCutMediaCurrent());
  EXPECT_FALSE(bar->chip(QStringLiteral("transcribe.export.cut_srt"))->isVisible());
}

}  // namespace
}  // namespace ondara::app
