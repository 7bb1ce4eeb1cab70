// Reading, saving and testing the text-AI configuration through the view model.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::core {
namespace {

// Tests script the answers of sidecar_, run one task of model_ to its end and then compare the
// published state or the request kept in lastTextaiSave. All three come from the base fixture.
class TextaiConfigTest : public test::FakeSidecarViewModelTest {
 protected:
  // Callers choose only the variant. The other fields are non-empty and differ from the defaults
  // expected after a failed read, so a save that carries them over can be told from one that fills
  // in defaults.
  static TextAIPrefsResponse prefs(QString variant) {
    TextAIPrefsResponse value;
    value.apiKey = QStringLiteral("sk-secret");
    value.baseURL = QStringLiteral("https://llm.example");
    value.modelID = QStringLiteral("gpt-x");
    value.externalProvider = QStringLiteral("other");
    value.onboardTextAIVariant = std::move(variant);
    return value;
  }
};

TEST_F(TextaiConfigTest, FetchTakesTheVariantOnlyWhenAsked) {
  // The scripted answer has an empty variant, so taking it visibly clears "local/a"; with both
  // flags false the selection must survive the same answer.
  sidecar_->textaiPrefsScript.always(prefs(QString()));
  SidecarDisplayState selected = model_->state();
  selected.selectedLLMModelVariantRef = QStringLiteral("local/a");
  model_->setState(selected);
  EXPECT_TRUE(test::runTask(model_->fetchTextaiPrefs(false, false)));
  EXPECT_EQ(model_->state().selectedLLMModelVariantRef, "local/a");
  EXPECT_EQ(test::runTask(model_->fetchTextaiPrefs(true, true)), prefs(QString()));
  EXPECT_EQ(model_->state().selectedLLMModelVariantRef, QString());
}

TEST_F(TextaiConfigTest, EngineErrorsKeepTheirCodeOtherFailuresTheFallback) {
  sidecar_->textaiSaveScript.pushFailure(SidecarUserError(QStringLiteral("llm_config_invalid"),
                                                          QStringLiteral("Bad base URL."),
                                                          std::nullopt, std::nullopt));
  EXPECT_FALSE(test::runTask(
      model_->saveTextaiPrefs("k", "u", "m", "external", "openai", "v", false, true)));
  EXPECT_EQ(model_->state().errorCode, "llm_config_invalid");
  EXPECT_EQ(model_->state().errorMessage, "Bad base URL.");

  // A plain exception has no code of its own, so the state gets the code of the failed operation
  // instead.
  sidecar_->textaiSaveScript.pushFailure(std::runtime_error("socket closed"));
  EXPECT_FALSE(test::runTask(
      model_->saveTextaiPrefs("k", "u", "m", "external", "openai", "v", false, true)));
  EXPECT_EQ(model_->state().errorCode, "textai_prefs_save_failed");

  sidecar_->textaiSaveScript.pushFailure(TaskCancelled());
  // The snapshot still holds the error of the previous save. Equality therefore shows that a
  // cancellation neither publishes an error nor clears the one on display.
  const SidecarDisplayState before = model_->state();
  EXPECT_FALSE(test::runTask(
      model_->saveTextaiPrefs("k", "u", "m", "external", "openai", "v", false, true)));
  EXPECT_EQ(model_->state(), before);
}

TEST_F(TextaiConfigTest, SelectingAVariantSavesItAsTheLocalProvider) {
  sidecar_->textaiPrefsScript.always(prefs(QStringLiteral("local/old")));
  sidecar_->textaiSaveScript.always(prefs(QStringLiteral("local/new")));
  test::runTask(model_->selectOnboardTextaiVariant(QStringLiteral("local/new")));
  ASSERT_TRUE(sidecar_->lastTextaiSave);
  const auto& save = *sidecar_->lastTextaiSave;
  // The read returned a key, yet it is not sent back; clearAPIKey stays false, so the empty key
  // does not come with a request to clear it.
  EXPECT_EQ(save.apiKey, QString());
  EXPECT_FALSE(save.clearAPIKey);
  EXPECT_FALSE(save.externalSharingConsent);
  EXPECT_EQ(save.llmProvider, "local");
  EXPECT_EQ(save.baseURLString, "https://llm.example");
  EXPECT_EQ(save.modelID, "gpt-x");
  EXPECT_EQ(save.externalProvider, "other");
  EXPECT_EQ(save.onboardTextAIVariant, "local/new");
  EXPECT_EQ(model_->state().selectedLLMModelVariantRef, "local/new");
}

// With the engine stopped (or the read failing) the reading failure is published and the save
// goes ahead with empty settings and the default external provider; its outcome decides the
// rest as it does for a save of its own.
TEST_F(TextaiConfigTest, SelectingAVariantAfterAFailedReadStillSaves) {
  // Both cases request "local/new". If the save fails too, its error replaces the read error and
  // the requested variant stays selected. If it succeeds, the read error stays and the variant in
  // the answer, "local/answered", is selected.
  const struct {
    const char* name;
    bool saveFails;
    QString errorCode;
    QString selected;
  } cases[] = {
      {"the save fails too", true, "textai_prefs_save_failed", "local/new"},
      {"the save succeeds", false, "textai_prefs_fetch_failed", "local/answered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one view model and one fake, so without this reset the assertion below could
    // pass on the request of the previous case.
    sidecar_->lastTextaiSave.reset();
    sidecar_->textaiPrefsScript.alwaysFail(std::runtime_error("connection refused"));
    if (c.saveFails) {
      sidecar_->textaiSaveScript.alwaysFail(std::runtime_error("connection refused"));
    } else {
      sidecar_->textaiSaveScript.always(prefs(QStringLiteral("local/answered")));
    }
    test::runTask(model_->selectOnboardTextaiVariant(QStringLiteral("local/new")));
    EXPECT_EQ(model_->state().errorCode, c.errorCode);
    ASSERT_TRUE(sidecar_->lastTextaiSave);
    const auto& save = *sidecar_->lastTextaiSave;
    EXPECT_EQ(save.apiKey, QString());
    EXPECT_FALSE(save.clearAPIKey);
    EXPECT_FALSE(save.externalSharingConsent);
    EXPECT_EQ(save.llmProvider, "local");
    EXPECT_EQ(save.baseURLString, QString());
    EXPECT_EQ(save.modelID, QString());
    // The fixture's "other" would appear here if settings from a successful read had been used.
    EXPECT_EQ(save.externalProvider, "openai");
    EXPECT_EQ(save.onboardTextAIVariant, "local/new");
    EXPECT_EQ(model_->state().selectedLLMModelVariantRef, c.selected);
  }
}

TEST_F(TextaiConfigTest, AFailedConnectionTestIsAResultNotAnError) {
  // The failure arrives as a returned value, not as an exception. Its code therefore stays in the
  // response, and the state's errorCode remains unset.
  LLMTestResponse failed;
  failed.success = false;
  failed.errorCode = QStringLiteral("provider_unauthorized");
  sidecar_->llmTestScript.always(failed);
  EXPECT_EQ(test::runTask(model_->testLLMConnection(QStringLiteral("en"))), failed);
  EXPECT_FALSE(model_->state().errorCode);
}

}  // namespace
}  // namespace ondara::core
