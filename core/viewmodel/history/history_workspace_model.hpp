#pragma once
// The histories and the request audits; one part of the
// application view model (app_view_model.hpp).

#include "core/api/artifacts.hpp"
#include "core/api/audit_records.hpp"
#include "core/api/history_records.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/transcription.hpp"
#include "core/support/cancel.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/display_records.hpp"

namespace ondara::core {

class HistoryWorkspaceModel : public virtual AppViewModelBase {
 public:
  // -- Storage and history --
  // A refresh that a newer one supersedes, or whose `token` fires, aborts its requests and
  // publishes nothing. A connection that closed before any answer fails only its first try.
  QCoro::Task<void> refreshOperationHistory(bool silenceErrors,
                                            CancelToken token = CancelToken::none());

  // -- Update checkpoint (history/update_workspace_checkpoint.cpp) --
  // Writes the unsaved workspace inputs to `path`. Throws WorkspaceCheckpointError.
  void saveWorkspaceForUpdate(const QString& path) const;
  // Puts a checkpoint at `path` back into the state in one change, then deletes the file; no
  // file does nothing. Throws WorkspaceCheckpointError (the file stays unless only its deletion
  // failed).
  void restoreWorkspaceAfterUpdate(const QString& path);

  // -- Local speech history (core/viewmodel/speech/speech_history.cpp) --
  void makeSpeechHistoryEntry(const SpeechResult& result, const SpeechGenerationContext& context,
                              const std::optional<QString>& instructions);
  void recordSpeechHistoryEntry(
      const SpeechResult& result, const SpeechSegmentResult& segments, const QString& inputText,
      const std::optional<QString>& processedInputText, const std::optional<QString>& instructions,
      const std::optional<SpeechGenerationRequestSnapshot>& requestSnapshot = std::nullopt);
  QCoro::Task<void> retrySpeechScriptJob(SpeechSegmentsRequest request,
                                         SpeechGenerationRequestSnapshot queueRequest,
                                         std::optional<QString> queueItemID,
                                         std::optional<QString> jobID);

  // -- Transcription models and history (core/viewmodel/model_library/model_library.cpp) --
  // Inserts the transcript's entry first, dropping an entry of the same id.
  void recordTranscriptionHistoryEntry(const TranscriptResult& transcript,
                                       const std::optional<QString>& modelRef);

  // -- Voice conversion (voice_swap/voice_swap_workspace.cpp, voice_swap_jobs.cpp) --
  // The engine's conversion history into recentVoiceSwaps; true on success. Silenced, a
  // failure leaves no message or suggestion shown. A fired `token` aborts the request and
  // publishes nothing.
  QCoro::Task<bool> refreshVoiceSwapHistory(bool silenceErrors,
                                            CancelToken token = CancelToken::none());
  // Deletes the entries from the engine's conversion history, then drops them from
  // recentVoiceSwaps; false for an empty list or a failure (reported, a cancellation quietly).
  QCoro::Task<bool> deleteVoiceSwapHistoryEntries(QList<QString> ids);

  // -- Runtime installs (core/viewmodel/model_library/runtime_installs.cpp) --
  // One page of the speech history (12 entries unless `limit` says otherwise) after the stored
  // cursor, or the first page with `reset`; returns at once while a page loads. A silenced
  // failure leaves the list, cursor and flags as they were. True when a page was stored.
  QCoro::Task<bool> refreshSpeechHistory(bool reset, bool silenceErrors,
                                         std::optional<qint64> limit = std::nullopt,
                                         std::optional<QString> sourceMode = std::nullopt,
                                         bool clearExistingOnReset = true);
  // The page after the stored cursor, when there is more.
  QCoro::Task<void> loadNextSpeechHistoryPage(bool silenceErrors, std::optional<qint64> limit,
                                              std::optional<QString> sourceMode);
  // Deletes one speech history entry and prunes what the workspace held of it; true when the
  // engine deleted it.
  QCoro::Task<bool> deleteSpeechHistoryEntryFromInspector(SpeechHistoryEntry entry);
  // Loads the entry back into the speech workspace (text, model, voice, parameters, result);
  // plays it when `autoplay`.
  void selectSpeechHistoryEntry(const SpeechHistoryEntry& entry, bool autoplay);
  // Whether a speech-script entry holds a complete retry snapshot: every segment keeps its item
  // request.
  bool canRetrySpeechScriptHistoryEntry(const SpeechHistoryEntry& entry) const;
  // Re-submits a speech-script entry; refusals are published.
  QCoro::Task<void> retrySpeechScriptHistoryEntry(SpeechHistoryEntry entry);

  // -- Operation history pages (core/viewmodel/history/history_loading.cpp) --
  // One offset page of a list (1-based); false without a request for page or limit below 1 or
  // while that list loads. Entries shown after the page's offset are dropped.
  QCoro::Task<bool> refreshSpeechHistoryPage(qint64 page, qint64 limit, bool silenceErrors);
  QCoro::Task<bool> refreshTranscriptionHistoryPage(qint64 page, qint64 limit, bool silenceErrors);

  // -- Request audits and agent manifest (core/viewmodel/agents/request_audits.cpp) --
  // The first page into recentRequestAudits; a failure keeps the list. Superseded or cancelled
  // as the operation history refresh is.
  QCoro::Task<void> refreshRecentRequestAudits(qint64 limit, bool meaningfulOnly,
                                               bool silenceErrors,
                                               CancelToken token = CancelToken::none());
  // Pass-through reads for the screens: nothing is published, failures are thrown.
  QCoro::Task<RequestAuditPage> fetchRequestAudits(qint64 limit, std::optional<QString> cursor,
                                                   std::optional<QString> requestID,
                                                   std::optional<QString> capabilityID,
                                                   std::optional<QString> caller, bool failedOnly,
                                                   std::optional<QString> query,
                                                   bool meaningfulOnly);
  QCoro::Task<QList<QString>> fetchRequestAuditCallers(std::optional<QString> capabilityID,
                                                       bool meaningfulOnly);
  // A cancel of `cancel` aborts the summary's request.
  QCoro::Task<RequestAuditSummary> fetchRequestAuditSummary(
      std::optional<QString> requestID, std::optional<QString> capabilityID,
      std::optional<QString> caller, bool failedOnly, std::optional<QString> query,
      bool meaningfulOnly, CancelToken cancel = CancelToken::none());
  QCoro::Task<PersistedArtifactDetail> fetchArtifactDetail(QString artifactID);

  // -- History entries (core/viewmodel/history/history_actions.cpp) --
  // Makes the entry's audio the current speech result, loaded into the player unplayed.
  void loadSpeechHistoryEntryResult(const SpeechHistoryEntry& entry);
  std::optional<QString> historyEntryVoiceGender(const SpeechHistoryEntry& entry) const;
  void toggleSpeechHistoryPlayback(const SpeechHistoryEntry& entry);
  // Local only: the entry comes back with the next history load.
  void removeSpeechHistoryEntryFromRecentList(const SpeechHistoryEntry& entry);
  // Distinct ids, ascending, one engine deletion each; the list changes only when all were
  // deleted. False for no ids or a failure (published).
  QCoro::Task<bool> deleteSpeechHistoryEntries(QList<QString> ids);
  QCoro::Task<bool> deleteTranscriptionHistoryEntries(QList<QString> ids);
  // Empty one history section on the engine, then locally; failures are published.
  QCoro::Task<void> clearSpeechHistory();
  QCoro::Task<void> clearTranscriptionHistory();
  QCoro::Task<void> clearVoiceSwapHistory();
  // Engine deletions one by one; the first failure ends them and is thrown.
  QCoro::Task<void> deleteHistoryEntries(QList<QString> ids, QString taskName);
  QCoro::Task<void> deleteHistoryEntries(QList<QString> ids, QMap<QString, QString> taskNamesByID);
  QCoro::Task<void> clearHistoryTasks(QList<QString> taskNames);

  // -- Script retry from history (core/viewmodel/history/history_retry.cpp) --
  std::optional<SpeechSegmentsRequest> speechScriptRetryRequest(
      const SpeechHistoryEntry& entry) const;

 private:
  // The cursor the next cursor-paged speech history request sends.
  std::optional<QString> speechHistoryCursor_;
  // The running refreshes; a new one cancels the one it replaces.
  CancelToken operationHistoryRefresh_;
  CancelToken recentRequestAuditsRefresh_;
};

}  // namespace ondara::core
