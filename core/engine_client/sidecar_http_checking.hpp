/*
 * Gathers the speech, storage and transcription interfaces and adds the remaining engine
 * operations, so one object can serve callers of any of them. Calls return QCoro tasks, and the
 * outcome, a value or an exception, reaches the caller on awaiting the task. Parameters are taken
 * by value, so a suspended operation does not depend on the caller's variables. Some operations
 * accept a cancel token that defaults to none; the others offer no way to abort through this
 * interface.
 */
#pragma once
// The interface of the engine HTTP client: every operation takes the engine base URL first and
// sends one request to it. The process controller's facade forwards to it.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

#include "core/api/artifacts.hpp"
#include "core/api/audio_analysis.hpp"
#include "core/api/audit_records.hpp"
#include "core/api/engine_status.hpp"
#include "core/api/history_records.hpp"
#include "core/api/job_records.hpp"
#include "core/api/media_edits.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/storage_records.hpp"
#include "core/api/textai_records.hpp"
#include "core/api/transcription.hpp"
#include "core/api/voice_records.hpp"
#include "core/engine_client/sidecar_clients.hpp"
#include "core/support/cancel.hpp"

namespace ondara::core {

// The operations are pure virtual, so adding one obliges each concrete implementation to define
// it. Default arguments come from the static type of the call, so an override should repeat the
// same defaults. The two fetchSpeechHistory overloads differ in their third argument: a string or
// std::nullopt selects the cursor form, a number the offset form.
class SidecarHTTPChecking : public SpeechSidecarClient,
                            public StorageSidecarClient,
                            public TranscriptionSidecarClient {
 public:
  // Carries no promise of success, unlike the probe below, so callers must be ready for an
  // exception.
  virtual QCoro::Task<HealthSnapshot> checkHealth(QUrl baseURL) = 0;
  // Never fails.
  virtual QCoro::Task<ExistingSidecarProbe> probeOndara(QUrl baseURL) = 0;
  // The HTTP client returns only the models that convert to a TTS option, in the engine's order; a
  // model missing here may still be in fetchAllModelDescriptors.
  virtual QCoro::Task<QList<TTSModelOption>> fetchModels(QUrl baseURL) = 0;
  virtual QCoro::Task<QList<VoiceAsset>> fetchVoices(QUrl baseURL,
                                                     CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<QList<FactoryVoiceStagingRecord>> fetchFactoryVoiceStaging(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) = 0;
  // The second half of the pair may be absent even when the call succeeds, so test it before use.
  virtual QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
  createFactoryVoicePlan(QUrl baseURL, QList<QString> languages, qint64 countPerLanguage,
                         std::optional<QString> engineModelID,
                         CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<FactoryVoiceStagingRecord> createFactoryVoiceStagingRecord(
      QUrl baseURL, FactoryVoiceCreateRequest request,
      CancelToken cancel = CancelToken::none()) = 0;
  // The voice is named by its own argument, apart from the changes in the request;
  // createFactoryVoiceStagingRecord takes no ID.
  virtual QCoro::Task<FactoryVoiceStagingRecord> updateFactoryVoiceStagingRecord(
      QUrl baseURL, QString voiceID, FactoryVoiceUpdateRequest request,
      CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<FactoryVoiceStagingRecord> generateStockVoiceEncoding(
      QUrl baseURL, QString voiceID, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<FactoryVoiceStagingRecord> approveFactoryVoice(
      QUrl baseURL, QString voiceID, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<FactoryVoiceStagingRecord> rejectFactoryVoice(
      QUrl baseURL, QString voiceID, CancelToken cancel = CancelToken::none()) = 0;
  // Yields a record even though it deletes, unlike deleteVoice, which yields nothing.
  virtual QCoro::Task<FactoryVoiceStagingRecord> deleteFactoryVoiceStagingRecord(
      QUrl baseURL, QString voiceID, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<QList<PresetVoiceInfo>> fetchPresetVoices(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<PresetSampleGenerationResult> generatePresetVoiceSamples(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) = 0;
  // Six strings stand in a row, so the compiler cannot notice two that are swapped; check the
  // order at each call. None is optional, so a caller without a value still has to pass a string.
  virtual QCoro::Task<PresetSampleTextResult> generatePresetSampleText(
      QUrl baseURL, QString voiceID, QString displayName, QString language, QString gender,
      QString modelID, QString description, CancelToken cancel = CancelToken::none()) = 0;
  // Takes no voice ID, so the caller cannot narrow the batch; generatePresetSampleText handles one
  // named voice.
  virtual QCoro::Task<PresetTextBatchResult> generatePresetSampleTextsBatch(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<PresetSampleEntry> generatePresetVoiceAudioSingle(
      QUrl baseURL, QString voiceID, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<StockVoiceReleaseResult> publishStockVoicePlanner(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) = 0;
  // Takes no cancel token: a caller that loses interest can only ignore the result.
  virtual QCoro::Task<SpeechResult> previewVoiceAsset(QUrl baseURL, QString voiceID) = 0;
  virtual QCoro::Task<SpeechResult> previewVoiceDesign(QUrl baseURL,
                                                       VoiceDesignPreviewRequest request) = 0;
  virtual QCoro::Task<VoiceAsset> saveVoiceDesign(QUrl baseURL, VoiceDesignSaveRequest request) = 0;
  virtual QCoro::Task<VoiceAsset> saveVoiceClone(QUrl baseURL, VoiceCloneSaveRequest request) = 0;
  virtual QCoro::Task<VoiceAsset> updateVoice(QUrl baseURL, QString voiceID,
                                              VoiceAssetUpdateRequest request) = 0;
  // With no value to return, an exception is the only sign of failure, and it surfaces when the
  // task is awaited.
  virtual QCoro::Task<void> deleteVoice(QUrl baseURL, QString voiceID) = 0;
  // The HTTP client reads the same model list as fetchModels and keeps those that convert to a
  // transcription option.
  virtual QCoro::Task<QList<TranscriptionModelOption>> fetchTranscriptionModels(QUrl baseURL) = 0;
  virtual QCoro::Task<QList<AlignerModelOption>> fetchAlignerModels(QUrl baseURL) = 0;
  // Prefer this when more than one kind of option is needed: the HTTP client builds the three
  // lists from a single answer.
  virtual QCoro::Task<ModelCatalog> fetchModelCatalog(QUrl baseURL) = 0;
  // Returns the descriptors unfiltered. The HTTP client does not check the status here, so an
  // error answer is decoded as if it were a model list.
  virtual QCoro::Task<QList<ModelResponse>> fetchAllModelDescriptors(QUrl baseURL) = 0;
  // The model reference may be left out here, while clearModelDownloadCache requires one.
  virtual QCoro::Task<JobResponse> submitModelDownloadJob(QUrl baseURL, QString modelID,
                                                          std::optional<QString> modelRef) = 0;
  virtual QCoro::Task<JobResponse> submitRuntimeInstallJob(QUrl baseURL, QString capabilityID) = 0;
  virtual QCoro::Task<QList<JobResponse>> fetchRuntimeInstallJobs(QUrl baseURL) = 0;
  // Answers with a ModelDownloadResponse, as resume and cancel do, and not with the JobResponse
  // that the submission gave.
  virtual QCoro::Task<ModelDownloadResponse> pauseModelDownloadJob(QUrl baseURL, QString jobID) = 0;
  virtual QCoro::Task<ModelDownloadResponse> resumeModelDownloadJob(QUrl baseURL,
                                                                    QString jobID) = 0;
  virtual QCoro::Task<ModelDownloadResponse> cancelModelDownloadJob(QUrl baseURL,
                                                                    QString jobID) = 0;
  virtual QCoro::Task<ModelDownloadCacheClearResponse> clearModelDownloadCache(
      QUrl baseURL, QString modelRef) = 0;
  virtual QCoro::Task<ModelDownloadCompletedClearResponse> clearCompletedModelDownloads(
      QUrl baseURL) = 0;
  // The HTTP client asks for the manifest's "slim" view; use fetchAgentManifestJSON to choose
  // another view.
  virtual QCoro::Task<AgentCapabilitiesSnapshot> fetchCapabilities(QUrl baseURL) = 0;
  // In the HTTP client an absent or empty view sends no view parameter. An empty or non-UTF-8
  // answer fails with "invalid_response".
  virtual QCoro::Task<QString> fetchAgentManifestJSON(QUrl baseURL,
                                                      std::optional<QString> view) = 0;
  // Cursor-paged form.
  virtual QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(QUrl baseURL, qint64 limit,
                                                            std::optional<QString> cursor,
                                                            std::optional<QString> sourceMode) = 0;
  // Offset-paged form.
  virtual QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(
      QUrl baseURL, qint64 limit, qint64 offset, std::optional<QString> sourceMode,
      CancelToken cancel = CancelToken::none()) = 0;
  // An absent entry is a normal result, distinct from a failure, which arrives as an exception.
  virtual QCoro::Task<std::optional<SpeechHistoryEntry>> persistSpeechSegmentsHistory(
      QUrl baseURL, SpeechSegmentResult segments) = 0;
  // Paged by offset only: with a limit of 50, the third page starts at offset 100.
  virtual QCoro::Task<TranscriptionHistoryPage> fetchTranscriptionHistory(
      QUrl baseURL, qint64 limit, qint64 offset, CancelToken cancel = CancelToken::none()) = 0;
  // Has neither limit nor offset, so the caller cannot ask for a part of the list.
  virtual QCoro::Task<QList<VoiceSwapHistoryEntry>> fetchVoiceSwapHistory(
      QUrl baseURL, CancelToken cancel = CancelToken::none()) = 0;
  // The first four optional strings share one type, so a swapped cursor and request ID would still
  // compile.
  virtual QCoro::Task<RequestAuditPage> fetchRequestAudits(
      QUrl baseURL, qint64 limit, std::optional<QString> cursor, std::optional<QString> requestID,
      std::optional<QString> capabilityID, std::optional<QString> caller, bool failedOnly,
      std::optional<QString> query, bool meaningfulOnly,
      CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<QList<QString>> fetchRequestAuditCallers(QUrl baseURL,
                                                               std::optional<QString> capabilityID,
                                                               bool meaningfulOnly) = 0;
  // Takes the filters of fetchRequestAudits in the same order, without limit and cursor. Pass
  // equal values to both when the summary is shown beside the page, and extend both when a filter
  // is added.
  virtual QCoro::Task<RequestAuditSummary> fetchRequestAuditSummary(
      QUrl baseURL, std::optional<QString> requestID, std::optional<QString> capabilityID,
      std::optional<QString> caller, bool failedOnly, std::optional<QString> query,
      bool meaningfulOnly, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<PersistedArtifactDetail> fetchArtifact(QUrl baseURL, QString artifactID) = 0;
  virtual QCoro::Task<void> deleteArtifact(QUrl baseURL, QString artifactID) = 0;
  virtual QCoro::Task<void> deleteHistoryEntry(QUrl baseURL, QString taskName, QString entryID) = 0;
  // Takes the task name alone; deleteHistoryEntry is the form that also names one entry.
  virtual QCoro::Task<void> clearHistory(QUrl baseURL, QString taskName) = 0;
  // The engine's address and the audio's are both QUrl values side by side, so keep their order.
  // Model and voice IDs are required while their references are optional, and the speed has no
  // default.
  virtual QCoro::Task<JobResponse> submitVoiceSwapJob(
      QUrl baseURL, QUrl audioURL, QString sourceDisplayName, QString modelID,
      std::optional<QString> modelRef, std::optional<QString> conversionModelID,
      std::optional<QString> conversionModelRef, QString voiceID,
      std::optional<QString> voiceAssetID, QString transcriptionModelID,
      std::optional<QString> transcriptionLanguage, std::optional<QString> speechLanguage,
      double speed, CancelToken cancel = CancelToken::none()) = 0;
  // The HTTP client's 120 s limit applies to the submission request, and the job comes back with
  // the request ID of that answer.
  virtual QCoro::Task<JobResponse> submitMediaApplyEditsJob(QUrl baseURL,
                                                            MediaApplyEditsBody request) = 0;
  virtual QCoro::Task<JobResponse> submitMediaRepairSynthesisJob(
      QUrl baseURL, MediaRepairSynthesisBody request) = 0;
  virtual QCoro::Task<JobResponse> cancelJob(QUrl baseURL, QString jobID) = 0;
  // Gives one reading per call, so following a job means calling it again. The token aborts this
  // lookup; cancelJob is the separate operation for the job.
  virtual QCoro::Task<JobResponse> getJobStatus(QUrl baseURL, QString jobID,
                                                CancelToken cancel = CancelToken::none()) = 0;
  // The flag has no default, so each caller must decide it explicitly.
  virtual QCoro::Task<TextAIPrefsResponse> fetchTextaiPrefs(QUrl baseURL, bool revealSecrets) = 0;
  // baseURL is the engine's address, while baseURLString is one of the submitted values. The
  // consent has three states: absent differs from false, so testing the optional itself tells only
  // whether a value was given. clearAPIKey is separate from apiKey, which keeps an empty key
  // distinguishable from a request to clear.
  virtual QCoro::Task<TextAIPrefsResponse> saveTextaiPrefs(
      QUrl baseURL, QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
      QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
      std::optional<bool> externalSharingConsent) = 0;
  virtual QCoro::Task<LLMTestResponse> testLLMConnection(QUrl baseURL, QString language) = 0;
  // A cancel aborts the analysis request.
  virtual QCoro::Task<SpeechScriptAnalysisResponse> analyzeSpeechScript(
      QUrl baseURL, QString text, std::optional<QString> language,
      CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptEdits(
      QUrl baseURL, TranscriptResult transcript) = 0;
  // Shares its result type with analyzeTranscriptEdits, so callers can handle both answers alike;
  // analyzeTranscriptSpeechActivity returns a type of its own.
  virtual QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptSilence(
      QUrl baseURL, AudioSilenceAnalysisRequestBody request) = 0;
  virtual QCoro::Task<AudioSpeechActivityAnalysisResponse> analyzeTranscriptSpeechActivity(
      QUrl baseURL, AudioSpeechActivityAnalysisRequestBody request) = 0;
  virtual QCoro::Task<VoiceNameSuggestionResponse> suggestVoiceName(
      QUrl baseURL, VoiceNameSuggestionRequest request) = 0;
};

}  // namespace ondara::core
