// The Text AI settings controller against the real engine and a fake OpenAI-compatible provider
// on loopback, with the private test keyring of scripts/with_keyring.sh: a new key is saved,
// comes back masked and in clear on a reveal, the test reaches the provider, a refused key shows
// its text, and a moved endpoint asks for the key again, though the engine keeps the stored one.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/settings/text_ai_controller.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/core_home.hpp"
#include "support/engine_view_model.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"

namespace ondara::app {
namespace {

using core::test::runTask;

// A key may hold "*": it is saved, sent and shown in clear like any other.
constexpr const char* kGoodKey = "sk-settings*good-1234";

// Answers chat completions for the good key and 401 for any other.
class FakeProvider {
 public:
  FakeProvider() {
    server_.Post(
        ".*/chat/completions", [](const httplib::Request& request, httplib::Response& response) {
          if (request.get_header_value("Authorization") != std::string("Bearer ") + kGoodKey) {
            response.status = 401;
            response.set_content(R"({"error": {"message": "Incorrect API key provided."}})",
                                 "application/json");
            return;
          }
          const nlohmann::json answer = {
              {"choices",
               {{{"message", {{"role", "assistant"}, {"content", "connection OK."}}},
                 {"finish_reason", "stop"}}}}};
          response.set_content(answer.dump(), "application/json");
        });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + core::test::kWaitLimit;
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeProvider() {
    server_.stop();
    thread_.join();
  }
  QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

class TextAISettingsEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ONDARA_TEST_KEYRING") == nullptr) {
      GTEST_SKIP() << "needs the test keyring: run under scripts/with_keyring.sh";
    }
    checkout_ = std::make_unique<core::test::TempCheckout>(ONDARA_SIDECAR_BIN);
    core::AppViewModelEnvironment environment;
    environment.clock = &clock_;
    core::test::EngineViewModel engine =
        core::test::makeEngineViewModel(home_, *checkout_, defaults_, environment);
    controller_ = engine.controller;
    vm_ = std::move(engine.model);
    ASSERT_TRUE(core::test::startEngine(*vm_, *controller_, guards_));
    service_ = makeViewModelTextAIPrefsService(*vm_);
    textAI_ = std::make_unique<TextAIController>(*service_, [] { return QStringLiteral("en"); });
  }
  void TearDown() override {
    textAI_.reset();
    if (vm_) runTask(vm_->stopSidecar(false));
  }

  // Picks the custom provider at the fake's endpoint.
  void chooseFakeProvider() {
    runTask(textAI_->loadTextAIConfiguration());
    ASSERT_TRUE(textAI_->state().prefsLoaded);
    textAI_->selectExternalProvider(QStringLiteral("openai_compatible"));
    textAI_->setBaseURL(provider_.baseURL());
    textAI_->setModelID(QStringLiteral("llama-3"));
  }

  FakeProvider provider_;
  core::test::CoreHome home_;
  core::UserDefaults defaults_{home_.file("config/settings.json")};
  std::unique_ptr<core::test::TempCheckout> checkout_;
  core::ManualClock clock_;
  core::SidecarProcessController* controller_ = nullptr;
  std::unique_ptr<core::AppViewModel> vm_;
  std::unique_ptr<TextAIPrefsService> service_;
  std::unique_ptr<TextAIController> textAI_;
  std::vector<std::unique_ptr<core::test::KillAtScopeEnd>> guards_;
};

TEST_F(TextAISettingsEngineTest, ANewKeyIsSavedMaskedTestedAndKeptWhenUnchanged) {
  chooseFakeProvider();
  textAI_->setAPIKey(QString::fromLatin1(kGoodKey));
  textAI_->setSharingConsent(true);
  EXPECT_EQ(primaryActionMode(textAI_->pageInputs()), TextAIPrimaryActionMode::saveAndTest);
  runTask(textAI_->runTextAIPrimaryAction());
  const TextAIController::State& state = textAI_->state();
  EXPECT_TRUE(isMaskedKey(state.apiKey)) << state.apiKey.toStdString();
  EXPECT_FALSE(state.apiKey.contains(QString::fromLatin1(kGoodKey)));
  EXPECT_EQ(state.externalProvider, "openai_compatible");
  ASSERT_TRUE(state.testResult.has_value());
  EXPECT_TRUE(state.testResult->success) << state.testResult->error.value_or("").toStdString();
  EXPECT_EQ(connectionHintKey(textAI_->pageInputs()), "settings.text_ai.connection.helper.ready");

  // The masked key unchanged and another model: the stored key stays and still works.
  textAI_->setModelID(QStringLiteral("llama-3.1"));
  ASSERT_TRUE(runTask(textAI_->saveTextAIConfiguration()));
  EXPECT_EQ(textAI_->state().modelID, "llama-3.1");
  runTask(textAI_->runTextAIPrimaryAction());
  ASSERT_TRUE(textAI_->state().testResult.has_value());
  EXPECT_TRUE(textAI_->state().testResult->success);

  // A new load shows the masked key for the stored endpoint.
  TextAIController fresh(*service_, [] { return QStringLiteral("en"); });
  runTask(fresh.loadTextAIConfiguration());
  EXPECT_EQ(fresh.state().apiKey, textAI_->state().apiKey);
  EXPECT_TRUE(fresh.effectiveSharingConsent());

  // The eye button's reveal fetches the stored key in clear.
  runTask(fresh.revealStoredTextAIKey());
  EXPECT_EQ(fresh.state().apiKey, QString::fromLatin1(kGoodKey));
}

TEST_F(TextAISettingsEngineTest, ARefusedKeyShowsItsText) {
  chooseFakeProvider();
  textAI_->setAPIKey(QStringLiteral("sk-wrong-0000"));
  textAI_->setSharingConsent(true);
  runTask(textAI_->runTextAIPrimaryAction());
  const std::optional<core::LLMTestResponse>& result = textAI_->state().testResult;
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->success);
  const QString message =
      connectionErrorMessage(*result, [](const QString& key) { return localizedString(key); });
  EXPECT_FALSE(message.isEmpty());
  EXPECT_NE(message, localizedString(QStringLiteral("settings.text_ai.connection.failed")))
      << "errorCode " << result->errorCode.value_or("").toStdString();
}

TEST_F(TextAISettingsEngineTest, AMovedEndpointNeedsTheKeyAgain) {
  chooseFakeProvider();
  textAI_->setAPIKey(QString::fromLatin1(kGoodKey));
  textAI_->setSharingConsent(true);
  ASSERT_TRUE(runTask(textAI_->saveTextAIConfiguration()));
  const QString masked = textAI_->state().apiKey;
  ASSERT_TRUE(isMaskedKey(masked));

  textAI_->setBaseURL(QStringLiteral("http://127.0.0.1:1/v1"));
  const TextAIPageInputs moved = textAI_->pageInputs();
  EXPECT_EQ(connectionHintKey(moved), "settings.text_ai.connection.helper.reenter_key");
  EXPECT_FALSE(primaryButtonState(moved).enabled);
  // Forced through the controller, the engine keeps the stored key for the new endpoint.
  EXPECT_TRUE(runTask(textAI_->saveTextAIConfiguration()));
  EXPECT_EQ(textAI_->state().baseURL, "http://127.0.0.1:1/v1");
  const std::optional<core::TextAIPrefsResponse> stored =
      runTask(vm_->fetchTextaiPrefs(false, true));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->externalProviderConfigs.value("openai_compatible").baseURL,
            "http://127.0.0.1:1/v1");
  EXPECT_EQ(stored->externalProviderConfigs.value("openai_compatible").apiKey, kGoodKey);
}

}  // namespace
}  // namespace ondara::app
