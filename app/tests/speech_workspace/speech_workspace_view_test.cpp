// The speech workspace screen offscreen, over the view model of the scripted engine, with its
// view-model calls recorded.
#include <gtest/gtest.h>

#include <QMenu>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/shell/modal_state.hpp"
#include "app/speech_workspace/processed_preview.hpp"
#include "app/speech_workspace/segment_regeneration.hpp"
#include "app/speech_workspace/segment_sheet_controls.hpp"
#include "app/speech_workspace/regeneration_sheet.hpp"
#include "app/speech_workspace/segments_sheet.hpp"
#include "app/speech_workspace/speech_composer.hpp"
#include "app/speech_workspace/speech_flow_layout.hpp"
#include "app/speech_workspace/speech_instructions_panel.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/speech_workspace/speech_result_card.hpp"
#include "app/speech_workspace/speech_script_panel.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/lang/language_metadata.hpp"
#include "speech_workspace/standing_outside.hpp"
#include "support/model_options.hpp"
#include "support/stored_setting.hpp"
#include "support/update_stream.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::SidecarPhase;

class SpeechWorkspaceScreenTest : public ::testing::Test {
 protected:
  SpeechWorkspaceScreenTest() {
    actions_.speechModeDidChange = [this](SpeechMode mode) { modeReports_.append(mode); };
    actions_.presentNotice = [this](const QString& message, OndaraAppNotice::Style,
                                    std::optional<double>) { notices_.append(message); };
    services_ = SpeechWorkspaceServices::of(fixture_.viewModel());
    services_.selectedModelIsAvailable = [this] { return modelAvailable_; };
    services_.selectedModelSupportsInstructions = [] { return false; };
    services_.submitCurrentSpeechGenerationToQueue = [this] { ++submissions_; };
    services_.generateSegmentRegeneration =
        [this](core::SpeechGenerationRequestSnapshot request, core::SpeechTextCleanupBody, bool,
               core::CancelToken) -> QCoro::Task<core::SpeechResult> {
      // Runs are numbered from 1; a held run answers once released, whether cancelled or not,
      // as an engine that does not stop at once.
      requests_.append(request);
      const int run = static_cast<int>(requests_.size());
      while (heldRuns_.contains(run)) co_await fixture_.clock().sleep(std::chrono::milliseconds(10));
      answeredRuns_.append(run);
      if (failingRuns_.contains(run)) throw std::runtime_error("The engine stopped the run");
      auto result = regenerationResult_;
      result.requestID = QStringLiteral("run-%1").arg(run);
      co_return result;
    };
  }

  void build() {
    screen_ =
        std::make_unique<SpeechWorkspaceScreen>(fixture_.viewModel(), modal_, actions_, services_);
    screen_->resize(1000, 900);
    screen_->show();
  }

  void editState(const std::function<void(core::SidecarDisplayState&)>& edit) {
    auto state = fixture_.viewModel().state();
    edit(state);
    fixture_.viewModel().setState(state);
  }

  template <typename T = QAbstractButton>
  T* child(const char* name) const {
    return screen_->findChild<T*>(QString::fromLatin1(name));
  }

  // A temporary "speech-" file the way the engine leaves unkept results.
  QString temporaryResultFile() {
    const QString path =
        QDir(*core::client::temporaryAudioFolder()).filePath("speech-temp-regenerated.wav");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    return path;
  }

  core::SpeechSegmentResult twoSegments() const {
    core::SpeechSegmentResult segments("job-1", {}, 2, 2, 0, {}, {}, {}, {}, {});
    for (const char* id : {"seg_0001", "seg_0002"}) {
      core::SpeechSegmentResultItem item(id, "completed", {}, {}, {}, {}, {}, {});
      core::SpeechSegmentItemRequestSnapshot request("qwen3-tts", {}, {}, {}, {}, {},
                                                     QStringLiteral("Text of ") + id, {}, {}, {},
                                                     {}, {}, {}, {}, {}, {}, {}, {}, {});
      item.request = request;
      segments.items.append(item);
    }
    return segments;
  }

  // A script of one block with text whose speaker takes the "default" voice of the selected
  // model, shown in script mode.
  void makeScriptGeneratable() {
    auto model = test::taskOption("qwen3-tts", core::ModelLibraryTask::speech);
    model.status = core::ModelStatus::available;
    editState([&](auto& state) {
      state.phase = SidecarPhase::running;
      state.models.push_back(model);
      state.selectedModelID = model.id;
    });
    auto& vm = fixture_.viewModel();
    vm.setSpeechScriptMultiBlockMode(true);
    editState([](auto& state) {
      for (auto& speaker : state.speechScriptSpeakers) speaker.voiceID = "default";
    });
    vm.setSpeechScriptBlockText(vm.state().speechScriptBlocks.first().id, "Hello there");
    screen_->selectSpeechMode(SpeechMode::script);
  }

  test::UiFixture fixture_;
  ModalPresentationState modal_;
  WorkspaceActions actions_;
  SpeechWorkspaceServices services_;
  std::unique_ptr<SpeechWorkspaceScreen> screen_;
  QList<SpeechMode> modeReports_;
  QStringList notices_;
  int submissions_ = 0;
  bool modelAvailable_ = true;
  QList<core::SpeechGenerationRequestSnapshot> requests_;
  core::SpeechResult regenerationResult_{QUrl(), {}, {}, {}, {}, {}, core::ArtifactSnapshot{}, {}};
  QSet<int> heldRuns_;
  QSet<int> failingRuns_;
  QList<int> answeredRuns_;

  // The regeneration sheet of the first segment, with a draft the Regenerate button can run.
  void openRegenerationSheet() {
    screen_->presentGeneratedSegments(twoSegments());
    auto& regeneration = screen_->segmentRegeneration();
    regeneration.prepareSegmentRegeneration(twoSegments().items[0], 1);
    auto draft = *regeneration.segmentRegenerationDraft();
    draft.voiceAssetID = "voice";
    regeneration.setSegmentRegenerationDraft(draft);
  }

  // Lets a held run answer and waits until it has.
  void releaseRun(int run) {
    heldRuns_.remove(run);
    ASSERT_TRUE(fixture_.settle([&] {
      fixture_.advance(std::chrono::milliseconds(20));
      return answeredRuns_.contains(run);
    }));
    fixture_.spin();
  }

  // The shown widget of that name: a rebuilt form's old widgets are hidden until they go.
  template <typename T = QWidget>
  T* shownChild(const char* name) const {
    for (auto* widget : screen_->findChildren<T*>(QString::fromLatin1(name))) {
      if (!widget->isHidden()) return widget;
    }
    return nullptr;
  }
  QWidget* regenerationResultPanel() const {
    return shownChild("speechRegenerationResultPanel");
  }
};

TEST_F(SpeechWorkspaceScreenTest, GenerateAnalyseClearAndGenerateAllFollowPhaseAndBusyFlags) {
  build();
  editState([](auto& state) { state.inputText = "Hello there"; });
  fixture_.viewModel().setSpeechScriptMultiBlockMode(true);
  const QString block = fixture_.viewModel().state().speechScriptBlocks.first().id;
  fixture_.viewModel().setSpeechScriptBlockText(block, "Some script text");
  fixture_.viewModel().setSpeechScriptMultiBlockMode(false);
  ASSERT_EQ(screen_->composerInputText(), "Hello there");

  for (auto phase :
       {SidecarPhase::stopped, SidecarPhase::starting, SidecarPhase::running,
        SidecarPhase::connectedExternal, SidecarPhase::unavailable, SidecarPhase::exited}) {
    for (int busy = -1; busy < 3; ++busy) {
      SCOPED_TRACE(testing::Message() << "phase " << static_cast<int>(phase) << " busy " << busy);
      editState([&](auto& state) {
        state.phase = phase;
        state.isGenerating = busy == 0;
        state.isGeneratingSpeechSegments = busy == 1;
        state.isAnalyzingSpeechScript = busy == 2;
      });
      const bool usable =
          phase == SidecarPhase::running || phase == SidecarPhase::connectedExternal;
      const bool generating = busy == 0 || busy == 1;
      const bool anyBusy = busy >= 0;
      screen_->selectSpeechMode(SpeechMode::single);
      EXPECT_EQ(child("speechGenerateButton")->isEnabled(), usable && !generating);
      screen_->selectSpeechMode(SpeechMode::script);
      EXPECT_EQ(child("speechScriptAnalyze")->isEnabled(), usable && !anyBusy);
      EXPECT_EQ(child("speechScriptClear")->isEnabled(), busy != 1 && busy != 2);
      // The script's speakers have no voice the (absent) model can use.
      EXPECT_FALSE(child("speechScriptGenerate")->isEnabled());
    }
  }
}

TEST_F(SpeechWorkspaceScreenTest, ModeOverrideTellsTheShellTwicePerPress) {
  build();
  ASSERT_EQ(modeReports_, QList<SpeechMode>{SpeechMode::single});
  modeReports_.clear();
  child("speechMode.script")->click();
  EXPECT_EQ(modeReports_, (QList<SpeechMode>{SpeechMode::script, SpeechMode::script}));
  EXPECT_TRUE(fixture_.viewModel().state().speechScriptIsMultiBlockMode);
  EXPECT_EQ(screen_->selectedSpeechModeOverride(), SpeechMode::script);

  modeReports_.clear();
  child("speechMode.single")->click();
  EXPECT_EQ(modeReports_, (QList<SpeechMode>{SpeechMode::single, SpeechMode::single}));
  // The override holds against the view model's mode.
  fixture_.viewModel().setSpeechScriptMultiBlockMode(true);
  EXPECT_EQ(screen_->effectiveSpeechMode(), SpeechMode::single);

  // Pressing the shown mode again repeats the press but not the change.
  modeReports_.clear();
  child("speechMode.single")->click();
  EXPECT_EQ(modeReports_, QList<SpeechMode>{SpeechMode::single});
  EXPECT_FALSE(child("speechAudiobookSettingsToggle")->isVisible());
  child("speechMode.audiobook")->click();
  EXPECT_TRUE(child("speechAudiobookSettingsToggle")->isVisible());
  EXPECT_FALSE(fixture_.viewModel().state().speechScriptIsMultiBlockMode);
}

// The script panel reaches the bottom edge; the single and audiobook pages keep 10 below.
// The screen frames only the single and audiobook modes with 10 below; the script panel keeps
// its own 10 below its frame.
TEST_F(SpeechWorkspaceScreenTest, OnlyTheScriptModeTakesNoBottomPadding) {
  build();
  const struct {
    const char* button;
    int bottom;
  } cases[] = {{"speechMode.script", 0}, {"speechMode.audiobook", 10}, {"speechMode.single", 10}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.button);
    child(entry.button)->click();
    EXPECT_EQ(screen_->layout()->contentsMargins().bottom(), entry.bottom);
  }
  child("speechMode.script")->click();
  fixture_.spin();
  auto* page = child<QWidget>("speechScriptPage");
  auto* panel = child<QWidget>("speechScriptPanel");
  ASSERT_NE(page, nullptr);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->parentWidget(), page);
  EXPECT_EQ(page->height() - panel->geometry().bottom() - 1, 10);
}

// The settings toggle of the audiobook mode stands in the mode bar as tall as the mode buttons.
TEST_F(SpeechWorkspaceScreenTest, AudiobookSettingsToggleMatchesTheModeButtons) {
  build();
  child("speechMode.audiobook")->click();
  auto* toggle = child("speechAudiobookSettingsToggle");
  auto* mode = child("speechMode.audiobook");
  ASSERT_TRUE(toggle->isVisible());
  EXPECT_EQ(toggle->sizeHint().height(), mode->sizeHint().height());
  EXPECT_EQ(toggle->font().weight(), mode->font().weight());
}

// The live face shows its glyph tile, the accent capsule and each fact as a tag of its own.
TEST_F(SpeechWorkspaceScreenTest, LiveFaceShowsTheCapsuleAndOneTagPerFact) {
  build();
  editState([](auto& state) {
    state.isGenerating = true;
    state.speechGenerationStartedAt = QDateTime::currentDateTimeUtc().addSecs(-75);
  });
  auto* card = screen_->findChild<QStackedWidget*>("speechGenerationCard");
  ASSERT_EQ(card->currentWidget()->objectName(), QLatin1String("speechLiveFace"));
  ASSERT_TRUE(screen_->findChild<QWidget*>("speechLiveTile"));
  EXPECT_TRUE(
      screen_->findChild<QWidget*>("speechLiveTile")->findChild<OndaraAnimatedWaveformGlyph*>());
  EXPECT_EQ(child<QLabel>("speechLiveCapsule")->text(),
            localizedString(QStringLiteral("speech.action.generating")));
  EXPECT_TRUE(child<QLabel>("speechLiveTag0")->text().startsWith(QStringLiteral("01:1")));
  EXPECT_FALSE(child<QLabel>("speechLiveTag0")->isHidden());
  EXPECT_TRUE(child<QLabel>("speechLiveTag1")->isHidden());
  // The jobs button above the card is a plain text button, not a pill.
  EXPECT_FALSE(qobject_cast<PillButton*>(child("speechOpenJobsButton")));
}

// The capsule's dot keeps the scale of its schedule's dates: the quarter-second ticks of the
// elapsed time between them draw it no differently.
TEST_F(SpeechWorkspaceScreenTest, LiveDotKeepsItsScaleBetweenCapsuleDates) {
  build();
  editState([](auto& state) {
    state.isGenerating = true;
    state.speechGenerationStartedAt = QDateTime::currentDateTimeUtc();
  });
  auto* dot = child<QLabel>("speechLiveDot");
  const QImage first = dot->pixmap().toImage();
  ASSERT_FALSE(first.isNull());
  for (int i = 0; i < 4; ++i) {
    // A fixed wait: several meta ticks must pass, and none may change the dot.
    QTest::qWait(260);
    EXPECT_EQ(dot->pixmap().toImage(), first) << "after " << (i + 1) * 260 << " ms";
  }
}

// The failed-segment notice takes the orange of the appearance shown, also after a switch.
TEST(SpeechResultCardLook, FailedNoticeOrangeFollowsTheAppearance) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  QApplication::processEvents();
  SpeechResultCard card({}, nullptr);
  auto* notice = card.findChild<QLabel*>(QStringLiteral("speechResultNotice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->palette().color(QPalette::WindowText), QColor(255, 149, 0));
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  QApplication::processEvents();
  ASSERT_EQ(AppearanceContext::shared().scheme(), ColorScheme::dark);
  EXPECT_EQ(notice->palette().color(QPalette::WindowText), QColor(255, 159, 10));
}

TEST_F(SpeechWorkspaceScreenTest, ComposerFollowsTheViewModelExceptWhileEditing) {
  build();
  editState([](auto& state) { state.inputText = "From the model"; });
  EXPECT_EQ(screen_->composerInputText(), "From the model");

  auto* editor = child<OndaraStableTextEditor>("speechComposerEditor");
  QFocusEvent focusIn(QEvent::FocusIn);
  QCoreApplication::sendEvent(editor, &focusIn);
  // The focus alone is no editing; the first change is.
  EXPECT_FALSE(screen_->composerInputIsEditing());
  QTextCursor end = editor->textCursor();
  end.movePosition(QTextCursor::End);
  editor->setTextCursor(end);
  editor->insertPlainText(QStringLiteral("!"));
  ASSERT_TRUE(screen_->composerInputIsEditing());
  EXPECT_EQ(fixture_.viewModel().state().inputText, "From the model!");
  editState([](auto& state) { state.inputText = ""; });
  EXPECT_EQ(screen_->composerInputText(), "From the model!");
  editState([](auto& state) {
    state.isGenerating = true;
    state.inputText = "Replaced";
  });
  EXPECT_EQ(screen_->composerInputText(), "From the model!");
  editState([](auto& state) {
    state.isGenerating = false;
    state.inputText = "Replaced again";
  });
  EXPECT_EQ(screen_->composerInputText(), "Replaced again");

  // Typing hands the whole text to the view model at once.
  editor->setPlainText("Typed");
  EXPECT_EQ(fixture_.viewModel().state().inputText, "Typed");
}

TEST_F(SpeechWorkspaceScreenTest, EveryRequestForMissingInstructionsShowsTheNotice) {
  build();
  ASSERT_EQ(screen_->instructionsComposerKind(), SpeechInstructionsComposerKind::none);
  child("speechInstructionsToggle")->click();
  child("speechInstructionsToggle")->click();
  EXPECT_EQ(notices_.size(), 2);
  EXPECT_FALSE(screen_->isShowingSpeechInstructionsComposer());
}

// The mode bar is the kit's segmented control with the shown mode's segment selected; the
// composer's actions are kit pills with Generate as the primary one.
TEST_F(SpeechWorkspaceScreenTest, TheModeControlSelectsTheShownModeAndGenerateIsPrimary) {
  build();
  auto* control = child<SegmentedModeControl>("speechModeControl");
  ASSERT_NE(control, nullptr);
  ASSERT_EQ(control->segments().size(), 3);
  for (const SpeechMode mode : {SpeechMode::script, SpeechMode::audiobook, SpeechMode::single}) {
    child(mode == SpeechMode::single   ? "speechMode.single"
          : mode == SpeechMode::script ? "speechMode.script"
                                       : "speechMode.audiobook")
        ->click();
    ASSERT_EQ(screen_->effectiveSpeechMode(), mode);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(control->segments()[i]->isSelected(), i == static_cast<int>(mode))
          << "mode " << static_cast<int>(mode) << " segment " << i;
    }
  }
  EXPECT_EQ(child<PillButton>("speechGenerateButton")->style(), PillStyle::primary);
  EXPECT_NE(child<SpeechInstructionsToggle>("speechInstructionsToggle"), nullptr);
}

// The Generate button's waveform glyph shows and moves only while a generation runs, for a
// single and a segmented generation alike.
TEST_F(SpeechWorkspaceScreenTest, TheGenerateGlyphAnimatesOnlyWhileGenerating) {
  build();
  editState([](auto& state) {
    state.inputText = "Hello there";
    state.phase = SidecarPhase::running;
  });
  auto* generate = child<PillButton>("speechGenerateButton");
  auto* glyph = generate->loadingGlyph();
  EXPECT_FALSE(glyph->isVisible());
  EXPECT_FALSE(glyph->isAnimating());
  EXPECT_EQ(generate->text(), localizedString("speech.action.generate"));
  for (const bool segmented : {false, true}) {
    SCOPED_TRACE(segmented ? "segmented" : "single");
    editState([&](auto& state) {
      state.isGenerating = !segmented;
      state.isGeneratingSpeechSegments = segmented;
    });
    EXPECT_TRUE(glyph->isVisible());
    EXPECT_TRUE(glyph->isAnimating());
    EXPECT_EQ(generate->text(), localizedString("speech.action.generating"));
    EXPECT_FALSE(generate->isEnabled());
    editState([](auto& state) {
      state.isGenerating = false;
      state.isGeneratingSpeechSegments = false;
    });
    EXPECT_FALSE(glyph->isVisible());
    EXPECT_FALSE(glyph->isAnimating());
    EXPECT_EQ(generate->text(), localizedString("speech.action.generate"));
    EXPECT_TRUE(generate->isEnabled());
  }
}

// The instructions toggle is white on the accent for a model that takes instructions or inline
// tags (fuller while the panel is open), neutral or the accent on its tint for one that does not,
// and dimmed with the unsupported tooltip where the panel offers nothing.
TEST_F(SpeechWorkspaceScreenTest, TheInstructionsToggleFollowsTheModelAndThePanel) {
  const QColor accent = currentAccentColor();
  const ColorScheme scheme = currentColorScheme();
  const QColor neutral = tones::mutedText(scheme);
  const QColor faint = tones::hoverFill(scheme);
  struct Case {
    const char* name;
    const char* modelID;
    const char* instructions;
    QColor openInk, openFill, closedInk, closedFill;
    bool offersNothing;
  };
  const Case cases[] = {
      {"inline tags", "omnivoice", "", Qt::white, accent, Qt::white, withOpacity(accent, 0.88),
       false},
      {"left-over instructions", "kokoro", "Calm.", accent, withOpacity(accent, 0.12), neutral,
       faint, false},
  };
  build();
  auto* toggle = child<SpeechInstructionsToggle>("speechInstructionsToggle");
  ASSERT_TRUE(toggle);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editState([&](auto& state) {
      state.selectedModelID = QString::fromLatin1(c.modelID);
      state.speechInstructions = QString::fromLatin1(c.instructions);
    });
    if (!screen_->isShowingSpeechInstructionsComposer()) toggle->click();
    ASSERT_TRUE(screen_->isShowingSpeechInstructionsComposer());
    EXPECT_EQ(toggle->inkColor(), c.openInk);
    EXPECT_EQ(toggle->fillColor(), c.openFill);
    EXPECT_EQ(toggle->text(), localizedString("speech.composer.instructions.hide"));
    EXPECT_TRUE(toggle->toolTip().isEmpty());
    fixture_.spin();
    // Laid out again for the longer title: it is never cut.
    EXPECT_GE(toggle->width(), toggle->sizeHint().width());
    test::keepPicture(*screen_, QStringLiteral("speech_instructions_") +
                                    QString::fromLatin1(c.modelID) + QStringLiteral(".png"));
    toggle->click();
    EXPECT_EQ(toggle->inkColor(), c.closedInk);
    EXPECT_EQ(toggle->fillColor(), c.closedFill);
    EXPECT_EQ(toggle->text(), localizedString("speech.composer.instructions.show"));
  }
  editState([](auto& state) {
    state.selectedModelID = QStringLiteral("kokoro");
    state.speechInstructions.clear();
  });
  EXPECT_EQ(toggle->fillColor(), faint);
  // The muted tone dimmed once more to 55 %: 0.7 × 0.55 in light, 0.66 × 0.55 in dark.
  const QColor dimmed = toggle->inkColor();
  EXPECT_EQ(dimmed.rgb(), neutral.rgb());
  EXPECT_NEAR(dimmed.alphaF(), scheme == ColorScheme::light ? 0.385 : 0.363, 0.004);
  EXPECT_EQ(toggle->toolTip(), localizedString("speech.composer.instructions.unsupported"));
  EXPECT_TRUE(toggle->isEnabled());
}

// The instructions content is framed to its height and padded 12 all round; the editor stack,
// framed to the composer height, spills the 24 over both of its edges alike.
TEST_F(SpeechWorkspaceScreenTest, TheInstructionsPanelIsItsContentPaddedAndTheStackSpillsEvenly) {
  services_.selectedModelSupportsInstructions = [] { return true; };
  build();
  fixture_.spin();
  ASSERT_TRUE(screen_->isShowingSpeechInstructionsComposer());
  auto* composer = child<QWidget>("speechComposerPanel");
  auto* panel = child<QWidget>("speechInstructionsPanel");
  auto* editor = child<QWidget>("speechComposerEditor");
  ASSERT_TRUE(composer && panel && editor);
  const double content =
      speechInstructionsPanelHeight(fixture_.viewModel().state().selectedModelID, screen_->width());
  EXPECT_EQ(panel->height(), static_cast<int>(content) + 24);
  const QWidget* area = editor->parentWidget();
  EXPECT_EQ(area->mapTo(composer, QPoint(0, 0)).y(), 18 - 12);
  const int stackTop = area->mapTo(composer, QPoint(0, 0)).y() + 12;
  const int panelBottom = panel->mapTo(composer, QPoint(0, panel->height())).y();
  EXPECT_EQ(panelBottom - stackTop - 12, static_cast<int>(std::round(screen_->composerPanelHeight(
                                             screen_->height(), screen_->width()))));
}

// The instructions panel enters from below its bottom edge and ends in place, and the picture
// left while it leaves goes away at the end.
TEST_F(SpeechWorkspaceScreenTest, TheInstructionsPanelSlidesFromTheBottomEdgeInAndOut) {
  const ScopedAnimations on(true);
  services_.selectedModelSupportsInstructions = [] { return true; };
  build();
  auto* panel = child<QWidget>("speechInstructionsPanel");
  // A model with instructions opens the panel on the first show.
  ASSERT_TRUE(screen_->isShowingSpeechInstructionsComposer());
  child("speechInstructionsToggle")->click();
  finishAnimations(*screen_);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(panel->isHidden());
  child("speechInstructionsToggle")->click();
  ASSERT_TRUE(screen_->isShowingSpeechInstructionsComposer());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_GT(panel->height(), 0);
  EXPECT_EQ(slideEntranceOffset(*panel), panel->height());
  finishAnimations(*screen_);
  EXPECT_EQ(slideEntranceOffset(*panel), 0);
  EXPECT_EQ(panel->graphicsEffect(), nullptr);

  child("speechInstructionsToggle")->click();
  EXPECT_TRUE(panel->isHidden());
  QPointer<QWidget> picture = screen_->findChild<QWidget*>("speechSlidingPicture");
  ASSERT_FALSE(picture.isNull());
  finishAnimations(*screen_);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(picture.isNull());
}

// Where the editor keeps its least height of 112, the open stack (editor, 12, instructions panel)
// is taller than its frame by more than 24: it keeps every part's full height and spills evenly
// over both edges of the frame, under the action row, instead of cutting the panel.
TEST_F(SpeechWorkspaceScreenTest, AStackTallerThanItsFrameSpillsEvenlyWithThePanelWhole) {
  build();
  editState([&](auto& state) { state.selectedModelID = QStringLiteral("omnivoice"); });
  fixture_.spin();
  auto* composer = screen_->findChild<SpeechComposerPanel*>();
  auto* panel = child<QWidget>("speechInstructionsPanel");
  auto* area = child<QWidget>("speechComposerEditor")->parentWidget();
  auto* generate = child("speechGenerateButton");
  ASSERT_TRUE(composer && panel && area && generate);
  SpeechComposerPanel::View view;
  view.panelHeight = 180;
  view.editorHeight = 112;
  view.instructionsHeight = 106;
  view.instructionsRoom = 1;
  composer->render(view);
  QWidget* stack = panel->parentWidget();
  stack->layout()->activate();
  EXPECT_EQ(panel->height(), 130);
  EXPECT_EQ(area->height(), 112);
  EXPECT_EQ(stack->height(), 112 + 12 + 130);
  EXPECT_EQ(area->y(), 0);
  EXPECT_EQ(panel->geometry().bottom(), stack->height() - 1);
  // Centred on its 180-point frame, the column's first item.
  const QRect frame = composer->layout()->itemAt(0)->geometry();
  EXPECT_EQ(frame.height(), 180);
  EXPECT_EQ(stack->y(), frame.y() - (254 - 180) / 2);
  // The action row lies over the spill and keeps its clicks.
  const QPoint centre = generate->mapTo(composer, generate->rect().center());
  QWidget* hit = composer->childAt(centre);
  EXPECT_TRUE(hit == generate || generate->isAncestorOf(hit));
}

// The screen's least height is fixed, whatever its last layout was: its window shrinks in one
// step to any height down to it and stops there, and the page stands inside the screen. Where the
// page is too short for both (a result with a failed segment has a notice row more), the composer
// gives way down to its least panel height and the results keep theirs.
TEST_F(SpeechWorkspaceScreenTest, TheScreenShrinksInOneStepAndItsPageStaysInsideIt) {
  build();
  QString text;
  for (int i = 0; i < 80; ++i) text += QStringLiteral("The harbour lights glow over the water. ");
  auto* page = child<QWidget>("speechSinglePage");
  auto* modeBar = child<QWidget>("speechModeControl");
  auto* results = screen_->findChild<SpeechResultCard*>();
  auto* area = child<QWidget>("speechComposerEditor")->parentWidget();
  auto* generate = child<QWidget>("speechGenerateButton");
  ASSERT_TRUE(page && modeBar && results && area && generate);
  bool composerGaveWay = false;
  for (const int failedSegments : {0, 1}) {
    SCOPED_TRACE(failedSegments);
    // A long text and a result: the panel takes all the formula leaves.
    editState([&](auto& state) {
      state.inputText = text;
      core::SpeechResult result({}, {}, "qwen3-tts", {}, {}, {},
                                core::ArtifactSnapshot{{}, {}, {}, {}, 2, {}, {}}, {});
      state.lastSpeechGeneration = result;
      state.lastSpeechSegments.reset();
      if (failedSegments > 0) {
        core::SpeechSegmentResult segments = twoSegments();
        segments.itemsCompleted = 1;
        segments.itemsFailed = failedSegments;
        state.lastSpeechSegments = segments;
      }
    });
    screen_->resize(1000, 900);
    fixture_.spin();
    ASSERT_EQ(child<QStackedWidget>("speechGenerationCard")->currentWidget(),
              child<QWidget>("speechResultFace"));
    ASSERT_EQ(child<QWidget>("speechResultNotice")->isVisibleTo(screen_.get()), failedSegments > 0);
    const int resultsHeight = results->height();
    // The mode bar, 16, the panel at its least (180, padded 18 around, 16, the action row), 16,
    // the results and 10 below.
    const int least =
        modeBar->height() + 16 + (180 + 36 + 16 + generate->height()) + 16 + resultsHeight + 10;
    EXPECT_EQ(screen_->minimumSizeHint().height(), least);
    for (const int height : {700, 620, 520, 300}) {
      SCOPED_TRACE(height);
      screen_->resize(1000, 900);
      fixture_.spin();
      screen_->resize(1000, height);
      fixture_.spin();
      EXPECT_EQ(screen_->height(), std::max(height, least));
      EXPECT_EQ(screen_->minimumSizeHint().height(), least);
      EXPECT_EQ(test::standingOutside(*screen_, *page), QStringList());
      EXPECT_EQ(results->height(), resultsHeight);
      // The formula's panel where the page holds it, else what the page leaves, down to 180.
      const int formula = static_cast<int>(
          std::round(screen_->composerPanelHeight(screen_->height(), screen_->width())));
      const int left = screen_->height() - least + 180;
      EXPECT_EQ(area->height(), std::min(formula, left));
      composerGaveWay = composerGaveWay || left < formula;
    }
  }
  EXPECT_TRUE(composerGaveWay);
}

// With the instructions shown, a composer that gives way takes it from its editor, which keeps
// its least height of 112.
TEST_F(SpeechWorkspaceScreenTest, AComposerGivingWayWithTheInstructionsKeepsTheEditorsLeastHeight) {
  services_.selectedModelSupportsInstructions = [] { return true; };
  build();
  fixture_.spin();
  ASSERT_TRUE(screen_->instructionsComposerIsShown());
  auto* composer = screen_->findChild<SpeechComposerPanel*>();
  auto* area = child<QWidget>("speechComposerEditor")->parentWidget();
  ASSERT_TRUE(composer && area);
  const auto editorFor = [&](double panel, double editor, int frame) {
    SpeechComposerPanel::View view;
    view.panelHeight = panel;
    view.editorHeight = editor;
    view.instructionsHeight = 96;
    view.instructionsRoom = 1;
    composer->render(view);
    // The page leaves the panel `frame`: the column's first item takes it.
    composer->setFixedHeight(frame + 36 + 16 + child<QWidget>("speechGenerateButton")->height());
    composer->layout()->activate();
    fixture_.spin();
    return area->height();
  };
  EXPECT_EQ(editorFor(318, 210, 318), 210);
  EXPECT_EQ(editorFor(318, 210, 300), 192);
  EXPECT_EQ(editorFor(318, 210, 200), 112);
  EXPECT_EQ(editorFor(180, 112, 180), 112);
}

// Toggling the instructions eases the composer's height, its editor's and the card below on the
// instructions panel's curve: part-way through, each stands between its two ends.
TEST_F(SpeechWorkspaceScreenTest, TheInstructionsRoomOpensAndClosesOnThePanelsCurve) {
  const ScopedAnimations on(true);
  services_.selectedModelSupportsInstructions = [] { return true; };
  build();
  fixture_.spin();
  finishAnimations(*screen_);
  ASSERT_TRUE(screen_->isShowingSpeechInstructionsComposer());
  auto* room = screen_->findChild<QVariantAnimation*>("speechInstructionsRoom");
  auto* area = child<QWidget>("speechComposerEditor")->parentWidget();
  auto* card = child<QWidget>("speechGenerationCard");
  ASSERT_TRUE(room && area && card);
  const double instructions =
      speechInstructionsPanelHeight(fixture_.viewModel().state().selectedModelID, screen_->width());
  const double text = composerTextHeight(QString(), screen_->width(), 0);
  const auto heights = [&](double expansion) {
    const auto [panel, editor] = composerHeights(screen_->height(), text, instructions, expansion);
    return std::pair{static_cast<int>(std::round(panel)), static_cast<int>(std::round(editor))};
  };
  const auto cardTop = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return card->mapTo(screen_.get(), QPoint(0, 0)).y();
  };
  ASSERT_NE(heights(1), heights(0));
  EXPECT_EQ(area->minimumHeight(), heights(1).second);
  const int openTop = cardTop();

  child("speechInstructionsToggle")->click();
  EXPECT_FALSE(screen_->isShowingSpeechInstructionsComposer());
  // Nothing has jumped: the room starts open and closes on the panel's curve.
  EXPECT_EQ(area->minimumHeight(), heights(1).second);
  EXPECT_EQ(room->state(), QAbstractAnimation::Running);
  EXPECT_EQ(room->duration(), motion::stateChange);
  EXPECT_EQ(room->easingCurve(), easeInOutCurve());
  room->setCurrentTime(motion::stateChange / 4);
  const double quarter = 1 - easeInOutCurve().valueForProgress(0.25);
  EXPECT_DOUBLE_EQ(screen_->instructionsComposerExpansion(), quarter);
  EXPECT_EQ(area->minimumHeight(), heights(quarter).second);
  EXPECT_DOUBLE_EQ(screen_->composerPanelHeight(screen_->height(), screen_->width()),
                   composerHeights(screen_->height(), text, instructions, quarter).first);
  const int quarterTop = cardTop();
  finishAnimations(*screen_);
  EXPECT_EQ(area->minimumHeight(), heights(0).second);
  const int closedTop = cardTop();
  EXPECT_NE(openTop, closedTop);
  EXPECT_TRUE(std::min(openTop, closedTop) < quarterTop && quarterTop < std::max(openTop, closedTop));

  child("speechInstructionsToggle")->click();
  room->setCurrentTime(motion::stateChange / 2);
  EXPECT_DOUBLE_EQ(screen_->instructionsComposerExpansion(), easeInOutCurve().valueForProgress(0.5));
  EXPECT_EQ(area->minimumHeight(), heights(0.5).second);
  finishAnimations(*screen_);
  EXPECT_EQ(area->minimumHeight(), heights(1).second);
  EXPECT_EQ(cardTop(), openTop);
}

// A result that arrives replaces the hint with the result face at once, with no fade; clearing
// the result brings the hint back the same way.
TEST_F(SpeechWorkspaceScreenTest, TheGenerationCardTurnsToItsNewFaceAtOnce) {
  const ScopedAnimations on(true);
  build();
  auto* card = child<QStackedWidget>("speechGenerationCard");
  ASSERT_EQ(card->currentWidget(), child<QWidget>("speechIdleHint"));
  editState([](auto& state) {
    core::SpeechResult result({}, {}, "qwen3-tts", {}, {}, {},
                              core::ArtifactSnapshot{{}, {}, {}, {}, 2, {}, {}}, {});
    state.lastSpeechGeneration = result;
  });
  auto* face = child<QWidget>("speechResultFace");
  ASSERT_EQ(card->currentWidget(), face);
  EXPECT_EQ(fadeOpacity(*face), 1.0);
  EXPECT_EQ(face->graphicsEffect(), nullptr);

  editState([](auto& state) { state.lastSpeechGeneration.reset(); });
  auto* hint = child<QWidget>("speechIdleHint");
  ASSERT_EQ(card->currentWidget(), hint);
  EXPECT_EQ(fadeOpacity(*hint), 1.0);
  EXPECT_EQ(hint->graphicsEffect(), nullptr);
}

// The card is as tall as the face it shows, whatever faces it showed before: the hint keeps the
// card's minimum, and a result is as tall shown at once as after the live face.
TEST_F(SpeechWorkspaceScreenTest, TheGenerationCardIsAsTallAsTheFaceItShows) {
  build();
  auto* card = child<QStackedWidget>("speechGenerationCard");
  const auto settledHeight = [&] {
    fixture_.spin();
    return card->height();
  };
  const auto showResult = [&] {
    editState([](auto& state) {
      core::SpeechResult result({}, {}, "qwen3-tts", {}, {}, {},
                                core::ArtifactSnapshot{{}, {}, {}, {}, 2, {}, {}}, {});
      state.isGenerating = false;
      state.lastSpeechGeneration = result;
    });
  };
  ASSERT_EQ(card->currentWidget(), child<QWidget>("speechIdleHint"));
  EXPECT_EQ(settledHeight(), 96 - 12);
  showResult();
  ASSERT_EQ(card->currentWidget(), child<QWidget>("speechResultFace"));
  const int resultHeight = settledHeight();
  EXPECT_EQ(resultHeight, std::max(96 - 12, card->currentWidget()->sizeHint().height()));

  editState([](auto& state) {
    state.lastSpeechGeneration.reset();
    state.isGenerating = true;
    state.speechGenerationStartedAt = QDateTime::currentDateTimeUtc();
  });
  ASSERT_EQ(card->currentWidget(), child<QWidget>("speechLiveFace"));
  EXPECT_EQ(settledHeight(), std::max(96 - 12, card->currentWidget()->sizeHint().height()));
  showResult();
  ASSERT_EQ(card->currentWidget(), child<QWidget>("speechResultFace"));
  EXPECT_EQ(settledHeight(), resultHeight);
}

TEST_F(SpeechWorkspaceScreenTest, NothingReactsBeforeTheFirstShow) {
  screen_ =
      std::make_unique<SpeechWorkspaceScreen>(fixture_.viewModel(), modal_, actions_, services_);
  fixture_.viewModel().setSpeechScriptMultiBlockMode(true);
  editState([](auto& state) { state.speechInstructions = "calm"; });
  EXPECT_TRUE(modeReports_.isEmpty());
  EXPECT_FALSE(screen_->isShowingSpeechInstructionsComposer());
  screen_->show();
  // The appearance reports the mode once and sets the instructions flag from the model.
  EXPECT_EQ(modeReports_, QList<SpeechMode>{SpeechMode::script});
  EXPECT_TRUE(screen_->isShowingSpeechInstructionsComposer());
}

TEST_F(SpeechWorkspaceScreenTest, GenerateSubmitsTheComposerText) {
  build();
  editState([](auto& state) {
    state.phase = SidecarPhase::running;
    state.inputText = "Speak this";
  });
  child("speechGenerateButton")->click();
  EXPECT_EQ(submissions_, 1);
  // Ctrl+Return in the composer answers; the script panel's hidden shortcut does not.
  QApplication::setActiveWindow(screen_.get());
  auto* editor = child<OndaraStableTextEditor>("speechComposerEditor");
  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(submissions_, 2);
  EXPECT_EQ(fixture_.viewModel().state().speechScriptBlocks.size(), 0);
  // It answers wherever the focus is in the window, here on the mode bar above the page.
  auto* page = child<QWidget>("speechSinglePage");
  QWidget* outside = nullptr;
  for (auto* widget : screen_->findChildren<QWidget*>()) {
    if (widget->isVisible() && !page->isAncestorOf(widget) && widget != page) outside = widget;
  }
  ASSERT_NE(outside, nullptr);
  outside->setFocusPolicy(Qt::StrongFocus);
  outside->setFocus();
  ASSERT_TRUE(outside->hasFocus());
  editState([](auto& state) { state.inputText = "Speak this"; });
  QTest::keyClick(outside, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(submissions_, 3);
  editor->setFocus();
  modelAvailable_ = false;
  screen_->refresh();
  EXPECT_FALSE(child("speechGenerateButton")->isEnabled());
  screen_->submitComposerText();
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(submissions_, 3);
}

// In script mode Ctrl+Return presses the generate button wherever the focus is in the window, here
// outside the panel; with the panel hidden it is silent.
TEST_F(SpeechWorkspaceScreenTest, CtrlReturnGeneratesTheScriptWhileThePanelShows) {
  build();
  makeScriptGeneratable();
  auto* generate = child("speechScriptGenerate");
  ASSERT_TRUE(generate->isEnabled());
  int presses = 0;
  QObject::connect(generate, &QAbstractButton::clicked, [&] { ++presses; });
  // The focus outside the panel: on a mode button of the bar above it.
  QApplication::setActiveWindow(screen_.get());
  auto* panel = screen_->findChild<SpeechScriptPanel*>();
  ASSERT_NE(panel, nullptr);
  QWidget* outside = nullptr;
  for (auto* button : screen_->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && !panel->isAncestorOf(button)) outside = button;
  }
  ASSERT_NE(outside, nullptr);
  outside->setFocus();
  QTest::keyClick(outside, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(presses, 1);
  presses = 0;
  screen_->selectSpeechMode(SpeechMode::single);
  ASSERT_FALSE(panel->isVisible());
  outside = nullptr;
  for (auto* button : screen_->findChildren<QAbstractButton*>()) {
    if (button->isVisible()) outside = button;
  }
  ASSERT_NE(outside, nullptr);
  outside->setFocus();
  QTest::keyClick(outside, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(presses, 0);
}

// The status chip: none before a generation; a change during it is queued (pencil, accent); a
// change after it is an update (badged waveform, neutral ink); the capsule is that colour faint.
TEST_F(SpeechWorkspaceScreenTest, TheStatusChipSaysWhetherTheScriptChangedSinceItsGeneration) {
  build();
  makeScriptGeneratable();
  auto& vm = fixture_.viewModel();
  auto* chip = child<QWidget>("speechScriptStatus");
  auto* text = child<QLabel>("speechScriptStatusText");
  ASSERT_NE(chip, nullptr);
  EXPECT_FALSE(chip->isVisible());
  child("speechScriptGenerate")->click();
  fixture_.spin();
  EXPECT_FALSE(chip->isVisible());
  const QString block = vm.state().speechScriptBlocks.first().id;
  vm.setSpeechScriptBlockText(block, "Hello there, again");
  ASSERT_TRUE(vm.speechScriptHasUnsyncedChangesSinceLastGenerate());
  const struct {
    bool generating;
    const char* key;
    const char* symbol;
  } cases[] = {{true, "speech.script.changes_queued", "pencil.and.outline"},
               {false, "speech.script.updated", "waveform.badge.exclamationmark"}};
  for (const auto& step : cases) {
    for (const auto mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
      SCOPED_TRACE(testing::Message() << step.key << (mode == AppAppearanceMode::dark ? " dark" : ""));
      editState([&](auto& state) { state.isGeneratingSpeechSegments = step.generating; });
      // The colours follow an appearance switch with no new state.
      test::StoredAppearance shown(mode);
      fixture_.spin();
      ASSERT_TRUE(chip->isVisible());
      EXPECT_EQ(text->text(), localizedString(step.key));
      EXPECT_EQ(chip->findChild<QLabel*>("speechScriptStatusIcon")->property("symbol").toString(),
                step.symbol);
      const bool light = currentSchemeIsLight();
      const QColor tint = step.generating
                              ? currentAccentColor()
                              : tones::ink(currentColorScheme(), 0.70, 0.66);
      EXPECT_EQ(text->palette().color(QPalette::WindowText), tint);
      EXPECT_EQ(continuousSurfaceColors(*chip).value_or(SurfaceColors{}).fill, withOpacity(tint, light ? 0.10 : 0.16));
    }
  }
}

// The speaker menu lists every speaker in order by its shown name; only the block's own speaker
// has the check mark, drawn after the name, and choosing an entry sets the block's speaker.
TEST_F(SpeechWorkspaceScreenTest, TheSpeakerMenuMarksTheBlocksSpeakerAfterItsName) {
  build();
  auto& vm = fixture_.viewModel();
  vm.setSpeechScriptMultiBlockMode(true);
  vm.addSpeechScriptSpeaker();
  screen_->selectSpeechMode(SpeechMode::script);
  const auto speakers = vm.state().speechScriptSpeakers;
  ASSERT_EQ(speakers.size(), 2);
  const QString block = vm.state().speechScriptBlocks.first().id;
  const auto entries = [&] {
    fixture_.spin();
    QList<QWidget*> shown;
    for (auto* button : screen_->findChildren<QPushButton*>("speechScriptSpeakerMenu")) {
      if (!button->isVisible()) continue;
      for (QAction* action : button->menu()->actions()) {
        shown.append(qobject_cast<QWidgetAction*>(action)->defaultWidget());
      }
    }
    return shown;
  };
  for (int chosen : {1, 0}) {
    SCOPED_TRACE(chosen);
    const auto menu = entries();
    ASSERT_EQ(menu.size(), 2);
    for (int i = 0; i < 2; ++i) {
      auto* action = qobject_cast<QWidgetAction*>(menu[i]->parentWidget()->actions()[i]);
      EXPECT_EQ(action->text(),
                scriptSpeakerDisplayName(speakers[i].displayName, speakers[i].roleKind));
      const bool checked = speakers[i].id == vm.state().speechScriptBlocks.first().speakerID;
      EXPECT_EQ(menu[i]->property("checked").toBool(), checked);
      // The mark widens the entry past its name.
      const int name = menu[i]->fontMetrics().horizontalAdvance(action->text());
      EXPECT_EQ(menu[i]->sizeHint().width() > name + 24, checked);
    }
    QTest::mouseClick(menu[chosen], Qt::LeftButton);
    EXPECT_EQ(vm.state().speechScriptBlocks.first().speakerID, speakers[chosen].id);
  }
  EXPECT_EQ(vm.state().speechScriptBlocks.first().id, block);
}

TEST_F(SpeechWorkspaceScreenTest, ClosingTheSegmentsSheetDiscardsAPendingRegenerationAndItsFile) {
  build();
  const QString file = temporaryResultFile();
  regenerationResult_.audioURL = QUrl::fromLocalFile(file);
  regenerationResult_.artifact.path = file;
  screen_->presentGeneratedSegments(twoSegments());
  ASSERT_TRUE(modal_.showingSpeechSegments());
  const auto item = twoSegments().items[1];
  screen_->segmentRegeneration().prepareSegmentRegeneration(item, 2);
  ASSERT_TRUE(screen_->segmentRegeneration().segmentRegenerationDraft());
  EXPECT_EQ(screen_->segmentRegeneration().segmentRegenerationDraft()->text, "Text of seg_0002");
  auto draft = *screen_->segmentRegeneration().segmentRegenerationDraft();
  draft.voiceAssetID = "voice";
  screen_->segmentRegeneration().regenerateSegment(draft);
  ASSERT_TRUE(fixture_.settle(
      [&] { return screen_->segmentRegeneration().regeneratedSegmentResult().has_value(); }));
  ASSERT_EQ(requests_.size(), 1);

  screen_->segmentRegeneration().closeGeneratedSegments();
  EXPECT_FALSE(screen_->segmentRegeneration().segmentRegenerationDraft());
  EXPECT_FALSE(screen_->segmentRegeneration().regeneratedSegmentResult());
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_FALSE(modal_.speechSegmentsPresentation());
}

// The regenerated result's play button shows pause while the player plays its file, and play
// once the player stops or plays another file.
TEST_F(SpeechWorkspaceScreenTest, TheRegeneratedResultsPlayButtonFollowsThePlayer) {
  QString playing;
  QList<QPair<QString, QString>> toggles;
  services_.isPlayingAudioArtifact = [&](const QString& path) { return path == playing; };
  services_.toggleAudioArtifact = [&](const QString& path, const QString& title, bool) {
    toggles.append({path, title});
    playing = playing == path ? QString() : path;
  };
  build();
  const QString file = temporaryResultFile();
  regenerationResult_.artifact.path = file;
  screen_->presentGeneratedSegments(twoSegments());
  screen_->segmentRegeneration().prepareSegmentRegeneration(twoSegments().items[1], 2);
  auto draft = *screen_->segmentRegeneration().segmentRegenerationDraft();
  draft.voiceAssetID = "voice";
  screen_->segmentRegeneration().regenerateSegment(draft);
  ASSERT_TRUE(fixture_.settle(
      [&] { return screen_->segmentRegeneration().regeneratedSegmentResult().has_value(); }));
  const auto play = [&] {
    return screen_->findChild<SegmentSheetButton*>(QStringLiteral("speechRegeneratedPlay"));
  };
  ASSERT_NE(play(), nullptr);
  EXPECT_EQ(play()->systemImage(), QStringLiteral("play.fill"));
  play()->click();
  ASSERT_EQ(toggles.size(), 1);
  EXPECT_EQ(toggles[0].first, file);
  EXPECT_EQ(toggles[0].second,
            localizedFormat(QStringLiteral("speech.generation.segment_num"), 2LL));
  EXPECT_EQ(play()->systemImage(), QStringLiteral("pause.fill"));
  EXPECT_EQ(play()->text(), localizedString("speech.action.pause"));
  // Another file plays: the result offers play again.
  playing = QStringLiteral("/elsewhere.wav");
  screen_->refresh();
  EXPECT_EQ(play()->systemImage(), QStringLiteral("play.fill"));
  EXPECT_EQ(play()->text(), localizedString("speech.action.play"));
  screen_->segmentRegeneration().closeGeneratedSegments();
}

// The segments sheet takes the colours of an appearance chosen while it is open.
TEST_F(SpeechWorkspaceScreenTest, TheOpenSegmentsSheetFollowsAnAppearanceSwitch) {
  test::StoredAppearance light(AppAppearanceMode::light);
  fixture_.spin();
  ASSERT_EQ(currentColorScheme(), ColorScheme::light);
  build();
  auto segments = twoSegments();
  segments.items[1].status = "failed";
  screen_->presentGeneratedSegments(segments);
  fixture_.spin();
  const auto colours = [&] {
    auto* summary = child<QLabel>("speechSegmentsSummary");
    QLabel* status = nullptr;
    for (auto* label : screen_->findChildren<QLabel*>("speechSegmentStatus")) {
      if (!label->isHidden()) status = label;
    }
    EXPECT_NE(summary, nullptr);
    EXPECT_NE(status, nullptr);
    return std::pair{summary ? summary->palette().color(QPalette::WindowText) : QColor(),
                     status ? status->palette().color(QPalette::WindowText) : QColor()};
  };
  EXPECT_EQ(colours().first, tones::secondaryText(ColorScheme::light));
  EXPECT_EQ(colours().second, withOpacity(QColor(255, 59, 48), 0.9));
  {
    test::StoredAppearance dark(AppAppearanceMode::dark);
    fixture_.spin();
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    EXPECT_EQ(colours().first, tones::secondaryText(ColorScheme::dark));
    EXPECT_EQ(colours().second, withOpacity(QColor(255, 69, 58), 0.9));
  }
  fixture_.spin();
  screen_->segmentRegeneration().closeGeneratedSegments();
}

// The instructions hint shows while the instructions are blank, blanks and line breaks included.
TEST(SpeechInstructionsPanelTest, TheHintShowsWhileTheTrimmedInstructionsAreEmpty) {
  QString instructions;
  SpeechInstructionsPanel::Hooks hooks;
  hooks.instructions = [&] { return instructions; };
  hooks.setInstructions = [&](const QString& value) { instructions = value; };
  hooks.applyPreset = [](const QString&) {};
  hooks.insertInlineTag = [](const QString&) {};
  SpeechInstructionsPanel panel(hooks, nullptr);
  auto* hint = panel.findChild<QLabel*>(QStringLiteral("speechInstructionsPlaceholder"));
  ASSERT_NE(hint, nullptr);
  const struct {
    const char* text;
    bool hinted;
  } cases[] = {{"", true}, {"  \n\t ", true}, {"Calm.", false}, {" calm ", false}};
  for (const auto& c : cases) {
    instructions = QString::fromLatin1(c.text);
    panel.render(SpeechInstructionsComposerKind::instructions, true, true);
    EXPECT_EQ(!hint->isHidden(), c.hinted) << c.text;
  }
}

// A chip is its text's width rounded up plus 10 at each side; its rounded corners take no clicks.
TEST(SpeechInstructionsPanelTest, ChipsFitTheirTextAndTakeClicksInTheirShapeOnly) {
  for (const auto shape :
       {SpeechInstructionChip::Shape::capsule, SpeechInstructionChip::Shape::rounded}) {
    SpeechInstructionChip chip(QStringLiteral("[dissatisfaction-hnn]"), shape);
    const QFontMetricsF metrics(chip.font());
    EXPECT_EQ(chip.sizeHint().width(),
              static_cast<int>(std::ceil(metrics.horizontalAdvance(chip.text()))) + 20);
    EXPECT_EQ(chip.sizeHint().height(), QFontMetrics(chip.font()).height() + 14);
    chip.resize(chip.sizeHint());
    int clicks = 0;
    QObject::connect(&chip, &QAbstractButton::clicked, [&] { ++clicks; });
    // (0, 0) would be read as "no point", the centre.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&chip, Qt::LeftButton, {}, chip.rect().center());
    EXPECT_EQ(clicks, 1);
  }
}

// The screen's rounded buttons take presses inside their drawn shape only: a press in the corner
// outside the rounded rectangle, the capsule or the circle does nothing, one in the middle clicks.
TEST(SpeechWorkspaceButtonsTest, RoundedButtonsTakePressesInsideTheirShapeOnly) {
  core::SpeechSegmentResultItem playable({}, QStringLiteral("completed"), {},
                                         core::SpeechSegmentPlaybackRange{0, 1, 1}, {}, {}, {}, {});
  const struct {
    const char* name;
    std::function<QAbstractButton*()> make;
  } cases[] = {
      {"secondary sheet button",
       [] {
         return new SegmentSheetButton(SegmentSheetButton::Style::secondary,
                                       QStringLiteral("speech.action.copy_script"),
                                       QStringLiteral("doc.on.doc"), nullptr);
       }},
      {"primary sheet button",
       [] {
         return new SegmentSheetButton(SegmentSheetButton::Style::primary,
                                       QStringLiteral("speech.action.regenerate"),
                                       QStringLiteral("arrow.clockwise"), nullptr);
       }},
      {"sheet menu",
       [] {
         return new SegmentSheetMenu({{QStringLiteral("a"), QStringLiteral("Alpha")}},
                                     QStringLiteral("a"), QStringLiteral("Alpha"), {}, nullptr);
       }},
      {"disclosure header",
       [] {
         return new SegmentDisclosureHeader(QStringLiteral("speech.generation.advanced_parameters"),
                                            QStringLiteral("3"), nullptr);
       }},
      {"processed preview pill", [] { return new ProcessedPreviewPill(nullptr); }},
      {"instructions toggle", [] { return new SpeechInstructionsToggle(nullptr); }},
      {"kit pill kept to its shape",
       [] {
         auto* pill = new PillButton(PillStyle::toggle, QStringLiteral("speech.audiobook.settings"),
                                     QStringLiteral("sidebar.right"), nullptr);
         clickOnlyInsideShape(*pill);
         return pill;
       }},
      {"stock button kept to its shape",
       [] {
         auto* button = new QPushButton(QStringLiteral("Narrator"));
         button->setFixedSize(180, 30);
         clickOnlyInsideShape(*button, 8);
         return button;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QAbstractButton> button(c.make());
    button->resize(button->sizeHint().expandedTo(QSize(28, 28)));
    int clicks = 0;
    QObject::connect(button.get(), &QAbstractButton::clicked, [&] { ++clicks; });
    // (0, 0) would be read as "no point", the centre.
    QTest::mouseClick(button.get(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(button.get(), Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(clicks, 1);
    for (QMenu* menu : button->findChildren<QMenu*>()) menu->hide();
  }
}

// The segment row's play button is its square 28-point frame on the neutral tint: a press in a
// corner plays as well as one in the middle, and the corner carries the tint.
TEST(SpeechWorkspaceButtonsTest, TheSegmentRowPlayButtonIsItsWholeSquareFrame) {
  core::SpeechSegmentResultItem playable({}, QStringLiteral("completed"), {},
                                         core::SpeechSegmentPlaybackRange{0, 1, 1}, {}, {}, {}, {});
  SegmentRowPlaybackButton button(false, playable, nullptr);
  button.resize(button.sizeHint());
  int clicks = 0;
  QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
  QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
  EXPECT_EQ(clicks, 2);
  QImage picture(button.size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  button.render(&picture, {}, {}, QWidget::DrawChildren);
  EXPECT_GT(picture.pixelColor(0, 0).alpha(), 0);
}

// A hidden child of the flow takes neither room nor spacing: the next one sits where it would.
TEST(SpeechFlowLayoutTest, AHiddenChildTakesNoRoom) {
  QWidget host;
  auto* flow = new SpeechFlowLayout(8, 6, &host);
  flow->setContentsMargins(0, 0, 0, 0);
  QList<QWidget*> children;
  for (int i = 0; i < 3; ++i) {
    auto* child = new QWidget(&host);
    child->setFixedSize(40, 20);
    flow->addWidget(child);
    children.append(child);
  }
  children[1]->hide();
  host.resize(200, 60);
  flow->setGeometry(QRect(0, 0, 200, 60));
  EXPECT_EQ(children[2]->geometry().topLeft(), QPoint(48, 0));
  EXPECT_EQ(flow->sizeHint(), QSize(88, 20));
}

// The detail grid takes as many columns of at least 150 as the width holds, 10 apart, and
// shares the width among them; rows are as high as their highest cell.
TEST(SpeechFlowLayoutTest, TheAdaptiveGridFitsColumnsOfAtLeast150) {
  struct Case {
    int width;
    int columns;
    int cellWidth;
  };
  for (const Case& c : {Case{100, 1, 100}, Case{309, 1, 309}, Case{310, 2, 150}, Case{650, 4, 155},
                        Case{1000, 6, 158}}) {
    SCOPED_TRACE(c.width);
    QWidget host;
    auto* grid = new AdaptiveGridLayout(150, 10, 10, &host);
    QList<QWidget*> cells;
    for (int i = 0; i < 7; ++i) {
      auto* cell = new QWidget(&host);
      cell->setFixedHeight(i == 0 ? 30 : 20);
      grid->addWidget(cell);
      cells.append(cell);
    }
    EXPECT_EQ(grid->columnCount(c.width), c.columns);
    grid->setGeometry(QRect(0, 0, c.width, 400));
    EXPECT_EQ(cells[0]->width(), c.cellWidth);
    const int second = c.columns > 1 ? 1 : 0;
    EXPECT_EQ(cells[second]->x(), c.columns > 1 ? c.cellWidth + 10 : 0);
    // The first row is 30 high (its first cell); the next row starts 10 below it.
    EXPECT_EQ(cells[c.columns % 7]->y(), c.columns < 7 ? 40 : 0);
    const int rows = (7 + c.columns - 1) / c.columns;
    EXPECT_EQ(grid->heightForWidth(c.width), 30 + (rows - 1) * 30);
  }
}

TEST_F(SpeechWorkspaceScreenTest,
       ASecondConfirmWhileOneRunsIsIgnoredAndAFailedReplaceKeepsTheResult) {
  bool release = false;
  std::optional<core::SpeechSegmentResult> answer;
  int replacements = 0;
  services_.replaceSpeechSegment = [&](std::optional<core::SpeechSegmentResult>, QString,
                                       core::SpeechResult, core::SpeechSegmentItemRequestSnapshot)
      -> QCoro::Task<std::optional<core::SpeechSegmentResult>> {
    ++replacements;
    while (!release) co_await fixture_.clock().sleep(std::chrono::milliseconds(10));
    co_return std::optional<core::SpeechSegmentResult>(answer);
  };
  bool persistStarted = false;
  bool persisted = false;
  bool fileWhenStored = false;
  std::optional<core::SpeechSegmentResult> persistedSegments;
  QString file;
  services_.persistSpeechSegmentReplacement = [&](core::SpeechSegmentResult segments)
      -> QCoro::Task<std::optional<core::SpeechSegmentResult>> {
    persistStarted = true;
    while (!persisted) co_await fixture_.clock().sleep(std::chrono::milliseconds(10));
    persistedSegments = segments;
    fileWhenStored = QFileInfo::exists(file);
    segments.jobID = "job-stored";
    co_return segments;
  };
  build();
  file = temporaryResultFile();
  regenerationResult_.artifact.path = file;
  screen_->presentGeneratedSegments(twoSegments());
  screen_->segmentRegeneration().prepareSegmentRegeneration(twoSegments().items[0], 1);
  auto draft = *screen_->segmentRegeneration().segmentRegenerationDraft();
  draft.voiceAssetID = "voice";
  screen_->segmentRegeneration().regenerateSegment(draft);
  ASSERT_TRUE(fixture_.settle(
      [&] { return screen_->segmentRegeneration().regeneratedSegmentResult().has_value(); }));

  auto* confirm = screen_->findChild<QAbstractButton*>("speechRegenerationConfirm");
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(confirm->isVisible());
  confirm->click();
  EXPECT_TRUE(screen_->segmentRegeneration().isConfirmingSegmentRegeneration());
  // It stays enabled; a second press while the first replacement runs does nothing.
  EXPECT_TRUE(confirm->isEnabled());
  confirm->click();
  screen_->segmentRegeneration().confirmSegmentRegeneration();
  EXPECT_EQ(replacements, 1);

  // The view model replaces nothing: the sheet, the result and its file stay.
  release = true;
  ASSERT_TRUE(fixture_.settle([&] {
    fixture_.advance(std::chrono::milliseconds(20));
    return !screen_->segmentRegeneration().isConfirmingSegmentRegeneration();
  }));
  EXPECT_TRUE(screen_->segmentRegeneration().segmentRegenerationDraft());
  EXPECT_TRUE(screen_->segmentRegeneration().regeneratedSegmentResult());
  EXPECT_TRUE(screen_->segmentRegeneration().segmentRegenerationError());
  EXPECT_TRUE(QFileInfo::exists(file));
  EXPECT_TRUE(confirm->isEnabled());

  // A replacement closes the sheet and shows the row expanded; the history stores the result
  // while its file is still there, and the file goes once it has.
  answer = twoSegments();
  answer->jobID = "job-replaced";
  release = true;
  confirm->click();
  ASSERT_TRUE(fixture_.settle([&] {
    fixture_.advance(std::chrono::milliseconds(20));
    return !screen_->segmentRegeneration().segmentRegenerationDraft().has_value();
  }));
  EXPECT_TRUE(screen_->segmentRegeneration().expandedSegmentIDs().contains("seg_0001"));
  auto replaced = twoSegments();
  replaced.jobID = "job-replaced";
  EXPECT_EQ(modal_.speechSegmentsPresentation(), replaced);
  EXPECT_TRUE(persistStarted);
  EXPECT_TRUE(QFileInfo::exists(file));
  persisted = true;
  ASSERT_TRUE(fixture_.settle([&] {
    fixture_.advance(std::chrono::milliseconds(20));
    return !QFileInfo::exists(file);
  }));
  EXPECT_EQ(persistedSegments, replaced);
  EXPECT_TRUE(fileWhenStored);
  auto stored = replaced;
  stored.jobID = "job-stored";
  EXPECT_EQ(modal_.speechSegmentsPresentation(), stored);
}

TEST_F(SpeechWorkspaceScreenTest, InlineTagGoesIntoTheSpeechText) {
  build();
  editState([](auto& state) { state.inputText = "hello"; });
  screen_->setComposerInputSelection({5, 0});
  screen_->insertInlineTag("[sigh]");
  EXPECT_EQ(fixture_.viewModel().state().inputText, "hello [sigh]");
  EXPECT_EQ(screen_->composerInputSelection(), (TextRange{12, 0}));
}

TEST_F(SpeechWorkspaceScreenTest, ImportReadsUtf8TextAndIgnoresTheRest) {
  build();
  QTemporaryDir dir;
  const auto write = [&dir](const char* name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  screen_->importTextFileAt(write("bad.txt", QByteArray("\xff\xfe\x00zz", 5)));
  screen_->importTextFileAt(dir.filePath("missing.txt"));
  EXPECT_EQ(screen_->composerInputText(), "");
  // The text is the composer's when the import returns.
  screen_->importTextFileAt(write("good.txt", QString::fromUtf8("Gr\u00fc\u00dfe").toUtf8()));
  EXPECT_EQ(screen_->composerInputText(), QString::fromUtf8("Gr\u00fc\u00dfe"));
  EXPECT_EQ(fixture_.viewModel().state().inputText, QString::fromUtf8("Gr\u00fc\u00dfe"));

  // What the user types next stays: a fixed wait gives a late read of the file time to
  // overwrite it.
  auto* editor = child<OndaraStableTextEditor>("speechComposerEditor");
  QApplication::setActiveWindow(screen_.get());
  editor->setFocus();
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, "!");
  QTest::qWait(300);
  EXPECT_EQ(screen_->composerInputText(), QString::fromUtf8("Gr\u00fc\u00dfe!"));
  EXPECT_EQ(fixture_.viewModel().state().inputText, QString::fromUtf8("Gr\u00fc\u00dfe!"));

  // A file over 4 MiB comes in whole.
  QByteArray big;
  while (big.size() <= 4 * 1024 * 1024) big += QByteArray(99, 'a') + '\n';
  screen_->importTextFileAt(write("big.txt", big));
  EXPECT_EQ(screen_->composerInputText().size(), big.size());
  EXPECT_EQ(fixture_.viewModel().state().inputText, QString::fromLatin1(big));
}

TEST_F(SpeechWorkspaceScreenTest, TheImportPanelListsTextFilesUnderTheTablesFilterLabel) {
  const struct {
    AppLanguage language;
    const char* filter;
  } cases[] = {{AppLanguage::english, "Text (%1)"}, {AppLanguage::german, "Textdateien (%1)"}};
  // The usual extensions, then the plain-text type's own patterns.
  QStringList patterns = {QStringLiteral("*.txt"), QStringLiteral("*.text")};
  for (const QString& pattern :
       QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).globPatterns()) {
    if (!patterns.contains(pattern)) patterns.append(pattern);
  }
  ASSERT_GT(patterns.size(), 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(rawValue(c.language).toStdString());
    const test::StoredLanguage stored(c.language);
    ASSERT_EQ(currentAppLanguage(), c.language);
    const auto dialog = SpeechWorkspaceScreen::importTextDialog();
    EXPECT_EQ(dialog->nameFilters(),
              QStringList{QString::fromUtf8(c.filter).arg(patterns.join(QLatin1Char(' ')))});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  }
}

TEST_F(SpeechWorkspaceScreenTest, OneBlockOperationRunsAtATimeUnderItsGeneratingCard) {
  build();
  editState([](auto& state) { state.phase = SidecarPhase::running; });
  auto& vm = fixture_.viewModel();
  vm.setSpeechScriptMultiBlockMode(true);
  vm.addSpeechScriptBlock(vm.state().speechScriptBlocks.first().id);
  screen_->selectSpeechMode(SpeechMode::script);
  const QString first = vm.state().speechScriptBlocks[0].id;
  const QString second = vm.state().speechScriptBlocks[1].id;
  auto* panel = screen_->findChild<SpeechScriptPanel*>();
  ASSERT_NE(panel, nullptr);
  // A speaker no block uses is not counted.
  vm.addSpeechScriptSpeaker();
  fixture_.spin();
  EXPECT_EQ(child<QLabel>("speechScriptSummary")->text(),
            localizedFormat(QStringLiteral("speech.script.format.speakers_blocks"), 1LL, 2LL));
  const auto cardOf = [&](const QString& id) -> QWidget* {
    for (auto* card : screen_->findChildren<QWidget*>("speechScriptBlock")) {
      if (card->isVisible() && card->property("blockID").toString() == id) return card;
    }
    return nullptr;
  };
  fixture_.spin();
  ASSERT_NE(cardOf(first), nullptr);
  EXPECT_FALSE(cardOf(first)->findChild<QWidget*>("speechScriptBlockGenerating")->isVisible());

  QStringList started;
  const auto operation = [&](QString id) {
    started.append(id);
    return fixture_.clock().sleep(std::chrono::seconds(1));
  };
  panel->runScriptBlockOperation(first, operation);
  // A second block's operation while the first runs starts nothing.
  panel->runScriptBlockOperation(second, operation);
  fixture_.spin();
  EXPECT_EQ(started, QStringList{first});
  EXPECT_EQ(screen_->generatingScriptBlockID(), first);
  EXPECT_TRUE(cardOf(first)->findChild<QWidget*>("speechScriptBlockGenerating")->isVisible());
  EXPECT_FALSE(cardOf(second)->findChild<QWidget*>("speechScriptBlockGenerating")->isVisible());
  test::keepPicture(*cardOf(first), QStringLiteral("speech_script_generating.png"));
  fixture_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(fixture_.settle([&] { return !screen_->generatingScriptBlockID(); }));
  EXPECT_FALSE(cardOf(first)->findChild<QWidget*>("speechScriptBlockGenerating")->isVisible());
  panel->runScriptBlockOperation(second, operation);
  EXPECT_EQ(started, (QStringList{first, second}));
  fixture_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(fixture_.settle([&] { return !screen_->generatingScriptBlockID(); }));

  // Without audio of its own a block offers neither play nor regenerate; its speaker has no voice
  // the (absent) model can use, so no preview either, and the help says to generate first.
  auto* card = cardOf(first);
  for (const char* name :
       {"speechScriptBlockPlay", "speechScriptBlockRegenerate", "speechScriptBlockPreview"}) {
    EXPECT_TRUE(card->findChild<QAbstractButton*>(name)->isHidden()) << name;
  }
  // The toolbar shows only while the pointer is over the row.
  auto* toolbar = card->findChild<QWidget*>("speechScriptBlockToolbar");
  auto* hover = qobject_cast<ScriptHoverReader*>(card->parentWidget());
  ASSERT_NE(hover, nullptr);
  EXPECT_TRUE(toolbar->isHidden());
  hover->setHovering(true);
  EXPECT_FALSE(toolbar->isHidden());
  // A tool that cannot act takes no room: an empty first block of two offers only Delete.
  EXPECT_FALSE(card->findChild<QAbstractButton*>("speechScriptDelete")->isHidden());
  EXPECT_TRUE(card->findChild<QAbstractButton*>("speechScriptSplit")->isHidden());
  EXPECT_TRUE(card->findChild<QAbstractButton*>("speechScriptMerge")->isHidden());
  EXPECT_FALSE(cardOf(second)->findChild<QAbstractButton*>("speechScriptMerge")->isHidden());
  hover->setHovering(false);
  EXPECT_TRUE(toolbar->isHidden());
  // Split and merge say what they do in their tooltips; delete has none, only its name.
  for (const auto& [name, key] : {std::pair{"speechScriptSplit", "speech.script.split_block"},
                                  std::pair{"speechScriptMerge", "speech.script.merge_previous"}}) {
    const QString tip = card->findChild<QAbstractButton*>(name)->toolTip();
    EXPECT_EQ(tip, localizedString(key)) << name;
    EXPECT_NE(tip, QString::fromLatin1(key)) << name << " has a text of its own";
  }
  EXPECT_TRUE(card->findChild<QAbstractButton*>("speechScriptDelete")->toolTip().isEmpty());
  EXPECT_EQ(card->findChild<QAbstractButton*>("speechScriptDelete")->accessibleName(),
            localizedString("speech.script.delete_block"));
  EXPECT_EQ(scriptBlockRegenerateHintKey(vm, vm.state().speechScriptBlocks[0]),
            "speech.script.help.generate_full_first");
  editState([](auto& state) { state.isGeneratingSpeechSegments = true; });
  EXPECT_EQ(scriptBlockRegenerateHintKey(vm, vm.state().speechScriptBlocks[0]),
            "speech.script.help.wait_generation");

  // Each block has its own add strip: a new block goes right after it.
  fixture_.spin();
  QPushButton* addAfterFirst = nullptr;
  for (auto* strip : screen_->findChildren<QPushButton*>("speechScriptAddBlock")) {
    if (strip->isVisible() && strip->property("blockID").toString() == first) addAfterFirst = strip;
  }
  ASSERT_NE(addAfterFirst, nullptr);
  addAfterFirst->click();
  const auto& blocks = vm.state().speechScriptBlocks;
  ASSERT_EQ(blocks.size(), 3);
  EXPECT_EQ(blocks[0].id, first);
  EXPECT_EQ(blocks[2].id, second);
}

// A script of two blocks asks before an analysis replaces it; the close control and Cancel change
// nothing, Replace closes the sheet and starts the analysis.
TEST_F(SpeechWorkspaceScreenTest, ReanalysingATwoBlockScriptAsksFirst) {
  build();
  editState([](auto& state) { state.phase = SidecarPhase::running; });
  fixture_.viewModel().setSpeechScriptMultiBlockMode(true);
  screen_->selectSpeechMode(SpeechMode::script);
  const QString first = fixture_.viewModel().state().speechScriptBlocks.first().id;
  fixture_.viewModel().setSpeechScriptBlockText(first, "One");
  fixture_.viewModel().addSpeechScriptBlock(std::nullopt);
  const auto blocks = fixture_.viewModel().state().speechScriptBlocks;
  ASSERT_GE(blocks.size(), 2);
  const auto dialog = [this] {
    fixture_.spin();
    for (auto* shown :
         screen_->findChildren<QDialog*>(QStringLiteral("speechScriptAnalysisConfirmation")))
      if (shown->isVisible()) return shown;
    return static_cast<QDialog*>(nullptr);
  };
  for (const char* leave : {"dismiss", "speechAnalysisCancel"}) {
    SCOPED_TRACE(leave);
    child("speechScriptAnalyze")->click();
    QDialog* sheet = dialog();
    ASSERT_NE(sheet, nullptr);
    if (QString::fromLatin1(leave) == "dismiss") {
      auto* close = sheet->findChild<AppModalDismissControl*>();
      ASSERT_NE(close, nullptr);
      close->click();
    } else {
      sheet->findChild<QAbstractButton*>(QString::fromLatin1(leave))->click();
    }
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(fixture_.viewModel().state().isAnalyzingSpeechScript);
    EXPECT_EQ(fixture_.viewModel().state().speechScriptBlocks, blocks);
  }
  child("speechScriptAnalyze")->click();
  QDialog* sheet = dialog();
  ASSERT_NE(sheet, nullptr);
  bool started = false;
  QObject::connect(&fixture_.viewModel(), &core::AppViewModelBase::stateChanged, sheet, [&] {
    started = started || fixture_.viewModel().state().isAnalyzingSpeechScript;
  });
  sheet->findChild<QAbstractButton*>(QStringLiteral("speechAnalysisReplace"))->click();
  EXPECT_TRUE(started);
  EXPECT_EQ(dialog(), nullptr);
}

// The composer's generate pill takes clicks inside its rounded rectangle only.
TEST_F(SpeechWorkspaceScreenTest, TheGeneratePillTakesClicksInsideItsRoundedShapeOnly) {
  build();
  editState([](auto& state) { state.phase = SidecarPhase::running; });
  screen_->editComposerText("Hello");
  fixture_.spin();
  auto* generate = child<PillButton>("speechGenerateButton");
  ASSERT_NE(generate, nullptr);
  ASSERT_TRUE(generate->isEnabled());
  QTest::mouseClick(generate, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(submissions_, 0);
  QTest::mouseClick(generate, Qt::LeftButton, {}, generate->rect().center());
  EXPECT_EQ(submissions_, 1);
}

// A row's toolbar fades in and out on the ease-in-out curve over 0.12 s, without moving.
TEST_F(SpeechWorkspaceScreenTest, TheBlockToolbarFadesOnTheEaseInOutCurve) {
  const ScopedAnimations on(true);
  build();
  fixture_.viewModel().setSpeechScriptMultiBlockMode(true);
  screen_->selectSpeechMode(SpeechMode::script);
  fixture_.spin();
  auto* toolbar = child<QWidget>("speechScriptBlockToolbar");
  ASSERT_NE(toolbar, nullptr);
  // The row's own reader, the nearest one above the toolbar.
  ScriptHoverReader* hover = nullptr;
  for (QWidget* up = toolbar->parentWidget(); up && !hover; up = up->parentWidget()) {
    hover = qobject_cast<ScriptHoverReader*>(up);
  }
  ASSERT_NE(hover, nullptr);
  hover->setHovering(true);
  EXPECT_FALSE(toolbar->isHidden());
  EXPECT_EQ(slideEntranceOffset(*toolbar), 0);
  QVariantAnimation* fade = nullptr;
  for (auto* animation : screen_->findChildren<QVariantAnimation*>("speechSlide")) fade = animation;
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->duration(), 120);
  const QEasingCurve expected = easeInOutCurve();
  for (const double t : {0.1, 0.25, 0.5, 0.8}) {
    EXPECT_NEAR(fade->easingCurve().valueForProgress(t), expected.valueForProgress(t), 1e-6) << t;
  }
  finishAnimations(*screen_);
  EXPECT_EQ(toolbar->graphicsEffect(), nullptr);
}

// Pictures of the script panel, its analysing card and the re-analysis sheet in both appearances.
TEST_F(SpeechWorkspaceScreenTest, ScriptPanelPictures) {
  for (const auto mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    test::StoredAppearance appearance(mode);
    fixture_.spin();
    const QString scheme = mode == AppAppearanceMode::light ? "light" : "dark";
    build();
    editState([](auto& state) { state.phase = SidecarPhase::running; });
    fixture_.viewModel().setSpeechScriptMultiBlockMode(true);
    screen_->selectSpeechMode(SpeechMode::script);
    const QString first = fixture_.viewModel().state().speechScriptBlocks.first().id;
    fixture_.viewModel().setSpeechScriptBlockText(first, "Hello there, and welcome.");
    fixture_.viewModel().addSpeechScriptBlock(std::nullopt);
    fixture_.spin();
    test::keepPicture(*screen_, "speech_script_" + scheme + ".png");
    child("speechScriptAnalyze")->click();
    fixture_.spin();
    for (auto* sheet :
         screen_->findChildren<QDialog*>(QStringLiteral("speechScriptAnalysisConfirmation"))) {
      if (sheet->isVisible()) {
        test::keepPicture(*sheet, "speech_script_reanalyse_" + scheme + ".png");
        sheet->findChild<QAbstractButton*>(QStringLiteral("speechAnalysisCancel"))->click();
      }
    }
    editState([](auto& state) { state.isAnalyzingSpeechScript = true; });
    fixture_.spin();
    EXPECT_TRUE(child<QWidget>("speechScriptAnalysisOverlay")->isVisible());
    test::keepPicture(*screen_, "speech_script_analysing_" + scheme + ".png");
    editState([](auto& state) { state.isAnalyzingSpeechScript = false; });
    screen_.reset();
  }
}

// The script summary takes the secondary ink of a new appearance.
TEST_F(SpeechWorkspaceScreenTest, TheScriptSummaryFollowsTheAppearance) {
  build();
  screen_->selectSpeechMode(SpeechMode::script);
  auto* summary = child<QLabel>("speechScriptSummary");
  ASSERT_NE(summary, nullptr);
  for (const auto mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
    test::StoredAppearance shown(mode);
    fixture_.spin();
    EXPECT_EQ(summary->palette().color(QPalette::WindowText),
              tones::secondaryText(currentColorScheme()));
  }
}

// A speaker's name longer than the 180-point menu shows on one line cut at its end, with the
// whole name as the tooltip; a short one shows whole.
TEST_F(SpeechWorkspaceScreenTest, ALongSpeakerNameIsCutOnOneLine) {
  build();
  auto& vm = fixture_.viewModel();
  vm.setSpeechScriptMultiBlockMode(true);
  screen_->selectSpeechMode(SpeechMode::script);
  const QString speakerID = vm.state().speechScriptBlocks.first().speakerID;
  const QString name = QStringLiteral("The narrator of the long winter evenings by the sea");
  const auto rename = [&](const QString& to) {
    editState([&](auto& state) {
      for (auto& speaker : state.speechScriptSpeakers) {
        if (speaker.id == speakerID) speaker.displayName = to;
      }
    });
  };
  // The row built last carries the present menu.
  const auto speakerMenu = [&]() -> QPushButton* {
    fixture_.spin();
    const auto menus = screen_->findChildren<QPushButton*>("speechScriptSpeakerMenu");
    return menus.isEmpty() ? nullptr : menus.last();
  };
  rename(name);
  auto* menu = speakerMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->text().endsWith(QChar(0x2026))) << menu->text().toStdString();
  EXPECT_LE(menu->fontMetrics().horizontalAdvance(menu->text()), 180 - 18);
  EXPECT_EQ(menu->toolTip(), name);
  rename(QStringLiteral("Ann"));
  menu = speakerMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->text(), QStringLiteral("Ann"));
  EXPECT_TRUE(menu->toolTip().isEmpty());
  // An "&" in the name is shown as it stands, not taken as a mnemonic.
  rename(QStringLiteral("Tom & Jerry"));
  menu = speakerMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->text(), QStringLiteral("Tom && Jerry"));
  EXPECT_TRUE(QKeySequence::mnemonic(menu->text()).isEmpty());
  EXPECT_TRUE(menu->toolTip().isEmpty());

  // The shown name follows the speaker's role as well as its stored name.
  for (const char* role : {"character", "narrator"}) {
    editState([&](auto& state) {
      for (auto& speaker : state.speechScriptSpeakers) {
        if (speaker.id != speakerID) continue;
        speaker.displayName = QStringLiteral("Speaker 03");
        speaker.roleKind = QString::fromLatin1(role);
      }
    });
    menu = speakerMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->text(),
              scriptSpeakerDisplayName(QStringLiteral("Speaker 03"), QString::fromLatin1(role)))
        << role;
  }
}

TEST_F(SpeechWorkspaceScreenTest, TheAnalysingCardCoversTheListAndCancelsTheAnalysis) {
  build();
  fixture_.viewModel().setSpeechScriptMultiBlockMode(true);
  screen_->selectSpeechMode(SpeechMode::script);
  auto* overlay = child<QWidget>("speechScriptAnalysisOverlay");
  ASSERT_NE(overlay, nullptr);
  EXPECT_FALSE(overlay->isVisible());
  auto* analyze = child<PillButton>("speechScriptAnalyze");
  EXPECT_EQ(analyze->findChild<QWidget*>("pillLoadingArc"), nullptr);
  editState([](auto& state) { state.isAnalyzingSpeechScript = true; });
  EXPECT_TRUE(overlay->isVisible());
  // The analyse pill turns a small arc where the brain was, in its own title colour.
  auto* arc = analyze->findChild<ProgressArc*>("pillLoadingArc");
  ASSERT_NE(arc, nullptr);
  EXPECT_TRUE(arc->isVisible());
  EXPECT_FALSE(analyze->loadingGlyph()->isVisible());
  EXPECT_EQ(arc->tint(), analyze->colors().text);
  EXPECT_TRUE(analyze->rect().contains(arc->geometry()));
  EXPECT_EQ(analyze->text(), localizedString("speech.action.analyzing"));
  child("speechScriptCancelAnalysis")->click();
  fixture_.spin();
  EXPECT_FALSE(fixture_.viewModel().state().isAnalyzingSpeechScript);
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_FALSE(arc->isVisible());
  EXPECT_FALSE(analyze->isLoading());
}

// A segment row's play button is a 28-point circle: play or pause in the accent for a completed
// segment with audio, a cross for any other, red unless the segment completed.
TEST_F(SpeechWorkspaceScreenTest, TheSegmentRowPlayButtonIsACircleTintedByTheSegmentsStatus) {
  build();
  auto segments = twoSegments();
  segments.items[0].playbackRange = core::SpeechSegmentPlaybackRange{0, 1.5, 1.5};
  core::SpeechSegmentResultItem failed("seg_0003", {}, {}, {}, {}, {}, {}, {});
  failed.status = "failed";
  failed.playbackRange = core::SpeechSegmentPlaybackRange{1.5, 2, 0.5};
  segments.items.append(failed);
  screen_->presentGeneratedSegments(segments);
  fixture_.spin();
  const auto rowOf = [&](const QString& id) -> QWidget* {
    for (auto* row : screen_->findChildren<QWidget*>("speechSegmentRow")) {
      if (!row->isHidden() && row->property("segmentID").toString() == id) return row;
    }
    return nullptr;
  };
  const QColor red = currentSchemeIsLight() ? QColor(255, 59, 48) : QColor(255, 69, 58);
  const struct {
    const char* id;
    const char* symbol;
    QColor tint;
    bool enabled;
  } cases[] = {{"seg_0001", "play.fill", currentAccentColor(), true},
               {"seg_0002", "xmark", currentAccentColor(), false},
               {"seg_0003", "xmark", red, true}};
  for (const auto& c : cases) {
    QWidget* row = rowOf(QString::fromLatin1(c.id));
    ASSERT_NE(row, nullptr) << c.id;
    auto* play = row->findChild<SegmentRowPlaybackButton*>("speechSegmentRowPlay");
    ASSERT_NE(play, nullptr) << c.id;
    EXPECT_EQ(play->size(), QSize(28, 28)) << c.id;
    EXPECT_EQ(play->symbol(), QString::fromLatin1(c.symbol)) << c.id;
    EXPECT_EQ(play->tint(), c.tint) << c.id;
    EXPECT_EQ(play->isEnabled(), c.enabled) << c.id;
    EXPECT_FALSE(play->accessibleName().isEmpty()) << c.id;
    auto* expand = row->findChild<QAbstractButton*>("speechSegmentExpand");
    ASSERT_NE(expand, nullptr) << c.id;
    EXPECT_EQ(expand->accessibleName(), localizedString("speech.segment.show_details")) << c.id;
    // The symbol is drawn in its tint in the middle of the circle.
    const QImage picture = play->grab().toImage();
    bool tinted = false;
    for (int y = 8; y < 20 && !tinted; ++y) {
      for (int x = 8; x < 20 && !tinted; ++x) {
        const QColor pixel =
            picture.pixelColor(x * picture.width() / 28, y * picture.height() / 28);
        tinted = pixel.alpha() > 120 && std::abs(pixel.hue() - c.tint.hue()) <= 12 &&
                 pixel.saturation() > 80;
      }
    }
    EXPECT_TRUE(tinted || !c.enabled) << c.id;
  }

  // The details of an expanded segment keep their values to two lines and their texts to five.
  screen_->segmentRegeneration().toggleSegmentExpansion("seg_0001");
  fixture_.spin();
  QWidget* expanded = rowOf("seg_0001");
  ASSERT_NE(expanded, nullptr);
  const auto values = expanded->findChildren<LineLimitedLabel*>("segmentDetailValue");
  ASSERT_FALSE(values.isEmpty());
  for (auto* value : values) EXPECT_EQ(value->maximumLineCount(), 2);
  const auto texts = expanded->findChildren<LineLimitedLabel*>("segmentDetailText");
  ASSERT_FALSE(texts.isEmpty());
  for (auto* text : texts) EXPECT_EQ(text->maximumLineCount(), 5);
}

// The regeneration sheet's menus show the caller's label and check the draft's value.
// Pictures of the segments sheet with an expanded row and of the regeneration sheet over it,
// in both appearances.
TEST_F(SpeechWorkspaceScreenTest, SegmentSheetsPictures) {
  for (const auto mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    test::StoredAppearance appearance(mode);
    fixture_.spin();
    const QString scheme = mode == AppAppearanceMode::light ? "light" : "dark";
    build();
    const auto segments = twoSegments();
    screen_->presentGeneratedSegments(segments);
    screen_->segmentRegeneration().toggleSegmentExpansion(segments.items[0].id);
    fixture_.spin();
    auto* sheet = screen_->findChild<SegmentsSheet*>();
    ASSERT_NE(sheet, nullptr);
    test::keepPicture(*sheet, "speech_segments_" + scheme + ".png");
    screen_->segmentRegeneration().prepareSegmentRegeneration(segments.items[0], 1);
    screen_->segmentRegeneration().toggleSegmentRegenerationAdvanced();
    fixture_.spin();
    auto* regeneration = screen_->findChild<RegenerationSheet*>();
    ASSERT_NE(regeneration, nullptr);
    EXPECT_TRUE(regeneration->isVisible());
    test::keepPicture(*regeneration, "speech_regeneration_" + scheme + ".png");
    screen_->segmentRegeneration().closeGeneratedSegments();
    fixture_.spin();
    screen_.reset();
  }
}

// While a model download runs and a generation goes on, the regeneration sheet keeps its form:
// the model menu the user opened stays open, and its menus, editors and buttons stay the same.
TEST_F(SpeechWorkspaceScreenTest, TheRegenerationFormLivesThroughAStreamOfUpdates) {
  // The stream downloads the catalogue's first model.
  editState([](core::SidecarDisplayState& state) {
    core::TTSModelOption model;
    model.id = QStringLiteral("downloading-model");
    model.displayName = QStringLiteral("Downloading Model");
    state.models.prepend(model);
  });
  build();
  screen_->presentGeneratedSegments(twoSegments());
  screen_->segmentRegeneration().prepareSegmentRegeneration(twoSegments().items[0], 1);
  fixture_.spin();
  auto* sheet = screen_->findChild<RegenerationSheet*>();
  ASSERT_NE(sheet, nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* model = sheet->findChild<SegmentSheetMenu*>("speechRegenerationModel");
  ASSERT_NE(model, nullptr);
  model->click();
  fixture_.spin();
  const QPointer<QMenu> open = model->menu();
  ASSERT_TRUE(open->isVisible());
  const auto before = test::controlsOf(*sheet);
  ASSERT_FALSE(before.empty());

  test::UpdateStream stream(fixture_.viewModel());
  stream.run();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_GT(stream.downloadChanges(), 0);
  ASSERT_FALSE(open.isNull());
  EXPECT_TRUE(open->isVisible());
  EXPECT_EQ(test::lostControls(before, *sheet), QStringList());
  open->close();
}

TEST_F(SpeechWorkspaceScreenTest, RegenerationMenusCheckTheDraftsValueAndShowItsLabel) {
  build();
  screen_->presentGeneratedSegments(twoSegments());
  screen_->segmentRegeneration().prepareSegmentRegeneration(twoSegments().items[0], 1);
  ASSERT_TRUE(screen_->segmentRegeneration().segmentRegenerationDraft());
  auto draft = *screen_->segmentRegeneration().segmentRegenerationDraft();
  draft.language = "xx-unknown";
  screen_->segmentRegeneration().setSegmentRegenerationDraft(draft);
  fixture_.spin();
  auto* sheet = screen_->findChild<RegenerationSheet*>();
  ASSERT_NE(sheet, nullptr);
  SegmentSheetMenu* language = nullptr;
  for (auto* menu : sheet->findChildren<SegmentSheetMenu*>("speechRegenerationLanguage")) {
    if (!menu->isHidden()) language = menu;
  }
  ASSERT_NE(language, nullptr);
  // A voice no option has: no item is checked and the label is the value itself.
  draft.voiceAssetID = "missing-voice";
  screen_->segmentRegeneration().setSegmentRegenerationDraft(draft);
  fixture_.spin();
  SegmentSheetMenu* voice = nullptr;
  for (auto* menu : sheet->findChildren<SegmentSheetMenu*>("speechRegenerationVoice")) {
    if (!menu->isHidden()) voice = menu;
  }
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->label(), "missing-voice");
  int checked = 0;
  for (QAction* item : voice->menu()->actions()) checked += item->property("symbol").isValid();
  EXPECT_EQ(checked, 0);
  // A language outside the model's list is offered and checked under its own label.
  for (auto* menu : sheet->findChildren<SegmentSheetMenu*>("speechRegenerationLanguage")) {
    if (!menu->isHidden()) language = menu;
  }
  ASSERT_NE(language, nullptr);
  EXPECT_TRUE(language->label().endsWith(
      voiceLanguageLabel(core::LanguageMetadata::displayName(QStringLiteral("xx-unknown")))))
      << language->label().toStdString();
  QStringList checkedValues;
  for (QAction* item : language->menu()->actions()) {
    if (item->property("symbol").isValid()) {
      checkedValues.append(item->property("value").toString());
    }
  }
  EXPECT_EQ(checkedValues, QStringList{"xx-unknown"});
  // The automatic option: its item is checked and its label shown.
  draft.language.clear();
  screen_->segmentRegeneration().setSegmentRegenerationDraft(draft);
  fixture_.spin();
  for (auto* menu : sheet->findChildren<SegmentSheetMenu*>("speechRegenerationLanguage")) {
    if (!menu->isHidden()) language = menu;
  }
  EXPECT_EQ(language->label(), localizedString(QStringLiteral("speech.segment.automatic")));
  const auto items = language->menu()->actions();
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items[0]->property("value").toString(), QString());
  EXPECT_EQ(items[0]->property("symbol").toString(), "checkmark");
  for (qsizetype i = 1; i < items.size(); ++i) {
    EXPECT_FALSE(items[i]->property("symbol").isValid());
  }
}

// The draft cleared while one of the sheet's menus is open, as when the segments result under
// the sheet changes: the menu closes with the sheet, and an entry picked from it afterwards opens
// no draft and changes nothing.
TEST_F(SpeechWorkspaceScreenTest, AMenuEntryPickedAfterTheDraftIsClearedChangesNothing) {
  build();
  screen_->presentGeneratedSegments(twoSegments());
  auto& regeneration = screen_->segmentRegeneration();
  // The fixture's library has no voice, so its voice menu has no entry to pick.
  for (const char* name : {"speechRegenerationModel", "speechRegenerationLanguage"}) {
    SCOPED_TRACE(name);
    regeneration.prepareSegmentRegeneration(twoSegments().items[0], 1);
    fixture_.spin();
    auto* sheet = screen_->findChild<RegenerationSheet*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    QPointer<SegmentSheetMenu> shown;
    for (auto* menu : sheet->findChildren<SegmentSheetMenu*>(QString::fromLatin1(name))) {
      if (!menu->isHidden()) shown = menu;
    }
    ASSERT_TRUE(shown);
    ASSERT_FALSE(shown->menu()->actions().isEmpty());
    QPointer<QMenu> popup = shown->menu();
    shown->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup && popup->isVisible(); }, 5000));
    regeneration.resetSegmentRegenerationState();
    regeneration.refresh();
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->isVisible());
    popup->actions().last()->trigger();
    fixture_.spin();
    EXPECT_FALSE(regeneration.segmentRegenerationDraft());
    EXPECT_FALSE(sheet->isVisible());
  }
}

// The processed preview lies over the editor's bottom edge, 14 in from its sides and bottom: the
// pill with its two symbols, then the panel, for which the editor keeps 90 free at its bottom.
TEST_F(SpeechWorkspaceScreenTest, TheProcessedPreviewLiesOverTheEditorsBottomEdge) {
  build();
  const QString input = "Facts stay [3] here [4, 5].";
  editState([&](auto& state) {
    state.preprocessStripReferenceNumbers = true;
    state.inputText = input;
  });
  fixture_.spin();
  auto* pill = child<QAbstractButton>("speechProcessedPreviewPill");
  auto* panel = child<ProcessedPreviewPanel>("speechProcessedPreviewPanel");
  auto* editor = child<OndaraStableTextEditor>("speechComposerEditor");
  ASSERT_TRUE(pill && panel && editor);
  ASSERT_TRUE(fixture_.settle([&] { return pill->isVisible(); }));
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(pill->parentWidget(), editor->parentWidget());
  // The preview lies over the editor's field; the editor keeps 12 leading, 12 top, 2 trailing.
  const QRect box = editor->parentWidget()->rect();
  EXPECT_EQ(editor->geometry(), box.adjusted(12, 12, -2, 0));
  EXPECT_EQ(child<QLabel>("speechComposerPlaceholder")->pos(), QPoint(18, 18));
  EXPECT_EQ(pill->geometry().bottom(), box.bottom() - 14);
  EXPECT_LE(std::abs(pill->geometry().center().x() - box.center().x()), 1);
  // Laid over the editor, not under it.
  QWidget* atPill = editor->parentWidget()->childAt(pill->geometry().center());
  EXPECT_TRUE(atPill == pill || pill->isAncestorOf(atPill));
  QList<QLabel*> marks;
  for (auto* label : pill->findChildren<QLabel*>()) {
    if (label->property("symbol").isValid()) marks.append(label);
  }
  std::sort(marks.begin(), marks.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  ASSERT_EQ(marks.size(), 2);
  EXPECT_EQ(marks[0]->property("symbol").toString(), "wand.and.stars");
  EXPECT_EQ(marks[1]->property("symbol").toString(), "chevron.up");
  EXPECT_EQ(editor->bottomInset(), 0);

  pill->click();
  ASSERT_TRUE(fixture_.settle([&] { return panel->isVisible() && pill->isHidden(); }));
  const QRect surface = panel->surfaceRect().translated(panel->pos());
  EXPECT_EQ(surface.left(), box.left() + 14);
  EXPECT_EQ(surface.right(), box.right() - 14);
  EXPECT_EQ(surface.bottom(), box.bottom() - 14);
  EXPECT_EQ(editor->bottomInset(), 90);
  EXPECT_EQ(panel->textLabel()->text(), fixture_.viewModel().state().preprocessed(input));
  bool wand = false;
  for (auto* label : panel->findChildren<QLabel*>()) {
    wand = wand || label->property("symbol").toString() == "wand.and.stars";
  }
  EXPECT_TRUE(wand);

  // The close button is a plain 20-point cross, not a pill.
  auto* close = panel->findChild<QAbstractButton*>("speechProcessedPreviewClose");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(qobject_cast<PillButton*>(close), nullptr);
  EXPECT_EQ(close->size(), QSize(20, 20));
  EXPECT_EQ(close->property("symbol").toString(), "xmark");
  EXPECT_EQ(close->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(close->accessibleName(), localizedString("speech.action.close"));
  close->click();
  ASSERT_TRUE(fixture_.settle([&] { return pill->isVisible() && panel->isHidden(); }));
  EXPECT_EQ(editor->bottomInset(), 0);
  editState([](auto& state) { state.inputText = "No references here."; });
  ASSERT_TRUE(fixture_.settle([&] { return pill->isHidden() && panel->isHidden(); }));
}

// A block's editor is as tall as its text at the row's width, whatever the width; the row of the
// block being generated is dimmed under its card.
TEST_F(SpeechWorkspaceScreenTest, ScriptBlockEditorsGrowWithTheirTextAndTheGeneratedRowDims) {
  build();
  editState([](auto& state) { state.phase = SidecarPhase::running; });
  auto& vm = fixture_.viewModel();
  vm.setSpeechScriptMultiBlockMode(true);
  screen_->selectSpeechMode(SpeechMode::script);
  const QString id = vm.state().speechScriptBlocks[0].id;
  const auto cardOf = [&]() -> QWidget* {
    for (auto* card : screen_->findChildren<QWidget*>("speechScriptBlock")) {
      if (card->isVisible() && card->property("blockID").toString() == id) return card;
    }
    return nullptr;
  };
  vm.setSpeechScriptBlockText(id, "Short.");
  fixture_.spin();
  ASSERT_NE(cardOf(), nullptr);
  // The tools run split, merge, play, regenerate, preview, delete; delete has no tooltip.
  {
    auto* bar = cardOf()->findChild<QWidget*>("speechScriptBlockToolbar");
    ASSERT_NE(bar, nullptr);
    QStringList order;
    for (int i = 0; i < bar->layout()->count(); ++i) {
      if (QWidget* tool = bar->layout()->itemAt(i)->widget()) order.append(tool->objectName());
    }
    EXPECT_EQ(order, (QStringList{"speechScriptSplit", "speechScriptMerge", "speechScriptBlockPlay",
                                  "speechScriptBlockRegenerate", "speechScriptBlockPreview",
                                  "speechScriptDelete"}));
    EXPECT_TRUE(cardOf()->findChild<QWidget*>("speechScriptDelete")->toolTip().isEmpty());
  }
  // The symbol-only tools of a block are named for assistive technology.
  for (const char* tool : {"speechScriptSplit", "speechScriptMerge", "speechScriptDelete"}) {
    auto* button = cardOf()->findChild<QAbstractButton*>(QString::fromLatin1(tool));
    ASSERT_NE(button, nullptr) << tool;
    EXPECT_FALSE(button->accessibleName().isEmpty()) << tool;
  }
  auto* editor = cardOf()->findChild<OndaraStableTextEditor*>("speechScriptBlockEditor");
  ASSERT_NE(editor, nullptr);
  // Measured at the nominal 360 in a row wider than that: one line.
  ASSERT_GT(editor->width(), 360);
  EXPECT_GE(editor->height(), scriptBlockEditorHeight("Short.", 360, editor->font()));
  EXPECT_LT(editor->height(), scriptBlockEditorHeight("Short.\nTwo.", 360, editor->font()));
  // Its one line does not scroll away.
  EXPECT_EQ(editor->verticalScrollBar()->maximum(), 0);

  QStringList lines;
  for (int i = 1; i <= 24; ++i) {
    lines.append(QStringLiteral("Line %1 of a script block whose text is long enough to wrap onto "
                                "a second line once the row is narrow.")
                     .arg(i));
  }
  const QString text = lines.join(QLatin1Char('\n'));
  vm.setSpeechScriptBlockText(id, text);
  fixture_.spin();
  const int wide = editor->height();
  // The wide row wraps less than the measure at 360, which stands.
  EXPECT_EQ(wide, scriptBlockEditorHeight(text, 360, editor->font()));
  EXPECT_EQ(editor->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(editor->toPlainText(), text);
  // In a row narrower than 360 the text wraps more; the height stays that of the text alone and
  // the extra lines scroll inside the editor.
  editor->setMaximumWidth(280);
  fixture_.spin();
  ASSERT_LT(editor->width(), 360);
  EXPECT_EQ(editor->height(), wide);
  EXPECT_GT(editor->verticalScrollBar()->maximum(), 0);
  // Widened again, nothing scrolls.
  editor->setMaximumWidth(QWIDGETSIZE_MAX);
  fixture_.spin();
  ASSERT_GT(editor->width(), 360);
  EXPECT_EQ(editor->height(), wide);
  EXPECT_EQ(editor->verticalScrollBar()->maximum(), 0);
  // A run longer than the line (an address, a long number) breaks anywhere in the editor, alone
  // or among words; the editor is tall enough for its lines and nothing scrolls.
  const QString run = QStringLiteral("https://example.com/") + QString(400, QLatin1Char('a'));
  for (const QString& longText : {run, QStringLiteral("See ") + run + QStringLiteral(" for more.")}) {
    SCOPED_TRACE(longText.left(4).toStdString());
    vm.setSpeechScriptBlockText(id, longText);
    fixture_.spin();
    EXPECT_EQ(editor->toPlainText(), longText);
    EXPECT_GT(editor->height(),
              scriptBlockEditorHeight("Short.\nTwo.\nThree.", 360, editor->font()));
    EXPECT_EQ(editor->verticalScrollBar()->maximum(), 0);
  }

  auto* body = cardOf()->findChild<QWidget*>("speechScriptBlockBody");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->graphicsEffect(), nullptr);
  auto* panel = screen_->findChild<SpeechScriptPanel*>();
  panel->runScriptBlockOperation(
      id, [&](QString) { return fixture_.clock().sleep(std::chrono::seconds(1)); });
  fixture_.spin();
  auto* dim = qobject_cast<QGraphicsOpacityEffect*>(body->graphicsEffect());
  ASSERT_NE(dim, nullptr);
  EXPECT_DOUBLE_EQ(dim->opacity(), 0.5);
  EXPECT_FALSE(body->isEnabled());
  fixture_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(fixture_.settle([&] { return !screen_->generatingScriptBlockID(); }));
  EXPECT_EQ(body->graphicsEffect(), nullptr);
  EXPECT_TRUE(body->isEnabled());
}

// A long script builds only the rows in and near view, and scrolling builds more; a block keeps
// its row through a change of the list, so typing there goes on with its focus and caret.
TEST_F(SpeechWorkspaceScreenTest, ALongScriptBuildsItsRowsAsTheyComeIntoView) {
  build();
  auto& vm = fixture_.viewModel();
  vm.setSpeechScriptMultiBlockMode(true);
  editState([](auto& state) {
    const QString speaker = state.speechScriptSpeakers.first().id;
    state.speechScriptBlocks.clear();
    for (int i = 0; i < 200; ++i) {
      state.speechScriptBlocks.append({QStringLiteral("block-%1").arg(i), speaker,
                                       QStringLiteral("Line %1 of the script.").arg(i), 0});
    }
  });
  screen_->selectSpeechMode(SpeechMode::script);
  fixture_.spin();
  auto* panel = screen_->findChild<SpeechScriptPanel*>();
  ASSERT_NE(panel, nullptr);
  const auto builtRows = [&] {
    QStringList ids;
    for (auto* card : panel->findChildren<QWidget*>("speechScriptBlock")) {
      if (card->isVisible()) ids.append(card->property("blockID").toString());
    }
    return ids;
  };
  const QStringList first = builtRows();
  EXPECT_TRUE(first.contains("block-0"));
  EXPECT_GT(first.size(), 1);
  EXPECT_LT(first.size(), 40);
  EXPECT_FALSE(first.contains("block-199"));
  EXPECT_EQ(panel->findChildren<OndaraStableTextEditor*>("speechScriptBlockEditor").size(),
            first.size());
  // Every block has its add strip whether its row is built or not.
  int strips = 0;
  for (auto* strip : panel->findChildren<QPushButton*>("speechScriptAddBlock")) {
    strips += strip->isVisible() ? 1 : 0;
  }
  EXPECT_EQ(strips, 200);

  auto* scrollBar = panel->findChild<QScrollArea*>()->verticalScrollBar();
  ASSERT_GT(scrollBar->maximum(), 0);
  scrollBar->setValue(scrollBar->maximum());
  ASSERT_TRUE(fixture_.settle([&] { return builtRows().contains("block-199"); }));
  EXPECT_LT(builtRows().size(), 2 * first.size() + 10);
  scrollBar->setValue(0);
  fixture_.spin();

  // Typing in the first block, then a block is added after it and another deleted.
  const auto editorOf = [&](const QString& id) -> OndaraStableTextEditor* {
    for (auto* card : panel->findChildren<QWidget*>("speechScriptBlock")) {
      if (card->isVisible() && card->property("blockID").toString() == id) {
        return card->findChild<OndaraStableTextEditor*>("speechScriptBlockEditor");
      }
    }
    return nullptr;
  };
  QPointer<OndaraStableTextEditor> editor = editorOf("block-0");
  ASSERT_NE(editor, nullptr);
  QApplication::setActiveWindow(screen_.get());
  editor->setFocus();
  QTextCursor cursor = editor->textCursor();
  cursor.setPosition(4);
  editor->setTextCursor(cursor);
  QTest::keyClicks(editor, "AB");
  ASSERT_EQ(vm.state().speechScriptBlocks[0].text, "LineAB 0 of the script.");
  vm.addSpeechScriptBlock("block-0");
  vm.deleteSpeechScriptBlock("block-2");
  fixture_.spin();
  ASSERT_EQ(vm.state().speechScriptBlocks.size(), 200);
  EXPECT_EQ(editorOf("block-0"), editor.data());
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->hasFocus());
  EXPECT_EQ(editor->textCursor().position(), 6);
  QTest::keyClicks(editor, "C");
  EXPECT_EQ(vm.state().speechScriptBlocks[0].text, "LineABC 0 of the script.");
  // The new block's row stands second; the deleted block's row is gone.
  EXPECT_NE(editorOf(vm.state().speechScriptBlocks[1].id), nullptr);
  EXPECT_EQ(editorOf("block-2"), nullptr);
  EXPECT_FALSE(builtRows().contains("block-2"));
}

TEST(ScriptHoverReaderTest, ReportsOnlyChangesOfThePointersPresence) {
  QList<bool> reports;
  ScriptHoverReader reader(
      new QWidget, [&](bool hovering) { reports.append(hovering); }, nullptr);
  // The plain form first.
  EXPECT_EQ(reports, QList<bool>{false});
  reader.setHovering(true);
  reader.setHovering(true);
  reader.setHovering(false);
  reader.setHovering(false);
  EXPECT_EQ(reports, (QList<bool>{false, true, false}));
  EXPECT_FALSE(reader.isHovering());
}

TEST(ScriptSpeakerNames, DefaultNamesAreShownInTheInterfaceLanguage) {
  const auto numbered = [](long long n) {
    return localizedFormat(QStringLiteral("speech.script.speaker_num"), n);
  };
  EXPECT_EQ(scriptSpeakerDisplayName("Speaker 03", "character"), numbered(3));
  EXPECT_EQ(scriptSpeakerDisplayName("Speaker -2", "character"), numbered(-2));
  EXPECT_EQ(scriptSpeakerDisplayName("Speaker 3 ", "character"), "Speaker 3 ");
  EXPECT_EQ(scriptSpeakerDisplayName("Speaker 3", "narrator"), "Speaker 3");
  EXPECT_EQ(scriptSpeakerDisplayName("Speaker ", "character"), "Speaker ");
  EXPECT_EQ(scriptSpeakerDisplayName("Speaker x", "character"), "Speaker x");
  EXPECT_EQ(scriptSpeakerDisplayName("Narrator", "narrator"),
            localizedString(QStringLiteral("speech.script.narrator")));
  EXPECT_EQ(scriptSpeakerDisplayName("narrator", "narrator"), "narrator");
}

// A failed run shows its message in the result panel and leaves the draft as it was, with
// Regenerate enabled again; the next run clears the message.
TEST_F(SpeechWorkspaceScreenTest, AFailedRegenerationShowsItsMessageAndCanRunAgain) {
  build();
  openRegenerationSheet();
  auto& regeneration = screen_->segmentRegeneration();
  const auto draft = *regeneration.segmentRegenerationDraft();
  auto* run = child("speechRegenerationRun");
  auto* confirm = child("speechRegenerationConfirm");
  ASSERT_NE(run, nullptr);
  ASSERT_NE(confirm, nullptr);
  ASSERT_TRUE(run->isEnabled());
  EXPECT_EQ(regenerationResultPanel(), nullptr);

  heldRuns_ = {1};
  failingRuns_ = {1};
  run->click();
  fixture_.spin();
  EXPECT_TRUE(regeneration.isRegeneratingSegment());
  EXPECT_FALSE(run->isEnabled());
  EXPECT_FALSE(confirm->isVisible());
  ASSERT_NE(regenerationResultPanel(), nullptr);
  EXPECT_EQ(shownChild<QLabel>("speechRegenerationError"), nullptr);

  releaseRun(1);
  EXPECT_FALSE(regeneration.isRegeneratingSegment());
  EXPECT_EQ(regeneration.segmentRegenerationError(), QStringLiteral("The engine stopped the run"));
  auto* error = shownChild<QLabel>("speechRegenerationError");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), QStringLiteral("The engine stopped the run"));
  EXPECT_TRUE(run->isEnabled());
  EXPECT_FALSE(confirm->isVisible());
  EXPECT_FALSE(regeneration.regeneratedSegmentResult());
  EXPECT_EQ(regeneration.segmentRegenerationDraft(), draft);

  // The next run clears the message as it starts, and ends with a result to confirm.
  heldRuns_ = {2};
  run->click();
  fixture_.spin();
  EXPECT_FALSE(regeneration.segmentRegenerationError());
  EXPECT_EQ(shownChild<QLabel>("speechRegenerationError"), nullptr);
  releaseRun(2);
  ASSERT_TRUE(regeneration.regeneratedSegmentResult());
  EXPECT_EQ(regeneration.regeneratedSegmentResult()->requestID, QStringLiteral("run-2"));
  EXPECT_TRUE(confirm->isVisible());
  EXPECT_EQ(requests_.size(), 2);
  regeneration.closeGeneratedSegments();
}

// A run that starts and ends, with a result or a failure, leaves the form as it is: the script
// editor being typed in keeps its focus and caret, and the menus stay the same widgets.
TEST_F(SpeechWorkspaceScreenTest, ARegenerationRunLeavesTheFormBeingEditedAsItIs) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failure" : "result");
    build();
    requests_.clear();
    answeredRuns_.clear();
    openRegenerationSheet();
    fixture_.spin();
    auto& regeneration = screen_->segmentRegeneration();
    auto* sheet = screen_->findChild<RegenerationSheet*>();
    ASSERT_NE(sheet, nullptr);
    QPointer<OndaraStableTextEditor> editor =
        shownChild<OndaraStableTextEditor>("speechRegenerationScript");
    QPointer<QWidget> modelMenu = shownChild("speechRegenerationModel");
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(modelMenu, nullptr);
    QApplication::setActiveWindow(sheet);
    editor->setFocus();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(4);
    editor->setTextCursor(cursor);
    ASSERT_TRUE(editor->hasFocus());

    heldRuns_ = {1};
    failingRuns_ = fails ? QSet<int>{1} : QSet<int>{};
    child("speechRegenerationRun")->click();
    fixture_.spin();
    ASSERT_TRUE(regeneration.isRegeneratingSegment());
    ASSERT_NE(regenerationResultPanel(), nullptr);
    releaseRun(1);
    ASSERT_FALSE(regeneration.isRegeneratingSegment());
    ASSERT_EQ(regeneration.segmentRegenerationError().has_value(), fails);
    ASSERT_EQ(regeneration.regeneratedSegmentResult().has_value(), !fails);

    ASSERT_TRUE(editor);
    ASSERT_TRUE(modelMenu);
    EXPECT_EQ(shownChild<OndaraStableTextEditor>("speechRegenerationScript"), editor.data());
    EXPECT_EQ(shownChild("speechRegenerationModel"), modelMenu.data());
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->textCursor().position(), 4);
    QTest::keyClicks(editor, "X");
    EXPECT_EQ(regeneration.segmentRegenerationDraft()->text, "TextX of seg_0001");
    regeneration.closeGeneratedSegments();
    screen_.reset();
  }
}

// Cancel during a run closes the sheet at once; the run's late answer, a result or a failure,
// changes nothing, and the sheet opened again starts empty.
TEST_F(SpeechWorkspaceScreenTest, ACancelledRegenerationsLateAnswerChangesNothing) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "late failure" : "late result");
    build();
    requests_.clear();
    answeredRuns_.clear();
    openRegenerationSheet();
    auto& regeneration = screen_->segmentRegeneration();
    auto* sheet = screen_->findChild<RegenerationSheet*>();
    ASSERT_NE(sheet, nullptr);
    heldRuns_ = {1};
    failingRuns_ = fails ? QSet<int>{1} : QSet<int>{};
    child("speechRegenerationRun")->click();
    ASSERT_TRUE(regeneration.isRegeneratingSegment());

    child("speechRegenerationCancel")->click();
    EXPECT_FALSE(regeneration.segmentRegenerationDraft());
    EXPECT_FALSE(regeneration.isRegeneratingSegment());
    EXPECT_FALSE(sheet->isVisible());

    releaseRun(1);
    EXPECT_FALSE(regeneration.segmentRegenerationDraft());
    EXPECT_FALSE(regeneration.isRegeneratingSegment());
    EXPECT_FALSE(regeneration.regeneratedSegmentResult());
    EXPECT_FALSE(regeneration.regeneratedSegmentRequest());
    EXPECT_FALSE(regeneration.segmentRegenerationError());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(modal_.showingSpeechSegments());

    regeneration.prepareSegmentRegeneration(twoSegments().items[0], 1);
    EXPECT_EQ(regenerationResultPanel(), nullptr);
    EXPECT_FALSE(child("speechRegenerationConfirm")->isVisible());
    regeneration.closeGeneratedSegments();
    screen_.reset();
  }
}

// Regenerate after a result takes the result away and hides Confirm until the new run ends;
// a run replaced by a later one never overwrites the later one's state.
TEST_F(SpeechWorkspaceScreenTest, RegeneratingAgainClearsTheEarlierResultUntilTheNewRunEnds) {
  build();
  openRegenerationSheet();
  auto& regeneration = screen_->segmentRegeneration();
  auto* run = child("speechRegenerationRun");
  auto* confirm = child("speechRegenerationConfirm");
  run->click();
  fixture_.spin();
  releaseRun(1);
  ASSERT_TRUE(regeneration.regeneratedSegmentResult());
  ASSERT_TRUE(confirm->isVisible());
  ASSERT_NE(shownChild("speechRegeneratedPlay"), nullptr);

  heldRuns_ = {2, 3};
  run->click();
  fixture_.spin();
  EXPECT_TRUE(regeneration.isRegeneratingSegment());
  EXPECT_FALSE(regeneration.regeneratedSegmentResult());
  EXPECT_FALSE(regeneration.regeneratedSegmentRequest());
  EXPECT_FALSE(confirm->isVisible());
  EXPECT_FALSE(run->isEnabled());
  EXPECT_EQ(shownChild("speechRegeneratedPlay"), nullptr);
  ASSERT_NE(regenerationResultPanel(), nullptr);
  // A third run replaces the second; the second's late answer is dropped.
  regeneration.regenerateSegment(*regeneration.segmentRegenerationDraft());
  fixture_.spin();
  releaseRun(2);
  EXPECT_TRUE(regeneration.isRegeneratingSegment());
  EXPECT_FALSE(regeneration.regeneratedSegmentResult());
  EXPECT_FALSE(confirm->isVisible());

  releaseRun(3);
  EXPECT_FALSE(regeneration.isRegeneratingSegment());
  ASSERT_TRUE(regeneration.regeneratedSegmentResult());
  EXPECT_EQ(regeneration.regeneratedSegmentResult()->requestID, QStringLiteral("run-3"));
  EXPECT_TRUE(confirm->isVisible());
  EXPECT_TRUE(run->isEnabled());
  regeneration.closeGeneratedSegments();
}

// The editor's room for the processed preview's panel and the composer's height move with the
// pill and the panel's fade: ease in and out over 0.16 s, both ways.
TEST_F(SpeechWorkspaceScreenTest, TheProcessedPreviewsRoomOpensAndClosesOnThePreviewsCurve) {
  const ScopedAnimations on(true);
  build();
  // Long enough that the text, not the screen, sets the composer's height.
  QStringList lines;
  for (int i = 0; i < 25; ++i) lines.append(QStringLiteral("Line %1 keeps [3] its facts.").arg(i));
  const QString input = lines.join('\n');
  editState([&](auto& state) {
    state.preprocessStripReferenceNumbers = true;
    state.inputText = input;
  });
  fixture_.spin();
  finishAnimations(*screen_);
  auto* pill = child<QAbstractButton>("speechProcessedPreviewPill");
  auto* editor = child<OndaraStableTextEditor>("speechComposerEditor");
  auto* room = screen_->findChild<QVariantAnimation*>("speechProcessedPreviewRoom");
  ASSERT_TRUE(pill && editor && room);
  ASSERT_FALSE(pill->isHidden());
  const double width = screen_->width();
  const auto panelHeight = [&](double expansion) {
    return static_cast<int>(std::round(composerPanelHeight(
        screen_->height(), composerTextHeight(input, width, expansion), std::nullopt)));
  };
  // The editor field's fixed height, the composer's height less its padding.
  const auto stackHeight = [&] { return editor->parentWidget()->minimumHeight(); };
  ASSERT_GT(panelHeight(1), panelHeight(0));
  ASSERT_EQ(stackHeight(), panelHeight(0));
  EXPECT_EQ(editor->bottomInset(), 0);

  pill->click();
  EXPECT_TRUE(screen_->isShowingProcessedTextPreview());
  // Nothing has jumped: the room starts closed and opens on the preview's curve.
  EXPECT_EQ(editor->bottomInset(), 0);
  EXPECT_EQ(room->state(), QAbstractAnimation::Running);
  EXPECT_EQ(room->duration(), motion::stateChange);
  EXPECT_EQ(room->easingCurve(), easeInOutCurve());
  room->setCurrentTime(motion::stateChange / 2);
  EXPECT_DOUBLE_EQ(screen_->processedTextPreviewExpansion(), easeInOutCurve().valueForProgress(0.5));
  EXPECT_EQ(editor->bottomInset(), 45);
  EXPECT_EQ(stackHeight(), panelHeight(0.5));
  finishAnimations(*screen_);
  EXPECT_EQ(editor->bottomInset(), 90);
  EXPECT_EQ(stackHeight(), panelHeight(1));

  auto* close = child<QAbstractButton>("speechProcessedPreviewClose");
  ASSERT_NE(close, nullptr);
  close->click();
  EXPECT_FALSE(screen_->isShowingProcessedTextPreview());
  EXPECT_EQ(editor->bottomInset(), 90);
  room->setCurrentTime(motion::stateChange / 4);
  const double quarter = 1 - easeInOutCurve().valueForProgress(0.25);
  EXPECT_DOUBLE_EQ(screen_->processedTextPreviewExpansion(), quarter);
  EXPECT_EQ(editor->bottomInset(), static_cast<int>(std::round(90 * quarter)));
  finishAnimations(*screen_);
  EXPECT_EQ(editor->bottomInset(), 0);
  EXPECT_EQ(stackHeight(), panelHeight(0));
}

// The advanced parameters open and close over 0.16 s on the in-and-out curve: the panel fades
// while its room grows or shrinks, and the result panel below moves with it.
TEST_F(SpeechWorkspaceScreenTest, TheAdvancedParametersRoomOpensAndClosesOnTheCurve) {
  const ScopedAnimations on(true);
  build();
  openRegenerationSheet();
  heldRuns_ = {1};
  child("speechRegenerationRun")->click();
  fixture_.spin();
  finishAnimations(*screen_);
  auto* sheet = screen_->findChild<RegenerationSheet*>();
  ASSERT_NE(sheet, nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* header = sheet->findChild<SegmentDisclosureHeader*>("speechRegenerationAdvanced");
  auto* room = sheet->findChild<SegmentDisclosureRoom*>();
  auto* panel = sheet->findChild<QWidget*>("speechRegenerationAdvancedPanel");
  auto* result = regenerationResultPanel();
  ASSERT_TRUE(header && room && panel && result);
  auto* opening = room->findChild<QVariantAnimation*>("segmentDisclosureOpening");
  ASSERT_NE(opening, nullptr);
  const auto settle = [&] {
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  };
  // The result panel's top in the form.
  const auto resultTop = [&] { return result->mapTo(header->parentWidget(), QPoint()).y(); };
  settle();
  EXPECT_TRUE(room->isHidden());
  const int closedTop = resultTop();
  // Below the header: the room, 10 apart from it, then the form's spacing.
  EXPECT_EQ(closedTop, header->geometry().bottom() + 1 + 14);

  header->click();
  fixture_.spin();
  EXPECT_TRUE(screen_->segmentRegeneration().segmentRegenerationAdvancedExpanded());
  EXPECT_FALSE(panel->isHidden());
  EXPECT_EQ(opening->state(), QAbstractAnimation::Running);
  EXPECT_EQ(opening->duration(), motion::stateChange);
  EXPECT_EQ(opening->easingCurve(), easeInOutCurve());
  const int full = 10 + panel->height();
  ASSERT_GT(panel->height(), 20);
  opening->setCurrentTime(motion::stateChange / 4);
  settle();
  const int quarter = static_cast<int>(std::round(full * easeInOutCurve().valueForProgress(0.25)));
  EXPECT_EQ(room->height(), quarter);
  EXPECT_EQ(resultTop(), closedTop + quarter);
  // The panel keeps its own height; the room shows the top of it.
  EXPECT_EQ(panel->y() + panel->height(), full);
  finishAnimations(*screen_);
  settle();
  EXPECT_EQ(room->height(), full);
  EXPECT_EQ(resultTop(), closedTop + full);

  header->click();
  fixture_.spin();
  EXPECT_FALSE(screen_->segmentRegeneration().segmentRegenerationAdvancedExpanded());
  EXPECT_TRUE(panel->isHidden());
  EXPECT_FALSE(room->isHidden());
  opening->setCurrentTime(motion::stateChange / 2);
  settle();
  const int half = static_cast<int>(std::round(full * (1 - easeInOutCurve().valueForProgress(0.5))));
  EXPECT_EQ(room->height(), half);
  EXPECT_EQ(resultTop(), closedTop + half);
  finishAnimations(*screen_);
  settle();
  EXPECT_TRUE(room->isHidden());
  EXPECT_EQ(resultTop(), closedTop);
  releaseRun(1);
  screen_->segmentRegeneration().closeGeneratedSegments();
}

}  // namespace
}  // namespace ondara::app
