// The Hermes provider sheet offscreen: the Install button's rule, the transcription row and the
// language choice writing the draft.

#include "app/agent/hermes_provider_install_sheet.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "app/shell/modal_state.hpp"
#include "app/speech_inspector/language_controls.hpp"
#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

// One entry with a single variant, whose reference is also the entry's own. A draft that names any
// other variant can therefore be normalised to just one value.
core::ModelLibraryEntry asr() {
  core::ModelLibraryEntry entry;
  entry.modelID = "qwen3-asr";
  entry.displayName = "Qwen3 ASR";
  entry.languages = {"en", "fr"};
  core::ModelVariant variant;
  variant.modelRef = "org/Qwen3-ASR-0.6B-8bit";
  variant.displayName = variant.modelRef;
  entry.variants = {variant};
  entry.modelRef = variant.modelRef;
  return entry;
}

// Install is enabled when both model lists have an entry and no installation is running. The table
// has the one case that allows it and one case for each condition that fails.
TEST(HermesProviderInstallSheet, InstallRuleRowsAndLanguage) {
  test::UiFixture fixture;
  ModalPresentationState modal;
  const struct {
    const char* name;
    bool speech;
    bool transcription;
    bool installing;
    bool enabled;
  } cases[] = {{"both lists", true, true, false, true},
               {"installing", true, true, true, false},
               {"no speech model", false, true, false, false},
               {"no transcription model", true, false, false, false}};
  for (const auto& c : cases) {
    // The sheet writes its choices back into this draft, and the checks read them here. It is
    // declared before the sheet so that it outlives it.
    core::HermesProviderInstallDraft draft;
    draft.sttModelID = "qwen3-asr";
    // Both values are stale on purpose: asr() has no such variant, and "sv" is not among the
    // languages the sheet offers.
    draft.sttVariantRef = "org/missing";
    draft.sttLanguage = "sv";
    QList<core::TTSModelOption> models;
    // A default option is enough, as the rule depends on the list having an entry and not on what
    // the entry says.
    if (c.speech) models.append(core::TTSModelOption{});
    QList<core::ModelLibraryEntry> stt;
    if (c.transcription) stt.append(asr());
    int cancelled = 0;
    HermesProviderInstallSheet sheet(fixture.viewModel(), modal, draft, c.installing, models, stt,
                                     {[&] { ++cancelled; }, [] {}});
    EXPECT_EQ(sheet.installButton()->isEnabled(), c.enabled) << c.name;
    // The hint is found by its object name; it exists exactly when there is no transcription model
    // to show.
    const bool emptyShown = sheet.findChild<QLabel*>("sttEngineEmpty") != nullptr;
    EXPECT_EQ(emptyShown, !c.transcription) << c.name;
    if (c.transcription) {
      // Shown: the unknown variant and the undeclared language are normalised away.
      EXPECT_EQ(draft.sttVariantRef, "org/Qwen3-ASR-0.6B-8bit") << c.name;
      EXPECT_EQ(draft.sttLanguage, "") << c.name;
      // An empty language in the draft is shown as the automatic choice.
      EXPECT_TRUE(sheet.languageButton()->text().startsWith(
          localizedString("speech.inspector.language.auto")));
      sheet.chooseTranscriptionLanguage("fr");
      EXPECT_EQ(draft.sttLanguage, "fr");
      EXPECT_TRUE(sheet.languageButton()->text().contains("French")) << c.name;
    } else {
      // With no models to match against, the stale variant and language are emptied, not kept for
      // later.
      EXPECT_EQ(draft.sttVariantRef, "");
      EXPECT_EQ(draft.sttLanguage, "");
    }
    // One case in the table is enabled, so the fixed picture name is used once.
    if (c.enabled) test::keepPicture(sheet, "hermes_provider_sheet_rules.png");
  }
}

TEST(HermesProviderInstallSheet, TheLanguageIsTheSharedPickerAndTheChooserSetsTheModel) {
  test::UiFixture fixture;
  ModalPresentationState modal;
  core::HermesProviderInstallDraft draft;
  draft.sttModelID = "qwen3-asr";
  draft.sttLanguage = "fr";
  QList<core::TTSModelOption> models{core::TTSModelOption{}};
  HermesProviderInstallSheet sheet(fixture.viewModel(), modal, draft, false, models, {asr()},
                                   {[] {}, [] {}});
  // The sheet hands out a general button type; the cast proves that it is the shared language
  // control and gives access to its picker.
  auto* control = qobject_cast<SpeechSelectorLanguageControl*>(sheet.languageButton());
  ASSERT_NE(control, nullptr);
  // Automatic first, then the recogniser's own languages in the sheet's order.
  QStringList rows;
  // The automatic row has no raw value and appears as an empty string. Ten languages are expected
  // although asr() declares two, so the entry's own list does not limit the rows.
  for (SpeechLanguagePickerRow* row : control->picker()->rows())
    rows << row->row().rawValue.value_or(QString());
  EXPECT_EQ(rows, (QStringList{"", "zh", "en", "fr", "de", "it", "ja", "ko", "pt", "ru", "es"}));
  // The draft starts with "fr", so the empty value shows that clicking the automatic row clears
  // the earlier choice.
  control->picker()->rows().first()->click();
  EXPECT_EQ(draft.sttLanguage, "");

  // The engine card's button opens the chooser; a choice sets the model and its preferred
  // variant and closes it; the library button closes it and opens the library on transcription.
  auto* card = sheet.findChild<SpeechEngineInfoCard*>();
  ASSERT_NE(card, nullptr);
  sheet.showTranscriptionModelChooser();
  ASSERT_NE(sheet.transcriptionModelChooser(), nullptr);
  // The inputs are checked before a selection is made, since selecting closes the chooser they
  // came from.
  const ModelChooserSheetInputs& inputs = sheet.transcriptionModelChooser()->inputs();
  EXPECT_EQ(inputs.currentModelID, std::optional<QString>("qwen3-asr"));
  // The draft was given no variant in this test; the value comes from the sheet's normalisation to
  // the model's single variant.
  EXPECT_EQ(inputs.currentVariantRef, std::optional<QString>("org/Qwen3-ASR-0.6B-8bit"));
  EXPECT_TRUE(inputs.allowsVariantSelection);
  // A model that the sheet was not offered, with no variants of its own, tests a choice the sheet
  // cannot match.
  core::ModelLibraryEntry other = asr();
  other.modelID = "whisper";
  other.variants.clear();
  other.modelRef = "org/whisper-small";
  inputs.primarySelection(other);
  EXPECT_EQ(sheet.transcriptionModelChooser(), nullptr);
  EXPECT_EQ(draft.sttModelID, "whisper");
  // Not among the offered models: the next normalisation empties the variant.
  EXPECT_EQ(draft.sttVariantRef, "");
  // No offered model has the id "whisper", so there is no engine to describe and the card is gone.
  EXPECT_EQ(sheet.findChild<SpeechEngineInfoCard*>(), nullptr);

  // Writing to the draft from outside does not update the sheet by itself; draftChanged() must
  // follow so that it works from the new model.
  draft.sttModelID = "qwen3-asr";
  sheet.draftChanged();
  sheet.showTranscriptionModelChooser();
  // This is a newly opened chooser, as the selection above closed the previous one.
  sheet.transcriptionModelChooser()->inputs().openModelLibrary();
  EXPECT_EQ(sheet.transcriptionModelChooser(), nullptr);
  EXPECT_TRUE(modal.showingModelLibrary());
  EXPECT_EQ(modal.modelLibraryFocusedTask(), core::ModelLibraryTask::transcription);
}

TEST(HermesProviderInstallSheet, TheTranscriptionAvatarRunsFromTheAccentToIndigo) {
  const QColor accent(255, 99, 71);
  const HermesAvatarColors light = hermesTranscriptionAvatarColors(accent, ColorScheme::light);
  // rgb() reports the colour as opaque, so transparency needs its own check. The tolerance of
  // 0.003 allows for rounding to 8 bits: 0.7 may become 178/255 or 179/255, each about 0.002 away.
  EXPECT_EQ(light.start.rgb(), accent.rgb());
  EXPECT_NEAR(light.start.alphaF(), 0.7, 0.003);
  EXPECT_EQ(light.end.rgb(), QColor(88, 86, 214).rgb());
  EXPECT_NEAR(light.end.alphaF(), 0.68, 0.003);
  EXPECT_EQ(light.symbol.rgb(), QColor(Qt::black).rgb());
  const HermesAvatarColors dark = hermesTranscriptionAvatarColors(accent, ColorScheme::dark);
  EXPECT_EQ(dark.symbol.rgb(), QColor(Qt::white).rgb());
  // The end colour depends on the scheme and not on the accent: dark uses a lighter indigo than
  // light, at the same opacity.
  EXPECT_EQ(dark.end.rgb(), QColor(94, 92, 230).rgb());
  EXPECT_NEAR(dark.end.alphaF(), 0.68, 0.003);
  EXPECT_NEAR(light.symbol.alphaF(), 0.92, 0.003);
}

// Without a transcription model the row is the hint on its own faint surface, in both
// appearances; the subtitle and the hint are in the secondary tone.
TEST(HermesProviderInstallSheet, TheEmptyTranscriptionRowInBothAppearances) {
  test::UiFixture fixture;
  ModalPresentationState modal;
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    // Set before the sheet is built, so that the sheet takes its colours from this mode.
    test::StoredAppearance appearance(mode);
    core::HermesProviderInstallDraft draft;
    HermesProviderInstallSheet sheet(fixture.viewModel(), modal, draft, false,
                                     {core::TTSModelOption{}}, {}, {[] {}, [] {}});
    // The sheet gets a fixed size, is shown and has its events processed before the picture is
    // taken, because the sample points below depend on a finished layout.
    sheet.resize(760, 720);
    sheet.show();
    fixture.spin();
    auto* hint = sheet.findChild<QLabel*>("sttEngineEmpty");
    ASSERT_NE(hint, nullptr);
    QWidget* row = hint->parentWidget();
    EXPECT_EQ(hint->palette().color(QPalette::WindowText),
              tones::secondaryText(currentColorScheme()));
    const QImage picture = sheet.grab().toImage();
    // The surface's fill lies between the card and the row's content.
    const QPoint inside = row->mapTo(&sheet, QPoint(4, row->height() / 2));
    const QPoint outside = row->mapTo(&sheet, QPoint(row->width() + 6, row->height() / 2));
    EXPECT_NE(picture.pixel(inside), picture.pixel(outside));
    test::keepPicture(sheet,
                      QStringLiteral("hermes_provider_sheet_empty_%1.png").arg(rawValue(mode)));
  }
}

// An appearance change while the sheet is open re-colours it: the look, the secondary texts and
// the engine row's surface follow the new appearance.
TEST(HermesProviderInstallSheet, AnAppearanceChangeRecoloursTheOpenSheet) {
  test::UiFixture fixture;
  ModalPresentationState modal;
  test::StoredAppearance light(AppAppearanceMode::light);
  core::HermesProviderInstallDraft draft;
  HermesProviderInstallSheet sheet(fixture.viewModel(), modal, draft, false,
                                   {core::TTSModelOption{}}, {}, {[] {}, [] {}});
  sheet.resize(760, 720);
  sheet.show();
  fixture.spin();
  // Taken while the light appearance is in force, as the value that the palette must move away
  // from.
  const QColor lightWindow = sheet.palette().color(QPalette::Window);
  // The light setting is still alive here; the two objects end in reverse order, so the dark one
  // is undone first.
  test::StoredAppearance dark(AppAppearanceMode::dark);
  fixture.spin();
  // Looked up after the change, so the check holds whether the sheet re-colours its label or
  // builds a new one.
  auto* hint = sheet.findChild<QLabel*>("sttEngineEmpty");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->palette().color(QPalette::WindowText), tones::secondaryText(ColorScheme::dark));
  EXPECT_NE(sheet.palette().color(QPalette::Window), lightWindow);
  // The subtitle is recognised by its localised text, since the test has no object name for it.
  for (QLabel* label : sheet.findChildren<QLabel*>()) {
    if (label->text() == localizedString(QStringLiteral("agent_api.plugin.tips"))) {
      EXPECT_EQ(label->palette().color(QPalette::WindowText),
                tones::secondaryText(ColorScheme::dark));
    }
  }
  test::keepPicture(sheet, QStringLiteral("hermes_provider_sheet_recoloured.png"));
}

}  // namespace
}  // namespace ondara::app
