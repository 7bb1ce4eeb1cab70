// The client's voice conversion upload: the recording as the raw body, every choice as a query
// item.
#include <cmath>

#include "core/api/media_type.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_client/voice_conversion_requests.hpp"

namespace ondara::core {
namespace client::detail {
namespace {

using namespace std::chrono_literals;

SidecarUserError sourceReadFailure() {
  return SidecarUserError(
      QStringLiteral("file_read_failed"),
      QStringLiteral("Ondara could not read the source audio file for voice conversion."),
      QStringLiteral("Check that the source audio still exists and is accessible."), std::nullopt);
}

void appendWhenPresent(QueryItems& items, const char* name, const std::optional<QString>& value) {
  if (value && !value->isEmpty()) items.append({QString::fromLatin1(name), *value});
}

}  // namespace

QString speedText(double speed) {
  if (std::isnan(speed)) return QStringLiteral("nan");
  if (std::isinf(speed)) return speed > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  // The shortest digits that read back; the exponent form only below 0.0001 and above 2^54, as
  // the default decimal text of a double writes them (1000000 gives "1000000.0").
  const double magnitude = std::fabs(speed);
  const bool exponential = magnitude != 0 && (magnitude < 1e-4 || magnitude > 0x1.0p54);
  QString text = QString::number(speed, exponential ? 'e' : 'f', QLocale::FloatingPointShortest);
  if (exponential) return text;
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  if (std::signbit(speed) && !text.startsWith(QLatin1Char('-'))) text.prepend(QLatin1Char('-'));
  return text;
}

QueryItems voiceSwapQuery(const VoiceSwapUpload& u) {
  QueryItems items{{QStringLiteral("model"), u.modelID},
                   {QStringLiteral("voice"), u.voiceID},
                   {QStringLiteral("transcription_model"), u.transcriptionModelID},
                   {QStringLiteral("speed"), speedText(u.speed)}};
  appendWhenPresent(items, "model_ref", u.modelRef);
  appendWhenPresent(items, "conversion_model", u.conversionModelID);
  appendWhenPresent(items, "conversion_model_ref", u.conversionModelRef);
  appendWhenPresent(items, "voice_asset_id", u.voiceAssetID);
  appendWhenPresent(items, "transcription_language", u.transcriptionLanguage);
  appendWhenPresent(items, "speech_language", u.speechLanguage);
  items.append({QStringLiteral("source_display_name"), u.sourceDisplayName});
  return items;
}

HTTPRequest voiceSwapUploadRequest(const QUrl& baseURL, const VoiceSwapUpload& upload) {
  HTTPRequest request =
      makeRequest(baseURL, "POST", QStringLiteral("v1/jobs/audio/voice-conversion"), 180s,
                  voiceSwapQuery(upload));
  if (!request.url.isValid()) {
    throw SidecarUserError(QStringLiteral("invalid_url"),
                           QStringLiteral("Could not build the voice conversion request URL."),
                           QStringLiteral("Restart the app and try again."), std::nullopt);
  }
  request.headers.append({"Content-Type", mediaTypeForFile(upload.audioURL).toUtf8()});
  return request;
}

QCoro::Task<void> attachVoiceSwapSource(HTTPRequest& upload, QUrl audioURL, CancelToken cancel) {
  // A local recording is streamed from disk, not read whole into memory first: a fault fixed, as
  // a recording larger than the free memory would end the app on the allocation. It is checked
  // readable here, before anything is sent.
  // Platform limit: Linux has no security-scoped file access to begin or end.
  if (audioURL.isLocalFile()) {
    if (!isReadableRegularFile(audioURL)) throw sourceReadFailure();
    upload.bodyFile = audioURL.toLocalFile();
    co_return;
  }
  std::optional<QByteArray> fetched;
  try {
    fetched = co_await fetchRemoteMedia(std::move(audioURL), upload.engineBaseURL, 60s, cancel);
  } catch (const std::exception&) {
    // A cancelled read too: the recording could not be read.
  }
  if (!fetched) throw sourceReadFailure();
  upload.body = std::move(*fetched);
}

}  // namespace client::detail

QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitVoiceSwapJob(
    QUrl baseURL, QUrl audioURL, QString sourceDisplayName, QString modelID,
    std::optional<QString> modelRef, std::optional<QString> conversionModelID,
    std::optional<QString> conversionModelRef, QString voiceID, std::optional<QString> voiceAssetID,
    QString transcriptionModelID, std::optional<QString> transcriptionLanguage,
    std::optional<QString> speechLanguage, double speed, CancelToken cancel) {
  client::detail::VoiceSwapUpload upload{audioURL,
                                         sourceDisplayName,
                                         modelID,
                                         modelRef,
                                         conversionModelID,
                                         conversionModelRef,
                                         voiceID,
                                         voiceAssetID,
                                         transcriptionModelID,
                                         transcriptionLanguage,
                                         speechLanguage,
                                         speed};
  HTTPRequest request = client::detail::voiceSwapUploadRequest(baseURL, upload);
  co_await client::detail::attachVoiceSwapSource(request, audioURL, cancel);
  client::Failure failure{QStringLiteral("voice_swap_job_failed"),
                          QStringLiteral("Ondara could not create the voice conversion job."),
                          QStringLiteral("Voice conversion job returned a non-HTTP response.")};
  std::optional<client::Answer> answer;
  try {
    QCoro::Task<client::Answer> sending =
        client::exchange(session_, std::move(request), failure, std::move(cancel));
    answer = co_await std::move(sending);
  } catch (const UploadFileUnreadable&) {
    // The file went away or lost its permission after the check before.
    throw client::detail::sourceReadFailure();
  }
  auto job = codec::decodeDocument<JobResponse>(answer->response.body);
  co_return job.withRequestID(answer->requestID);
}

}  // namespace ondara::core
