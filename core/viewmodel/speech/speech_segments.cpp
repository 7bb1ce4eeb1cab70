// The segments of a finished segments job, the playable merged audio of a segmented result, and
// which failure and how many failures a result shows.
#include "core/api/speech_segment_result.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::core {
namespace {

std::optional<ArtifactSnapshot> withoutSampleRate(std::optional<ArtifactSnapshot> artifact) {
  if (artifact) artifact->sampleRate.reset();
  return artifact;
}

}  // namespace

// Turns a finished job into a segmented result with the sample rate removed from the item,
// manifest and merged artifacts. The counts are those of the engine's answer and are not recounted
// from the items.
SpeechSegmentResult SpeechWorkspaceModel::speechSegmentsResult(const JobResponse& job) {
  // The snapshots made from the engine's answer carry no original input.
  const SpeechSegmentResult made = makeSpeechSegmentResult(job.id, job.requestID, job.result);
  QList<SpeechSegmentResultItem> items;
  for (const SpeechSegmentResultItem& item : made.items) {
    items.append(SpeechSegmentResultItem(item.id, item.status, withoutSampleRate(item.artifact),
                                         item.playbackRange, item.error, item.outputName,
                                         item.metadata, item.request));
  }
  return SpeechSegmentResult(job.id, job.requestID, made.itemsTotal, made.itemsCompleted,
                             made.itemsFailed, made.executionMode, made.executionReason,
                             std::move(items), withoutSampleRate(made.manifestArtifact),
                             withoutSampleRate(made.mergedArtifact));
}

// Builds the playable result, or none without a merged file path. With a request, the model, voice
// and speed are the ones asked for; otherwise the current selection stands in for them.
std::optional<SpeechResult> SpeechWorkspaceModel::mergedSpeechResult(
    const SpeechSegmentResult& segments,
    const std::optional<SpeechSegmentsRequest>& request) const {
  if (!segments.mergedArtifact || !segments.mergedArtifact->path) return std::nullopt;
  const QUrl audioURL = QUrl::fromLocalFile(*segments.mergedArtifact->path);
  if (request) {
    return SpeechResult(audioURL, segments.requestID, request->modelID, request->voiceID,
                        request->speed, segments.jobID, *segments.mergedArtifact, std::nullopt);
  }
  // When the app itself changes the tempo for this model, the speed is given as 1.0 and the
  // state's speed is left out.
  return SpeechResult(audioURL, segments.requestID, state_.selectedModelID, state_.selectedVoiceID,
                      shouldUseAppPostProcessedTempo(state_.selectedModelID) ? 1.0 : state_.speed,
                      segments.jobID, *segments.mergedArtifact, std::nullopt);
}

// The search stops at the first item that isn't completed, even if that item has no error. With
// items completed, failed without an error, failed with an error, the answer is empty.
std::optional<SidecarUserError> SpeechWorkspaceModel::firstSpeechSegmentFailure(
    const SpeechSegmentResult& segments) {
  for (const SpeechSegmentResultItem& item : segments.items) {
    if (item.status != QLatin1String("completed")) return item.error;
  }
  return std::nullopt;
}

// Zero failures give an empty value and not 0, so a caller can test for presence alone.
std::optional<qint64> SpeechWorkspaceModel::speechSegmentsPartialFailureCount(
    const std::optional<SpeechSegmentResult>& segments) {
  if (!segments || segments->itemsFailed < 1) return std::nullopt;
  return segments->itemsFailed;
}

}  // namespace ondara::core
