// The window's new-voice openers over the real view model: a clone opened with the speech
// language preferred starts in the language the speech workspace uses in its current mode.
#include <gtest/gtest.h>

#include "app/content_view/view_model_reads.hpp"
#include "app/content_view/voice_design_confirm.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/ui_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

TEST(NewVoiceOpener, ACloneThatPrefersTheSpeechLanguageGetsTheCurrentModesLanguage) {
  const struct {
    const char* name;
    bool prefersSpeechLanguage;
    bool scriptMode;
    // Empty means the opener is expected to leave no preparation pending, so the clone language
    // must stay as it was.
    std::optional<QString> preparedLanguage;
    QString cloneLanguage;
  } cases[] = {
      {"single text", true, false, QStringLiteral("Japanese"), QStringLiteral("Japanese")},
      {"script blocks", true, true, QStringLiteral("German"), QStringLiteral("German")},
      {"not preferred", false, false, std::nullopt, QStringLiteral("English")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each row keeps one case's clone language from carrying over into the
    // next.
    test::UiFixture fixture;
    auto& model = fixture.viewModel();
    // Edits go to a copy of the current state, so fields not set here keep the fixture's values
    // when the whole state is handed back.
    core::SidecarDisplayState state = model.state();
    state.models = {core::test::speechModel(QStringLiteral("qwen3-tts"),
                                            core::ModelStatus::available,
                                            {"English", "German", "Japanese"})};
    state.selectedModelID = QStringLiteral("qwen3-tts");
    // The three languages differ so the result shows which field was read: with scriptMode true,
    // German can only come from the script language, while Japanese would mean the single-text one
    // was used.
    state.speechLanguage = QStringLiteral("Japanese");
    state.speechScriptLanguage = QStringLiteral("German");
    state.speechScriptIsMultiBlockMode = c.scriptMode;
    state.voiceCloneLanguage = QStringLiteral("English");
    model.setState(std::move(state));

    ModalPresentationState modal;
    NewVoiceWorkflowOpener opener(modal, ViewModelActions::of(model), nullptr);
    opener.openVoiceCloneWorkflow(c.prefersSpeechLanguage);
    // A failure here leaves the test at once, so later rows don't run.
    ASSERT_TRUE(modal.showingNewVoiceWorkflow());
    EXPECT_EQ(modal.pendingNewVoiceWorkflowPreparation(),
              c.preparedLanguage ? NewVoiceWorkflowPreparation::clone(*c.preparedLanguage)
                                 : NewVoiceWorkflowPreparation::none());
    // The sheet applies the preparation as it appears.
    opener.applyPendingNewVoiceWorkflowPreparation();
    // In the "not preferred" row, applying an empty preparation must leave the English set above.
    EXPECT_EQ(model.state().voiceCloneLanguage, c.cloneLanguage);
  }
}

}  // namespace
}  // namespace ondara::app
