#include "core/engine_client/urlsession_sidecar_http_client.hpp"

#include <unistd.h>

#include <QFile>

#include "core/api/json_codec.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

constexpr qsizetype kPreviewBytes = 320;
constexpr auto kProbeTimeout = 2s;

const QString kRestartSuggestion = QStringLiteral("Restart the vezuv evezir and try again.");
const QString kCheckRunningSuggestion = QStringLiteral("Check that the vezuv evezir is running.");

// True unless a listening socket on `port` belongs to another user: the probe signs its
// requests with the engine token, which only this user's engine may see.
bool listenersAreOurs(int port) {
  if (port <= 0) return true;
  const uint self = ::geteuid();
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (uint owner : detail::listenerUserIDs(file.readAll(), port)) {
      if (owner != self) return false;
    }
  }
  return true;
}

}  // namespace

QList<uint> detail::listenerUserIDs(const QByteArray& table, int port) {
  constexpr int kLocalAddress = 1;
  constexpr int kState = 3;
  constexpr int kUserID = 7;
  QList<uint> owners;
  const QList<QByteArray> lines = table.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> fields = lines[i].simplified().split(' ');
    if (fields.size() <= kUserID || fields[kState] != "0A") continue;
    const QByteArray& local = fields[kLocalAddress];
    bool portOK = false;
    bool uidOK = false;
    const int localPort = local.mid(local.lastIndexOf(':') + 1).toInt(&portOK, 16);
    const uint owner = fields[kUserID].toUInt(&uidOK);
    if (portOK && uidOK && localPort == port) owners.push_back(owner);
  }
  return owners;
}

QUrl SharedConstants::sidecarBaseURL() {
  static const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(sidecarPort));
  return url;
}

QUrl SharedConstants::sidecarBaseURL(int port) {
  QUrl url(QStringLiteral("http://127.0.0.1:") + QString::number(port), QUrl::StrictMode);
  if (!url.isValid()) return sidecarBaseURL();
  return url;
}

SidecarUserError parseStructuredError(const QByteArray& body, const QString& fallbackCode,
                                      const QString& fallbackMessage,
                                      const std::optional<QString>& requestID) {
  try {
    OndaraErrorBody error = codec::decodeDocument<OndaraErrorEnvelope>(body).error;
    std::optional<QString> effectiveID = error.requestID ? error.requestID : requestID;
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("sidecar.error.structured"),
        {{QStringLiteral("code"), error.code},
         {QStringLiteral("request_id"), effectiveID.value_or(QStringLiteral("-"))}});
    return SidecarUserError(error.code, error.message, error.suggestion, effectiveID);
  } catch (const codec::DecodeError&) {
    QString preview = QString::fromUtf8(body.left(kPreviewBytes));
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("sidecar.error.unstructured"),
        {{QStringLiteral("fallback_code"), fallbackCode},
         {QStringLiteral("request_id"), requestID.value_or(QStringLiteral("-"))},
         {QStringLiteral("payload_preview"), preview}});
    return SidecarUserError(fallbackCode, fallbackMessage, kCheckRunningSuggestion, requestID);
  }
}

std::optional<QString> requireSuccess(const HTTPResponse& response, const QString& fallbackCode,
                                      const QString& fallbackMessage,
                                      const QString& nonHTTPMessage) {
  if (!response.isHTTP()) {
    throw SidecarUserError(QStringLiteral("invalid_response"), nonHTTPMessage, kRestartSuggestion,
                           std::nullopt);
  }
  std::optional<QString> requestID = response.header("X-Request-ID");
  if (!response.isSuccess()) {
    throw parseStructuredError(response.body, fallbackCode, fallbackMessage, requestID);
  }
  return requestID;
}

URLSessionSidecarHTTPClient::URLSessionSidecarHTTPClient()
    : session_(std::make_shared<Session>(makeSessionConfiguration())) {}

URLSessionSidecarHTTPClient::URLSessionSidecarHTTPClient(std::shared_ptr<Session> session)
    : session_(std::move(session)) {}

SessionConfiguration URLSessionSidecarHTTPClient::makeSessionConfiguration() {
  SessionConfiguration configuration;
  configuration.cacheLoadControl = QNetworkRequest::AlwaysNetwork;
  configuration.usesURLCache = false;
  configuration.waitsForConnectivity = false;
  configuration.additionalHeaders = {{"X-Ondara-Caller", "Ondara App"}};
  return configuration;
}

void URLSessionSidecarHTTPClient::resetSession() {
  std::shared_ptr<Session> old =
      std::exchange(session_, std::make_shared<Session>(makeSessionConfiguration()));
  old->invalidateAndCancel();
}

QCoro::Task<HealthSnapshot> URLSessionSidecarHTTPClient::checkHealth(QUrl baseURL) {
  const std::shared_ptr<Session> session = session_;
  HTTPResponse response = co_await session->send(
      client::makeRequest(baseURL, "GET", QStringLiteral("health"), kProbeTimeout));
  std::optional<QString> requestID =
      requireSuccess(response, QStringLiteral("health_check_failed"),
                     QStringLiteral("Health check failed with HTTP %1.").arg(response.statusCode),
                     QStringLiteral("Health check returned a non-HTTP response."));
  HealthResponse health = codec::decodeDocument<HealthResponse>(response.body);
  co_return HealthSnapshot{health.status, health.version, requestID};
}

QCoro::Task<ExistingSidecarProbe> URLSessionSidecarHTTPClient::probeOndara(QUrl baseURL) {
  if (!listenersAreOurs(baseURL.port())) co_return ExistingSidecarProbe::occupiedByOtherService();
  std::optional<HealthSnapshot> health;
  try {
    health = co_await checkHealth(baseURL);
  } catch (const std::exception& error) {
    co_return isConnectionFailure(error) ? ExistingSidecarProbe::none()
                                         : ExistingSidecarProbe::occupiedByOtherService();
  }
  const std::shared_ptr<Session> session = session_;
  HTTPResponse response;
  try {
    response = co_await session->send(
        client::makeRequest(baseURL, "GET", QStringLiteral("agent/manifest"), kProbeTimeout));
  } catch (const std::exception& error) {
    co_return isConnectionFailure(error) ? ExistingSidecarProbe::none()
                                         : ExistingSidecarProbe::occupiedByOtherService();
  }
  if (!response.isSuccess()) co_return ExistingSidecarProbe::occupiedByOtherService();
  try {
    CapabilitiesResponse manifest = codec::decodeDocument<CapabilitiesResponse>(response.body);
    if (manifest.service == QLatin1String("Ondara"))
      co_return ExistingSidecarProbe::ondara(*health);
  } catch (const codec::DecodeError&) {
  }
  co_return ExistingSidecarProbe::occupiedByOtherService();
}

}  // namespace ondara::core
