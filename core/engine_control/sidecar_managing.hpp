/*
 * Declares the contract between the view model and whatever drives the engine: virtual operations
 * without bodies, and one small value type. Arguments come by value because a coroutine keeps its
 * own copy of such a parameter in its frame, while a reference could dangle once the caller moves
 * on. Control runs from checkForResidualSidecar or start to the data operations, which need an
 * engine answering at baseURL(), and ends with stop. The second argument tells the two
 * fetchSpeechHistory overloads apart: (50, std::nullopt, std::nullopt) picks the cursor form, (50,
 * 100, std::nullopt) the offset form.
 */
#pragma once
// The engine facade of the process controller, SidecarManaging: the three narrow client
// interfaces (speech, transcription, storage, sidecar_clients.hpp) that take the engine base URL
// first, plus lifecycle and one data operation per engine route that use the controller's
// current base URL. Every operation runs on the main event loop and returns a QCoro task; data
// operations fail with SidecarUserError, a URLError or TaskCancelled.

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

// A leftover engine process named by the pid file.
struct ResidualSidecarInfo {
  // 0 is just the default of an unfilled value: the controller builds this struct from a pid file
  // entry whose process still exists.
  qint32 pid = 0;
  // The engine's health check answered at the controller's base URL.
  bool isOndara = false;

  // Compares both fields, so a leftover whose health answer changed counts as a different value
  // even with the same pid. A field added to the struct joins the comparison by itself.
  bool operator==(const ResidualSidecarInfo&) const = default;
};

// The engine as the view model sees it: lifecycle plus one operation per engine route, each
// sent to the controller's current base URL.
class SidecarManaging : public SpeechSidecarClient,
                        public StorageSidecarClient,
                        public TranscriptionSidecarClient {
 public:
  // The current engine base URL; never fails.
  virtual QUrl baseURL() const = 0;
  // Never fails: a failed start is a result value.
  virtual QCoro::Task<SidecarStartResult> start() = 0;
  // Gives no result to inspect: the controller goes through its own child, the process in the pid
  // file and the port, and completes when that sequence is through. It then forgets an adopted
  // engine too.
  virtual QCoro::Task<void> stop() = 0;
  // Empty when no pid file is found or its process is gone; a stale file is deleted on the way.
  // Otherwise it costs one health request. It ends no process, so what happens to the leftover is
  // the caller's decision.
  virtual QCoro::Task<std::optional<ResidualSidecarInfo>> checkForResidualSidecar() = 0;

  // Unlike start, this and the operations below report failure by throwing out of co_await, so the
  // caller needs a try block around the await.
  virtual QCoro::Task<HealthSnapshot> checkHealth() = 0;
  virtual QCoro::Task<QList<TTSModelOption>> fetchModels() = 0;
  // The default argument of a virtual call comes from the static type at the call, not from the
  // override. An override that repeats it must keep CancelToken::none(), or the same call would
  // behave differently through the two types.
  virtual QCoro::Task<QList<VoiceAsset>> fetchVoices(CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<QList<FactoryVoiceStagingRecord>> fetchFactoryVoiceStaging(
      CancelToken cancel = CancelToken::none()) = 0;
  // The second half of the pair is optional on its own: records can come back without the string,
  // so test it before dereferencing.
  virtual QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
  createFactoryVoicePlan(QList<QString> languages, qint64 countPerLanguage,
                         std::optional<QString> engineModelID,
                         CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<FactoryVoiceStagingRecord> createFactoryVoiceStagingRecord(
      FactoryVoiceCreateRequest request, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<FactoryVoiceStagingRecord> updateFactoryVoiceStagingRecord(
      QString voiceID, FactoryVoiceUpdateRequest request,
      CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<FactoryVoiceStagingRecord> generateStockVoiceEncoding(
      QString voiceID, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<FactoryVoiceStagingRecord> approveFactoryVoice(
      QString voiceID, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<FactoryVoiceStagingRecord> rejectFactoryVoice(
      QString voiceID, CancelToken cancel = CancelToken::none()) = 0;
  // Yields a record where deleteVoice yields nothing, so the six operations on a single staging
  // record share one result type.
  virtual QCoro::Task<FactoryVoiceStagingRecord> deleteFactoryVoiceStagingRecord(
      QString voiceID, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<QList<PresetVoiceInfo>> fetchPresetVoices(
      CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<PresetSampleGenerationResult> generatePresetVoiceSamples(
      CancelToken cancel = CancelToken::none()) = 0;
  // Six strings in a row: the compiler cannot notice two that are swapped, so check call sites
  // against this order.
  virtual QCoro::Task<PresetSampleTextResult> generatePresetSampleText(
      QString voiceID, QString displayName, QString language, QString gender, QString modelID,
      QString description, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<PresetTextBatchResult> generatePresetSampleTextsBatch(
      CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<PresetSampleEntry> generatePresetVoiceAudioSingle(
      QString voiceID, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<StockVoiceReleaseResult> publishStockVoicePlanner(
      CancelToken cancel = CancelToken::none()) = 0;
  // From here to deleteVoice there is no cancel token, so these requests cannot be withdrawn
  // through this interface.
  virtual QCoro::Task<SpeechResult> previewVoiceAsset(QString voiceID) = 0;
  virtual QCoro::Task<SpeechResult> previewVoiceDesign(VoiceDesignPreviewRequest request) = 0;
  virtual QCoro::Task<VoiceAsset> saveVoiceDesign(VoiceDesignSaveRequest request) = 0;
  virtual QCoro::Task<VoiceAsset> saveVoiceClone(VoiceCloneSaveRequest request) = 0;
  virtual QCoro::Task<VoiceAsset> updateVoice(QString voiceID, VoiceAssetUpdateRequest request) = 0;
  virtual QCoro::Task<void> deleteVoice(QString voiceID) = 0;
  virtual QCoro::Task<QList<TranscriptionModelOption>> fetchTranscriptionModels() = 0;
  virtual QCoro::Task<QList<AlignerModelOption>> fetchAlignerModels() = 0;
  virtual QCoro::Task<ModelCatalog> fetchAllModels() = 0;
  // Hands back a JobResponse, not a finished model. The job is then read with getJobStatus or
  // steered by its id with the pause, resume and cancel calls below.
  virtual QCoro::Task<JobResponse> submitModelDownloadJob(QString modelID,
                                                          std::optional<QString> modelRef) = 0;
  virtual QCoro::Task<JobResponse> submitRuntimeInstallJob(QString capabilityID) = 0;
  virtual QCoro::Task<QList<JobResponse>> fetchRuntimeInstallJobs() = 0;
  // The three download controls yield ModelDownloadResponse while submission and getJobStatus
  // yield JobResponse, so code that tracks a download handles both types.
  virtual QCoro::Task<ModelDownloadResponse> pauseModelDownloadJob(QString jobID) = 0;
  virtual QCoro::Task<ModelDownloadResponse> resumeModelDownloadJob(QString jobID) = 0;
  virtual QCoro::Task<ModelDownloadResponse> cancelModelDownloadJob(QString jobID) = 0;
  // Keyed by modelRef, not by a job id like the three calls above, so it can be asked for without
  // knowing a job.
  virtual QCoro::Task<ModelDownloadCacheClearResponse> clearModelDownloadCache(
      QString modelRef) = 0;
  virtual QCoro::Task<ModelDownloadCompletedClearResponse> clearCompletedModelDownloads() = 0;
  virtual QCoro::Task<AgentCapabilitiesSnapshot> fetchCapabilities() = 0;
  virtual QCoro::Task<QString> fetchAgentManifestJSON(std::optional<QString> view) = 0;
  // Cursor-paged form.
  virtual QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(qint64 limit,
                                                            std::optional<QString> cursor,
                                                            std::optional<QString> sourceMode) = 0;
  // Offset-paged form.
  virtual QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(
      qint64 limit, qint64 offset, std::optional<QString> sourceMode,
      CancelToken cancel = CancelToken::none()) = 0;
  // An empty optional is an outcome of its own, distinct from a thrown failure: the call completed
  // but gave no entry.
  virtual QCoro::Task<std::optional<SpeechHistoryEntry>> persistSpeechSegmentsHistory(
      SpeechSegmentResult segments) = 0;
  virtual QCoro::Task<TranscriptionHistoryPage> fetchTranscriptionHistory(
      qint64 limit, qint64 offset, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<QList<VoiceSwapHistoryEntry>> fetchVoiceSwapHistory(
      CancelToken cancel = CancelToken::none()) = 0;
  // The history and audit reads abort their request when `cancel` fires.
  virtual QCoro::Task<RequestAuditPage> fetchRequestAudits(
      qint64 limit, std::optional<QString> cursor, std::optional<QString> requestID,
      std::optional<QString> capabilityID, std::optional<QString> caller, bool failedOnly,
      std::optional<QString> query, bool meaningfulOnly,
      CancelToken cancel = CancelToken::none()) = 0;
  // Of the three audit reads, the one without a cancel token: a caller that has moved on must
  // ignore the late answer itself.
  virtual QCoro::Task<QList<QString>> fetchRequestAuditCallers(std::optional<QString> capabilityID,
                                                               bool meaningfulOnly) = 0;
  // Takes the filters of fetchRequestAudits without limit and cursor. Pass the same values to
  // both, or the summary describes other rows than the list. The first three share one type, so a
  // swapped pair still compiles.
  virtual QCoro::Task<RequestAuditSummary> fetchRequestAuditSummary(
      std::optional<QString> requestID, std::optional<QString> capabilityID,
      std::optional<QString> caller, bool failedOnly, std::optional<QString> query,
      bool meaningfulOnly, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<PersistedArtifactDetail> fetchArtifact(QString artifactID) = 0;
  virtual QCoro::Task<void> deleteArtifact(QString artifactID) = 0;
  virtual QCoro::Task<void> deleteHistoryEntry(QString taskName, QString entryID) = 0;
  virtual QCoro::Task<void> clearHistory(QString taskName) = 0;
  virtual QCoro::Task<JobResponse> submitVoiceSwapJob(
      QUrl audioURL, QString sourceDisplayName, QString modelID, std::optional<QString> modelRef,
      std::optional<QString> conversionModelID, std::optional<QString> conversionModelRef,
      QString voiceID, std::optional<QString> voiceAssetID, QString transcriptionModelID,
      std::optional<QString> transcriptionLanguage, std::optional<QString> speechLanguage,
      double speed, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<JobResponse> submitMediaApplyEditsJob(MediaApplyEditsBody request) = 0;
  virtual QCoro::Task<JobResponse> submitMediaRepairSynthesisJob(
      MediaRepairSynthesisBody request) = 0;
  virtual QCoro::Task<JobResponse> cancelJob(QString jobID) = 0;
  // One call gives one reading, so following a job means calling again. The token withdraws this
  // read; ending the job itself takes cancelJob.
  virtual QCoro::Task<JobResponse> getJobStatus(QString jobID,
                                                CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<TextAIPrefsResponse> fetchTextaiPrefs(bool revealSecrets) = 0;
  // clearAPIKey is a flag of its own, so dropping the key is stated explicitly and not inferred
  // from apiKey. externalSharingConsent has three states: true, false and absent. Do not collapse
  // absent into false, which would turn no statement into a refusal.
  virtual QCoro::Task<TextAIPrefsResponse> saveTextaiPrefs(
      QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
      QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
      std::optional<bool> externalSharingConsent) = 0;
  virtual QCoro::Task<LLMTestResponse> testLLMConnection(QString language) = 0;
  virtual QCoro::Task<SpeechScriptAnalysisResponse> analyzeSpeechScript(
      QString text, std::optional<QString> language, CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptEdits(
      TranscriptResult transcript) = 0;
  virtual QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptSilence(
      AudioSilenceAnalysisRequestBody request) = 0;
  virtual QCoro::Task<AudioSpeechActivityAnalysisResponse> analyzeTranscriptSpeechActivity(
      AudioSpeechActivityAnalysisRequestBody request) = 0;
  virtual QCoro::Task<VoiceNameSuggestionResponse> suggestVoiceName(
      VoiceNameSuggestionRequest request) = 0;
};

}  // namespace ondara::core
