// The client's audit operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<RequestAuditPage> URLSessionSidecarHTTPClient::fetchRequestAudits(
    QUrl, qint64, std::optional<QString>, std::optional<QString>, std::optional<QString>,
    std::optional<QString>, bool, std::optional<QString>, bool))
ONDARA_UNAVAILABLE(
    QCoro::Task<QList<QString>> URLSessionSidecarHTTPClient::fetchRequestAuditCallers(
        QUrl, std::optional<QString>, bool))
ONDARA_UNAVAILABLE(
    QCoro::Task<RequestAuditSummary> URLSessionSidecarHTTPClient::fetchRequestAuditSummary(
        QUrl, std::optional<QString>, std::optional<QString>, std::optional<QString>, bool,
        std::optional<QString>, bool))

}  // namespace ondara::core
