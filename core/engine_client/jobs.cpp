// The client's jobs operations.
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/speech_wire.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace client::detail {

// Asks the engine for the state of one job, or asks it to cancel that job, and returns the decoded
// JobResponse. The builders fix the verb, path and time-out, and the client methods add the
// failure texts and send through the current session.
HTTPRequest jobStatusRequest(const QUrl& baseURL, const QString& jobID) {
  return makeRequest(baseURL, "GET", QStringLiteral("v1/jobs/") + pathText(jobID),
                     std::chrono::seconds(30));
}

HTTPRequest jobCancelRequest(const QUrl& baseURL, const QString& jobID) {
  return makeRequest(baseURL, "POST",
                     QStringLiteral("v1/jobs/") + pathText(jobID) + QStringLiteral("/cancel"),
                     std::chrono::seconds(10));
}

}  // namespace client::detail

// Makes a single check and does not poll; repeating it is up to the caller. The token cancels only
// this check, not the job.
QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::getJobStatus(QUrl baseURL, QString jobID,
                                                                   CancelToken cancel) {
  auto task = client::exchangeDecoded<JobResponse>(
      session_, client::detail::jobStatusRequest(baseURL, jobID),
      {QStringLiteral("job_status_failed"),
       QStringLiteral("Ondara could not check the job status."),
       QStringLiteral("Job status check returned a non-HTTP response.")},
      std::move(cancel));
  co_return co_await std::move(task);
}

QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::cancelJob(QUrl baseURL, QString jobID) {
  auto task = client::exchange(
      session_, client::detail::jobCancelRequest(baseURL, jobID),
      {QStringLiteral("job_cancel_failed"), QStringLiteral("Ondara could not cancel the job."),
       QStringLiteral("Job cancel returned a non-HTTP response.")});
  client::Answer answer = co_await std::move(task);
  // The body is decoded on its own, so the request ID, which the exchange returns separately, has
  // to be attached afterwards.
  co_return codec::decodeDocument<JobResponse>(answer.response.body)
      .withRequestID(answer.requestID);
}

}  // namespace ondara::core
