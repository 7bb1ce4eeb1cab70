#pragma once
// The speech workspace: selection, parameters, the generation queue, results and the script; one
// part of the application view model (app_view_model.hpp).

#include <QUrl>

#include "core/api/artifacts.hpp"
#include "core/api/errors.hpp"
#include "core/api/history_records.hpp"
#include "core/api/job_records.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/textai_records.hpp"
#include "core/api/voice_records.hpp"
#include "core/support/cancel.hpp"
#include "core/support/clock.hpp"
#include "core/support/task_holder.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/display_records.hpp"
#include "core/viewmodel/history/history_speech_workspace.hpp"
#include "core/viewmodel/playback/playback_speech_workspace.hpp"
#include "core/viewmodel/speech_language.hpp"
#include "core/viewmodel/speech_readiness.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::core {

class SpeechWorkspaceModel : public virtual AppViewModelBase,
                             public HistorySpeechWorkspace,
                             public PlaybackSpeechWorkspace {
 public:
  // The built-in models that speak with the voice "default" when the catalogue lists no voices.
  static const QList<QString>& defaultVoiceModelIDs();

  // -- Held services and models (fixed for the view model's life) --
  // The selectable voice lists per model, language and voice-list revision.
  SpeechVoiceAssetCache speechSelectableVoiceAssetsCache;

  // -- Speech-side selection rules --
  void applyModels(const QList<TTSModelOption>& models);
  void applyVoiceAssets(const QList<VoiceAsset>& assets);
  std::optional<QString> resolvedSpeechLanguageSelection(
      const std::optional<TTSModelOption>& model, SpeechLanguageScope scope,
      const std::optional<VoiceAsset>& preferredVoiceAsset = std::nullopt,
      const std::optional<QString>& preferredVoiceAssetID = std::nullopt);
  void syncSelectedVoiceSelection(const TTSModelOption& model);
  // The speech entry of `models` named by selectedModelID.
  std::optional<TTSModelOption> selectedModel() const;
  // Applies a speech model's control defaults to the speech parameters.
  void applySpeechControlDefaults(const TTSModelOption& model);
  // Clears the voice-conversion target when it is no longer usable (the model is not consulted).
  void syncSelectedVoiceSwapSelection(const TTSModelOption& model);
  // The voice-list rules' view of this view model.
  SpeechVoiceContext speechVoiceContext();

  // -- Speech selection (core/viewmodel/speech/speech_selection.cpp) --
  // Every operation ends by remembering the selections (the voice-asset ones only for a known
  // asset).
  void selectModel(const QString& modelID);
  // The variant ref, when given, is stored unchecked.
  void selectModel(const QString& modelID,
                   const std::optional<QString>& preferredVariantRef) override;
  void selectModelVariant(const QString& variantRef);
  void selectVoiceAsset(const QString& voiceAssetID) override;
  void selectVoice(const QString& voiceID) override;
  void setSpeechLanguage(const std::optional<QString>& language,
                         SpeechLanguageScope scope) override;
  void useVoiceAssetInSpeech(const QString& voiceAssetID);
  QCoro::Task<void> useVoiceAssetInSpeechAutomatically(QString voiceAssetID);
  QCoro::Task<void> prepareVoiceAssetForSpeechAndUse(QString voiceAssetID);

  // -- Speech parameters (core/viewmodel/speech/speech_parameters.cpp) --
  void setInputText(const QString& text);
  void setSpeechInstructions(const QString& text);
  void setSpeed(double value);
  void setSpeechTemperature(double value);
  void setSpeechTopP(double value);
  void setSpeechRepetitionPenalty(double value);
  void setSpeechSteps(qint64 value);
  void setSpeechCFGScale(double value);
  void setSpeechPace(double value);
  void setSpeechExaggeration(double value);
  void setPreprocessNormalizeSpacing(bool on);
  void setPreprocessFixAbbreviations(bool on);
  void setPreprocessStripReferenceNumbers(bool on);
  // The selected model's defaults again, and no instructions; nothing without a selected model.
  void resetSelectedSpeechParameters();
  QList<SpeechControlOption> selectedSpeechControls() const;
  bool selectedModelSupportsInstructions() const;
  bool selectedModelRequiresInstructions() const;
  bool selectedModelSupportsSpeedControl() const;
  std::optional<QString> selectedModelSpeedControlNote() const;
  // The catalogue entry (any task) has the speed control mode "postprocess_tempo".
  bool shouldUseAppPostProcessedTempo(const QString& modelID) const override;
  double requestedSpeechGenerationSpeed(const QString& modelID) const;
  double requestedSpeechGenerationSpeed(const QString& modelID,
                                        double requestedPlaybackSpeed) const;
  // The model id, "::", then the model ref or "-".
  static QString speechModelRuntimeKey(const QString& modelID,
                                       const std::optional<QString>& modelRef);

  // -- Speech selection queries (core/viewmodel/speech/speech_selection_queries.cpp) --
  // The catalogue entry of any task with this id.
  std::optional<TTSModelOption> speechModelOption(const QString& modelID) const;
  QList<ModelVariant> availableModelVariants() const;
  std::optional<ModelVariant> selectedModelVariant() const;
  bool selectedModelVariantIsAvailable() const;
  ModelStatus selectedSpeechModelEffectiveStatus() const;
  std::optional<VoiceAsset> selectedVoiceAsset() const;
  // Only a managed asset that is ready for the selected model travels as a voice asset id.
  std::optional<QString> selectedVoiceAssetIDForSpeechRequest() const;
  bool selectedVoiceAssetIsRuntimeReadyBaseAsset() const;
  QList<VoiceAsset> availableVoiceAssets();
  QList<QString> availableVoices();
  QList<VoiceAsset> speechQuickPickVoiceAssets();
  std::optional<SpeechVoiceAvailabilityIssue> speechVoiceAvailabilityIssue();
  SpeechModelRuntimeReadiness selectedSpeechModelRuntimeReadiness() const;

  // -- Generation request snapshot (core/viewmodel/speech/speech_request_snapshot.cpp) --
  SpeechGenerationRequestSnapshot currentSpeechGenerationRequestSnapshot(
      const QString& input, const std::optional<QString>& processedInput,
      const std::optional<QString>& blockID = std::nullopt,
      const std::optional<qint64>& blockRevision = std::nullopt,
      const std::optional<QString>& speakerID = std::nullopt,
      const std::optional<QString>& speakerDisplayName = std::nullopt);

  // -- Submission and the queue worker (core/viewmodel/speech/speech_queue_worker.cpp) --
  // Checks the workspace's request, queues its snapshot and starts the worker; refusals are
  // published and leave the queue alone.
  void submitCurrentSpeechGenerationToQueue();
  void startSpeechGeneration();
  void startSpeechGenerationQueueWorkerIfNeeded();
  void cancelSpeechGenerationQueueWorker();
  bool isSpeechGenerationQueueWorkerRunning() const {
    return speechGenerationQueueWorkerToken_.has_value();
  }
  void applySpeechGenerationRequestSnapshot(const SpeechGenerationRequestSnapshot& snapshot);

  // -- Queue item actions (core/viewmodel/speech/speech_jobs.cpp) --
  // Cancels the running speech job (when there is one), then restarts the worker.
  QCoro::Task<void> cancelSpeechGeneration();
  QCoro::Task<void> cancelSpeechSegmentsGeneration();
  void clearFailedSpeechGenerationQueueItems();
  QCoro::Task<void> cancelSpeechScriptQueueItem(QString itemID);
  QCoro::Task<void> retrySpeechGenerationQueueItem(QString itemID);
  bool canCancelSpeechScriptQueueItem(const SpeechGenerationQueueItem& item) const;
  void activateSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item, bool autoplay);
  void playSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item);
  bool isPlayingSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item) const;
  void reuseSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item);
  // An item without a result publishes "audio_missing" and exports nothing.
  void exportSpeechGenerationQueueItem(const SpeechGenerationQueueItem& item);
  // speechSegmentsDisplayText, normalizedSpeechDisplayText and speechGenerationDisplayTitle are
  // declared in HistorySpeechWorkspace.

  // -- Generation of a queue item (core/viewmodel/speech/speech_generation.cpp) --
  // Runs one generation from the workspace to its outcome; without an id the current request is
  // queued first. Every outcome goes to the display state and the queue.
  QCoro::Task<void> generateSpeech(std::optional<QString> queueItemID,
                                   CancelToken token = CancelToken::none());
  bool shouldUseStreamingSpeechPreviewForCurrentSelection() const;
  bool shouldUseStreamingSpeechSegmentsPreviewForCurrentSelection() const {
    return shouldUseStreamingSpeechPreviewForCurrentSelection();
  }
  bool shouldUseDirectSpeechGeneration(const QString& modelID,
                                       const std::optional<QString>& modelRef) const;
  bool shouldUseDirectSpeechGenerationForCurrentSelection() const;
  bool shouldTreatSpeechRequestAsSegmentedPreview(const QString& processedInput) const;
  static bool speechModelVariantIsAvailable(const TTSModelOption& model,
                                            const std::optional<QString>& modelRef);

  // -- Placeholder and play (core/viewmodel/speech/speech_progress_ticker.cpp) --
  // One queued "seg_%03d" segment per chunk of a long input; none below two chunks.
  std::optional<SpeechSegmentResult> predictedAutoSegmentPlaceholder(const QString& queueItemID,
                                                                     const QString& sourceInput,
                                                                     const QString& processedInput);
  void playSpeechGeneration();
  void playSpeechGeneration(const SpeechResult& result);

  // -- Speech result generation (core/viewmodel/speech/speech_result_generation.cpp) --
  struct SpeechResultCallbacks {
    std::function<void(const JobResponse&)> onJobSubmitted;
    std::function<void(double)> onProgress;
    std::function<void(SpeechGenerationQueueStatus, std::optional<double>)> onStreamingStateChanged;
    std::function<void(const SpeechSegmentResult&, double)> onSegmentProgress;
  };
  // From the workspace's selection: the stream, direct, resumed-job or job road.
  QCoro::Task<SpeechResult> generateSpeechResult(
      QString input, std::optional<SpeechTextCleanupBody> textCleanup,
      std::optional<QString> instructions, bool preferDirectGeneration, bool useStreamingPreview,
      SpeechResultCallbacks callbacks, std::optional<JobResponse> resumingJob,
      CancelToken token = CancelToken::none());
  // From a snapshot, reporting nothing: the stream, direct or job road.
  QCoro::Task<SpeechResult> generateSpeechResult(
      SpeechGenerationRequestSnapshot request, QString input,
      std::optional<SpeechTextCleanupBody> textCleanup, std::optional<QString> instructions,
      bool preferDirectGeneration, bool useStreamingPreview, bool skipHistory, bool persistArtifact,
      CancelToken token = CancelToken::none());
  // The segments of a job result with more than one item; none otherwise.
  static std::optional<SpeechSegmentResult> speechSegmentsResult(
      const std::optional<JobResultResponse>& result, const std::optional<QString>& jobID,
      const std::optional<QString>& requestID);
  const std::optional<QString>& currentSpeechJobID() const { return currentSpeechJobID_; }

  // -- Result normalisation (core/viewmodel/speech/speech_result_normalisation.cpp) --
  // normalizedSpeechResult is declared in PlaybackSpeechWorkspace.
  static SpeechSegmentResultItem speechSegmentResultItem(
      const SpeechSegmentResultItemResponse& item);

  // -- Segment results of jobs (core/viewmodel/speech/speech_segments.cpp) --
  // The segments of a segments job's record; artifacts without sample rates.
  static SpeechSegmentResult speechSegmentsResult(const JobResponse& job);
  // The playable merged audio of a segmented result; none without a merged artifact path.
  // Without a request the model, voice and speed come from the workspace.
  std::optional<SpeechResult> mergedSpeechResult(
      const SpeechSegmentResult& segments,
      const std::optional<SpeechSegmentsRequest>& request = std::nullopt) const;
  // The error of the first segment that is not exactly "completed" (which may have none).
  static std::optional<SidecarUserError> firstSpeechSegmentFailure(
      const SpeechSegmentResult& segments);
  static std::optional<qint64> speechSegmentsPartialFailureCount(
      const std::optional<SpeechSegmentResult>& segments);

  // -- Segment replacement (core/viewmodel/speech/speech_segment_replacement.cpp) --
  // Folds one regenerated segment into a segmented result (the current one when none is given)
  // and merges the audio locally; absent, with nothing changed, when there is no result or the
  // local merge gives no audio.
  QCoro::Task<std::optional<SpeechSegmentResult>> replaceSpeechSegment(
      std::optional<SpeechSegmentResult> segments, QString segmentID, SpeechResult speechResult,
      SpeechSegmentItemRequestSnapshot request);
  // The result with fresh ranges, counts and a locally merged artifact (absent when the merge
  // gives none); changes nothing else.
  QCoro::Task<SpeechSegmentResult> speechSegmentsByRegeneratingMergedArtifact(
      SpeechSegmentResult segments);
  // Stores the result in the engine's history and takes over what the engine kept; absent on
  // failure.
  QCoro::Task<std::optional<SpeechSegmentResult>> persistSpeechSegmentReplacement(
      SpeechSegmentResult segments);
  // The items laid end to end, each overlapping the previous one by the crossfade.
  QList<SpeechSegmentResultItem> speechSegmentItemsWithMergedTimeline(
      const QList<SpeechSegmentResultItem>& items) const;
  std::optional<SpeechSegmentResult> applyPersistedSpeechSegments(const QString& jobID);
  static std::optional<SpeechResult> speechResultFromHistoryEntry(const SpeechHistoryEntry& entry);

  // -- Speech script (core/viewmodel/speech/speech_script.cpp) --
  const std::optional<QString>& currentSpeechSegmentsJobID() const {
    return currentSpeechSegmentsJobID_;
  }
  void setCurrentSpeechSegmentsJobID(std::optional<QString> jobID) {
    currentSpeechSegmentsJobID_ = std::move(jobID);
  }

  // -- Generation queue updates (core/viewmodel/speech/speech_queue_updates.cpp) --
  // The values one queue-item update sets; absent values change nothing.
  struct SpeechQueueItemUpdate {
    std::optional<SpeechGenerationQueueStatus> status{};
    std::optional<QString> jobID{};
    std::optional<QString> requestID{};
    std::optional<double> progress{};
    std::optional<SpeechResult> speechResult{};
    std::optional<SpeechSegmentResult> speechSegments{};
    std::optional<QString> historyID{};
    std::optional<QString> errorCode{};
    std::optional<QString> errorMessage{};
  };
  // Inserts a new queued item first in the queue and returns its id ("speech_gen_" + UUID).
  QString enqueueSpeechGeneration(SpeechGenerationRequestSnapshot request,
                                  SpeechGenerationQueueDisplayMode displayMode,
                                  bool allowsPreviewAutoplay);
  // Sets the given values of the first item with `itemID` (progress never decreases; a
  // completed status clears the error) and stamps updatedAt; an unknown id changes nothing.
  void updateSpeechGenerationQueueItem(const QString& itemID, SpeechQueueItemUpdate update);
  void deleteSpeechGenerationQueueItem(const QString& itemID);
  // False with the autoplay setting off; true for an absent or unknown id; else the item's flag.
  bool shouldAutoplayPreviewForQueueItem(const std::optional<QString>& itemID) const;
  bool shouldAutoplayGeneratedAudioForQueueItem(const std::optional<QString>& itemID) const;
  // Nothing generates and every item is terminal.
  bool speechGenerationQueueIsIdle() const;

  // -- Long-text segments (core/viewmodel/speech/speech_long_text.cpp) --
  // The drafts of the input text's chunks under the engine's chunk limit (at most 200).
  QList<SpeechSegmentDraftItem> speechLongTextSegments() const;
  QList<SpeechSegmentDraftItem> speechSegmentsDraftItems() const {
    return speechLongTextSegments();
  }

  // -- Speech progress ticker (core/viewmodel/speech/speech_progress_ticker.cpp) --
  // Replaces the running ticker: every 350 ms of the clock while a plain generation runs, the
  // shown progress creeps towards 92 and the item follows; a higher shown value is kept.
  void startSpeechProgressTicker(const QString& queueItemID);
  void stopSpeechProgressTicker();
  bool isSpeechProgressTickerRunning() const { return speechProgressTickerTask_.isRunning(); }

  // -- Speech workspace clearing (core/viewmodel/speech/speech_workspace_clearing.cpp) --
  // A current result, a current segment result or any queue item.
  bool speechWorkspaceHasActiveSession() const;
  // Whether deleting these history jobs touches the current result, segments or queue.
  bool deletingSpeechHistoryClearsWorkspace(const QList<QString>& jobIDs) const;
  void clearSpeechWorkspaceSession();
  // Drops the queue items of the deleted jobs; clears the current speech when it was theirs.
  void pruneSpeechWorkspaceAfterHistoryDeletion(const QList<QString>& jobIDs) override;

  // -- Script role voices (core/viewmodel/speech/speech_script.cpp) --
  enum class SpeechScriptSpeakerVoiceUnavailableReason {
    speechEngine,
    language,
    speechEngineAndLanguage
  };
  // Any block speaks with the role.
  bool speechScriptSpeakerIsInUse(const QString& speakerID) const;
  // False, changing nothing, for a role in use or the only role.
  bool deleteSpeechScriptSpeaker(const QString& speakerID);
  // Stores the text unchanged; an unknown id changes nothing.
  void setSpeechScriptSpeakerDisplayName(const QString& speakerID, const QString& displayName);
  // The voices offered to roles: selectable for the selected model in the current language.
  QList<VoiceAsset> speechScriptVoiceAssetOptions(
      const std::optional<QString>& debugSource = std::nullopt);
  // The preset option speaking with the role's runtime voice; none for "default".
  static std::optional<VoiceAsset> speechScriptVoiceAsset(const SpeechScriptSpeaker& speaker,
                                                          const QList<VoiceAsset>& options);
  // Why the role's voice cannot be used now; none when it can.
  std::optional<SpeechScriptSpeakerVoiceUnavailableReason>
  speechScriptSpeakerVoiceUnavailableReason(const SpeechScriptSpeaker& speaker,
                                            const QList<VoiceAsset>& options);
  // The name of the role's voice; "Voice" for none.
  QString speechScriptVoiceDisplayName(const SpeechScriptSpeaker& speaker);
  // The voice's languages for display: its list, else its primary language.
  static QList<QString> voiceDisplayLanguages(const VoiceAsset& asset);

  // -- Speech script editing (core/viewmodel/speech/speech_script.cpp) --
  // A speaker of that identity with the default voice of a new speaker: the selected asset when
  // offered, else the offered preset of the selected voice, else the first offered asset, else
  // the selected runtime voice.
  SpeechScriptSpeaker makeSpeechScriptSpeaker(const QString& id, const QString& displayName,
                                              const QString& roleKind);
  // Turns the script mode on, first creating the narrator and one block of the stripped seed
  // (absent: the input text) when the script has none; an absent script language takes the
  // plain-mode language.
  void enableSpeechScriptMultiBlockMode(const std::optional<QString>& seedText);
  // True: enableSpeechScriptMultiBlockMode(""); false: only the mode flag goes off.
  void setSpeechScriptMultiBlockMode(bool enabled);
  // Discards the drafts and resets the script to one empty narrator block.
  void clearSpeechScriptBlocks();
  void addSpeechScriptSpeaker();
  void addSpeechScriptSpeakerBlock(const std::optional<QString>& afterBlockID);
  void setSpeechScriptBlockText(const QString& blockID, const QString& text);
  void setSpeechScriptBlockSpeaker(const QString& blockID, const QString& speakerID);
  bool canSplitSpeechScriptBlock(const QString& blockID,
                                 std::optional<qsizetype> utf16Offset) const;
  void splitSpeechScriptBlock(const QString& blockID);
  void splitSpeechScriptBlock(const QString& blockID, qsizetype utf16Offset);
  bool canMergeSpeechScriptBlockWithPrevious(const QString& blockID) const;
  void mergeSpeechScriptBlockWithPrevious(const QString& blockID);
  void addSpeechScriptBlock(const std::optional<QString>& afterBlockID);
  void deleteSpeechScriptBlock(const QString& blockID);
  std::optional<SpeechScriptSpeaker> speechScriptSpeaker(const QString& speakerID) const;
  // Each block with text under its speaker's name and a line break, joined by blank lines.
  QString speechScriptFullText() const;
  // As the full text with ": " after the names; the stripped input text when that is empty.
  QString speechScriptAnalysisText() const;

  // -- Speaker voices (core/viewmodel/speech/speech_script.cpp) --
  // Any asset of the library; its voice follows the asset's kind.
  void setSpeechScriptSpeakerVoiceAsset(const QString& speakerID, const QString& voiceAssetID);
  void setSpeechScriptSpeakerRuntimeVoice(const QString& speakerID, const QString& voiceID);
  // The speaker's library asset, else the offered preset of its voice.
  std::optional<VoiceAsset> speechScriptVoiceAsset(const SpeechScriptSpeaker& speaker);
  std::optional<QString> selectedSpeechScriptSpeakerVoiceAssetID(
      const SpeechScriptSpeaker& speaker);
  static std::optional<QString> selectedSpeechScriptSpeakerVoiceAssetID(
      const SpeechScriptSpeaker& speaker, const QList<VoiceAsset>& options);
  std::optional<SpeechScriptSpeakerVoiceUnavailableReason>
  speechScriptSpeakerVoiceUnavailableReason(const SpeechScriptSpeaker& speaker);
  QList<SpeechScriptSpeaker> unavailableSpeechScriptSpeakersUsedByBlocks() const;
  bool speechScriptSpeakerVoiceIsAvailableForCurrentModel(const SpeechScriptSpeaker& speaker) const;

  // -- Analysis with the text AI (core/viewmodel/speech/speech_script.cpp) --
  void startSpeechScriptAnalysisWithTextAI();
  QCoro::Task<void> analyzeSpeechScriptWithTextAI(std::optional<QUuid> taskID,
                                                  CancelToken token = CancelToken::none());
  void cancelSpeechScriptAnalysis();
  // Replaces the whole script when the answer has blocks.
  void applySpeechScriptAnalysis(const QList<SpeechScriptAnalysisSpeaker>& speakers,
                                 const QList<SpeechScriptAnalysisBlock>& blocks);

  // -- Block requests and whole-script generation (speech/speech_script_generation.cpp)
  static std::optional<QString> trimmedNonEmpty(const QString& text);
  SpeechScriptVoiceSelection speechScriptVoiceSelection(const SpeechScriptSpeaker& speaker) const;
  // Absent for a missing or blank block.
  std::optional<SpeechGenerationRequestSnapshot> speechScriptBlockGenerationRequest(
      const QString& blockID);
  SpeechSegmentItemRequestSnapshot speechScriptSegmentItemRequest(
      const SpeechGenerationRequestSnapshot& request) const;
  // "speaker_id" and "speaker" of the block's speaker; empty when either is missing.
  QMap<QString, QString> speechScriptBlockMetadata(const QString& blockID) const;
  std::optional<SpeechSegmentDraftItem> speechScriptSegmentDraftItem(
      const SpeechScriptBlock& block);
  QList<SpeechSegmentDraftItem> speechScriptSegmentDraftItems();
  // The fingerprint of what a whole-script generation would send; absent without items.
  std::optional<QString> speechScriptGenerateSignature();
  bool speechScriptHasUnsyncedChangesSinceLastGenerate() const;
  static SpeechSegmentResultItem pendingSpeechScriptSegmentResultItem(
      const SpeechSegmentDraftItem& item, const SpeechSegmentsRequest& request);
  // Publishes "speech_generation_in_progress" and returns true while a generation runs.
  bool applySpeechGenerationBusyErrorIfNeeded() override;
  void generateAllSpeechScriptBlocks();
  QCoro::Task<void> generateSpeechScript(std::optional<QString> reusingJobID,
                                         std::optional<JobResponse> resumingJob,
                                         std::optional<QString> queueItemID,
                                         CancelToken token = CancelToken::none());
  QCoro::Task<void> executeSpeechScriptGeneration(SpeechSegmentsRequest request,
                                                  SpeechGenerationRequestSnapshot queueRequest,
                                                  std::optional<JobResponse> resumingJob,
                                                  std::optional<QString> queueItemID,
                                                  bool updatesScriptDraft,
                                                  CancelToken token = CancelToken::none()) override;
  QCoro::Task<SpeechSegmentResult> initialSpeechScriptSegmentResult(
      QList<SpeechSegmentDraftItem> draftItems, QString jobID, std::optional<QString> requestID);
  // Absent when storing the history entry failed.
  QCoro::Task<std::optional<SpeechSegmentResult>> persistSpeechScriptHistory(
      SpeechSegmentResult result);
  const std::optional<SpeechSegmentResult>& pendingSpeechScriptDraftFinalizationSegments() const {
    return pendingSpeechScriptDraftFinalizationSegments_;
  }

  // -- Block preview and regeneration (core/viewmodel/speech/speech_script_blocks.cpp) --
  QCoro::Task<void> generateSpeechScriptBlockPreview(QString blockID);
  QCoro::Task<void> regenerateSpeechScriptBlock(QString blockID);
  QCoro::Task<SpeechSegmentResult> speechScriptSegmentsWithBlockResult(
      QString blockID, SpeechResult speechResult, SpeechSegmentItemRequestSnapshot request);
  // The block's completed segment with audio that still matches the block's request.
  std::optional<SpeechSegmentResultItem> playableSpeechScriptSegment(const QString& blockID) const;
  void playSpeechScriptBlockSegment(const QString& blockID);
  bool speechScriptSegmentIsCurrent(const SpeechSegmentResultItem& item);
  bool speechScriptNeedsFullGenerate() const;
  bool speechScriptAudioIsUpToDate(const QList<SpeechSegmentDraftItem>& items);

  // -- Restoring a script (core/viewmodel/speech/speech_script_restore.cpp) --
  // The settings a script is restored with.
  struct SpeechScriptRestoreSettings {
    QString modelID;
    std::optional<QString> modelRef;
    std::optional<QString> language;
    std::optional<QString> instructions;
    double speed = 1.0;
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<double> repetitionPenalty;
    std::optional<qint64> steps;
    std::optional<double> cfgScale;
    std::optional<double> pace;
    std::optional<double> exaggeration;
  };
  // False, changing nothing, unless the segments are a script's.
  bool restoreSpeechScriptBlocks(const SpeechHistoryEntry& entry) override;
  bool restoreSpeechScriptBlocks(const SpeechGenerationQueueItem& item);
  void rebuildSpeechScriptBlocks(const SpeechSegmentResult& segments,
                                 const SpeechScriptRestoreSettings& settings);

  // -- Script results and drafts (core/viewmodel/speech/speech_script_drafts.cpp) --
  bool isScriptBlocksSegmentsResult(const SpeechSegmentResult& result) const override;
  static bool speechSegmentsAreScriptBlocks(const std::optional<SpeechSegmentResult>& result);
  // A regular file, not a link, directly in the temporary audio folder.
  static bool isSpeechScriptScratchArtifact(const ArtifactSnapshot& artifact);
  const QList<ArtifactSnapshot>& speechScriptDraftArtifacts() const {
    return speechScriptDraftArtifacts_;
  }
  void registerSpeechScriptDraftArtifact(const ArtifactSnapshot& artifact);
  // Removes the files of the drafts among `artifacts`; anything else stays on disk.
  void discardSpeechScriptDraftArtifacts(const QList<ArtifactSnapshot>& artifacts);
  // Keeps the drafts the result references, removes the others and empties the list.
  void finalizeSpeechScriptDraftArtifacts(const SpeechSegmentResult& result);
  void finalizePendingSpeechScriptDraftArtifactsIfNeeded() override;
  // Copies the audio the current script result borrows from history entries into drafts.
  QCoro::Task<void> materializeCurrentSpeechScriptBorrowedArtifactsIfNeeded() override;
  std::optional<ArtifactSnapshot> copySpeechScriptArtifactToDraft(const ArtifactSnapshot& artifact);

 private:
  QCoro::Task<void> runSpeechProgressTicker(QString queueItemID, CancelToken token);
  // Steps of applyModels after the model selections were repaired.
  void applySpeechModelFollowUps(const TTSModelOption& model);
  void applyVoiceSwapFollowUps(const QList<TTSModelOption>& voiceSwapModels);
  // The preview sample the engine gave for each voice asset, by asset id.
  // The running speech job and segments job.
  std::optional<QString> currentSpeechJobID_;
  std::optional<QString> currentSpeechSegmentsJobID_;
  // Identity of the current queue worker; absent when none is registered.
  std::optional<QUuid> speechGenerationQueueWorkerToken_;
  // The first refusal of the workspace's request: blank text, an unready managed voice, an
  // unavailable variant or an incompatible combination.
  std::optional<SidecarUserError> speechRequestCheckError();
  void rememberRecentSpeechVoiceAsset(const QString& voiceAssetID);
  // The language a voice change implies, written to the current mode's field.
  void adjustLanguageForVoiceAsset(const VoiceAsset& asset, const QString& voiceID);
  QCoro::Task<void> runSpeechGenerationQueueWorker(QUuid workerToken, CancelToken token);
  QCoro::Task<void> recoverPendingSpeechScriptSubmission(SpeechGenerationQueueItem item);
  QCoro::Task<void> retrySpeechScriptQueueItem(SpeechGenerationQueueItem item);
  bool speechScriptMatchesQueueItem(const SpeechGenerationQueueItem& item) const;
  // The request of the first overload, from the display state.
  SpeechGenerationRequest currentSpeechGenerationRequest(
      const QString& input, const std::optional<SpeechTextCleanupBody>& textCleanup,
      const std::optional<QString>& instructions);
  // The job and resumed-job roads: follows `start` and builds the result.
  QCoro::Task<SpeechResult> followSpeechJob(JobResponse start, SpeechGenerationRequest request,
                                            double requestedSpeed, bool reportsSegments,
                                            SpeechResultCallbacks callbacks, CancelToken token);
  QCoro::Task<SpeechResult> directSpeech(SpeechGenerationRequest request, double requestedSpeed,
                                         CancelToken token);
  // Submits a speech job; a cancellation comes back as "job_canceled".
  QCoro::Task<JobResponse> submitSpeechJobRequest(SpeechGenerationRequest request,
                                                  CancelToken token);
  // Asks the engine to cancel a job; the failure, if any.
  QCoro::Task<std::optional<std::exception_ptr>> cancelEngineJob(QString jobID);
  QCoro::Task<SpeechResult> streamSpeech(SpeechGenerationRequest request, double requestedSpeed,
                                         SpeechResultCallbacks* callbacks, CancelToken token);
  // The worker, then the ticker last, so that each is cancelled before anything its task reads
  // goes away.
  TaskHolder speechGenerationQueueTask_;
  TaskHolder speechProgressTickerTask_;
  // The script analysis task and the signature of the last whole-script generation.
  TaskHolder speechScriptAnalysisTask_;
  TaskHolder speechScriptGenerationTask_;
  std::optional<QString> speechScriptLastGenerateSignature_;
  std::optional<QUuid> speechScriptAnalysisTaskID_;
  std::optional<SpeechSegmentResult> pendingSpeechScriptDraftFinalizationSegments_;
  // What one whole-script run carries from its start to its completion.
  struct SpeechScriptRun {
    SpeechSegmentsRequest request;
    SpeechGenerationRequestSnapshot queueRequest;
    QString itemID;
    Clock::TimePoint startTime;
    bool updatesScriptDraft = false;
  };
  SpeechScriptSpeaker appendNewSpeechScriptSpeaker();
  void finishSpeechScriptAnalysis(const std::optional<QUuid>& taskID);
  SpeechScriptSpeaker speechScriptSpeakerForBlock(const SpeechScriptBlock& block);
  std::optional<QString> speechScriptInstructions() const;
  SpeechSegmentsRequest speechScriptSegmentsRequest(const std::optional<QString>& reusingJobID);
  void changeSpeechScriptQueueItem(const QString& itemID,
                                   const std::function<void(SpeechGenerationQueueItem&)>& apply);
  void markSpeechScriptQueueItemFailed(const QString& itemID, const QString& code,
                                       const QString& message);
  void clearSpeechSegmentsPreviewState();
  QCoro::Task<void> submitAndObserveSpeechScriptJob(SpeechScriptRun run,
                                                    std::optional<JobResponse> resumingJob,
                                                    QUrl baseURL, CancelToken token);
  void applySpeechScriptJobState(const QString& itemID, const JobResponse& job);
  void applySpeechScriptJobProgress(const QString& itemID, double progress);
  void applySpeechScriptJobUpdate(const QString& itemID, const JobResponse& job);
  QCoro::Task<void> completeSpeechScriptGeneration(JobResponse job, SpeechScriptRun run,
                                                   CancelToken token);
  bool speechScriptBlockVoiceIsUnavailable(const SpeechScriptBlock& block);
  void finishSpeechScriptBlockAudio(const QString& blockID, const SpeechResult& result,
                                    bool useStreaming);
  QCoro::Task<void> runSpeechScriptBlockGeneration(QString blockID, bool preview,
                                                   CancelToken token);
};

}  // namespace ondara::core
