// The client's artifacts operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(
    QCoro::Task<PersistedArtifactDetail> URLSessionSidecarHTTPClient::fetchArtifact(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<void> URLSessionSidecarHTTPClient::deleteArtifact(QUrl, QString))

}  // namespace ondara::core
