/*
 * Turns the engine's job result into the values the application keeps. makeSpeechSegmentResult
 * settles the id, converts each item through speechSegmentResultItemOf and takes the total from
 * speechSegmentItemCount. Artifacts go through snapshotOf and item requests through
 * requestSnapshotOf, and absent ones stay absent.
 */
#include "core/api/speech_segment_result.hpp"

#include <QUuid>

namespace ondara::core {
namespace {

// The arguments are matched by position; the nullopt between the voice display name and the input
// fills a member that gets no value from the response.
SpeechSegmentItemRequestSnapshot requestSnapshotOf(const SpeechSegmentItemRequestResponse& r) {
  return SpeechSegmentItemRequestSnapshot(
      r.model, r.modelRef, r.voice, r.voiceAssetID, r.voiceDisplayName, std::nullopt, r.input,
      r.processedInput, r.instructions, r.speed, r.language, r.temperature, r.topP,
      r.repetitionPenalty, r.steps, r.cfgScale, r.pace, r.exaggeration, r.textCleanup);
}

std::optional<ArtifactSnapshot> snapshotOf(
    const std::optional<TranscriptArtifactResponse>& artifact) {
  if (!artifact) return std::nullopt;
  return artifact->snapshot();
}

}  // namespace

SpeechSegmentResultItem speechSegmentResultItemOf(const SpeechSegmentResultItemResponse& r) {
  std::optional<SpeechSegmentPlaybackRange> range;
  if (r.playbackRange) {
    range.emplace(r.playbackRange->startSeconds, r.playbackRange->endSeconds,
                  r.playbackRange->durationSeconds);
  }
  std::optional<SidecarUserError> error;
  if (r.error) error.emplace(r.error->code, r.error->message, r.error->suggestion, std::nullopt);
  std::optional<SpeechSegmentItemRequestSnapshot> request;
  if (r.request) request = requestSnapshotOf(*r.request);
  // Absent metadata becomes an empty map, so readers of the item cannot tell it from metadata that
  // was sent empty.
  return SpeechSegmentResultItem(r.id, r.status, snapshotOf(r.artifact), range, std::move(error),
                                 r.outputName, r.metadata.value_or(QMap<QString, QString>{}),
                                 std::move(request));
}

qint64 speechSegmentItemCount(const JobResultResponse& result) {
  // A reported total wins even when the list disagrees: itemsTotal 5 with 3 items gives 5.
  if (result.itemsTotal) return *result.itemsTotal;
  return result.items ? result.items->size() : 0;
}

SpeechSegmentResult makeSpeechSegmentResult(const std::optional<QString>& jobID,
                                            const std::optional<QString>& requestID,
                                            const std::optional<JobResultResponse>& result) {
  // The test is for presence, not content: a job id that is present but empty is kept, and no UUID
  // is made.
  QString id = jobID       ? *jobID
               : requestID ? *requestID
                           : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  if (!result) {
    return SpeechSegmentResult(std::move(id), requestID, 0, 0, 0, std::nullopt, std::nullopt, {},
                               std::nullopt, std::nullopt);
  }
  QList<SpeechSegmentResultItem> items;
  if (result->items) {
    for (const SpeechSegmentResultItemResponse& item : *result->items) {
      items.push_back(speechSegmentResultItemOf(item));
    }
  }
  // Only the total falls back to the list size: three items without counters give 3 total, 0
  // completed and 0 failed, whatever the item statuses say.
  return SpeechSegmentResult(
      std::move(id), requestID, speechSegmentItemCount(*result), result->itemsCompleted.value_or(0),
      result->itemsFailed.value_or(0), result->executionMode, result->executionReason,
      std::move(items), snapshotOf(result->manifestArtifact), snapshotOf(result->mergedArtifact));
}

}  // namespace ondara::core
