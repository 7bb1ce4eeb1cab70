// The segments of a finished segments job, the playable merged audio of a segmented result, and
// which failure and how many failures a result shows.
#include "core/api/speech_segment_result.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::core {
namespace {

void dropSampleRate(std::optional<ArtifactSnapshot>& artifact) {
  if (artifact) artifact->sampleRate.reset();
}

}  // namespace

SpeechSegmentResult SpeechWorkspaceModel::speechSegmentsResult(const JobResponse& job) {
  SpeechSegmentResult segments = makeSpeechSegmentResult(job.id, job.requestID, job.result);
  segments.jobID = job.id;
  segments.requestID = job.requestID;
  for (SpeechSegmentResultItem& item : segments.items) {
    dropSampleRate(item.artifact);
    if (item.request) item.request->originalInput.reset();
  }
  dropSampleRate(segments.manifestArtifact);
  dropSampleRate(segments.mergedArtifact);
  return segments;
}

std::optional<SpeechResult> SpeechWorkspaceModel::mergedSpeechResult(
    const SpeechSegmentResult& segments,
    const std::optional<SpeechSegmentsRequest>& request) const {
  if (!segments.mergedArtifact || !segments.mergedArtifact->path) return std::nullopt;
  SpeechResult merged;
  merged.audioURL = QUrl::fromLocalFile(*segments.mergedArtifact->path);
  merged.requestID = segments.requestID;
  merged.speechJobID = segments.jobID;
  if (request) {
    merged.modelID = request->modelID;
    merged.voiceID = request->voiceID;
    merged.generationSpeed = request->speed;
  } else {
    merged.modelID = state_.selectedModelID;
    merged.voiceID = state_.selectedVoiceID;
    merged.generationSpeed =
        shouldUseAppPostProcessedTempo(state_.selectedModelID) ? 1.0 : state_.speed;
  }
  merged.artifact = *segments.mergedArtifact;
  return merged;
}

std::optional<SidecarUserError> SpeechWorkspaceModel::firstSpeechSegmentFailure(
    const SpeechSegmentResult& segments) {
  for (const SpeechSegmentResultItem& item : segments.items) {
    if (item.status != QLatin1String("completed")) return item.error;
  }
  return std::nullopt;
}

std::optional<qint64> SpeechWorkspaceModel::speechSegmentsPartialFailureCount(
    const std::optional<SpeechSegmentResult>& segments) {
  if (!segments || segments->itemsFailed < 1) return std::nullopt;
  return segments->itemsFailed;
}

}  // namespace ondara::core
