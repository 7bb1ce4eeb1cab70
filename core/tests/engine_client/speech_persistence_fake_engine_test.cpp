// The view model over the real engine client against the stand-in engine: persisting a replaced
// segments result (body, reconciliation, the temporary-file rule) and the text-AI settings
// (nothing is saved after a failed read; no secret reaches a log line or an error).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_forwarding.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/fake_engine.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using nlohmann::json;

// The engine facade aimed at the stand-in engine; the lifecycle does nothing.
class StandInFacade final : public SidecarForwardingFacade {
 public:
  explicit StandInFacade(QUrl url)
      : SidecarForwardingFacade(std::make_shared<URLSessionSidecarHTTPClient>()),
        url_(std::move(url)) {}
  QUrl baseURL() const override { return url_; }
  QCoro::Task<SidecarStartResult> start() override {
    co_return SidecarStartResult::started(HealthSnapshot{});
  }
  QCoro::Task<void> stop() override { co_return; }
  QCoro::Task<std::optional<ResidualSidecarInfo>> checkForResidualSidecar() override {
    co_return std::nullopt;
  }

 protected:
  QUrl currentBaseURL() const override { return url_; }

 private:
  QUrl url_;
};

class FakeEngineViewModelTest : public ::testing::Test {
 protected:
  FakeEngineViewModelTest() {
    AppViewModelEnvironment environment;
    environment.clock = &clock_;
    environment.defaults = &defaults_;
    model_ = std::make_unique<AppViewModel>(std::make_shared<StandInFacade>(engine_.baseURL()),
                                            AppSelectionPreferences(defaults_), environment);
    RuntimeDiagnosticsLogger::setObserver(
        [this](const QString& event, const RuntimeDiagnosticsLogger::Metadata& metadata) {
          logged_ += event;
          for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
            logged_ += it.key() + it.value();
          }
        });
  }
  ~FakeEngineViewModelTest() override { RuntimeDiagnosticsLogger::setObserver({}); }

  QString temporaryFile(const QString& name) {
    const QString path = QDir(*client::temporaryAudioFolder()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    return path;
  }

  test::CoreHome home_;
  UserDefaults defaults_{home_.file("config/settings.json")};
  ManualClock clock_;
  test::FakeEngine engine_;
  std::unique_ptr<AppViewModel> model_;
  QString logged_;
};

TEST_F(FakeEngineViewModelTest, PersistedReplacementIsReconciledAndOnlyUnnamedFilesGo) {
  const QString merged = temporaryFile(QStringLiteral("speech-segment-regenerated-merged-1.wav"));
  const QString segment = temporaryFile(QStringLiteral("speech-segment-extracted-a-1.wav"));
  SpeechSegmentResult replaced(QStringLiteral("job_seg"), {}, 2, 2, 0, {}, {}, {}, {}, {});
  SpeechSegmentResultItem a({}, {}, {}, {}, {}, {}, {}, {});
  a.id = QStringLiteral("a");
  a.status = QStringLiteral("completed");
  a.artifact = ArtifactSnapshot{};
  a.artifact->path = segment;
  SpeechSegmentResultItem b = a;
  b.id = QStringLiteral("b");
  b.artifact->path = QStringLiteral("/engine/b.wav");
  replaced.items = {a, b};
  replaced.mergedArtifact = ArtifactSnapshot{};
  replaced.mergedArtifact->path = merged;
  SidecarDisplayState state = model_->state();
  state.lastSpeechSegments = replaced;
  SpeechHistoryEntry previous;
  previous.id = QStringLiteral("job_seg");
  state.recentSpeechHistory = {previous};
  model_->setState(state);

  // The engine copied the merged audio but still names our segment file.
  const json entry = {
      {"id", "job_seg"},
      {"request_id", "req_seg"},
      {"input_text", "Two parts."},
      {"model_id", "kokoro"},
      {"voice_id", "af_heart"},
      {"artifact", {{"id", "art_engine"}, {"path", "/engine/merged.wav"}}},
      {"items_total", 2},
      {"items",
       json::array(
           {{{"id", "a"}, {"status", "completed"}, {"artifact", {{"path", segment.toStdString()}}}},
            {{"id", "b"}, {"status", "completed"}, {"artifact", {{"path", "/engine/b.wav"}}}}})}};
  engine_.answer("POST", "/v1/history/speech_generations", test::CannedAnswer(200, entry.dump()));
  const std::optional<SpeechSegmentResult> reconciled =
      test::runTask(model_->persistSpeechSegmentReplacement(replaced));
  ASSERT_TRUE(reconciled);
  EXPECT_EQ(reconciled->mergedArtifact->path, "/engine/merged.wav");

  const auto sent = engine_.requestsTo("/v1/history/speech_generations");
  ASSERT_EQ(sent.size(), 1u);
  const json body = json::parse(sent.front().body);
  EXPECT_EQ(body.at("job_id"), "job_seg");
  EXPECT_EQ(body.at("merged_artifact").at("path"), merged.toStdString());
  EXPECT_EQ(body.at("items").size(), 2u);

  EXPECT_FALSE(QFileInfo::exists(merged));
  EXPECT_TRUE(QFileInfo::exists(segment));
  ASSERT_EQ(model_->state().recentSpeechHistory.size(), 1);
  EXPECT_EQ(model_->state().recentSpeechHistory.front().artifact.path, "/engine/merged.wav");
  ASSERT_TRUE(model_->state().lastSpeech);
  EXPECT_EQ(model_->state().lastSpeech->speechJobID, "job_seg");
  EXPECT_EQ(model_->state().requestID, "req_seg");
  EXPECT_EQ(model_->playbackSession().playerTitle(), "Two parts.");
}

TEST_F(FakeEngineViewModelTest, TextAISecretsStayOutOfLogsErrorsAndSettings) {
  const std::string secret = "sk-very-secret-key";
  engine_.answer("GET", "/dev/llm/config",
                 test::CannedAnswer(500, "upstream said " + secret, "text/plain"));
  engine_.answer("PUT", "/dev/llm/config",
                 test::CannedAnswer(500, "rejected " + secret, "text/plain"));
  test::runTask(model_->selectOnboardTextaiVariant(QStringLiteral("mlx-community/tiny")));
  // After the failed read the variant is saved all the same, with empty settings.
  const auto afterFailedRead = engine_.requestsTo("/dev/llm/config");
  ASSERT_EQ(afterFailedRead.size(), 2u);
  EXPECT_EQ(afterFailedRead[0].method, "GET");
  EXPECT_EQ(afterFailedRead[1].method, "PUT");
  const json saved = json::parse(afterFailedRead[1].body);
  EXPECT_EQ(saved, (json{{"api_key", ""},
                         {"clear_api_key", false},
                         {"base_url", ""},
                         {"model_id", ""},
                         {"llm_provider", "local"},
                         {"external_provider", "openai"},
                         {"onboard_textai_variant", "mlx-community/tiny"}}));
  EXPECT_EQ(model_->state().errorCode, "textai_prefs_save_failed");
  EXPECT_EQ(model_->state().selectedLLMModelVariantRef, "mlx-community/tiny");

  const json prefs = {{"api_key", secret},
                      {"base_url", "https://llm.example"},
                      {"model_id", "m"},
                      {"configured", "yes"},
                      {"llm_provider", "openai"},
                      {"external_provider", "openai"},
                      {"onboard_textai_variant", "v"}};
  engine_.answer("GET", "/dev/llm/config", test::CannedAnswer(200, prefs.dump()));
  test::runTask(model_->fetchTextaiPrefs(true, true));
  test::runTask(model_->selectOnboardTextaiVariant(QStringLiteral("mlx-community/other")));
  const auto puts = engine_.requestsTo("/dev/llm/config");
  EXPECT_EQ(
      std::count_if(puts.begin(), puts.end(), [](const auto& r) { return r.method == "PUT"; }), 2);

  const QString key = QString::fromStdString(secret);
  EXPECT_FALSE(logged_.contains(key)) << logged_.toStdString();
  EXPECT_FALSE(model_->state().errorMessage.value_or(QString()).contains(key));
  EXPECT_FALSE(model_->state().suggestion.value_or(QString()).contains(key));
  QFile settings(home_.file("config/settings.json"));
  if (settings.open(QIODevice::ReadOnly)) {
    EXPECT_FALSE(settings.readAll().contains(secret.c_str()));
  }
}

}  // namespace
}  // namespace ondara::core
