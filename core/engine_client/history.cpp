// The client's history operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<SpeechHistoryPage> URLSessionSidecarHTTPClient::fetchSpeechHistory(
    QUrl, qint64, std::optional<QString>, std::optional<QString>))
ONDARA_UNAVAILABLE(QCoro::Task<SpeechHistoryPage> URLSessionSidecarHTTPClient::fetchSpeechHistory(
    QUrl, qint64, qint64, std::optional<QString>))
ONDARA_UNAVAILABLE(
    QCoro::Task<std::optional<SpeechHistoryEntry>>
        URLSessionSidecarHTTPClient::persistSpeechSegmentsHistory(QUrl, SpeechSegmentResult))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptionHistoryPage>
                       URLSessionSidecarHTTPClient::fetchTranscriptionHistory(QUrl, qint64, qint64))
ONDARA_UNAVAILABLE(QCoro::Task<QList<VoiceSwapHistoryEntry>>
                       URLSessionSidecarHTTPClient::fetchVoiceSwapHistory(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<void> URLSessionSidecarHTTPClient::deleteHistoryEntry(QUrl, QString,
                                                                                     QString))
ONDARA_UNAVAILABLE(QCoro::Task<void> URLSessionSidecarHTTPClient::clearHistory(QUrl, QString))

}  // namespace ondara::core
