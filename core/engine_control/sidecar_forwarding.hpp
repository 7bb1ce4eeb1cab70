#pragma once
// The data operations of the engine facade: each one forwards to the HTTP client, with the base
// URL the caller gave (speech, transcription and storage interfaces) or the controller's current
// base URL (everything else), and passes the result or the error back unchanged. The facade
// adds no retry, waiting, error translation, caching or logging. Everything runs on the Qt main
// loop, where the client's requests are asynchronous already, so no executor hop is needed.

#include <memory>

#include "core/engine_client/sidecar_http_checking.hpp"
#include "core/engine_control/sidecar_managing.hpp"

namespace ondara::core {

class SidecarForwardingFacade : public SidecarManaging {
 public:
  explicit SidecarForwardingFacade(std::shared_ptr<SidecarHTTPChecking> httpClient);

  using SidecarManaging::updateDiskKeepRules;
  using SidecarManaging::updateSpeechDefaults;
  using SidecarManaging::updateStorageHistoryRules;

  QCoro::Task<SpeechResult> createSpeech(QUrl baseURL, SpeechGenerationRequest request,
                                         CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<SpeechResult> createSpeechStream(QUrl baseURL, SpeechGenerationRequest request,
                                               SpeechStreamCallbacks callbacks,
                                               CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<JobResponse> submitSpeechJob(QUrl baseURL, SpeechGenerationRequest request) override;
  QCoro::Task<JobResponse> submitSpeechSegmentJob(QUrl baseURL,
                                                  SpeechSegmentsRequest request) override;
  QCoro::Task<TranscriptResult> transcribeAudio(QUrl baseURL,
                                                TranscriptionRequest request) override;
  QCoro::Task<TranscriptExport> exportTranscript(QUrl baseURL,
                                                 TranscriptionRequest request) override;
  QCoro::Task<JobResponse> submitTranscriptionJob(QUrl baseURL,
                                                  TranscriptionRequest request) override;
  QCoro::Task<std::optional<TranscriptionDraftResponse>> fetchTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftFetchRequest request) override;
  QCoro::Task<TranscriptionDraftSaveResponse> saveTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftSaveRequest request) override;
  QCoro::Task<TranscriptionDraftDeleteResponse> deleteTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftDeleteRequest request) override;
  QCoro::Task<StorageSummaryResponse> fetchStorageSummary(QUrl baseURL) override;
  QCoro::Task<DiskKeepRulesResponse> fetchDiskKeepRules(QUrl baseURL) override;
  QCoro::Task<SpeechDefaultsResponse> fetchSpeechDefaults(QUrl baseURL) override;
  QCoro::Task<SpeechDefaultsResponse> updateSpeechDefaults(QUrl baseURL,
                                                           qint64 autoSegmentMaxChunkCharacters,
                                                           qint64 autoSegmentCrossfadeMilliseconds,
                                                           bool autoSegmentNormalizeAudio) override;
  QCoro::Task<StorageHistoryRulesResponse> updateStorageHistoryRules(
      QUrl baseURL, bool includeExternalRequests) override;
  QCoro::Task<DiskKeepRulesResponse> updateDiskKeepRules(QUrl baseURL, qint64 auditRetentionDays,
                                                         qint64 historyRetentionDays) override;
  QCoro::Task<LocalDataClearResponse> clearLocalGeneratedData(QUrl baseURL) override;
  QCoro::Task<StorageTemporaryClearResponse> clearTemporaryStorage(QUrl baseURL) override;
  QCoro::Task<StorageUnreferencedArtifactsClearResponse> clearUnreferencedArtifacts(
      QUrl baseURL) override;
  QCoro::Task<AuditPurgeResponse> purgeAuditLogs(QUrl baseURL,
                                                 std::optional<qint64> retentionDays) override;
  QCoro::Task<HistoryPurgeResponse> purgeHistory(QUrl baseURL,
                                                 std::optional<qint64> retentionDays) override;
  QCoro::Task<StaleJobsPurgeResponse> purgeStaleJobRecords(QUrl baseURL) override;
  QCoro::Task<HealthSnapshot> checkHealth() override;
  QCoro::Task<QList<TTSModelOption>> fetchModels() override;
  QCoro::Task<QList<VoiceAsset>> fetchVoices() override;
  QCoro::Task<QList<FactoryVoiceStagingRecord>> fetchFactoryVoiceStaging() override;
  QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
  createFactoryVoicePlan(QList<QString> languages, qint64 countPerLanguage,
                         std::optional<QString> engineModelID) override;
  QCoro::Task<FactoryVoiceStagingRecord> createFactoryVoiceStagingRecord(
      FactoryVoiceCreateRequest request) override;
  QCoro::Task<FactoryVoiceStagingRecord> updateFactoryVoiceStagingRecord(
      QString voiceID, FactoryVoiceUpdateRequest request) override;
  QCoro::Task<FactoryVoiceStagingRecord> generateStockVoiceEncoding(QString voiceID) override;
  QCoro::Task<FactoryVoiceStagingRecord> approveFactoryVoice(QString voiceID) override;
  QCoro::Task<FactoryVoiceStagingRecord> rejectFactoryVoice(QString voiceID) override;
  QCoro::Task<FactoryVoiceStagingRecord> deleteFactoryVoiceStagingRecord(QString voiceID) override;
  QCoro::Task<QList<PresetVoiceInfo>> fetchPresetVoices() override;
  QCoro::Task<PresetSampleGenerationResult> generatePresetVoiceSamples() override;
  QCoro::Task<PresetSampleTextResult> generatePresetSampleText(QString voiceID, QString displayName,
                                                               QString language, QString gender,
                                                               QString modelID,
                                                               QString description) override;
  QCoro::Task<PresetTextBatchResult> generatePresetSampleTextsBatch() override;
  QCoro::Task<PresetSampleEntry> generatePresetVoiceAudioSingle(QString voiceID) override;
  QCoro::Task<StockVoiceReleaseResult> publishStockVoicePlanner() override;
  QCoro::Task<SpeechResult> previewVoiceAsset(QString voiceID) override;
  QCoro::Task<SpeechResult> previewVoiceDesign(VoiceDesignPreviewRequest request) override;
  QCoro::Task<VoiceAsset> saveVoiceDesign(VoiceDesignSaveRequest request) override;
  QCoro::Task<VoiceAsset> saveVoiceClone(VoiceCloneSaveRequest request) override;
  QCoro::Task<VoiceAsset> updateVoice(QString voiceID, VoiceAssetUpdateRequest request) override;
  QCoro::Task<void> deleteVoice(QString voiceID) override;
  QCoro::Task<QList<TranscriptionModelOption>> fetchTranscriptionModels() override;
  QCoro::Task<QList<AlignerModelOption>> fetchAlignerModels() override;
  QCoro::Task<ModelCatalog> fetchAllModels() override;
  QCoro::Task<JobResponse> submitModelDownloadJob(QString modelID,
                                                  std::optional<QString> modelRef) override;
  QCoro::Task<JobResponse> submitRuntimeInstallJob(QString capabilityID) override;
  QCoro::Task<QList<JobResponse>> fetchRuntimeInstallJobs() override;
  QCoro::Task<ModelDownloadResponse> pauseModelDownloadJob(QString jobID) override;
  QCoro::Task<ModelDownloadResponse> resumeModelDownloadJob(QString jobID) override;
  QCoro::Task<ModelDownloadResponse> cancelModelDownloadJob(QString jobID) override;
  QCoro::Task<ModelDownloadCacheClearResponse> clearModelDownloadCache(QString modelRef) override;
  QCoro::Task<ModelDownloadCompletedClearResponse> clearCompletedModelDownloads() override;
  QCoro::Task<AgentCapabilitiesSnapshot> fetchCapabilities() override;
  QCoro::Task<QString> fetchAgentManifestJSON(std::optional<QString> view) override;
  QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(qint64 limit, std::optional<QString> cursor,
                                                    std::optional<QString> sourceMode) override;
  QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(
      qint64 limit, qint64 offset, std::optional<QString> sourceMode,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<std::optional<SpeechHistoryEntry>> persistSpeechSegmentsHistory(
      SpeechSegmentResult segments) override;
  QCoro::Task<TranscriptionHistoryPage> fetchTranscriptionHistory(
      qint64 limit, qint64 offset, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<QList<VoiceSwapHistoryEntry>> fetchVoiceSwapHistory(
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<RequestAuditPage> fetchRequestAudits(
      qint64 limit, std::optional<QString> cursor, std::optional<QString> requestID,
      std::optional<QString> capabilityID, std::optional<QString> caller, bool failedOnly,
      std::optional<QString> query, bool meaningfulOnly,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<QList<QString>> fetchRequestAuditCallers(std::optional<QString> capabilityID,
                                                       bool meaningfulOnly) override;
  QCoro::Task<RequestAuditSummary> fetchRequestAuditSummary(std::optional<QString> requestID,
                                                            std::optional<QString> capabilityID,
                                                            std::optional<QString> caller,
                                                            bool failedOnly,
                                                            std::optional<QString> query,
                                                            bool meaningfulOnly) override;
  QCoro::Task<PersistedArtifactDetail> fetchArtifact(QString artifactID) override;
  QCoro::Task<void> deleteArtifact(QString artifactID) override;
  QCoro::Task<void> deleteHistoryEntry(QString taskName, QString entryID) override;
  QCoro::Task<void> clearHistory(QString taskName) override;
  QCoro::Task<JobResponse> submitVoiceSwapJob(
      QUrl audioURL, QString sourceDisplayName, QString modelID, std::optional<QString> modelRef,
      std::optional<QString> conversionModelID, std::optional<QString> conversionModelRef,
      QString voiceID, std::optional<QString> voiceAssetID, QString transcriptionModelID,
      std::optional<QString> transcriptionLanguage, std::optional<QString> speechLanguage,
      double speed) override;
  QCoro::Task<JobResponse> submitMediaApplyEditsJob(MediaApplyEditsBody request) override;
  QCoro::Task<JobResponse> submitMediaRepairSynthesisJob(MediaRepairSynthesisBody request) override;
  QCoro::Task<JobResponse> cancelJob(QString jobID) override;
  QCoro::Task<JobResponse> getJobStatus(QString jobID) override;
  QCoro::Task<TextaiPrefsResponse> fetchTextaiPrefs(bool revealSecrets) override;
  QCoro::Task<TextaiPrefsResponse> saveTextaiPrefs(
      QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
      QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
      std::optional<bool> externalSharingConsent) override;
  QCoro::Task<LLMTestResponse> testLLMConnection(QString language) override;
  QCoro::Task<SpeechScriptAnalysisResponse> analyzeSpeechScript(
      QString text, std::optional<QString> language) override;
  QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptEdits(
      TranscriptResult transcript) override;
  QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptSilence(
      AudioSilenceAnalysisRequestBody request) override;
  QCoro::Task<AudioSpeechActivityAnalysisResponse> analyzeTranscriptSpeechActivity(
      AudioSpeechActivityAnalysisRequestBody request) override;
  QCoro::Task<VoiceNameSuggestionResponse> suggestVoiceName(
      VoiceNameSuggestionRequest request) override;

  // The record forms of the three settings updates, forwarded to the client's record forms.
  QCoro::Task<SpeechDefaultsResponse> updateSpeechDefaults(QUrl baseURL,
                                                           SpeechDefaultsUpdateRequest request);
  QCoro::Task<StorageHistoryRulesResponse> updateStorageHistoryRules(
      QUrl baseURL, StorageHistoryRulesUpdateRequest request);
  QCoro::Task<DiskKeepRulesResponse> updateDiskKeepRules(QUrl baseURL,
                                                         DiskKeepRulesUpdateRequest request);

 protected:
  // The controller's base URL, read under its state lock at every call.
  virtual QUrl currentBaseURL() const = 0;
  // Set at construction, never replaced.
  const std::shared_ptr<SidecarHTTPChecking>& httpClient() const { return httpClient_; }

 private:
  SidecarHTTPChecking& client() const { return *httpClient_; }

  std::shared_ptr<SidecarHTTPChecking> httpClient_;
};

}  // namespace ondara::core
