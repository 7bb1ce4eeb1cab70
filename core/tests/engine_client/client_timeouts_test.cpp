// The transfer time-out of the client operations whose family suites do not check it, seen
// through the session's request observer against a fake engine that knows no route.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;
using Client = URLSessionSidecarHTTPClient;

struct TimeoutCase {
  const char* operation;
  std::function<void(Client&, const QUrl&)> run;
  std::chrono::seconds timeout;
};

// Runs the operation to its end; the fake engine's 404 makes most of them fail, which is fine.
template <class Task>
void settle(Task task) {
  try {
    test::runTask(std::move(task));
  } catch (...) {
  }
}

std::vector<TimeoutCase> cases() {
  const QString id = QStringLiteral("x1");
  const auto none = std::optional<QString>();
  return {
      {"checkHealth", [](Client& c, const QUrl& u) { settle(c.checkHealth(u)); }, 2s},
      {"getJobStatus", [=](Client& c, const QUrl& u) { settle(c.getJobStatus(u, id)); }, 30s},
      {"cancelJob", [=](Client& c, const QUrl& u) { settle(c.cancelJob(u, id)); }, 10s},
      {"fetchModels", [](Client& c, const QUrl& u) { settle(c.fetchModels(u)); }, 45s},
      {"fetchModelCatalog", [](Client& c, const QUrl& u) { settle(c.fetchModelCatalog(u)); }, 45s},
      {"fetchAllModelDescriptors",
       [](Client& c, const QUrl& u) { settle(c.fetchAllModelDescriptors(u)); }, 60s},
      {"fetchCapabilities", [](Client& c, const QUrl& u) { settle(c.fetchCapabilities(u)); }, 10s},
      {"fetchAgentManifestJSON",
       [=](Client& c, const QUrl& u) { settle(c.fetchAgentManifestJSON(u, none)); }, 10s},
      {"submitModelDownloadJob",
       [=](Client& c, const QUrl& u) { settle(c.submitModelDownloadJob(u, id, none)); }, 10s},
      {"submitRuntimeInstallJob",
       [=](Client& c, const QUrl& u) { settle(c.submitRuntimeInstallJob(u, id)); }, 10s},
      {"fetchRuntimeInstallJobs",
       [](Client& c, const QUrl& u) { settle(c.fetchRuntimeInstallJobs(u)); }, 10s},
      {"pauseModelDownloadJob",
       [=](Client& c, const QUrl& u) { settle(c.pauseModelDownloadJob(u, id)); }, 10s},
      {"resumeModelDownloadJob",
       [=](Client& c, const QUrl& u) { settle(c.resumeModelDownloadJob(u, id)); }, 10s},
      {"cancelModelDownloadJob",
       [=](Client& c, const QUrl& u) { settle(c.cancelModelDownloadJob(u, id)); }, 10s},
      {"clearModelDownloadCache",
       [=](Client& c, const QUrl& u) { settle(c.clearModelDownloadCache(u, id)); }, 10s},
      {"clearCompletedModelDownloads",
       [](Client& c, const QUrl& u) { settle(c.clearCompletedModelDownloads(u)); }, 10s},
      {"fetchRequestAudits",
       [=](Client& c, const QUrl& u) {
         settle(c.fetchRequestAudits(u, 50, none, none, none, none, false, none, false));
       },
       10s},
      {"fetchRequestAuditCallers",
       [=](Client& c, const QUrl& u) { settle(c.fetchRequestAuditCallers(u, none, false)); }, 10s},
      {"fetchRequestAuditSummary",
       [=](Client& c, const QUrl& u) {
         settle(c.fetchRequestAuditSummary(u, none, none, none, false, none, false));
       },
       10s},
      {"fetchSpeechHistory (cursor)",
       [=](Client& c, const QUrl& u) { settle(c.fetchSpeechHistory(u, 20, none, none)); }, 10s},
      {"fetchSpeechHistory (offset)",
       [=](Client& c, const QUrl& u) { settle(c.fetchSpeechHistory(u, 20, qint64{0}, none)); },
       10s},
      {"fetchTranscriptionHistory",
       [](Client& c, const QUrl& u) { settle(c.fetchTranscriptionHistory(u, 20, 0)); }, 10s},
      {"fetchVoiceSwapHistory",
       [](Client& c, const QUrl& u) { settle(c.fetchVoiceSwapHistory(u)); }, 10s},
      {"deleteHistoryEntry",
       [=](Client& c, const QUrl& u) { settle(c.deleteHistoryEntry(u, "speech_generations", id)); },
       10s},
      {"clearHistory",
       [](Client& c, const QUrl& u) { settle(c.clearHistory(u, "speech_generations")); }, 10s},
      {"persistSpeechSegmentsHistory",
       [](Client& c, const QUrl& u) { settle(c.persistSpeechSegmentsHistory(u, {})); }, 20s},
      {"fetchTextaiPrefs", [](Client& c, const QUrl& u) { settle(c.fetchTextaiPrefs(u, false)); },
       10s},
      {"saveTextaiPrefs",
       [](Client& c, const QUrl& u) {
         settle(c.saveTextaiPrefs(u, "", "", "", "", "", "", false, std::nullopt));
       },
       10s},
      {"testLLMConnection", [](Client& c, const QUrl& u) { settle(c.testLLMConnection(u, "en")); },
       180s},
      {"analyzeSpeechScript",
       [=](Client& c, const QUrl& u) { settle(c.analyzeSpeechScript(u, "Hello.", none)); }, 660s},
      {"analyzeTranscriptEdits",
       [](Client& c, const QUrl& u) { settle(c.analyzeTranscriptEdits(u, {})); }, 240s},
      {"analyzeTranscriptSilence",
       [](Client& c, const QUrl& u) { settle(c.analyzeTranscriptSilence(u, {})); }, 120s},
      {"analyzeTranscriptSpeechActivity",
       [](Client& c, const QUrl& u) { settle(c.analyzeTranscriptSpeechActivity(u, {})); }, 120s},
      {"suggestVoiceName", [](Client& c, const QUrl& u) { settle(c.suggestVoiceName(u, {})); },
       90s},
      {"submitMediaApplyEditsJob",
       [](Client& c, const QUrl& u) { settle(c.submitMediaApplyEditsJob(u, {})); }, 120s},
      {"submitMediaRepairSynthesisJob",
       [](Client& c, const QUrl& u) { settle(c.submitMediaRepairSynthesisJob(u, {})); }, 120s},
      {"fetchTranscriptionEditDraft",
       [=](Client& c, const QUrl& u) { settle(c.fetchTranscriptionEditDraft(u, {id})); }, 15s},
      {"saveTranscriptionEditDraft",
       [=](Client& c, const QUrl& u) {
         settle(c.saveTranscriptionEditDraft(u, {id, 1, {}}));
       },
       30s},
      {"deleteTranscriptionEditDraft",
       [=](Client& c, const QUrl& u) { settle(c.deleteTranscriptionEditDraft(u, {id})); }, 15s},
      {"fetchVoices", [](Client& c, const QUrl& u) { settle(c.fetchVoices(u)); }, 10s},
      {"previewVoiceAsset", [=](Client& c, const QUrl& u) { settle(c.previewVoiceAsset(u, id)); },
       180s},
      {"previewVoiceDesign", [](Client& c, const QUrl& u) { settle(c.previewVoiceDesign(u, {})); },
       180s},
      {"saveVoiceDesign", [](Client& c, const QUrl& u) { settle(c.saveVoiceDesign(u, {})); }, 10s},
      {"saveVoiceClone", [](Client& c, const QUrl& u) { settle(c.saveVoiceClone(u, {})); }, 10s},
      {"updateVoice", [=](Client& c, const QUrl& u) { settle(c.updateVoice(u, id, {})); }, 10s},
      {"deleteVoice", [=](Client& c, const QUrl& u) { settle(c.deleteVoice(u, id)); }, 10s},
      {"fetchFactoryVoiceStaging",
       [](Client& c, const QUrl& u) { settle(c.fetchFactoryVoiceStaging(u)); }, 240s},
      {"generateStockVoiceEncoding",
       [=](Client& c, const QUrl& u) { settle(c.generateStockVoiceEncoding(u, id)); }, 240s},
  };
}

TEST(ClientTimeouts, EveryOperationSendsItsRequestWithItsOwnTransferTimeOut) {
  test::CoreHome home;
  test::FakeEngine engine;
  Client client;
  std::vector<std::chrono::milliseconds> sent;
  client.session()->setRequestObserver(
      [&](const HTTPRequest& request) { sent.push_back(request.timeout); });
  for (const TimeoutCase& c : cases()) {
    SCOPED_TRACE(c.operation);
    sent.clear();
    c.run(client, engine.baseURL());
    ASSERT_FALSE(sent.empty()) << "no request was sent";
    EXPECT_EQ(sent.front(), std::chrono::duration_cast<std::chrono::milliseconds>(c.timeout));
  }
}

}  // namespace
}  // namespace ondara::core
