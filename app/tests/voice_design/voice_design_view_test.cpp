// The voice design screen offscreen over the scripted engine on the manual clock: sliders that
// follow the view model, the delayed model library after a not-ready choice, generate, preview
// and save with the duplicate check, templates with their language switch, template card texts
// that show whole or on hover, the counters, the
// OmniVoice attributes, the delete dialog and the main window's fallbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTextCursor>

#include "app/speech_inspector/language_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_design/voice_design_parts.hpp"
#include "app/voice_design/voice_design_workspace_view.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/stored_setting.hpp"
#include "support/text_fit.hpp"
#include "support/ui_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/voice_view_model_fixture.hpp"
#include "support/wav_fixture.hpp"
#include "support/press_shape.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;
using core::ModelStatus;

struct Notice {
  QString message;
  OndaraAppNotice::Style style;
  double seconds;
};

core::TTSModelOption designModel(const QString& id, ModelStatus status, ModelStatus variant) {
  core::TTSModelOption model = core::test::speechModel(id, status);
  model.task = core::ModelLibraryTask::voiceDesign;
  model.displayName = id + QStringLiteral(" design");
  model.variants = {core::test::variant(id + QStringLiteral(":main"), variant)};
  return model;
}

class VoiceDesignView : public core::test::VoiceViewModelTest {
 protected:
  VoiceDesignView() {
    model_->applyModels(
        {designModel(kQwen3VoiceDesignModelID, ModelStatus::available, ModelStatus::available),
         designModel(kVoxCPMModelID, ModelStatus::notDownloaded, ModelStatus::notDownloaded),
         designModel(kOmniVoiceModelID, ModelStatus::available, ModelStatus::available)});
    model_->setVoiceDesignLanguage(QStringLiteral("English"));
    model_->setVoiceDesignOriginModelID(kQwen3VoiceDesignModelID);
  }

  // The workflow panel's hooks, or the main window's when `mainWindow`.
  std::unique_ptr<VoiceDesignWorkspaceView> screen(bool mainWindow = false) {
    VoiceWorkspaceHostActions host;
    const auto record = [this](const QString& message, OndaraAppNotice::Style style,
                               double seconds) {
      notices_.push_back({message, style, seconds});
    };
    if (mainWindow) {
      host.showShellNotice = record;
      host.presentShellModelLibrary = [this](std::optional<QString> entry,
                                             std::optional<core::ModelLibraryTask> task) {
        EXPECT_FALSE(entry);
        shellLibraries_.append(task);
      };
    } else {
      host.presentTopNotice = record;
      host.openFocusedModelLibrary = [this](std::optional<core::ModelLibraryTask> task) {
        libraries_.append(task);
      };
    }
    host.useVoiceInSpeech = [this](const QString& id, bool flag) {
      EXPECT_FALSE(flag);
      used_.push_back(id);
    };
    auto view = std::make_unique<VoiceDesignWorkspaceView>(
        *model_, std::move(host), VoiceScreenEnvironment{&clock(), &defaults_});
    view->resize(1280, 860);
    view->show();
    spin();
    return view;
  }
  const core::SidecarDisplayState& state() const { return model_->state(); }
  template <typename Widget = QAbstractButton>
  Widget* find(QWidget& view, const QString& name) {
    return view.findChild<Widget*>(name);
  }
  // Delivers what is queued; the fake engine answers on the manual clock.
  void spin() { core::test::drainEvents(); }
  // The next preview answer: a tone of `seconds` in the temporary folder.
  void scriptPreview(const QString& name, double seconds = 8.0,
                     std::chrono::milliseconds delay = {}) {
    const QString path = temporaryFile(name);
    core::test::writeToneWav(path, seconds);
    core::SpeechResult result(QUrl::fromLocalFile(path), QStringLiteral("req-preview"),
                              kQwen3VoiceDesignModelID, {}, {}, {}, core::ArtifactSnapshot{}, {});
    sidecar_->previewVoiceDesignScript.pushValue(result, delay);
  }

  std::vector<Notice> notices_;
  QList<std::optional<core::ModelLibraryTask>> libraries_;
  QList<std::optional<core::ModelLibraryTask>> shellLibraries_;
  QStringList used_;
};

// The texts built once with the screen (the script title, the hint, the seed label, the side
// cards' headers) take a new appearance's inks.
TEST_F(VoiceDesignView, TextsBuiltOnceFollowAnAppearanceChange) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  spin();
  auto view = screen();
  const auto ink = [&view](const char* key) {
    const QString text = localizedString(QString::fromLatin1(key));
    for (QLabel* label : view->findChildren<QLabel*>()) {
      if (label->text() == text) return label->palette().color(QPalette::WindowText);
    }
    return QColor();
  };
  if (auto* box = view->findChild<QPlainTextEdit*>(QStringLiteral("scriptEditor"))) {
    test::keepPicture(*box->parentWidget(), QStringLiteral("voice_design_script_box.png"));
  }
  const QColor hintBefore = ink("voice_design.hint.best_results");
  EXPECT_EQ(hintBefore, tones::secondaryText(ColorScheme::light));
  // The save button restyles in place: a pointer on it stays on the same control.
  QPointer<QWidget> save = view->findChild<QWidget*>(QStringLiteral("saveDesignedVoice"));
  ASSERT_TRUE(save);
  {
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    spin();
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    EXPECT_TRUE(save);
    if (auto* button = qobject_cast<SymbolButton*>(save.data())) {
      EXPECT_EQ(button->look().fill, currentAccentColor());
    }
    EXPECT_NE(ink("voice_design.hint.best_results"), hintBefore);
    EXPECT_EQ(ink("voice_design.hint.best_results"), tones::secondaryText(ColorScheme::dark));
    EXPECT_EQ(ink("voice_design.seed.label"), tones::secondaryText(ColorScheme::dark));
    EXPECT_EQ(ink("voice_design.field.script"), currentInk());
    EXPECT_EQ(ink("voice_design.settings.title"), currentInk());
    EXPECT_EQ(ink("voice_design.save.card_title"), currentInk());
  }
  spin();
}

// A download or a generation elsewhere publishes the state many times a second: an open menu
// stays open and the controls stay the ones the pointer is on.
TEST_F(VoiceDesignView, OpenMenusAndControlsLiveThroughOtherChanges) {
  auto view = screen();
  QPointer<QAbstractButton> origin = find(*view, "originModelMenu");
  QPointer<QMenu> menu = find<QMenu>(*view, "originModelMenu.menu");
  ASSERT_TRUE(origin && menu);
  const QList<QAction*> rows = menu->actions();
  QList<QPointer<QWidget>> controls;
  for (const char* name : {"designLanguageMenu", "gender:Male", "generateSample", "previewDesign",
                           "saveDesignedVoice", "randomName", "moreTemplates"}) {
    QWidget* control = find<QWidget>(*view, QString::fromLatin1(name));
    ASSERT_NE(control, nullptr) << name;
    controls.append(control);
  }
  origin->click();
  spin();
  ASSERT_TRUE(menu->isVisible());
  for (int tick = 1; tick <= 3; ++tick) {
    core::SidecarDisplayState other = state();
    other.speechSegmentsJobProgress = 0.25 * tick;
    model_->setState(other);
    model_->applyModels(
        {designModel(kQwen3VoiceDesignModelID, ModelStatus::available, ModelStatus::available),
         designModel(kVoxCPMModelID, ModelStatus::notDownloaded, ModelStatus::notDownloaded),
         designModel(kOmniVoiceModelID, ModelStatus::available, ModelStatus::available)});
    spin();
  }
  ASSERT_TRUE(origin && menu);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->actions(), rows);
  EXPECT_EQ(find(*view, "originModelMenu"), origin.data());
  for (const QPointer<QWidget>& control : controls) {
    ASSERT_TRUE(control);
    EXPECT_EQ(find<QWidget>(*view, control->objectName()), control.data());
  }
  menu->hide();
  // A change the controls show is shown on the same controls.
  model_->setVoiceDesignGender(QStringLiteral("Female"));
  spin();
  EXPECT_TRUE(find(*view, "gender:Female")->isChecked());
  EXPECT_FALSE(find(*view, "gender:Male")->isChecked());
  EXPECT_EQ(find<QWidget>(*view, "gender:Male"), controls[1].data());
  view->selectOriginModel(kOmniVoiceModelID);
  spin();
  EXPECT_EQ(find(*view, "originModelMenu"), origin.data());
  EXPECT_EQ(static_cast<SymbolButton*>(origin.data())->look().text,
            localizedString(originModelNameKey(kOmniVoiceModelID)));
  EXPECT_NE(find<QMenu>(*view, "designLanguageMenu.menu")->findChild<QAction*>("moreLanguages"),
            nullptr);
}

TEST_F(VoiceDesignView, SlidersFollowTheViewModel) {
  model_->setVoiceDesignOriginModelID(kOmniVoiceModelID);
  ASSERT_EQ(state().voiceDesignSteps, 32);
  auto view = screen();
  EXPECT_EQ(view->samplingCopies().steps, 32);
  EXPECT_EQ(find(*view, "slider:steps"), nullptr);
  find(*view, "advancedToggle")->click();
  spin();
  QSlider* steps = view->slider(SamplingSlider::steps);
  ASSERT_NE(steps, nullptr);
  EXPECT_EQ(steps->value(), 3200);
  EXPECT_EQ(steps->maximum(), 6400);
  // A drag to 12.7 stores 12 and the slider returns to it.
  steps->setValue(1270);
  EXPECT_EQ(state().voiceDesignSteps, 12);
  EXPECT_EQ(steps->value(), 1200);
  EXPECT_EQ(find<QLabel>(*view, "sliderValue:steps")->text(), "12.00");
  // The reset gives OmniVoice 16 steps; choosing it again its 32.
  find(*view, "resetSampling")->click();
  EXPECT_EQ(state().voiceDesignSteps, 16);
  EXPECT_EQ(view->slider(SamplingSlider::steps)->value(), 1600);
  view->selectOriginModel(kOmniVoiceModelID);
  spin();
  EXPECT_EQ(view->slider(SamplingSlider::steps)->value(), 3200);

  // Another origin switches the slider set; the view model's clamp reaches the slider.
  view->selectOriginModel(kQwen3VoiceDesignModelID);
  spin();
  EXPECT_EQ(view->slider(SamplingSlider::steps), nullptr);
  QSlider* temperature = view->slider(SamplingSlider::temperature);
  ASSERT_NE(temperature, nullptr);
  temperature->setValue(125);
  EXPECT_DOUBLE_EQ(state().voiceDesignTemperature, 1.25);
  model_->setVoiceDesignSampling(2.0, std::nullopt, std::nullopt);
  spin();
  EXPECT_EQ(view->slider(SamplingSlider::temperature)->value(), 130);
  EXPECT_DOUBLE_EQ(view->samplingCopies().temperature, 1.3);
  // Collapsing keeps the values.
  find(*view, "advancedToggle")->click();
  spin();
  EXPECT_EQ(view->slider(SamplingSlider::temperature), nullptr);
  EXPECT_DOUBLE_EQ(state().voiceDesignTemperature, 1.3);
}

// The VoxCPM CFG slider reaches 5.0 while the view model stores at most 4.0: the drag that
// brings the stored value to 4.0 pulls the slider back to it, a further one above 4.0 is shown
// and not stored.
TEST_F(VoiceDesignView, TheVoxCPMCFGSliderGoesPastTheStoredLimit) {
  model_->setVoiceDesignOriginModelID(kVoxCPMModelID);
  model_->setVoiceDesignCFGScale(3.0);
  auto view = screen();
  ASSERT_EQ(state().voiceDesignOriginModelID, kVoxCPMModelID);
  find(*view, "advancedToggle")->click();
  spin();
  QSlider* cfg = view->slider(SamplingSlider::cfgScale);
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(cfg->maximum(), 500);
  cfg->setValue(450);
  spin();
  EXPECT_DOUBLE_EQ(state().voiceDesignCFGScale, 4.0);
  EXPECT_EQ(view->slider(SamplingSlider::cfgScale)->value(), 400);
  view->slider(SamplingSlider::cfgScale)->setValue(480);
  spin();
  EXPECT_DOUBLE_EQ(state().voiceDesignCFGScale, 4.0);
  EXPECT_EQ(view->slider(SamplingSlider::cfgScale)->value(), 480);
  EXPECT_EQ(find<QLabel>(*view, "sliderValue:cfg")->text(), "4.80");
}

TEST_F(VoiceDesignView, ANotReadyChoiceWarnsAndOpensTheLibraryLaterOnce) {
  auto view = screen();
  view->selectOriginModel(kVoxCPMModelID);
  EXPECT_EQ(state().voiceDesignOriginModelID, kQwen3VoiceDesignModelID);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].style, OndaraAppNotice::Style::warning);
  EXPECT_EQ(notices_[0].seconds, 1.2);
  EXPECT_EQ(notices_[0].message,
            localizedFormat("voice_design.notice.model_not_downloaded", "voxcpm design"));
  clock().advance(1349ms);
  spin();
  EXPECT_TRUE(libraries_.isEmpty());
  clock().advance(1ms);
  spin();
  ASSERT_EQ(libraries_.size(), 1);
  EXPECT_EQ(libraries_[0], core::ModelLibraryTask::voiceDesign);
  EXPECT_FALSE(view->hasPendingModelLibraryOpen());

  // A second choice restarts the wait: one opening.
  view->selectOriginModel(kVoxCPMModelID);
  clock().advance(1000ms);
  spin();
  view->selectOriginModel(kVoxCPMModelID);
  clock().advance(1000ms);
  spin();
  EXPECT_EQ(libraries_.size(), 1);
  clock().advance(400ms);
  spin();
  EXPECT_EQ(libraries_.size(), 2);
  clock().advance(5000ms);
  spin();
  EXPECT_EQ(libraries_.size(), 2);

  // Leaving the screen cancels the opening.
  view->selectOriginModel(kVoxCPMModelID);
  view->hide();
  clock().advance(5000ms);
  spin();
  EXPECT_EQ(libraries_.size(), 2);
  EXPECT_FALSE(view->hasPendingModelLibraryOpen());

  // The model menu names the missing piece.
  view->show();
  spin();
  auto* item = find<QAction>(*view, "origin:voxcpm");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->text().endsWith(localizedString("status.model.not_downloaded")));
}

TEST_F(VoiceDesignView, TheMainWindowFallsBackToTheShellsBannerAndLibrary) {
  auto view = screen(true);
  view->selectOriginModel(kVoxCPMModelID);
  ASSERT_EQ(notices_.size(), 1u);
  clock().advance(1350ms);
  spin();
  ASSERT_EQ(shellLibraries_.size(), 1);
  EXPECT_EQ(shellLibraries_[0], core::ModelLibraryTask::voiceDesign);
  // Without a ready entry the notice box offers the library at once.
  model_->applyModels({});
  spin();
  ASSERT_NE(find<QLabel>(*view, "availabilityTitle"), nullptr);
  EXPECT_FALSE(find(*view, "generateSample")->isEnabled());
  find(*view, "openDesignModelLibrary")->click();
  EXPECT_EQ(shellLibraries_.size(), 2);
}

TEST_F(VoiceDesignView, AppearAlignsTheOriginAndReplacesABlankLanguage) {
  model_->setVoiceDesignLanguage(QStringLiteral("Arabic"));
  auto view = screen();
  EXPECT_EQ(state().voiceDesignOriginModelID, kVoxCPMModelID);
  // A language change alone does not align; a model change does.
  model_->setVoiceDesignLanguage(QStringLiteral("Yoruba"));
  spin();
  EXPECT_EQ(state().voiceDesignOriginModelID, kVoxCPMModelID);
  model_->setVoiceDesignOriginModelID(kQwen3VoiceDesignModelID);
  spin();
  EXPECT_EQ(state().voiceDesignOriginModelID, kOmniVoiceModelID);
  EXPECT_EQ(view->languageOptions()[1], "Yoruba");
  view->hide();
  model_->setVoiceDesignLanguage(QStringLiteral("  "));
  view->show();
  spin();
  EXPECT_FALSE(state().voiceDesignLanguage.trimmed().isEmpty());
  EXPECT_NE(state().voiceDesignLanguage.toLower(), "auto");
}

TEST_F(VoiceDesignView, GeneratePreviewAndSaveWithTheDuplicateCheck) {
  core::VoiceAsset existing = core::test::edited(
      core::test::managedVoice("cloned:1", core::VoiceSourceType::cloned),
      [&](core::test::VoiceFields& f) { f.displayName = QStringLiteral("Vera"); });
  model_->applyVoiceAssets({existing});
  auto view = screen();
  EXPECT_FALSE(find(*view, "generateSample")->isEnabled());
  EXPECT_FALSE(find(*view, "previewDesign")->isEnabled());
  QTest::keyClicks(view->scriptEditor(), "Hello there, this is a sample.");
  EXPECT_EQ(state().voiceDesignInputText, "Hello there, this is a sample.");
  EXPECT_FALSE(find(*view, "generateSample")->isEnabled());
  QTest::keyClicks(view->descriptionEditor(), "A warm voice.");
  EXPECT_TRUE(find(*view, "generateSample")->isEnabled());

  // The engine answers once the clock moves on.
  scriptPreview("voice-design-preview-a.wav", 8.0, 1000ms);
  find(*view, "generateSample")->click();
  // While it generates the button shows the moving bars and says so.
  ASSERT_TRUE(core::test::spinUntil([&] { return state().isGeneratingVoiceDesignDraft; }));
  spin();
  EXPECT_NE(view->findChild<QWidget*>("generatingGlyph"), nullptr);
  EXPECT_EQ(find(*view, "generateSample")->accessibleName(),
            localizedString("voice_design.action.generating_sample"));
  clock().advance(1000ms);
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return state().currentVoiceDesignDraft && !state().isGeneratingVoiceDesignDraft; }));
  spin();
  ASSERT_EQ(sidecar_->voiceDesignPreviews.size(), 1);
  EXPECT_EQ(sidecar_->voiceDesignPreviews[0].sampleText, "Hello there, this is a sample.");
  // Autoplay is on: the button pauses, and pressed again resumes without a new request.
  EXPECT_TRUE(find(*view, "previewDesign")->property("showsPause").toBool());
  find(*view, "previewDesign")->click();
  spin();
  EXPECT_FALSE(model_->playbackSession().playbackState().isPlaying());
  EXPECT_FALSE(find(*view, "previewDesign")->property("showsPause").toBool());
  find(*view, "previewDesign")->click();
  spin();
  EXPECT_TRUE(model_->playbackSession().playbackState().isPlaying());
  EXPECT_EQ(sidecar_->voiceDesignPreviews.size(), 1);

  EXPECT_FALSE(find(*view, "saveDesignedVoice")->isEnabled());
  QTest::keyClicks(view->nameField(), "  vera ");
  EXPECT_EQ(state().voiceDesignName, "  vera ");
  find(*view, "saveDesignedVoice")->click();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].style, OndaraAppNotice::Style::warning);
  EXPECT_EQ(notices_[0].seconds, 1.6);
  EXPECT_EQ(notices_[0].message, localizedFormat("voice_library.notice.duplicate_name", "vera"));
  EXPECT_EQ(sidecar_->callCount("saveVoiceDesign"), 0);

  view->nameField()->clear();
  QTest::keyClicks(view->nameField(), "Nova");
  core::VoiceAsset saved =
      core::test::managedVoice("designed:nova", core::VoiceSourceType::designed);
  saved = core::test::edited(
      saved, [&](core::test::VoiceFields& f) { f.displayName = QStringLiteral("Nova"); });
  sidecar_->saveVoiceDesignScript.pushValue(saved);
  find(*view, "saveDesignedVoice")->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return notices_.size() == 2; }));
  spin();
  EXPECT_EQ(notices_[1].style, OndaraAppNotice::Style::success);
  EXPECT_EQ(notices_[1].message, localizedString("voice_design.notice.voice_saved"));
  EXPECT_EQ(view->nameField()->text(), QString());
  EXPECT_FALSE(state().currentVoiceDesignDraft);
  EXPECT_FALSE(find(*view, "saveDesignedVoice")->isEnabled());
  EXPECT_FALSE(find(*view, "previewDesign")->isEnabled());
  EXPECT_EQ(view->descriptionEditor()->toPlainText(), "A warm voice.");
  ASSERT_EQ(view->designedVoices().size(), 1);
  EXPECT_EQ(view->designedVoices()[0].id(), "designed:nova");
}

TEST_F(VoiceDesignView, TemplatesApplyAndFollowTheLanguage) {
  auto view = screen();
  const VoiceTemplate& cinematic = *voiceTemplate("cinematic-storyteller");
  auto* first = find(*view, "templateCard:cinematic-storyteller");
  ASSERT_NE(first, nullptr);
  first->click();
  spin();
  const TemplateContent english = view->templateMatcher().content(cinematic, "English");
  EXPECT_EQ(state().voiceDesignInstructions, english.prompt);
  EXPECT_EQ(state().voiceDesignInputText, english.script);
  EXPECT_EQ(state().voiceDesignStyleTags, "Warm, Narration, Expressive");
  EXPECT_EQ(view->descriptionEditor()->toPlainText(), english.prompt);
  EXPECT_TRUE(find(*view, "templateCard:cinematic-storyteller")->isChecked());

  // The library applies a template and closes; the row shows it first.
  find(*view, "moreTemplates")->click();
  ASSERT_NE(view->openSheet(), nullptr);
  auto* noir = view->openSheet()->findChild<QAbstractButton*>("templateCard:noir-detective");
  ASSERT_NE(noir, nullptr);
  noir->click();
  spin();
  EXPECT_FALSE(view->isShowingTemplateLibrary());
  EXPECT_EQ(view->openSheet(), nullptr);
  QStringList row;
  for (const VoiceTemplate& entry : view->rowTemplates()) row << entry.id;
  EXPECT_EQ(row, (QStringList{"noir-detective", "cinematic-storyteller"}));

  const VoiceTemplate& noirTemplate = *voiceTemplate("noir-detective");
  model_->setVoiceDesignLanguage("German");
  spin();
  const TemplateContent german = view->templateMatcher().content(noirTemplate, "German");
  EXPECT_EQ(state().voiceDesignInstructions, german.prompt);
  EXPECT_EQ(state().voiceDesignInputText, german.script);
  // An edited description is kept on the next switch; the script follows.
  view->descriptionEditor()->setPlainText("My own noir voice.");
  model_->setVoiceDesignLanguage("French");
  spin();
  EXPECT_EQ(state().voiceDesignInstructions, "My own noir voice.");
  EXPECT_EQ(state().voiceDesignInputText,
            view->templateMatcher().content(noirTemplate, "French").script);

  // With OmniVoice a row card changes the script and tags only.
  model_->setVoiceDesignLanguage("English");
  model_->setVoiceDesignOriginModelID(kOmniVoiceModelID);
  spin();
  EXPECT_FALSE(view->descriptionEditor()->isVisibleTo(view.get()));
  find(*view, "templateCard:noir-detective")->click();
  spin();
  EXPECT_EQ(state().voiceDesignInstructions, "My own noir voice.");
  EXPECT_EQ(state().voiceDesignInputText,
            view->templateMatcher().content(noirTemplate, "English").script);
}

// Each template card under `root` draws its title whole (wrapped) and its summary on at most
// two lines, whole or cut with an ellipsis and then offered whole on hover; `cut` counts the
// cards that cut.
void expectTemplateTextsWholeOrOnHover(QWidget& root, int& cut) {
  using voice_design_parts::TemplateCard;
  const QList<TemplateCard*> cards = root.findChildren<TemplateCard*>();
  EXPECT_FALSE(cards.isEmpty());
  for (TemplateCard* card : cards) {
    SCOPED_TRACE(card->objectName().toStdString());
    const QString title = card->accessibleName();
    const QString summary =
        localizedString(voiceTemplate(card->objectName().section(':', 1))->summaryKey);
    const QFontMetrics summaryMetrics(kitFont(card->font(), 12, QFont::Medium));
    const int room = card->width() - 28;
    const QRect drawn = summaryMetrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap,
                                                    card->shownSummary());
    // Two lines inside the card, below the title.
    EXPECT_LE(drawn.height(),
              summaryMetrics.boundingRect(QRect(0, 0, room, 10000), 0, "M\nM").height());
    EXPECT_GE(card->height(), card->sizeHint().height());
    const QString tip = test::hoverToolTip(*card);
    const bool whole = card->shownTitle() == title && card->shownSummary() == summary;
    if (whole) {
      EXPECT_TRUE(tip.isEmpty());
      continue;
    }
    ++cut;
    if (card->shownSummary() != summary) {
      EXPECT_TRUE(card->shownSummary().endsWith(QStringLiteral("…")));
      EXPECT_TRUE(tip.contains(summary)) << tip.toStdString();
    }
    if (card->shownTitle() != title) {
      EXPECT_TRUE(tip.contains(title)) << tip.toStdString();
    }
  }
}

TEST_F(VoiceDesignView, TemplateCardsShowTheirTextsWholeOrOnHover) {
  auto view = screen();
  // In the workflow panel's width, the row and the library.
  view->resize(1140, 720);
  spin();
  int cut = 0;
  expectTemplateTextsWholeOrOnHover(*view, cut);
  find(*view, "moreTemplates")->click();
  ASSERT_NE(view->openSheet(), nullptr);
  view->openSheet()->show();
  spin();
  expectTemplateTextsWholeOrOnHover(*view->openSheet(), cut);
  view->openSheet()->close();
  spin();

  // A card narrowed past its summary's two lines cuts it and offers it on hover.
  auto* row = find<QWidget>(*view, "templateRow");
  ASSERT_NE(row, nullptr);
  auto* card = row->findChild<voice_design_parts::TemplateCard*>();
  ASSERT_NE(card, nullptr);
  // As a layout gives it: the height of its texts at that width (the title wraps).
  card->resize(150, card->heightForWidth(150));
  const int before = cut;
  expectTemplateTextsWholeOrOnHover(*card->parentWidget(), cut);
  EXPECT_GT(cut, before);
}

// The editors pass the text as typed: a no-break space and a line separator reach the view
// model unchanged; only a new paragraph is a "\n".
TEST_F(VoiceDesignView, EditorsPassNoBreakSpacesAndLineSeparatorsUnchanged) {
  auto view = screen();
  const QString typed = QStringLiteral("warm") + QChar(0x00A0) + QStringLiteral("voice") +
                        QChar(QChar::LineSeparator) + QStringLiteral("calm");
  for (QPlainTextEdit* editor : {view->descriptionEditor(), view->scriptEditor()}) {
    editor->clear();
    editor->insertPlainText(typed);
    QTextCursor cursor = editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("end"));
  }
  spin();
  const QString expected = typed + QStringLiteral("\nend");
  EXPECT_EQ(model_->state().voiceDesignInstructions, expected);
  EXPECT_EQ(model_->state().voiceDesignInputText, expected);
}

TEST_F(VoiceDesignView, CountersGuidanceAndStyleTags) {
  auto view = screen();
  auto* count = find<QLabel>(*view, "scriptCount");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text(), QStringLiteral("0 words"));
  view->scriptEditor()->setPlainText("one  two\nthree");
  spin();
  EXPECT_EQ(find<QLabel>(*view, "scriptCount")->text(), QStringLiteral("3 words"));
  model_->setVoiceDesignLanguage("Japanese");
  spin();
  EXPECT_EQ(find<QLabel>(*view, "scriptCount")->text(), QStringLiteral("11 chars"));
  // The count, a blank and the bare unit, for one as for many.
  view->scriptEditor()->setPlainText(QStringLiteral("字"));
  spin();
  EXPECT_EQ(find<QLabel>(*view, "scriptCount")->text(), QStringLiteral("1 chars"));
  model_->setVoiceDesignLanguage("English");
  spin();
  EXPECT_EQ(find<QLabel>(*view, "scriptCount")->text(), QStringLiteral("1 words"));
  // Typing goes on past the limit.
  view->descriptionEditor()->setPlainText(QString(351, QLatin1Char('a')));
  spin();
  EXPECT_EQ(state().voiceDesignInstructions.size(), 351);
  EXPECT_EQ(find<QLabel>(*view, "descriptionCounter")->text(),
            "351/350 " + localizedString("voice_design.unit.chars"));

  find(*view, "tag:Deep")->click();
  find(*view, "tag:Calm")->click();
  EXPECT_EQ(state().voiceDesignStyleTags, "Deep, Calm");
  find(*view, "tag:Deep")->click();
  EXPECT_EQ(state().voiceDesignStyleTags, "Calm");
  spin();
  EXPECT_TRUE(find(*view, "tag:Calm")->isChecked());

  // Gender chips.
  find(*view, "gender:Female")->click();
  EXPECT_EQ(state().voiceDesignGender, "Female");
  spin();
  EXPECT_TRUE(find(*view, "gender:Female")->isChecked());
  EXPECT_FALSE(find(*view, "gender:Male")->isChecked());

  // The seed row keeps its text across mode switches and sends nothing.
  view->setSeedMode(VoiceDesignWorkspaceView::SeedMode::custom);
  auto* seed = find<QLineEdit>(*view, "customSeed");
  EXPECT_TRUE(seed->isVisibleTo(view.get()));
  EXPECT_EQ(seed->text(), "0");
  seed->clear();
  QTest::keyClicks(seed, "abc");
  view->setSeedMode(VoiceDesignWorkspaceView::SeedMode::random);
  EXPECT_FALSE(seed->isVisibleTo(view.get()));
  view->setSeedMode(VoiceDesignWorkspaceView::SeedMode::custom);
  EXPECT_EQ(view->customSeed(), "abc");
}

TEST_F(VoiceDesignView, OmniVoiceAttributesOnePerSection) {
  model_->setVoiceDesignOriginModelID(kOmniVoiceModelID);
  auto view = screen();
  ASSERT_NE(find<QWidget>(*view, "omniVoicePanel"), nullptr);
  // Generate needs no description with OmniVoice.
  view->scriptEditor()->setPlainText("Hello there.");
  spin();
  EXPECT_TRUE(find(*view, "generateSample")->isEnabled());
  find(*view, "omniTag:low pitch")->click();
  spin();
  find(*view, "omniTag:teenager")->click();
  spin();
  find(*view, "omniTag:elderly")->click();
  spin();
  EXPECT_EQ(state().voiceDesignOmniVoiceTags, (QSet<QString>{"low pitch", "elderly"}));
  find(*view, "omniTag:elderly")->click();
  spin();
  EXPECT_EQ(state().voiceDesignOmniVoiceTags, (QSet<QString>{"low pitch"}));
  // A chosen chip is on the system's accent, whatever the theme.
  EXPECT_EQ(static_cast<SymbolButton*>(find(*view, "omniTag:low pitch"))->look().fill,
            withOpacity(platformAccentColor(), 0.8));
  EXPECT_NE(find(*view, "omniTag:british accent"), nullptr);
  model_->setVoiceDesignLanguage("Chinese");
  spin();
  EXPECT_EQ(find(*view, "omniTag:british accent"), nullptr);
  EXPECT_NE(find(*view, QStringLiteral("omniTag:四川话")), nullptr);
  model_->setVoiceDesignLanguage("Japanese");
  spin();
  EXPECT_EQ(find(*view, QStringLiteral("omniTag:四川话")), nullptr);
  EXPECT_NE(find(*view, "omniTag:whisper"), nullptr);
}

// The OmniVoice form with a chosen tag, the advanced section open on its steps and CFG scale,
// pictured; an information icon's tip shows its text in the kit's tip text style.
TEST_F(VoiceDesignView, OmniVoiceFormWithItsAdvancedSectionAndATip) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  spin();
  model_->setVoiceDesignOriginModelID(kOmniVoiceModelID);
  model_->setVoiceDesignInputText(QStringLiteral("Hello there, this is a short sample."));
  model_->setOmniVoiceTags({QStringLiteral("low pitch")});
  auto view = screen();
  view->setSettingsExpanded(true);
  spin();
  ASSERT_NE(find<QWidget>(*view, "advancedSection"), nullptr);
  ASSERT_NE(view->slider(SamplingSlider::steps), nullptr);
  test::keepPicture(*view, QStringLiteral("voice_design_omnivoice.png"));

  view->hoverTip(VoiceDesignWorkspaceView::Tip::steps, true);
  spin();
  QLabel* popover = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == QLatin1String("tipPopover") && top->isVisible()) {
      popover = qobject_cast<QLabel*>(top);
    }
  }
  ASSERT_NE(popover, nullptr);
  EXPECT_EQ(popover->text(), localizedString(QStringLiteral("voice_design.slider.tip.steps")));
  const QFont tipFont = kitFont(popover->font(), 14);
  EXPECT_EQ(popover->font().pixelSize(), tipFont.pixelSize());
  EXPECT_EQ(popover->font().pointSizeF(), tipFont.pointSizeF());
  EXPECT_EQ(popover->font().weight(), QFont::DemiBold);
  popover->ensurePolished();
  // A style sheet colour has eight bits a channel.
  EXPECT_EQ(popover->palette().color(QPalette::WindowText).name(QColor::HexArgb),
            tones::strongText(currentColorScheme()).name(QColor::HexArgb));
  // The bubble is painted in the appearance's fill, clear beyond its rounded corners.
  const auto bubble = [popover] {
    const QImage image = popover->grab().toImage();
    return std::pair{image.pixelColor(image.width() / 2, 2), image.pixelColor(0, 0)};
  };
  EXPECT_EQ(bubble().first, QColor(Qt::white));
  EXPECT_EQ(bubble().second.alpha(), 0);
  test::keepPicture(*popover, QStringLiteral("voice_design_tip_light.png"));
  {
    // The shown tip takes a new appearance's tone.
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    spin();
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    popover->ensurePolished();
    // The style sheet's alpha goes through a decimal fraction: one step either way.
    const QColor shown = popover->palette().color(QPalette::WindowText);
    const QColor tone = tones::strongText(ColorScheme::dark);
    EXPECT_EQ(shown.name(QColor::HexRgb), tone.name(QColor::HexRgb));
    EXPECT_LE(std::abs(shown.alpha() - tone.alpha()), 1);
    EXPECT_EQ(bubble().first, QColor(0x2A, 0x2A, 0x2E));
    test::keepPicture(*popover, QStringLiteral("voice_design_tip_dark.png"));
  }
  spin();
  // The text keeps its own width up to 360 points: a short tip stays on one line, a long one
  // wraps using the whole width.
  for (const auto tip :
       {VoiceDesignWorkspaceView::Tip::steps, VoiceDesignWorkspaceView::Tip::script}) {
    view->hoverTip(tip, true);
    spin();
    ASSERT_TRUE(popover->isVisible());
    SCOPED_TRACE(popover->text().toStdString());
    const QFontMetrics metrics(popover->font());
    const QRect text = popover->contentsRect();
    EXPECT_LE(text.width(), 360);
    if (metrics.horizontalAdvance(popover->text()) <= 360) {
      EXPECT_LT(text.height(), 2 * metrics.lineSpacing());
    } else {
      EXPECT_GT(text.width(), 300);
      EXPECT_GE(text.height(), 2 * metrics.lineSpacing());
    }
  }
  view->hoverTip(VoiceDesignWorkspaceView::Tip::script, false);
  spin();
  EXPECT_FALSE(popover->isVisible());
}

// An origin model that is not downloaded opens the form with the orange notice; the template
// library shows the applied template selected. Both are pictured.
TEST_F(VoiceDesignView, TheNotReadyNoticeAndTheTemplateLibraryPictured) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  spin();
  model_->setVoiceDesignLanguage(QStringLiteral("Arabic"));
  model_->setVoiceDesignOriginModelID(kVoxCPMModelID);
  auto view = screen();
  ASSERT_EQ(state().voiceDesignOriginModelID, kVoxCPMModelID);
  auto* title = find<QLabel>(*view, "availabilityTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->isVisible());
  EXPECT_EQ(title->text(),
            localizedString(QStringLiteral("errors.sidecar.voice_design_model_unavailable.message")));
  EXPECT_FALSE(find(*view, "generateSample")->isEnabled());
  find(*view, "templateCard:premium-assistant")->click();
  spin();
  test::keepPicture(*view, QStringLiteral("voice_design_not_ready.png"));

  find(*view, "moreTemplates")->click();
  ASSERT_NE(view->openSheet(), nullptr);
  view->openSheet()->show();
  spin();
  auto* chosen = qobject_cast<voice_design_parts::TemplateCard*>(
      view->openSheet()->findChild<QAbstractButton*>("templateCard:premium-assistant"));
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(chosen->isSelected());
  test::keepPicture(*view->openSheet(), QStringLiteral("voice_design_templates.png"));
  view->openSheet()->close();
  spin();
}

// The more-languages sheet: the whole catalogue at 1040 x 760; a choice sets the design language
// and closes it, and so does dismissing it.
TEST_F(VoiceDesignView, TheMoreLanguagesSheetChoosesAndCloses) {
  model_->setVoiceDesignOriginModelID(kOmniVoiceModelID);
  auto view = screen();
  const auto picker = [&] { return view->findChild<LanguagePickerOverlay*>(); };
  view->setShowingMoreLanguagePicker(true);
  spin();
  ASSERT_NE(picker(), nullptr);
  EXPECT_EQ(picker()->size(), QSize(1040, 760));
  EXPECT_TRUE(picker()->isVisible());
  QAbstractButton* german = nullptr;
  for (QAbstractButton* cell : picker()->cells()) {
    if (cell->property("language").toString() == QLatin1String("German")) german = cell;
  }
  ASSERT_NE(german, nullptr);
  german->click();
  spin();
  EXPECT_EQ(state().voiceDesignLanguage, QStringLiteral("German"));
  EXPECT_FALSE(view->isShowingMoreLanguagePicker());

  view->setShowingMoreLanguagePicker(true);
  spin();
  ASSERT_NE(picker(), nullptr);
  picker()->reject();
  spin();
  EXPECT_FALSE(view->isShowingMoreLanguagePicker());
  EXPECT_EQ(state().voiceDesignLanguage, QStringLiteral("German"));
}

TEST_F(VoiceDesignView, TheDeleteDialogClosesBeforeTheEngineAnswers) {
  core::VoiceAsset designed =
      core::test::managedVoice("designed:a", core::VoiceSourceType::designed);
  designed = core::test::edited(
      designed, [&](core::test::VoiceFields& f) { f.displayName = QStringLiteral("Aria"); });
  model_->applyVoiceAssets({designed});
  auto view = screen();
  ASSERT_EQ(view->designedVoices().size(), 1);
  view->requestDelete(designed);
  ASSERT_NE(view->openSheet(), nullptr);
  view->cancelDelete();
  EXPECT_EQ(view->openSheet(), nullptr);
  EXPECT_FALSE(view->pendingDeleteVoice());
  EXPECT_TRUE(sidecar_->deletedVoices.isEmpty());

  sidecar_->voicesScript.always(QList<core::VoiceAsset>{});
  view->requestDelete(designed);
  view->confirmDelete();
  EXPECT_EQ(view->openSheet(), nullptr);
  ASSERT_TRUE(core::test::spinUntil([&] { return !sidecar_->deletedVoices.isEmpty(); }));
  EXPECT_EQ(sidecar_->deletedVoices[0], "designed:a");
}

// A rounded control takes presses on its shape only: one in a corner the shape cuts off does
// nothing, one inside runs it; the plain model menu is pressed anywhere in its label.
TEST_F(VoiceDesignView, RoundedControlsArePressedOnTheirShapeOnly) {
  auto view = screen();
  const struct {
    const char* name;
    bool cornerPresses;
  } cases[] = {
      {"templateCard:cinematic-storyteller", false},
      {"gender:Male", false},
      {"randomName", false},
      {"originModelMenu", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::expectPressedOnItsShape(find(*view, QString::fromLatin1(c.name)), c.cornerPresses);
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }
  spin();
}

}  // namespace
}  // namespace ondara::app
