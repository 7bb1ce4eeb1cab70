// The operations through which the speech generation queue changes: insertion, field updates,
// deletion and the autoplay rule.
#include <QUuid>
#include <algorithm>

#include "core/settings/settings.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::core {
namespace {

// Finds queue items by ID and changes them inside changeState, so that edits of the queue take one
// path. New items go to the front, which keeps the list newest first. The pointer returned by the
// lookup refers into the list and is null for an unknown ID; it must not be kept across a change
// of the queue, so each field update looks the item up again. The autoplay and idle queries read
// the same list without changing it.
SpeechGenerationQueueItem* mutableQueueItem(SidecarDisplayState& state, const QString& itemID) {
  for (SpeechGenerationQueueItem& item : state.speechGenerationQueue) {
    if (item.id == itemID) return &item;
  }
  return nullptr;
}

}  // namespace

QString SpeechWorkspaceModel::enqueueSpeechGeneration(SpeechGenerationRequestSnapshot request,
                                                      SpeechGenerationQueueDisplayMode displayMode,
                                                      bool allowsPreviewAutoplay) {
  SpeechGenerationQueueItem item;
  item.id =
      QStringLiteral("speech_gen_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  item.status = SpeechGenerationQueueStatus::queued;
  item.displayMode = displayMode;
  item.allowsPreviewAutoplay = allowsPreviewAutoplay;
  item.request = std::move(request);
  // The creation time is what the queue worker sorts by, so it is set once here and not touched by
  // later updates.
  item.createdAt = environment_.clock->wallNow();
  item.updatedAt = item.createdAt;
  const QString id = item.id;
  // The worker's tie-break for equal times relies on new items being put at the front.
  changeState([&](SidecarDisplayState& state) { state.speechGenerationQueue.prepend(item); });
  return id;
}

void SpeechWorkspaceModel::updateSpeechGenerationQueueItem(const QString& itemID,
                                                           SpeechQueueItemUpdate update) {
  if (!mutableQueueItem(state_, itemID)) return;
  // Every field is written as a change of its own. An item that has vanished between two of them
  // is skipped, not dereferenced.
  const auto change = [&](const std::function<void(SpeechGenerationQueueItem&)>& apply) {
    changeState([&](SidecarDisplayState& state) {
      if (SpeechGenerationQueueItem* item = mutableQueueItem(state, itemID)) apply(*item);
    });
  };
  if (update.status) {
    change([&](SpeechGenerationQueueItem& item) {
      item.status = *update.status;
      // Completion drops an error left from earlier. The error fields are handled further down, so
      // an update that carries both completion and an error still stores that error.
      if (item.status == SpeechGenerationQueueStatus::completed) {
        item.errorCode.reset();
        item.errorMessage.reset();
      }
    });
  }
  if (update.jobID) change([&](SpeechGenerationQueueItem& item) { item.jobID = update.jobID; });
  if (update.requestID) {
    change([&](SpeechGenerationQueueItem& item) { item.requestID = update.requestID; });
  }
  if (update.progress) {
    // Not-a-number reads as 0.
    const double clamped = *update.progress > 0 ? std::min(*update.progress, 100.0) : 0.0;
    // Progress only rises: with 40 stored, an update of 25 leaves 40. An update of 130 is cut to
    // 100, and -5 counts as 0.
    change([&](SpeechGenerationQueueItem& item) {
      item.progress = item.progress ? std::max(*item.progress, clamped) : clamped;
    });
  }
  if (update.speechResult) {
    change([&](SpeechGenerationQueueItem& item) { item.speechResult = update.speechResult; });
  }
  if (update.speechSegments) {
    change([&](SpeechGenerationQueueItem& item) { item.speechSegments = update.speechSegments; });
  }
  if (update.historyID) {
    change([&](SpeechGenerationQueueItem& item) { item.historyID = update.historyID; });
  }
  if (update.errorCode) {
    change([&](SpeechGenerationQueueItem& item) { item.errorCode = update.errorCode; });
  }
  if (update.errorMessage) {
    change([&](SpeechGenerationQueueItem& item) { item.errorMessage = update.errorMessage; });
  }
  // The time is renewed even when the update carries no field at all.
  const QDateTime now = environment_.clock->wallNow();
  change([&](SpeechGenerationQueueItem& item) { item.updatedAt = now; });
}

// Removes the item whatever its status and does not cancel a generation running for it. An unknown
// ID removes nothing.
void SpeechWorkspaceModel::deleteSpeechGenerationQueueItem(const QString& itemID) {
  changeState([&](SidecarDisplayState& state) {
    state.speechGenerationQueue.removeIf(
        [&](const SpeechGenerationQueueItem& item) { return item.id == itemID; });
  });
}

bool SpeechWorkspaceModel::shouldAutoplayPreviewForQueueItem(
    const std::optional<QString>& itemID) const {
  // The user setting comes first and can veto every item. Once it allows autoplay, only a queued
  // item with its own flag off says no; a missing ID or an item no longer in the queue counts as
  // allowed.
  if (!OndaraSettings::shouldAutoplayGeneratedAudio(*environment_.defaults)) return false;
  if (!itemID) return true;
  for (const SpeechGenerationQueueItem& item : state_.speechGenerationQueue) {
    if (item.id == *itemID) return item.allowsPreviewAutoplay;
  }
  return true;
}

bool SpeechWorkspaceModel::shouldAutoplayGeneratedAudioForQueueItem(
    const std::optional<QString>& itemID) const {
  return shouldAutoplayPreviewForQueueItem(itemID);
}

// An empty queue is idle, since all_of holds for an empty range. A single item in a non-terminal
// status makes it busy.
bool SpeechWorkspaceModel::speechGenerationQueueIsIdle() const {
  return !state_.isGenerating && !state_.isGeneratingSpeechSegments &&
         std::all_of(state_.speechGenerationQueue.cbegin(), state_.speechGenerationQueue.cend(),
                     [](const SpeechGenerationQueueItem& item) { return isTerminal(item.status); });
}

}  // namespace ondara::core
