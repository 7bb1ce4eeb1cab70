#include "core/engine_control/sidecar_forwarding.hpp"

#include <utility>

namespace ondara::core {

SidecarForwardingFacade::SidecarForwardingFacade(std::shared_ptr<SidecarHTTPChecking> httpClient)
    : httpClient_(std::move(httpClient)) {}

QCoro::Task<SpeechResult> SidecarForwardingFacade::createSpeech(QUrl baseURL,
                                                                SpeechGenerationRequest request,
                                                                CancelToken cancel) {
  return client().createSpeech(std::move(baseURL), std::move(request), std::move(cancel));
}

QCoro::Task<SpeechResult> SidecarForwardingFacade::createSpeechStream(
    QUrl baseURL, SpeechGenerationRequest request, SpeechStreamCallbacks callbacks,
    CancelToken cancel) {
  return client().createSpeechStream(std::move(baseURL), std::move(request), std::move(callbacks),
                                     std::move(cancel));
}

QCoro::Task<JobResponse> SidecarForwardingFacade::submitSpeechJob(QUrl baseURL,
                                                                  SpeechGenerationRequest request) {
  return client().submitSpeechJob(std::move(baseURL), std::move(request));
}

QCoro::Task<JobResponse> SidecarForwardingFacade::submitSpeechSegmentJob(
    QUrl baseURL, SpeechSegmentsRequest request) {
  return client().submitSpeechSegmentJob(std::move(baseURL), std::move(request));
}

QCoro::Task<TranscriptResult> SidecarForwardingFacade::transcribeAudio(
    QUrl baseURL, TranscriptionRequest request) {
  return client().transcribeAudio(std::move(baseURL), std::move(request));
}

QCoro::Task<TranscriptExport> SidecarForwardingFacade::exportTranscript(
    QUrl baseURL, TranscriptionRequest request) {
  return client().exportTranscript(std::move(baseURL), std::move(request));
}

QCoro::Task<JobResponse> SidecarForwardingFacade::submitTranscriptionJob(
    QUrl baseURL, TranscriptionRequest request) {
  return client().submitTranscriptionJob(std::move(baseURL), std::move(request));
}

QCoro::Task<std::optional<TranscriptionDraftResponse>>
SidecarForwardingFacade::fetchTranscriptionEditDraft(QUrl baseURL,
                                                     TranscriptionDraftFetchRequest request) {
  return client().fetchTranscriptionEditDraft(std::move(baseURL), std::move(request));
}

QCoro::Task<TranscriptionDraftSaveResponse> SidecarForwardingFacade::saveTranscriptionEditDraft(
    QUrl baseURL, TranscriptionDraftSaveRequest request) {
  return client().saveTranscriptionEditDraft(std::move(baseURL), std::move(request));
}

QCoro::Task<TranscriptionDraftDeleteResponse> SidecarForwardingFacade::deleteTranscriptionEditDraft(
    QUrl baseURL, TranscriptionDraftDeleteRequest request) {
  return client().deleteTranscriptionEditDraft(std::move(baseURL), std::move(request));
}

QCoro::Task<StorageSummaryResponse> SidecarForwardingFacade::fetchStorageSummary(QUrl baseURL) {
  return client().fetchStorageSummary(std::move(baseURL));
}

QCoro::Task<DiskKeepRulesResponse> SidecarForwardingFacade::fetchDiskKeepRules(QUrl baseURL) {
  return client().fetchDiskKeepRules(std::move(baseURL));
}

QCoro::Task<SpeechDefaultsResponse> SidecarForwardingFacade::fetchSpeechDefaults(QUrl baseURL) {
  return client().fetchSpeechDefaults(std::move(baseURL));
}

QCoro::Task<SpeechDefaultsResponse> SidecarForwardingFacade::updateSpeechDefaults(
    QUrl baseURL, qint64 autoSegmentMaxChunkCharacters, qint64 autoSegmentCrossfadeMilliseconds,
    bool autoSegmentNormalizeAudio) {
  return client().updateSpeechDefaults(std::move(baseURL), autoSegmentMaxChunkCharacters,
                                       autoSegmentCrossfadeMilliseconds, autoSegmentNormalizeAudio);
}

QCoro::Task<StorageHistoryRulesResponse> SidecarForwardingFacade::updateStorageHistoryRules(
    QUrl baseURL, bool includeExternalRequests) {
  return client().updateStorageHistoryRules(std::move(baseURL), includeExternalRequests);
}

QCoro::Task<DiskKeepRulesResponse> SidecarForwardingFacade::updateDiskKeepRules(
    QUrl baseURL, qint64 auditRetentionDays, qint64 historyRetentionDays) {
  return client().updateDiskKeepRules(std::move(baseURL), auditRetentionDays, historyRetentionDays);
}

QCoro::Task<LocalDataClearResponse> SidecarForwardingFacade::clearLocalGeneratedData(QUrl baseURL) {
  return client().clearLocalGeneratedData(std::move(baseURL));
}

QCoro::Task<StorageTemporaryClearResponse> SidecarForwardingFacade::clearTemporaryStorage(
    QUrl baseURL) {
  return client().clearTemporaryStorage(std::move(baseURL));
}

QCoro::Task<StorageUnreferencedArtifactsClearResponse>
SidecarForwardingFacade::clearUnreferencedArtifacts(QUrl baseURL) {
  return client().clearUnreferencedArtifacts(std::move(baseURL));
}

QCoro::Task<AuditPurgeResponse> SidecarForwardingFacade::purgeAuditLogs(
    QUrl baseURL, std::optional<qint64> retentionDays) {
  return client().purgeAuditLogs(std::move(baseURL), std::move(retentionDays));
}

QCoro::Task<HistoryPurgeResponse> SidecarForwardingFacade::purgeHistory(
    QUrl baseURL, std::optional<qint64> retentionDays) {
  return client().purgeHistory(std::move(baseURL), std::move(retentionDays));
}

QCoro::Task<StaleJobsPurgeResponse> SidecarForwardingFacade::purgeStaleJobRecords(QUrl baseURL) {
  return client().purgeStaleJobRecords(std::move(baseURL));
}

QCoro::Task<HealthSnapshot> SidecarForwardingFacade::checkHealth() {
  return client().checkHealth(currentBaseURL());
}

QCoro::Task<QList<TTSModelOption>> SidecarForwardingFacade::fetchModels() {
  return client().fetchModels(currentBaseURL());
}

QCoro::Task<QList<VoiceAsset>> SidecarForwardingFacade::fetchVoices() {
  return client().fetchVoices(currentBaseURL());
}

QCoro::Task<QList<FactoryVoiceStagingRecord>> SidecarForwardingFacade::fetchFactoryVoiceStaging() {
  return client().fetchFactoryVoiceStaging(currentBaseURL());
}

QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
SidecarForwardingFacade::createFactoryVoicePlan(QList<QString> languages, qint64 countPerLanguage,
                                                std::optional<QString> engineModelID) {
  return client().createFactoryVoicePlan(currentBaseURL(), std::move(languages), countPerLanguage,
                                         std::move(engineModelID));
}

QCoro::Task<FactoryVoiceStagingRecord> SidecarForwardingFacade::createFactoryVoiceStagingRecord(
    FactoryVoiceCreateRequest request) {
  return client().createFactoryVoiceStagingRecord(currentBaseURL(), std::move(request));
}

QCoro::Task<FactoryVoiceStagingRecord> SidecarForwardingFacade::updateFactoryVoiceStagingRecord(
    QString voiceID, FactoryVoiceUpdateRequest request) {
  return client().updateFactoryVoiceStagingRecord(currentBaseURL(), std::move(voiceID),
                                                  std::move(request));
}

QCoro::Task<FactoryVoiceStagingRecord> SidecarForwardingFacade::generateStockVoiceEncoding(
    QString voiceID) {
  return client().generateStockVoiceEncoding(currentBaseURL(), std::move(voiceID));
}

QCoro::Task<FactoryVoiceStagingRecord> SidecarForwardingFacade::approveFactoryVoice(
    QString voiceID) {
  return client().approveFactoryVoice(currentBaseURL(), std::move(voiceID));
}

QCoro::Task<FactoryVoiceStagingRecord> SidecarForwardingFacade::rejectFactoryVoice(
    QString voiceID) {
  return client().rejectFactoryVoice(currentBaseURL(), std::move(voiceID));
}

QCoro::Task<FactoryVoiceStagingRecord> SidecarForwardingFacade::deleteFactoryVoiceStagingRecord(
    QString voiceID) {
  return client().deleteFactoryVoiceStagingRecord(currentBaseURL(), std::move(voiceID));
}

QCoro::Task<QList<PresetVoiceInfo>> SidecarForwardingFacade::fetchPresetVoices() {
  return client().fetchPresetVoices(currentBaseURL());
}

QCoro::Task<PresetSampleGenerationResult> SidecarForwardingFacade::generatePresetVoiceSamples() {
  return client().generatePresetVoiceSamples(currentBaseURL());
}

QCoro::Task<PresetSampleTextResult> SidecarForwardingFacade::generatePresetSampleText(
    QString voiceID, QString displayName, QString language, QString gender, QString modelID,
    QString description) {
  return client().generatePresetSampleText(
      currentBaseURL(), std::move(voiceID), std::move(displayName), std::move(language),
      std::move(gender), std::move(modelID), std::move(description));
}

QCoro::Task<PresetTextBatchResult> SidecarForwardingFacade::generatePresetSampleTextsBatch() {
  return client().generatePresetSampleTextsBatch(currentBaseURL());
}

QCoro::Task<PresetSampleEntry> SidecarForwardingFacade::generatePresetVoiceAudioSingle(
    QString voiceID) {
  return client().generatePresetVoiceAudioSingle(currentBaseURL(), std::move(voiceID));
}

QCoro::Task<StockVoiceReleaseResult> SidecarForwardingFacade::publishStockVoicePlanner() {
  return client().publishStockVoicePlanner(currentBaseURL());
}

QCoro::Task<SpeechResult> SidecarForwardingFacade::previewVoiceAsset(QString voiceID) {
  return client().previewVoiceAsset(currentBaseURL(), std::move(voiceID));
}

QCoro::Task<SpeechResult> SidecarForwardingFacade::previewVoiceDesign(
    VoiceDesignPreviewRequest request) {
  return client().previewVoiceDesign(currentBaseURL(), std::move(request));
}

QCoro::Task<VoiceAsset> SidecarForwardingFacade::saveVoiceDesign(VoiceDesignSaveRequest request) {
  return client().saveVoiceDesign(currentBaseURL(), std::move(request));
}

QCoro::Task<VoiceAsset> SidecarForwardingFacade::saveVoiceClone(VoiceCloneSaveRequest request) {
  return client().saveVoiceClone(currentBaseURL(), std::move(request));
}

QCoro::Task<VoiceAsset> SidecarForwardingFacade::updateVoice(QString voiceID,
                                                             VoiceAssetUpdateRequest request) {
  return client().updateVoice(currentBaseURL(), std::move(voiceID), std::move(request));
}

QCoro::Task<void> SidecarForwardingFacade::deleteVoice(QString voiceID) {
  return client().deleteVoice(currentBaseURL(), std::move(voiceID));
}

QCoro::Task<QList<TranscriptionModelOption>> SidecarForwardingFacade::fetchTranscriptionModels() {
  return client().fetchTranscriptionModels(currentBaseURL());
}

QCoro::Task<QList<AlignerModelOption>> SidecarForwardingFacade::fetchAlignerModels() {
  return client().fetchAlignerModels(currentBaseURL());
}

QCoro::Task<ModelCatalog> SidecarForwardingFacade::fetchAllModels() {
  return client().fetchModelCatalog(currentBaseURL());
}

QCoro::Task<JobResponse> SidecarForwardingFacade::submitModelDownloadJob(
    QString modelID, std::optional<QString> modelRef) {
  return client().submitModelDownloadJob(currentBaseURL(), std::move(modelID), std::move(modelRef));
}

QCoro::Task<JobResponse> SidecarForwardingFacade::submitRuntimeInstallJob(QString capabilityID) {
  return client().submitRuntimeInstallJob(currentBaseURL(), std::move(capabilityID));
}

QCoro::Task<QList<JobResponse>> SidecarForwardingFacade::fetchRuntimeInstallJobs() {
  return client().fetchRuntimeInstallJobs(currentBaseURL());
}

QCoro::Task<ModelDownloadResponse> SidecarForwardingFacade::pauseModelDownloadJob(QString jobID) {
  return client().pauseModelDownloadJob(currentBaseURL(), std::move(jobID));
}

QCoro::Task<ModelDownloadResponse> SidecarForwardingFacade::resumeModelDownloadJob(QString jobID) {
  return client().resumeModelDownloadJob(currentBaseURL(), std::move(jobID));
}

QCoro::Task<ModelDownloadResponse> SidecarForwardingFacade::cancelModelDownloadJob(QString jobID) {
  return client().cancelModelDownloadJob(currentBaseURL(), std::move(jobID));
}

QCoro::Task<ModelDownloadCacheClearResponse> SidecarForwardingFacade::clearModelDownloadCache(
    QString modelRef) {
  return client().clearModelDownloadCache(currentBaseURL(), std::move(modelRef));
}

QCoro::Task<ModelDownloadCompletedClearResponse>
SidecarForwardingFacade::clearCompletedModelDownloads() {
  return client().clearCompletedModelDownloads(currentBaseURL());
}

QCoro::Task<AgentCapabilitiesSnapshot> SidecarForwardingFacade::fetchCapabilities() {
  return client().fetchCapabilities(currentBaseURL());
}

QCoro::Task<QString> SidecarForwardingFacade::fetchAgentManifestJSON(std::optional<QString> view) {
  return client().fetchAgentManifestJSON(currentBaseURL(), std::move(view));
}

QCoro::Task<SpeechHistoryPage> SidecarForwardingFacade::fetchSpeechHistory(
    qint64 limit, std::optional<QString> cursor, std::optional<QString> sourceMode) {
  return client().fetchSpeechHistory(currentBaseURL(), limit, std::move(cursor),
                                     std::move(sourceMode));
}

QCoro::Task<SpeechHistoryPage> SidecarForwardingFacade::fetchSpeechHistory(
    qint64 limit, qint64 offset, std::optional<QString> sourceMode, CancelToken cancel) {
  return client().fetchSpeechHistory(currentBaseURL(), limit, offset, std::move(sourceMode),
                                     std::move(cancel));
}

QCoro::Task<std::optional<SpeechHistoryEntry>>
SidecarForwardingFacade::persistSpeechSegmentsHistory(SpeechSegmentResult segments) {
  return client().persistSpeechSegmentsHistory(currentBaseURL(), std::move(segments));
}

QCoro::Task<TranscriptionHistoryPage> SidecarForwardingFacade::fetchTranscriptionHistory(
    qint64 limit, qint64 offset, CancelToken cancel) {
  return client().fetchTranscriptionHistory(currentBaseURL(), limit, offset, std::move(cancel));
}

QCoro::Task<QList<VoiceSwapHistoryEntry>> SidecarForwardingFacade::fetchVoiceSwapHistory(
    CancelToken cancel) {
  return client().fetchVoiceSwapHistory(currentBaseURL(), std::move(cancel));
}

QCoro::Task<RequestAuditPage> SidecarForwardingFacade::fetchRequestAudits(
    qint64 limit, std::optional<QString> cursor, std::optional<QString> requestID,
    std::optional<QString> capabilityID, std::optional<QString> caller, bool failedOnly,
    std::optional<QString> query, bool meaningfulOnly, CancelToken cancel) {
  return client().fetchRequestAudits(currentBaseURL(), limit, std::move(cursor),
                                     std::move(requestID), std::move(capabilityID),
                                     std::move(caller), failedOnly, std::move(query),
                                     meaningfulOnly, std::move(cancel));
}

QCoro::Task<QList<QString>> SidecarForwardingFacade::fetchRequestAuditCallers(
    std::optional<QString> capabilityID, bool meaningfulOnly) {
  return client().fetchRequestAuditCallers(currentBaseURL(), std::move(capabilityID),
                                           meaningfulOnly);
}

QCoro::Task<RequestAuditSummary> SidecarForwardingFacade::fetchRequestAuditSummary(
    std::optional<QString> requestID, std::optional<QString> capabilityID,
    std::optional<QString> caller, bool failedOnly, std::optional<QString> query,
    bool meaningfulOnly) {
  return client().fetchRequestAuditSummary(currentBaseURL(), std::move(requestID),
                                           std::move(capabilityID), std::move(caller), failedOnly,
                                           std::move(query), meaningfulOnly);
}

QCoro::Task<PersistedArtifactDetail> SidecarForwardingFacade::fetchArtifact(QString artifactID) {
  return client().fetchArtifact(currentBaseURL(), std::move(artifactID));
}

QCoro::Task<void> SidecarForwardingFacade::deleteArtifact(QString artifactID) {
  return client().deleteArtifact(currentBaseURL(), std::move(artifactID));
}

QCoro::Task<void> SidecarForwardingFacade::deleteHistoryEntry(QString taskName, QString entryID) {
  return client().deleteHistoryEntry(currentBaseURL(), std::move(taskName), std::move(entryID));
}

QCoro::Task<void> SidecarForwardingFacade::clearHistory(QString taskName) {
  return client().clearHistory(currentBaseURL(), std::move(taskName));
}

QCoro::Task<JobResponse> SidecarForwardingFacade::submitVoiceSwapJob(
    QUrl audioURL, QString sourceDisplayName, QString modelID, std::optional<QString> modelRef,
    std::optional<QString> conversionModelID, std::optional<QString> conversionModelRef,
    QString voiceID, std::optional<QString> voiceAssetID, QString transcriptionModelID,
    std::optional<QString> transcriptionLanguage, std::optional<QString> speechLanguage,
    double speed) {
  return client().submitVoiceSwapJob(
      currentBaseURL(), std::move(audioURL), std::move(sourceDisplayName), std::move(modelID),
      std::move(modelRef), std::move(conversionModelID), std::move(conversionModelRef),
      std::move(voiceID), std::move(voiceAssetID), std::move(transcriptionModelID),
      std::move(transcriptionLanguage), std::move(speechLanguage), speed);
}

QCoro::Task<JobResponse> SidecarForwardingFacade::submitMediaApplyEditsJob(
    MediaApplyEditsBody request) {
  return client().submitMediaApplyEditsJob(currentBaseURL(), std::move(request));
}

QCoro::Task<JobResponse> SidecarForwardingFacade::submitMediaRepairSynthesisJob(
    MediaRepairSynthesisBody request) {
  return client().submitMediaRepairSynthesisJob(currentBaseURL(), std::move(request));
}

QCoro::Task<JobResponse> SidecarForwardingFacade::cancelJob(QString jobID) {
  return client().cancelJob(currentBaseURL(), std::move(jobID));
}

QCoro::Task<JobResponse> SidecarForwardingFacade::getJobStatus(QString jobID) {
  return client().getJobStatus(currentBaseURL(), std::move(jobID));
}

QCoro::Task<TextaiPrefsResponse> SidecarForwardingFacade::fetchTextaiPrefs(bool revealSecrets) {
  return client().fetchTextaiPrefs(currentBaseURL(), revealSecrets);
}

QCoro::Task<TextaiPrefsResponse> SidecarForwardingFacade::saveTextaiPrefs(
    QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
    QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
    std::optional<bool> externalSharingConsent) {
  return client().saveTextaiPrefs(currentBaseURL(), std::move(apiKey), std::move(baseURLString),
                                  std::move(modelID), std::move(llmProvider),
                                  std::move(externalProvider), std::move(onboardTextaiVariant),
                                  clearAPIKey, std::move(externalSharingConsent));
}

QCoro::Task<LLMTestResponse> SidecarForwardingFacade::testLLMConnection(QString language) {
  return client().testLLMConnection(currentBaseURL(), std::move(language));
}

QCoro::Task<SpeechScriptAnalysisResponse> SidecarForwardingFacade::analyzeSpeechScript(
    QString text, std::optional<QString> language) {
  return client().analyzeSpeechScript(currentBaseURL(), std::move(text), std::move(language));
}

QCoro::Task<TranscriptEditSuggestionResponse> SidecarForwardingFacade::analyzeTranscriptEdits(
    TranscriptResult transcript) {
  return client().analyzeTranscriptEdits(currentBaseURL(), std::move(transcript));
}

QCoro::Task<TranscriptEditSuggestionResponse> SidecarForwardingFacade::analyzeTranscriptSilence(
    AudioSilenceAnalysisRequestBody request) {
  return client().analyzeTranscriptSilence(currentBaseURL(), std::move(request));
}

QCoro::Task<AudioSpeechActivityAnalysisResponse>
SidecarForwardingFacade::analyzeTranscriptSpeechActivity(
    AudioSpeechActivityAnalysisRequestBody request) {
  return client().analyzeTranscriptSpeechActivity(currentBaseURL(), std::move(request));
}

QCoro::Task<VoiceNameSuggestionResponse> SidecarForwardingFacade::suggestVoiceName(
    VoiceNameSuggestionRequest request) {
  return client().suggestVoiceName(currentBaseURL(), std::move(request));
}

QCoro::Task<SpeechDefaultsResponse> SidecarForwardingFacade::updateSpeechDefaults(
    QUrl baseURL, SpeechDefaultsUpdateRequest request) {
  return client().updateSpeechDefaults(std::move(baseURL), request);
}

QCoro::Task<StorageHistoryRulesResponse> SidecarForwardingFacade::updateStorageHistoryRules(
    QUrl baseURL, StorageHistoryRulesUpdateRequest request) {
  return client().updateStorageHistoryRules(std::move(baseURL), request);
}

QCoro::Task<DiskKeepRulesResponse> SidecarForwardingFacade::updateDiskKeepRules(
    QUrl baseURL, DiskKeepRulesUpdateRequest request) {
  return client().updateDiskKeepRules(std::move(baseURL), request);
}

}  // namespace ondara::core
