/*
 * Turns typed arguments into HTTP requests to the engine and its answers back into typed results,
 * for speech, transcription, voices, models, history, audits and settings. The caller passes the
 * engine's base URL with every operation, so the one piece of state kept between calls is the
 * shared session. An operation builds its request, sends it through that session and decodes the
 * answer, and failures reach the caller as exceptions from the awaited task. Submitting a job
 * gives back a job record, which is then followed by ID through getJobStatus and cancelJob.
 * resetSession() changes the session under later calls without changing any address.
 */
#pragma once
// The engine HTTP client: one operation per engine route on the standard exchange, sent
// through the client's current Session.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "core/engine_client/answer_errors.hpp"
#include "core/engine_client/http_transport.hpp"
#include "core/engine_client/sidecar_http_checking.hpp"

namespace ondara::core {

namespace SharedConstants {
inline constexpr int sidecarPort = 19280;
// http://127.0.0.1:19280
QUrl sidecarBaseURL();
// http://127.0.0.1:<port>; sidecarBaseURL() when that text is no URL.
QUrl sidecarBaseURL(int port);
}  // namespace SharedConstants

// The operations are coroutines or return one, so their arguments are taken by value: a reference
// to a caller's temporary could dangle once the coroutine suspends. Keep that when adding an
// operation. Default arguments are chosen by the static type of the caller's pointer, so the
// CancelToken defaults here apply to calls made on this class itself.
class URLSessionSidecarHTTPClient final : public SidecarHTTPChecking {
 public:
  URLSessionSidecarHTTPClient();
  // The given session serves the operations until resetSession() puts another in its place. The
  // constructor is explicit so that a session pointer does not silently turn into a client.
  explicit URLSessionSidecarHTTPClient(std::shared_ptr<Session> session);

  // No cache, no waiting for connectivity, "X-Ondara-Caller: Ondara App".
  static SessionConfiguration makeSessionConfiguration();

  // Aborts every request of the current session (they fail as cancelled, -999) and makes a new
  // session for the next ones.
  void resetSession();
  // Hands out shared ownership of the session of this moment. A caller that keeps the pointer
  // across resetSession() still holds the old, aborted session, so ask again for each use.
  std::shared_ptr<Session> session() const { return session_; }

  QCoro::Task<SpeechResult> createSpeech(QUrl baseURL, SpeechGenerationRequest request,
                                         CancelToken cancel = CancelToken::none()) override;
  // The callbacks are moved or copied into the call, but what they refer to is not: objects they
  // capture by reference must live until the task has finished.
  QCoro::Task<SpeechResult> createSpeechStream(QUrl baseURL, SpeechGenerationRequest request,
                                               SpeechStreamCallbacks callbacks,
                                               CancelToken cancel = CancelToken::none()) override;
  // The result is the job's record and not the audio. getJobStatus and cancelJob answer with the
  // same JobResponse type, so one piece of caller code can handle the submission and the later
  // states.
  QCoro::Task<JobResponse> submitSpeechJob(QUrl baseURL, SpeechGenerationRequest request,
                                           CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<JobResponse> submitSpeechSegmentJob(
      QUrl baseURL, SpeechSegmentsRequest request,
      CancelToken cancel = CancelToken::none()) override;
  // This and the next two operations take the same TranscriptionRequest and differ in what comes
  // back: a transcript, an export or a job record. None of them takes a CancelToken, so the way to
  // stop one early from here is resetSession(), which aborts the other requests of the session as
  // well.
  QCoro::Task<TranscriptResult> transcribeAudio(QUrl baseURL,
                                                TranscriptionRequest request) override;
  QCoro::Task<TranscriptExport> exportTranscript(QUrl baseURL,
                                                 TranscriptionRequest request) override;
  QCoro::Task<JobResponse> submitTranscriptionJob(QUrl baseURL,
                                                  TranscriptionRequest request) override;
  // An empty optional is a normal result that the caller must test for before reading the draft;
  // failures come as exceptions instead.
  QCoro::Task<std::optional<TranscriptionDraftResponse>> fetchTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftFetchRequest request) override;
  QCoro::Task<TranscriptionDraftSaveResponse> saveTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftSaveRequest request) override;
  QCoro::Task<TranscriptionDraftDeleteResponse> deleteTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftDeleteRequest request) override;
  QCoro::Task<StorageSummaryResponse> fetchStorageSummary(QUrl baseURL) override;
  // The fetch and the update of these rules return the same response type, as do those of the
  // speech defaults, so a caller can show an update's answer through the code that shows a fetched
  // one.
  QCoro::Task<DiskKeepRulesResponse> fetchDiskKeepRules(QUrl baseURL) override;
  QCoro::Task<SpeechDefaultsResponse> fetchSpeechDefaults(QUrl baseURL) override;
  // The three updates send one argument per field of their record.
  QCoro::Task<SpeechDefaultsResponse> updateSpeechDefaults(QUrl baseURL,
                                                           qint64 autoSegmentMaxChunkCharacters,
                                                           qint64 autoSegmentCrossfadeMilliseconds,
                                                           bool autoSegmentNormalizeAudio) override;
  QCoro::Task<StorageHistoryRulesResponse> updateStorageHistoryRules(
      QUrl baseURL, bool includeExternalRequests) override;
  // Both numbers are qint64 and stand side by side, so swapping them compiles without complaint:
  // audit days come first, history days second.
  QCoro::Task<DiskKeepRulesResponse> updateDiskKeepRules(QUrl baseURL, qint64 auditRetentionDays,
                                                         qint64 historyRetentionDays) override;
  // The same with the update record; these pass its fields to the forms above.
  QCoro::Task<SpeechDefaultsResponse> updateSpeechDefaults(QUrl baseURL,
                                                           SpeechDefaultsUpdateRequest request);
  QCoro::Task<StorageHistoryRulesResponse> updateStorageHistoryRules(
      QUrl baseURL, StorageHistoryRulesUpdateRequest request);
  QCoro::Task<DiskKeepRulesResponse> updateDiskKeepRules(QUrl baseURL,
                                                         DiskKeepRulesUpdateRequest request);
  QCoro::Task<LocalDataClearResponse> clearLocalGeneratedData(QUrl baseURL) override;
  QCoro::Task<StorageTemporaryClearResponse> clearTemporaryStorage(QUrl baseURL) override;
  QCoro::Task<StorageUnreferencedArtifactsClearResponse> clearUnreferencedArtifacts(
      QUrl baseURL) override;
  QCoro::Task<AuditPurgeResponse> purgeAuditLogs(QUrl baseURL,
                                                 std::optional<qint64> retentionDays) override;
  QCoro::Task<HistoryPurgeResponse> purgeHistory(QUrl baseURL,
                                                 std::optional<qint64> retentionDays) override;
  QCoro::Task<StaleJobsPurgeResponse> purgeStaleJobRecords(QUrl baseURL) override;
  QCoro::Task<HealthSnapshot> checkHealth(QUrl baseURL) override;
  QCoro::Task<ExistingSidecarProbe> probeOndara(QUrl baseURL) override;
  QCoro::Task<QList<TTSModelOption>> fetchModels(QUrl baseURL) override;
  QCoro::Task<QList<VoiceAsset>> fetchVoices(QUrl baseURL,
                                             CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<QList<FactoryVoiceStagingRecord>> fetchFactoryVoiceStaging(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) override;
  // The pair holds the staging records first and an optional text second; test the second for a
  // value before reading it.
  QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
  createFactoryVoicePlan(QUrl baseURL, QList<QString> languages, qint64 countPerLanguage,
                         std::optional<QString> engineModelID,
                         CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<FactoryVoiceStagingRecord> createFactoryVoiceStagingRecord(
      QUrl baseURL, FactoryVoiceCreateRequest request,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<FactoryVoiceStagingRecord> updateFactoryVoiceStagingRecord(
      QUrl baseURL, QString voiceID, FactoryVoiceUpdateRequest request,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<FactoryVoiceStagingRecord> generateStockVoiceEncoding(
      QUrl baseURL, QString voiceID, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<FactoryVoiceStagingRecord> approveFactoryVoice(
      QUrl baseURL, QString voiceID, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<FactoryVoiceStagingRecord> rejectFactoryVoice(
      QUrl baseURL, QString voiceID, CancelToken cancel = CancelToken::none()) override;
  // Unlike deleteVoice, which returns nothing, this gives back a staging record, so a caller can
  // update its list from the answer.
  QCoro::Task<FactoryVoiceStagingRecord> deleteFactoryVoiceStagingRecord(
      QUrl baseURL, QString voiceID, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<QList<PresetVoiceInfo>> fetchPresetVoices(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<PresetSampleGenerationResult> generatePresetVoiceSamples(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) override;
  // Six QString arguments in a row mean that the compiler cannot catch a wrong order; check calls
  // against the names here when changing them.
  QCoro::Task<PresetSampleTextResult> generatePresetSampleText(
      QUrl baseURL, QString voiceID, QString displayName, QString language, QString gender,
      QString modelID, QString description, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<PresetTextBatchResult> generatePresetSampleTextsBatch(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<PresetSampleEntry> generatePresetVoiceAudioSingle(
      QUrl baseURL, QString voiceID, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<StockVoiceReleaseResult> publishStockVoicePlanner(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) override;
  // A transport failure is thrown as "voice_preview_transport_failed", and audio that cannot be
  // stored locally as "voice_preview_artifact_write_failed". previewVoiceDesign does neither:
  // there the transport error passes through unchanged and a failed store is a std::runtime_error.
  QCoro::Task<SpeechResult> previewVoiceAsset(QUrl baseURL, QString voiceID) override;
  QCoro::Task<SpeechResult> previewVoiceDesign(QUrl baseURL,
                                               VoiceDesignPreviewRequest request) override;
  QCoro::Task<VoiceAsset> saveVoiceDesign(QUrl baseURL, VoiceDesignSaveRequest request) override;
  QCoro::Task<VoiceAsset> saveVoiceClone(QUrl baseURL, VoiceCloneSaveRequest request) override;
  QCoro::Task<VoiceAsset> updateVoice(QUrl baseURL, QString voiceID,
                                      VoiceAssetUpdateRequest request) override;
  QCoro::Task<void> deleteVoice(QUrl baseURL, QString voiceID) override;
  QCoro::Task<QList<TranscriptionModelOption>> fetchTranscriptionModels(QUrl baseURL) override;
  QCoro::Task<QList<AlignerModelOption>> fetchAlignerModels(QUrl baseURL) override;
  QCoro::Task<ModelCatalog> fetchModelCatalog(QUrl baseURL) override;
  QCoro::Task<QList<ModelResponse>> fetchAllModelDescriptors(QUrl baseURL) override;
  // The submission answers with a JobResponse, whereas pausing, resuming or cancelling the
  // download by its job ID answers with a ModelDownloadResponse, so the two need separate
  // handling.
  QCoro::Task<JobResponse> submitModelDownloadJob(QUrl baseURL, QString modelID,
                                                  std::optional<QString> modelRef) override;
  QCoro::Task<JobResponse> submitRuntimeInstallJob(QUrl baseURL, QString capabilityID) override;
  QCoro::Task<QList<JobResponse>> fetchRuntimeInstallJobs(QUrl baseURL) override;
  QCoro::Task<ModelDownloadResponse> pauseModelDownloadJob(QUrl baseURL, QString jobID) override;
  QCoro::Task<ModelDownloadResponse> resumeModelDownloadJob(QUrl baseURL, QString jobID) override;
  QCoro::Task<ModelDownloadResponse> cancelModelDownloadJob(QUrl baseURL, QString jobID) override;
  QCoro::Task<ModelDownloadCacheClearResponse> clearModelDownloadCache(QUrl baseURL,
                                                                       QString modelRef) override;
  QCoro::Task<ModelDownloadCompletedClearResponse> clearCompletedModelDownloads(
      QUrl baseURL) override;
  QCoro::Task<AgentCapabilitiesSnapshot> fetchCapabilities(QUrl baseURL) override;
  QCoro::Task<QString> fetchAgentManifestJSON(QUrl baseURL, std::optional<QString> view) override;
  // The type of the third argument picks the overload: an optional text, std::nullopt included,
  // selects paging by cursor, and a qint64 selects paging by offset. Only the offset form takes a
  // CancelToken.
  QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(QUrl baseURL, qint64 limit,
                                                    std::optional<QString> cursor,
                                                    std::optional<QString> sourceMode) override;
  QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(
      QUrl baseURL, qint64 limit, qint64 offset, std::optional<QString> sourceMode,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<std::optional<SpeechHistoryEntry>> persistSpeechSegmentsHistory(
      QUrl baseURL, SpeechSegmentResult segments) override;
  QCoro::Task<TranscriptionHistoryPage> fetchTranscriptionHistory(
      QUrl baseURL, qint64 limit, qint64 offset, CancelToken cancel = CancelToken::none()) override;
  // There is no limit or offset here and the result is a plain list, so callers cannot page
  // through it as they do with the speech and transcription histories.
  QCoro::Task<QList<VoiceSwapHistoryEntry>> fetchVoiceSwapHistory(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) override;
  // Four optional texts stand in a row, the cursor first, so a filter put one place too early
  // still compiles. fetchRequestAuditSummary takes the same filters without limit and cursor; pass
  // equal values to both when a summary is to describe the listed requests.
  QCoro::Task<RequestAuditPage> fetchRequestAudits(
      QUrl baseURL, qint64 limit, std::optional<QString> cursor, std::optional<QString> requestID,
      std::optional<QString> capabilityID, std::optional<QString> caller, bool failedOnly,
      std::optional<QString> query, bool meaningfulOnly,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<QList<QString>> fetchRequestAuditCallers(QUrl baseURL,
                                                       std::optional<QString> capabilityID,
                                                       bool meaningfulOnly) override;
  QCoro::Task<RequestAuditSummary> fetchRequestAuditSummary(
      QUrl baseURL, std::optional<QString> requestID, std::optional<QString> capabilityID,
      std::optional<QString> caller, bool failedOnly, std::optional<QString> query,
      bool meaningfulOnly, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<PersistedArtifactDetail> fetchArtifact(QUrl baseURL, QString artifactID) override;
  QCoro::Task<void> deleteArtifact(QUrl baseURL, QString artifactID) override;
  QCoro::Task<void> deleteHistoryEntry(QUrl baseURL, QString taskName, QString entryID) override;
  QCoro::Task<void> clearHistory(QUrl baseURL, QString taskName) override;
  // The request is built before the recording is touched, so a bad base URL fails as "invalid_url"
  // without any reading. The recording is attached next and the exchange comes last. Optional
  // texts that are empty are left out of the query just like std::nullopt, and a speed of 1 is
  // sent as "1.0". A token fired while remote audio is being fetched surfaces as
  // "file_read_failed". The session is read after that fetch, so the client must outlive it, and a
  // reset in between means the new session is used.
  QCoro::Task<JobResponse> submitVoiceSwapJob(
      QUrl baseURL, QUrl audioURL, QString sourceDisplayName, QString modelID,
      std::optional<QString> modelRef, std::optional<QString> conversionModelID,
      std::optional<QString> conversionModelRef, QString voiceID,
      std::optional<QString> voiceAssetID, QString transcriptionModelID,
      std::optional<QString> transcriptionLanguage, std::optional<QString> speechLanguage,
      double speed, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<JobResponse> submitMediaApplyEditsJob(QUrl baseURL,
                                                    MediaApplyEditsBody request) override;
  QCoro::Task<JobResponse> submitMediaRepairSynthesisJob(QUrl baseURL,
                                                         MediaRepairSynthesisBody request) override;
  // Names the job to the engine, while the CancelToken of getJobStatus ends just the client's own
  // exchange.
  QCoro::Task<JobResponse> cancelJob(QUrl baseURL, QString jobID) override;
  // When `cancel` fires the exchange is aborted and TaskCancelled thrown.
  QCoro::Task<JobResponse> getJobStatus(QUrl baseURL, QString jobID,
                                        CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<TextAIPrefsResponse> fetchTextaiPrefs(QUrl baseURL, bool revealSecrets) override;
  // The consent has three states: std::nullopt gives no answer, while false and true are explicit
  // ones, so do not collapse it to a plain bool. The six texts before the flags can be swapped
  // unnoticed.
  QCoro::Task<TextAIPrefsResponse> saveTextaiPrefs(
      QUrl baseURL, QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
      QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
      std::optional<bool> externalSharingConsent) override;
  QCoro::Task<LLMTestResponse> testLLMConnection(QUrl baseURL, QString language) override;
  QCoro::Task<SpeechScriptAnalysisResponse> analyzeSpeechScript(
      QUrl baseURL, QString text, std::optional<QString> language,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptEdits(
      QUrl baseURL, TranscriptResult transcript) override;
  QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptSilence(
      QUrl baseURL, AudioSilenceAnalysisRequestBody request) override;
  QCoro::Task<AudioSpeechActivityAnalysisResponse> analyzeTranscriptSpeechActivity(
      QUrl baseURL, AudioSpeechActivityAnalysisRequestBody request) override;
  QCoro::Task<VoiceNameSuggestionResponse> suggestVoiceName(
      QUrl baseURL, VoiceNameSuggestionRequest request) override;

 private:
  // Operations pass on this shared pointer and not a bare Session, so replacing it does not pull
  // the object away from an exchange that still owns it. No lock guards the member, so reset the
  // session and start operations on the same thread.
  std::shared_ptr<Session> session_;
};

}  // namespace ondara::core
