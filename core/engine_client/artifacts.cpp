// The client's artifacts operations.
#include "core/api/artifacts.hpp"

#include "core/engine_client/catalog_operations.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using client::detail::catalogOperation;
using client::detail::catalogRequest;

// "v1/artifacts/" and the id percent-encoded for a path (slashes and the characters a path
// allows stay as they are).
QString artifactPath(const QString& artifactID) {
  return QStringLiteral("v1/artifacts/") +
         QString::fromLatin1(QUrl::toPercentEncoding(artifactID, "!$&'()*+,;=:@/"));
}

}  // namespace

QCoro::Task<PersistedArtifactDetail> URLSessionSidecarHTTPClient::fetchArtifact(
    QUrl baseURL, QString artifactID) {
  HTTPRequest request = catalogRequest("fetchArtifact", baseURL, artifactPath(artifactID));
  ArtifactDetailResponse detail = co_await client::exchangeDecoded<ArtifactDetailResponse>(
      session_, std::move(request), catalogOperation("fetchArtifact").failure);
  co_return PersistedArtifactDetail::from(detail);
}

QCoro::Task<void> URLSessionSidecarHTTPClient::deleteArtifact(QUrl baseURL, QString artifactID) {
  HTTPRequest request = catalogRequest("deleteArtifact", baseURL, artifactPath(artifactID));
  co_await client::exchange(session_, std::move(request),
                            catalogOperation("deleteArtifact").failure);
}

}  // namespace ondara::core
