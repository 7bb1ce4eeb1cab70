/*
 * Builds the user-facing errors of the view model from three sources: a table checked while
 * compiling, literals handed in by a caller, and texts put together at run time. For a table
 * error, appError turns the enum value into an array index and copies that row's texts into a
 * SidecarUserError. The compile-time order check is what makes this plain indexing correct, so
 * enum and table must change together. Errors whose text depends on a folder or on the chosen
 * download action have functions of their own. Nothing here keeps state between calls, so the
 * functions can be called in any order.
 */
#include "core/viewmodel/error_catalog.hpp"

#include <QDir>
#include <array>

#include "core/diagnostics/diagnostics_log.hpp"

namespace ondara::core {
namespace {

// One row of the table. The texts are plain C strings because the table is a compile-time
// constant, and QString objects are made from them only when an error is requested. The entry
// field is not read by the lookup; it exists so that entriesInOrder can compare each row with its
// position.
struct Entry {
  AppErrorEntry entry;
  const char* code;
  const char* message;
  const char* suggestion;
};

// Suggestions used by more than one row are named here, so a change of wording reaches all the
// rows that share it. Changing kRefreshStatus, for example, alters the history and audit rows and
// also runtimeInstallJobsFailed. A row that needs different advice should get its own literal
// instead.
constexpr const char* kRefreshStatus = "Refresh the vezuv evezir status and try again.";
constexpr const char* kScriptLogs =
    "Check the selected model and vezuv evezir status, then inspect vezuv evezir logs.";
// Shared by the six transcript and media exports that write to a chosen destination. The audio
// export row has its own text, because its advice concerns the format.
constexpr const char* kWritable = "Choose a writable destination and try again.";
constexpr const char* kMediaAvailable =
    "Check that the source media is still available, then retry.";
constexpr const char* kMicrophone = "Check microphone access, then try again.";
constexpr const char* kLogsProblem =
    "Retry once, then inspect the vezuv evezir logs if the problem persists.";
// Used when loading or saving the Text AI configuration fails. The connection test row has a
// separate text that does not mention the running state.
constexpr const char* kTextAISettings =
    "Make sure the vezuv evezir is running, then check Settings > Text AI and confirm the "
    "selected provider is configured.";

using E = AppErrorEntry;

// Rows stand in the order of AppErrorEntry, since the lookup uses the enum value as the index:
// storageSummaryFailed has the value 4 and must be the fifth row. A new error needs an enumerator
// and a row at the same position. The size comes from llmTestFailed plus one, so that enumerator
// has to remain the last; one added after it would not be counted, and looking it up would index
// past the end.
constexpr std::array<Entry, kAppErrorEntryCount> kEntries{{
    {E::healthCheckFailed, "health_check_failed", "Could not reach the vezuv evezir.",
     "Start the vezuv evezir or check that it is listening on 127.0.0.1."},
    {E::speechDefaultsFetchFailed, "speech_defaults_fetch_failed",
     "Ondara could not load Speech generation settings.", kEngineRunningRetrySuggestion},
    {E::speechDefaultsUpdateFailed, "speech_defaults_update_failed",
     "Ondara could not update Speech generation settings.", kEngineRunningRetrySuggestion},
    {E::agentManifestRefreshFailed, "agent_manifest_refresh_failed",
     "Ondara could not load the agent manifest.", "Restart the vezuv evezir and try again."},
    {E::storageSummaryFailed, "storage_summary_failed", "Ondara could not load storage summary.",
     kEngineRunningRetrySuggestion},
    {E::diskKeepRulesFetchFailed, "disk_keep_rules_fetch_failed",
     "Ondara could not load storage retention policy.", kEngineRunningRetrySuggestion},
    {E::diskKeepRulesUpdateFailed, "disk_keep_rules_update_failed",
     "Ondara could not update storage retention policy.", kEngineRunningRetrySuggestion},
    {E::storageHistoryRulesUpdateFailed, "storage_history_rules_update_failed",
     "Ondara could not update the operation history policy.", kEngineRunningRetrySuggestion},
    {E::temporaryStorageClearFailed, "temporary_storage_clear_failed",
     "Ondara could not clear temporary storage.", kEngineRunningRetrySuggestion},
    {E::unreferencedArtifactsClearFailed, "unreferenced_artifacts_clear_failed",
     "Ondara could not clear unreferenced artifacts.", kEngineRunningRetrySuggestion},
    {E::localDataClearFailed, "local_data_clear_failed",
     "Ondara could not clear local generated data.", kEngineRunningRetrySuggestion},
    {E::auditPurgeFailed, "audit_purge_failed", "Ondara could not purge request audit logs.",
     kEngineRunningRetrySuggestion},
    {E::historyPurgeFailed, "history_purge_failed",
     "Ondara could not purge expired operation history.", kEngineRunningRetrySuggestion},
    {E::staleJobsPurgeFailed, "stale_jobs_purge_failed",
     "Ondara could not purge stale job records.", kEngineRunningRetrySuggestion},
    {E::historyRefreshFailed, "history_refresh_failed", "Ondara could not load operation history.",
     kRefreshStatus},
    {E::speechHistoryRefreshFailed, "speech_history_refresh_failed",
     "Ondara could not load speech history.", kRefreshStatus},
    {E::transcriptionHistoryRefreshFailed, "transcription_history_refresh_failed",
     "Ondara could not load transcription history.", kRefreshStatus},
    {E::voiceSwapHistoryRefreshFailed, "voice_swap_history_refresh_failed",
     "Ondara could not load voice conversion history.", kRefreshStatus},
    {E::requestAuditRefreshFailed, "request_audit_refresh_failed",
     "Ondara could not load recent request audit entries.", kRefreshStatus},
    {E::historyDeleteFailed, "history_delete_failed",
     "Ondara could not delete the selected history items.", kRefreshStatus},
    {E::historyClearFailed, "history_clear_failed", "Ondara could not clear this history section.",
     kRefreshStatus},
    {E::runtimeInstallJobsFailed, "runtime_install_jobs_failed",
     "Ondara could not load runtime installation jobs.", kRefreshStatus},
    {E::runtimeInstallFailed, "runtime_install_failed",
     "Ondara could not install the required runtime.",
     "Check the vezuv evezir status and package installation logs, then try again."},
    {E::modelDownloadFailed, "model_download_failed",
     "Ondara could not download the selected model.",
     "Check the vezuv evezir status and network access, then try again."},
    {E::modelDownloadCacheClearFailed, "model_download_cache_clear_failed",
     "Ondara could not clear the selected model cache.", kRefreshEngineStatusSuggestion},
    {E::modelDownloadCompletedClearFailed, "model_download_completed_clear_failed",
     "Ondara could not clear completed downloads.", kRefreshEngineStatusSuggestion},
    {E::speechScriptFailed, "speech_script_failed", "Ondara could not generate the script.",
     kScriptLogs},
    {E::speechScriptBlockPreviewFailed, "speech_script_block_preview_failed",
     "Ondara could not generate this script block preview.", kScriptLogs},
    {E::speechScriptBlockFailed, "speech_script_block_failed",
     "Ondara could not regenerate this script block.", kScriptLogs},
    {E::exportFailed, "export_failed", "Ondara could not export the selected audio.",
     "Choose WAV, MP3, or M4A and try again."},
    {E::transcriptExportFailed, "transcript_export_failed",
     "Ondara could not export the transcript.", kWritable},
    {E::cutMediaExportFailed, "cut_media_export_failed", "Ondara could not export the cut media.",
     kWritable},
    {E::cutTranscriptExportFailed, "cut_transcript_export_failed",
     "Ondara could not export subtitles for the cut media.", kWritable},
    {E::historySourceMediaExportFailed, "history_source_media_export_failed",
     "Ondara could not export the original media.", kWritable},
    {E::historyCutMediaExportFailed, "history_cut_media_export_failed",
     "Ondara could not export the clipped media.", kWritable},
    {E::historyCutTranscriptExportFailed, "history_cut_transcript_export_failed",
     "Ondara could not export subtitles for the clipped media.", kWritable},
    {E::transcriptionFailed, "transcription_failed",
     "Ondara could not transcribe the selected media file.",
     "Check that the file is a supported audio or video format and the vezuv evezir is "
     "running."},
    {E::transcriptEditAnalysisFailed, "transcript_edit_analysis_failed",
     "Text AI could not analyze edit suggestions for this transcript.",
     "Check Text AI settings, then retry."},
    {E::transcriptSilenceAnalysisFailed, "transcript_silence_analysis_failed",
     "Ondara could not detect silence candidates for this media.", kMediaAvailable},
    {E::transcriptSpeechActivityAnalysisFailed, "transcript_speech_activity_analysis_failed",
     "Ondara could not analyze speech activity for this media.", kMediaAvailable},
    {E::transcriptClipRecordingStartFailed, "transcript_clip_recording_start_failed",
     "Ondara could not start recording this clip.", kMicrophone},
    {E::voiceSwapFailed, "voice_swap_failed", "Ondara could not complete the Voice Conversion job.",
     "Check the source audio, the selected voice, and the model availability, then try again."},
    {E::voiceDesignPreviewFailed, "voice_design_preview_failed",
     "Ondara could not generate the designed voice sample.",
     "Retry once, then inspect the vezuv evezir logs if the issue persists."},
    {E::voiceDesignSaveFailed, "voice_design_save_failed",
     "Ondara could not save the designed voice.", kLogsProblem},
    {E::voiceCloneTranscriptionFailed, "voice_clone_transcription_failed",
     "Ondara could not transcribe the selected reference audio.",
     "Check that the audio is valid and that an STT model is installed, then try again."},
    {E::voiceCloneRecordingStartFailed, "voice_clone_recording_start_failed",
     "Ondara could not start recording the reference audio.", kMicrophone},
    // The desktop's own settings are named: the monitor input's access is the sound system's.
    {E::voiceCloneSystemAudioCaptureStartFailed, "voice_clone_system_audio_capture_start_failed",
     "Ondara could not start system audio capture.",
     "Allow system audio capture for Ondara in the system settings, then try again."},
    {E::voiceSampleSaveFailed, "voice_sample_save_failed",
     "Ondara could not save this voice sample into Voice Library.", kLogsProblem},
    {E::voiceUpdateFailed, "voice_update_failed", "Ondara could not update this voice.",
     kLogsProblem},
    {E::voiceDeleteFailed, "voice_delete_failed", "Ondara could not delete this voice.",
     kLogsProblem},
    {E::voicePreviewFailed, "voice_preview_failed", "Ondara could not preview this voice.",
     "Check that a compatible Speech model is installed, then try again."},
    {E::textaiPrefsFetchFailed, "textai_prefs_fetch_failed",
     "Could not load Text AI configuration.", kTextAISettings},
    {E::textaiPrefsSaveFailed, "textai_prefs_save_failed", "Could not save Text AI configuration.",
     kTextAISettings},
    {E::llmTestFailed, "llm_test_failed", "Text AI connection test failed.",
     "Check Settings > Text AI and confirm the selected provider is configured, then retry."},
}};

// Compares each row's enum value with its index. It also catches a forgotten row: the array is
// then one initializer short, and its last element is filled with zeros. That element's entry
// reads as healthCheckFailed, value 0, which differs from the last index, so the result is false.
// Surplus rows do not get this far, because too many initializers fail to compile.
constexpr bool entriesInOrder() {
  for (int i = 0; i < kAppErrorEntryCount; ++i) {
    if (static_cast<int>(kEntries[i].entry) != i) return false;
  }
  return true;
}
// Turns a swapped, repeated or missing row into a build error, instead of an error that shows
// another operation's text at run time.
static_assert(entriesInOrder(), "the table lists every entry once, in declaration order");

// The word is placed both in an error code and in an English sentence, so it has to be lower case
// and must read correctly after "could not". The switch has no default label, which lets compilers
// warn when a new action is not handled.
QString actionText(ModelDownloadControlAction action) {
  switch (action) {
    case ModelDownloadControlAction::pause:
      return QStringLiteral("pause");
    case ModelDownloadControlAction::resume:
      return QStringLiteral("resume");
    case ModelDownloadControlAction::cancel:
      return QStringLiteral("cancel");
  }
  // Reached only if the value matches none of the enumerators, for instance after a cast from an
  // integer. It gives such a value a usable word and keeps the function from ending without a
  // return.
  return QStringLiteral("cancel");
}

}  // namespace

// Takes the row at the enum's numeric value, so appError(AppErrorEntry::speechDefaultsFetchFailed)
// reads index 1. The access through at() is range checked: a value outside the table throws
// std::out_of_range rather than reading foreign memory. The texts are decoded as UTF-8, so rows
// may hold characters beyond ASCII.
SidecarUserError appError(AppErrorEntry entry) {
  const Entry& row = kEntries.at(static_cast<std::size_t>(entry));
  return SidecarUserError(QString::fromUtf8(row.code), QString::fromUtf8(row.message),
                          QString::fromUtf8(row.suggestion), std::nullopt);
}

// Decodes each byte as one character, unlike the table lookup. A UTF-8 literal with an accented
// letter would come out as two wrong characters, so callers should pass ASCII or true Latin-1
// texts. None of the pointers may be expected to carry a table entry; the scoped enum does not
// convert to a string, so the two overloads cannot be confused.
SidecarUserError appError(const char* code, const char* message, const char* suggestion) {
  return SidecarUserError(QString::fromLatin1(code), QString::fromLatin1(message),
                          QString::fromLatin1(suggestion), std::nullopt);
}

// Has a code separate from speech_generation_failed, so that a request refused because of a
// running one can be told apart from a generation that went wrong.
SidecarUserError speechGenerationInProgressError() {
  return SidecarUserError(
      QStringLiteral("speech_generation_in_progress"),
      QStringLiteral("Another speech generation is already running."),
      QStringLiteral("Wait for the current generation to finish, then try again."), std::nullopt);
}

// Cannot be a table row, because the log folder is looked up at run time while the table is fixed
// at compile time. The folder is read anew on each call. toNativeSeparators shows the path in the
// platform's style: on Windows its slashes become backslashes, elsewhere it stays as it is.
SidecarUserError speechGenerationError() {
  return SidecarUserError(
      QStringLiteral("speech_generation_failed"),
      QStringLiteral("Ondara could not generate speech."),
      QStringLiteral("Check the selected model and vezuv evezir status, then inspect logs in ") +
          QDir::toNativeSeparators(RuntimeDiagnosticsLogger::logsDirectoryPath()) +
          QLatin1Char('.'),
      std::nullopt);
}

SidecarUserError modelDownloadControlError(ModelDownloadControlAction action) {
  // Fetched once so that code and message name the same action. For pause, the code becomes
  // model_download_pause_failed and the message says that Ondara could not pause the selected
  // model download.
  const QString verb = actionText(action);
  return SidecarUserError(
      QStringLiteral("model_download_") + verb + QStringLiteral("_failed"),
      QStringLiteral("Ondara could not ") + verb + QStringLiteral(" the selected model download."),
      QString::fromUtf8(kRefreshEngineStatusSuggestion), std::nullopt);
}

}  // namespace ondara::core
