// The client's voices operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<QList<VoiceAsset>> URLSessionSidecarHTTPClient::fetchVoices(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::previewVoiceAsset(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::previewVoiceDesign(
    QUrl, VoiceDesignPreviewRequest))
ONDARA_UNAVAILABLE(QCoro::Task<VoiceAsset> URLSessionSidecarHTTPClient::saveVoiceDesign(
    QUrl, VoiceDesignSaveRequest))
ONDARA_UNAVAILABLE(QCoro::Task<VoiceAsset> URLSessionSidecarHTTPClient::saveVoiceClone(
    QUrl, VoiceCloneSaveRequest))
ONDARA_UNAVAILABLE(QCoro::Task<VoiceAsset> URLSessionSidecarHTTPClient::updateVoice(
    QUrl, QString, VoiceAssetUpdateRequest))
ONDARA_UNAVAILABLE(QCoro::Task<void> URLSessionSidecarHTTPClient::deleteVoice(QUrl, QString))

}  // namespace ondara::core
