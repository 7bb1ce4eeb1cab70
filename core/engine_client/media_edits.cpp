// The client's media edits operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitMediaApplyEditsJob(
    QUrl, MediaApplyEditsBody))
ONDARA_UNAVAILABLE(
    QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitMediaRepairSynthesisJob(
        QUrl, MediaRepairSynthesisBody))

}  // namespace ondara::core
