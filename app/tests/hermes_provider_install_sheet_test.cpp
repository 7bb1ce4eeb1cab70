// The Hermes provider sheet offscreen: the Install button's rule, the transcription row and the
// language choice writing the draft.

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/agent/hermes_provider_install_sheet.hpp"
#include "app/shell/modal_state.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

// Builds the provider sheet once per row of a table of cases and checks what it shows and what it
// writes into the caller's draft. The draft starts with a variant and a language that the model
// from the helper lacks, so constructing the sheet must already correct both. Language choices
// then go through the sheet and are read back from the same draft, which is therefore declared
// before the sheet and outlives it.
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
    core::HermesProviderInstallDraft draft;
    draft.sttModelID = "qwen3-asr";
    draft.sttVariantRef = "org/missing";
    // The helper's model declares only "en" and "fr", so "de" has to fall back to the empty
    // string, which the language button shows as automatic.
    draft.sttLanguage = "de";
    QList<core::TTSModelOption> models;
    // A default-constructed option is enough: the button's rule needs the list to be non-empty,
    // not a usable model in it.
    if (c.speech) models.append(core::TTSModelOption{});
    QList<core::ModelLibraryEntry> stt;
    if (c.transcription) stt.append(asr());
    int cancelled = 0;
    HermesProviderInstallSheet sheet(fixture.viewModel(), modal, draft, c.installing, models, stt,
                                     {[&] { ++cancelled; }, [] {}, [] {}});
    EXPECT_EQ(sheet.installButton()->isEnabled(), c.enabled) << c.name;
    const bool emptyShown = sheet.findChild<QLabel*>("sttEngineEmpty") != nullptr;
    EXPECT_EQ(emptyShown, !c.transcription) << c.name;
    if (c.transcription) {
      // Shown: the unknown variant and the undeclared language are normalised away.
      EXPECT_EQ(draft.sttVariantRef, "org/Qwen3-ASR-0.6B-8bit") << c.name;
      EXPECT_EQ(draft.sttLanguage, "") << c.name;
      EXPECT_EQ(sheet.languageButton()->text(),
                localizedString("speech.inspector.language.auto"));
      sheet.chooseTranscriptionLanguage("fr");
      EXPECT_EQ(draft.sttLanguage, "fr");
      EXPECT_TRUE(sheet.languageButton()->text().contains("French")) << c.name;
    } else {
      // With no transcription model to match, the stale "org/missing" and "de" are cleared rather
      // than left in the draft.
      EXPECT_EQ(draft.sttVariantRef, "");
      EXPECT_EQ(draft.sttLanguage, "");
    }
    // Only the first case is enabled, so the single file name is written once, with French already
    // chosen.
    if (c.enabled) test::keepPicture(sheet.grab().toImage(), "hermes_provider_sheet_rules.png");
  }
}

}  // namespace
}  // namespace ondara::app
