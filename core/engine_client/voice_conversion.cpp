// The client's voice conversion operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitVoiceSwapJob(
    QUrl, QUrl, QString, QString, std::optional<QString>, std::optional<QString>,
    std::optional<QString>, QString, std::optional<QString>, QString, std::optional<QString>,
    std::optional<QString>, double))

}  // namespace ondara::core
