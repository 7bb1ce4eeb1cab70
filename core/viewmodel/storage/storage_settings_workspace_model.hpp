#pragma once
// The storage and retention settings and the text-AI configuration; one part of the
// application view model (app_view_model.hpp).

#include "core/api/storage_records.hpp"
#include "core/api/textai_records.hpp"
#include "core/support/shared_promise.hpp"
#include "core/viewmodel/app_view_model_base.hpp"

namespace ondara::core {

class StorageSettingsWorkspaceModel : public virtual AppViewModelBase {
 public:
  // -- Storage maintenance (core/viewmodel/storage/storage_maintenance.cpp) --
  // Each engine call returns its answer, or none after a failure (published; nothing changes
  // locally). The purges with `silenceErrors` clear the shown message and suggestion again.
  QCoro::Task<std::optional<DiskKeepRulesResponse>> fetchDiskKeepRules();
  // Concurrent callers share one request and its answer.
  QCoro::Task<std::optional<StorageSummaryResponse>> fetchStorageSummary();
  QCoro::Task<std::optional<StorageHistoryRulesResponse>> updateStorageHistoryRules(
      bool includeExternalRequests);
  QCoro::Task<std::optional<DiskKeepRulesResponse>> updateDiskKeepRules(
      qint64 auditRetentionDays, qint64 historyRetentionDays);
  // Also the local caches, draft workspace and repair previews after the engine's clear.
  QCoro::Task<std::optional<StorageTemporaryClearResponse>> clearTemporaryStorage();
  QCoro::Task<std::optional<StorageUnreferencedArtifactsClearResponse>>
  clearUnreferencedArtifacts();
  // Then forgets the histories, the own voices and the current results locally.
  QCoro::Task<std::optional<LocalDataClearResponse>> clearLocalGeneratedData();
  QCoro::Task<std::optional<AuditPurgeResponse>> purgeAuditLogs(std::optional<qint64> retentionDays,
                                                                bool silenceErrors);
  QCoro::Task<std::optional<HistoryPurgeResponse>> purgeHistory(std::optional<qint64> retentionDays,
                                                                bool silenceErrors);
  QCoro::Task<std::optional<StaleJobsPurgeResponse>> purgeStaleJobRecords(bool silenceErrors);
  // Local clean-ups; links are removed as links, never followed.
  static void clearLocalURLCache();
  void clearSpeechScriptDraftWorkspaceFiles();
  static void clearTranscriptRepairPreviewFiles();
  static QString localURLCacheDirectory();
  static QString speechScriptDraftWorkspaceDirectory();

  // -- Retention (core/viewmodel/storage/storage_maintenance.cpp) --
  // Purges by the cached policy (nothing while its days are below 1 or it was never fetched);
  // a success with `recordTimestamp` stores the time as the last retention purge.
  QCoro::Task<std::optional<AuditPurgeResponse>> purgeExpiredAuditLogsUsingCurrentPolicy(
      bool silenceErrors, bool recordTimestamp);
  // Refreshes the operation history when jobs were deleted.
  QCoro::Task<std::optional<HistoryPurgeResponse>> purgeExpiredHistoryUsingCurrentPolicy(
      bool silenceErrors, bool recordTimestamp);
  QCoro::Task<void> applyAuditRetention(bool silenceErrors, bool recordTimestamp);
  QCoro::Task<void> applyHistoryRetention(bool silenceErrors, bool recordTimestamp);
  QCoro::Task<void> runStartupDiskJanitor(bool silenceErrors);
  QCoro::Task<void> runScheduledAuditRetentionIfDue(bool silenceErrors);
  bool isEngineReadyForScheduledRetention() const;

  // -- Text-AI configuration (core/viewmodel/storage/textai_config.cpp) --
  // The engine's text-AI configuration; with `updateSelection` the local variant follows it.
  QCoro::Task<std::optional<TextAIPrefsResponse>> fetchTextaiPrefs(bool updateSelection,
                                                                   bool revealSecrets);
  QCoro::Task<std::optional<TextAIPrefsResponse>> saveTextaiPrefs(
      QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
      QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
      std::optional<bool> externalSharingConsent);
  // Selects the local variant and saves it as the local provider's, keeping the stored key,
  // consent and external settings; nothing is saved when the stored settings cannot be read.
  QCoro::Task<void> selectOnboardTextaiVariant(QString variantRef);
  QCoro::Task<std::optional<LLMTestResponse>> testLLMConnection(QString language);

 private:
  // Stores the current time as the last retention purge.
  void recordPurgeTime();
  void setStorageHistoryRules(StorageHistoryRulesResponse rules);
  // The history purge by the cached policy, without the history refresh.
  QCoro::Task<std::optional<HistoryPurgeResponse>> applyHistoryRetentionStep(bool silenceErrors,
                                                                             bool recordTimestamp);
  // The summary fetch in flight, shared by its concurrent callers.
  std::shared_ptr<SharedPromise<std::optional<StorageSummaryResponse>>> storageSummaryFetch_;
};

}  // namespace ondara::core
