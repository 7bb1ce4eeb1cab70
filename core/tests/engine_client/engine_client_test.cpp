// The engine client frame: health and probe against the real engine and stand-in servers, the
// transport's failure codes, session reset, error envelopes and the facade's forwarding.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_forwarding.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using Kind = ExistingSidecarProbe::Kind;

// The URL error code a task fails with, or 0 when it fails otherwise or not at all.
template <class T>
int urlErrorOf(QCoro::Task<T> task) {
  // The task is moved in and run to its end here. An exception of any other type is swallowed and
  // gives 0, so a comparison with a URLError code then fails as a plain mismatch instead of ending
  // the test with a stray exception.
  try {
    test::runTask(std::move(task));
  } catch (const URLError& error) {
    return error.code();
  } catch (...) {
  }
  return 0;
}

using test::userErrorOf;

using test::waitForConnection;

// Whether the (signed) agent manifest at `baseURL` has a "service" member.
bool manifestNamesService(URLSessionSidecarHTTPClient& client, const QUrl& baseURL) {
  HTTPRequest request;
  request.url = appendingPath(baseURL, QStringLiteral("agent/manifest"));
  // The engine base URL travels beside the request URL. Requests built this way go out with the
  // engine's token, which the manifest route demands.
  request.engineBaseURL = baseURL;
  HTTPResponse response = test::runTask(client.session()->send(request));
  // The status is tested first, so the body of a refusal is not parsed as a manifest.
  return response.isSuccess() && codec::parseDocument(response.body).contains("service");
}

// GoogleTest builds a new fixture for every test, so no token file or session carries over from
// one test to the next. The home is declared first and therefore outlives the client.
class EngineClientTest : public testing::Test {
 protected:
  test::CoreHome home_;
  URLSessionSidecarHTTPClient client_;
};

TEST_F(EngineClientTest, RealEngineAnswersHealthAndIsRecognisedByTheProbe) {
  // The engine runs in the same home the client reads, which is how both sides come to hold the
  // same token.
  test::EngineRunner engine(home_);
  HealthSnapshot health = test::runTask(client_.checkHealth(engine.baseURL()));
  EXPECT_FALSE(health.status.isEmpty());
  EXPECT_FALSE(health.version.isEmpty());
  ASSERT_TRUE(health.requestID);
  EXPECT_TRUE(health.requestID->startsWith(QStringLiteral("req_")));

  // The manifest needs the token, which the client finds where the engine keeps it.
  ExistingSidecarProbe probe = test::runTask(client_.probeOndara(engine.baseURL()));
  // The skip needs both conditions. If the manifest does name a service and the probe still
  // disagrees, the test goes on to the assertion below and fails there with the engine's output.
  if (probe.kind() != Kind::ondara && !manifestNamesService(client_, engine.baseURL())) {
    GTEST_SKIP() << "the engine's agent manifest does not name its service yet";
  }
  ASSERT_EQ(probe.kind(), Kind::ondara) << engine.output().toStdString();
  EXPECT_EQ(probe.health()->status, health.status);
  EXPECT_EQ(probe.health()->version, health.version);
  EXPECT_TRUE(probe.health()->requestID);
}

TEST_F(EngineClientTest, RealEngineTakesTheTokenFromItsStateFolderOnly) {
  test::EngineRunner engine(home_);
  HTTPRequest manifest;
  manifest.url = appendingPath(engine.baseURL(), QStringLiteral("agent/manifest"));
  manifest.engineBaseURL = engine.baseURL();
  // This 200 is the baseline: it shows that the request is accepted while the token file is the
  // engine's own.
  EXPECT_EQ(test::runTask(client_.session()->send(manifest)).statusCode, 200);

  // A token file the engine did not write: the manifest is refused and the port is not ours.
  home_.write(QStringLiteral(".local/share/Ondara/state/.api-token"), QByteArray(64, 'e'));
  // The same request object is sent again, so the token file is the one thing that changed. The
  // refusal also shows that the client does not hold on to the token it used for the first send.
  HTTPResponse refused = test::runTask(client_.session()->send(manifest));
  EXPECT_TRUE(refused.statusCode == 401 || refused.statusCode == 403) << refused.statusCode;
  // Health still answers at this point, so the verdict rests on the refused manifest alone.
  EXPECT_EQ(test::runTask(client_.probeOndara(engine.baseURL())).kind(),
            Kind::occupiedByOtherService);
  // The health route needs no token.
  EXPECT_NO_THROW(test::runTask(client_.checkHealth(engine.baseURL())));
}

TEST_F(EngineClientTest, ProbeTellsNothingFromAnotherService) {
  struct Case {
    const char* name;
    std::vector<std::tuple<std::string, test::CannedAnswer>> answers;
    Kind expected;
  };
  const std::string health = R"({"status":"ok","version":"1"})";
  // The first row is the one full match, and the others each break one step of it. Health must
  // succeed and carry a version, then the manifest must be granted, be JSON and name the service
  // with exact case: "Ondara" matches, "ondara" does not.
  const std::vector<Case> cases = {
      {"this product",
       {{"/health", {200, health}}, {"/agent/manifest", {200, R"({"service":"Ondara"})"}}},
       Kind::ondara},
      {"health 404 page", {}, Kind::occupiedByOtherService},
      {"health without version",
       {{"/health", {200, R"({"status":"ok"})"}}},
       Kind::occupiedByOtherService},
      {"manifest refused",
       {{"/health", {200, health}}, {"/agent/manifest", {401, "{}"}}},
       Kind::occupiedByOtherService},
      {"lower-case service",
       {{"/health", {200, health}}, {"/agent/manifest", {200, R"({"service":"ondara"})"}}},
       Kind::occupiedByOtherService},
      {"manifest without service",
       {{"/health", {200, health}}, {"/agent/manifest", {200, R"({"capabilities":[]})"}}},
       Kind::occupiedByOtherService},
      {"manifest not JSON",
       {{"/health", {200, health}}, {"/agent/manifest", {200, "<html></html>", "text/html"}}},
       Kind::occupiedByOtherService},
  };
  for (const auto& c : cases) {
    // A new server for each row keeps the answers of one case from leaking into the next, which
    // matters for the rows that leave a route unanswered.
    test::FakeEngine server;
    for (const auto& [path, answer] : c.answers) server.answer("GET", path, answer);
    EXPECT_EQ(test::runTask(client_.probeOndara(server.baseURL())).kind(), c.expected) << c.name;
  }
}

TEST_F(EngineClientTest, ProbeOfAClosedPortIsNoneAndOfASilentPortIsOccupied) {
  const test::ClosedLoopbackPort closedPort;
  const QUrl closed = SharedConstants::sidecarBaseURL(closedPort.port());
  // The whole probe value is compared here, not just its kind, so a stray health snapshot in the
  // result would also show up.
  EXPECT_EQ(test::runTask(client_.probeOndara(closed)), ExistingSidecarProbe::none());
  test::SilentServer silent;
  // The silent server takes the connection and says nothing. Something does hold the port, so the
  // probe must not report it as free.
  EXPECT_EQ(test::runTask(client_.probeOndara(silent.baseURL())),
            ExistingSidecarProbe::occupiedByOtherService());
}

TEST_F(EngineClientTest, TransportFailuresKeepTheirOwnCodes) {
  const test::ClosedLoopbackPort closedPort;
  const QUrl closed = SharedConstants::sidecarBaseURL(closedPort.port());
  EXPECT_EQ(urlErrorOf(client_.checkHealth(closed)), URLError::cannotConnectToHost);

  test::SilentServer silent;
  // The task runs until the client itself gives up waiting, so this line takes as long as the
  // client's health timeout.
  EXPECT_EQ(urlErrorOf(client_.checkHealth(silent.baseURL())), URLError::timedOut);

  // A connection closed before any answer is lost, and a lost engine counts as none.
  test::DroppingServer dropping;
  // The health check and the probe see the same dropped connection but report it differently: the
  // first keeps the exact code, the second folds it into none. A silent server, by contrast,
  // counts as occupied.
  EXPECT_EQ(urlErrorOf(client_.checkHealth(dropping.baseURL())), URLError::networkConnectionLost);
  EXPECT_EQ(test::runTask(client_.probeOndara(dropping.baseURL())), ExistingSidecarProbe::none());

  // A reply the client aborts itself is cancelled, not timed out.
  test::SilentServer aborting;
  // A QCoro task starts running when it is created, so the request is already under way here
  // although nothing awaits it yet.
  auto pending = client_.checkHealth(aborting.baseURL());
  // Waiting for the server to see the connection makes sure that the reset hits a request in
  // flight and not one still being set up.
  ASSERT_TRUE(waitForConnection(aborting));
  client_.resetSession();
  EXPECT_EQ(urlErrorOf(std::move(pending)), URLError::cancelled);
}

TEST_F(EngineClientTest, ResetSessionCancelsPendingRequestsAndTheNextOneWorks) {
  test::SilentServer silent;
  test::FakeEngine engine;
  engine.answerAsOndara("2.0");
  // Holding the old session keeps it alive past the reset. It can then still be asked whether it
  // was invalidated, and the new session cannot reuse its address and pass for the same pointer.
  std::shared_ptr<Session> before = client_.session();
  auto first = client_.checkHealth(silent.baseURL());
  auto second = client_.checkHealth(silent.baseURL());
  ASSERT_TRUE(waitForConnection(silent));
  client_.resetSession();
  EXPECT_NE(client_.session(), before);
  EXPECT_TRUE(before->isInvalidated());
  // Both tasks were started before the reset and are collected after it. Each must end with its
  // own cancellation, so neither is left hanging.
  EXPECT_EQ(urlErrorOf(std::move(first)), URLError::cancelled);
  EXPECT_EQ(urlErrorOf(std::move(second)), URLError::cancelled);

  // The client stays usable without being rebuilt: the next call goes through the new session. The
  // comparison covers status, version and request ID together.
  HealthSnapshot health = test::runTask(client_.checkHealth(engine.baseURL()));
  EXPECT_EQ(health, (HealthSnapshot{QStringLiteral("ok"), QStringLiteral("2.0"),
                                    QStringLiteral("req_health")}));
}

TEST_F(EngineClientTest, CancelTokenAbortsTheReplyAndThrowsTaskCancelled) {
  test::SilentServer silent;
  CancelToken token;
  HTTPRequest request;
  request.url = appendingPath(silent.baseURL(), QStringLiteral("health"));
  // This goes straight to the session, since the token is handed to send and checkHealth is called
  // without one.
  auto pending = client_.session()->send(request, token);
  ASSERT_TRUE(waitForConnection(silent));
  token.cancel();
  // Cancelling through the token surfaces as TaskCancelled, while a session reset surfaces as
  // URLError::cancelled. Callers can thus tell their own cancellation from a torn-down session.
  EXPECT_THROW(test::runTask(std::move(pending)), TaskCancelled);
}

TEST_F(EngineClientTest, HealthFailuresBecomeUserErrors) {
  test::FakeEngine server;
  // An HTML page holds no error envelope, so the error is built from the status: 404 appears in
  // the message, a general suggestion is added, and the request ID comes from the response header.
  server.answer("GET", "/health",
                {404, "<html>\nnot here\n</html>", "text/html", {{"X-Request-ID", "req_x"}}});
  std::optional<SidecarUserError> error = userErrorOf(client_.checkHealth(server.baseURL()));
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, SidecarUserError(QStringLiteral("health_check_failed"),
                                     QStringLiteral("Health check failed with HTTP 404."),
                                     QStringLiteral("Check that the vezuv evezir is running."),
                                     QStringLiteral("req_x")));

  // Answering the same route again replaces the earlier answer. This body is a proper envelope, so
  // its code and message win over the status text, and the missing suggestion stays empty instead
  // of borrowing the general one.
  server.answer("GET", "/health",
                {503,
                 R"({"error":{"code":"runtime_busy","message":"Busy."}})",
                 "application/json",
                 {{"X-Request-ID", "req_y"}}});
  error = userErrorOf(client_.checkHealth(server.baseURL()));
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, SidecarUserError(QStringLiteral("runtime_busy"), QStringLiteral("Busy."),
                                     std::nullopt, QStringLiteral("req_y")));

  // A success status with an incomplete body is a decoding failure, not a user error: the version
  // is missing here.
  server.answer("GET", "/health", {200, R"({"status":"ok"})"});
  EXPECT_THROW(test::runTask(client_.checkHealth(server.baseURL())), codec::DecodeError);
}

TEST_F(EngineClientTest, RequestsCarryTheCallerHeaderAndTheTokenOfTheEngineOnly) {
  const QByteArray token(64, 'd');
  home_.write(QStringLiteral(".local/share/Ondara/state/.api-token"), token);
  test::FakeEngine server;
  server.answerAsOndara();
  // A base URL with a path keeps it.
  QUrl prefixed = server.baseURL();
  // The client must append to this path, giving "/prefix/health". Replacing the path would ask for
  // "/health" instead.
  prefixed.setPath(QStringLiteral("/prefix"));
  server.answer("GET", "/prefix/health", {200, R"({"status":"ok","version":"1"})"});
  test::runTask(client_.checkHealth(server.baseURL()));
  test::runTask(client_.checkHealth(prefixed));
  auto recorded = server.requests();
  // This has to be an assertion because the next line indexes the second entry. The calls ran one
  // after the other, so that entry is the prefixed one.
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1].path, "/prefix/health");
  for (const auto& request : recorded) {
    EXPECT_EQ(request.header("X-Ondara-Caller"), "Ondara App");
    EXPECT_EQ(request.header("X-Ondara-Token"), token.toStdString());
  }
}

// The header ID is what the caller read from the response headers, and the event is the
// diagnostics entry that must be logged for the row.
struct StructuredCase {
  const char* name;
  QByteArray body;
  std::optional<QString> headerID;
  SidecarUserError expected;
  const char* event;
};

// Keeps the diagnostics log inside a temporary home.
class ParseStructuredError : public testing::Test {
 protected:
  test::CoreHome home_;
};

TEST_F(ParseStructuredError, UsesTheEnvelopeOrTheFallback) {
  const QString fallbackCode = QStringLiteral("job_status_failed");
  const QString fallbackMessage = QStringLiteral("Ondara could not check the job status.");
  const QString running = QStringLiteral("Check that the vezuv evezir is running.");
  // The fallback carries the header's request ID, so the rows that expect it all pass "req_h" as
  // their header ID.
  const SidecarUserError fallback(fallbackCode, fallbackMessage, running, QStringLiteral("req_h"));
  // An envelope counts when it has a code and a message. A suggestion may be absent or null, but
  // one of the wrong type, such as 3, discards the whole envelope, including its valid code "c"
  // and message "m".
  const std::vector<StructuredCase> cases = {
      {"code and message", R"({"error":{"code":"runtime_busy","message":"Busy."}})",
       QStringLiteral("req_h"),
       SidecarUserError(QStringLiteral("runtime_busy"), QStringLiteral("Busy."), std::nullopt,
                        QStringLiteral("req_h")),
       "sidecar.error.structured"},
      {"envelope id wins",
       R"({"error":{"code":"c","message":"m","suggestion":"s","request_id":"req_b"}})",
       QStringLiteral("req_h"),
       SidecarUserError(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("s"),
                        QStringLiteral("req_b")),
       "sidecar.error.structured"},
      {"null suggestion", R"({"error":{"code":"c","message":"m","suggestion":null}})", std::nullopt,
       SidecarUserError(QStringLiteral("c"), QStringLiteral("m"), std::nullopt, std::nullopt),
       "sidecar.error.structured"},
      {"number suggestion", R"({"error":{"code":"c","message":"m","suggestion":3}})",
       QStringLiteral("req_h"), fallback, "sidecar.error.unstructured"},
      {"no message", R"({"error":{"code":"c"}})", QStringLiteral("req_h"), fallback,
       "sidecar.error.unstructured"},
      {"detail only", R"({"detail":"x"})", QStringLiteral("req_h"), fallback,
       "sidecar.error.unstructured"},
      {"empty body", "", QStringLiteral("req_h"), fallback, "sidecar.error.unstructured"},
  };
  for (const auto& c : cases) {
    // A new, empty string for each row means that an event logged for the previous row cannot
    // satisfy this one.
    QString event;
    RuntimeDiagnosticsLogger::setObserver(
        [&](const QString& name, const RuntimeDiagnosticsLogger::Metadata&) { event = name; });
    EXPECT_EQ(parseStructuredError(c.body, fallbackCode, fallbackMessage, c.headerID), c.expected)
        << c.name;
    EXPECT_EQ(event, QString::fromLatin1(c.event)) << c.name;
  }
  // The observer captured a local by reference, so it is removed before a later log call could
  // write to a variable that no longer exists.
  RuntimeDiagnosticsLogger::setObserver({});
}

TEST_F(ParseStructuredError, LogsAShortPreviewWithLineFeedsAsSpaces) {
  // 319 ASCII bytes, then a two-byte character cut by the 320-byte limit.
  QByteArray body = QByteArray("line\nbreak") + QByteArray(309, 'x') + "\xC3\xA9tail";
  RuntimeDiagnosticsLogger::Metadata logged;
  RuntimeDiagnosticsLogger::setObserver(
      [&](const QString&, const RuntimeDiagnosticsLogger::Metadata& metadata) {
        logged = metadata;
      });
  SidecarUserError error =
      parseStructuredError(body, QStringLiteral("f"), QStringLiteral("m"), std::nullopt);
  RuntimeDiagnosticsLogger::setObserver({});
  EXPECT_EQ(error.requestID, std::nullopt);
  // A missing request ID is logged as a dash, while the returned error keeps it unset.
  EXPECT_EQ(logged.value(QStringLiteral("request_id")), QStringLiteral("-"));
  EXPECT_EQ(logged.value(QStringLiteral("fallback_code")), QStringLiteral("f"));
  const QString preview = logged.value(QStringLiteral("payload_preview"));
  EXPECT_TRUE(preview.startsWith(QStringLiteral("line break")));
  // "line\nbreak" is 10 bytes and the filler 309, which makes 319. Byte 320 is then 0xC3 without
  // its partner 0xA9, and that half character decodes to the replacement character U+FFFD.
  EXPECT_TRUE(preview.endsWith(QChar(0xFFFD)));
  EXPECT_FALSE(preview.contains(QStringLiteral("tail")));
}

TEST(SharedConstants, BaseURLsAreLoopbackWithTheGivenPort) {
  // The port argument defaults to 19280.
  EXPECT_EQ(SharedConstants::sidecarBaseURL(19280), SharedConstants::sidecarBaseURL());
  EXPECT_EQ(SharedConstants::sidecarBaseURL().toString(), QStringLiteral("http://127.0.0.1:19280"));
  const QUrl other = SharedConstants::sidecarBaseURL(8080);
  EXPECT_EQ(other.host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(other.port(), 8080);
  // A negative port cannot form a URL, so it falls back to the default port.
  EXPECT_EQ(SharedConstants::sidecarBaseURL(-5), SharedConstants::sidecarBaseURL());
}

// A controller stand-in: the facade with a base URL the test sets.
class TestFacade final : public SidecarForwardingFacade {
 public:
  using SidecarForwardingFacade::SidecarForwardingFacade;
  // Tests change this between calls, and both base URL overrides below return it.
  QUrl url;

  QUrl baseURL() const override { return url; }
  QCoro::Task<SidecarStartResult> start() override {
    // The forwarding test calls none of the three control operations, so they return fixed results
    // without touching a process.
    co_return SidecarStartResult::failed(
        SidecarUserError(QStringLiteral("x"), QStringLiteral("x"), std::nullopt, std::nullopt));
  }
  QCoro::Task<void> stop() override { co_return; }
  QCoro::Task<std::optional<ResidualSidecarInfo>> checkForResidualSidecar() override {
    co_return std::nullopt;
  }

 protected:
  QUrl currentBaseURL() const override { return url; }
};

TEST_F(EngineClientTest, FacadeSendsToTheCurrentBaseURLAndPassesErrorsThrough) {
  test::FakeEngine first;
  test::FakeEngine second;
  first.answerAsOndara("1.0");
  second.answer(
      "GET", "/health",
      {503, R"({"error":{"code":"engine_stopping","message":"Stopping.","request_id":"req_s"}})"});
  // The facade takes a shared pointer, so this test makes its own client instead of using the
  // fixture's member.
  auto client = std::make_shared<URLSessionSidecarHTTPClient>();
  TestFacade facade(client);
  facade.url = first.baseURL();
  EXPECT_EQ(test::runTask(facade.checkHealth()).version, QStringLiteral("1.0"));

  // The facade already exists when the URL changes, so this passes only if it asks for the current
  // base URL on every call and keeps no copy.
  facade.url = second.baseURL();
  std::optional<SidecarUserError> error = userErrorOf(facade.checkHealth());
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, SidecarUserError(QStringLiteral("engine_stopping"), QStringLiteral("Stopping."),
                                     std::nullopt, QStringLiteral("req_s")));
  // One request on each server shows that the second call did not go to the old address as well.
  EXPECT_EQ(first.requestsTo("/health").size(), 1u);
  EXPECT_EQ(second.requestsTo("/health").size(), 1u);

  // An operation given a base URL goes there, whatever the current one is.
  error = userErrorOf(facade.fetchSpeechDefaults(first.baseURL()));
  ASSERT_TRUE(error);
  EXPECT_EQ(first.requestsTo("/v1/settings/speech-generation").size(), 1u);
  EXPECT_EQ(second.requestsTo("/v1/settings/speech-generation").size(), 0u);
}

}  // namespace
}  // namespace ondara::core
