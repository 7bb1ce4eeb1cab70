// Folding one regenerated segment into a segmented result: the new item, the merged timeline, the
// locally merged audio, and every place that shows the segments job (current speech, queue,
// recent history); storing a replaced result in the engine's history and taking over what the
// engine kept.
#include <qcoro/qcorofuture.h>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "core/audio/segment_merge.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/text/long_text_split.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

const QLatin1String kCompleted("completed");

// The history id is a second way to match, so an item that carries no segments, or those of
// another job, is still found when it points at this job's history entry.
bool belongsToJob(const SpeechGenerationQueueItem& item, const QString& jobID) {
  return (item.speechSegments && item.speechSegments->jobID == jobID) || item.historyID == jobID;
}

bool belongsToJob(const SpeechHistoryEntry& entry, const QString& jobID) {
  return (entry.speechSegments && entry.speechSegments->jobID == jobID) || entry.id == jobID;
}

// The base's identity and total with new items, their counts and a merged artifact.
SpeechSegmentResult rebuilt(const SpeechSegmentResult& base, QList<SpeechSegmentResultItem> items,
                            std::optional<ArtifactSnapshot> merged) {
  // The counts are taken afresh from the items, since replacing a failed segment changes them.
  // Anything not "completed" counts as failed, whatever its status: three items with two completed
  // give 2 and 1. The total stays the base's and is not recounted.
  const qint64 completed =
      std::count_if(items.cbegin(), items.cend(),
                    [](const SpeechSegmentResultItem& item) { return item.status == kCompleted; });
  const qint64 failed = items.size() - completed;
  return SpeechSegmentResult(base.jobID, base.requestID, base.itemsTotal, completed, failed,
                             base.executionMode, base.executionReason, std::move(items),
                             base.manifestArtifact, std::move(merged));
}

}  // namespace

// Lays the playable items end to end, each overlapping the one before by the crossfade, and
// returns new items without touching the model. Both merge paths below run their items through it
// first, so the playback ranges and the merge use the same crossfade setting.
QList<SpeechSegmentResultItem> SpeechWorkspaceModel::speechSegmentItemsWithMergedTimeline(
    const QList<SpeechSegmentResultItem>& items) const {
  const double crossfade =
      static_cast<double>(std::max<qint64>(speechDefaults_.autoSegmentCrossfadeMilliseconds, 0)) /
      1000.0;
  double cursor = 0;
  double previous = 0;
  QList<SpeechSegmentResultItem> laidOut;
  for (const SpeechSegmentResultItem& item : items) {
    // An item without usable audio keeps the range it had and leaves the cursor alone, so the next
    // playable item follows the last playable one. The negated comparison also turns away a NaN
    // duration, which would otherwise spoil each later range.
    if (item.status != kCompleted || !item.artifact || !item.artifact->durationSeconds ||
        !(*item.artifact->durationSeconds > 0)) {
      laidOut.append(item);
      continue;
    }
    const double duration = *item.artifact->durationSeconds;
    // The overlap can't exceed either neighbour or the time already laid out. With a crossfade of
    // 0.1, durations 2.0 and 3.0 give 0 to 2.0 and 1.9 to 4.9; a third of 0.05 overlaps by 0.05
    // and runs from 4.85 to 4.9. The first playable item has previous and cursor at 0 and so
    // starts at 0.
    const double overlap = std::min({previous, crossfade, duration, cursor});
    const double start = cursor - overlap > 0 ? cursor - overlap : 0;
    const double end = start + duration;
    laidOut.append(SpeechSegmentResultItem(
        item.id, item.status, item.artifact,
        SpeechSegmentPlaybackRange(start, end, end - start > 0 ? end - start : 0), item.error,
        item.outputName, item.metadata, item.request));
    cursor = end;
    previous = duration;
  }
  return laidOut;
}

// Swaps one regenerated segment into a result, then merges the audio again and updates the places
// that show the job. Without segments from the caller it works on the ones last shown, and with
// neither it ends without a result. The arguments are taken by value because the coroutine goes on
// after the caller's own objects may be gone.
QCoro::Task<std::optional<SpeechSegmentResult>> SpeechWorkspaceModel::replaceSpeechSegment(
    std::optional<SpeechSegmentResult> segments, QString segmentID, SpeechResult speechResult,
    SpeechSegmentItemRequestSnapshot request) {
  // The model can be destroyed while the coroutine is suspended, so self is checked after each
  // co_await before a member is used again.
  const ViewModelPointer<SpeechWorkspaceModel> self(this);
  // This is a copy, so the base stays the same even if the displayed segments change during the
  // waits below.
  const std::optional<SpeechSegmentResult> base = segments ? segments : state_.lastSpeechSegments;
  if (!base) co_return std::nullopt;

  // The file work runs on a pool thread. The lambda captures copies of the list and the artifact,
  // so it reads nothing of the model from there.
  QFuture<std::optional<QList<SpeechSegmentResultItem>>> materializing =
      QtConcurrent::run([items = base->items, merged = base->mergedArtifact] {
        return audio::materializedSpeechSegmentFiles(items, merged);
      });
  const std::optional<QList<SpeechSegmentResultItem>> materialized = co_await materializing;
  if (!self) co_return std::nullopt;
  // If no files could be produced, the base's own items are used and the replacement still goes
  // on.
  QList<SpeechSegmentResultItem> items = materialized.value_or(base->items);
  for (SpeechSegmentResultItem& item : items) {
    if (item.id != segmentID) continue;
    // The new item is completed with no error, even if the old one had failed. Its id, output name
    // and metadata carry over, and the old playback range is a placeholder until the timeline is
    // laid out again just below.
    item = SpeechSegmentResultItem(item.id, kCompleted, speechResult.artifact, item.playbackRange,
                                   std::nullopt, item.outputName, item.metadata, request);
  }
  // A new duration moves everything behind it: if the first segment grows from 2 to 3 seconds, the
  // later ones start a second later. The ranges are therefore redone before the merge and before
  // the result is built.
  items = speechSegmentItemsWithMergedTimeline(items);
  // Without a local merge (impossible or failed) the base's merged audio stays, though it no
  // longer matches the replaced segment.
  QCoro::Task<std::optional<ArtifactSnapshot>> merging = audio::locallyMergedSpeechSegmentsArtifact(
      items, base->mergedArtifact, speechDefaults_.autoSegmentCrossfadeMilliseconds,
      speechDefaults_.autoSegmentNormalizeAudio);
  const std::optional<ArtifactSnapshot> merged = co_await merging;
  if (!self) co_return std::nullopt;
  const SpeechSegmentResult result = rebuilt(*base, items, merged ? merged : base->mergedArtifact);

  // The check is made now, after the waits, because another job may have taken over the display in
  // the meantime.
  if (state_.lastSpeechSegments && state_.lastSpeechSegments->jobID == result.jobID) {
    changeState([&](SidecarDisplayState& state) { state.lastSpeechSegments = result; });
  }
  // Without a merged file that has a path there is nothing to play, so the player, the queue and
  // the history keep what they had; the displayed segments are already updated above.
  if (const std::optional<SpeechResult> playable = mergedSpeechResult(result)) {
    // When another job is on display, its speech and the player stay as they are, while this job's
    // queue items and history entries are still updated below.
    if (state_.lastSpeechSegments && state_.lastSpeechSegments->jobID == result.jobID) {
      changeState([&](SidecarDisplayState& state) {
        state.lastSpeech = playable;
        state.lastSpeechGeneration = playable;
        state.requestID = playable->requestID;
      });
      const QString& text = state_.lastSpeechGenerationContext
                                ? state_.lastSpeechGenerationContext->inputText
                                : state_.inputText;
      playbackSession_.setPlayerTitle(text::prefixCharacters(text, 36));
      playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
      viewModelPart<PlaybackWorkspaceModel>(viewModel()).loadSpeechResultForPlayback(*playable);
    }
    const QDateTime now = environment_.clock->wallNow();
    changeState([&](SidecarDisplayState& state) {
      for (SpeechGenerationQueueItem& item : state.speechGenerationQueue) {
        if (!belongsToJob(item, result.jobID)) continue;
        item.speechResult = playable;
        item.speechSegments = result;
        item.progress = 100;
        item.updatedAt = now;
      }
      for (SpeechHistoryEntry& entry : state.recentSpeechHistory) {
        if (!belongsToJob(entry, result.jobID)) continue;
        entry.artifact = playable->artifact;
        entry.speechSegments = result;
        // The entry takes the time of the new audio and not the current time; without a creation
        // time its old one stays.
        if (playable->artifact.createdAt) entry.updatedAt = playable->artifact.createdAt;
      }
    });
  }
  // This comes last, once the state has been moved to the new result, so the displayed items are
  // not left naming files of the base that this call drops.
  audio::removeSupersededTemporaryAudio(*base, result);
  co_return result;
}

// Merges a result's existing items again without replacing one. Unlike replaceSpeechSegment it has
// no fallback: if no merge comes about, the returned result has no merged artifact. Nothing of the
// model is used after the wait, so no self check is needed.
QCoro::Task<SpeechSegmentResult> SpeechWorkspaceModel::speechSegmentsByRegeneratingMergedArtifact(
    SpeechSegmentResult segments) {
  const QList<SpeechSegmentResultItem> items = speechSegmentItemsWithMergedTimeline(segments.items);
  QCoro::Task<std::optional<ArtifactSnapshot>> merging = audio::locallyMergedSpeechSegmentsArtifact(
      items, segments.mergedArtifact, speechDefaults_.autoSegmentCrossfadeMilliseconds,
      speechDefaults_.autoSegmentNormalizeAudio);
  std::optional<ArtifactSnapshot> merged = co_await merging;
  co_return rebuilt(segments, items, std::move(merged));
}

// Hands the replaced result to the engine's history and then adopts the stored version. An empty
// result means that the model is gone, that storing failed or that no stored segments were found;
// the last two are logged.
QCoro::Task<std::optional<SpeechSegmentResult>>
SpeechWorkspaceModel::persistSpeechSegmentReplacement(SpeechSegmentResult segments) {
  const ViewModelPointer<SpeechWorkspaceModel> self(this);
  std::optional<SpeechHistoryEntry> entry;
  // The exception is held and dealt with after the try block, so success and failure both pass the
  // self check first.
  std::exception_ptr failure;
  try {
    QCoro::Task<std::optional<SpeechHistoryEntry>> persist =
        sidecar_->persistSpeechSegmentsHistory(segments);
    entry = co_await persist;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return std::nullopt;
  if (failure) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech_segments.persist_replacement.failed"),
        {{QStringLiteral("job_id"), segments.jobID},
         {QStringLiteral("error"), failureDescription(failure)}});
    co_return std::nullopt;
  }
  // The engine may answer without an entry. The history is then reloaded, because the lookup by
  // job id below reads the recent history and nothing else.
  if (!entry) {
    auto refresh = viewModelPart<HistoryWorkspaceModel>(viewModel())
                       .refreshSpeechHistory(true, true, std::nullopt, std::nullopt, false);
    co_await refresh;
    if (!self) co_return std::nullopt;
  } else {
    changeState([&](SidecarDisplayState& state) {
      // Removing the old entry first keeps the id unique in the list, and the stored one moves to
      // the top.
      state.recentSpeechHistory.removeIf(
          [&](const SpeechHistoryEntry& other) { return other.id == entry->id; });
      state.recentSpeechHistory.prepend(*entry);
    });
  }
  const std::optional<SpeechSegmentResult> reconciled =
      applyPersistedSpeechSegments(segments.jobID);
  // Besides a missing history entry, this also covers an entry that was found but holds no
  // segments.
  if (!reconciled) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech_segments.persist_replacement.reconcile_missing"),
        {{QStringLiteral("job_id"), segments.jobID}});
    co_return std::nullopt;
  }
  // Only files the engine's answer no longer names go: the history may still point at ours.
  audio::removeSupersededTemporaryAudio(segments, *reconciled);
  co_return reconciled;
}

// Copies the stored entry of a job from the recent history to the display, the player and the
// queue. The entry must already be in the list, so persistSpeechSegmentReplacement calls this
// after its update or reload.
std::optional<SpeechSegmentResult> SpeechWorkspaceModel::applyPersistedSpeechSegments(
    const QString& jobID) {
  const auto found =
      std::find_if(state_.recentSpeechHistory.cbegin(), state_.recentSpeechHistory.cend(),
                   [&](const SpeechHistoryEntry& entry) { return entry.id == jobID; });
  if (found == state_.recentSpeechHistory.cend()) return std::nullopt;
  // A copy is needed because the state changes below could invalidate an iterator into the history
  // list.
  const SpeechHistoryEntry entry = *found;
  const std::optional<SpeechResult> playable = speechResultFromHistoryEntry(entry);
  if (state_.lastSpeechSegments && state_.lastSpeechSegments->jobID == jobID) {
    changeState(
        [&](SidecarDisplayState& state) { state.lastSpeechSegments = entry.speechSegments; });
    if (playable) {
      changeState([&](SidecarDisplayState& state) {
        state.lastSpeech = playable;
        state.lastSpeechGeneration = playable;
        state.requestID = entry.requestID;
      });
      playbackSession_.setPlayerTitle(
          speechGenerationDisplayTitle(entry.inputText, entry.speechSegments));
      playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
      viewModelPart<PlaybackWorkspaceModel>(viewModel()).loadSpeechResultForPlayback(*playable);
    }
  }
  const QDateTime now = environment_.clock->wallNow();
  changeState([&](SidecarDisplayState& state) {
    for (SpeechGenerationQueueItem& item : state.speechGenerationQueue) {
      if (!belongsToJob(item, jobID)) continue;
      item.speechSegments = entry.speechSegments;
      // An entry without a file path gives no playable result; the item then keeps its earlier
      // speech, though its segments are still replaced.
      if (playable) item.speechResult = playable;
      item.updatedAt = now;
    }
  });
  return entry.speechSegments;
}

// Without a path there is no audio URL to build, hence no result. The entry's own id goes in the
// place where mergedSpeechResult puts the job id.
std::optional<SpeechResult> SpeechWorkspaceModel::speechResultFromHistoryEntry(
    const SpeechHistoryEntry& entry) {
  if (!entry.artifact.path) return std::nullopt;
  return normalizedSpeechResult(SpeechResult(QUrl::fromLocalFile(*entry.artifact.path),
                                             entry.requestID, entry.modelID, entry.voiceID,
                                             entry.speed, entry.id, entry.artifact, std::nullopt));
}

}  // namespace ondara::core
