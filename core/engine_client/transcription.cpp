// The client's transcription operations: the media travels as the raw request body, the model
// and options as query items.
#include "core/api/media_type.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/engine_client/transcription_requests.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/text/optional_text.hpp"

namespace ondara::core {
namespace client::detail {
namespace {

using namespace std::chrono_literals;

const QString kRestartApp = QStringLiteral("Restart the app and try again.");

// Shared by the check before the upload, a failed remote fetch and a file lost while sending, so
// callers meet one error code for all three. It returns the error; the caller throws it.
SidecarUserError mediaReadFailure() {
  return SidecarUserError(QStringLiteral("file_read_failed"),
                          QStringLiteral("Ondara could not read the selected media file."),
                          QStringLiteral("Check that the media file exists and is accessible."),
                          std::nullopt);
}

}  // namespace

// The route changes two things: a job asks for "json" whatever `responseFormat` says, and it
// leaves out the history flag. With a `responseFormat` of "srt", the synchronous route sends
// response_format=srt and the job route response_format=json.
QueryItems transcriptionQuery(const TranscriptionRequest& request, TranscriptionRoute route) {
  bool sync = route == TranscriptionRoute::synchronous;
  QueryItems items{
      {QStringLiteral("model"), request.modelID},
      {QStringLiteral("response_format"), sync ? request.responseFormat : QStringLiteral("json")},
      {QStringLiteral("timestamp_granularity"), request.timestampGranularity}};
  // The dereference relies on `hasText` being false for an empty optional.
  if (text::hasText(request.modelRef)) {
    items.append({QStringLiteral("model_ref"), *request.modelRef});
  }
  if (text::hasText(request.language)) {
    items.append({QStringLiteral("language"), *request.language});
  }
  // Sent only to turn artifacts off; when they are wanted, the item is simply absent.
  if (!request.includeArtifacts) {
    items.append({QStringLiteral("include_artifacts"), QStringLiteral("false")});
  }
  if (sync && request.skipHistory) {
    items.append({QStringLiteral("skip_history"), QStringLiteral("true")});
  }
  return items;
}

HTTPRequest transcriptionUploadRequest(const QUrl& baseURL, const TranscriptionRequest& request,
                                       TranscriptionRoute route) {
  bool sync = route == TranscriptionRoute::synchronous;
  // The synchronous call waits up to 120 s because the transcript comes back in its answer. A job
  // submission gets 10 s, as it waits only for the job to be created.
  HTTPRequest upload =
      makeRequest(baseURL, "POST",
                  sync ? QStringLiteral("v1/audio/transcriptions")
                       : QStringLiteral("v1/jobs/audio/transcriptions"),
                  sync ? std::chrono::milliseconds(120s) : std::chrono::milliseconds(10s),
                  transcriptionQuery(request, route));
  // Checked before any media is touched, so a bad engine address fails without a file check or a
  // remote fetch.
  if (!upload.url.isValid()) {
    throw SidecarUserError(QStringLiteral("invalid_url"),
                           QStringLiteral("Could not build the transcription request URL."),
                           kRestartApp, std::nullopt);
  }
  upload.headers.append({"Content-Type", mediaTypeForFile(request.mediaURL).toUtf8()});
  // Base64 keeps the header plain ASCII whatever characters the path holds: "/a.wav" becomes
  // "L2Eud2F2". For remote media, `path()` leaves out the scheme, host and query.
  upload.headers.append({"X-Ondara-Source-Path-B64", request.mediaURL.path().toUtf8().toBase64()});
  return upload;
}

// `upload` is held by reference across a suspension, so the caller must keep it alive until the
// task ends. On success exactly one of `bodyFile` and `body` has been set here.
QCoro::Task<void> attachTranscriptionMedia(HTTPRequest& upload, QUrl mediaURL) {
  if (mediaURL.isLocalFile()) {
    // Platform limit: Linux has no security-scoped file access to begin or end; the file is read
    // with the user's own permissions.
    if (!isReadableRegularFile(mediaURL)) throw mediaReadFailure();
    // Only the path is stored; the contents are read while sending, so the file can still vanish
    // after the check above.
    upload.bodyFile = mediaURL.toLocalFile();
    co_return;
  }
  QByteArray fetched;
  try {
    // Remote media is held in memory as a whole before the upload starts, with its own 60 s limit
    // apart from the upload's time-out.
    fetched = co_await fetchRemoteMedia(std::move(mediaURL), upload.engineBaseURL, 60s);
  } catch (const URLError& error) {
    // The bare `throw` passes a cancellation on unchanged, so it is not shown as a broken file.
    // Other URL errors, such as a time-out (-1001), become "file_read_failed"; exceptions of other
    // types are not caught.
    if (error.code() == URLError::cancelled) throw;
    throw mediaReadFailure();
  }
  upload.body = std::move(fetched);
}

}  // namespace client::detail

namespace {

using client::detail::TranscriptionRoute;

client::Failure transcriptionFailure(TranscriptionRoute route) {
  if (route == TranscriptionRoute::synchronous) {
    return {QStringLiteral("transcription_failed"),
            QStringLiteral("Ondara could not transcribe the selected media."),
            QStringLiteral("Transcription returned a non-HTTP response.")};
  }
  return {QStringLiteral("transcription_job_failed"),
          QStringLiteral("Ondara could not create the transcription job."),
          QStringLiteral("Transcription job returned a non-HTTP response.")};
}

// `request` and `upload` both live in this coroutine's frame, which keeps the reference given to
// `attachTranscriptionMedia` valid while it is suspended.
QCoro::Task<client::Answer> uploadTranscription(std::shared_ptr<Session> session, QUrl baseURL,
                                                TranscriptionRequest request,
                                                TranscriptionRoute route) {
  // Must come first, because attaching the media reads `engineBaseURL` from this request.
  HTTPRequest upload = client::detail::transcriptionUploadRequest(baseURL, request, route);
  co_await client::detail::attachTranscriptionMedia(upload, request.mediaURL);
  try {
    QCoro::Task<client::Answer> sending =
        client::exchange(std::move(session), std::move(upload), transcriptionFailure(route));
    co_return co_await std::move(sending);
  } catch (const UploadFileUnreadable&) {
    // The file went away or lost its permission after the check above.
    throw client::detail::mediaReadFailure();
  }
}

}  // namespace

// Returns the body undecoded, so it serves whatever format the request named.
QCoro::Task<TranscriptExport> URLSessionSidecarHTTPClient::exportTranscript(
    QUrl baseURL, TranscriptionRequest request) {
  // Taken before the request is moved away in the next statement, after which `responseFormat`
  // could no longer be relied on.
  QString extension = transcriptFileExtension(request.responseFormat);
  client::Answer answer = co_await uploadTranscription(
      session_, std::move(baseURL), std::move(request), TranscriptionRoute::synchronous);
  TranscriptExport transcript;
  transcript.mediaType = answer.response.header("X-Ondara-Artifact-Media-Type");
  transcript.artifact = client::artifactSnapshotFromHeaders(answer.response);
  transcript.data = std::move(answer.response.body);
  transcript.fileExtension = std::move(extension);
  transcript.requestID = std::move(answer.requestID);
  co_return transcript;
}

// Builds on `exportTranscript` and then decodes its bytes. The format is passed on as given, so
// the request must name one whose body decodes as a `TranscriptResponse`; otherwise decoding
// throws.
QCoro::Task<TranscriptResult> URLSessionSidecarHTTPClient::transcribeAudio(
    QUrl baseURL, TranscriptionRequest request) {
  // Copied now because the request is moved on the next line and the result still needs its
  // source.
  QUrl mediaURL = request.mediaURL;
  TranscriptExport transcript = co_await exportTranscript(std::move(baseURL), std::move(request));
  auto response = codec::decodeDocument<TranscriptResponse>(transcript.data);
  co_return makeTranscriptResult(response, transcript.artifact, transcript.requestID,
                                 std::move(mediaURL));
}

QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitTranscriptionJob(
    QUrl baseURL, TranscriptionRequest request) {
  client::Answer answer = co_await uploadTranscription(session_, std::move(baseURL),
                                                       std::move(request), TranscriptionRoute::job);
  auto job = codec::decodeDocument<JobResponse>(answer.response.body);
  // Decoding sees just the body, so the request ID from the exchange is added separately.
  co_return job.withRequestID(answer.requestID);
}

}  // namespace ondara::core
