// The client's downloads operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitModelDownloadJob(
    QUrl, QString, std::optional<QString>))
ONDARA_UNAVAILABLE(
    QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitRuntimeInstallJob(QUrl, QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<QList<JobResponse>> URLSessionSidecarHTTPClient::fetchRuntimeInstallJobs(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<ModelDownloadResponse> URLSessionSidecarHTTPClient::pauseModelDownloadJob(QUrl,
                                                                                          QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<ModelDownloadResponse> URLSessionSidecarHTTPClient::resumeModelDownloadJob(QUrl,
                                                                                           QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<ModelDownloadResponse> URLSessionSidecarHTTPClient::cancelModelDownloadJob(QUrl,
                                                                                           QString))
ONDARA_UNAVAILABLE(QCoro::Task<ModelDownloadCacheClearResponse>
                       URLSessionSidecarHTTPClient::clearModelDownloadCache(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<ModelDownloadCompletedClearResponse>
                       URLSessionSidecarHTTPClient::clearCompletedModelDownloads(QUrl))

}  // namespace ondara::core
