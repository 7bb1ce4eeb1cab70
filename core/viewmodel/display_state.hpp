#pragma once
// The application's one display state: what every screen shows of the engine, its catalogues and
// every workspace's selections, parameters, busy flags, results and histories. A plain value: it
// validates nothing; the operation that writes a field applies that field's rules.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/api/audio_analysis.hpp"
#include "core/api/audit_records.hpp"
#include "core/api/engine_status.hpp"
#include "core/api/history_records.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/textai_records.hpp"
#include "core/api/transcription.hpp"
#include "core/api/voice_records.hpp"
#include "core/engine_control/sidecar_managing.hpp"
#include "core/viewmodel/display_records.hpp"

namespace ondara::core {

// The memberwise initialiser is aggregate initialisation in declaration order. The members keep the
// fresh-state defaults because the record must be default-constructible: the view model (a QObject)
// holds it as a member built before the engine address is known, and reading the stateChanged
// argument back from a QVariant (qvariant_cast) default-constructs it. So the defaults stay, and a
// brace initialiser may leave out trailing fields.
struct SidecarDisplayState {
  // Engine phase, address and last error.
  SidecarPhase phase = SidecarPhase::stopped;
  QUrl baseURL;
  std::optional<QString> version;
  std::optional<QString> requestID;
  std::optional<QString> errorCode;
  std::optional<QString> errorMessage;
  std::optional<QString> suggestion;
  // A new id for every published failure, so a repeated identical failure is told apart.
  std::optional<QString> errorPresentationID;

  // Speech catalogue and selection.
  bool isRefreshingModelCatalog = false;
  bool hasLoadedModelCatalog = false;
  QList<TTSModelOption> models;
  QList<VoiceAsset> voiceAssets;
  QString selectedModelID;
  std::optional<QString> selectedModelVariantRef;
  QString selectedVoiceID;
  QString selectedVoiceAssetID;
  QList<QString> recentSpeechVoiceAssetIDs;
  QString inputText;
  QString speechInstructions;

  // Voice design inputs.
  QString voiceDesignName;
  QString voiceDesignLanguage = QStringLiteral("English");
  QString voiceDesignGender = QStringLiteral("Male");
  double voiceDesignTemperature = 0.9;
  double voiceDesignTopP = 1.0;
  double voiceDesignRepetitionPenalty = 1.05;
  QString voiceDesignOriginModelID = QStringLiteral("qwen3-tts-voice-design");
  qint64 voiceDesignSteps = 16;
  double voiceDesignCFGScale = 2.0;
  QSet<QString> voiceDesignOmniVoiceTags;
  QString voiceDesignStyleTags;
  QString voiceDesignInputText;
  QString voiceDesignInstructions;

  // Voice clone inputs and recording.
  QString voiceCloneName;
  QString voiceCloneLanguage = QStringLiteral("English");
  QString voiceCloneGender = QStringLiteral("Male");
  QString voiceCloneStyleTags;
  QString voiceCloneReferenceText;
  QString voiceCloneUploadedReferenceText;
  QString voiceCloneRecordedReferenceText;
  QString voiceCloneSystemAudioReferenceText;
  std::optional<QUrl> voiceCloneReferenceAudioURL;
  std::optional<QUrl> voiceCloneSystemAudioURL;
  std::optional<QUrl> voiceCloneUploadedAudioURL;
  QString voiceCloneSourceAudioNote;
  bool isRecordingVoiceClone = false;
  std::optional<QDateTime> voiceCloneRecordingStartedAt;
  std::optional<double> voiceCloneLastRecordingDuration;
  std::optional<double> voiceCloneLastSystemAudioDuration;
  bool isAutoFillingVoiceCloneTranscript = false;
  bool isSavingVoiceClone = false;
  bool isRandomizingVoiceCloneName = false;

  // Voice conversion inputs.
  std::optional<QUrl> selectedVoiceSwapAudioURL;
  QString selectedVoiceSwapAudioDisplayName;
  QString selectedVoiceSwapModelID;
  std::optional<QString> selectedVoiceSwapModelVariantRef;
  QString selectedVoiceSwapVoiceAssetID;
  QString voiceSwapTranscriptionLanguage;
  QString voiceSwapSpeechLanguage;
  bool isVoiceConverting = false;

  // Voice design progress.
  bool isGeneratingVoiceDesignDraft = false;
  bool isRandomizingVoiceDesignName = false;
  std::optional<VoiceDesignDraft> currentVoiceDesignDraft;
  bool isSavingVoiceDesign = false;
  bool isPreviewingVoiceDesign = false;

  // Speech parameters, generation and results.
  double speed = 1.0;
  double speechTemperature = 0.8;
  double speechTopP = 0.9;
  double speechRepetitionPenalty = 1.1;
  qint64 speechSteps = 16;
  double speechCFGScale = 2.0;
  double speechPace = 0.5;
  double speechExaggeration = 0.5;
  std::optional<QString> speechLanguage;
  std::optional<QString> speechScriptLanguage;
  bool isGenerating = false;
  bool isGeneratingSpeechSegments = false;
  std::optional<SpeechResult> lastSpeech;
  std::optional<SpeechResult> lastSpeechGeneration;
  std::optional<SpeechSegmentResult> lastSpeechSegments;
  std::optional<SpeechGenerationContext> lastSpeechGenerationContext;
  QList<SpeechGenerationQueueItem> speechGenerationQueue;

  // Speech script.
  bool speechScriptIsMultiBlockMode = false;
  bool isAnalyzingSpeechScript = false;
  QList<SpeechScriptSpeaker> speechScriptSpeakers;
  QList<SpeechScriptBlock> speechScriptBlocks;

  // Transcription catalogue and selection.
  QList<TranscriptionModelOption> transcriptionModels;
  QList<AlignerModelOption> alignerModels;
  QString selectedTranscriptionModelID = QStringLiteral("qwen3-asr");
  std::optional<QString> selectedTranscriptionModelVariantRef;
  std::optional<QString> selectedLLMModelVariantRef;
  QString selectedLibraryModelID;
  std::optional<QUrl> selectedTranscriptionSourceURL;
  QString transcriptionLanguage;
  QString transcriptionTimestampGranularity = QStringLiteral("segment");

  // Transcription run, transcript editing and clip recording.
  bool isTranscribing = false;
  std::optional<TranscriptResult> lastTranscript;
  bool isPreparingTranscriptTimingUnits = false;
  std::optional<double> transcriptTimingUnitsProgress;
  bool isAnalyzingTranscriptEdits = false;
  bool isAnalyzingTranscriptSilence = false;
  bool isAnalyzingTranscriptSpeechActivity = false;
  std::optional<TranscriptEditSuggestionResponse> lastTranscriptEditSuggestions;
  std::optional<TranscriptEditSuggestionResponse> lastTranscriptSilenceSuggestions;
  std::optional<AudioSpeechActivityAnalysisResponse> lastTranscriptSpeechActivity;
  std::optional<QString> transcriptEditSuggestionErrorCode;
  std::optional<QString> transcriptEditSuggestionError;
  std::optional<QString> transcriptSilenceSuggestionErrorCode;
  std::optional<QString> transcriptSilenceSuggestionError;
  std::optional<QString> transcriptSpeechActivityErrorCode;
  std::optional<QString> transcriptSpeechActivityError;
  bool isApplyingTranscriptMediaSplice = false;
  std::optional<double> transcriptMediaEditJobProgress;
  std::optional<SpeechResult> lastTranscriptMediaEdit;
  std::optional<SpeechResult> lastTranscriptCutMedia;
  std::optional<QString> lastTranscriptCutMediaCacheKey;
  std::optional<TranscriptResult> lastTranscriptCutTranscript;
  std::optional<SpeechResult> lastTranscriptModificationPreviewMedia;
  std::optional<SpeechResult> lastTranscriptRepairMedia;
  std::optional<QString> lastTranscriptRepairMediaCacheKey;
  QMap<QString, SpeechResult> transcriptRepairMediaCache;
  std::optional<QString> activeTranscriptRepairMediaCacheKey;
  bool isRecordingTranscriptClip = false;
  std::optional<qint64> activeTranscriptClipRecordingSegmentID;
  std::optional<QDateTime> transcriptClipRecordingStartedAt;
  std::optional<double> transcriptClipRecordingTargetDuration;
  std::optional<QUrl> lastTranscriptClipRecordingURL;
  std::optional<double> lastTranscriptClipRecordingDuration;

  // Voice conversion result.
  std::optional<VoiceSwapResult> lastVoiceSwap;

  // Histories, audits and agent API.
  QList<SpeechHistoryEntry> recentSpeechHistory;
  bool isLoadingSpeechHistoryPage = false;
  bool hasMoreSpeechHistory = true;
  std::optional<QString> speechHistoryNextCursor;
  std::optional<qint64> speechHistoryTotalCount;
  QList<TranscriptionHistoryEntry> recentTranscriptionHistory;
  bool isLoadingTranscriptionHistoryPage = false;
  bool hasMoreTranscriptionHistory = true;
  std::optional<qint64> transcriptionHistoryTotalCount;
  QList<VoiceSwapHistoryEntry> recentVoiceSwaps;
  QList<ModelDownloadHistoryEntry> recentModelDownloads;
  QList<RequestAuditEntry> recentRequestAudits;
  QList<AgentCapabilityManifestItem> agentCapabilityManifest;
  std::optional<QString> agentManifestJSON;
  std::optional<AgentManifestSnippetContext> agentManifestSnippetContext;

  // Job progress.
  std::optional<QDateTime> speechGenerationStartedAt;
  std::optional<double> speechSegmentsJobProgress;
  std::optional<qint64> speechSegmentsExpectedItemCount;
  std::optional<double> transcriptionJobProgress;
  std::optional<double> voiceSwapJobProgress;

  // Leftover engine process and the speech-input preprocessing switches.
  std::optional<ResidualSidecarInfo> residualSidecarInfo;
  bool preprocessNormalizeSpacing = true;
  bool preprocessFixAbbreviations = true;
  bool preprocessStripReferenceNumbers = false;

  // The engine's text cleanup passes matching the three preprocessing switches.
  SpeechTextCleanupBody speechTextCleanupConfiguration() const;

  // `text` after speech-input preprocessing under the three switches.
  QString preprocessed(const QString& text) const;

  bool operator==(const SidecarDisplayState&) const = default;
};

// Drops the published error's message and suggestion; its code stays.
void clearErrorText(SidecarDisplayState& state);

}  // namespace ondara::core
