// The Text AI settings controller over a scripted engine: loading into per-provider drafts,
// the consent tied to one endpoint, what a save sends (never a masked key), the reveal of a
// masked stored key, and the save-and-test sequence.
#include "app/settings/text_ai_controller.hpp"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <QTest>

#include "support/event_wait.hpp"
#include "support/run_task.hpp"
#include "support/settings_fakes.hpp"

namespace ondara::app {
namespace {

using core::LLMProviderConfigResponse;
using core::LLMTestResponse;
using core::TextAIPrefsResponse;
using core::test::runTask;

// Answers from values the test sets and records what the controller asked for. The answers are
// independent of the requests: a save returns the stored response, not the values sent, so a test
// that expects a change after a save has to set that response itself.
class ScriptedService final : public TextAIPrefsService {
 public:
  QCoro::Task<std::optional<TextAIPrefsResponse>> fetch() override {
    ++fetches;
    std::optional<TextAIPrefsResponse> answer = stored;
    co_return answer;
  }
  QCoro::Task<std::optional<TextAIPrefsResponse>> save(TextAISaveRequest request) override {
    // Recorded before the refusal below, so a failed save still counts as an attempt.
    saves.push_back(request);
    if (!acceptSaves) co_return std::nullopt;
    std::optional<TextAIPrefsResponse> answer = stored;
    co_return answer;
  }
  QCoro::Task<std::optional<LLMTestResponse>> test(QString language) override {
    tests.push_back(language);
    std::optional<LLMTestResponse> answer = testAnswer;
    co_return answer;
  }
  QCoro::Task<std::optional<TextAIPrefsResponse>> fetchRevealed() override {
    // Held until the test lets it answer.
    while (holdReveal) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // Counted after the wait, so a test that sees the count rise knows that the answer is on its
    // way and not still held.
    ++reveals;
    std::optional<TextAIPrefsResponse> answer = revealed;
    co_return answer;
  }
  // An empty answer means no local model is selected, and the controller then sends its default
  // variant.
  std::optional<QString> selectedLocalVariant() const override { return variant; }

  std::optional<TextAIPrefsResponse> revealed;
  bool holdReveal = false;
  int reveals = 0;
  std::optional<TextAIPrefsResponse> stored;
  bool acceptSaves = true;
  std::optional<LLMTestResponse> testAnswer;
  std::optional<QString> variant;
  int fetches = 0;
  std::vector<TextAISaveRequest> saves;
  std::vector<QString> tests;
};

// A stored setup with a masked key. The spaces around the model ID are there to show that loading
// trims them, and the anthropic entry is blank to show that the preset fills it.
TextAIPrefsResponse storedCompatible() {
  TextAIPrefsResponse response;
  response.externalProvider = "openai_compatible";
  response.apiKey = test::kMasked;
  response.baseURL = test::kLocalURL;
  response.modelID = " fake-model ";
  response.configured = "true";
  response.externalSharingConsent = true;
  response.externalProviderConfigs.insert(
      "openai_compatible",
      LLMProviderConfigResponse{test::kMasked, test::kLocalURL, " fake-model ", "true", true});
  response.externalProviderConfigs.insert("anthropic",
                                          LLMProviderConfigResponse{"", "", "", "false", false});
  return response;
}

// The service is declared before the controller, which goes on using it after construction: it has
// to be built first and destroyed last. The constructor finishes a load, so each test starts from
// the stored values.
struct ControllerFixture {
  ScriptedService service;
  TextAIController controller{service, [] { return QStringLiteral("ja"); }};

  ControllerFixture() {
    service.stored = storedCompatible();
    runTask(controller.loadTextAIConfiguration());
  }
  const TextAIController::State& state() const { return controller.state(); }
};

TEST(TextAIController, LoadFillsTheFieldsAndOneDraftPerProvider) {
  ControllerFixture f;
  EXPECT_TRUE(f.state().prefsLoaded);
  EXPECT_EQ(f.state().externalProvider, "openai_compatible");
  EXPECT_EQ(f.state().apiKey, test::kMasked);
  EXPECT_EQ(f.state().modelID, "fake-model");
  // The answer holds entries for two providers; the other drafts come from the presets, so that
  // switching finds values for each.
  EXPECT_EQ(f.state().providerDrafts.size(), 5);
  // An entry with an empty base URL and model gets the preset's.
  EXPECT_EQ(f.state().providerDrafts.value("anthropic"), presetTextAIProviderDraft("anthropic"));
  EXPECT_TRUE(f.controller.effectiveSharingConsent());
  // With nothing edited the button tests. The trimmed model ID differs from the stored text by its
  // spaces, and that must not count as an edit.
  EXPECT_EQ(primaryActionMode(f.controller.pageInputs()), TextAIPrimaryActionMode::test);
}

TEST(TextAIController, AFailedLoadChangesNothing) {
  ScriptedService service;
  TextAIController controller(service, [] { return QStringLiteral("en"); });
  runTask(controller.loadTextAIConfiguration());
  // The service has no stored response, so the fetch answers with nothing. The flag stays false
  // and the fields keep their initial values, which lets the page tell "not loaded" from "loaded
  // and empty".
  EXPECT_FALSE(controller.state().prefsLoaded);
  EXPECT_EQ(controller.state().externalProvider, "openai");
  EXPECT_EQ(controller.state().modelID, "gpt-5.5");
}

TEST(TextAIController, SwitchingProvidersKeepsEachProvidersOwnValues) {
  ControllerFixture f;
  f.controller.setAPIKey("sk-typed");
  f.controller.setModelID("other-model");
  // Leaving a provider puts the typed, unsaved values in its draft, and coming back restores them.
  // The key must not follow to the new provider, which would offer one service's secret to
  // another.
  f.controller.selectExternalProvider("openrouter");
  EXPECT_EQ(f.state().apiKey, "");
  EXPECT_EQ(f.state().modelID, "openai/gpt-5.5");
  // Nothing was stored for this provider, so it has no consent, and the one given for the other
  // provider does not carry over.
  EXPECT_FALSE(f.controller.effectiveSharingConsent());
  f.controller.selectExternalProvider("openai_compatible");
  EXPECT_EQ(f.state().apiKey, "sk-typed");
  EXPECT_EQ(f.state().modelID, "other-model");
  EXPECT_EQ(f.state().baseURL, test::kLocalURL);
  EXPECT_TRUE(f.controller.effectiveSharingConsent());
}

TEST(TextAIController, TheConsentBelongsToOneEndpoint) {
  ControllerFixture f;
  // The port alone is different, and that already makes it another endpoint.
  f.controller.setBaseURL("http://127.0.0.1:9200/v1");
  EXPECT_FALSE(f.controller.effectiveSharingConsent());
  // A trailing slash does not make a new endpoint. The consent returns with the address because it
  // is compared with the stored one each time, not erased by the edit.
  f.controller.setBaseURL(test::kLocalURL + "/");
  EXPECT_TRUE(f.controller.effectiveSharingConsent());
}

TEST(TextAIController, ShowingAMaskedStoredKeyFetchesItOnceInClear) {
  ControllerFixture f;
  f.service.revealed = storedCompatible();
  // A stored key may hold "*": in clear it is no mask.
  f.service.revealed->externalProviderConfigs["openai_compatible"].apiKey = "sk-cl*ear";
  f.controller.toggleTextAIKeyVisibility();
  EXPECT_TRUE(f.state().apiKeyVisible);
  // The toggle starts the request and returns without waiting for it, so the test has to run the
  // event loop until the key arrives.
  ASSERT_TRUE(core::test::spinUntil([&] { return f.state().apiKey == "sk-cl*ear"; },
                                    std::chrono::minutes(1)));
  EXPECT_EQ(f.service.reveals, 1);
  // The revealed key also becomes the reference that edits are compared with. If the field alone
  // changed, showing the key would look like an unsaved change.
  EXPECT_EQ(f.state().loadedKey, QString("sk-cl*ear"));
  EXPECT_FALSE(hasUnsavedChanges(f.controller.pageInputs()));
  // Hidden again, the revealed key stays; a key that is no mask asks the engine nothing.
  f.controller.toggleTextAIKeyVisibility();
  EXPECT_FALSE(f.state().apiKeyVisible);
  EXPECT_EQ(f.state().apiKey, "sk-cl*ear");
  f.controller.toggleTextAIKeyVisibility();
  // Gives a second request the chance to run before the count is read; otherwise an unchanged
  // count would prove little.
  QCoreApplication::processEvents();
  EXPECT_EQ(f.service.reveals, 1);
}

TEST(TextAIController, ARevealAfterTypingOrStillMaskedChangesNothing) {
  ControllerFixture f;
  f.service.revealed = storedCompatible();  // still masked
  f.controller.toggleTextAIKeyVisibility();
  ASSERT_TRUE(
      core::test::spinUntil([&] { return f.service.reveals == 1; }, std::chrono::minutes(1)));
  // The count rises inside the service, before the controller has dealt with the answer. Draining
  // the events lets it finish, so the check below sees the final state.
  QCoreApplication::processEvents();
  EXPECT_EQ(f.state().apiKey, test::kMasked);
  // Hides the key again, as a request starts when the key is being shown.
  f.controller.toggleTextAIKeyVisibility();
  f.service.revealed->externalProviderConfigs["openai_compatible"].apiKey = "sk-clear";
  // Holds the answer back so that the typing falls between the request and its reply.
  f.service.holdReveal = true;
  f.controller.toggleTextAIKeyVisibility();
  // The typed text has stars of its own, so the late answer must be dropped because the field has
  // changed, not because the text no longer looks masked.
  f.controller.setAPIKey(QStringLiteral("*typed*"));
  f.service.holdReveal = false;
  ASSERT_TRUE(
      core::test::spinUntil([&] { return f.service.reveals == 2; }, std::chrono::minutes(1)));
  QCoreApplication::processEvents();
  EXPECT_EQ(f.state().apiKey, "*typed*");
}

TEST(TextAIController, WhatASaveSends) {
  struct Case {
    const char* name;
    std::function<void(TextAIController&)> edit;
    std::optional<QString> variant;
    QString key;
    bool clear;
    QString sentVariant;
  };
  const QString fallback = QString::fromLatin1(kDefaultOnboardTextaiVariant);
  // An empty key alone is ambiguous, and the clear flag settles it. An untouched mask sends an
  // empty key without the flag, so the engine keeps its own; a blanked field sends the same empty
  // key with the flag, so the key is removed. A new key goes out exactly as typed, spaces
  // included, and a star inside it doesn't make it a mask.
  const Case cases[] = {
      {"masked key unchanged", [](TextAIController& c) { c.setModelID("m2"); }, std::nullopt, "",
       false, fallback},
      {"stored key blanked", [](TextAIController& c) { c.setAPIKey(" "); }, std::nullopt, "", true,
       fallback},
      {"new key", [](TextAIController& c) { c.setAPIKey(" sk-new "); }, QString("local/variant"),
       " sk-new ", false, "local/variant"},
      {"new key with a star", [](TextAIController& c) { c.setAPIKey("sk-ab*cd"); }, std::nullopt,
       "sk-ab*cd", false, fallback},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case, so one case's edits and recorded save can't reach the next.
    ControllerFixture f;
    f.service.variant = c.variant;
    c.edit(f.controller);
    EXPECT_TRUE(runTask(f.controller.saveTextAIConfiguration())) << c.name;
    ASSERT_EQ(f.service.saves.size(), 1u) << c.name;
    const TextAISaveRequest& sent = f.service.saves.front();
    EXPECT_EQ(sent.apiKey, c.key) << c.name;
    EXPECT_EQ(sent.clearAPIKey, c.clear) << c.name;
    EXPECT_EQ(sent.llmProvider, "external");
    EXPECT_EQ(sent.externalProvider, "openai_compatible");
    EXPECT_EQ(sent.onboardTextAIVariant, c.sentVariant) << c.name;
    EXPECT_FALSE(f.state().isSaving);
  }
}

TEST(TextAIController, AnEditedMaskedKeyIsNeverSent) {
  ControllerFixture f;
  // A mask with a character added is neither the stored key nor a usable new one, and sending it
  // would replace the real key with stars.
  f.controller.setAPIKey(test::kMasked + "9");
  EXPECT_FALSE(primaryButtonState(f.controller.pageInputs()).enabled);
  // The action and the save are both called directly, past the disabled button: each has to refuse
  // by itself. The refused text stays in the field for the user to correct.
  runTask(f.controller.runTextAIPrimaryAction());
  EXPECT_FALSE(runTask(f.controller.saveTextAIConfiguration()));
  EXPECT_TRUE(f.service.saves.empty());
  EXPECT_EQ(f.state().apiKey, test::kMasked + "9");
}

TEST(TextAIController, AMovedEndpointWithTheStoredKeyWaitsForTheKey) {
  ControllerFixture f;
  // The key shown is still the stored one, which belongs to the old address. Until a key is typed
  // for the new one, saving is blocked, so the stored key can't end up at another endpoint.
  f.controller.setBaseURL("http://127.0.0.1:9300/v1");
  const TextAIPageInputs in = f.controller.pageInputs();
  EXPECT_EQ(connectionHintKey(in), "settings.text_ai.connection.helper.reenter_key");
  EXPECT_FALSE(primaryButtonState(in).enabled);
  runTask(f.controller.runTextAIPrimaryAction());
  EXPECT_TRUE(f.service.saves.empty());
  // A new key lifts it.
  f.controller.setAPIKey("sk-new");
  EXPECT_TRUE(primaryButtonState(f.controller.pageInputs()).enabled);
}

TEST(TextAIController, AnEmptyStoredBaseURLShownAsThePresetKeepsTheStoredKeyUsable) {
  ScriptedService service;
  TextAIPrefsResponse response;
  response.externalProvider = "anthropic";
  response.apiKey = test::kMasked;
  response.modelID = "claude-sonnet-4-6";
  response.configured = "true";
  response.externalSharingConsent = true;
  // The base URL is stored as empty, while key and consent are present. The page fills in the
  // preset address, and that must not count as moving to another endpoint.
  response.externalProviderConfigs.insert(
      "anthropic", LLMProviderConfigResponse{test::kMasked, "", "claude-sonnet-4-6", "true", true});
  service.stored = response;
  service.testAnswer =
      LLMTestResponse{true, std::nullopt, std::nullopt, "claude", "pong", "external", "ping"};
  TextAIController controller(service, [] { return QStringLiteral("en"); });
  runTask(controller.loadTextAIConfiguration());
  const QString preset = presetTextAIProviderDraft("anthropic").baseURL;
  // The checks below are about the preset being shown, so they mean nothing if it is not.
  ASSERT_EQ(controller.state().baseURL, preset);
  const TextAIPageInputs loaded = controller.pageInputs();
  EXPECT_TRUE(hasUnsavedChanges(loaded)) << "the preset is not the stored text";
  EXPECT_EQ(connectionHintKey(loaded), "settings.text_ai.connection.helper.unsaved");
  EXPECT_TRUE(primaryButtonState(loaded).enabled);

  runTask(controller.runTextAIPrimaryAction());
  ASSERT_EQ(service.saves.size(), 1u);
  const TextAISaveRequest& sent = service.saves.front();
  EXPECT_EQ(sent.apiKey, "") << "the engine keeps its key";
  EXPECT_FALSE(sent.clearAPIKey);
  // The save writes the preset address out in full, so the engine no longer receives an empty one.
  EXPECT_EQ(sent.baseURLString, preset);
  // The stored consent holds too: the empty stored address is taken to be the preset's.
  EXPECT_TRUE(sent.externalSharingConsent);
  EXPECT_EQ(service.tests.size(), 1u);

  // Away from the preset, the stored key is not sent on.
  controller.setBaseURL("https://anthropic.example");
  EXPECT_EQ(connectionHintKey(controller.pageInputs()),
            "settings.text_ai.connection.helper.reenter_key");
  runTask(controller.runTextAIPrimaryAction());
  // Still the one save from before: the second action was refused.
  EXPECT_EQ(service.saves.size(), 1u);
}

TEST(TextAIController, SaveAndTestRunsTheTestInTheInterfaceLanguage) {
  ControllerFixture f;
  f.service.testAnswer =
      LLMTestResponse{true, std::nullopt, std::nullopt, "fake-model", "pong", "external", "ping"};
  f.controller.setAPIKey("sk-new");
  EXPECT_EQ(primaryActionMode(f.controller.pageInputs()), TextAIPrimaryActionMode::saveAndTest);
  runTask(f.controller.runTextAIPrimaryAction());
  ASSERT_EQ(f.service.saves.size(), 1u);
  // The language is the one the controller's callback gives, "ja" in this fixture.
  EXPECT_EQ(f.service.tests, std::vector<QString>{"ja"});
  ASSERT_TRUE(f.state().testResult.has_value());
  EXPECT_TRUE(f.state().testResult->success);
  EXPECT_FALSE(f.state().isTesting);
  // The save's answer replaces the typed key with the masked one. That also makes the fields
  // unchanged again, which is why the next action is a plain test.
  EXPECT_EQ(f.state().apiKey, test::kMasked);

  // Unchanged afterwards: the button tests.
  runTask(f.controller.runTextAIPrimaryAction());
  EXPECT_EQ(f.service.saves.size(), 1u);
  EXPECT_EQ(f.service.tests.size(), 2u);
}

TEST(TextAIController, AFailedSaveKeepsTheFieldsAndSkipsTheTest) {
  ControllerFixture f;
  f.service.acceptSaves = false;
  f.controller.setAPIKey("sk-new");
  runTask(f.controller.runTextAIPrimaryAction());
  EXPECT_EQ(f.service.saves.size(), 1u);
  // The test runs against what the engine has stored, so after a refused save it would try the old
  // settings and report on the wrong ones.
  EXPECT_TRUE(f.service.tests.empty());
  // The typed key survives, so the user can try again without entering it anew.
  EXPECT_EQ(f.state().apiKey, "sk-new");
  EXPECT_FALSE(f.state().isSaving);
  EXPECT_FALSE(f.state().isTesting);
  EXPECT_FALSE(f.state().testResult.has_value());
}

TEST(TextAIController, AnUnknownProviderIsFilledFromTheTopLevelValues) {
  ScriptedService service;
  TextAIPrefsResponse response = storedCompatible();
  // A provider for which there is neither a preset nor an entry of its own in the answer, so the
  // top-level values are all there is to show.
  response.externalProvider = "my-gateway";
  response.modelID = "  ";
  service.stored = response;
  TextAIController controller(service, [] { return QStringLiteral("en"); });
  runTask(controller.loadTextAIConfiguration());
  // Still five: the unknown provider adds no draft to the map.
  EXPECT_EQ(controller.state().providerDrafts.size(), 5);
  EXPECT_EQ(controller.state().externalProvider, "my-gateway");
  EXPECT_EQ(controller.state().apiKey, test::kMasked);
  // The stored model ID is just spaces, which counts as empty after trimming, so the default model
  // takes its place.
  EXPECT_EQ(controller.state().modelID, "gpt-5.5");
  // Its stored key is the top-level one: usable as it stands.
  EXPECT_FALSE(hasEditedMaskedKey(controller.pageInputs()));
}

}  // namespace
}  // namespace ondara::app
