// The client's jobs operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::cancelJob(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::getJobStatus(QUrl,
                                                                                      QString))

}  // namespace ondara::core
