#pragma once
// A scripted engine facade for view-model tests: the lifecycle and the data operations the view
// model uses answer from per-operation scripts (a value, a failure, an optional delay on the
// test's clock) and every call is recorded by name. Any other operation goes to a real client
// aimed at a closed loopback port and fails there.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "core/engine_control/sidecar_forwarding.hpp"
#include "core/support/clock.hpp"

namespace ondara::core::test {

// What one call of an operation does: wait `delay` on the clock, then return or throw.
template <typename T>
struct FakeStep {
  std::function<T()> produce;
  std::chrono::milliseconds delay{0};
};

// The answers of one operation: queued steps first, then `fallback` for every later call.
template <typename T>
struct FakeScript {
  std::deque<FakeStep<T>> queued;
  FakeStep<T> fallback;

  void push(std::function<T()> produce, std::chrono::milliseconds delay = {}) {
    queued.push_back({std::move(produce), delay});
  }
  void pushValue(T value, std::chrono::milliseconds delay = {}) {
    push([value] { return value; }, delay);
  }
  template <typename Error>
  void pushFailure(Error error, std::chrono::milliseconds delay = {}) {
    push([error]() -> T { throw error; }, delay);
  }
  void always(T value) {
    fallback = {[value] { return value; }, {}};
  }
  template <typename Error>
  void alwaysFail(Error error) {
    fallback = {[error]() -> T { throw error; }, {}};
  }
  FakeStep<T> next() {
    if (queued.empty()) return fallback;
    FakeStep<T> step = std::move(queued.front());
    queued.pop_front();
    return step;
  }
};

// The value of an operation without a result.
struct FakeDone {};

class FakeSidecar final : public SidecarForwardingFacade {
 public:
  explicit FakeSidecar(Clock& clock);

  static HealthSnapshot health(QString version = QStringLiteral("1.2.3"),
                               std::optional<QString> requestID = QStringLiteral("req-health"));

  // The names of the operations called so far, in order.
  QStringList calls;
  // How often `name` was called.
  int callCount(const QString& name) const { return calls.count(name); }

  QUrl currentURL = QUrl(QStringLiteral("http://127.0.0.1:1"));

  FakeScript<SidecarStartResult> startScript;
  FakeScript<FakeDone> stopScript;
  FakeScript<std::optional<ResidualSidecarInfo>> residualScript;
  FakeScript<HealthSnapshot> healthScript;
  FakeScript<ModelCatalog> catalogScript;
  // Reset to an empty script, the voice list is asked of the real client at `currentURL`.
  FakeScript<QList<VoiceAsset>> voicesScript;
  FakeScript<SpeechDefaultsResponse> speechDefaultsScript;
  FakeScript<SpeechDefaultsResponse> speechDefaultsUpdateScript;
  FakeScript<DiskKeepRulesResponse> diskKeepRulesScript;
  FakeScript<QList<JobResponse>> runtimeInstallJobsScript;
  FakeScript<SpeechHistoryPage> speechHistoryScript;
  FakeScript<TranscriptionHistoryPage> transcriptionHistoryScript;
  FakeScript<QList<VoiceSwapHistoryEntry>> voiceSwapHistoryScript;
  FakeScript<AuditPurgeResponse> auditPurgeScript;
  FakeScript<HistoryPurgeResponse> historyPurgeScript;
  FakeScript<StaleJobsPurgeResponse> staleJobsPurgeScript;
  FakeScript<JobResponse> jobStatusScript;
  FakeScript<TextAIPrefsResponse> textaiPrefsScript;
  FakeScript<TextAIPrefsResponse> textaiSaveScript;
  FakeScript<LLMTestResponse> llmTestScript;
  // The arguments of the last text-AI save, in the facade's order.
  struct TextaiSave {
    QString apiKey, baseURLString, modelID, llmProvider, externalProvider, onboardTextAIVariant;
    bool clearAPIKey = false;
    std::optional<bool> externalSharingConsent;
  };
  std::optional<TextaiSave> lastTextaiSave;
  // The job ids getJobStatus was asked for, in order.
  QStringList jobStatusRequests;

  // Speech generation: the three roads, job cancellation and segment history.
  FakeScript<SpeechResult> createSpeechScript;
  FakeScript<SpeechResult> speechStreamScript;
  FakeScript<JobResponse> submitSpeechJobScript;
  FakeScript<JobResponse> cancelJobScript;
  FakeScript<std::optional<SpeechHistoryEntry>> persistSegmentsHistoryScript;
  // What a stream sends before its answer: PCM chunks (with their rate), and whether it reports
  // the job, the preview start and the finalizing step.
  struct StreamEvents {
    std::optional<QString> jobID = QStringLiteral("job_stream");
    std::optional<QString> requestID = QStringLiteral("req_stream");
    QList<std::pair<QByteArray, qint64>> chunks;
    bool previewStarted = true;
    bool finalizing = true;
  } streamEvents;
  // The speech requests of the three roads, in order.
  QList<SpeechGenerationRequest> speechRequests;
  QStringList canceledJobIDs;
  QList<SpeechSegmentResult> persistedSegments;
  // Segments jobs and script analyses, each recorded.
  FakeScript<JobResponse> submitSegmentsJobScript;
  QList<SpeechSegmentsRequest> segmentsRequests;
  FakeScript<SpeechScriptAnalysisResponse> speechScriptAnalysisScript;
  QList<std::pair<QString, std::optional<QString>>> speechScriptAnalysisRequests;

  // The values of the last settings update: characters, crossfade, normalize.
  std::optional<SpeechDefaultsUpdateRequest> lastSpeechDefaultsUpdate;
  // The base URL each storage or settings call was given.
  QList<QUrl> explicitBaseURLs;

  QUrl baseURL() const override { return currentURL; }
  QCoro::Task<SidecarStartResult> start() override;
  QCoro::Task<void> stop() override;
  QCoro::Task<std::optional<ResidualSidecarInfo>> checkForResidualSidecar() override;

  using SidecarForwardingFacade::fetchSpeechHistory;

  QCoro::Task<HealthSnapshot> checkHealth() override;
  QCoro::Task<ModelCatalog> fetchAllModels() override;
  QCoro::Task<QList<VoiceAsset>> fetchVoices(CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<SpeechDefaultsResponse> fetchSpeechDefaults(QUrl baseURL) override;
  QCoro::Task<SpeechDefaultsResponse> updateSpeechDefaults(QUrl baseURL,
                                                           qint64 autoSegmentMaxChunkCharacters,
                                                           qint64 autoSegmentCrossfadeMilliseconds,
                                                           bool autoSegmentNormalizeAudio) override;
  QCoro::Task<DiskKeepRulesResponse> fetchDiskKeepRules(QUrl baseURL) override;
  QCoro::Task<QList<JobResponse>> fetchRuntimeInstallJobs() override;
  QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(
      qint64 limit, qint64 offset, std::optional<QString> sourceMode,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<TranscriptionHistoryPage> fetchTranscriptionHistory(
      qint64 limit, qint64 offset, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<QList<VoiceSwapHistoryEntry>> fetchVoiceSwapHistory(
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<AuditPurgeResponse> purgeAuditLogs(QUrl baseURL,
                                                 std::optional<qint64> retentionDays) override;
  QCoro::Task<HistoryPurgeResponse> purgeHistory(QUrl baseURL,
                                                 std::optional<qint64> retentionDays) override;
  QCoro::Task<StaleJobsPurgeResponse> purgeStaleJobRecords(QUrl baseURL) override;
  QCoro::Task<JobResponse> getJobStatus(QString jobID,
                                        CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<JobResponse> submitSpeechSegmentJob(
      QUrl baseURL, SpeechSegmentsRequest request,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<SpeechScriptAnalysisResponse> analyzeSpeechScript(
      QString text, std::optional<QString> language,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<SpeechResult> createSpeech(QUrl baseURL, SpeechGenerationRequest request,
                                         CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<SpeechResult> createSpeechStream(QUrl baseURL, SpeechGenerationRequest request,
                                               SpeechStreamCallbacks callbacks,
                                               CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<JobResponse> submitSpeechJob(QUrl baseURL, SpeechGenerationRequest request,
                                           CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<JobResponse> cancelJob(QString jobID) override;
  QCoro::Task<std::optional<SpeechHistoryEntry>> persistSpeechSegmentsHistory(
      SpeechSegmentResult segments) override;
  QCoro::Task<TextAIPrefsResponse> fetchTextaiPrefs(bool revealSecrets) override;
  QCoro::Task<TextAIPrefsResponse> saveTextaiPrefs(
      QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
      QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
      std::optional<bool> externalSharingConsent) override;
  QCoro::Task<LLMTestResponse> testLLMConnection(QString language) override;

  // When set, the cursor-paged history, history deletion, runtime install, direct speech, the
  // segments history write and the audit summary go to the real client at currentURL (a
  // FakeEngine) instead of their scripts; they are still recorded.
  bool forwardsToEngine = false;
  // The cursor-paged speech history requests, in order; answered from speechHistoryScript.
  struct SpeechHistoryRequest {
    qint64 limit = 0;
    std::optional<QString> cursor;
    std::optional<QString> sourceMode;
  };
  QList<SpeechHistoryRequest> speechHistoryRequests;
  QCoro::Task<SpeechHistoryPage> fetchSpeechHistory(qint64 limit, std::optional<QString> cursor,
                                                    std::optional<QString> sourceMode) override;
  // The (task, id) pairs of every history deletion, in order.
  FakeScript<FakeDone> deleteHistoryEntryScript;
  QList<std::pair<QString, QString>> deletedHistoryEntries;
  QCoro::Task<void> deleteHistoryEntry(QString taskName, QString entryID) override;
  // The offset-paged history requests (limit, offset), in order.
  QList<std::pair<qint64, qint64>> speechOffsetRequests;
  QList<std::pair<qint64, qint64>> transcriptionOffsetRequests;
  // Audit pages, history clears and the capabilities read, each recorded.
  struct AuditRequest {
    qint64 limit = 0;
    std::optional<QString> cursor;
    bool failedOnly = false;
    bool meaningfulOnly = false;
  };
  FakeScript<RequestAuditPage> requestAuditsScript;
  QList<AuditRequest> auditRequests;
  QCoro::Task<RequestAuditPage> fetchRequestAudits(
      qint64 limit, std::optional<QString> cursor, std::optional<QString> requestID,
      std::optional<QString> capabilityID, std::optional<QString> caller, bool failedOnly,
      std::optional<QString> query, bool meaningfulOnly,
      CancelToken cancel = CancelToken::none()) override;
  // The audit summary answers from its script once it has one; without one it goes to the real
  // client at currentURL, as it does under forwardsToEngine.
  FakeScript<RequestAuditSummary> requestAuditSummaryScript;
  QCoro::Task<RequestAuditSummary> fetchRequestAuditSummary(
      std::optional<QString> requestID, std::optional<QString> capabilityID,
      std::optional<QString> caller, bool failedOnly, std::optional<QString> query,
      bool meaningfulOnly, CancelToken cancel = CancelToken::none()) override;
  // The names of the scripted calls that a cancel ended while they waited, in order.
  QStringList cancelledCalls;
  FakeScript<FakeDone> clearHistoryScript;
  QStringList clearedHistoryTasks;
  QCoro::Task<void> clearHistory(QString taskName) override;
  FakeScript<AgentCapabilitiesSnapshot> capabilitiesScript;
  QCoro::Task<AgentCapabilitiesSnapshot> fetchCapabilities() override;
  // The storage summary, policy updates and clears.
  FakeScript<StorageSummaryResponse> storageSummaryScript;
  FakeScript<StorageHistoryRulesResponse> storageHistoryRulesUpdateScript;
  FakeScript<DiskKeepRulesResponse> diskKeepRulesUpdateScript;
  FakeScript<StorageTemporaryClearResponse> temporaryClearScript;
  FakeScript<StorageUnreferencedArtifactsClearResponse> unreferencedClearScript;
  FakeScript<LocalDataClearResponse> localDataClearScript;
  QCoro::Task<StorageSummaryResponse> fetchStorageSummary(QUrl baseURL) override;
  QCoro::Task<StorageHistoryRulesResponse> updateStorageHistoryRules(
      QUrl baseURL, bool includeExternalRequests) override;
  QCoro::Task<DiskKeepRulesResponse> updateDiskKeepRules(QUrl baseURL, qint64 auditRetentionDays,
                                                         qint64 historyRetentionDays) override;
  QCoro::Task<StorageTemporaryClearResponse> clearTemporaryStorage(QUrl baseURL) override;
  QCoro::Task<StorageUnreferencedArtifactsClearResponse> clearUnreferencedArtifacts(
      QUrl baseURL) override;
  QCoro::Task<LocalDataClearResponse> clearLocalGeneratedData(QUrl baseURL) override;
  FakeScript<JobResponse> runtimeInstallScript;
  // Model downloads; an operation without a script goes to the real client.
  FakeScript<JobResponse> submitModelDownloadScript;
  FakeScript<ModelDownloadResponse> pauseModelDownloadScript;
  FakeScript<ModelDownloadResponse> resumeModelDownloadScript;
  FakeScript<ModelDownloadResponse> cancelModelDownloadScript;
  FakeScript<ModelDownloadCacheClearResponse> modelCacheClearScript;
  FakeScript<ModelDownloadCompletedClearResponse> completedDownloadsClearScript;
  // The job ids of the pause, resume and cancel calls, in order.
  QStringList downloadActionJobIDs;
  QCoro::Task<JobResponse> submitModelDownloadJob(QString modelID,
                                                  std::optional<QString> modelRef) override;
  QCoro::Task<ModelDownloadResponse> pauseModelDownloadJob(QString jobID) override;
  QCoro::Task<ModelDownloadResponse> resumeModelDownloadJob(QString jobID) override;
  QCoro::Task<ModelDownloadResponse> cancelModelDownloadJob(QString jobID) override;
  QCoro::Task<ModelDownloadCacheClearResponse> clearModelDownloadCache(QString modelRef) override;
  QCoro::Task<ModelDownloadCompletedClearResponse> clearCompletedModelDownloads() override;
  QCoro::Task<JobResponse> submitRuntimeInstallJob(QString capabilityID) override;

  // Transcription: jobs, analyses, media edits, repairs and edit drafts, each recorded.
  FakeScript<JobResponse> submitTranscriptionJobScript;
  QList<TranscriptionRequest> transcriptionRequests;
  QCoro::Task<JobResponse> submitTranscriptionJob(QUrl baseURL,
                                                  TranscriptionRequest request) override;
  FakeScript<TranscriptEditSuggestionResponse> transcriptEditsScript;
  QList<TranscriptResult> transcriptEditsRequests;
  QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptEdits(
      TranscriptResult transcript) override;
  FakeScript<TranscriptEditSuggestionResponse> transcriptSilenceScript;
  QList<AudioSilenceAnalysisRequestBody> transcriptSilenceRequests;
  QCoro::Task<TranscriptEditSuggestionResponse> analyzeTranscriptSilence(
      AudioSilenceAnalysisRequestBody request) override;
  FakeScript<AudioSpeechActivityAnalysisResponse> speechActivityScript;
  QList<AudioSpeechActivityAnalysisRequestBody> speechActivityRequests;
  QCoro::Task<AudioSpeechActivityAnalysisResponse> analyzeTranscriptSpeechActivity(
      AudioSpeechActivityAnalysisRequestBody request) override;
  FakeScript<JobResponse> mediaApplyEditsScript;
  QList<MediaApplyEditsBody> mediaApplyEditsRequests;
  QCoro::Task<JobResponse> submitMediaApplyEditsJob(MediaApplyEditsBody request) override;
  FakeScript<JobResponse> mediaRepairScript;
  QList<MediaRepairSynthesisBody> mediaRepairRequests;
  QCoro::Task<JobResponse> submitMediaRepairSynthesisJob(MediaRepairSynthesisBody request) override;
  FakeScript<std::optional<TranscriptionDraftResponse>> draftFetchScript;
  FakeScript<TranscriptionDraftSaveResponse> draftSaveScript;
  FakeScript<TranscriptionDraftDeleteResponse> draftDeleteScript;
  QList<TranscriptionDraftSaveRequest> draftSaveRequests;
  QCoro::Task<std::optional<TranscriptionDraftResponse>> fetchTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftFetchRequest request) override;
  QCoro::Task<TranscriptionDraftSaveResponse> saveTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftSaveRequest request) override;
  QCoro::Task<TranscriptionDraftDeleteResponse> deleteTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftDeleteRequest request) override;

  // Voice library edits and designed-voice previews, each recorded.
  FakeScript<VoiceAsset> updateVoiceScript;
  QList<std::pair<QString, VoiceAssetUpdateRequest>> voiceUpdates;
  QCoro::Task<VoiceAsset> updateVoice(QString voiceID, VoiceAssetUpdateRequest request) override;
  FakeScript<FakeDone> deleteVoiceScript;
  QList<QString> deletedVoices;
  QCoro::Task<void> deleteVoice(QString voiceID) override;
  FakeScript<SpeechResult> previewVoiceScript;
  QList<QString> previewedVoices;
  QCoro::Task<SpeechResult> previewVoiceAsset(QString voiceID) override;

  // Voice design, cloning and their helpers (text-AI names, transcript autofill), each
  // recorded.
  FakeScript<SpeechResult> previewVoiceDesignScript;
  QList<VoiceDesignPreviewRequest> voiceDesignPreviews;
  QCoro::Task<SpeechResult> previewVoiceDesign(VoiceDesignPreviewRequest request) override;
  FakeScript<VoiceAsset> saveVoiceDesignScript;
  QList<VoiceDesignSaveRequest> voiceDesignSaves;
  QCoro::Task<VoiceAsset> saveVoiceDesign(VoiceDesignSaveRequest request) override;
  FakeScript<VoiceAsset> saveVoiceCloneScript;
  QList<VoiceCloneSaveRequest> voiceCloneSaves;
  QCoro::Task<VoiceAsset> saveVoiceClone(VoiceCloneSaveRequest request) override;
  FakeScript<VoiceNameSuggestionResponse> suggestVoiceNameScript;
  QList<VoiceNameSuggestionRequest> voiceNameRequests;
  QCoro::Task<VoiceNameSuggestionResponse> suggestVoiceName(
      VoiceNameSuggestionRequest request) override;
  FakeScript<TranscriptResult> transcribeAudioScript;
  QList<TranscriptionRequest> transcribeAudioRequests;
  QCoro::Task<TranscriptResult> transcribeAudio(QUrl baseURL,
                                                TranscriptionRequest request) override;

  // The factory voice studio's routes, each recorded; an unscripted one goes to the real client.
  FakeScript<QList<FactoryVoiceStagingRecord>> factoryStagingScript;
  using FactoryPlanAnswer = std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>;
  FakeScript<FactoryPlanAnswer> factoryPlanScript;
  struct FactoryPlanRequest {
    QList<QString> languages;
    qint64 countPerLanguage = 0;
    std::optional<QString> engineModelID;
  };
  QList<FactoryPlanRequest> factoryPlanRequests;
  FakeScript<FactoryVoiceStagingRecord> factoryUpdateScript;
  QList<std::pair<QString, FactoryVoiceUpdateRequest>> factoryUpdates;
  FakeScript<FactoryVoiceStagingRecord> factoryGenerateScript;
  FakeScript<FactoryVoiceStagingRecord> factoryApproveScript;
  FakeScript<FactoryVoiceStagingRecord> factoryRejectScript;
  FakeScript<FactoryVoiceStagingRecord> factoryDeleteScript;
  // "<action>:<record id>" of every generate, approve, reject and delete, in order.
  QStringList factoryActions;
  FakeScript<QList<PresetVoiceInfo>> presetVoicesScript;
  FakeScript<PresetSampleTextResult> presetTextScript;
  // The six arguments of every sample-text request, in the facade's order.
  QList<QStringList> presetTextRequests;
  FakeScript<PresetSampleEntry> presetAudioScript;
  QStringList presetAudioIDs;
  QCoro::Task<QList<FactoryVoiceStagingRecord>> fetchFactoryVoiceStaging(
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<FactoryPlanAnswer> createFactoryVoicePlan(
      QList<QString> languages, qint64 countPerLanguage, std::optional<QString> engineModelID,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<FactoryVoiceStagingRecord> updateFactoryVoiceStagingRecord(
      QString voiceID, FactoryVoiceUpdateRequest request,
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<FactoryVoiceStagingRecord> generateStockVoiceEncoding(
      QString voiceID, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<FactoryVoiceStagingRecord> approveFactoryVoice(
      QString voiceID, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<FactoryVoiceStagingRecord> rejectFactoryVoice(
      QString voiceID, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<FactoryVoiceStagingRecord> deleteFactoryVoiceStagingRecord(
      QString voiceID, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<QList<PresetVoiceInfo>> fetchPresetVoices(
      CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<PresetSampleTextResult> generatePresetSampleText(
      QString voiceID, QString displayName, QString language, QString gender, QString modelID,
      QString description, CancelToken cancel = CancelToken::none()) override;
  QCoro::Task<PresetSampleEntry> generatePresetVoiceAudioSingle(
      QString voiceID, CancelToken cancel = CancelToken::none()) override;

 protected:
  QUrl currentBaseURL() const override { return currentURL; }

 private:
  template <typename T>
  QCoro::Task<T> play(QString name, FakeScript<T>& script);
  // As play, but a delayed answer ends in TaskCancelled as soon as `cancel` is cancelled, as an
  // aborted request does.
  template <typename T>
  QCoro::Task<T> play(QString name, FakeScript<T>& script, CancelToken cancel);
  template <typename T>
  static bool scripted(const FakeScript<T>& script) {
    return !script.queued.empty() || script.fallback.produce;
  }

  Clock& clock_;
};

}  // namespace ondara::core::test
