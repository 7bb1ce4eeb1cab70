#include "core/engine_client/local_key.hpp"

#include <QDir>
#include <QFile>

#include "core/platform/app_folders.hpp"
#include "core/platform/port_owner.hpp"

namespace ondara::core {
namespace {

constexpr qsizetype kMinimumTokenLength = 64;

QString defaultStateDirectory(const QProcessEnvironment& environment) {
  QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
  if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
    dataHome = homeFolder() + QStringLiteral("/.local/share");
  }
  return QDir::cleanPath(dataHome) + QStringLiteral("/Ondara/state");
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port(80) == b.port(80);
}

}  // namespace

QString OndaraLocalKey::stateDirectory(const QProcessEnvironment& environment) {
  const QString value = environment.value(QStringLiteral("ONDARA_STATE_DIR"));
  if (!value.isEmpty()) return expandTilde(value);
  return defaultStateDirectory(environment);
}

std::optional<QString> OndaraLocalKey::current(const QProcessEnvironment& environment) {
  QFile file(stateDirectory(environment) + QStringLiteral("/.api-token"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) > 127) return std::nullopt;
  }
  const QByteArray token = bytes.trimmed();
  if (token.size() < kMinimumTokenLength) return std::nullopt;
  for (char c : token) {
    if (!isHexDigit(c)) return std::nullopt;
  }
  return QString::fromLatin1(token);
}

void setOndaraLocalKeyIfAvailable(QNetworkRequest& request, const QUrl& engineBaseURL,
                                  const QProcessEnvironment& environment) {
  const QUrl url = request.url();
  if (url.isEmpty() || !OndaraLoopbackRedirectGuard::isLoopback(url)) return;
  // The token goes to the engine's own address only: another loopback service never sees it.
  if (!sameOrigin(url, engineBaseURL)) return;
  // Another user's program holding the engine's port never sees the token.
  if (!listenersOnPortAreOurs(url.port(80))) return;
  std::optional<QString> token = OndaraLocalKey::current(environment);
  if (!token) return;
  request.setRawHeader(OndaraLocalKey::headerName, token->toLatin1());
}

QNetworkRequest makeOndaraRequest(const QUrl& url, const QUrl& engineBaseURL) {
  QNetworkRequest request(url);
  request.setTransferTimeout(60'000);
  setOndaraLocalKeyIfAvailable(request, engineBaseURL, QProcessEnvironment::systemEnvironment());
  return request;
}

const OndaraLoopbackRedirectGuard& OndaraLoopbackRedirectGuard::shared() {
  static const OndaraLoopbackRedirectGuard guard;
  return guard;
}

// QUrl lower-cases the scheme and the host when it parses, so "HTTP://LOCALHOST" reads as loopback
// here: the text as written is gone by the time a QUrl reaches this test.
bool OndaraLoopbackRedirectGuard::isLoopback(const QUrl& url) {
  if (url.scheme() != QLatin1String("http")) return false;
  if (!url.userName().isEmpty() || !url.password().isEmpty()) return false;
  const QString host = url.host(QUrl::FullyEncoded);
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
         host == QLatin1String("::1") || host == QLatin1String("[::1]");
}

bool OndaraLoopbackRedirectGuard::allowsRedirect(const QUrl& initialURL) const {
  return initialURL.isEmpty() || !isLoopback(initialURL);
}

// A request that did not start at the loopback address follows redirects, except from https to
// http: following such a downgrade would send the rest of the exchange in the clear.
void OndaraLoopbackRedirectGuard::apply(QNetworkRequest& request) const {
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       allowsRedirect(request.url()) ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                     : QNetworkRequest::ManualRedirectPolicy);
}

}  // namespace ondara::core
