#pragma once
// The fallback errors the view model's operations hand to withErrorHandling: what the user sees
// when an operation's work fails with something that is neither an engine error nor a
// cancellation. Fixed English texts; every entry has a suggestion and no request id.

#include <QString>

#include "core/api/errors.hpp"

namespace ondara::core {

enum class AppErrorEntry {
  // Engine connection, speech defaults and agent manifest.
  healthCheckFailed,
  speechDefaultsFetchFailed,
  speechDefaultsUpdateFailed,
  agentManifestRefreshFailed,
  // Storage and maintenance.
  storageSummaryFailed,
  diskKeepRulesFetchFailed,
  diskKeepRulesUpdateFailed,
  storageHistoryRulesUpdateFailed,
  temporaryStorageClearFailed,
  unreferencedArtifactsClearFailed,
  localDataClearFailed,
  auditPurgeFailed,
  historyPurgeFailed,
  staleJobsPurgeFailed,
  // History and request audit.
  historyRefreshFailed,
  speechHistoryRefreshFailed,
  transcriptionHistoryRefreshFailed,
  voiceSwapHistoryRefreshFailed,
  requestAuditRefreshFailed,
  historyDeleteFailed,
  historyClearFailed,
  // Model library, runtimes and downloads (download control: modelDownloadControlError).
  runtimeInstallJobsFailed,
  runtimeInstallFailed,
  modelDownloadFailed,
  modelDownloadCacheClearFailed,
  modelDownloadCompletedClearFailed,
  // Speech and scripts (speech generation: speechGenerationError).
  speechScriptFailed,
  speechScriptBlockPreviewFailed,
  speechScriptBlockFailed,
  // Exports.
  exportFailed,
  transcriptExportFailed,
  cutMediaExportFailed,
  cutTranscriptExportFailed,
  historySourceMediaExportFailed,
  historyCutMediaExportFailed,
  historyCutTranscriptExportFailed,
  // Transcription and transcript editing.
  transcriptionFailed,
  transcriptEditAnalysisFailed,
  transcriptSilenceAnalysisFailed,
  transcriptSpeechActivityAnalysisFailed,
  transcriptClipRecordingStartFailed,
  // Voices.
  voiceSwapFailed,
  voiceDesignPreviewFailed,
  voiceDesignSaveFailed,
  voiceCloneTranscriptionFailed,
  voiceCloneRecordingStartFailed,
  voiceCloneSystemAudioCaptureStartFailed,
  voiceSampleSaveFailed,
  voiceUpdateFailed,
  voiceDeleteFailed,
  voicePreviewFailed,
  // Text AI.
  textaiPrefsFetchFailed,
  textaiPrefsSaveFailed,
  llmTestFailed,
};

// Every constant entry, in declaration order (for tables and tests).
inline constexpr int kAppErrorEntryCount = static_cast<int>(AppErrorEntry::llmTestFailed) + 1;

SidecarUserError appError(AppErrorEntry entry);
// An error of fixed Latin-1 texts that the table does not hold.
SidecarUserError appError(const char* code, const char* message, const char* suggestion);

// Suggestions the table shares with errors built elsewhere.
inline constexpr char kEngineRunningRetrySuggestion[] =
    "Make sure the vezuv evezir is running, then retry.";
inline constexpr char kRefreshEngineStatusSuggestion[] =
    "Try again after refreshing the vezuv evezir status.";

// "speech_generation_in_progress": another speech generation is already running.
SidecarUserError speechGenerationInProgressError();

// "speech_generation_failed": the suggestion names the diagnostics log folder.
SidecarUserError speechGenerationError();

enum class ModelDownloadControlAction { pause, resume, cancel };

// "model_download_<action>_failed" / "Ondara could not <action> the selected model download."
SidecarUserError modelDownloadControlError(ModelDownloadControlAction action);

}  // namespace ondara::core
