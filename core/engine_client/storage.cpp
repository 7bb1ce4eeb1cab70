// The client's storage operations.
#include "core/api/storage_records.hpp"
#include "core/engine_client/catalog_operations.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using client::detail::catalogJSONRequest;
using client::detail::catalogOperation;
using client::detail::catalogRequest;

// `T` appears only in the return type, so each caller has to name it. The same `name` picks both
// the catalog request and the failure text, which keeps the two in step. This is a plain function,
// not a coroutine: the request is built before the task is returned, so `baseURL` need not outlive
// the call.
template <class T>
QCoro::Task<T> plain(std::shared_ptr<Session> session, const char* name, const QUrl& baseURL,
                     const char* path) {
  return client::exchangeDecoded<T>(std::move(session),
                                    catalogRequest(name, baseURL, QString::fromLatin1(path)),
                                    catalogOperation(name).failure);
}

// Works as `plain` does, with a JSON body added. `body` may be a temporary of the caller, because
// it is put into the request before this function returns.
template <class T>
QCoro::Task<T> post(std::shared_ptr<Session> session, const char* name, const QUrl& baseURL,
                    const char* path, const nlohmann::json& body) {
  return client::exchangeDecoded<T>(
      std::move(session), catalogJSONRequest(name, baseURL, QString::fromLatin1(path), body),
      catalogOperation(name).failure);
}

// {"retention_days": N}, or {} without a number of days.
nlohmann::json purgeBody(const std::optional<qint64>& retentionDays) {
  // No value and zero are different requests: an empty optional leaves the key out, while 0 is
  // sent as {"retention_days": 0}.
  return codec::ObjectWriter().setOptional("retention_days", retentionDays).take();
}

}  // namespace

// Passing `session_` copies the shared pointer, so the exchange stays with the session that was
// current at the call, even if `resetSession` replaces the member while it runs.
QCoro::Task<StorageSummaryResponse> URLSessionSidecarHTTPClient::fetchStorageSummary(QUrl baseURL) {
  return plain<StorageSummaryResponse>(session_, "fetchStorageSummary", baseURL,
                                       "v1/storage/summary");
}

QCoro::Task<DiskKeepRulesResponse> URLSessionSidecarHTTPClient::fetchDiskKeepRules(QUrl baseURL) {
  return plain<DiskKeepRulesResponse>(session_, "fetchDiskKeepRules", baseURL,
                                      "v1/storage/retention-policy");
}

// Reads from the same path that `updateSpeechDefaults` posts to, and both decode the same response
// type. Here the operation name and the missing body are what tell the two apart, so the name must
// match its catalog entry.
QCoro::Task<SpeechDefaultsResponse> URLSessionSidecarHTTPClient::fetchSpeechDefaults(QUrl baseURL) {
  return plain<SpeechDefaultsResponse>(session_, "fetchSpeechDefaults", baseURL,
                                       "v1/settings/speech-generation");
}

// Unpacks the request and hands its fields to the overload below, so the body and the path are
// settled in one place. The first two arguments are both `qint64`: swapping them would still
// compile.
QCoro::Task<SpeechDefaultsResponse> URLSessionSidecarHTTPClient::updateSpeechDefaults(
    QUrl baseURL, SpeechDefaultsUpdateRequest request) {
  return updateSpeechDefaults(std::move(baseURL), request.autoSegmentMaxChunkCharacters,
                              request.autoSegmentCrossfadeMilliseconds,
                              request.autoSegmentNormalizeAudio);
}

QCoro::Task<SpeechDefaultsResponse> URLSessionSidecarHTTPClient::updateSpeechDefaults(
    QUrl baseURL, qint64 autoSegmentMaxChunkCharacters, qint64 autoSegmentCrossfadeMilliseconds,
    bool autoSegmentNormalizeAudio) {
  // The braces fill the fields by position, so this order must follow the one
  // `SpeechDefaultsUpdateRequest` expects. Going through the struct leaves the JSON key names to
  // its `toJson`.
  const SpeechDefaultsUpdateRequest request{autoSegmentMaxChunkCharacters,
                                            autoSegmentCrossfadeMilliseconds,
                                            autoSegmentNormalizeAudio};
  return post<SpeechDefaultsResponse>(session_, "updateSpeechDefaults", baseURL,
                                      "v1/settings/speech-generation", request.toJson());
}

// Forwards the single flag to the `bool` overload, which does the sending.
QCoro::Task<StorageHistoryRulesResponse> URLSessionSidecarHTTPClient::updateStorageHistoryRules(
    QUrl baseURL, StorageHistoryRulesUpdateRequest request) {
  return updateStorageHistoryRules(std::move(baseURL), request.includeExternalRequests);
}

QCoro::Task<StorageHistoryRulesResponse> URLSessionSidecarHTTPClient::updateStorageHistoryRules(
    QUrl baseURL, bool includeExternalRequests) {
  const StorageHistoryRulesUpdateRequest request{includeExternalRequests};
  return post<StorageHistoryRulesResponse>(session_, "updateStorageHistoryRules", baseURL,
                                           "v1/storage/history-policy", request.toJson());
}

// Forwards to the overload below with the audit days first and the history days second.
QCoro::Task<DiskKeepRulesResponse> URLSessionSidecarHTTPClient::updateDiskKeepRules(
    QUrl baseURL, DiskKeepRulesUpdateRequest request) {
  return updateDiskKeepRules(std::move(baseURL), request.auditRetentionDays,
                             request.historyRetentionDays);
}

// Both periods travel in each update, so changing one means passing the current value of the
// other. The order matters: (30, 90) asks for 30 days of audit data and 90 days of history.
QCoro::Task<DiskKeepRulesResponse> URLSessionSidecarHTTPClient::updateDiskKeepRules(
    QUrl baseURL, qint64 auditRetentionDays, qint64 historyRetentionDays) {
  const DiskKeepRulesUpdateRequest request{auditRetentionDays, historyRetentionDays};
  return post<DiskKeepRulesResponse>(session_, "updateDiskKeepRules", baseURL,
                                     "v1/storage/retention-policy", request.toJson());
}

// The request carries no filter or body, so the caller cannot narrow here what is cleared.
QCoro::Task<LocalDataClearResponse> URLSessionSidecarHTTPClient::clearLocalGeneratedData(
    QUrl baseURL) {
  return plain<LocalDataClearResponse>(session_, "clearLocalGeneratedData", baseURL,
                                       "v1/storage/local-data/clear");
}

QCoro::Task<StorageTemporaryClearResponse> URLSessionSidecarHTTPClient::clearTemporaryStorage(
    QUrl baseURL) {
  return plain<StorageTemporaryClearResponse>(session_, "clearTemporaryStorage", baseURL,
                                              "v1/storage/temporary/clear");
}

QCoro::Task<StorageUnreferencedArtifactsClearResponse>
URLSessionSidecarHTTPClient::clearUnreferencedArtifacts(QUrl baseURL) {
  return plain<StorageUnreferencedArtifactsClearResponse>(
      session_, "clearUnreferencedArtifacts", baseURL, "v1/storage/unreferenced-artifacts/clear");
}

// With 30 the body is {"retention_days": 30}; without a value it is {}, and the period is left to
// the engine.
QCoro::Task<AuditPurgeResponse> URLSessionSidecarHTTPClient::purgeAuditLogs(
    QUrl baseURL, std::optional<qint64> retentionDays) {
  return post<AuditPurgeResponse>(session_, "purgeAuditLogs", baseURL, "v1/audit/purge",
                                  purgeBody(retentionDays));
}

// Builds its body as `purgeAuditLogs` does, but has its own path and operation name, so a failure
// is reported as one of the history purge.
QCoro::Task<HistoryPurgeResponse> URLSessionSidecarHTTPClient::purgeHistory(
    QUrl baseURL, std::optional<qint64> retentionDays) {
  return post<HistoryPurgeResponse>(session_, "purgeHistory", baseURL, "v1/history/purge",
                                    purgeBody(retentionDays));
}

// Uses `plain` because, unlike the two purges above, it has no retention period to send.
QCoro::Task<StaleJobsPurgeResponse> URLSessionSidecarHTTPClient::purgeStaleJobRecords(
    QUrl baseURL) {
  return plain<StaleJobsPurgeResponse>(session_, "purgeStaleJobRecords", baseURL,
                                       "v1/storage/stale-jobs/purge");
}

}  // namespace ondara::core
