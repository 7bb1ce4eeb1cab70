// The client's speech operations: the synchronous route and the two job submissions.
#include <QFileInfo>

#include "core/api/speech_segment_result.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/engine_client/speech_wire.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

constexpr auto kSpeechTimeout = 420s;
constexpr auto kSubmitTimeout = 30s;

const QString kCanceledCode = QStringLiteral("job_canceled");
const QString kUnknownCode = QStringLiteral("speech_job_submission_unknown");
const QString kCheckJobsSuggestion =
    QStringLiteral("Check Jobs and History before starting another generation.");
const QString kEngineRetrySuggestion =
    QStringLiteral("Check that the vezuv evezir is running, then retry.");

// The texts of one submission operation.
struct SubmissionTexts {
  QString fallbackCode;
  QString fallbackMessage;
  QString nonHTTPMessage;
  QString canceledMessage;
  std::optional<QString> canceledSuggestion;
  QString transportCode;
  QString transportMessage;
  QString unconfirmedMessage;
  QString unreadableMessage;
};

const SubmissionTexts& speechJobTexts() {
  static const SubmissionTexts texts{
      QStringLiteral("speech_job_failed"),
      QStringLiteral("Ondara could not create the speech job."),
      QStringLiteral(
          "The speech request returned an unexpected response; it may have been accepted."),
      QStringLiteral("The Ondara generation was canceled."),
      QStringLiteral("Start the task again when you are ready."),
      QStringLiteral("speech_job_transport_failed"),
      QStringLiteral("Ondara could not connect to the vezuv evezir to submit the speech job."),
      QStringLiteral(
          "Ondara could not confirm whether the vezuv evezir accepted the speech request."),
      QStringLiteral(
          "The vezuv evezir accepted the request but returned an unreadable job response."),
  };
  return texts;
}

const SubmissionTexts& segmentJobTexts() {
  static const SubmissionTexts texts{
      QStringLiteral("speech_segments_failed"),
      QStringLiteral("Ondara could not create the segmented speech job."),
      QStringLiteral(
          "The script request returned an unexpected response; it may have been accepted."),
      QStringLiteral("The script generation was canceled."),
      std::nullopt,
      QStringLiteral("speech_segments_transport_failed"),
      QStringLiteral("Ondara could not connect to the vezuv evezir."),
      QStringLiteral(
          "Ondara could not confirm whether the vezuv evezir accepted the script request."),
      QStringLiteral("The vezuv evezir accepted the script request but returned an unreadable job "
                     "response."),
  };
  return texts;
}

// The failure of a submission whose transfer failed with `code` (0: not a URL error).
SidecarUserError submissionTransportError(const SubmissionTexts& texts, int code) {
  switch (code) {
    case URLError::cancelled:
      return SidecarUserError(kCanceledCode, texts.canceledMessage, texts.canceledSuggestion,
                              std::nullopt);
    case URLError::cannotConnectToHost:
    case URLError::cannotFindHost:
    case URLError::dnsLookupFailed:
    case URLError::notConnectedToInternet:
      return SidecarUserError(texts.transportCode, texts.transportMessage, kEngineRetrySuggestion,
                              std::nullopt);
    default:
      return SidecarUserError(kUnknownCode, texts.unconfirmedMessage, kCheckJobsSuggestion,
                              std::nullopt);
  }
}

QCoro::Task<JobResponse> submitJob(std::shared_ptr<Session> session, HTTPRequest request,
                                   const SubmissionTexts& texts, CancelToken cancel) {
  HTTPResponse response;
  try {
    response = co_await session->send(std::move(request), cancel);
  } catch (const URLError& error) {
    throw submissionTransportError(texts, error.code());
  } catch (const TaskCancelled&) {
    throw submissionTransportError(texts, URLError::cancelled);
  } catch (const std::exception&) {
    throw submissionTransportError(texts, 0);
  }
  if (!response.isHTTP()) {
    throw SidecarUserError(kUnknownCode, texts.nonHTTPMessage, kCheckJobsSuggestion, std::nullopt);
  }
  const std::optional<QString> requestID = response.header("X-Request-ID");
  if (!response.isSuccess()) {
    throw parseStructuredError(response.body, texts.fallbackCode, texts.fallbackMessage, requestID);
  }
  try {
    co_return codec::decodeDocument<JobResponse>(response.body).withRequestID(requestID);
  } catch (const codec::DecodeError&) {
    throw SidecarUserError(kUnknownCode, texts.unreadableMessage, kCheckJobsSuggestion, requestID);
  }
}

RuntimeDiagnosticsLogger::Metadata requestMetadata(const SpeechGenerationRequest& request) {
  return {{QStringLiteral("model"), request.modelID},
          {QStringLiteral("model_ref"), request.modelRef.value_or(QStringLiteral("-"))},
          {QStringLiteral("voice"), request.voiceID}};
}

// The segments of the job that produced a synchronous answer: present when its result has two or
// more items; a failed or cancelled lookup gives none.
QCoro::Task<std::optional<SpeechSegmentResult>> fetchSpeechSegments(
    URLSessionSidecarHTTPClient& client, QUrl baseURL, QString jobID, CancelToken cancel) {
  try {
    auto lookup = client.getJobStatus(std::move(baseURL), std::move(jobID), std::move(cancel));
    JobResponse job = co_await std::move(lookup);
    if (!job.result || speechSegmentItemCount(*job.result) < 2) co_return std::nullopt;
    co_return makeSpeechSegmentResult(job.id, job.requestID, job.result);
  } catch (...) {
    co_return std::nullopt;
  }
}

// The audio file of a success answer: the artifact file when it exists here, else a temporary
// copy of the body.
QUrl speechAudioURL(const HTTPResponse& response) {
  const std::optional<QString> path = response.header("X-Ondara-Artifact-Path");
  if (path && !path->isEmpty() && QFileInfo(*path).isFile()) return QUrl::fromLocalFile(*path);
  const std::optional<QString> temporary =
      client::writeTemporaryAudio(response.body, QStringLiteral("speech-"), QStringLiteral(".wav"));
  if (!temporary) {
    throw SidecarUserError(
        QStringLiteral("speech_artifact_write_failed"),
        QStringLiteral("Ondara generated audio but could not store it locally."),
        QStringLiteral("Check disk permissions, then inspect logs in %1.").arg(logsFolder()),
        std::nullopt);
  }
  return QUrl::fromLocalFile(*temporary);
}

void requireSpeechSuccess(const HTTPResponse& response, const SpeechGenerationRequest& request) {
  if (!response.isHTTP()) {
    throw SidecarUserError(QStringLiteral("invalid_response"),
                           QStringLiteral("Speech generation returned a non-HTTP response."),
                           QStringLiteral("Restart the vezuv evezir and try again."), std::nullopt);
  }
  const std::optional<QString> requestID = response.header("X-Request-ID");
  if (!response.isSuccess()) {
    RuntimeDiagnosticsLogger::Metadata metadata = requestMetadata(request);
    metadata.insert(QStringLiteral("status_code"), QString::number(response.statusCode));
    metadata.insert(QStringLiteral("request_id"), requestID.value_or(QStringLiteral("-")));
    RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("speech.http.non_success"), metadata);
    throw parseStructuredError(response.body, QStringLiteral("speech_generation_failed"),
                               QStringLiteral("Ondara could not generate speech."), requestID);
  }
}

}  // namespace

namespace client::detail {

SidecarUserError submissionTransportFailure(SpeechSubmission submission, int urlErrorCode) {
  return submissionTransportError(
      submission == SpeechSubmission::speechJob ? speechJobTexts() : segmentJobTexts(),
      urlErrorCode);
}

HTTPRequest speechRequest(const QUrl& baseURL, const SpeechGenerationRequest& request) {
  return makeJSONRequest(baseURL, "POST", QStringLiteral("v1/audio/speech"), kSpeechTimeout,
                         SpeechRequestBody(request).toJson());
}

HTTPRequest speechJobRequest(const QUrl& baseURL, const SpeechGenerationRequest& request) {
  return makeJSONRequest(baseURL, "POST", QStringLiteral("v1/jobs/audio/speech"), kSubmitTimeout,
                         SpeechRequestBody(request).toJson());
}

HTTPRequest speechSegmentJobRequest(const QUrl& baseURL, const SpeechSegmentsRequest& request) {
  return makeJSONRequest(baseURL, "POST", QStringLiteral("v1/jobs/audio/speech-segments"),
                         kSubmitTimeout, SpeechSegmentRequestBody(request).toJson());
}

SidecarUserError speechTransportFailure(const SpeechGenerationRequest& request, int code,
                                        const QString& description) {
  if (code == URLError::cancelled) {
    return SidecarUserError(kCanceledCode, QStringLiteral("The Ondara generation was canceled."),
                            QStringLiteral("Start the task again when you are ready."),
                            std::nullopt);
  }
  const bool timedOut = code == URLError::timedOut;
  RuntimeDiagnosticsLogger::Metadata metadata = requestMetadata(request);
  metadata.insert(QStringLiteral("attempt"), QStringLiteral("1"));
  metadata.insert(QStringLiteral("timed_out"),
                  timedOut ? QStringLiteral("true") : QStringLiteral("false"));
  metadata.insert(QStringLiteral("timeout_seconds"), QString::number(kSpeechTimeout.count()));
  metadata.insert(QStringLiteral("error"), description);
  RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("speech.http.transport_failed"), metadata);
  const QString suggestion =
      timedOut ? QStringLiteral(
                     "The request timed out after %1 seconds. For slower local models, the "
                     "generation may still be finishing in the background. Check recent history "
                     "before retrying.")
                     .arg(kSpeechTimeout.count())
               : QStringLiteral(
                     "Check that the vezuv evezir is running, then inspect logs in %1. Last "
                     "error: %2.")
                     .arg(logsFolder(), description);
  return SidecarUserError(
      QStringLiteral("speech_transport_failed"),
      QStringLiteral("Ondara could not reach the vezuv evezir to generate speech."), suggestion,
      std::nullopt);
}

}  // namespace client::detail

QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::createSpeech(QUrl baseURL,
                                                                    SpeechGenerationRequest request,
                                                                    CancelToken cancel) {
  HTTPRequest httpRequest = client::detail::speechRequest(baseURL, request);
  const std::shared_ptr<Session> session = session_;
  HTTPResponse response;
  try {
    response = co_await session->send(std::move(httpRequest), cancel);
  } catch (const URLError& error) {
    throw client::detail::speechTransportFailure(request, error.code(),
                                                 QString::fromUtf8(error.what()));
  } catch (const TaskCancelled&) {
    throw client::detail::speechTransportFailure(request, URLError::cancelled, {});
  } catch (const std::exception& error) {
    throw client::detail::speechTransportFailure(request, 0, QString::fromUtf8(error.what()));
  }
  requireSpeechSuccess(response, request);

  QUrl audioURL = speechAudioURL(response);
  const std::optional<QString> speechJobID = response.header("X-Ondara-Originating-Job-ID");
  // The audio is finished and kept from here on: a cancellation aborts the job lookup and only
  // drops the segment list.
  std::optional<SpeechSegmentResult> speechSegments;
  if (speechJobID && !speechJobID->isEmpty() && !cancel.isCancelled()) {
    auto segments = fetchSpeechSegments(*this, baseURL, *speechJobID, cancel);
    speechSegments = co_await std::move(segments);
    if (cancel.isCancelled()) speechSegments.reset();
  }
  co_return SpeechResult(std::move(audioURL), response.header("X-Request-ID"),
                         response.header("X-Ondara-Model").value_or(request.modelID),
                         response.header("X-Ondara-Voice").value_or(request.voiceID), std::nullopt,
                         speechJobID, client::artifactSnapshotFromHeaders(response),
                         std::move(speechSegments));
}

QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitSpeechJob(
    QUrl baseURL, SpeechGenerationRequest request, CancelToken cancel) {
  HTTPRequest httpRequest = client::detail::speechJobRequest(baseURL, request);
  auto task = submitJob(session_, std::move(httpRequest), speechJobTexts(), std::move(cancel));
  co_return co_await std::move(task);
}

QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitSpeechSegmentJob(
    QUrl baseURL, SpeechSegmentsRequest request, CancelToken cancel) {
  HTTPRequest httpRequest = client::detail::speechSegmentJobRequest(baseURL, request);
  auto task = submitJob(session_, std::move(httpRequest), segmentJobTexts(), std::move(cancel));
  co_return co_await std::move(task);
}

}  // namespace ondara::core
