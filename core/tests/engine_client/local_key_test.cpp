// The loopback token: its file, the URLs that may carry it, and the refusal of redirects.
#include "core/engine_client/local_key.hpp"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QNetworkRequest>
#include <QProcessEnvironment>

#include "core/engine_client/http_transport.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/platform/app_folders.hpp"
#include "support/core_home.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

const QByteArray kKeyFileToken = QByteArray(32, 'a') + QByteArray(32, '7');
const QUrl kEngine(QStringLiteral("http://127.0.0.1:19280"));

class LocalKeyTest : public testing::Test {
 protected:
  QProcessEnvironment environmentWithStateDir() const {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ONDARA_STATE_DIR"), home_.file(QStringLiteral("state")));
    return environment;
  }
  void writeToken(const QByteArray& bytes) const {
    home_.write(QStringLiteral("state/.api-token"), bytes);
  }
  // Writes the token where an engine with default folders keeps it.
  void writeDefaultToken(const QByteArray& bytes) const {
    home_.write(QStringLiteral(".local/share/Ondara/state/.api-token"), bytes);
  }

  test::CoreHome home_;
};

TEST_F(LocalKeyTest, ReadsOnlyWellFormedTokenFiles) {
  struct Case {
    const char* name;
    std::optional<QByteArray> file;  // absent: no file
    std::optional<QByteArray> token;
  };
  const QByteArray upper = QByteArray(64, 'F');
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, std::nullopt},
      {"64 digits and a line end", kKeyFileToken + "\n", kKeyFileToken},
      {"white space around", " \t" + kKeyFileToken + "\r\n\n", kKeyFileToken},
      {"63 digits", kKeyFileToken.left(63), std::nullopt},
      {"65 digits accepted as they are", kKeyFileToken + "b", kKeyFileToken + "b"},
      {"a g among 64", kKeyFileToken.left(63) + "g", std::nullopt},
      {"upper case kept", upper, upper},
      {"space inside", kKeyFileToken.left(32) + " " + kKeyFileToken.mid(32), std::nullopt},
      {"byte above 127 after the digits", kKeyFileToken + "\n\xC3\xA9", std::nullopt},
      {"empty file", QByteArray(), std::nullopt},
  };
  for (const auto& c : cases) {
    QFile::remove(home_.file(QStringLiteral("state/.api-token")));
    if (c.file) writeToken(*c.file);
    std::optional<QString> token = OndaraLocalKey::current(environmentWithStateDir());
    ASSERT_EQ(token.has_value(), c.token.has_value()) << c.name;
    if (token) {
      EXPECT_EQ(token->toLatin1(), *c.token) << c.name;
    }
  }
}

TEST_F(LocalKeyTest, TokenIsReadAnewForEveryRequest) {
  writeToken(kKeyFileToken);
  EXPECT_EQ(OndaraLocalKey::current(environmentWithStateDir()), QString::fromLatin1(kKeyFileToken));
  const QByteArray renewed(64, 'c');
  writeToken(renewed);
  EXPECT_EQ(OndaraLocalKey::current(environmentWithStateDir()), QString::fromLatin1(renewed));
}

TEST_F(LocalKeyTest, StateDirectoryFollowsTheEnvironment) {
  const QString defaultDir = home_.file(QStringLiteral(".local/share/Ondara/state"));
  auto environment = [](std::vector<std::pair<const char*, QString>> values) {
    QProcessEnvironment out;
    for (const auto& [name, value] : values) out.insert(QString::fromLatin1(name), value);
    return out;
  };
  EXPECT_EQ(OndaraLocalKey::stateDirectory(QProcessEnvironment()), defaultDir);
  EXPECT_EQ(OndaraLocalKey::stateDirectory(environment({{"ONDARA_STATE_DIR", QString()}})),
            defaultDir);
  EXPECT_EQ(OndaraLocalKey::stateDirectory(environment({{"ONDARA_STATE_DIR", "~/engine"}})),
            homeFolder() + QStringLiteral("/engine"));
  EXPECT_EQ(OndaraLocalKey::stateDirectory(environment({{"ONDARA_STATE_DIR", "/srv/x"}})),
            QStringLiteral("/srv/x"));
  EXPECT_EQ(OndaraLocalKey::stateDirectory(
                environment({{"XDG_DATA_HOME", home_.file(QStringLiteral("data"))}})),
            home_.file(QStringLiteral("data/Ondara/state")));

  home_.write(QStringLiteral("engine/.api-token"), kKeyFileToken);
  EXPECT_EQ(OndaraLocalKey::current(environment({{"ONDARA_STATE_DIR", "~/engine"}})),
            QString::fromLatin1(kKeyFileToken));
}

TEST(LoopbackURL, AcceptsOnlyPlainHttpToTheLoopbackNames) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"http://127.0.0.1:19280/health", true},
      {"http://localhost:19280", true},
      {"http://[::1]:19280/v1/models", true},
      {"http://127.0.0.1", true},
      {"https://127.0.0.1:19280", false},
      {"http://127.0.0.2:19280", false},
      {"http://user@127.0.0.1:19280", false},
      {"http://user:secret@localhost:19280", false},
      {"http://localhost.example.com:19280", false},
      {"ftp://127.0.0.1:19280", false},
      {"127.0.0.1:19280", false},
      {"file:///tmp/a.wav", false},
      {"", false},
  };
  for (const auto& [text, loopback] : cases) {
    EXPECT_EQ(OndaraLoopbackRedirectGuard::isLoopback(QUrl(QString::fromLatin1(text))), loopback)
        << text;
  }
}

TEST_F(LocalKeyTest, SignsOnlyRequestsToTheEngineOrigin) {
  writeToken(kKeyFileToken);
  const std::vector<std::pair<const char*, bool>> cases = {
      {"http://127.0.0.1:19280/health", true},    {"http://127.0.0.1:19280/v1/jobs/x?y=1", true},
      {"http://127.0.0.1:8000/audio.wav", false}, {"http://localhost:19280/health", false},
      {"https://127.0.0.1:19280/health", false},  {"http://user@127.0.0.1:19280/health", false},
      {"http://10.0.0.1:19280/health", false},
  };
  for (const auto& [text, signed_] : cases) {
    QNetworkRequest request(QUrl(QString::fromLatin1(text)));
    setOndaraLocalKeyIfAvailable(request, kEngine, environmentWithStateDir());
    EXPECT_EQ(request.rawHeader(OndaraLocalKey::headerName), signed_ ? kKeyFileToken : QByteArray())
        << text;
  }
  // A non-loopback engine address is never signed, even for its own origin.
  QNetworkRequest remote(QUrl(QStringLiteral("http://10.0.0.1:19280/health")));
  setOndaraLocalKeyIfAvailable(remote, QUrl(QStringLiteral("http://10.0.0.1:19280")),
                               environmentWithStateDir());
  EXPECT_FALSE(remote.hasRawHeader(OndaraLocalKey::headerName));
}

TEST_F(LocalKeyTest, ExistingHeaderIsReplacedByATokenAndKeptWithoutOne) {
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:19280/health")));
  request.setRawHeader(OndaraLocalKey::headerName, "earlier");
  setOndaraLocalKeyIfAvailable(request, kEngine, environmentWithStateDir());
  EXPECT_EQ(request.rawHeader(OndaraLocalKey::headerName), "earlier");
  writeToken(kKeyFileToken);
  setOndaraLocalKeyIfAvailable(request, kEngine, environmentWithStateDir());
  EXPECT_EQ(request.rawHeader(OndaraLocalKey::headerName), kKeyFileToken);
}

TEST(RedirectGuard, RefusesRedirectsOfLoopbackStartsOnly) {
  const auto& guard = OndaraLoopbackRedirectGuard::shared();
  EXPECT_EQ(&guard, &OndaraLoopbackRedirectGuard::shared());
  EXPECT_FALSE(guard.allowsRedirect(QUrl(QStringLiteral("http://127.0.0.1:19280/a"))));
  EXPECT_FALSE(guard.allowsRedirect(QUrl(QStringLiteral("http://[::1]:1/a"))));
  EXPECT_TRUE(guard.allowsRedirect(QUrl(QStringLiteral("https://example.com/a.wav"))));
  EXPECT_TRUE(guard.allowsRedirect(QUrl()));
}

// Over HTTP: the token goes to the engine's port only, and a redirect answer of the engine is
// the answer (the target is never asked).
TEST_F(LocalKeyTest, OverHttpTheTokenStaysWithTheEngineAndRedirectsAreNotFollowed) {
  writeDefaultToken(kKeyFileToken);
  test::FakeEngine engine;
  test::FakeEngine other;
  engine.answer("GET", "/health",
                {302,
                 "",
                 "text/plain",
                 {{"Location", other.baseURL().toString().toStdString() + "/health"}}});
  other.answerAsOndara();
  auto session = std::make_shared<Session>(URLSessionSidecarHTTPClient::makeSessionConfiguration());

  auto send = [&](QUrl url) {
    HTTPRequest request;
    request.url = url;
    request.engineBaseURL = engine.baseURL();
    return test::runTask(session->send(request));
  };
  HTTPResponse redirect = send(appendingPath(engine.baseURL(), QStringLiteral("health")));
  EXPECT_EQ(redirect.statusCode, 302);
  EXPECT_TRUE(other.requests().empty());
  ASSERT_EQ(engine.requests().size(), 1u);
  EXPECT_EQ(engine.requests()[0].header("X-Ondara-Token"), kKeyFileToken.toStdString());
  EXPECT_EQ(engine.requests()[0].header("X-Ondara-Caller"), "Ondara App");

  HTTPResponse foreign = send(appendingPath(other.baseURL(), QStringLiteral("health")));
  EXPECT_EQ(foreign.statusCode, 200);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].hasHeader("X-Ondara-Token"));

  URLSessionSidecarHTTPClient client;
  try {
    test::runTask(client.checkHealth(engine.baseURL()));
    ADD_FAILURE() << "a redirect answer must fail the health check";
  } catch (const SidecarUserError& error) {
    EXPECT_EQ(error.code, QStringLiteral("health_check_failed"));
    EXPECT_EQ(error.message, QStringLiteral("Health check failed with HTTP 302."));
  }
  EXPECT_EQ(other.requests().size(), 1u);
}

}  // namespace
}  // namespace ondara::core
