// The client's voice library operations.
#include <QFileInfo>

#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Only the ID goes through pathText. Fixed parts such as "/preview" are appended to the result
// afterwards, so that their slash stays a path separator.
QString voicePath(const QString& voiceID) {
  return QStringLiteral("voices/") + client::pathText(voiceID);
}

// Reported as the model when an answer lacks the X-Ondara-Model header. Both preview operations
// share it through previewResult, the preview of a saved voice included.
const QString kDefaultPreviewModel = QStringLiteral("qwen3-tts-voice-design");

// The engine's own file when it exists on disk, else the body written to the temporary folder.
std::optional<QUrl> previewAudioURL(const HTTPResponse& response,
                                    const ArtifactSnapshot& artifact) {
  // The order of the tests matters: the optional is checked before it is read, and the disk is
  // asked last. When the engine's file is there, the answer's body is not written a second time.
  if (artifact.path && !artifact.path->isEmpty() && QFileInfo::exists(*artifact.path)) {
    return QUrl::fromLocalFile(*artifact.path);
  }
  // Reached when the headers name no path or one that does not exist here, so the audio in the
  // body becomes a temporary .wav file.
  std::optional<QString> written = client::writeTemporaryAudio(
      response.body, QStringLiteral("voice-preview-"), QStringLiteral(".wav"));
  // A failed write is passed on as an empty optional and not thrown, because the two callers
  // report it with different errors.
  if (!written) return std::nullopt;
  return QUrl::fromLocalFile(*written);
}

// Takes the artifact by value and moves it into the result, so callers must work out the audio URL
// from it before calling this.
SpeechResult previewResult(const client::Answer& answer, QUrl audioURL, QString voiceID,
                           ArtifactSnapshot artifact) {
  return SpeechResult(std::move(audioURL), answer.requestID,
                      answer.response.header("X-Ondara-Model").value_or(kDefaultPreviewModel),
                      std::move(voiceID), std::nullopt, std::nullopt, std::move(artifact),
                      std::nullopt);
}

// Shared by the design, clone and update operations. It takes everything by value because those
// callers return its task at once and their locals are gone while the exchange still runs.
QCoro::Task<VoiceAsset> saveVoice(std::shared_ptr<Session> session, HTTPRequest request,
                                  client::Failure failure) {
  // Clones and updates are decoded as VoiceDesignSaveResponse too, so all three routes must keep
  // answering in that shape. The failure stays in this coroutine's frame until the exchange is
  // over.
  auto task = client::exchangeDecoded<VoiceDesignSaveResponse>(std::move(session),
                                                               std::move(request), failure);
  VoiceDesignSaveResponse saved = co_await std::move(task);
  co_return VoiceAsset::fromSaved(saved);
}

}  // namespace

// Gives one asset per listed voice in the engine's order; an empty list is a valid result and not
// an error.
QCoro::Task<QList<VoiceAsset>> URLSessionSidecarHTTPClient::fetchVoices(QUrl baseURL,
                                                                        CancelToken cancel) {
  HTTPRequest request = client::makeRequest(baseURL, "GET", QStringLiteral("voices"), 10s);
  client::Failure failure{QStringLiteral("voice_list_failed"),
                          QStringLiteral("Could not load Ondara voices."),
                          QStringLiteral("Voice list returned a non-HTTP response.")};
  auto task = client::exchangeDecoded<VoicesResponse>(session_, std::move(request), failure,
                                                      std::move(cancel));
  VoicesResponse voices = co_await std::move(task);
  QList<VoiceAsset> assets;
  assets.reserve(voices.data.size());
  for (const auto& voice : voices.data) assets.push_back(VoiceAsset::fromListed(voice));
  co_return assets;
}

QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::previewVoiceAsset(QUrl baseURL,
                                                                         QString voiceID) {
  HTTPRequest request =
      client::makeRequest(baseURL, "POST", voicePath(voiceID) + QStringLiteral("/preview"), 180s);
  client::Failure failure{QStringLiteral("voice_preview_failed"),
                          QStringLiteral("Ondara could not preview this voice."),
                          QStringLiteral("Voice preview returned a non-HTTP response.")};
  // Declared outside the try block because the answer is needed after it; it stays empty only if a
  // URLError was caught.
  std::optional<client::Answer> answer;
  // Only URLError is absorbed here, to be replaced below by an error with advice for the user.
  // Exceptions of other types leave the operation unchanged.
  try {
    answer = co_await client::exchange(session_, std::move(request), failure);
  } catch (const URLError&) {
  }
  if (!answer) {
    throw SidecarUserError(
        QStringLiteral("voice_preview_transport_failed"),
        QStringLiteral("Ondara could not reach the vezuv evezir to preview this voice."),
        QStringLiteral("Check that the vezuv evezir is running, then try again."), std::nullopt);
  }
  ArtifactSnapshot artifact = client::artifactSnapshotFromHeaders(answer->response);
  // The artifact is only read here and must still be whole, as it is moved into the result at the
  // end.
  std::optional<QUrl> audioURL = previewAudioURL(answer->response, artifact);
  if (!audioURL) {
    throw SidecarUserError(
        QStringLiteral("voice_preview_artifact_write_failed"),
        QStringLiteral("Ondara generated preview audio but could not store it locally."),
        QStringLiteral("Check disk permissions, then try again."), std::nullopt);
  }
  // The voice named by the engine wins over the requested one: asked for "a" and answered with the
  // header "b", the result carries "b". Without the header it carries "a".
  QString voice = answer->response.header("X-Ondara-Voice").value_or(voiceID);
  co_return previewResult(*answer, std::move(*audioURL), std::move(voice), std::move(artifact));
}

QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::previewVoiceDesign(
    QUrl baseURL, VoiceDesignPreviewRequest request) {
  HTTPRequest http = client::makeJSONRequest(
      baseURL, "POST", QStringLiteral("voices/designs/preview"), 180s, request.toJson());
  client::Failure failure{QStringLiteral("voice_design_preview_failed"),
                          QStringLiteral("Ondara could not generate the designed voice sample."),
                          QStringLiteral("Voice Design preview returned a non-HTTP response.")};
  // There is no try block as in previewVoiceAsset, so a transport error reaches the caller as it
  // is.
  client::Answer answer = co_await client::exchange(session_, std::move(http), failure);
  ArtifactSnapshot artifact = client::artifactSnapshotFromHeaders(answer.response);
  std::optional<QUrl> audioURL = previewAudioURL(answer.response, artifact);
  if (!audioURL) {
    // The file write gives no error object of its own; this one stands in for it.
    throw std::runtime_error("could not store the designed voice sample in the temporary folder");
  }
  // The request carries no saved voice's ID, so the result gets this fixed text in its place. Code
  // that receives it must not use it to look up a voice.
  co_return previewResult(answer, std::move(*audioURL), QStringLiteral("designed-preview"),
                          std::move(artifact));
}

// A plain function and not a coroutine: the request is built and the session read during the call
// itself. An exception from building it therefore comes out of the call, not out of awaiting the
// task. The same holds for saveVoiceClone and updateVoice.
QCoro::Task<VoiceAsset> URLSessionSidecarHTTPClient::saveVoiceDesign(
    QUrl baseURL, VoiceDesignSaveRequest request) {
  HTTPRequest http = client::makeJSONRequest(baseURL, "POST", QStringLiteral("voices/designs"), 10s,
                                             request.toJson());
  return saveVoice(session_, std::move(http),
                   {QStringLiteral("voice_design_save_failed"),
                    QStringLiteral("Could not save the designed voice."),
                    QStringLiteral("Voice save returned a non-HTTP response.")});
}

QCoro::Task<VoiceAsset> URLSessionSidecarHTTPClient::saveVoiceClone(QUrl baseURL,
                                                                    VoiceCloneSaveRequest request) {
  HTTPRequest http = client::makeJSONRequest(baseURL, "POST", QStringLiteral("voices/clones"), 10s,
                                             request.toJson());
  return saveVoice(session_, std::move(http),
                   {QStringLiteral("voice_clone_save_failed"),
                    QStringLiteral("Could not save the cloned voice."),
                    QStringLiteral("Voice clone save returned a non-HTTP response.")});
}

QCoro::Task<VoiceAsset> URLSessionSidecarHTTPClient::updateVoice(QUrl baseURL, QString voiceID,
                                                                 VoiceAssetUpdateRequest request) {
  // The ID goes into the path and the changes into the JSON body, so the request record does not
  // decide which voice is changed.
  HTTPRequest http =
      client::makeJSONRequest(baseURL, "PATCH", voicePath(voiceID), 10s, request.toJson());
  return saveVoice(
      session_, std::move(http),
      {QStringLiteral("voice_update_failed"), QStringLiteral("Could not update the voice."),
       QStringLiteral("Voice update returned a non-HTTP response.")});
}

// Awaiting the task without an exception is the only sign of success, since the engine's answer is
// dropped.
QCoro::Task<void> URLSessionSidecarHTTPClient::deleteVoice(QUrl baseURL, QString voiceID) {
  HTTPRequest request = client::makeRequest(baseURL, "DELETE", voicePath(voiceID), 10s);
  client::Failure failure{QStringLiteral("voice_delete_failed"),
                          QStringLiteral("Could not delete the voice."),
                          QStringLiteral("Voice deletion returned a non-HTTP response.")};
  co_await client::exchange(session_, std::move(request), failure);
}

}  // namespace ondara::core
