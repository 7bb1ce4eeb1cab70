#include "core/api/speech_segment_result.hpp"

#include <QUuid>

namespace ondara::core {
namespace {

SpeechSegmentItemRequestSnapshot requestSnapshotOf(const SpeechSegmentItemRequestResponse& r) {
  SpeechSegmentItemRequestSnapshot s;
  s.model = r.model;
  s.modelRef = r.modelRef;
  s.voice = r.voice;
  s.voiceAssetID = r.voiceAssetID;
  s.voiceDisplayName = r.voiceDisplayName;
  s.input = r.input;
  s.processedInput = r.processedInput;
  s.instructions = r.instructions;
  s.speed = r.speed;
  s.language = r.language;
  s.temperature = r.temperature;
  s.topP = r.topP;
  s.repetitionPenalty = r.repetitionPenalty;
  s.steps = r.steps;
  s.cfgScale = r.cfgScale;
  s.pace = r.pace;
  s.exaggeration = r.exaggeration;
  s.textCleanup = r.textCleanup;
  return s;
}

}  // namespace

SpeechSegmentResultItem speechSegmentResultItemOf(const SpeechSegmentResultItemResponse& r) {
  SpeechSegmentResultItem item;
  item.id = r.id;
  item.status = r.status;
  if (r.artifact) item.artifact = r.artifact->snapshot();
  if (r.playbackRange) {
    item.playbackRange =
        SpeechSegmentPlaybackRange{r.playbackRange->startSeconds, r.playbackRange->endSeconds,
                                   r.playbackRange->durationSeconds};
  }
  if (r.error) {
    item.error =
        SidecarUserError(r.error->code, r.error->message, r.error->suggestion, std::nullopt);
  }
  item.outputName = r.outputName;
  item.metadata = r.metadata.value_or(QMap<QString, QString>{});
  if (r.request) item.request = requestSnapshotOf(*r.request);
  return item;
}

qint64 speechSegmentItemCount(const JobResultResponse& result) {
  if (result.itemsTotal) return *result.itemsTotal;
  return result.items ? result.items->size() : 0;
}

SpeechSegmentResult makeSpeechSegmentResult(const std::optional<QString>& jobID,
                                            const std::optional<QString>& requestID,
                                            const std::optional<JobResultResponse>& result) {
  SpeechSegmentResult out;
  out.jobID = jobID       ? *jobID
              : requestID ? *requestID
                          : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  out.requestID = requestID;
  if (!result) return out;
  out.itemsTotal = speechSegmentItemCount(*result);
  out.itemsCompleted = result->itemsCompleted.value_or(0);
  out.itemsFailed = result->itemsFailed.value_or(0);
  out.executionMode = result->executionMode;
  out.executionReason = result->executionReason;
  if (result->items) {
    for (const SpeechSegmentResultItemResponse& item : *result->items) {
      out.items.push_back(speechSegmentResultItemOf(item));
    }
  }
  if (result->manifestArtifact) out.manifestArtifact = result->manifestArtifact->snapshot();
  if (result->mergedArtifact) out.mergedArtifact = result->mergedArtifact->snapshot();
  return out;
}

}  // namespace ondara::core
