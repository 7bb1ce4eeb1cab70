/*
 * Manages the HTTP session that the client's operations send through, and works out what is
 * listening on the engine's port. Operations copy the shared session pointer, so a reset can swap
 * the member while running exchanges still hold the old session, which is then cancelled. The
 * probe goes from port ownership to health to the manifest, stopping at the first step that
 * settles the answer.
 */
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

#include "core/api/json_codec.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/platform/port_owner.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Applies to each request by itself, so a probe that sends both can wait about 4 s on them.
constexpr auto kProbeTimeout = 2s;

}  // namespace

QUrl SharedConstants::sidecarBaseURL() {
  static const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(sidecarPort));
  return url;
}

QUrl SharedConstants::sidecarBaseURL(int port) {
  // Strict parsing makes a bad port show up as an invalid URL: 70000 fails the check below and
  // yields the default address.
  QUrl url(QStringLiteral("http://127.0.0.1:") + QString::number(port), QUrl::StrictMode);
  // QUrl holds no port outside 0-65535; such a port gives the default address.
  if (!url.isValid()) return sidecarBaseURL();
  return url;
}

URLSessionSidecarHTTPClient::URLSessionSidecarHTTPClient()
    : session_(std::make_shared<Session>(makeSessionConfiguration())) {}

// Lets the caller supply the session; a later `resetSession` replaces it with one in the default
// configuration, not the supplied one.
URLSessionSidecarHTTPClient::URLSessionSidecarHTTPClient(std::shared_ptr<Session> session)
    : session_(std::move(session)) {}

// Turns caching off in both places so that answers reflect the engine's present state, and does
// not wait for connectivity, so an absent engine shows up as an error.
SessionConfiguration URLSessionSidecarHTTPClient::makeSessionConfiguration() {
  SessionConfiguration configuration;
  configuration.cacheLoadControl = QNetworkRequest::AlwaysNetwork;
  configuration.usesURLCache = false;
  configuration.waitsForConnectivity = false;
  configuration.additionalHeaders = {{"X-Ondara-Caller", "Ondara App"}};
  return configuration;
}

void URLSessionSidecarHTTPClient::resetSession() {
  // The new session is in place before the old one is cancelled, so code that reacts to the
  // cancellation already finds a usable session.
  std::shared_ptr<Session> old =
      std::exchange(session_, std::make_shared<Session>(makeSessionConfiguration()));
  old->invalidateAndCancel();
}

QCoro::Task<HealthSnapshot> URLSessionSidecarHTTPClient::checkHealth(QUrl baseURL) {
  // Holds the session across the suspension, even if `resetSession` replaces the member meanwhile.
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
  // A port another user listens on is never sent the engine token: it is another service.
  if (!listenersOnPortAreOurs(baseURL.port()))
    co_return ExistingSidecarProbe::occupiedByOtherService();
  std::optional<HealthSnapshot> health;
  try {
    health = co_await checkHealth(baseURL);
  } catch (const std::exception& error) {
    // Only a connection failure means the port is free: -1004 gives `none`, while a time-out
    // (-1001), an HTTP error or an unreadable health body counts as another service.
    co_return isConnectionFailure(error) ? ExistingSidecarProbe::none()
                                         : ExistingSidecarProbe::occupiedByOtherService();
  }
  // Read afresh, since the member may have been replaced while the health check was awaited.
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
    // The match is exact, including case. `health` is sure to hold a value here, because the
    // failed check returned earlier. A manifest that does not decode falls through to the last
    // line, like one with another name.
    if (manifest.service == QLatin1String("Ondara"))
      co_return ExistingSidecarProbe::ondara(*health);
  } catch (const codec::DecodeError&) {
  }
  co_return ExistingSidecarProbe::occupiedByOtherService();
}

}  // namespace ondara::core
