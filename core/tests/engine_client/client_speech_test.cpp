// The client's job and speech operations: requests as sent, answers and failures as mapped,
// the speech event stream, segment result mapping, and the real engine's speech roads.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/api/speech_segment_result.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/speech_wire.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/platform/app_folders.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/german_locale.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using nlohmann::json;
using Events = std::vector<std::pair<QString, RuntimeDiagnosticsLogger::Metadata>>;

// Exercises job, speech and stream calls against a fake engine with canned answers, loopback
// servers that stay silent, drop or stall, a closed port, and a real engine process. Request
// builders and result mappers are also called directly, without a network. The base fixture
// collects diagnostics events while a test runs, so tests can check both the error a caller gets
// and what was logged; the stream and real-engine fixtures build on it. Calls return coroutine
// tasks, which the tests drive to their end with runTask, or with userErrorOf where a user-facing
// error is expected.
std::string jobBody(const std::string& status = "queued") {
  return R"({"id":"job_1","task":"tts.speech_generation","status":")" + status +
         R"(","progress":0,"request_id":"req_body"})";
}
// The suggestion expected with the fallback errors for unreadable failure answers. Transport
// failures carry longer texts of their own.
const QString kCheckRunning = QStringLiteral("Check that the vezuv evezir is running.");

using test::userErrorOf;

using test::waitForConnection;

// Sets just model, voice, input text and speed; the empty braces are positional and leave the
// other arguments at their empty values. Tests that need an optional member assign it on the
// returned value, so this stays the baseline for what a body contains at the least.
SpeechGenerationRequest minimalRequest() {
  return SpeechGenerationRequest(QStringLiteral("qwen3-tts"), {}, QStringLiteral("default"), {},
                                 QStringLiteral("Hello from the harbour."), {}, {}, 1.0, {}, {}, {},
                                 {}, {}, {}, {}, {}, {}, {});
}

// The two items differ on purpose: the first has only id and text and so shows the fallbacks, the
// second has its own voice, output name and metadata. The 40 and the true after the items come out
// as crossfade_ms and normalize_audio in the body.
SpeechSegmentsRequest segmentsRequest() {
  SpeechSegmentDraftItem first(QStringLiteral("s1"), QStringLiteral("One."), {}, {}, {}, {}, {},
                               {});
  SpeechSegmentDraftItem second(QStringLiteral("s2"), QStringLiteral("Two."),
                                QStringLiteral("Ryan"), {}, {}, {}, {}, {});
  second.outputName = QStringLiteral("second");
  second.metadata.insert(QStringLiteral("block"), QStringLiteral("b2"));
  return SpeechSegmentsRequest(QStringLiteral("qwen3-tts"), {}, QStringLiteral("default"), {},
                               {first, second}, 40, true, {}, {}, 1.0, {}, {}, {}, {}, {}, {}, {},
                               {}, {}, false, {});
}

// nlohmann keeps object members sorted by key, so the names come back in alphabetical order.
// Expected lists must be written in that order, not in the order the code sets the members.
std::vector<std::string> keysOf(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, _] : object.items()) keys.push_back(key);
  return keys;
}

class ClientSpeechTest : public testing::Test {
 protected:
  void SetUp() override {
    // The observer is set through a static function and captures this, so it may not outlive the
    // test.
    RuntimeDiagnosticsLogger::setObserver(
        [this](const QString& event, const RuntimeDiagnosticsLogger::Metadata& metadata) {
          events_.emplace_back(event, metadata);
        });
  }
  // Takes the observer out while the fixture still exists; left in place, a later log call would
  // write into a destroyed events_.
  void TearDown() override { RuntimeDiagnosticsLogger::setObserver({}); }

  // Returns the first event of that name, or nothing. A test that goes through several phases has
  // to clear events_ in between, or it would read the event of an earlier phase.
  std::optional<RuntimeDiagnosticsLogger::Metadata> event(const QString& name) const {
    for (const auto& [event, metadata] : events_) {
      if (event == name) return metadata;
    }
    return std::nullopt;
  }
  int eventCount(const QString& name) const {
    int count = 0;
    // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
    for (const auto& entry : events_) count += entry.first == name;
    return count;
  }

  // Destroyed in reverse order: the engine goes before the client, and the home goes last.
  test::CoreHome home_;
  URLSessionSidecarHTTPClient client_;
  test::FakeEngine engine_;
  Events events_;
};

// ---- requests as built -------------------------------------------------------------------

TEST(SpeechRequests, CarryMethodPathTimeoutAndHeaders) {
  // The base has a path of its own, so the table shows that endpoint paths are appended to "/base"
  // and do not replace it.
  const QUrl base(QStringLiteral("http://127.0.0.1:4321/base"));
  struct Case {
    const char* name;
    HTTPRequest request;
    QByteArray method;
    QString path;
    int timeoutSeconds;
    bool json;
    bool acceptsEvents;
  };
  // The time limits follow the work behind each call: a cancel gets 10 seconds, a status check or
  // job submission 30, a stream 180, and synchronous speech 420, because that request stays open
  // while the audio is generated.
  const Case cases[] = {
      {"status", client::detail::jobStatusRequest(base, QStringLiteral("job_9")), "GET",
       QStringLiteral("/base/v1/jobs/job_9"), 30, false, false},
      {"cancel", client::detail::jobCancelRequest(base, QStringLiteral("job_9")), "POST",
       QStringLiteral("/base/v1/jobs/job_9/cancel"), 10, false, false},
      {"speech", client::detail::speechRequest(base, minimalRequest()), "POST",
       QStringLiteral("/base/v1/audio/speech"), 420, true, false},
      {"speech job", client::detail::speechJobRequest(base, minimalRequest()), "POST",
       QStringLiteral("/base/v1/jobs/audio/speech"), 30, true, false},
      {"segment job", client::detail::speechSegmentJobRequest(base, segmentsRequest()), "POST",
       QStringLiteral("/base/v1/jobs/audio/speech-segments"), 30, true, false},
      {"stream", client::detail::speechStreamRequest(base, minimalRequest()), "POST",
       QStringLiteral("/base/v1/audio/speech/stream"), 180, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.method, c.method);
    EXPECT_EQ(c.request.url.path(), c.path);
    EXPECT_FALSE(c.request.url.hasQuery());
    EXPECT_EQ(c.request.timeout, std::chrono::seconds(c.timeoutSeconds));
    EXPECT_EQ(c.request.engineBaseURL, base);
    // Looks for the exact pair, so a different spelling or letter case of name or value would
    // count as absent.
    const bool hasJSON = c.request.headers.contains(
        std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    EXPECT_EQ(hasJSON, c.json);
    // Body and JSON header go together: status and cancel have neither, the other four have both.
    // A bodyless POST such as cancel is therefore intended.
    EXPECT_EQ(c.request.body.isEmpty(), !c.json);
    EXPECT_EQ(c.request.headers.contains(
                  std::pair<QByteArray, QByteArray>("Accept", "text/event-stream")),
              c.acceptsEvents);
    // None of these requests uses the header form of the key. For segment jobs the key travels
    // inside the body, as the segment body test shows.
    for (const auto& header : c.request.headers) EXPECT_NE(header.first, "Idempotency-Key");
  }
}

TEST(SpeechRequests, SpeechBodyLeavesAbsentOptionalsOutAndSendsExplicitFalse) {
  // Compares the entire object, so an absent optional sent as null would fail just like a wrong
  // value. The "wav" format was not given by the request and is filled in.
  EXPECT_EQ(SpeechRequestBody(minimalRequest()).toJson(),
            json({{"model", "qwen3-tts"},
                  {"input", "Hello from the harbour."},
                  {"voice", "default"},
                  {"response_format", "wav"},
                  {"speed", 1.0}}));

  SpeechGenerationRequest full = minimalRequest();
  full.modelRef = QStringLiteral("mlx-community/base");
  full.voiceAssetID = QStringLiteral("voice_a");
  full.instructions = QStringLiteral("calm");
  full.language = QStringLiteral("en");
  full.temperature = 0.7;
  full.topP = 0.9;
  full.repetitionPenalty = 1.1;
  full.steps = 12;
  full.cfgScale = 2.5;
  full.pace = 0.8;
  full.exaggeration = 0.3;
  full.textCleanup = SpeechTextCleanupBody{};
  // A false that was set must be sent. Treating false like "not set" would leave the decision to
  // the engine's own default.
  full.skipHistory = false;
  full.persistArtifact = false;
  const json body = SpeechRequestBody(full).toJson();
  // Five members of the minimal body plus the fourteen optionals assigned above give 19.
  EXPECT_EQ(body.size(), 19u);
  EXPECT_EQ(body["skip_history"], false);
  EXPECT_EQ(body["persist_artifact"], false);
  // The number kinds are checked separately because nlohmann treats 1 and 1.0 as equal, so a
  // comparison by value would not notice a changed kind.
  EXPECT_TRUE(body["steps"].is_number_integer());
  EXPECT_TRUE(body["speed"].is_number_float());
  // A cleanup object that is present but untouched writes its three flags as false; only an absent
  // one is left out.
  EXPECT_EQ(body["text_cleanup"], json({{"normalize_spacing", false},
                                        {"fix_abbreviations", false},
                                        {"strip_reference_numbers", false}}));
}

TEST(SpeechRequests, StreamBodyAlwaysPersistsAndStreams) {
  SpeechGenerationRequest request = minimalRequest();
  // The request asks for no stored artifact, and the stream body overrides that with true. The
  // final result of a stream is a file path, which needs a stored artifact.
  request.persistArtifact = false;
  const json body = client::detail::speechStreamBody(request);
  EXPECT_EQ(body["persist_artifact"], true);
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["preview_only"], false);
  // The five minimal members plus persist_artifact, preview_only and stream, eight in all.
  EXPECT_EQ(keysOf(body),
            (std::vector<std::string>{"input", "model", "persist_artifact", "preview_only",
                                      "response_format", "speed", "stream", "voice"}));
}

TEST(SpeechRequests, SegmentBodyBuildsItemsExportAndOptionalFlags) {
  SpeechSegmentsRequest request = segmentsRequest();
  json body = SpeechSegmentRequestBody(request).toJson();
  // The optional flags, reuse_job_id and the idempotency key are absent here because nothing set
  // them; the second half of the test sets them.
  EXPECT_EQ(keysOf(body), (std::vector<std::string>{"export", "items", "model", "response_format",
                                                    "speed", "voice"}));
  EXPECT_EQ(body["export"], json({{"create_manifest", true},
                                  {"create_merged_audio", true},
                                  {"create_zip", false},
                                  {"crossfade_ms", 40},
                                  {"normalize_audio", true}}));
  // With no output name of its own, an item takes its id, here "s1". Metadata is sent even when
  // empty, while the unset voice is left out, so that the request's voice remains the only one
  // named.
  EXPECT_EQ(
      body["items"][0],
      json({{"id", "s1"}, {"text", "One."}, {"output_name", "s1"}, {"metadata", json::object()}}));
  EXPECT_EQ(body["items"][1], json({{"id", "s2"},
                                    {"text", "Two."},
                                    {"voice", "Ryan"},
                                    {"output_name", "second"},
                                    {"metadata", {{"block", "b2"}}}}));

  // Reuses the same request with the optional job members set and the items removed, to see both
  // changes in one body.
  request.persistSegmentArtifacts = true;
  request.reuseJobID = QStringLiteral("job_old");
  request.items.clear();
  body = SpeechSegmentRequestBody(request.withIdempotencyKey(QStringLiteral("script_1"))).toJson();
  EXPECT_EQ(body["persist_segment_artifacts"], true);
  EXPECT_EQ(body["reuse_job_id"], "job_old");
  EXPECT_EQ(body["idempotency_key"], "script_1");
  // No items gives an empty array; the member does not disappear and does not become null.
  EXPECT_EQ(body["items"], json::array());
}

// The segment job as sent: every optional member of the request and of its items, and none of
// the single-text members.
TEST_F(ClientSpeechTest, SegmentJobSendsEveryOptionalMemberOfTheRequestAndItsItems) {
  SpeechSegmentsRequest request = segmentsRequest();
  request.modelRef = QStringLiteral("org/base");
  request.voiceAssetID = QStringLiteral("voice_a");
  request.instructions = QStringLiteral("calm");
  // Differs from the 1.0 of the baseline, so a speed that is not passed on would show.
  request.speed = 1.25;
  request.language = QStringLiteral("de");
  request.temperature = 0.7;
  request.topP = 0.9;
  request.repetitionPenalty = 1.1;
  request.steps = 12;
  request.cfgScale = 2.5;
  request.pace = 0.8;
  request.exaggeration = 0.3;
  request.textCleanup = SpeechTextCleanupBody{true, false, true};
  // The item gets values that differ from those of the request: "voice_b" against "voice_a" and
  // "fr" against "de". A mix-up between the two levels would therefore show.
  request.items[0].voiceAssetID = QStringLiteral("voice_b");
  request.items[0].language = QStringLiteral("fr");
  request.items[0].instructions = QStringLiteral("slow");
  engine_.answer("POST", "/v1/jobs/audio/speech-segments", {202, jobBody()});

  test::runTask(client_.submitSpeechSegmentJob(engine_.baseURL(), request));

  const auto sent = engine_.requestsTo("/v1/jobs/audio/speech-segments");
  ASSERT_EQ(sent.size(), 1u);
  // The request carries no key, so none may be made up on the way out.
  EXPECT_FALSE(sent[0].hasHeader("Idempotency-Key"));
  const json body = json::parse(sent[0].body);
  // Six members of the plain segment body plus the twelve optionals set above give 18. Speed is
  // not among the twelve, as the plain body already has it.
  EXPECT_EQ(keysOf(body),
            (std::vector<std::string>{
                "cfg_scale", "exaggeration", "export", "instructions", "items", "language", "model",
                "model_ref", "pace", "repetition_penalty", "response_format", "speed", "steps",
                "temperature", "text_cleanup", "top_p", "voice", "voice_asset_id"}));
  EXPECT_EQ(body["model"], "qwen3-tts");
  EXPECT_EQ(body["model_ref"], "org/base");
  EXPECT_EQ(body["voice"], "default");
  EXPECT_EQ(body["voice_asset_id"], "voice_a");
  EXPECT_EQ(body["instructions"], "calm");
  EXPECT_EQ(body["response_format"], "wav");
  EXPECT_EQ(body["speed"], 1.25);
  EXPECT_EQ(body["language"], "de");
  // 0.7 has no exact binary form. Plain equality works only as long as the number is written with
  // enough digits to read back as the same double.
  EXPECT_EQ(body["temperature"], 0.7);
  EXPECT_EQ(body["top_p"], 0.9);
  EXPECT_EQ(body["repetition_penalty"], 1.1);
  EXPECT_EQ(body["steps"], 12);
  EXPECT_EQ(body["cfg_scale"], 2.5);
  EXPECT_EQ(body["pace"], 0.8);
  EXPECT_EQ(body["exaggeration"], 0.3);
  EXPECT_EQ(body["text_cleanup"], json({{"normalize_spacing", true},
                                        {"fix_abbreviations", false},
                                        {"strip_reference_numbers", true}}));
  // The item has no voice but does have a voice asset, and only the asset is sent. The second item
  // is not compared here, since it was left as the baseline built it.
  EXPECT_EQ(body["items"][0], json({{"id", "s1"},
                                    {"text", "One."},
                                    {"voice_asset_id", "voice_b"},
                                    {"language", "fr"},
                                    {"instructions", "slow"},
                                    {"output_name", "s1"},
                                    {"metadata", json::object()}}));
}

TEST_F(ClientSpeechTest, NonFiniteNumbersFailBeforeAnythingIsSent) {
  SpeechGenerationRequest request = minimalRequest();
  // JSON can express neither NaN nor infinity, and nlohmann would write null in their place. The
  // client has to catch such a value before it turns into a null on the wire.
  request.temperature = std::numeric_limits<double>::quiet_NaN();
  SpeechSegmentsRequest segments = segmentsRequest();
  segments.speed = std::numeric_limits<double>::infinity();
  const QUrl base = engine_.baseURL();
  // The four calls throw the encoder's error as it is, not a SidecarUserError, so a caller that
  // handles only the latter will not catch it.
  EXPECT_THROW(test::runTask(client_.submitSpeechJob(base, request)), codec::EncodeError);
  EXPECT_THROW(test::runTask(client_.createSpeech(base, request)), codec::EncodeError);
  EXPECT_THROW(test::runTask(client_.createSpeechStream(base, request, {})), codec::EncodeError);
  EXPECT_THROW(test::runTask(client_.submitSpeechSegmentJob(base, segments)), codec::EncodeError);
  // Encoding happens before any connection, so even the streaming call leaves no trace at the
  // engine.
  EXPECT_TRUE(engine_.requests().empty());
}

// ---- jobs and submissions against the fake engine ----------------------------------------

TEST_F(ClientSpeechTest, JobOperationsKeepTheRightRequestID) {
  // Body and header carry different request IDs, "req_body" and "req_hdr", so the result tells
  // which one was taken.
  engine_.answer("GET", "/v1/jobs/job_1",
                 {200, jobBody(), "application/json", {{"X-Request-ID", "req_hdr"}}});
  engine_.answer("POST", "/v1/jobs/job_1/cancel",
                 {200, jobBody("canceled"), "application/json", {{"X-Request-ID", "req_hdr"}}});
  // The same body without the header, to see whether a cancel falls back to the ID in the body.
  engine_.answer("POST", "/v1/jobs/job_2/cancel", {200, jobBody()});
  const QUrl base = engine_.baseURL();

  JobResponse status = test::runTask(client_.getJobStatus(base, QStringLiteral("job_1")));
  // A status answer keeps the ID stored with the job, even though the header names the status
  // request itself.
  EXPECT_EQ(status.requestID, QStringLiteral("req_body"));
  JobResponse canceled = test::runTask(client_.cancelJob(base, QStringLiteral("job_1")));
  EXPECT_EQ(canceled.status, JobStatus::canceled);
  EXPECT_EQ(canceled.requestID, QStringLiteral("req_hdr"));
  // A cancel reports its own request. Without the header the ID is empty; the "req_body" of the
  // job is not used in its place.
  EXPECT_EQ(test::runTask(client_.cancelJob(base, QStringLiteral("job_2"))).requestID,
            std::nullopt);

  const auto requests = engine_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].method, "POST");
  // Holds for the GET and both POSTs: the caller name is sent, and there is no body, content type
  // or query.
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("X-Ondara-Caller"), "Ondara App");
    EXPECT_FALSE(request.hasHeader("Content-Type"));
    EXPECT_TRUE(request.body.empty());
    EXPECT_TRUE(request.query.empty());
  }
}

TEST_F(ClientSpeechTest, SubmissionsSendTheirBodyAndTakeTheHeaderRequestID) {
  // Only the first answer has the request ID header, while both bodies contain "req_body". A
  // submission takes the header or nothing, the same rule as for a cancel.
  engine_.answer("POST", "/v1/jobs/audio/speech",
                 {202, jobBody(), "application/json", {{"X-Request-ID", "req_hdr"}}});
  engine_.answer("POST", "/v1/jobs/audio/speech-segments", {202, jobBody()});
  const QUrl base = engine_.baseURL();

  JobResponse job = test::runTask(client_.submitSpeechJob(base, minimalRequest()));
  EXPECT_EQ(job.id, QStringLiteral("job_1"));
  EXPECT_EQ(job.requestID, QStringLiteral("req_hdr"));
  EXPECT_EQ(test::runTask(client_.submitSpeechSegmentJob(base, segmentsRequest())).requestID,
            std::nullopt);

  const auto speech = engine_.requestsTo("/v1/jobs/audio/speech");
  ASSERT_EQ(speech.size(), 1u);
  EXPECT_EQ(speech[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(speech[0].hasHeader("Idempotency-Key"));
  const auto segments = engine_.requestsTo("/v1/jobs/audio/speech-segments");
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].header("Content-Type"), "application/json");
  // An empty URL will do here because only the body is looked at. The comparison ties the request
  // builder to the body type checked in detail further up.
  EXPECT_EQ(json::parse(client::detail::speechJobRequest(QUrl(), minimalRequest()).body),
            SpeechRequestBody(minimalRequest()).toJson());
  EXPECT_EQ(json::parse(client::detail::speechSegmentJobRequest(QUrl(), segmentsRequest()).body),
            SpeechSegmentRequestBody(segmentsRequest()).toJson());
}

TEST_F(ClientSpeechTest, FailureAnswersMapToEnvelopeOrFallback) {
  struct Op {
    const char* name;
    std::string method;
    std::string path;
    // A factory rather than a task: a task can be awaited once, and each operation is run three
    // times below with a different answer.
    std::function<QCoro::Task<JobResponse>()> call;
    QString fallbackCode;
    QString fallbackMessage;
  };
  const QUrl base = engine_.baseURL();
  const std::vector<Op> ops = {
      {"status", "GET", "/v1/jobs/job_1", [&] { return client_.getJobStatus(base, "job_1"); },
       "job_status_failed", "Ondara could not check the job status."},
      {"cancel", "POST", "/v1/jobs/job_1/cancel", [&] { return client_.cancelJob(base, "job_1"); },
       "job_cancel_failed", "Ondara could not cancel the job."},
      {"speech job", "POST", "/v1/jobs/audio/speech",
       [&] { return client_.submitSpeechJob(base, minimalRequest()); }, "speech_job_failed",
       "Ondara could not create the speech job."},
      {"segment job", "POST", "/v1/jobs/audio/speech-segments",
       [&] { return client_.submitSpeechSegmentJob(base, segmentsRequest()); },
       "speech_segments_failed", "Ondara could not create the segmented speech job."},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    // The body is no error envelope, so its text is not shown to the user. The operation's own
    // code and message are used, and the request ID still comes from the header.
    engine_.answer(op.method, op.path,
                   {500, "Internal\nServer Error", "text/plain", {{"X-Request-ID", "req_500"}}});
    EXPECT_EQ(userErrorOf(op.call()), SidecarUserError(op.fallbackCode, op.fallbackMessage,
                                                       kCheckRunning, QStringLiteral("req_500")));

    engine_.answer(op.method, op.path,
                   {404,
                    R"({"error":{"code":"job_not_found","message":"No such job."}})",
                    "application/json",
                    {{"X-Request-ID", "req_404"}}});
    // A readable envelope replaces code and message. The suggestion is then empty, since the
    // envelope has none and the fallback text belongs to the fallback error.
    EXPECT_EQ(userErrorOf(op.call()),
              SidecarUserError("job_not_found", "No such job.", std::nullopt, "req_404"));

    // A redirect is a failure and is not followed.
    const size_t before = engine_.requests().size();
    engine_.answer(op.method, op.path, {302, "", "text/plain", {{"Location", "/health"}}});
    EXPECT_EQ(userErrorOf(op.call())->code, op.fallbackCode);
    // Exactly one more request: the redirect itself was answered, and no second request went to
    // "/health".
    EXPECT_EQ(engine_.requests().size(), before + 1);
  }
}

TEST_F(ClientSpeechTest, UndecodableSuccessAnswers) {
  const QUrl base = engine_.baseURL();
  // The status is spelled "cancelled" with two l; the known spelling, used by the cancel test
  // above, has one. An unknown status fails the decoding and is not mapped to some default.
  engine_.answer("GET", "/v1/jobs/job_1", {200, jobBody("cancelled")});
  EXPECT_THROW(test::runTask(client_.getJobStatus(base, "job_1")), codec::DecodeError);
  engine_.answer("POST", "/v1/jobs/job_1/cancel", {200, "not json"});
  // Status and cancel let the decoding error through, because asking again does no harm. The
  // submissions below turn the same problem into an error of their own.
  EXPECT_THROW(test::runTask(client_.cancelJob(base, "job_1")), codec::DecodeError);

  engine_.answer("POST", "/v1/jobs/audio/speech",
                 {202, "<html>accepted</html>", "text/html", {{"X-Request-ID", "req_a"}}});
  // A 202 says the engine took the job, so the outcome is reported as unknown and the user is sent
  // to the job list. A plain failure would invite a retry and a duplicate generation.
  EXPECT_EQ(userErrorOf(client_.submitSpeechJob(base, minimalRequest())),
            SidecarUserError(
                "speech_job_submission_unknown",
                "The vezuv evezir accepted the request but returned an unreadable job response.",
                QStringLiteral("Check Jobs and History before starting another generation."),
                QStringLiteral("req_a")));
  // This body is valid JSON but lacks the task and status of a job, so it counts as unreadable
  // just like the HTML page above.
  engine_.answer("POST", "/v1/jobs/audio/speech-segments",
                 {202, R"({"id":"job_1"})", "application/json", {{"X-Request-ID", "req_b"}}});
  EXPECT_EQ(userErrorOf(client_.submitSpeechSegmentJob(base, segmentsRequest())),
            SidecarUserError("speech_job_submission_unknown",
                             "The vezuv evezir accepted the script request but returned an "
                             "unreadable job response.",
                             QStringLiteral("Check Jobs and History before starting another "
                                            "generation."),
                             QStringLiteral("req_b")));
}

TEST_F(ClientSpeechTest, SubmissionTransportFailuresFollowTheDoubtRule) {
  const QString checkJobs =
      QStringLiteral("Check Jobs and History before starting another generation.");
  // Nothing listens on this port, so the connection is refused and the request cannot have
  // arrived. That is why the error may recommend a retry.
  const test::ClosedLoopbackPort closedPort;
  const QUrl closed = SharedConstants::sidecarBaseURL(closedPort.port());
  EXPECT_EQ(
      userErrorOf(client_.submitSpeechJob(closed, minimalRequest())),
      SidecarUserError("speech_job_transport_failed",
                       "Ondara could not connect to the vezuv evezir to submit the speech job.",
                       QStringLiteral("Check that the vezuv evezir is running, then retry."),
                       std::nullopt));
  EXPECT_EQ(userErrorOf(client_.submitSpeechSegmentJob(closed, segmentsRequest())),
            SidecarUserError("speech_segments_transport_failed",
                             "Ondara could not connect to the vezuv evezir.",
                             QStringLiteral("Check that the vezuv evezir is running, then retry."),
                             std::nullopt));

  // A connection that drops before any answer may have delivered the request.
  test::DroppingServer dropping;
  // Here the connection came about, so the client cannot know what the engine received. The code
  // changes to "speech_job_submission_unknown" and the advice to looking up the jobs first.
  EXPECT_EQ(userErrorOf(client_.submitSpeechJob(dropping.baseURL(), minimalRequest())),
            SidecarUserError(
                "speech_job_submission_unknown",
                "Ondara could not confirm whether the vezuv evezir accepted the speech request.",
                checkJobs, std::nullopt));
  EXPECT_EQ(userErrorOf(client_.submitSpeechSegmentJob(dropping.baseURL(), segmentsRequest())),
            SidecarUserError(
                "speech_job_submission_unknown",
                "Ondara could not confirm whether the vezuv evezir accepted the script request.",
                checkJobs, std::nullopt));
}

// A loopback engine that reads each request whole (head and Content-Length body), records it and
// closes the connection without an answer; when it does not keep listening, it closes its port
// after the first request, so that a second connection is refused.
class ReadThenCloseServer {
 public:
  // baseURL_ is copied from the listener while it surely exists, since the server may drop the
  // listener later. The thread starts in the body, after all members are built, as it uses them at
  // once.
  explicit ReadThenCloseServer(bool keepsListening)
      : keepsListening_(keepsListening), listener_(std::in_place), baseURL_(listener_->baseURL()) {
    thread_ = std::thread([this] { serve(); });
  }
  // The flag ends the loop in serve, and the join waits for it. A std::thread destroyed while
  // still joinable would terminate the program.
  ~ReadThenCloseServer() {
    stop_ = true;
    thread_.join();
  }
  QUrl baseURL() const { return baseURL_; }
  // Returns a copy under the lock, because the server's thread may be appending at the same time.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // The request line and body of one request, empty when the client went away first.
  static std::string readRequest(int connection) {
    std::string data;
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    char buffer[4096];
    // Reads until the head is found and the body is complete. With the head ending at offset 100
    // and a Content-Length of 20, it needs 100 + 4 + 20 = 124 bytes, the 4 being the blank-line
    // separator.
    while (headEnd == std::string::npos || data.size() < headEnd + 4 + wanted) {
      pollfd entry{connection, POLLIN, 0};
      // The wait is bounded, so a client that sends only part of a request cannot hold the thread,
      // and with it the destructor, forever.
      if (::poll(&entry, 1, static_cast<int>(test::kWaitLimit.count())) != 1) return {};
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      // Zero means the peer closed the connection and a negative value means an error; both end
      // the request as incomplete.
      if (got <= 0) return {};
      data.append(buffer, static_cast<std::size_t>(got));
      // Searches the whole buffer again after each read, so a separator split over two reads is
      // found too. Once headEnd is set, the search is skipped.
      if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
        std::string head = data.substr(0, headEnd);
        // Header names are case-insensitive, so a lower-cased copy is searched. The lambda takes
        // unsigned char because tolower is undefined for negative char values.
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
          // 17 is the length of the search text: 2 for the line break, 14 for the name and 1 for
          // the colon. stoul skips the space after it and stops at the line end. Without this
          // header the body counts as empty.
          wanted = std::stoul(head.substr(at + 17));
        }
      }
    }
    // The first line feed separates the request line from the body, which is how the test below
    // cuts it apart.
    return data.substr(0, data.find("\r\n")) + "\n" + data.substr(headEnd + 4);
  }

  void serve() {
    while (!stop_) {
      // Once the listener has been given up, the loop only idles until the destructor sets the
      // flag.
      if (!listener_ || !listener_->hasPendingConnection(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      // Close-on-exec keeps the socket out of child processes. An inherited copy would hold the
      // connection open after the close below.
      const int connection = ::accept4(listener_->fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      const std::string request = readRequest(connection);
      {
        std::lock_guard lock(mutex_);
        // Recorded before the connection is closed. The client can only notice the close
        // afterwards, so a test that reads requests() once its call has ended finds this entry.
        requests_.push_back(request);
      }
      // The listener goes first and the connection second. The close is what would set off a
      // resend, and by then the port already has to refuse.
      if (!keepsListening_) listener_.reset();
      ::close(connection);
    }
  }

  const bool keepsListening_;
  // Touched only by the server's thread once it runs.
  std::optional<test::SilentServer> listener_;
  // Declared after listener_, because members are initialised in order of declaration and this one
  // reads the listener.
  const QUrl baseURL_;
  // Written by the test's thread and read by the server's, hence atomic.
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Qt's HTTP layer would send a request again on a new connection when the first closes before
// any answer. The engine then gets the job twice, or, when it went away after reading, the
// refused second connection would pass for a request that never arrived.
TEST_F(ClientSpeechTest, ARequestTheEngineReadsWithoutAnsweringIsSentOnce) {
  // Turns each kind of outcome into text, so that calls with different result types fit into one
  // table. It is generic because the tasks are of different types.
  const auto outcome = [](auto task) -> std::string {
    try {
      test::runTask(std::move(task));
    } catch (const SidecarUserError& error) {
      // User-facing errors are compared by code and message; the suggestion is left out, since for
      // synchronous speech it has a variable tail.
      return error.code.toStdString() + ": " + error.message.toStdString();
    } catch (const URLError& error) {
      return "url " + std::to_string(error.code());
    }
    return "success";
  };
  // The upload case needs a real file to read from.
  home_.write(QStringLiteral("take.wav"), "RIFFtake");
  const TranscriptionRequest transcription{QUrl::fromLocalFile(home_.file("take.wav")),
                                           "whisper",
                                           std::nullopt,
                                           std::nullopt,
                                           "segment",
                                           false,
                                           false,
                                           "json"};
  struct Case {
    const char* name;
    std::function<std::string(URLSessionSidecarHTTPClient&, const QUrl&)> run;
    std::string requestLine;
    std::string expected;
  };
  // The two submissions report an unknown outcome, synchronous speech and the stream their
  // transport failure, and the lookup and the upload pass on the bare URL error. The upload also
  // shows the query as sent, which has no language or prompt entry.
  const Case cases[] = {
      {"speech job",
       [&](auto& client, const QUrl& base) {
         return outcome(client.submitSpeechJob(base, minimalRequest()));
       },
       "POST /v1/jobs/audio/speech HTTP/1.1",
       "speech_job_submission_unknown: Ondara could not confirm whether the vezuv evezir accepted "
       "the speech request."},
      {"segment job",
       [&](auto& client, const QUrl& base) {
         return outcome(client.submitSpeechSegmentJob(base, segmentsRequest()));
       },
       "POST /v1/jobs/audio/speech-segments HTTP/1.1",
       "speech_job_submission_unknown: Ondara could not confirm whether the vezuv evezir accepted "
       "the script request."},
      {"synchronous speech",
       [&](auto& client, const QUrl& base) {
         return outcome(client.createSpeech(base, minimalRequest()));
       },
       "POST /v1/audio/speech HTTP/1.1",
       "speech_transport_failed: Ondara could not reach the vezuv evezir to generate speech."},
      {"speech stream",
       [&](auto& client, const QUrl& base) {
         return outcome(client.createSpeechStream(base, minimalRequest(), {}));
       },
       "POST /v1/audio/speech/stream HTTP/1.1",
       "speech_stream_transport_failed: Ondara could not start the streaming speech preview."},
      {"job lookup",
       [&](auto& client, const QUrl& base) {
         return outcome(client.getJobStatus(base, QStringLiteral("job_1")));
       },
       "GET /v1/jobs/job_1 HTTP/1.1", "url " + std::to_string(URLError::networkConnectionLost)},
      {"file upload",
       [&](auto& client, const QUrl& base) {
         return outcome(client.submitTranscriptionJob(base, transcription));
       },
       "POST /v1/jobs/audio/transcriptions?model=whisper&response_format=json&"
       "timestamp_granularity=segment&include_artifacts=false HTTP/1.1",
       "url " + std::to_string(URLError::networkConnectionLost)},
  };
  // The two modes catch a resend in different ways. While the engine listens, a second request is
  // recorded and the count becomes 2. When it is gone, the second connection is refused, which
  // would change the reported error, for a submission from unknown to transport failure.
  for (const bool keepsListening : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (keepsListening ? ", engine listening" : ", engine gone"));
      // A new server for each case, so its record holds the requests of that case alone. The
      // client is shared by all of them.
      ReadThenCloseServer server(keepsListening);
      EXPECT_EQ(c.run(client_, server.baseURL()), c.expected);
      // Qt's resend happens before the reply finishes, so none can arrive after the call ended.
      const std::vector<std::string> requests = server.requests();
      EXPECT_EQ(requests.size(), 1u);
      // Loops over the record instead of taking its first entry, because the count above is only
      // an EXPECT and the list might be empty.
      for (const std::string& request : requests) {
        EXPECT_EQ(request.substr(0, request.find('\n')), c.requestLine);
      }
    }
  }
  // Only the synchronous speech case logs this event, once in each of the two modes.
  EXPECT_EQ(eventCount("speech.http.transport_failed"), 2);
}

// Only the four codes after which the request cannot have reached the engine are transport
// failures; a time-out, a lost connection or any other error leaves the outcome unknown.
TEST(SpeechSubmissionFailures, EveryTransferErrorFallsIntoItsClass) {
  using client::detail::SpeechSubmission;
  // The advice follows the class: a request that never arrived may be retried, an uncertain one
  // should first be looked up. The cancellations have texts of their own.
  const QString retry = QStringLiteral("Check that the vezuv evezir is running, then retry.");
  const QString checkJobs =
      QStringLiteral("Check Jobs and History before starting another generation.");
  const SidecarUserError speechCanceled("job_canceled", "The Ondara generation was canceled.",
                                        QStringLiteral("Start the task again when you are ready."),
                                        std::nullopt);
  // Unlike the speech job, a canceled script comes without a suggestion.
  const SidecarUserError segmentCanceled("job_canceled", "The script generation was canceled.",
                                         std::nullopt, std::nullopt);
  const SidecarUserError speechTransport(
      "speech_job_transport_failed",
      "Ondara could not connect to the vezuv evezir to submit the speech job.", retry,
      std::nullopt);
  const SidecarUserError segmentTransport("speech_segments_transport_failed",
                                          "Ondara could not connect to the vezuv evezir.", retry,
                                          std::nullopt);
  const SidecarUserError speechUnknown(
      "speech_job_submission_unknown",
      "Ondara could not confirm whether the vezuv evezir accepted the speech request.", checkJobs,
      std::nullopt);
  const SidecarUserError segmentUnknown(
      "speech_job_submission_unknown",
      "Ondara could not confirm whether the vezuv evezir accepted the script request.", checkJobs,
      std::nullopt);
  // The rows hold references to the errors above, which live until the end of the test.
  const struct {
    int code;
    const SidecarUserError& speech;
    const SidecarUserError& segments;
  } cases[] = {
      {URLError::cancelled, speechCanceled, segmentCanceled},
      {URLError::cannotConnectToHost, speechTransport, segmentTransport},
      {URLError::cannotFindHost, speechTransport, segmentTransport},
      {URLError::dnsLookupFailed, speechTransport, segmentTransport},
      {URLError::notConnectedToInternet, speechTransport, segmentTransport},
      {URLError::timedOut, speechUnknown, segmentUnknown},
      {URLError::networkConnectionLost, speechUnknown, segmentUnknown},
      {URLError::badServerResponse, speechUnknown, segmentUnknown},
      {0, speechUnknown, segmentUnknown},
  };
  // The 0 row stands for any code without a rule of its own. It must come out as unknown, so that
  // a new kind of error never leads to advice to retry blindly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(client::detail::submissionTransportFailure(SpeechSubmission::speechJob, c.code),
              c.speech);
    EXPECT_EQ(client::detail::submissionTransportFailure(SpeechSubmission::segmentJob, c.code),
              c.segments);
  }
}

// A cancel of the awaiting task ends a submission waiting on a silent engine at once.
TEST_F(ClientSpeechTest, ACancelEndsAPendingSubmission) {
  // Accepts connections but never answers, so each call stays pending until something ends it from
  // this side.
  test::SilentServer silent;
  // One token for each call. The test keeps its own token and cancels it after passing it on, so
  // the token and what the call holds must share their state.
  const CancelToken speechCancel;
  const CancelToken segmentCancel;
  auto speechJob = client_.submitSpeechJob(silent.baseURL(), minimalRequest(), speechCancel);
  // Makes sure the first call is on the wire. A cancel before that would test a request that never
  // started.
  ASSERT_TRUE(waitForConnection(silent));
  auto segmentJob =
      client_.submitSpeechSegmentJob(silent.baseURL(), segmentsRequest(), segmentCancel);
  // Gives the second submission the chance to get under way before both are canceled.
  test::drainEvents();
  speechCancel.cancel();
  segmentCancel.cancel();
  EXPECT_EQ(
      userErrorOf(std::move(speechJob)),
      SidecarUserError("job_canceled", "The Ondara generation was canceled.",
                       QStringLiteral("Start the task again when you are ready."), std::nullopt));
  EXPECT_EQ(userErrorOf(std::move(segmentJob)),
            SidecarUserError("job_canceled", "The script generation was canceled.", std::nullopt,
                             std::nullopt));
  // A cancel was asked for by the user and is not logged as a transport failure.
  EXPECT_EQ(eventCount("speech.http.transport_failed"), 0);
}

TEST_F(ClientSpeechTest, ResetSessionCancelsPendingSpeechOperations) {
  test::SilentServer silent;
  auto speechJob = client_.submitSpeechJob(silent.baseURL(), minimalRequest());
  ASSERT_TRUE(waitForConnection(silent));
  auto segmentJob = client_.submitSpeechSegmentJob(silent.baseURL(), segmentsRequest());
  auto speech = client_.createSpeech(silent.baseURL(), minimalRequest());
  auto stream = client_.createSpeechStream(silent.baseURL(), minimalRequest(), {});
  test::drainEvents();
  // Ends four kinds of pending calls at once without any token. Each must report the cancellation
  // in its own words and not a lost connection, which a submission would otherwise turn into an
  // unknown outcome.
  client_.resetSession();

  const SidecarUserError canceled("job_canceled", "The Ondara generation was canceled.",
                                  QStringLiteral("Start the task again when you are ready."),
                                  std::nullopt);
  EXPECT_EQ(userErrorOf(std::move(speechJob)), canceled);
  EXPECT_EQ(userErrorOf(std::move(segmentJob)),
            SidecarUserError("job_canceled", "The script generation was canceled.", std::nullopt,
                             std::nullopt));
  EXPECT_EQ(userErrorOf(std::move(speech)), canceled);
  EXPECT_EQ(userErrorOf(std::move(stream)), canceled);
  EXPECT_EQ(eventCount("speech.http.transport_failed"), 0);
  EXPECT_EQ(eventCount("speech.stream.failed_detail"), 0);

  // The client has to be usable again after the reset; only the calls pending at that time are
  // affected.
  engine_.answer("POST", "/v1/jobs/audio/speech", {202, jobBody()});
  EXPECT_EQ(test::runTask(client_.submitSpeechJob(engine_.baseURL(), minimalRequest())).id,
            QStringLiteral("job_1"));
}

// ---- synchronous speech -------------------------------------------------------------------

TEST_F(ClientSpeechTest, SynchronousSpeechTransportFailuresAreMappedAndLogged) {
  const test::ClosedLoopbackPort closedPort;
  const QUrl closed = SharedConstants::sidecarBaseURL(closedPort.port());
  std::optional<SidecarUserError> refused =
      userErrorOf(client_.createSpeech(closed, minimalRequest()));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, QStringLiteral("speech_transport_failed"));
  EXPECT_EQ(refused->message,
            QStringLiteral("Ondara could not reach the vezuv evezir to generate speech."));
  // Only the start is compared, because the text after "Last error: " comes from the network layer
  // and varies with the system.
  EXPECT_TRUE(refused->suggestion->startsWith(
      QStringLiteral("Check that the vezuv evezir is running, then inspect logs in ") +
      logsFolder() + QStringLiteral(". Last error: ")));
  auto logged = event("speech.http.transport_failed");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->value("timed_out"), QStringLiteral("false"));
  EXPECT_EQ(logged->value("attempt"), QStringLiteral("1"));
  // The log repeats the limit of the speech request, 420 seconds, so both have to change together.
  EXPECT_EQ(logged->value("timeout_seconds"), QStringLiteral("420"));
  // An absent value is logged as "-", which keeps the field present in each entry.
  EXPECT_EQ(logged->value("model_ref"), QStringLiteral("-"));

  // Needed because event() returns the first match, which would still be the refused connection
  // from above.
  events_.clear();
  // Called directly, as a real time-out would take the full 420 seconds. The advice differs from
  // that for a refused connection: the generation may still finish, so history comes before a
  // retry.
  const SidecarUserError timedOut = client::detail::speechTransportFailure(
      minimalRequest(), URLError::timedOut, QStringLiteral("timed out"));
  EXPECT_EQ(timedOut.code, QStringLiteral("speech_transport_failed"));
  EXPECT_EQ(timedOut.suggestion,
            QStringLiteral("The request timed out after 420 seconds. For slower local models, the "
                           "generation may still be finishing in the background. Check recent "
                           "history before retrying."));
  EXPECT_EQ(event("speech.http.transport_failed")->value("timed_out"), QStringLiteral("true"));
}

TEST_F(ClientSpeechTest, SynchronousSpeechUsesTheArtifactFileOrATemporaryCopy) {
  const QString stored = home_.file(QStringLiteral("stored.wav"));
  // Its content differs from the "RIFFbody" of the answer, so the stored file and a copy of the
  // body can be told apart.
  home_.write(QStringLiteral("stored.wav"), "RIFFstored");
  const std::string existing = stored.toStdString();
  struct Case {
    const char* name;
    test::HeaderMap headers;
    bool usesStoredFile;
  };
  // The headers also test the number parsing: "+42" is read as 42, while "12x" and "1.5s" give no
  // value, since trailing characters make the whole header unusable and no leading part is taken.
  // A path that does not exist on this machine is treated like no path.
  const Case cases[] = {
      {"existing artifact file",
       {{"X-Ondara-Artifact-Path", existing},
        {"X-Request-ID", "req_s"},
        {"X-Ondara-Model", "kokoro"},
        {"X-Ondara-Voice", "af_heart"},
        {"X-Ondara-Artifact-ID", "art_1"},
        {"X-Ondara-Artifact-Size", "+42"},
        {"X-Ondara-Artifact-Duration", "1.5"},
        {"X-Ondara-Artifact-Media-Type", "audio/wav"},
        {"X-Ondara-Artifact-Created-At", "2026-01-01T00:00:00Z"}},
       true},
      {"artifact path missing here",
       {{"X-Ondara-Artifact-Path", "/nonexistent/ondara/a.wav"},
        {"X-Ondara-Artifact-Size", "12x"},
        {"X-Ondara-Artifact-Duration", "1.5s"}},
       false},
      {"no headers", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.answer("POST", "/v1/audio/speech", {200, "RIFFbody", "audio/wav", c.headers});
    SpeechResult result = test::runTask(client_.createSpeech(engine_.baseURL(), minimalRequest()));
    ASSERT_TRUE(result.audioURL.isLocalFile());
    const QString file = result.audioURL.toLocalFile();
    // With an existing file the result points at it directly and names the model and voice the
    // engine reported.
    if (c.usesStoredFile) {
      EXPECT_EQ(file, stored);
      EXPECT_EQ(result.requestID, QStringLiteral("req_s"));
      EXPECT_EQ(result.modelID, QStringLiteral("kokoro"));
      EXPECT_EQ(result.voiceID, QStringLiteral("af_heart"));
      // The local path and media type come from the headers, and the field before the creation
      // time has no header and stays unset.
      EXPECT_EQ(result.artifact, (ArtifactSnapshot{"art_1", stored, "audio/wav", 42, 1.5,
                                                   std::nullopt, "2026-01-01T00:00:00Z"}));
    } else {
      // Otherwise the body is saved to the app's temp folder in the user's caches, so the caller
      // gets a local file either way.
      EXPECT_EQ(QFileInfo(file).absolutePath(),
                QDir(userCachesFolder() + QStringLiteral("/Ondara/temp")).absolutePath());
      // The name holds an upper-case UUID, in groups of 8, 4, 4, 4 and 12 digits, so two results
      // do not overwrite each other.
      EXPECT_TRUE(
          QRegularExpression(QStringLiteral("^speech-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"
                                            "\\.wav$"))
              .match(QFileInfo(file).fileName())
              .hasMatch())
          << QFileInfo(file).fileName().toStdString();
      QFile copy(file);
      ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
      EXPECT_EQ(copy.readAll(), QByteArray("RIFFbody"));
      // Without headers, model and voice fall back to what the request asked for.
      EXPECT_EQ(result.modelID, QStringLiteral("qwen3-tts"));
      EXPECT_EQ(result.voiceID, QStringLiteral("default"));
      EXPECT_EQ(result.requestID, std::nullopt);
      EXPECT_EQ(result.artifact.sizeBytes, std::nullopt);
      EXPECT_EQ(result.artifact.durationSeconds, std::nullopt);
    }
    // No answer here names an originating job, so no lookup takes place and there are no segments.
    EXPECT_EQ(result.speechJobID, std::nullopt);
    EXPECT_EQ(result.speechSegments, std::nullopt);
  }
  EXPECT_EQ(
      json::parse(client::detail::speechRequest(QUrl(), minimalRequest()).body)["response_format"],
      "wav");
}

TEST_F(ClientSpeechTest, ArtifactDurationReadsAPointUnderADecimalCommaLocale) {
  // Under a German locale the C function strtod expects a comma and would read "1.5" as 1. Headers
  // always use a point, so they must be parsed independently of the locale.
  test::GermanLocale german;
  if (!german.active()) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  engine_.answer("POST", "/v1/audio/speech",
                 {200, "RIFFbody", "audio/wav", {{"X-Ondara-Artifact-Duration", "1.5"}}});
  const SpeechResult result =
      test::runTask(client_.createSpeech(engine_.baseURL(), minimalRequest()));
  EXPECT_EQ(result.artifact.durationSeconds, std::optional<double>(1.5));
}

TEST_F(ClientSpeechTest, SynchronousSpeechAttachesSegmentsOfItsJob) {
  const std::string items = R"([{"id":"a","status":"completed"},{"id":"b","status":"completed"},)"
                            R"({"id":"c","status":"failed"}])";
  // Closes the job object itself, so the argument has to be a complete JSON value, which includes
  // "null".
  auto job = [](const std::string& result) {
    return R"({"id":"job_s","task":"tts.speech_segments","status":"completed","progress":1,)"
           R"("request_id":"req_job","result":)" +
           result + "}";
  };
  struct Case {
    const char* name;
    test::CannedAnswer jobAnswer;
    qint64 expectedItems;  // -1: no segments
  };
  // A result counts as segmented from two items on. A given total takes precedence over the list,
  // so a total of 1 with three listed items gives none, while without a total the three items are
  // counted. A failed lookup costs only the segments, not the audio.
  const Case cases[] = {
      {"three items, no total", {200, job(R"({"items":)" + items + "}")}, 3},
      {"total of one", {200, job(R"({"items_total":1,"items":)" + items + "}")}, -1},
      {"no result", {200, job("null")}, -1},
      {"lookup fails", {500, "oops", "text/plain"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.answer("GET", "/v1/jobs/job_s", c.jobAnswer);
    // This header makes createSpeech ask for the job after it has the audio, through GET
    // /v1/jobs/job_s.
    engine_.answer("POST", "/v1/audio/speech",
                   {200, "RIFF", "audio/wav", {{"X-Ondara-Originating-Job-ID", "job_s"}}});
    SpeechResult result = test::runTask(client_.createSpeech(engine_.baseURL(), minimalRequest()));
    // The job ID comes from the header alone, so it is there even when the lookup fails.
    EXPECT_EQ(result.speechJobID, QStringLiteral("job_s"));
    if (c.expectedItems < 0) {
      EXPECT_EQ(result.speechSegments, std::nullopt);
    } else {
      ASSERT_TRUE(result.speechSegments);
      EXPECT_EQ(result.speechSegments->jobID, QStringLiteral("job_s"));
      EXPECT_EQ(result.speechSegments->requestID, QStringLiteral("req_job"));
      EXPECT_EQ(result.speechSegments->itemsTotal, c.expectedItems);
    }
  }
}

TEST_F(ClientSpeechTest, ACancelAfterTheAnswerKeepsTheAudioAndDropsOnlyTheSegments) {
  // Holds two items, so the call would return segments if the cancel did not prevent it.
  const std::string job =
      R"({"id":"job_s","task":"tts.speech_segments","status":"completed","progress":1,)"
      R"("result":{"items_total":2,"items":[{"id":"a","status":"completed"},)"
      R"({"id":"b","status":"completed"}]}})";
  CancelToken cancel;
  std::atomic<bool> cancelled{false};
  // The cancel arrives on the main thread while the job lookup is on the wire.
  engine_.respond("GET", "/v1/jobs/job_s", [&](const test::RecordedRequest&) {
    // The handler does not run on the main thread, so the cancel is queued there, where the client
    // works.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          cancel.cancel();
          // Set after the cancel. The handler waits for the flag, so its answer cannot leave
          // before the cancel has taken effect.
          cancelled = true;
        },
        Qt::QueuedConnection);
    // The limit keeps the handler from waiting forever if the main thread does not get to the
    // queued call.
    const auto deadline = std::chrono::steady_clock::now() + test::kWaitLimit;
    while (!cancelled && std::chrono::steady_clock::now() < deadline) QThread::msleep(10);
    return test::CannedAnswer(200, job);
  });
  engine_.answer("POST", "/v1/audio/speech",
                 {200, "RIFFdone", "audio/wav", {{"X-Ondara-Originating-Job-ID", "job_s"}}});
  const QDir temp(userCachesFolder() + QStringLiteral("/Ondara/temp"));
  // Counts the files before and after, because the folder may already hold copies from earlier
  // calls.
  const QStringList before = temp.entryList({QStringLiteral("speech-*.wav")}, QDir::Files);

  SpeechResult result =
      test::runTask(client_.createSpeech(engine_.baseURL(), minimalRequest(), cancel));
  EXPECT_TRUE(cancelled);
  // The audio had already been paid for with a full generation, so a late cancel must not throw it
  // away; the call returns normally.
  EXPECT_EQ(result.speechJobID, QStringLiteral("job_s"));
  EXPECT_EQ(result.speechSegments, std::nullopt);
  QFile audio(result.audioURL.toLocalFile());
  ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
  EXPECT_EQ(audio.readAll(), QByteArray("RIFFdone"));
  const QStringList after = temp.entryList({QStringLiteral("speech-*.wav")}, QDir::Files);
  EXPECT_EQ(after.size(), before.size() + 1) << "one copy, and the result names it";
}

// A cancel while the job lookup waits for its answer aborts the lookup: the call returns the
// audio without segments at once, not when the engine gets round to answering.
TEST_F(ClientSpeechTest, ACancelDuringTheJobLookupAbortsIt) {
  std::atomic<bool> lookupArrived{false};
  std::atomic<bool> released{false};
  // The answer would be a valid segmented job. Holding it back shows that the call ends through
  // the cancel and not through the answer.
  engine_.respond("GET", "/v1/jobs/job_s", [&](const test::RecordedRequest&) {
    lookupArrived = true;
    // Held past the wait for the call below, so only an aborted lookup lets the call end in it.
    const auto deadline = std::chrono::steady_clock::now() + 2 * test::kWaitLimit;
    while (!released && std::chrono::steady_clock::now() < deadline) QThread::msleep(10);
    return test::CannedAnswer(200,
                              R"({"id":"job_s","task":"tts.speech_segments",)"
                              R"("status":"completed","progress":1,"result":{"items_total":2}})");
  });
  engine_.answer("POST", "/v1/audio/speech",
                 {200, "RIFFdone", "audio/wav", {{"X-Ondara-Originating-Job-ID", "job_s"}}});
  // Stores the result the moment the call ends, which lets the test watch for it from outside. The
  // coroutine keeps a reference to out, so that variable has to outlive the task.
  const auto capture = [](QCoro::Task<SpeechResult> task,
                          std::optional<SpeechResult>& out) -> QCoro::Task<void> {
    out = co_await std::move(task);
  };
  const CancelToken cancel;
  std::optional<SpeechResult> result;
  QCoro::Task<void> call =
      capture(client_.createSpeech(engine_.baseURL(), minimalRequest(), cancel), result);
  // Cancels only once the lookup has reached the engine; earlier, the cancel would hit the speech
  // request and end the whole call.
  ASSERT_TRUE(test::spinUntil([&] { return lookupArrived.load(); }));
  cancel.cancel();
  // Has to come true while the handler still withholds its answer.
  EXPECT_TRUE(test::spinUntil([&] { return result.has_value(); }));
  // Lets the engine's handler thread finish, whether or not the check above passed.
  released = true;
  // Finishes the wrapper task and passes on an exception the call may have thrown, which result
  // alone would not show.
  test::runTask(std::move(call));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->speechJobID, QStringLiteral("job_s"));
  EXPECT_EQ(result->speechSegments, std::nullopt);
  QFile audio(result->audioURL.toLocalFile());
  ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
  EXPECT_EQ(audio.readAll(), QByteArray("RIFFdone"));
}

TEST_F(ClientSpeechTest, SynchronousSpeechFailureAnswerIsLoggedThenParsed) {
  // Plain text instead of an envelope, so the user sees the fallback error while the log keeps the
  // status code.
  engine_.answer("POST", "/v1/audio/speech", {503, "busy", "text/plain"});
  EXPECT_EQ(userErrorOf(client_.createSpeech(engine_.baseURL(), minimalRequest())),
            SidecarUserError("speech_generation_failed", "Ondara could not generate speech.",
                             kCheckRunning, std::nullopt));
  auto logged = event("speech.http.non_success");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->value("status_code"), QStringLiteral("503"));
  // The answer had no request ID header: the error leaves it unset, and the log writes "-".
  EXPECT_EQ(logged->value("request_id"), QStringLiteral("-"));
  EXPECT_EQ(logged->value("voice"), QStringLiteral("default"));
}

// ---- the speech event stream ------------------------------------------------------------

struct StreamCase {
  const char* name;
  std::string body;
  // Expected callback trace ("job:<id>|<rid>", "chunk:<bytes>@<rate>", "preview", "final").
  std::vector<std::string> trace;
  QString failureCode = {};  // empty: success
  QString audioPath = {};
  // Left unset, this and jobID mean that the case does not check the value, not that it must be
  // absent.
  std::optional<QString> requestID = std::nullopt;
  std::optional<QString> jobID = std::nullopt;
};

std::string completedEvent(const std::string& extra = "") {
  // The closing brace comes after extra, so extra lands inside the payload and has to start with a
  // comma, as in ,"request_id":"req_c".
  return "event: completed\ndata: {\"job_id\":\"job_c\",\"artifact\":{\"path\":\"/tmp/final.wav\","
         "\"id\":\"art_c\",\"size\":10,\"duration\":0.5}" +
         extra + "}\n\n";
}

class SpeechStreamTest : public ClientSpeechTest {
 protected:
  // Runs the stream against a canned event body; records callbacks in `trace`.
  std::variant<SpeechResult, SidecarUserError> run(const std::string& body,
                                                   std::vector<std::string>& trace,
                                                   test::HeaderMap headers = {}) {
    // The whole body is available at once, so these tests cover the order of events but not pauses
    // between them.
    engine_.answer("POST", "/v1/audio/speech/stream",
                   {200, body, "text/event-stream", std::move(headers)});
    SpeechStreamCallbacks callbacks;
    callbacks.onJobStarted = [&trace](std::optional<QString> job, std::optional<QString> rid) {
      // Absent values are written as "-", so a missing ID can be seen in the trace.
      trace.push_back("job:" + job.value_or("-").toStdString() + "|" +
                      rid.value_or("-").toStdString());
    };
    callbacks.onAudioChunk = [&trace](QByteArray audio, qint64 rate) {
      trace.push_back("chunk:" + audio.toStdString() + "@" + std::to_string(rate));
    };
    // Takes no arguments; its place in the trace shows when the preview counts as started, which
    // is after the first chunk has been handed over.
    callbacks.onPreviewStarted = [&trace] { trace.push_back("preview"); };
    callbacks.onFinalizing = [&trace] { trace.push_back("final"); };
    // Only the user-facing error becomes a value. Anything else, such as a bare decoding error,
    // would escape and fail the test, so the stream has to convert it.
    try {
      return test::runTask(
          client_.createSpeechStream(engine_.baseURL(), minimalRequest(), std::move(callbacks)));
    } catch (const SidecarUserError& error) {
      return error;
    }
  }
};

// An event is dispatched at a blank line. Payload lines are joined, so a JSON value may be split
// over two of them, and the space after the colon is optional. A chunk without sample_rate counts
// as 24000. The preview starts once, with the first chunk event, even if that has no usable audio.
// A block without an event name is ignored although it has data. At the end of the stream a
// pending event is still dispatched, so "completed" needs no final blank line.
TEST_F(SpeechStreamTest, ReadsEventsAsTheStreamRulesSay) {
  // "QUJD" is "ABC"; "REVG" is "DEF".
  const StreamCase cases[] = {
      {"full road",
       "event: job_started\ndata: {\"job_id\":\"job_c\",\"request_id\":\"req_j\"}\n\n"
       "event: audio_chunk\ndata: {\"data\":\"QUJD\",\"sample_rate\":16000}\n\n"
       "event: audio_chunk\ndata:{\"data\":\"REVG\"}\n\n"
       "event: finalizing\n\n" +
           completedEvent(),
       {"job:job_c|req_j", "chunk:ABC@16000", "preview", "chunk:DEF@24000", "final"},
       {},
       "/tmp/final.wav",
       std::nullopt,
       "job_c"},
      {"block without event line, comments, unknown fields and names",
       "data: {\"data\":\"QUJD\"}\n\n: comment\nid: 7\nretry: 10\n   \n"
       "event: progress\ndata: {}\n\n" +
           completedEvent(),
       {},
       {},
       "/tmp/final.wav"},
      {"crlf lines and multi-line payload",
       "event: job_started\r\ndata: {\"job_id\":\r\ndata: \"job_x\"}\r\n\r\n" + completedEvent(),
       {"job:job_x|req_hdr"},
       {},
       "/tmp/final.wav",
       QStringLiteral("req_hdr")},
      {"second event line replaces the first",
       "event: error\nevent: finalizing\n\n" + completedEvent(),
       {"final"},
       {},
       "/tmp/final.wav"},
      {"invalid UTF-8 line dispatches the pending event",
       "event: finalizing\n\xff\xfe\n" + completedEvent(),
       {"final"},
       {},
       "/tmp/final.wav"},
      {"chunk without data or with bad Base64 still starts the preview",
       "event: audio_chunk\ndata: {}\n\nevent: audio_chunk\ndata: {\"data\":\"QU!D\"}\n\n" +
           completedEvent(),
       {"preview"},
       {},
       "/tmp/final.wav"},
      {"bytes after completed are never read",
       completedEvent() + "event: error\ndata: {\"code\":\"late\",\"message\":\"x\"}\n\n",
       {},
       {},
       "/tmp/final.wav"},
      {"completed without trailing blank line or line feed",
       "event: completed\ndata: {\"artifact\":{\"path\":\"/tmp/last.wav\"}}",
       {},
       {},
       "/tmp/last.wav",
       QStringLiteral("req_hdr")},
      {"error event",
       "event: error\ndata: {\"code\":\"model_failed\",\"message\":\"Boom.\"}\n\n",
       {},
       "model_failed"},
      {"error event without message",
       "event: error\ndata: {\"code\":\"x\"}\n\n",
       {},
       "speech_stream_failed"},
      {"empty payload", "event: job_started\n\n", {}, "speech_stream_failed"},
      {"no completed", "event: finalizing\n\n", {"final"}, "speech_stream_missing_artifact"},
      {"completed without path",
       "event: completed\ndata: {\"artifact\":{}}\n\n",
       {},
       "speech_stream_missing_artifact"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> trace;
    // Every case sends a request ID header. It serves as the fallback: "full road" reports the
    // "req_j" from its event, the CRLF case the "req_hdr" from here.
    auto outcome = run(c.body, trace, {{"X-Ondara-Request-ID", "req_hdr"}});
    EXPECT_EQ(trace, c.trace);
    if (c.failureCode.isEmpty()) {
      // The message is evaluated only if the assertion fails, when the variant does hold the
      // error.
      ASSERT_TRUE(std::holds_alternative<SpeechResult>(outcome))
          << std::get<SidecarUserError>(outcome).code.toStdString();
      const SpeechResult& result = std::get<SpeechResult>(outcome);
      EXPECT_EQ(result.audioURL, QUrl::fromLocalFile(c.audioPath));
      if (c.requestID) {
        EXPECT_EQ(result.requestID, c.requestID);
      }
      if (c.jobID) {
        EXPECT_EQ(result.speechJobID, c.jobID);
      }
    } else {
      ASSERT_TRUE(std::holds_alternative<SidecarUserError>(outcome));
      EXPECT_EQ(std::get<SidecarUserError>(outcome).code, c.failureCode);
    }
  }
}

TEST_F(SpeechStreamTest, FailuresCarryTheirTextsAndDiagnostics) {
  std::vector<std::string> trace;
  // std::get throws if the stream succeeded against expectation, so no separate check is needed.
  auto error = std::get<SidecarUserError>(
      run("event: error\ndata: {\"code\":\"model_failed\",\"message\":\"Boom.\"}\n\n", trace));
  EXPECT_EQ(error,
            SidecarUserError("model_failed", "Boom.",
                             QStringLiteral("Check vezuv evezir logs and retry."), std::nullopt));
  // Each failure line names its stage and the failure's type as written in the source.
  std::vector<std::string> stages;  // "stage: error_type"
  // Starts from an empty list each time but reads all of events_, which is why the test clears
  // events_ before each new stream.
  const auto collectStages = [&] {
    stages.clear();
    for (const auto& [name, metadata] : events_) {
      if (name == "speech.stream.failed_detail")
        stages.push_back(
            (metadata.value("stage") + ": " + metadata.value("error_type")).toStdString());
    }
  };
  collectStages();
  // One failure is logged twice: first by the step that handled the event, then by the loop that
  // ends because of it. The loop uses a separate stage name for errors that are already
  // user-facing.
  EXPECT_EQ(stages, (std::vector<std::string>{
                        "process_event: ondara::core::SidecarUserError",
                        "stream_loop_sidecar_error: ondara::core::SidecarUserError"}));
  EXPECT_EQ(event("speech.stream.failed_detail")->value("event"), QStringLiteral("error"));

  events_.clear();
  // The payload is valid JSON but an array where an object is needed. The log keeps the decoder's
  // type, while the user gets the general stream text.
  error = std::get<SidecarUserError>(run("event: audio_chunk\ndata: [1]\n\n", trace));
  EXPECT_EQ(error,
            SidecarUserError(
                "speech_stream_failed", "Ondara could not finish the streaming speech preview.",
                QStringLiteral("Retry the preview, or switch back to the standard speech "
                               "path."),
                std::nullopt));
  collectStages();
  EXPECT_EQ(stages, (std::vector<std::string>{"process_event: ondara::core::codec::DecodeError",
                                              "stream_loop: ondara::core::codec::DecodeError"}));

  events_.clear();
  // Both ways to end without a file share one error code, and only the log tells them apart, by
  // whether a completed event came. The chunk is counted although it had no data.
  error = std::get<SidecarUserError>(
      run("event: audio_chunk\ndata: {}\n\nevent: completed\ndata: {}\n\n", trace));
  EXPECT_EQ(error.code, QStringLiteral("speech_stream_missing_artifact"));
  EXPECT_EQ(
      event("speech.stream.missing_artifact"),
      (RuntimeDiagnosticsLogger::Metadata{{"received_completed", "true"}, {"audio_chunks", "1"}}));

  // The stream ends without a completed event.
  events_.clear();
  error = std::get<SidecarUserError>(run("event: audio_chunk\ndata: {}\n\n", trace));
  EXPECT_EQ(error.code, QStringLiteral("speech_stream_missing_artifact"));
  EXPECT_EQ(
      event("speech.stream.missing_artifact"),
      (RuntimeDiagnosticsLogger::Metadata{{"received_completed", "false"}, {"audio_chunks", "1"}}));
}

TEST_F(SpeechStreamTest, CompletedResultCarriesArtifactAndSegments) {
  std::vector<std::string> trace;
  // The IDs in event and header differ, and the expected "req_c" shows that the event wins. Only
  // one item is listed, but the total of 2 makes the result segmented.
  auto outcome = run(completedEvent(R"(,"request_id":"req_c","result":{"items_total":2,)"
                                    R"("items":[{"id":"a","status":"completed",)"
                                    R"("metadata":{"segment_duration_seconds":1.5}}]})"),
                     trace, {{"X-Request-ID", "req_hdr"}});
  ASSERT_TRUE(std::holds_alternative<SpeechResult>(outcome));
  const SpeechResult& result = std::get<SpeechResult>(outcome);
  EXPECT_EQ(result.requestID, QStringLiteral("req_c"));
  EXPECT_EQ(result.artifact, (ArtifactSnapshot{"art_c", "/tmp/final.wav", std::nullopt, 10, 0.5,
                                               std::nullopt, std::nullopt}));
  ASSERT_TRUE(result.speechSegments);
  EXPECT_EQ(result.speechSegments->jobID, QStringLiteral("job_c"));
  EXPECT_EQ(result.speechSegments->requestID, QStringLiteral("req_c"));
  ASSERT_EQ(result.speechSegments->items.size(), 1);
  // Metadata values become strings, so the number 1.5 is read as "1.5".
  EXPECT_EQ(result.speechSegments->items[0].metadata.value("segment_duration_seconds"),
            QStringLiteral("1.5"));
}

// A result of one item is no segmented result.
TEST_F(SpeechStreamTest, ACompletedResultOfOneItemGivesNoSegments) {
  std::vector<std::string> trace;
  // Compared with the test above, the total drops from 2 to 1, and that alone removes the
  // segments.
  auto outcome = run(completedEvent(R"(,"request_id":"req_c","result":{"items_total":1,)"
                                    R"("items":[{"id":"a","status":"completed"}]})"),
                     trace);
  ASSERT_TRUE(std::holds_alternative<SpeechResult>(outcome));
  EXPECT_FALSE(std::get<SpeechResult>(outcome).speechSegments);
}

// Answers the stream request with its headers and one job_started event, then holds the
// connection open until the client closes it.
class StallingStreamServer {
 public:
  StallingStreamServer() {
    thread_ = std::thread([this] {
      // Blocks until a client connects, so a test that creates this server has to make a request,
      // or the join in the destructor would not return.
      const int client = ::accept(listener_.fd(), nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      std::string request;
      // Reads just to the end of the head; the request's body does not matter for the answer.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      const std::string event =
          "event: job_started\ndata: {\"job_id\":\"job_s\",\"request_id\":\"req_s\"}\n\n";
      char size[16];
      // Chunked transfer gives each chunk's size in hexadecimal. The event is 66 bytes long, so
      // the line reads "42". The closing chunk of size 0 is never sent, which leaves the answer
      // open for the client.
      std::snprintf(size, sizeof size, "%zx\r\n", event.size());
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
          "Transfer-Encoding: chunked\r\n\r\n" +
          std::string(size) + event + "\r\n";
      (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      // Nothing more: wait for the client to go away.
      while (::recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(client);
    });
  }
  // Waits for the client to close its connection. If a cancel did not close it, the test would
  // hang here.
  ~StallingStreamServer() { thread_.join(); }
  QUrl baseURL() const { return listener_.baseURL(); }

 private:
  // Declared before the thread, so it exists when the thread starts using it and is destroyed only
  // after the join.
  test::SilentServer listener_;
  std::thread thread_;
};

// A cancel while events are being read ends the stream at once with "job_canceled" and logs
// no stream failure.
TEST_F(SpeechStreamTest, ACancelWhileReadingEventsEndsTheStreamAsCanceled) {
  StallingStreamServer server;
  const CancelToken cancel;
  bool started = false;
  SpeechStreamCallbacks callbacks;
  callbacks.onJobStarted = [&](std::optional<QString> job, std::optional<QString>) {
    started = job == QStringLiteral("job_s");
    // Cancels from inside a callback, which puts the cancel in the middle of reading the stream
    // without any timing. The code must therefore cope with its own callback ending the stream.
    cancel.cancel();
  };
  EXPECT_EQ(
      userErrorOf(client_.createSpeechStream(server.baseURL(), minimalRequest(),
                                             std::move(callbacks), cancel)),
      SidecarUserError("job_canceled", "The Ondara generation was canceled.",
                       QStringLiteral("Start the task again when you are ready."), std::nullopt));
  // Without this, an error raised before the first event would pass as the expected cancellation.
  EXPECT_TRUE(started);
  EXPECT_EQ(eventCount("speech.stream.failed_detail"), 0);
}

TEST_F(SpeechStreamTest, StartFailures) {
  engine_.answer("POST", "/v1/audio/speech/stream",
                 {409,
                  R"({"error":{"code":"runtime_busy","message":"Busy."}})",
                  "application/json",
                  {{"X-Ondara-Request-ID", "req_busy"}}});
  // A failure answer to the stream request is read as an ordinary error envelope, not as events,
  // and here the ID comes from X-Ondara-Request-ID.
  EXPECT_EQ(userErrorOf(client_.createSpeechStream(engine_.baseURL(), minimalRequest(), {})),
            SidecarUserError("runtime_busy", "Busy.", std::nullopt, "req_busy"));
  engine_.answer("POST", "/v1/audio/speech/stream", {500, "nope", "text/plain"});
  EXPECT_EQ(userErrorOf(client_.createSpeechStream(engine_.baseURL(), minimalRequest(), {})),
            SidecarUserError("speech_stream_failed", "Ondara could not start streaming speech.",
                             kCheckRunning, std::nullopt));
  const test::ClosedLoopbackPort closedPort;
  // The third way to fail: no connection at all. Its advice mentions the logs, unlike that for the
  // 500 above.
  const QUrl closed = SharedConstants::sidecarBaseURL(closedPort.port());
  EXPECT_EQ(userErrorOf(client_.createSpeechStream(closed, minimalRequest(), {})),
            SidecarUserError("speech_stream_transport_failed",
                             "Ondara could not start the streaming speech preview.",
                             QStringLiteral("Check that the vezuv evezir is running, then inspect "
                                            "logs and try again."),
                             std::nullopt));
  // The engine saw only the first two requests, since the third went to the closed port.
  const auto sent = engine_.requestsTo("/v1/audio/speech/stream");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].header("Accept"), "text/event-stream");
  EXPECT_EQ(json::parse(client::detail::speechStreamRequest(QUrl(), minimalRequest()).body),
            client::detail::speechStreamBody(minimalRequest()));
}

// ---- segment results ----------------------------------------------------------------------

TEST(SpeechSegmentResults, MapJobResultsWithTheirFallbacks) {
  // The total of 5 does not match the two listed items, and there is no count of failures. This
  // shows whether given numbers are kept or worked out from the list.
  const JobResultResponse result = codec::decodeDocument<JobResultResponse>(
      R"({"items_total":5,"items_completed":2,"execution_mode":"sequential",)"
      R"("manifest_artifact":{"path":"/m.json","size":7},)"
      R"("items":[{"id":"a","status":"failed","error":{"code":"c","message":"m"},)"
      R"("playback_range":{"start_seconds":0,"end_seconds":1.5,"duration_seconds":1.5},)"
      R"("artifact":{"id":"art_a","duration":1.5},)"
      R"("metadata":{"n":2,"f":1.5,"b":true,"s":"ok"},)"
      R"("request":{"input":"Hi","processed_input":"Hi.","steps":3}},)"
      R"({"id":"b","status":"reused"}]})");
  // Without a job ID, the request ID takes its place.
  SpeechSegmentResult mapped = makeSpeechSegmentResult(std::nullopt, QStringLiteral("req"), result);
  EXPECT_EQ(mapped.jobID, QStringLiteral("req"));
  // The given 5 stays although the list has two items. Likewise the failures stay 0 although item
  // "a" has failed, because nothing is counted from the items' status.
  EXPECT_EQ(mapped.itemsTotal, 5);
  EXPECT_EQ(mapped.itemsCompleted, 2);
  EXPECT_EQ(mapped.itemsFailed, 0);
  EXPECT_EQ(mapped.executionMode, QStringLiteral("sequential"));
  EXPECT_EQ(mapped.manifestArtifact, (ArtifactSnapshot{std::nullopt, "/m.json", std::nullopt, 7,
                                                       std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(mapped.mergedArtifact, std::nullopt);
  ASSERT_EQ(mapped.items.size(), 2);
  const SpeechSegmentResultItem& a = mapped.items[0];
  EXPECT_EQ(a.error, SidecarUserError("c", "m", std::nullopt, std::nullopt));
  EXPECT_EQ(a.playbackRange, (SpeechSegmentPlaybackRange{0.0, 1.5, 1.5}));
  EXPECT_EQ(a.artifact->durationSeconds, 1.5);
  // All metadata values become text: 2 gives "2" without a decimal part, and true gives "true".
  EXPECT_EQ(a.metadata,
            (QMap<QString, QString>{{"n", "2"}, {"f", "1.5"}, {"b", "true"}, {"s", "ok"}}));
  EXPECT_EQ(a.request->input, QStringLiteral("Hi"));
  EXPECT_EQ(a.request->processedInput, QStringLiteral("Hi."));
  EXPECT_EQ(a.request->originalInput, std::nullopt);
  EXPECT_EQ(a.request->steps, 3);
  // Item "b" has no metadata and gets an empty map, while its absent request stays unset, so
  // callers need to check only the latter.
  EXPECT_TRUE(mapped.items[1].metadata.isEmpty());
  EXPECT_EQ(mapped.items[1].request, std::nullopt);

  JobResultResponse counted;
  // Three items without a total give a total of 3; with neither, it is 0.
  counted.items = QList<SpeechSegmentResultItemResponse>(3);
  EXPECT_EQ(makeSpeechSegmentResult("job", std::nullopt, counted).itemsTotal, 3);
  EXPECT_EQ(makeSpeechSegmentResult("job", std::nullopt, JobResultResponse{}).itemsTotal, 0);

  const SpeechSegmentResult first =
      makeSpeechSegmentResult(std::nullopt, std::nullopt, std::nullopt);
  const SpeechSegmentResult second =
      makeSpeechSegmentResult(std::nullopt, std::nullopt, std::nullopt);
  // With no ID at all a random one is made up: 32 digits and 4 hyphens are 36 characters. Two such
  // results must differ, so that they are not taken for the same job.
  EXPECT_EQ(first.jobID.size(), 36);
  EXPECT_NE(first.jobID, second.jobID);
  EXPECT_TRUE(first.items.isEmpty());
}

TEST(SpeechSegmentResults, StrictPartsOfTheResultFailTheWholeDocument) {
  // In turn: a count that is no whole number, an item without status, a playback range without its
  // duration, cleanup flags with one left out, and a number where a string belongs. One bad item
  // makes the whole result fail; it is not skipped.
  const char* bad[] = {
      R"({"items_total":2.5})",
      R"({"items":[{"id":"a"}]})",
      R"({"items":[{"id":"a","status":"ok","playback_range":{"start_seconds":0,"end_seconds":1}}]})",
      R"({"items":[{"id":"a","status":"ok","request":{"text_cleanup":{"normalize_spacing":true,"fix_abbreviations":true}}}]})",
      R"({"items":[{"id":"a","status":"ok","output_name":3}]})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(codec::decodeDocument<JobResultResponse>(text), codec::DecodeError);
  }
  // An explicit null for metadata is allowed and reads the same as an absent member.
  const auto result = codec::decodeDocument<JobResultResponse>(
      R"({"items_total":2,"items":[{"id":"a","status":"ok","metadata":null}]})");
  EXPECT_EQ(result.items->at(0).metadata, std::nullopt);
}

// ---- the real engine -------------------------------------------------------------------------

// A Qwen3-TTS fixture snapshot where the engine looks for its models. With `holdFile`, every
// generation waits until that file exists.
void writeModelSnapshot(const test::CoreHome& home, int generateDelayMs,
                        const QString& holdFile = {}) {
  // Follows the cache layout of the Hugging Face hub: refs/main contains the name of a revision,
  // and the folder of that name under snapshots holds the files. The text written to refs/main
  // must therefore match the folder name.
  const QString repo = QStringLiteral(
      ".ondara/models/hf-cache/models--mlx-community--Qwen3-TTS-12Hz-0.6B-Base-8bit");
  home.write(repo + QStringLiteral("/refs/main"), "fixture0001");
  json config = {
      {"family", "qwen3_tts"}, {"sample_rate", 24000}, {"generate_delay_ms", generateDelayMs}};
  // Written only on request, so that without a hold file the key is absent and generation does not
  // wait.
  if (!holdFile.isEmpty()) config["generate_hold_file"] = holdFile.toStdString();
  home.write(repo + QStringLiteral("/snapshots/fixture0001/config.json"),
             QByteArray::fromStdString(config.dump()));
  // Filler bytes; the file has to be there, but it holds no real weights.
  home.write(repo + QStringLiteral("/snapshots/fixture0001/model.safetensors"),
             QByteArray(4096, '\x01'));
}

class RealEngineSpeechTest : public ClientSpeechTest {
 protected:
  // Asks every 50 ms for up to 30 seconds. When time runs out it returns the last state, which may
  // still be active, so the caller has to check the status.
  JobResponse waitTerminal(const QUrl& base, const QString& id) {
    JobResponse job;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      job = test::runTask(client_.getJobStatus(base, id));
      if (!isActive(job.status) || std::chrono::steady_clock::now() >= deadline) break;
      // Sleeping blocks this thread's event loop, which is fine here because no call is pending
      // between two queries.
      QThread::msleep(50);
    }
    return job;
  }
};

TEST_F(RealEngineSpeechTest, JobsAndSynchronousSpeech) {
  // The first job holds the runtime until the second one is canceled, however slow the machine.
  const QString release = home_.path() + QStringLiteral("/release-generation");
  // Has to be written before the runner starts the engine, so that the model is there when the
  // engine looks for it.
  writeModelSnapshot(home_, 0, release);
  test::EngineRunner runner(home_);
  const QUrl base = runner.baseURL();

  JobResponse running = test::runTask(client_.submitSpeechJob(base, minimalRequest()));
  // Waits behind the first job, which cannot finish before the hold file exists. The cancel thus
  // reliably meets a job that has not run yet.
  JobResponse queued = test::runTask(client_.submitSpeechJob(base, minimalRequest()));
  JobResponse canceled = test::runTask(client_.cancelJob(base, queued.id));
  // Written before the first check, so the held job is released even if that check fails. The file
  // stays, and the synchronous call further down is not held either.
  home_.write(QStringLiteral("release-generation"), "");
  EXPECT_EQ(canceled.status, JobStatus::canceled) << runner.output().toStdString();
  EXPECT_TRUE(canceled.requestID.has_value());
  EXPECT_EQ(waitTerminal(base, running.id).status, JobStatus::completed);

  // Uses the runtime after one finished and one canceled job, so a cancel that left it occupied
  // would show here.
  SpeechResult speech = test::runTask(client_.createSpeech(base, minimalRequest()));
  EXPECT_TRUE(QFileInfo(speech.audioURL.toLocalFile()).isFile());
  EXPECT_TRUE(speech.requestID.has_value());
}

TEST_F(RealEngineSpeechTest, StreamCallsEveryCallbackAndReturnsTheArtifact) {
  writeModelSnapshot(home_, 0);
  test::EngineRunner runner(home_);
  std::vector<std::string> trace;
  SpeechStreamCallbacks callbacks;
  callbacks.onJobStarted = [&](std::optional<QString>, std::optional<QString>) {
    trace.push_back("job");
  };
  // Counts only chunks with audio, so the check below cannot be met by empty ones.
  callbacks.onAudioChunk = [&](QByteArray audio, qint64) {
    if (!audio.isEmpty()) trace.push_back("chunk");
  };
  callbacks.onPreviewStarted = [&] { trace.push_back("preview"); };
  callbacks.onFinalizing = [&] { trace.push_back("final"); };
  SpeechResult result = test::runTask(
      client_.createSpeechStream(runner.baseURL(), minimalRequest(), std::move(callbacks)));
  // Job start and preview must come exactly once, while chunks and finalizing may repeat, as their
  // number depends on the engine. The order is left to the canned-stream tests.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "job"), 1);
  EXPECT_GE(std::count(trace.begin(), trace.end(), "chunk"), 1);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "preview"), 1);
  EXPECT_GE(std::count(trace.begin(), trace.end(), "final"), 1);
  EXPECT_TRUE(QFileInfo(result.audioURL.toLocalFile()).isFile()) << runner.output().toStdString();
}

}  // namespace
}  // namespace ondara::core
