// The client's media edits operations.

#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Submits a media job; the answer's requestID is the header's, absent without one.
QCoro::Task<JobResponse> submitMediaJob(std::shared_ptr<Session> session, HTTPRequest request,
                                        client::Failure failure) {
  // The session, request and failure are moved into the exchange, so none of them may be read
  // after this line.
  auto exchange = client::exchange(std::move(session), std::move(request), std::move(failure));
  client::Answer answer = co_await exchange;
  // The body is decoded only once the exchange has returned normally; a failure leaves the
  // coroutine before this point.
  JobResponse job = codec::decodeDocument<JobResponse>(answer.response.body);
  co_return job.withRequestID(answer.requestID);
}

}  // namespace

// Runs in two awaited stages: the edits are encoded to bytes first, then the finished body goes
// out as a POST with a 120 s limit. The request is moved into the encoder and is gone afterwards.
QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitMediaApplyEditsJob(
    QUrl baseURL, MediaApplyEditsBody request) {
  QCoro::Task<QByteArray> encoding = client::encodeOffTask(std::move(request));
  QByteArray body = co_await encoding;
  HTTPRequest http = client::makeEncodedJSONRequest(
      baseURL, "POST", QStringLiteral("v1/jobs/media/apply-edits"), 120s, std::move(body));
  // The client's session pointer is read only here, after the encoding has finished, so the client
  // must still exist then. From here on submitMediaJob holds its own shared reference.
  auto job =
      submitMediaJob(session_, std::move(http),
                     client::latin1Failure("media_apply_edits_failed",
                                           "Ondara could not apply transcript edits to media.",
                                           "Media edit returned a non-HTTP response."));
  co_return co_await job;
}

// Takes the same path as submitMediaApplyEditsJob with another endpoint and failure texts; a
// change to the order of encoding and submission belongs in both.
QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitMediaRepairSynthesisJob(
    QUrl baseURL, MediaRepairSynthesisBody request) {
  QCoro::Task<QByteArray> encoding = client::encodeOffTask(std::move(request));
  QByteArray body = co_await encoding;
  HTTPRequest http = client::makeEncodedJSONRequest(
      baseURL, "POST", QStringLiteral("v1/jobs/media/repair-synthesis"), 120s, std::move(body));
  auto job = submitMediaJob(session_, std::move(http),
                            client::latin1Failure("media_repair_synthesis_failed",
                                                  "Ondara could not repair the clip by synthesis.",
                                                  "Media repair returned a non-HTTP response."));
  co_return co_await job;
}

}  // namespace ondara::core
