// The client's downloads operations.
#include "core/api/model_catalog.hpp"
#include "core/engine_client/catalog_operations.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using client::detail::catalogJSONRequest;
using client::detail::catalogOperation;
using client::detail::catalogRequest;

// The name must be the one the request was built with, or a failure would be reported with another
// operation's texts. This is no coroutine: it returns the task of the exchange, and an unknown
// name throws from the call itself instead of from the awaited task. The failure is copied out of
// the shared table, and no cancel token is passed.
template <class T>
QCoro::Task<T> runCatalogOperation(std::shared_ptr<Session> session, const char* name,
                                   HTTPRequest request) {
  return client::exchangeDecoded<T>(std::move(session), std::move(request),
                                    catalogOperation(name).failure);
}

// Pause, resume or cancel one download job.
QCoro::Task<ModelDownloadResponse> controlDownload(std::shared_ptr<Session> session,
                                                   const QUrl& baseURL, const QString& jobID,
                                                   const char* action) {
  // The ID "a%2Fb" with "pause" gives v1/jobs/models/download/a%252Fb/pause, so the percent sign
  // in the ID stays text.
  const QString path = QStringLiteral("v1/jobs/models/download/") + client::pathText(jobID) +
                       QLatin1Char('/') + QLatin1String(action);
  // Path and request are complete before the task is returned, so the references and the action
  // pointer need not outlive this call. All three actions share one table row, hence one time-out
  // and one failure message.
  return runCatalogOperation<ModelDownloadResponse>(
      std::move(session), "controlModelDownloadJob",
      catalogRequest("controlModelDownloadJob", baseURL, path));
}

}  // namespace

QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitModelDownloadJob(
    QUrl baseURL, QString modelID, std::optional<QString> modelRef) {
  nlohmann::json body =
      codec::ObjectWriter().set("model", modelID).setOrNull("model_ref", modelRef).take();
  // The name is given twice because it is looked up twice: once for method and time-out, once for
  // the failure texts. Both must stay equal.
  return runCatalogOperation<JobResponse>(
      session_, "submitModelDownloadJob",
      catalogJSONRequest("submitModelDownloadJob", baseURL,
                         QStringLiteral("v1/jobs/models/download"), body));
}

// Posts to the same path that fetchRuntimeInstallJobs reads; only the method from the table tells
// the two apart.
QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitRuntimeInstallJob(
    QUrl baseURL, QString capabilityID) {
  nlohmann::json body = codec::ObjectWriter().set("capability_id", capabilityID).take();
  return runCatalogOperation<JobResponse>(
      session_, "submitRuntimeInstallJob",
      catalogJSONRequest("submitRuntimeInstallJob", baseURL,
                         QStringLiteral("v1/jobs/runtime/install"), body));
}

// A coroutine, unlike its neighbours, because it has to wait for the decoded answer before it can
// take the list out.
QCoro::Task<QList<JobResponse>> URLSessionSidecarHTTPClient::fetchRuntimeInstallJobs(QUrl baseURL) {
  HTTPRequest request =
      catalogRequest("fetchRuntimeInstallJobs", baseURL, QStringLiteral("v1/jobs/runtime/install"));
  RuntimeInstallJobsResponse jobs = co_await runCatalogOperation<RuntimeInstallJobsResponse>(
      session_, "fetchRuntimeInstallJobs", std::move(request));
  // A member of a local is not moved implicitly on co_return; without std::move the list would be
  // copied.
  co_return std::move(jobs.data);
}

QCoro::Task<ModelDownloadResponse> URLSessionSidecarHTTPClient::pauseModelDownloadJob(
    QUrl baseURL, QString jobID) {
  return controlDownload(session_, baseURL, jobID, "pause");
}

QCoro::Task<ModelDownloadResponse> URLSessionSidecarHTTPClient::resumeModelDownloadJob(
    QUrl baseURL, QString jobID) {
  return controlDownload(session_, baseURL, jobID, "resume");
}

QCoro::Task<ModelDownloadResponse> URLSessionSidecarHTTPClient::cancelModelDownloadJob(
    QUrl baseURL, QString jobID) {
  return controlDownload(session_, baseURL, jobID, "cancel");
}

// The model reference travels in the JSON body, so it needs no pathText.
QCoro::Task<ModelDownloadCacheClearResponse> URLSessionSidecarHTTPClient::clearModelDownloadCache(
    QUrl baseURL, QString modelRef) {
  nlohmann::json body = codec::ObjectWriter().set("model_ref", modelRef).take();
  return runCatalogOperation<ModelDownloadCacheClearResponse>(
      session_, "clearModelDownloadCache",
      catalogJSONRequest("clearModelDownloadCache", baseURL,
                         QStringLiteral("v1/models/download/cache/clear"), body));
}

// Sends neither body nor job ID, so the request itself does not say which downloads are cleared.
QCoro::Task<ModelDownloadCompletedClearResponse>
URLSessionSidecarHTTPClient::clearCompletedModelDownloads(QUrl baseURL) {
  return runCatalogOperation<ModelDownloadCompletedClearResponse>(
      session_, "clearCompletedModelDownloads",
      catalogRequest("clearCompletedModelDownloads", baseURL,
                     QStringLiteral("v1/models/download/completed/clear")));
}

}  // namespace ondara::core
