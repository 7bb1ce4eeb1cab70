// The application's audit client against the real engine: the audit answers decode into the
// application's records, and a purge answers its counts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

// Writes the model into the home and hands the same home back, so that the call can stand in the
// initialiser of engine_ and the files are on disk before the engine runner is built.
const test::CoreHome& withSpeechModel(const test::CoreHome& home) {
  const QString repo = QStringLiteral(
      ".local/share/Ondara/models/hf-cache/models--mlx-community--Qwen3-TTS-12Hz-0.6B-Base-8bit");
  // In the Hugging Face cache layout refs/main names the snapshot in use, so this text has to
  // equal the folder name under snapshots.
  home.write(repo + QStringLiteral("/refs/main"), "fixture0001");
  const nlohmann::json config = {{"family", "qwen3_tts"}, {"sample_rate", 24000}};
  home.write(repo + QStringLiteral("/snapshots/fixture0001/config.json"),
             QByteArray::fromStdString(config.dump()));
  // The weights are filler bytes: the test needs the jobs to be accepted, not speech to come out.
  home.write(repo + QStringLiteral("/snapshots/fixture0001/model.safetensors"),
             QByteArray(4096, '\x01'));
  return home;
}

class AuditEngineTest : public testing::Test {
 protected:
  // The order matters: the home must exist before the engine that uses it, and members are
  // destroyed in reverse, so the engine goes before its home.
  test::CoreHome home_;
  test::EngineRunner engine_{withSpeechModel(home_)};
  URLSessionSidecarHTTPClient client_;
};

TEST_F(AuditEngineTest, AuditAnswersDecodeIntoTheApplicationsRecords) {
  SpeechGenerationRequest request;
  request.modelID = QStringLiteral("qwen3-tts");
  request.voiceID = QStringLiteral("default");
  request.input = QStringLiteral("Hello from the harbour.");
  request.speed = 1.0;
  const JobResponse first = test::runTask(client_.submitSpeechJob(engine_.baseURL(), request));
  // The same request is sent twice to get two audit entries, enough to need a second page when the
  // page size is 1.
  const JobResponse second = test::runTask(client_.submitSpeechJob(engine_.baseURL(), request));

  const RequestAuditPage page = test::runTask(
      client_.fetchRequestAudits(engine_.baseURL(), 1, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, false, std::nullopt, false));
  ASSERT_EQ(page.entries.size(), 1);
  EXPECT_EQ(page.entries[0].path, QStringLiteral("/v1/jobs/audio/speech"));
  EXPECT_EQ(page.entries[0].caller, QStringLiteral("Ondara App"));
  EXPECT_EQ(page.entries[0].statusCode, 202);
  EXPECT_TRUE(page.hasMore);
  ASSERT_TRUE(page.nextCursor);

  const RequestAuditPage rest = test::runTask(
      client_.fetchRequestAudits(engine_.baseURL(), 5, page.nextCursor, std::nullopt, std::nullopt,
                                 std::nullopt, false, std::nullopt, true));
  ASSERT_EQ(rest.entries.size(), 1);
  // A different request ID shows that the cursor moved past the first entry instead of returning
  // it again.
  EXPECT_NE(rest.entries[0].requestID, page.entries[0].requestID);
  EXPECT_FALSE(rest.hasMore);
  // The last page carries no cursor, in step with hasMore being false.
  EXPECT_FALSE(rest.nextCursor);

  EXPECT_EQ(test::runTask(client_.fetchRequestAuditCallers(engine_.baseURL(), std::nullopt, false)),
            QList<QString>{QStringLiteral("Ondara App")});
  const RequestAuditSummary summary = test::runTask(client_.fetchRequestAuditSummary(
      engine_.baseURL(), std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, false));
  // The audit reads made above are not in the count: it covers just the two speech jobs.
  EXPECT_EQ(summary.requestCount, 2);
  EXPECT_EQ(summary.failureCount, 0);
  EXPECT_EQ(summary.callerCount, 1);

  const AuditPurgeResponse purged = test::runTask(client_.purgeAuditLogs(engine_.baseURL(), 1));
  EXPECT_EQ(purged.retentionDays, 1);
  // Both entries are only moments old, so a retention of one day deletes none of them.
  EXPECT_EQ(purged.deletedRows, 0);
  (void)first;
  (void)second;
}

}  // namespace
}  // namespace ondara::core
