// Clearing the speech workspace's session, and pruning what belongs to deleted history jobs.
#include <QSet>
#include <algorithm>

#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// An absent id matches nothing, so items that have no job yet are never taken for deleted ones.
bool isIn(const std::optional<QString>& id, const QSet<QString>& ids) {
  return id && ids.contains(*id);
}

// An item may carry its identity in its job id, its history id or the job id of its result; one
// match is enough.
bool belongsTo(const SpeechGenerationQueueItem& item, const QSet<QString>& ids) {
  return isIn(item.jobID, ids) || isIn(item.historyID, ids) ||
         (item.speechResult && isIn(item.speechResult->speechJobID, ids));
}

bool currentResultBelongsTo(const SidecarDisplayState& state, const QSet<QString>& ids) {
  return state.lastSpeechGeneration && isIn(state.lastSpeechGeneration->speechJobID, ids);
}

bool currentSegmentsBelongTo(const SidecarDisplayState& state, const QSet<QString>& ids) {
  return state.lastSpeechSegments && ids.contains(state.lastSpeechSegments->jobID);
}

QSet<QString> idSet(const QList<QString>& jobIDs) {
  return QSet<QString>(jobIDs.begin(), jobIDs.end());
}

}  // namespace

bool SpeechWorkspaceModel::speechWorkspaceHasActiveSession() const {
  return state_.lastSpeechGeneration || state_.lastSpeechSegments ||
         !state_.speechGenerationQueue.isEmpty();
}

// Applies the same three tests as pruneSpeechWorkspaceAfterHistoryDeletion, so the two must change
// together or the answer will no longer foretell what pruning does. An empty list gives false.
bool SpeechWorkspaceModel::deletingSpeechHistoryClearsWorkspace(
    const QList<QString>& jobIDs) const {
  const QSet<QString> ids = idSet(jobIDs);
  return currentResultBelongsTo(state_, ids) || currentSegmentsBelongTo(state_, ids) ||
         std::any_of(state_.speechGenerationQueue.cbegin(), state_.speechGenerationQueue.cend(),
                     [&](const SpeechGenerationQueueItem& item) { return belongsTo(item, ids); });
}

// Empties the queue here and leaves the current speech to the playback part.
void SpeechWorkspaceModel::clearSpeechWorkspaceSession() {
  changeState([](SidecarDisplayState& state) { state.speechGenerationQueue.clear(); });
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).clearCurrentSpeech();
}

void SpeechWorkspaceModel::pruneSpeechWorkspaceAfterHistoryDeletion(const QList<QString>& jobIDs) {
  const QSet<QString> ids = idSet(jobIDs);
  changeState([&](SidecarDisplayState& state) {
    state.speechGenerationQueue.removeIf(
        [&](const SpeechGenerationQueueItem& item) { return belongsTo(item, ids); });
  });
  // The step above edits only the queue, so the current result and segments can still be compared
  // with the deleted ids. Speech from another job stays, even when queue items were removed.
  if (currentResultBelongsTo(state_, ids) || currentSegmentsBelongTo(state_, ids)) {
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).clearCurrentSpeech();
  }
}

}  // namespace ondara::core
