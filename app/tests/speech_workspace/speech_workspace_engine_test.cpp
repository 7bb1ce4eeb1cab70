// The speech workspace screen over the real engine, launched by the application's controller
// from a temporary checkout over fixture Qwen3-TTS snapshots: a text and Ctrl+Return give the
// live card and then the result card, whose play button starts playback; a long text in a
// preset voice comes back in segments; Cancel on the job road cancels the engine job, and on the
// direct and streamed roads drops the exchange at once; the segments sheet plays a result at its
// tempo; a segment regenerates directly; generate-all speaks every script block, and an edited
// block loses its playable audio.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/content_view/content_view.hpp"
#include "app/lifecycle/resident_controller.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/shell/modal_state.hpp"
#include "app/speech_workspace/segment_regeneration.hpp"
#include "app/speech_workspace/regeneration_sheet.hpp"
#include "app/speech_workspace/segments_sheet.hpp"
#include "app/speech_workspace/speech_result_card.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/audio/segment_merge.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "speech_inspector/kept_controls.hpp"
#include "speech_workspace/standing_outside.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/speech_engine_window.hpp"
#include "support/stored_setting.hpp"
#include "support/text_fit.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

class SpeechWorkspaceEngineTest : public ::testing::Test {
 protected:
  // The application's own window over the real engine with a qwen3-tts snapshot of `config`.
  void start(const QByteArray& config) {
    window_.addSnapshot(test::kQwenRepo, config);
    ASSERT_TRUE(window_.start());
    controller_ = &window_.controller();
    root_ = &window_.root();
    screen_ = &window_.screen();
  }

  void keep(QWidget& widget, const QString& name, std::function<void()> beforeGrab = {}) {
    window_.keep(widget, name, std::move(beforeGrab));
    // A change of language while shown builds the window's content again.
    screen_ = &window_.screen();
  }
  void typeAndPressControlReturn(const QString& text) { window_.typeAndPressControlReturn(text); }
  QWidget* cardFace() const {
    return screen_->findChild<QStackedWidget*>("speechGenerationCard")->currentWidget();
  }
  // The rows of the segments sheet that are shown.
  qsizetype visibleSegmentRows() const {
    qsizetype rows = 0;
    for (auto* row : screen_->findChildren<QWidget*>("speechSegmentRow")) rows += row->isVisible();
    return rows;
  }

  test::SpeechEngineWindow window_;
  ResidentAppController* controller_ = nullptr;
  ContentView* root_ = nullptr;
  SpeechWorkspaceScreen* screen_ = nullptr;
};

TEST_F(SpeechWorkspaceEngineTest, ControlReturnShowsTheLiveCardThenTheResultThatPlays) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000, "generate_delay_ms": 300})");
  auto& vm = controller_->viewModel();
  // The screen with its text, before anything is generated or chosen on it: a change of language
  // builds the window's content anew with its screens' own choices afresh (the inspector's tab
  // among them), so this is the picture the language switch compares.
  screen_->findChild<OndaraStableTextEditor*>("speechComposerEditor")
      ->setPlainText(QStringLiteral("The harbour lights glow."));
  keep(*root_, QStringLiteral("speech_screen.png"));
  if (test::pictureSwitch() == test::PictureSwitch::language) return;
  typeAndPressControlReturn(QStringLiteral("The harbour lights glow."));
  ASSERT_FALSE(vm.state().speechGenerationQueue.isEmpty())
      << vm.state().errorMessage.value_or("").toStdString();
  EXPECT_TRUE(core::test::spinUntil(
      [&] { return cardFace()->objectName() == QLatin1String("speechLiveFace"); }));
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return cardFace()->objectName() == QLatin1String("speechResultFace"); },
      std::chrono::seconds(60)))
      << vm.state().errorMessage.value_or("").toStdString();
  ASSERT_TRUE(vm.state().lastSpeechGeneration);
  keep(*root_, QStringLiteral("speech_result.png"));

  // Play toggles the shared player, whatever the autoplay left it doing.
  auto* play = screen_->findChild<QAbstractButton*>("speechPlayButton");
  const auto playing = [&] { return vm.playbackSession().playbackState().isPlaying(); };
  const bool before = playing();
  play->click();
  EXPECT_NE(playing(), before);
  EXPECT_EQ(play->text(), localizedString(playing() ? QStringLiteral("speech.action.pause")
                                                    : QStringLiteral("speech.action.play")));
  play->click();
  EXPECT_EQ(playing(), before);

  // The player bar while the result plays: title, time and the result's waveform.
  if (!playing()) play->click();
  ASSERT_TRUE(playing());
  EXPECT_TRUE(core::test::spinUntil(
      [&] { return !vm.playbackSession().playbackWaveformSamples().isEmpty(); }));
  EXPECT_TRUE(vm.playbackSession().currentPlaybackDuration() > 0);
  keep(*root_, QStringLiteral("playback.png"));
  play = screen_->findChild<QAbstractButton*>("speechPlayButton");

  // Paused from the player bar, the result offers play again.
  vm.pausePlayback();
  ASSERT_FALSE(playing());
  EXPECT_TRUE(core::test::spinUntil(
      [&] { return play->text() == localizedString(QStringLiteral("speech.action.play")); }));
}

// The window shrinks in one step from 900 to its least height while the single page shows a long
// text and its result: the screen's least height is the one its parts give (the mode bar, the
// composer at its least panel height, the results), before and after, within the screen's new
// height, and the page stands inside the screen.
TEST_F(SpeechWorkspaceEngineTest, TheWindowShrinksInOneStepToItsLeastHeightWithThePageInside) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000})");
  QString text;
  for (int i = 0; i < 60; ++i) text += QStringLiteral("The harbour lights glow over the water. ");
  typeAndPressControlReturn(text);
  ASSERT_TRUE(window_.waitForResultFace()) << window_.cardFace().toStdString();
  root_->resize(root_->width(), 900);
  ASSERT_EQ(root_->height(), 900);
  auto* page = screen_->findChild<QWidget*>("speechSinglePage");
  auto* modeBar = screen_->findChild<QWidget*>("speechModeControl");
  auto* results = screen_->findChild<SpeechResultCard*>();
  auto* generate = screen_->findChild<QWidget*>("speechGenerateButton");
  ASSERT_TRUE(page && modeBar && results && generate);
  // The mode bar, 16, the panel at 180 padded 18 around with 16 and the action row, 16, the
  // results and 10 below.
  const auto least = [&] {
    return modeBar->height() + 16 + (180 + 36 + 16 + generate->height()) + 16 +
           results->height() + 10;
  };
  ASSERT_TRUE(core::test::spinUntil([&] { return screen_->minimumSizeHint().height() == least(); }))
      << screen_->minimumSizeHint().height() << " against " << least();
  const int smallest = root_->minimumHeight();
  ASSERT_LT(smallest, 900);

  root_->resize(root_->width(), smallest);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  EXPECT_EQ(root_->height(), smallest);
  // The nested layouts of the page and the result card take more than one pass of the event
  // loop to follow the new height.
  EXPECT_TRUE(core::test::spinUntil([&] { return screen_->minimumSizeHint().height() == least(); }))
      << screen_->minimumSizeHint().height() << " against " << least();
  EXPECT_LE(least(), screen_->height());
  const int screenTop = screen_->mapTo(root_, QPoint(0, 0)).y();
  EXPECT_GE(screenTop, 0);
  EXPECT_LE(screenTop + screen_->height(), root_->height());
  ASSERT_TRUE(page->isVisible());
  EXPECT_EQ(test::standingOutside(*screen_, *page), QStringList());
}

TEST_F(SpeechWorkspaceEngineTest, CancelOnTheJobRoadCancelsTheEngineJob) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000, "generate_delay_ms": 20000})");
  auto& vm = controller_->viewModel();
  // A warmed model at speed 1.25 takes the job road without a streamed preview.
  vm.setSpeed(1.25);
  vm.warmedSpeechModelKeys.insert(core::AppViewModel::speechModelRuntimeKey(
      QStringLiteral("qwen3-tts"), vm.state().selectedModelVariantRef));
  typeAndPressControlReturn(QStringLiteral("This takes a long while."));
  ASSERT_TRUE(core::test::spinUntil([&] { return vm.currentSpeechJobID().has_value(); }));
  const QString jobID = *vm.currentSpeechJobID();
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return cardFace()->objectName() == QLatin1String("speechLiveFace"); }));
  screen_->findChild<QAbstractButton*>("speechCancelGeneration")->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return !vm.state().isGenerating; }));
  const core::JobResponse job = core::test::runTask(vm.sidecar()->getJobStatus(jobID));
  EXPECT_EQ(job.status, core::JobStatus::canceled);
  EXPECT_NE(cardFace()->objectName(), QLatin1String("speechLiveFace"));
}

// The engine's count of jobs that are queued, running or paused.
int activeEngineJobs(core::AppViewModel& vm) {
  core::URLSessionSidecarHTTPClient probe;
  const QUrl base = vm.sidecar()->baseURL();
  const core::HTTPResponse answer =
      core::test::runTask(probe.session()->send(core::client::makeRequest(
          base, "GET", QStringLiteral("v1/jobs/activity"), std::chrono::seconds(10))));
  const auto body = nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
  return body.is_object() ? body.value("active", -1) : -1;
}

// Cancel while the engine still generates: the exchange is dropped, the card and Generate are
// idle at once, and the engine's late end publishes nothing.
TEST_F(SpeechWorkspaceEngineTest, CancelOnTheDirectAndStreamedRoadsIsIdleAtOnce) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000, "generate_delay_ms": 4000})");
  auto& vm = controller_->viewModel();
  auto* generate = screen_->findChild<QAbstractButton*>("speechGenerateButton");
  ASSERT_NE(generate, nullptr);
  struct Road {
    const char* name;
    double speed;  // a cold model: 1.0 streams a preview, 1.25 goes direct
  };
  for (const Road& road : {Road{"direct", 1.25}, Road{"streamed", 1.0}}) {
    SCOPED_TRACE(road.name);
    ASSERT_TRUE(core::test::spinUntil([&] { return activeEngineJobs(vm) == 0; }));
    vm.setSpeed(road.speed);
    typeAndPressControlReturn(QStringLiteral("This takes a little while."));
    ASSERT_TRUE(core::test::spinUntil([&] { return activeEngineJobs(vm) > 0; }))
        << vm.state().errorMessage.value_or("").toStdString();
    ASSERT_TRUE(vm.state().isGenerating);
    EXPECT_FALSE(generate->isEnabled());

    core::test::runTask(vm.cancelSpeechGeneration());
    // Idle at once: only what the cancel queued is delivered, nothing of the engine's answer.
    core::test::drainEvents();
    EXPECT_FALSE(vm.state().isGenerating);
    EXPECT_TRUE(vm.state().speechGenerationQueue.isEmpty());
    EXPECT_FALSE(vm.currentSpeechJobID());
    EXPECT_NE(cardFace()->objectName(), QLatin1String("speechLiveFace"));
    EXPECT_TRUE(generate->isEnabled());

    // Once the engine is done with it, nothing of the cancelled generation shows up.
    ASSERT_TRUE(
        core::test::spinUntil([&] { return activeEngineJobs(vm) == 0; }, std::chrono::seconds(60)));
    // Nothing may arrive: the engine's late end is given a fixed time to show if it did.
    QTest::qWait(500);
    EXPECT_FALSE(vm.state().lastSpeechGeneration);
    EXPECT_FALSE(vm.state().isGenerating);
    EXPECT_TRUE(vm.state().speechGenerationQueue.isEmpty());
  }
}

// Past the engine's chunk limit: spoken as several segments.
const QString kLongText = QStringLiteral(
    "The first sentence of a long text runs on for quite a while so that it fills most of one "
    "chunk. The second sentence is just as long and keeps going until the chunk limit is "
    "near. A third sentence finally pushes the text past two hundred characters in all.");

TEST_F(SpeechWorkspaceEngineTest, ThePresetVoiceOfTheCustomVoiceModelSpeaksALongTextInSegments) {
  window_.addSnapshot(test::kQwenCustomVoiceRepo,
                      R"({"family": "qwen3_tts", "sample_rate": 24000})");
  start(R"({"family": "qwen3_tts", "sample_rate": 24000})");
  auto& vm = controller_->viewModel();
  vm.selectModel(QStringLiteral("qwen3-tts-custom-voice"));
  ASSERT_TRUE(vm.selectedModelVariantIsAvailable());
  // The model's preset voice as the engine lists it.
  std::optional<core::VoiceAsset> preset;
  for (const auto& asset : vm.state().voiceAssets) {
    if (asset.sourceType() == core::VoiceSourceType::preset &&
        asset.compatibleModelIDs().contains(QStringLiteral("qwen3-tts-custom-voice"))) {
      preset = asset;
    }
  }
  ASSERT_TRUE(preset) << "GET /voices lists no preset of the custom-voice model";
  vm.selectVoiceAsset(preset->id());
  typeAndPressControlReturn(kLongText);
  ASSERT_TRUE(window_.waitForResultFace()) << vm.state().errorMessage.value_or("").toStdString();
  const auto& segments = vm.state().lastSpeechSegments;
  ASSERT_TRUE(segments);
  ASSERT_GE(segments->items.size(), 2);
  for (const auto& item : segments->items) {
    ASSERT_TRUE(item.request) << item.id.toStdString();
    EXPECT_EQ(item.request->model, QStringLiteral("qwen3-tts-custom-voice"));
    EXPECT_EQ(item.request->voice, preset->runtimeVoiceID());
  }

  auto* viewSegments = screen_->findChild<QAbstractButton*>("speechViewSegmentsButton");
  ASSERT_TRUE(viewSegments->isVisible());
  viewSegments->click();
  ASSERT_TRUE(screen_->modalState().showingSpeechSegments());
  EXPECT_TRUE(core::test::spinUntil([&] { return visibleSegmentRows() == segments->items.size(); }))
      << visibleSegmentRows() << " rows shown";
}

TEST_F(SpeechWorkspaceEngineTest, ASegmentRegeneratesDirectlyAndConfirmReplacesItsRow) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000})");
  auto& vm = controller_->viewModel();
  vm.setSpeed(1.25);
  typeAndPressControlReturn(kLongText);
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return cardFace()->objectName() == QLatin1String("speechResultFace"); },
      std::chrono::seconds(60)))
      << vm.state().errorMessage.value_or("").toStdString();
  // qwen3-tts has an app-side tempo: the engine spoke every segment at 1.0, the result keeps 1.25
  // and the app rendered the tempo of the merged audio.
  ASSERT_TRUE(vm.state().lastSpeechGeneration);
  const core::SpeechResult spoken = *vm.state().lastSpeechGeneration;
  EXPECT_EQ(spoken.generationSpeed, 1.25);
  ASSERT_TRUE(vm.state().lastSpeechSegments);
  const core::JobResponse spokenJob =
      core::test::runTask(vm.sidecar()->getJobStatus(vm.state().lastSpeechSegments->jobID));
  ASSERT_TRUE(spokenJob.result && spokenJob.result->items);
  for (const auto& item : *spokenJob.result->items) {
    ASSERT_TRUE(item.request) << item.id.toStdString();
    EXPECT_EQ(item.request->speed, 1.0) << item.id.toStdString();
  }
  const QString merged = spoken.audioURL.toLocalFile();
  const qint64 frames = core::test::soundFrames(merged);
  ASSERT_GT(frames, 0) << merged.toStdString();
  const qint64 rendered = core::test::appTempoRenderFrames(merged, 1.25);
  ASSERT_GT(rendered, 0) << "the app made no tempo render of " << merged.toStdString();
  EXPECT_NEAR(static_cast<double>(rendered), frames / 1.25, frames * 0.05)
      << rendered << " rendered frames of " << frames;

  auto* viewSegments = screen_->findChild<QAbstractButton*>("speechViewSegmentsButton");
  ASSERT_TRUE(viewSegments->isVisible());
  viewSegments->click();
  ASSERT_TRUE(screen_->modalState().showingSpeechSegments());
  const auto segments = *screen_->segmentRegeneration().segmentsSheetResult();
  ASSERT_GE(segments.items.size(), 2);
  EXPECT_TRUE(core::test::spinUntil([&] { return visibleSegmentRows() == segments.items.size(); }))
      << visibleSegmentRows() << " rows shown";
  screen_->segmentRegeneration().toggleSegmentExpansion(segments.items[0].id);
  auto* sheet = screen_->findChild<SegmentsSheet*>();
  ASSERT_NE(sheet, nullptr);
  // The expanded segment pushes the next one down: the rows built before it are gone from view
  // and no row paints over another.
  core::test::drainEvents();
  EXPECT_EQ(visibleSegmentRows(), segments.items.size());
  EXPECT_EQ(test::overlappingChildren(*sheet, QStringLiteral("speechSegmentsList")), QStringList());
  keep(*sheet, QStringLiteral("speech_segments.png"));
  // Its actions are the kit's pills, not stock push buttons.
  EXPECT_TRUE(sheet->findChildren<QPushButton*>().isEmpty());

  // Segment 2, asked with the language on automatic: the catalogue lists no automatic choice for
  // the model, so the draft takes its first language; the direct road, no job, nothing kept.
  screen_->segmentRegeneration().prepareSegmentRegeneration(segments.items[1], 2);
  ASSERT_TRUE(screen_->segmentRegeneration().segmentRegenerationDraft());
  auto draft = *screen_->segmentRegeneration().segmentRegenerationDraft();
  EXPECT_EQ(draft.language, "English");
  draft.text = QStringLiteral("A fresh second segment.");
  screen_->segmentRegeneration().regenerateSegment(draft);
  ASSERT_TRUE(
      core::test::spinUntil([&] { return !screen_->segmentRegeneration().isRegeneratingSegment(); },
                            std::chrono::seconds(60)));
  ASSERT_TRUE(screen_->segmentRegeneration().regeneratedSegmentResult())
      << screen_->segmentRegeneration().segmentRegenerationError().value_or("").toStdString();
  const auto result = *screen_->segmentRegeneration().regeneratedSegmentResult();
  EXPECT_FALSE(result.speechJobID);
  const QString file = result.artifact.path.value_or(result.audioURL.toLocalFile());
  EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  // The engine names the artifact at random: both pictures show one fixed name.
  const QString artifactID = result.artifact.id.value_or(QString());
  keep(sheet->regenerationSheet(), QStringLiteral("segment_regeneration.png"), [&] {
    if (artifactID.isEmpty()) return;
    for (auto* label : sheet->regenerationSheet().findChildren<QLabel*>()) {
      if (label->text().contains(artifactID)) {
        label->setText(label->text().replace(artifactID, QStringLiteral("art_0123456789abcdef")));
      }
    }
  });
  const bool unkept = core::audio::isRemovableSpeechTemporaryAudio(file);
  EXPECT_TRUE(unkept) << "the engine's unkept result lies in the temporary folder: "
                      << file.toStdString();

  screen_->segmentRegeneration().confirmSegmentRegeneration();
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return !screen_->segmentRegeneration().segmentRegenerationDraft().has_value(); },
      std::chrono::seconds(30)))
      << screen_->segmentRegeneration().segmentRegenerationError().value_or("").toStdString();
  const auto shown = *screen_->segmentRegeneration().segmentsSheetResult();
  ASSERT_EQ(shown.items.size(), segments.items.size());
  ASSERT_TRUE(shown.items[1].request);
  EXPECT_EQ(shown.items[1].request->input, QStringLiteral("A fresh second segment."));
  EXPECT_TRUE(screen_->segmentRegeneration().expandedSegmentIDs().contains(segments.items[1].id));
  // An unkept temporary result is deleted once the history holds the replacement.
  EXPECT_TRUE(core::test::spinUntil([&] { return !QFileInfo::exists(file); },
                                    std::chrono::seconds(30)));
}

TEST_F(SpeechWorkspaceEngineTest, TheSegmentsSheetPlaysTheResultAtTheTempoItWasAskedAt) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000})");
  auto& vm = controller_->viewModel();
  vm.setSpeed(1.25);
  typeAndPressControlReturn(kLongText);
  ASSERT_TRUE(window_.waitForResultFace()) << vm.state().errorMessage.value_or("").toStdString();
  ASSERT_TRUE(vm.state().lastSpeechGeneration && vm.state().lastSpeechSegments);
  const QString merged = vm.state().lastSpeechGeneration->audioURL.toLocalFile();
  const qint64 frames = core::test::soundFrames(merged);
  ASSERT_GT(frames, 0) << merged.toStdString();
  // The generation's own road rendered the tempo once.
  ASSERT_GT(core::test::appTempoRenderFrames(merged, 1.25), 0);

  // The raw file plays in between, so the sheet loads the result again.
  vm.toggleAudioArtifact(merged, QStringLiteral("raw"), false);
  vm.stopPlayback();
  screen_->findChild<QAbstractButton*>("speechViewSegmentsButton")->click();
  ASSERT_TRUE(screen_->modalState().showingSpeechSegments());
  // The second segment's row, once the sheet shows it.
  ASSERT_GE(vm.state().lastSpeechSegments->items.size(), 2);
  const core::SpeechSegmentResultItem second = vm.state().lastSpeechSegments->items.at(1);
  ASSERT_TRUE(second.playbackRange);
  QAbstractButton* rowPlay = nullptr;
  ASSERT_TRUE(core::test::spinUntil([&] {
    for (auto* row : screen_->findChildren<QWidget*>("speechSegmentRow")) {
      if (row->isVisible() && row->property("segmentID").toString() == second.id) {
        rowPlay = row->findChild<QAbstractButton*>("speechSegmentRowPlay");
      }
    }
    return rowPlay != nullptr;
  }));
  rowPlay->click();
  ASSERT_TRUE(vm.playbackSession().playbackState().isPlaying());
  EXPECT_EQ(vm.playbackSession().currentPlaybackSource(), core::PlaybackSource::speechGeneration);
  // The loaded file is the tempo render, the source's length over 1.25, and the segment starts
  // at its place in the render.
  const double expected = static_cast<double>(frames) / 24000 / 1.25;
  EXPECT_NEAR(vm.playbackService().duration(), expected, expected * 0.05);
  const double start = second.playbackRange->startSeconds / 1.25;
  EXPECT_NEAR(vm.playbackService().currentPlaybackTime(), start, 0.05 + start * 0.05);
}

// A change of look while the segments sheet is open restyles its rows in place: every button
// stays the same object, the list keeps its scroll position, and the rows take the new tones.
TEST_F(SpeechWorkspaceEngineTest, TheSegmentsSheetKeepsItsRowsThroughAChangeOfLook) {
  test::StoredAppearance light(AppAppearanceMode::light);
  start(R"({"family": "qwen3_tts", "sample_rate": 24000})");
  auto& vm = controller_->viewModel();
  typeAndPressControlReturn(kLongText);
  ASSERT_TRUE(window_.waitForResultFace()) << vm.state().errorMessage.value_or("").toStdString();
  screen_->findChild<QAbstractButton*>("speechViewSegmentsButton")->click();
  ASSERT_TRUE(screen_->modalState().showingSpeechSegments());
  const auto segments = *screen_->segmentRegeneration().segmentsSheetResult();
  ASSERT_GE(segments.items.size(), 2);
  // The first row open, so the list is taller than the sheet.
  screen_->segmentRegeneration().toggleSegmentExpansion(segments.items[0].id);
  core::test::drainEvents();
  auto* sheet = screen_->findChild<SegmentsSheet*>();
  ASSERT_NE(sheet, nullptr);
  sheet->resize(sheet->width(), 360);
  core::test::drainEvents();
  const test::KeptControls kept(*sheet, *sheet->findChild<QScrollArea*>()->verticalScrollBar());

  // Under a switch of pictures the looks are the other way round: the check takes the new one.
  const ColorScheme before = currentColorScheme();
  test::StoredAppearance dark(AppAppearanceMode::dark);
  ASSERT_NE(currentColorScheme(), before);
  kept.expectKept();
  auto* summary = sheet->findChild<QLabel*>("speechSegmentSummary");
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->palette().color(QPalette::WindowText),
            tones::secondaryText(currentColorScheme()));
}

TEST_F(SpeechWorkspaceEngineTest, GenerateAllSpeaksEveryScriptBlockInOneSegmentsJob) {
  start(R"({"family": "qwen3_tts", "sample_rate": 24000})");
  auto& vm = controller_->viewModel();
  screen_->findChild<QAbstractButton*>("speechMode.script")->click();
  vm.addSpeechScriptSpeaker();
  ASSERT_EQ(vm.state().speechScriptBlocks.size(), 1);
  const QString first = vm.state().speechScriptBlocks[0].id;
  vm.setSpeechScriptBlockText(first, QStringLiteral("The narrator opens the scene."));
  vm.addSpeechScriptBlock(first);
  const QString second = vm.state().speechScriptBlocks[1].id;
  vm.setSpeechScriptBlockText(second, QStringLiteral("A second voice answers."));
  vm.setSpeechScriptBlockSpeaker(second, vm.state().speechScriptSpeakers[1].id);

  auto* generate = screen_->findChild<QAbstractButton*>("speechScriptGenerate");
  ASSERT_TRUE(generate->isEnabled()) << vm.state().errorMessage.value_or("").toStdString();
  generate->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return vm.state().isGeneratingSpeechSegments; }));
  ASSERT_TRUE(core::test::spinUntil([&] { return !vm.state().isGeneratingSpeechSegments; },
                                    std::chrono::seconds(60)));
  const auto& segments = vm.state().lastSpeechSegments;
  ASSERT_TRUE(segments) << vm.state().errorMessage.value_or("").toStdString();
  EXPECT_TRUE(core::AppViewModel::speechSegmentsAreScriptBlocks(segments));
  ASSERT_EQ(segments->items.size(), 2);
  const core::JobResponse job = core::test::runTask(vm.sidecar()->getJobStatus(segments->jobID));
  EXPECT_EQ(job.status, core::JobStatus::completed);
  // Each block has its own segment to play.
  for (const auto& block : vm.state().speechScriptBlocks) {
    EXPECT_TRUE(vm.playableSpeechScriptSegment(block.id)) << block.id.toStdString();
  }
  EXPECT_FALSE(vm.speechScriptNeedsFullGenerate());
  keep(*root_, QStringLiteral("speech_script.png"));

  // An edit since the generation leaves that block without playable audio.
  EXPECT_FALSE(vm.speechScriptHasUnsyncedChangesSinceLastGenerate());
  vm.setSpeechScriptBlockText(second, QStringLiteral("A second voice answers at last."));
  EXPECT_TRUE(vm.speechScriptHasUnsyncedChangesSinceLastGenerate());
  EXPECT_FALSE(vm.playableSpeechScriptSegment(second));
  EXPECT_TRUE(vm.playableSpeechScriptSegment(first));
  EXPECT_TRUE(vm.speechScriptNeedsFullGenerate());
  core::test::drainEvents();
  keep(*root_, QStringLiteral("speech_script_edited.png"));

  // A preview of the edited block splices its new audio into the same result and rebuilds the
  // merged file as a draft in the temporary folder.
  const QString jobID = segments->jobID;
  core::test::runTask(vm.generateSpeechScriptBlockPreview(second));
  ASSERT_TRUE(vm.state().lastSpeechSegments);
  const core::SpeechSegmentResult previewed = *vm.state().lastSpeechSegments;
  EXPECT_EQ(previewed.jobID, jobID);
  ASSERT_TRUE(vm.playableSpeechScriptSegment(second))
      << vm.state().errorMessage.value_or("").toStdString();
  ASSERT_TRUE(previewed.mergedArtifact && previewed.mergedArtifact->path);
  EXPECT_TRUE(core::audio::isRemovableSpeechTemporaryAudio(*previewed.mergedArtifact->path));
  EXPECT_FALSE(vm.speechScriptDraftArtifacts().isEmpty());

  // Regenerating the first block replaces only its segment.
  const auto firstBefore = vm.playableSpeechScriptSegment(first);
  const auto secondBefore = vm.playableSpeechScriptSegment(second);
  ASSERT_TRUE(firstBefore && secondBefore);
  core::test::runTask(vm.regenerateSpeechScriptBlock(first));
  const auto firstAfter = vm.playableSpeechScriptSegment(first);
  const auto secondAfter = vm.playableSpeechScriptSegment(second);
  ASSERT_TRUE(firstAfter && secondAfter) << vm.state().errorMessage.value_or("").toStdString();
  EXPECT_NE(firstAfter->artifact->path, firstBefore->artifact->path);
  EXPECT_EQ(secondAfter->artifact->path, secondBefore->artifact->path);
  EXPECT_FALSE(vm.state().isGenerating);

  // Sending one keyed request twice, as a recovery does, finds the job of the first sending.
  const core::SpeechSegmentsRequest keyed(
      vm.state().selectedModelID, {}, vm.state().selectedVoiceID, {},
      vm.speechScriptSegmentDraftItems(), 0, false, {}, {}, 1.0, {}, {}, {}, {}, {}, {}, {}, {}, {},
      true, QStringLiteral("script_RECOVERY-KEY"));
  const auto snapshot = vm.currentSpeechGenerationRequestSnapshot(vm.speechScriptFullText(),
                                                                  vm.speechScriptFullText());
  QStringList jobIDs;
  for (int sending = 0; sending < 2; ++sending) {
    core::test::runTask(
        vm.executeSpeechScriptGeneration(keyed, snapshot, std::nullopt, std::nullopt, false));
    const auto& queued = vm.state().speechGenerationQueue.first();
    EXPECT_EQ(queued.status, core::SpeechGenerationQueueStatus::completed)
        << queued.errorMessage.value_or("").toStdString();
    jobIDs.append(queued.jobID.value_or(QString()));
  }
  EXPECT_FALSE(jobIDs[0].isEmpty());
  EXPECT_EQ(jobIDs[0], jobIDs[1]);
}

}  // namespace
}  // namespace ondara::app
