// Checking an installed skill's engine address: the real engine, and stubs for every way an
// answer can fall short.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/agent/agent_skill_installer_verification.hpp"
#include "core/engine_client/http_transport.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;
using V = OndaraAgentSkillInstallVerification;

// Each call builds its own session, so a check and a direct fetch in the same test don't share
// one.
std::shared_ptr<Session> session() {
  return std::make_shared<Session>(URLSessionSidecarHTTPClient::makeSessionConfiguration());
}

// Runs the task to its end and hands back the plain result. Three seconds is the default; a test
// that has to sit the timeout out passes a shorter one.
V verify(const QUrl& base, std::chrono::milliseconds timeout = 3s) {
  return test::runTask(verifyInstalledService(base, session(), timeout));
}

TEST(AgentSkillVerification, TheRealEngineIsVerified) {
  test::CoreHome home;
  test::EngineRunner engine(home);
  const V result = verify(engine.baseURL());
  EXPECT_TRUE(result.healthOK);
  EXPECT_TRUE(result.manifestOK);
  EXPECT_TRUE(result.isFullyVerified());

  // The same figures as the engine's own answers.
  const auto fetch = [&](const QString& path) {
    HTTPRequest request;
    request.url = appendingPath(engine.baseURL(), path);
    request.engineBaseURL = engine.baseURL();
    return QJsonDocument::fromJson(test::runTask(session()->send(request)).body).object();
  };
  EXPECT_EQ(result.serviceVersion, fetch("health")["version"].toString());
  EXPECT_EQ(result.capabilityCount, fetch("agent/manifest")["capabilities"].toArray().size());
  // The same address with a closing slash must give an equal result, version and count included,
  // so joining the paths may neither double nor lose the slash.
  QString trailing = engine.baseURL().toString();
  if (!trailing.endsWith('/')) trailing += '/';
  EXPECT_EQ(verify(QUrl(trailing)), result);
}

TEST(AgentSkillVerification, StubsThatFallShort) {
  // Expected values are in the order health, manifest, capability count, version. V{} is a failure
  // at health: both flags false, count 0, no version.
  const struct {
    const char* name;
    std::string health;
    std::optional<std::string> manifest;
    V expected;
  } cases[] = {
      {"starting", R"({"status":"starting","version":"1.0"})", std::nullopt, V{}},
      {"numeric version", R"({"status":"ok","version":1})", std::nullopt, V{}},
      {"another service", R"({"status":"ok","version":"1.0"})",
       R"({"service":"Other","capabilities":[{"id":"a"}]})", V{true, false, 0, QString("1.0")}},
      {"no service", R"({"status":"ok","version":"1.0"})", R"({"capabilities":[]})",
       V{true, false, 0, QString("1.0")}},
      {"entry not an object", R"({"status":"ok"})", R"({"service":"Ondara","capabilities":[1]})",
       V{true, false, 0, std::nullopt}},
      {"no capabilities, manifest version", R"({"status":"ok"})",
       R"({"service":"Ondara","service_version":"2.0"})", V{true, true, 0, QString("2.0")}},
      {"entries without id count", R"({"status":"ok","version":"1.0"})",
       R"({"service":"Ondara","service_version":"2.0","capabilities":[{},{"id":"x"}]})",
       V{true, true, 2, QString("1.0")}},
  };
  // Health's version wins over the manifest's: the last row has 1.0 and 2.0 and expects 1.0, the
  // row before it has none in health and takes 2.0. A version that is missing is accepted, a
  // numeric one fails health.
  for (const auto& c : cases) {
    test::FakeEngine engine;
    engine.answer("GET", "/health", {200, c.health});
    if (c.manifest) engine.answer("GET", "/agent/manifest", {200, *c.manifest});
    EXPECT_EQ(verify(engine.baseURL()), c.expected) << c.name;
    // A failed health check ends the verification, so the manifest must not even be asked for.
    if (!c.expected.healthOK) {
      EXPECT_TRUE(engine.requestsTo("/agent/manifest").empty()) << c.name;
    }
  }
}

TEST(AgentSkillVerification, RedirectsSilenceAndNoServer) {
  test::FakeEngine target;
  target.answerAsOndara();
  test::FakeEngine redirecting;
  redirecting.answer("GET", "/health",
                     {302,
                      "",
                      "text/plain",
                      {{"Location", target.baseURL().toString().toStdString() + "health"}}});
  // The target would pass the check if the redirect were followed, so an empty result and an
  // untouched target together show that it was not.
  EXPECT_EQ(verify(redirecting.baseURL()), V{});
  EXPECT_TRUE(target.requests().empty());

  test::SilentServer silent;
  EXPECT_EQ(verify(silent.baseURL(), 300ms), V{});

  // The port comes from an engine destroyed at the end of the inner scope, which leaves a valid
  // port number with no engine behind it.
  int closedPort = 0;
  {
    test::FakeEngine gone;
    closedPort = gone.port();
  }
  EXPECT_EQ(verify(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort))), V{});
}

}  // namespace
}  // namespace ondara::core
