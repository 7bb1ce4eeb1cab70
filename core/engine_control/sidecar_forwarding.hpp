/*
 * Joins the engine interface to the HTTP client's operations through pointers to member functions.
 * An override supplies a base URL and its own parameters to the private `forwardTo` template,
 * which moves them into the matching client call and returns the task that call produced. The
 * overrides are plain functions, not coroutines, so nothing here awaits, and no code of this class
 * runs once the task has been handed back. The only stored state is the shared client pointer; the
 * changing base URL comes from a derived class through `currentBaseURL()`.
 */
#pragma once
// The data operations of the engine facade: each one forwards to the HTTP client, with the base
// URL the caller gave (speech, transcription and storage interfaces) or the controller's current
// base URL (everything else), and passes the result or the error back unchanged. The facade
// adds no retry, waiting, error translation, caching or logging. Everything runs on the Qt main
// loop, where the client's requests are asynchronous already, so no executor hop is needed.
// A new engine operation is one forwarder here: one `forwardTo` call naming the client's
// operation.

#include <memory>
#include <type_traits>
#include <utility>

#include "core/engine_client/sidecar_http_checking.hpp"
#include "core/engine_control/sidecar_managing.hpp"

namespace ondara::core {

// Abstract, because `currentBaseURL()` is pure virtual: a derived class has to supply the address.
// An override, its declaration in `SidecarManaging` and the client's operation must change
// together, since `override` checks the first pair and the exact parameter types in `forwardTo`
// check the second.
class SidecarForwardingFacade : public SidecarManaging {
 public:
  // The client must not be null, because `client()` dereferences the pointer without testing it.
  // The base URL is not needed yet, and must not be asked for in this constructor:
  // `currentBaseURL()` has no implementation until the derived part exists.
  explicit SidecarForwardingFacade(std::shared_ptr<SidecarHTTPChecking> httpClient)
      : httpClient_(std::move(httpClient)) {}

  // The default for `cancel` is chosen by the static type of the caller's pointer or reference,
  // not by the object. A call through `SidecarManaging` uses the default declared there, so the
  // defaults in this class should stay equal to those of the interface.
  QCoro::Task<SpeechResult> createSpeech(QUrl baseURL, SpeechGenerationRequest request,
                                         CancelToken cancel = CancelToken::none()) override {
    // `cancel` goes last because the client's operation declares it last. `forwardTo` matches by
    // position, so here `Args` becomes `SpeechGenerationRequest, CancelToken`, and `R` is read
    // from the operation as `SpeechResult`.
    return forwardTo(&Client::createSpeech, baseURL, request, cancel);
  }
  QCoro::Task<SpeechResult> createSpeechStream(QUrl baseURL, SpeechGenerationRequest request,
                                               SpeechStreamCallbacks callbacks,
                                               CancelToken cancel = CancelToken::none()) override {
    // The callbacks are moved into the client together with the request. This class neither
    // invokes them nor keeps a copy, so whatever they capture has to live as long as the client
    // may call them, not just until this function returns.
    return forwardTo(&Client::createSpeechStream, baseURL, request, callbacks, cancel);
  }
  QCoro::Task<JobResponse> submitSpeechJob(QUrl baseURL, SpeechGenerationRequest request,
                                           CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::submitSpeechJob, baseURL, request, cancel);
  }
  QCoro::Task<JobResponse> submitSpeechSegmentJob(
      QUrl baseURL, SpeechSegmentsRequest request,
      CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::submitSpeechSegmentJob, baseURL, request, cancel);
  }
  // Takes no token, so a caller cannot cancel through this signature. Adding one means adding it
  // to the interface and to the client's operation as well, otherwise `override` or the call to
  // `forwardTo` stops compiling.
  QCoro::Task<TranscriptResult> transcribeAudio(QUrl baseURL,
                                                TranscriptionRequest request) override {
    return forwardTo(&Client::transcribeAudio, baseURL, request);
  }
  QCoro::Task<TranscriptExport> exportTranscript(QUrl baseURL,
                                                 TranscriptionRequest request) override {
    return forwardTo(&Client::exportTranscript, baseURL, request);
  }
  QCoro::Task<JobResponse> submitTranscriptionJob(QUrl baseURL,
                                                  TranscriptionRequest request) override {
    return forwardTo(&Client::submitTranscriptionJob, baseURL, request);
  }
  // An empty optional is an ordinary result that arrives through the task, separate from a
  // failure. Callers have to test it before reading the draft.
  QCoro::Task<std::optional<TranscriptionDraftResponse>> fetchTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftFetchRequest request) override {
    return forwardTo(&Client::fetchTranscriptionEditDraft, baseURL, request);
  }
  QCoro::Task<TranscriptionDraftSaveResponse> saveTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftSaveRequest request) override {
    return forwardTo(&Client::saveTranscriptionEditDraft, baseURL, request);
  }
  QCoro::Task<TranscriptionDraftDeleteResponse> deleteTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftDeleteRequest request) override {
    return forwardTo(&Client::deleteTranscriptionEditDraft, baseURL, request);
  }
  QCoro::Task<StorageSummaryResponse> fetchStorageSummary(QUrl baseURL) override {
    // With no further parameters `Args` is an empty pack, and the operation must have the form
    // `QCoro::Task<R>(QUrl)`.
    return forwardTo(&Client::fetchStorageSummary, baseURL);
  }
  QCoro::Task<DiskKeepRulesResponse> fetchDiskKeepRules(QUrl baseURL) override {
    return forwardTo(&Client::fetchDiskKeepRules, baseURL);
  }
  QCoro::Task<SpeechDefaultsResponse> fetchSpeechDefaults(QUrl baseURL) override {
    return forwardTo(&Client::fetchSpeechDefaults, baseURL);
  }
  // The two `qint64` settings sit side by side, so exchanging them would still compile: 400
  // characters and 20 milliseconds would arrive as 20 characters and 400 milliseconds. No range is
  // checked here, and zero or negative values go on to the client as given.
  QCoro::Task<SpeechDefaultsResponse> updateSpeechDefaults(
      QUrl baseURL, qint64 autoSegmentMaxChunkCharacters, qint64 autoSegmentCrossfadeMilliseconds,
      bool autoSegmentNormalizeAudio) override {
    return forwardTo(&Client::updateSpeechDefaults, baseURL, autoSegmentMaxChunkCharacters,
                     autoSegmentCrossfadeMilliseconds, autoSegmentNormalizeAudio);
  }
  QCoro::Task<StorageHistoryRulesResponse> updateStorageHistoryRules(
      QUrl baseURL, bool includeExternalRequests) override {
    return forwardTo(&Client::updateStorageHistoryRules, baseURL, includeExternalRequests);
  }
  // Audit days come before history days, in this signature and in the client's. Both are `qint64`,
  // so only the order keeps the two retention periods apart.
  QCoro::Task<DiskKeepRulesResponse> updateDiskKeepRules(QUrl baseURL, qint64 auditRetentionDays,
                                                         qint64 historyRetentionDays) override {
    return forwardTo(&Client::updateDiskKeepRules, baseURL, auditRetentionDays,
                     historyRetentionDays);
  }
  QCoro::Task<LocalDataClearResponse> clearLocalGeneratedData(QUrl baseURL) override {
    return forwardTo(&Client::clearLocalGeneratedData, baseURL);
  }
  QCoro::Task<StorageTemporaryClearResponse> clearTemporaryStorage(QUrl baseURL) override {
    return forwardTo(&Client::clearTemporaryStorage, baseURL);
  }
  QCoro::Task<StorageUnreferencedArtifactsClearResponse> clearUnreferencedArtifacts(
      QUrl baseURL) override {
    return forwardTo(&Client::clearUnreferencedArtifacts, baseURL);
  }
  // An empty `retentionDays` is forwarded as empty and is not turned into 0. Keep that difference,
  // since "no value given" and "zero days" are separate inputs to the client; `purgeHistory`
  // follows the same rule.
  QCoro::Task<AuditPurgeResponse> purgeAuditLogs(QUrl baseURL,
                                                 std::optional<qint64> retentionDays) override {
    return forwardTo(&Client::purgeAuditLogs, baseURL, retentionDays);
  }
  QCoro::Task<HistoryPurgeResponse> purgeHistory(QUrl baseURL,
                                                 std::optional<qint64> retentionDays) override {
    return forwardTo(&Client::purgeHistory, baseURL, retentionDays);
  }
  QCoro::Task<StaleJobsPurgeResponse> purgeStaleJobRecords(QUrl baseURL) override {
    return forwardTo(&Client::purgeStaleJobRecords, baseURL);
  }
  // From here on the address is sampled once per call, before the client is entered. A later
  // change of the controller's URL does not alter a call already made, and two calls in a row may
  // go to different addresses.
  QCoro::Task<HealthSnapshot> checkHealth() override {
    return forwardTo(&Client::checkHealth, currentBaseURL());
  }
  QCoro::Task<QList<TTSModelOption>> fetchModels() override {
    return forwardTo(&Client::fetchModels, currentBaseURL());
  }
  QCoro::Task<QList<VoiceAsset>> fetchVoices(CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::fetchVoices, currentBaseURL(), cancel);
  }
  QCoro::Task<QList<FactoryVoiceStagingRecord>> fetchFactoryVoiceStaging(
      CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::fetchFactoryVoiceStaging, currentBaseURL(), cancel);
  }
  // `R` is deduced as the whole pair, so the records and the optional string travel together in
  // one task. `countPerLanguage` is not checked against the list, and an empty `languages` list is
  // still forwarded.
  QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
  createFactoryVoicePlan(QList<QString> languages, qint64 countPerLanguage,
                         std::optional<QString> engineModelID,
                         CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::createFactoryVoicePlan, currentBaseURL(), languages, countPerLanguage,
                     engineModelID, cancel);
  }
  QCoro::Task<FactoryVoiceStagingRecord> createFactoryVoiceStagingRecord(
      FactoryVoiceCreateRequest request, CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::createFactoryVoiceStagingRecord, currentBaseURL(), request, cancel);
  }
  // The voice ID travels beside the request, not inside it as far as this call is concerned. The
  // facade does not compare it with anything the request may contain.
  QCoro::Task<FactoryVoiceStagingRecord> updateFactoryVoiceStagingRecord(
      QString voiceID, FactoryVoiceUpdateRequest request,
      CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::updateFactoryVoiceStagingRecord, currentBaseURL(), voiceID, request,
                     cancel);
  }
  QCoro::Task<FactoryVoiceStagingRecord> generateStockVoiceEncoding(
      QString voiceID, CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::generateStockVoiceEncoding, currentBaseURL(), voiceID, cancel);
  }
  QCoro::Task<FactoryVoiceStagingRecord> approveFactoryVoice(
      QString voiceID, CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::approveFactoryVoice, currentBaseURL(), voiceID, cancel);
  }
  QCoro::Task<FactoryVoiceStagingRecord> rejectFactoryVoice(
      QString voiceID, CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::rejectFactoryVoice, currentBaseURL(), voiceID, cancel);
  }
  QCoro::Task<FactoryVoiceStagingRecord> deleteFactoryVoiceStagingRecord(
      QString voiceID, CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::deleteFactoryVoiceStagingRecord, currentBaseURL(), voiceID, cancel);
  }
  QCoro::Task<QList<PresetVoiceInfo>> fetchPresetVoices(
      CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::fetchPresetVoices, currentBaseURL(), cancel);
  }
  QCoro::Task<PresetSampleGenerationResult> generatePresetVoiceSamples(
      CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::generatePresetVoiceSamples, currentBaseURL(), cancel);
  }
  // Six `QString` parameters in a row give the compiler nothing to tell them apart. The order in
  // the `forwardTo` call has to follow the client's declaration, or, for example, language and
  // gender would be exchanged without an error.
  QCoro::Task<PresetSampleTextResult> generatePresetSampleText(
      QString voiceID, QString displayName, QString language, QString gender, QString modelID,
      QString description, CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::generatePresetSampleText, currentBaseURL(), voiceID, displayName,
                     language, gender, modelID, description, cancel);
  }
  QCoro::Task<PresetTextBatchResult> generatePresetSampleTextsBatch(
      CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::generatePresetSampleTextsBatch, currentBaseURL(), cancel);
  }
  QCoro::Task<PresetSampleEntry> generatePresetVoiceAudioSingle(
      QString voiceID, CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::generatePresetVoiceAudioSingle, currentBaseURL(), voiceID, cancel);
  }
  QCoro::Task<StockVoiceReleaseResult> publishStockVoicePlanner(
      CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::publishStockVoicePlanner, currentBaseURL(), cancel);
  }
  QCoro::Task<SpeechResult> previewVoiceAsset(QString voiceID) override {
    return forwardTo(&Client::previewVoiceAsset, currentBaseURL(), voiceID);
  }
  QCoro::Task<SpeechResult> previewVoiceDesign(VoiceDesignPreviewRequest request) override {
    return forwardTo(&Client::previewVoiceDesign, currentBaseURL(), request);
  }
  QCoro::Task<VoiceAsset> saveVoiceDesign(VoiceDesignSaveRequest request) override {
    return forwardTo(&Client::saveVoiceDesign, currentBaseURL(), request);
  }
  QCoro::Task<VoiceAsset> saveVoiceClone(VoiceCloneSaveRequest request) override {
    return forwardTo(&Client::saveVoiceClone, currentBaseURL(), request);
  }
  QCoro::Task<VoiceAsset> updateVoice(QString voiceID, VoiceAssetUpdateRequest request) override {
    return forwardTo(&Client::updateVoice, currentBaseURL(), voiceID, request);
  }
  // `R` is `void` here, and `return` still works because `forwardTo` returns a `QCoro::Task<void>`
  // object, not the awaited outcome. The caller must await that task to learn whether the deletion
  // failed.
  QCoro::Task<void> deleteVoice(QString voiceID) override {
    return forwardTo(&Client::deleteVoice, currentBaseURL(), voiceID);
  }
  QCoro::Task<QList<TranscriptionModelOption>> fetchTranscriptionModels() override {
    return forwardTo(&Client::fetchTranscriptionModels, currentBaseURL());
  }
  QCoro::Task<QList<AlignerModelOption>> fetchAlignerModels() override {
    return forwardTo(&Client::fetchAlignerModels, currentBaseURL());
  }
  // The one forwarder whose name differs from the client's: it calls `fetchModelCatalog`. A search
  // for `fetchAllModels` alone therefore does not lead to the client operation used.
  QCoro::Task<ModelCatalog> fetchAllModels() override {
    return forwardTo(&Client::fetchModelCatalog, currentBaseURL());
  }
  // The ID is required while the reference may be left empty, and an empty one is passed on as
  // such. No reference is derived from `modelID` here.
  QCoro::Task<JobResponse> submitModelDownloadJob(QString modelID,
                                                  std::optional<QString> modelRef) override {
    return forwardTo(&Client::submitModelDownloadJob, currentBaseURL(), modelID, modelRef);
  }
  QCoro::Task<JobResponse> submitRuntimeInstallJob(QString capabilityID) override {
    return forwardTo(&Client::submitRuntimeInstallJob, currentBaseURL(), capabilityID);
  }
  QCoro::Task<QList<JobResponse>> fetchRuntimeInstallJobs() override {
    return forwardTo(&Client::fetchRuntimeInstallJobs, currentBaseURL());
  }
  QCoro::Task<ModelDownloadResponse> pauseModelDownloadJob(QString jobID) override {
    return forwardTo(&Client::pauseModelDownloadJob, currentBaseURL(), jobID);
  }
  QCoro::Task<ModelDownloadResponse> resumeModelDownloadJob(QString jobID) override {
    return forwardTo(&Client::resumeModelDownloadJob, currentBaseURL(), jobID);
  }
  QCoro::Task<ModelDownloadResponse> cancelModelDownloadJob(QString jobID) override {
    return forwardTo(&Client::cancelModelDownloadJob, currentBaseURL(), jobID);
  }
  // Takes a model reference, whereas pause, resume and cancel above take a job ID. All are plain
  // `QString`, so passing the wrong kind compiles.
  QCoro::Task<ModelDownloadCacheClearResponse> clearModelDownloadCache(QString modelRef) override {
    return forwardTo(&Client::clearModelDownloadCache, currentBaseURL(), modelRef);
  }
  QCoro::Task<ModelDownloadCompletedClearResponse> clearCompletedModelDownloads() override {
    return forwardTo(&Client::clearCompletedModelDownloads, currentBaseURL());
  }
  QCoro::Task<AgentCapabilitiesSnapshot> fetchCapabilities() override {
    return forwardTo(&Client::fetchCapabilities, currentBaseURL());
  }
  QCoro::Task<QString> fetchAgentManifestJSON(std::optional<QString> view) override {
    return forwardTo(&Client::fetchAgentManifestJSON, currentBaseURL(), view);
  }
  // One of two overloads, chosen by the second argument: `fetchSpeechHistory(50, std::nullopt,
  // std::nullopt)` comes here, while a `qint64` such as 100 in second place selects the offset
  // form. Both must be overridden in this class, because declaring just one would hide the other
  // from callers using this type.
  QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(qint64 limit, std::optional<QString> cursor,
                                                    std::optional<QString> sourceMode) override {
    // The result type is written out because `&Client::fetchSpeechHistory` names several functions
    // and `R` cannot be deduced from the set. With `R` fixed, `Args` comes from the values as
    // `qint64, std::optional<QString>, std::optional<QString>`, and that list picks the cursor
    // operation.
    return forwardTo<SpeechHistoryPage>(&Client::fetchSpeechHistory, currentBaseURL(), limit,
                                        cursor, sourceMode);
  }
  QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(
      qint64 limit, qint64 offset, std::optional<QString> sourceMode,
      CancelToken cancel = CancelToken::none()) override {
    // Here `Args` is `qint64, qint64, std::optional<QString>, CancelToken`, which fits only the
    // client's offset operation. Changing `offset` to `int` would leave no match, as the types are
    // compared exactly and not converted.
    return forwardTo<SpeechHistoryPage>(&Client::fetchSpeechHistory, currentBaseURL(), limit,
                                        offset, sourceMode, cancel);
  }
  QCoro::Task<std::optional<SpeechHistoryEntry>> persistSpeechSegmentsHistory(
      SpeechSegmentResult segments) override {
    return forwardTo(&Client::persistSpeechSegmentsHistory, currentBaseURL(), segments);
  }
  QCoro::Task<TranscriptionHistoryPage> fetchTranscriptionHistory(
      qint64 limit, qint64 offset, CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::fetchTranscriptionHistory, currentBaseURL(), limit, offset, cancel);
  }
  QCoro::Task<QList<VoiceSwapHistoryEntry>> fetchVoiceSwapHistory(
      CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::fetchVoiceSwapHistory, currentBaseURL(), cancel);
  }
  // Four neighbouring optional strings, from `cursor` to `caller`, share one type, so their order
  // is all that separates them. `limit` is forwarded without a bound, and empty filters stay
  // empty.
  QCoro::Task<RequestAuditPage> fetchRequestAudits(
      qint64 limit, std::optional<QString> cursor, std::optional<QString> requestID,
      std::optional<QString> capabilityID, std::optional<QString> caller, bool failedOnly,
      std::optional<QString> query, bool meaningfulOnly,
      CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::fetchRequestAudits, currentBaseURL(), limit, cursor, requestID,
                     capabilityID, caller, failedOnly, query, meaningfulOnly, cancel);
  }
  QCoro::Task<QList<QString>> fetchRequestAuditCallers(std::optional<QString> capabilityID,
                                                       bool meaningfulOnly) override {
    return forwardTo(&Client::fetchRequestAuditCallers, currentBaseURL(), capabilityID,
                     meaningfulOnly);
  }
  // Takes the filters of `fetchRequestAudits` in the same order, without `limit` and `cursor`.
  // Keeping the orders equal lets a caller pass one set of filters to both and get a summary for
  // the same selection as the page.
  QCoro::Task<RequestAuditSummary> fetchRequestAuditSummary(
      std::optional<QString> requestID, std::optional<QString> capabilityID,
      std::optional<QString> caller, bool failedOnly, std::optional<QString> query,
      bool meaningfulOnly, CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::fetchRequestAuditSummary, currentBaseURL(), requestID, capabilityID,
                     caller, failedOnly, query, meaningfulOnly, cancel);
  }
  QCoro::Task<PersistedArtifactDetail> fetchArtifact(QString artifactID) override {
    return forwardTo(&Client::fetchArtifact, currentBaseURL(), artifactID);
  }
  QCoro::Task<void> deleteArtifact(QString artifactID) override {
    return forwardTo(&Client::deleteArtifact, currentBaseURL(), artifactID);
  }
  // The task name comes first and the entry ID second, both as `QString`. `clearHistory` below
  // takes the task name alone, so there the name is the only thing that limits what is cleared.
  QCoro::Task<void> deleteHistoryEntry(QString taskName, QString entryID) override {
    return forwardTo(&Client::deleteHistoryEntry, currentBaseURL(), taskName, entryID);
  }
  QCoro::Task<void> clearHistory(QString taskName) override {
    return forwardTo(&Client::clearHistory, currentBaseURL(), taskName);
  }
  // `audioURL` is an argument of the job and has the same type as the base URL, which `forwardTo`
  // expects directly after the operation. Exchanging the two would compile and send the request to
  // the audio's address. The same care applies to `transcriptionLanguage` and `speechLanguage`,
  // and to each model ID and its reference. `speed` is not range-checked.
  QCoro::Task<JobResponse> submitVoiceSwapJob(
      QUrl audioURL, QString sourceDisplayName, QString modelID, std::optional<QString> modelRef,
      std::optional<QString> conversionModelID, std::optional<QString> conversionModelRef,
      QString voiceID, std::optional<QString> voiceAssetID, QString transcriptionModelID,
      std::optional<QString> transcriptionLanguage, std::optional<QString> speechLanguage,
      double speed, CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::submitVoiceSwapJob, currentBaseURL(), audioURL, sourceDisplayName,
                     modelID, modelRef, conversionModelID, conversionModelRef, voiceID,
                     voiceAssetID, transcriptionModelID, transcriptionLanguage, speechLanguage,
                     speed, cancel);
  }
  QCoro::Task<JobResponse> submitMediaApplyEditsJob(MediaApplyEditsBody request) override {
    return forwardTo(&Client::submitMediaApplyEditsJob, currentBaseURL(), request);
  }
  QCoro::Task<JobResponse> submitMediaRepairSynthesisJob(
      MediaRepairSynthesisBody request) override {
    return forwardTo(&Client::submitMediaRepairSynthesisJob, currentBaseURL(), request);
  }
  QCoro::Task<JobResponse> cancelJob(QString jobID) override {
    return forwardTo(&Client::cancelJob, currentBaseURL(), jobID);
  }
  // Asks the controller's address of this moment, not a URL remembered with the job. For a job
  // submitted through an operation that takes `baseURL`, such as `submitSpeechJob`, the two
  // addresses need to name the same engine for the ID to mean the same job.
  QCoro::Task<JobResponse> getJobStatus(QString jobID,
                                        CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::getJobStatus, currentBaseURL(), jobID, cancel);
  }
  QCoro::Task<TextAIPrefsResponse> fetchTextaiPrefs(bool revealSecrets) override {
    return forwardTo(&Client::fetchTextaiPrefs, currentBaseURL(), revealSecrets);
  }
  // `baseURLString` is a setting to be stored and has no effect on where this request goes; that
  // is still `currentBaseURL()`. `externalSharingConsent` has three states, empty, true and false,
  // and must not be collapsed to a plain `bool`, or "not given" would become a refusal or a
  // consent. `clearAPIKey` travels beside `apiKey`, and the facade does not reconcile the two.
  QCoro::Task<TextAIPrefsResponse> saveTextaiPrefs(
      QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
      QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
      std::optional<bool> externalSharingConsent) override {
    return forwardTo(&Client::saveTextaiPrefs, currentBaseURL(), apiKey, baseURLString, modelID,
                     llmProvider, externalProvider, onboardTextaiVariant, clearAPIKey,
                     externalSharingConsent);
  }
  QCoro::Task<LLMTestResponse> testLLMConnection(QString language) override {
    return forwardTo(&Client::testLLMConnection, currentBaseURL(), language);
  }
  QCoro::Task<SpeechScriptAnalysisResponse> analyzeSpeechScript(
      QString text, std::optional<QString> language,
      CancelToken cancel = CancelToken::none()) override {
    return forwardTo(&Client::analyzeSpeechScript, currentBaseURL(), text, language, cancel);
  }
  // The transcript is taken by value and then moved, so the only copy is the one the caller makes.
  // A caller that no longer needs a large transcript can move it in and avoid that copy too.
  QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptEdits(
      TranscriptResult transcript) override {
    return forwardTo(&Client::analyzeTranscriptEdits, currentBaseURL(), transcript);
  }
  QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptSilence(
      AudioSilenceAnalysisRequestBody request) override {
    return forwardTo(&Client::analyzeTranscriptSilence, currentBaseURL(), request);
  }
  QCoro::Task<AudioSpeechActivityAnalysisResponse> analyzeTranscriptSpeechActivity(
      AudioSpeechActivityAnalysisRequestBody request) override {
    return forwardTo(&Client::analyzeTranscriptSpeechActivity, currentBaseURL(), request);
  }
  QCoro::Task<VoiceNameSuggestionResponse> suggestVoiceName(
      VoiceNameSuggestionRequest request) override {
    return forwardTo(&Client::suggestVoiceName, currentBaseURL(), request);
  }

 protected:
  // The controller's base URL, read under its state lock at every call.
  virtual QUrl currentBaseURL() const = 0;
  // Set at construction, never replaced.
  const std::shared_ptr<SidecarHTTPChecking>& httpClient() const { return httpClient_; }

 private:
  using Client = SidecarHTTPChecking;

  // Calls the client's `op` with `baseURL` and then the forwarder's own by-value parameters,
  // each moved into the call, and hands back its task as it is. The argument types must be the
  // operation's parameter types exactly; an overloaded operation names its result type `R`.
  template <typename R, typename Owner = Client, typename... Args>
  QCoro::Task<R> forwardTo(QCoro::Task<R> (Owner::*op)(QUrl, std::type_identity_t<Args>...),
                           QUrl baseURL, Args&... args) const {
    // `Args&` binds to the forwarder's parameters, which end with the forwarder, so the values
    // have to be moved into by-value parameters of the operation. An operation taking `const
    // QString&` would not match the pointer type, which keeps such references out. Never pass one
    // variable twice: both uses would move from the same object. `std::type_identity_t` keeps the
    // operation's parameters out of deduction, so `Args` comes from the values alone. The pointer
    // type is not `const`, so a `const` client operation does not match either.
    return (client().*op)(std::move(baseURL), std::move(args)...);
  }

  // Gives a mutable client from a `const` function, because constness of a `shared_ptr` does not
  // extend to the object it points to. That lets the `const` `forwardTo` call non-const
  // operations.
  SidecarHTTPChecking& client() const { return *httpClient_; }

  // Shares ownership of the client for the lifetime of the facade. `forwardTo` passes on a plain
  // reference, so a returned task gains no share from here; the facade or another owner has to
  // keep the client alive until the task finishes. A derived class can copy the pointer from
  // `httpClient()` to hold its own share.
  std::shared_ptr<SidecarHTTPChecking> httpClient_;
};

}  // namespace ondara::core
