// What the history screens do with an entry: take it back into a workspace, play it, take it
// off a list, or delete it (and whole sections) on the engine. Local lists change only after
// every engine request succeeded.
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include "core/api/media_type.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_rules.hpp"
#include "core/viewmodel/history/history_speech_workspace.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_speech_workspace.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// Works for any entry type whose id compares with a QString. Ids that match nothing are ignored
// and repeated ids do no harm, so callers may pass ids that are no longer in the list.
template <typename Entry>
void removeEntries(QList<Entry>& entries, const QList<QString>& ids) {
  entries.removeIf([&ids](const Entry& entry) { return ids.contains(entry.id); });
}

}  // namespace

// -- Speech entries --------------------------------------------------------------------------

void HistoryWorkspaceModel::selectSpeechHistoryEntry(const SpeechHistoryEntry& entry,
                                                     bool autoplay) {
  // A true result ends the restoring here: the entry came back as script blocks, and the
  // single-text steps below must not overwrite them. Otherwise the order matters: model and voice
  // are selected first and the entry's recorded values written afterwards, so the recorded values
  // win over anything the selections set in those fields.
  if (!viewModelPart<HistorySpeechWorkspace>(viewModel()).restoreSpeechScriptBlocks(entry)) {
    changeState([](SidecarDisplayState& state) { state.speechScriptIsMultiBlockMode = false; });
    if (!entry.modelID.isEmpty())
      viewModelPart<HistorySpeechWorkspace>(viewModel()).selectModel(entry.modelID, entry.modelRef);
    // A voice asset takes precedence over the plain voice id. An empty asset id counts as no
    // asset, so such an entry falls back to voiceID.
    if (entry.voiceAssetID && !entry.voiceAssetID->isEmpty()) {
      viewModelPart<HistorySpeechWorkspace>(viewModel()).selectVoiceAsset(*entry.voiceAssetID);
    } else {
      viewModelPart<HistorySpeechWorkspace>(viewModel()).selectVoice(entry.voiceID);
    }
    changeState([&entry](SidecarDisplayState& state) {
      state.inputText = entry.inputText;
      // Missing instructions clear the field, so that text from earlier work does not stay beside
      // the restored input.
      state.speechInstructions = entry.instructions.value_or(QString());
      state.speed = entry.speed;
      // From here on, a value the entry did not record leaves the workspace's present one alone.
      // With a speed of 1.25 and no temperature, the speed becomes 1.25 and a current temperature
      // of 0.7 stays.
      if (entry.temperature) state.speechTemperature = *entry.temperature;
      if (entry.topP) state.speechTopP = *entry.topP;
      if (entry.repetitionPenalty) state.speechRepetitionPenalty = *entry.repetitionPenalty;
      if (entry.steps) state.speechSteps = *entry.steps;
      if (entry.cfgScale) state.speechCFGScale = *entry.cfgScale;
      if (entry.pace) state.speechPace = *entry.pace;
      if (entry.exaggeration) state.speechExaggeration = *entry.exaggeration;
    });
    viewModelPart<HistorySpeechWorkspace>(viewModel())
        .setSpeechLanguage(entry.language, SpeechLanguageScope::currentMode);
  }
  if (!autoplay) return;
  // Loading has to come first, because playCurrentSpeech takes no entry and depends on what has
  // been loaded.
  loadSpeechHistoryEntryResult(entry);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).playCurrentSpeech();
}

void HistoryWorkspaceModel::loadSpeechHistoryEntryResult(const SpeechHistoryEntry& entry) {
  // Without an audio path there is nothing to load, and the previous result, its context and the
  // player title all stay as they were.
  if (!entry.artifact.path) return;
  // Normalized once, and the same object then goes into the display state and to the player, so
  // the two cannot describe different audio.
  const SpeechResult normalized = PlaybackSpeechWorkspace::normalizedSpeechResult(
      SpeechResult(QUrl::fromLocalFile(*entry.artifact.path), entry.requestID, entry.modelID,
                   entry.voiceID, entry.speed, std::nullopt, entry.artifact, std::nullopt));
  // An entry without a separate processed text uses its input text for both, so the context always
  // has a processed text.
  const SpeechGenerationContext context(
      entry.inputText, entry.processedInputText.value_or(entry.inputText), entry.modelID,
      entry.voiceID, entry.voiceAssetID, entry.language, historyEntryVoiceGender(entry));
  // Result, segments, context and request id are replaced in a single state change because they
  // describe one generation. Updating only some of them would pair the audio with another entry's
  // text or segments.
  changeState([&](SidecarDisplayState& state) {
    state.lastSpeech = normalized;
    state.lastSpeechGeneration = normalized;
    state.lastSpeechSegments = entry.speechSegments;
    state.lastSpeechGenerationContext = context;
    state.requestID = entry.requestID;
  });
  playbackSession_.setPlayerTitle(speechPlayerTitle(entry.inputText, entry.speechSegments));
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).loadSpeechResultForPlayback(normalized);
}

std::optional<QString> HistoryWorkspaceModel::historyEntryVoiceGender(
    const SpeechHistoryEntry& entry) const {
  // The gender is not taken from the entry; it is looked up among the voice assets known now. An
  // entry without an asset, or one whose asset is no longer in the list, therefore gives no
  // gender.
  if (!entry.voiceAssetID) return std::nullopt;
  for (const VoiceAsset& asset : state_.voiceAssets) {
    if (asset.id() == *entry.voiceAssetID) return asset.gender();
  }
  return std::nullopt;
}

void HistoryWorkspaceModel::toggleSpeechHistoryPlayback(const SpeechHistoryEntry& entry) {
  // Plays straight from the file path. Unlike loadSpeechHistoryEntryResult, this function does not
  // itself replace the last speech result or its context.
  if (!entry.artifact.path) return;
  viewModelPart<PlaybackWorkspaceModel>(viewModel())
      .toggleAudioArtifact(*entry.artifact.path,
                           speechPlayerTitle(entry.inputText, entry.speechSegments), true);
}

void HistoryWorkspaceModel::removeSpeechHistoryEntryFromRecentList(
    const SpeechHistoryEntry& entry) {
  // Copied because the caller's entry may be an element of the very list being changed, and a
  // reference into it would not survive the removal. No engine request is made here, so the entry
  // remains in the engine's history.
  const QString id = entry.id;
  changeState(
      [&id](SidecarDisplayState& state) { removeEntries(state.recentSpeechHistory, {id}); });
}

QCoro::Task<bool> HistoryWorkspaceModel::deleteSpeechHistoryEntries(QList<QString> ids) {
  // This guarded pointer is tested after each wait, since the model may be destroyed while the
  // coroutine is suspended. The borrowed audio must be copied before any deletion request, as the
  // files may go with their entries.
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  // The script keeps its own copies of the audio it borrows from history entries.
  co_await viewModelPart<HistorySpeechWorkspace>(viewModel())
      .materializeCurrentSpeechScriptBorrowedArtifactsIfNeeded();
  if (!self) co_return false;
  // Collected before the deletion, while the entries are still in the local list. If an id occurs
  // twice with different task names, the first one is kept.
  QMap<QString, QString> taskNamesByID;
  for (const SpeechHistoryEntry& entry : state_.recentSpeechHistory) {
    // An entry without a task name is deleted under the default task.
    if (!entry.historyTaskName.isEmpty() && !taskNamesByID.contains(entry.id)) {
      taskNamesByID.insert(entry.id, entry.historyTaskName);
    }
  }
  const QList<QString> distinct = distinctSortedHistoryIDs(ids);
  // False means that nothing was removed, which covers an empty request as well as a failure. An
  // empty request publishes no error.
  if (distinct.isEmpty()) co_return false;
  auto handled = withErrorHandling<void>(
      [self, distinct, taskNamesByID]() -> QCoro::Task<void> {
        // Thrown as a cancellation so that it is classified as job_canceled and not published;
        // another exception would show the user a failed deletion.
        if (!self) throw TaskCancelled();
        auto deletion = self->deleteHistoryEntries(distinct, taskNamesByID);
        co_await deletion;
      },
      AppErrorEntry::historyDeleteFailed);
  const Handled<void> outcome = co_await handled;
  if (!self || !outcome) co_return false;
  self->changeState([&distinct](SidecarDisplayState& state) {
    removeEntries(state.recentSpeechHistory, distinct);
  });
  co_return true;
}

QCoro::Task<bool> HistoryWorkspaceModel::deleteSpeechHistoryEntryFromInspector(
    SpeechHistoryEntry entry) {
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  // The entry is taken by value because its id is needed again after the wait. The speech
  // workspace is pruned only once the deletion has succeeded, so a failed one leaves the user's
  // current work untouched.
  auto deletion = deleteSpeechHistoryEntries({entry.id});
  const bool deleted = co_await deletion;
  if (self && deleted)
    viewModelPart<HistorySpeechWorkspace>(self->viewModel())
        .pruneSpeechWorkspaceAfterHistoryDeletion({entry.id});
  co_return deleted;
}

// -- Transcription entries -------------------------------------------------------------------

void HistoryWorkspaceModel::recordTranscriptionHistoryEntry(
    const TranscriptResult& transcript, const std::optional<QString>& modelRef) {
  TranscriptionHistoryEntry entry;
  // Takes the first id available: transcription job, artifact, request, then a fresh UUID. With no
  // job id and an artifact id of "a1", the entry gets "a1" even if a request id exists. The UUID
  // ensures that the entry can be told apart in the list.
  entry.id = transcript.transcriptionJobID.value_or(transcript.artifact.id.value_or(
      transcript.requestID.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces))));
  entry.requestID = transcript.requestID;
  entry.text = transcript.text;
  entry.language = transcript.language;
  entry.durationSeconds = transcript.durationSeconds;
  entry.modelID = transcript.modelID;
  entry.modelRef = modelRef;
  entry.timestampSource = transcript.timestampSource;
  entry.timestampGranularity = transcript.timestampGranularity;
  entry.segments = transcript.segments;
  entry.timingUnits = transcript.timingUnits.value_or(QList<TranscriptSegment>());
  entry.sourceInputMediaType = mediaTypeForFile(transcript.sourceMediaURL);
  entry.sourceMediaPath = transcript.sourceMediaURL.toLocalFile();
  entry.artifact = transcript.artifact;
  entry.sourceArtifact = transcript.sourceArtifact;
  entry.sourceMediaURL = transcript.sourceMediaURL;
  entry.sourceDisplayName = QFileInfo(transcript.sourceMediaURL.path()).fileName();
  entry.createdAt = transcript.artifact.createdAt;
  entry.isSourceAvailable = true;
  entry.hasEditDraft = false;
  // Removes earlier records of the same transcription, matched by id or by request id, so
  // recording it again moves it to the front instead of listing it twice. The test for a present
  // request id is essential: two empty optionals compare equal, so without it an entry lacking one
  // would remove all others that lack one.
  changeState([&entry](SidecarDisplayState& state) {
    state.recentTranscriptionHistory.removeIf([&entry](const TranscriptionHistoryEntry& other) {
      return other.id == entry.id || (entry.requestID && other.requestID == entry.requestID);
    });
  });
  changeState(
      [&entry](SidecarDisplayState& state) { state.recentTranscriptionHistory.prepend(entry); });
}

QCoro::Task<bool> HistoryWorkspaceModel::deleteTranscriptionHistoryEntries(QList<QString> ids) {
  const QList<QString> distinct = distinctSortedHistoryIDs(ids);
  if (distinct.isEmpty()) co_return false;
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  auto handled = withErrorHandling<void>(
      [self, distinct]() -> QCoro::Task<void> {
        if (!self) throw TaskCancelled();
        // The plain task name selects the overload that sends all ids under one task, so no lookup
        // by entry is needed as it is for speech.
        auto deletion = self->deleteHistoryEntries(distinct, QStringLiteral("transcription"));
        co_await deletion;
      },
      AppErrorEntry::historyDeleteFailed);
  const Handled<void> outcome = co_await handled;
  if (!self || !outcome) co_return false;
  self->changeState([&distinct](SidecarDisplayState& state) {
    removeEntries(state.recentTranscriptionHistory, distinct);
  });
  co_return true;
}

// -- Voice conversion entries ----------------------------------------------------------------

QCoro::Task<bool> HistoryWorkspaceModel::refreshVoiceSwapHistory(bool silenceErrors,
                                                                 CancelToken token) {
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  // Copied for the lambda, so that starting the request does not need this model.
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<QList<VoiceSwapHistoryEntry>>(
      [sidecar, token] { return sidecar->fetchVoiceSwapHistory(token); },
      AppErrorEntry::voiceSwapHistoryRefreshFailed);
  const Handled<QList<VoiceSwapHistoryEntry>> history = co_await handled;
  if (!self) co_return false;
  // Tests whether a list came back, not whether it has entries: an empty history is a value too
  // and empties the displayed list.
  if (history.value) {
    // The request may finish although the refresh was cancelled meanwhile. Its late answer is
    // dropped so that it cannot overwrite newer entries.
    if (token.isCancelled()) co_return false;
    self->changeState([&history](SidecarDisplayState& state) {
      state.recentVoiceSwaps = deduplicatedVoiceSwapHistory(*history.value);
    });
    co_return true;
  }
  // A cancelled run failed too, so a silenced one clears the message as well.
  if (silenceErrors) self->clearErrorMessage();
  co_return false;
}

QCoro::Task<bool> HistoryWorkspaceModel::deleteVoiceSwapHistoryEntries(QList<QString> ids) {
  const QList<QString> distinct = distinctSortedHistoryIDs(ids);
  if (distinct.isEmpty()) co_return false;
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  auto handled = withErrorHandling<void>(
      [self, distinct]() -> QCoro::Task<void> {
        if (!self) throw TaskCancelled();
        auto deletion = self->deleteHistoryEntries(distinct, QStringLiteral("voice_swap"));
        co_await deletion;
      },
      AppErrorEntry::historyDeleteFailed);
  const Handled<void> outcome = co_await handled;
  if (!self || !outcome) co_return false;
  self->changeState(
      [&distinct](SidecarDisplayState& state) { removeEntries(state.recentVoiceSwaps, distinct); });
  co_return true;
}

// -- Clearing sections -----------------------------------------------------------------------

QCoro::Task<void> HistoryWorkspaceModel::clearSpeechHistory() {
  // As with single deletions, the script first gets its own copies of borrowed audio, because
  // clearing the section may remove the originals.
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  co_await viewModelPart<HistorySpeechWorkspace>(viewModel())
      .materializeCurrentSpeechScriptBorrowedArtifactsIfNeeded();
  if (!self) co_return;
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<void>(
      [sidecar] { return sidecar->clearHistory(QStringLiteral("speech_generation")); },
      AppErrorEntry::historyClearFailed);
  const Handled<void> outcome = co_await handled;
  if (!self || !outcome) co_return;
  // The model's cursor and the one in the display state are both reset along with the list. A
  // cursor left behind would let the next page continue from a position in the history that was
  // just cleared.
  self->speechHistoryCursor_.reset();
  self->changeState([](SidecarDisplayState& state) {
    state.recentSpeechHistory.clear();
    state.speechHistoryNextCursor.reset();
    state.hasMoreSpeechHistory = false;
    state.speechHistoryTotalCount = 0;
  });
}

QCoro::Task<void> HistoryWorkspaceModel::clearTranscriptionHistory() {
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  // This section covers three engine tasks, cleared in the order given. If media_edit fails,
  // media_repair is not requested, while transcription has already been cleared on the engine.
  auto handled = withErrorHandling<void>(
      [self]() -> QCoro::Task<void> {
        if (!self) throw TaskCancelled();
        auto clearing =
            self->clearHistoryTasks({QStringLiteral("transcription"), QStringLiteral("media_edit"),
                                     QStringLiteral("media_repair")});
        co_await clearing;
      },
      AppErrorEntry::historyClearFailed);
  const Handled<void> outcome = co_await handled;
  if (!self || !outcome) co_return;
  self->changeState([](SidecarDisplayState& state) {
    state.recentTranscriptionHistory.clear();
    state.hasMoreTranscriptionHistory = false;
    state.transcriptionHistoryTotalCount = 0;
  });
}

QCoro::Task<void> HistoryWorkspaceModel::clearVoiceSwapHistory() {
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<void>(
      [sidecar] { return sidecar->clearHistory(QStringLiteral("voice_swap")); },
      AppErrorEntry::historyClearFailed);
  const Handled<void> outcome = co_await handled;
  if (!self || !outcome) co_return;
  self->changeState([](SidecarDisplayState& state) { state.recentVoiceSwaps.clear(); });
}

// -- Engine requests -------------------------------------------------------------------------

QCoro::Task<void> HistoryWorkspaceModel::deleteHistoryEntries(QList<QString> ids,
                                                              QString taskName) {
  // Ids are sent one at a time, each after the previous request has finished. A failure leaves the
  // loop as an exception: with a, b and c and a failing b, a is deleted and c is never requested.
  // The list is a by-value parameter because the loop's reference must stay valid across every
  // wait.
  auto sidecar = sidecar_;
  for (const QString& id : ids) {
    auto request = sidecar->deleteHistoryEntry(taskName, id);
    co_await request;
  }
}

QCoro::Task<void> HistoryWorkspaceModel::deleteHistoryEntries(
    QList<QString> ids, QMap<QString, QString> taskNamesByID) {
  auto sidecar = sidecar_;
  // Kept in a local for the whole loop, because the iterator and the ids it yields are used again
  // after each wait. QMap iterates in key order, so the tasks are handled sorted by name. If a and
  // c belong to one task and b has no name, a and c are requested under that task and b under the
  // default one.
  const QMap<QString, QList<QString>> groups = groupHistoryEntryIDsByTask(ids, taskNamesByID);
  for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
    for (const QString& id : group.value()) {
      auto request = sidecar->deleteHistoryEntry(group.key(), id);
      co_await request;
    }
  }
}

// Runs the requests in list order and lets the first failure propagate to the caller, which
// decides how it is reported. An empty list finishes without any request.
QCoro::Task<void> HistoryWorkspaceModel::clearHistoryTasks(QList<QString> taskNames) {
  auto sidecar = sidecar_;
  for (const QString& taskName : taskNames) {
    auto request = sidecar->clearHistory(taskName);
    co_await request;
  }
}

}  // namespace ondara::core
