// The client's transcript edit draft operations.
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Fetch, save and delete use this one path per job and differ by method: GET, PUT and DELETE.
QString draftPath(const QString& jobID) {
  return QStringLiteral("v1/transcription-drafts/") + client::pathText(jobID);
}

}  // namespace

QCoro::Task<std::optional<TranscriptionDraftResponse>>
URLSessionSidecarHTTPClient::fetchTranscriptionEditDraft(QUrl baseURL,
                                                         TranscriptionDraftFetchRequest request) {
  HTTPRequest http = client::makeRequest(baseURL, "GET", draftPath(request.jobID), 15s);
  client::Failure failure{
      QStringLiteral("transcription_draft_fetch_failed"),
      QStringLiteral("Ondara could not load the saved transcript edits."),
      QStringLiteral("Transcription draft lookup returned a non-HTTP response.")};
  // Declared outside the try so that the answer outlives it, and left empty when the draft does
  // not exist.
  std::optional<client::Answer> answer;
  try {
    answer = co_await client::exchange(session_, std::move(http), std::move(failure));
  } catch (const SidecarUserError& error) {
    // Only this code means "no draft" and becomes nullopt. A failed answer without an envelope
    // carries the fallback code transcription_draft_fetch_failed instead and is thrown on, so a
    // broken lookup is not mistaken for an absent draft.
    if (error.code != QLatin1String("draft_not_found")) throw;
  }
  if (!answer) co_return std::nullopt;
  co_return codec::decodeDocument<TranscriptionDraftResponse>(answer->response.body);
}

QCoro::Task<TranscriptionDraftSaveResponse> URLSessionSidecarHTTPClient::saveTranscriptionEditDraft(
    QUrl baseURL, TranscriptionDraftSaveRequest request) {
  // Only the payload is moved out of the request; jobID is untouched and still needed for the path
  // in the next statement.
  TranscriptionDraftSaveBody body{request.expectedRevision, 1, std::move(request.payload)};
  // encoded() already yields the JSON bytes, so the variant that takes finished bytes is used and
  // nothing is encoded twice.
  HTTPRequest http =
      client::makeEncodedJSONRequest(baseURL, "PUT", draftPath(request.jobID), 30s, body.encoded());
  auto task = client::exchangeDecoded<TranscriptionDraftSaveResponse>(
      session_, std::move(http),
      {QStringLiteral("transcription_draft_save_failed"),
       QStringLiteral("Ondara could not save the transcript edits."),
       QStringLiteral("Transcription draft save returned a non-HTTP response.")});
  co_return co_await std::move(task);
}

// Unlike the fetch, this does not catch draft_not_found: deleting an absent draft throws if the
// engine answers with that code.
QCoro::Task<TranscriptionDraftDeleteResponse>
URLSessionSidecarHTTPClient::deleteTranscriptionEditDraft(QUrl baseURL,
                                                          TranscriptionDraftDeleteRequest request) {
  HTTPRequest http = client::makeRequest(baseURL, "DELETE", draftPath(request.jobID), 15s);
  auto task = client::exchangeDecoded<TranscriptionDraftDeleteResponse>(
      session_, std::move(http),
      {QStringLiteral("transcription_draft_delete_failed"),
       QStringLiteral("Ondara could not clear the saved transcript edits."),
       QStringLiteral("Transcription draft delete returned a non-HTTP response.")});
  co_return co_await std::move(task);
}

}  // namespace ondara::core
