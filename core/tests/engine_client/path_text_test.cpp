// Ids inserted into request paths are text: a "%" in one is sent as "%25" and reaches the
// engine as it was, never read as an escape.
#include <gtest/gtest.h>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

TEST(PathText, AnIdHoldingAPercentReachesTheEngineUnchanged) {
  test::CoreHome home;
  test::FakeEngine engine;
  URLSessionSidecarHTTPClient client;
  const QString id = QStringLiteral("a%41 b");
  engine.answer("DELETE", "/voices/a%41 b", test::CannedAnswer(204));
  engine.answer("DELETE", "/v1/history/speech/a%41 b", test::CannedAnswer(200, "{}"));
  engine.answer("POST", "/v1/jobs/a%41 b/cancel",
                test::CannedAnswer(200, R"({"id":"a%41 b","task":"t","status":"canceled",)"
                                        R"("progress":0})"));
  engine.answer("POST", "/v1/jobs/models/download/a%41 b/pause",
                test::CannedAnswer(200, R"({"job_id":"a%41 b","model_ref":"m","status":"paused",)"
                                        R"("progress":0})"));
  engine.answer("DELETE", "/v1/transcription-drafts/a%41 b",
                test::CannedAnswer(200, R"({"transcription_job_id":"a%41 b","deleted":true})"));
  test::runTask(client.pauseModelDownloadJob(engine.baseURL(), id));
  test::runTask(client.deleteTranscriptionEditDraft(engine.baseURL(), {id}));
  EXPECT_EQ(engine.requestsTo("/v1/jobs/models/download/a%41 b/pause").size(), 1U);
  EXPECT_EQ(engine.requestsTo("/v1/transcription-drafts/a%41 b").size(), 1U);
  test::runTask(client.deleteVoice(engine.baseURL(), id));
  test::runTask(client.deleteHistoryEntry(engine.baseURL(), QStringLiteral("speech"), id));
  test::runTask(client.cancelJob(engine.baseURL(), id));
  EXPECT_EQ(engine.requestsTo("/voices/a%41 b").size(), 1U);
  EXPECT_EQ(engine.requestsTo("/v1/history/speech/a%41 b").size(), 1U);
  EXPECT_EQ(engine.requestsTo("/v1/jobs/a%41 b/cancel").size(), 1U);
  // The factory voice studio's routes; only the path they reach matters here.
  EXPECT_ANY_THROW(test::runTask(client.deleteFactoryVoiceStagingRecord(engine.baseURL(), id)));
  EXPECT_ANY_THROW(test::runTask(client.generatePresetVoiceAudioSingle(engine.baseURL(), id)));
  EXPECT_EQ(engine.requestsTo("/dev/factory-voices/staging/a%41 b").size(), 1U);
  EXPECT_EQ(engine.requestsTo("/dev/factory-voices/preset-voices/a%41 b/generate-audio").size(),
            1U);
}

}  // namespace
}  // namespace ondara::core
