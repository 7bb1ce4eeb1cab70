// The client's storage operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(
    QCoro::Task<StorageSummaryResponse> URLSessionSidecarHTTPClient::fetchStorageSummary(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<DiskKeepRulesResponse> URLSessionSidecarHTTPClient::fetchDiskKeepRules(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<SpeechDefaultsResponse> URLSessionSidecarHTTPClient::fetchSpeechDefaults(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<SpeechDefaultsResponse> URLSessionSidecarHTTPClient::updateSpeechDefaults(
        QUrl, qint64, qint64, bool))
ONDARA_UNAVAILABLE(QCoro::Task<StorageHistoryRulesResponse>
                       URLSessionSidecarHTTPClient::updateStorageHistoryRules(QUrl, bool))
ONDARA_UNAVAILABLE(QCoro::Task<DiskKeepRulesResponse>
                       URLSessionSidecarHTTPClient::updateDiskKeepRules(QUrl, qint64, qint64))
ONDARA_UNAVAILABLE(
    QCoro::Task<LocalDataClearResponse> URLSessionSidecarHTTPClient::clearLocalGeneratedData(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<StorageTemporaryClearResponse>
                       URLSessionSidecarHTTPClient::clearTemporaryStorage(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<StorageUnreferencedArtifactsClearResponse>
                       URLSessionSidecarHTTPClient::clearUnreferencedArtifacts(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<AuditPurgeResponse> URLSessionSidecarHTTPClient::purgeAuditLogs(
    QUrl, std::optional<qint64>))
ONDARA_UNAVAILABLE(QCoro::Task<HistoryPurgeResponse> URLSessionSidecarHTTPClient::purgeHistory(
    QUrl, std::optional<qint64>))
ONDARA_UNAVAILABLE(
    QCoro::Task<StaleJobsPurgeResponse> URLSessionSidecarHTTPClient::purgeStaleJobRecords(QUrl))

}  // namespace ondara::core
