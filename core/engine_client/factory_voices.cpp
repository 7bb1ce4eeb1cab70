// The client's factory voices operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<QList<FactoryVoiceStagingRecord>>
                       URLSessionSidecarHTTPClient::fetchFactoryVoiceStaging(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
                       URLSessionSidecarHTTPClient::createFactoryVoicePlan(QUrl, QList<QString>,
                                                                           qint64,
                                                                           std::optional<QString>))
ONDARA_UNAVAILABLE(QCoro::Task<FactoryVoiceStagingRecord>
                       URLSessionSidecarHTTPClient::createFactoryVoiceStagingRecord(
                           QUrl, FactoryVoiceCreateRequest))
ONDARA_UNAVAILABLE(QCoro::Task<FactoryVoiceStagingRecord>
                       URLSessionSidecarHTTPClient::updateFactoryVoiceStagingRecord(
                           QUrl, QString, FactoryVoiceUpdateRequest))
ONDARA_UNAVAILABLE(QCoro::Task<FactoryVoiceStagingRecord>
                       URLSessionSidecarHTTPClient::generateStockVoiceEncoding(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<FactoryVoiceStagingRecord>
                       URLSessionSidecarHTTPClient::approveFactoryVoice(QUrl, QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<FactoryVoiceStagingRecord> URLSessionSidecarHTTPClient::rejectFactoryVoice(QUrl,
                                                                                           QString))
ONDARA_UNAVAILABLE(QCoro::Task<FactoryVoiceStagingRecord>
                       URLSessionSidecarHTTPClient::deleteFactoryVoiceStagingRecord(QUrl, QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<QList<PresetVoiceInfo>> URLSessionSidecarHTTPClient::fetchPresetVoices(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<PresetSampleGenerationResult>
                       URLSessionSidecarHTTPClient::generatePresetVoiceSamples(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<PresetSampleTextResult> URLSessionSidecarHTTPClient::generatePresetSampleText(
        QUrl, QString, QString, QString, QString, QString, QString))
ONDARA_UNAVAILABLE(QCoro::Task<PresetTextBatchResult>
                       URLSessionSidecarHTTPClient::generatePresetSampleTextsBatch(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<PresetSampleEntry>
                       URLSessionSidecarHTTPClient::generatePresetVoiceAudioSingle(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<StockVoiceReleaseResult>
                       URLSessionSidecarHTTPClient::publishStockVoicePlanner(QUrl))

}  // namespace ondara::core
