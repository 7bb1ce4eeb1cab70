// Retrying a partly failed script generation from its history entry: the request is rebuilt
// from the entry alone, then the original job is followed again while it runs, or submitted
// again under its own id.
#include <QPointer>

#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_rules.hpp"
#include "core/viewmodel/history/history_speech_workspace.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
// Adds to the entry what the free function of the same name cannot take from it: the current
// crossfade and normalization defaults, and whether the segments came from script blocks.
std::optional<SpeechSegmentsRequest> HistoryWorkspaceModel::speechScriptRetryRequest(
    const SpeechHistoryEntry& entry) const {
  const bool isScript =
      entry.speechSegments && viewModelPart<HistorySpeechWorkspace>(viewModel())
                                  .isScriptBlocksSegmentsResult(*entry.speechSegments);
  return ondara::core::speechScriptRetryRequest(
      entry, speechDefaults_.autoSegmentCrossfadeMilliseconds,
      speechDefaults_.autoSegmentNormalizeAudio, isScript);
}

// Builds the whole request and discards it, so the answer follows exactly the rules the retry
// itself applies.
bool HistoryWorkspaceModel::canRetrySpeechScriptHistoryEntry(
    const SpeechHistoryEntry& entry) const {
  return speechScriptRetryRequest(entry).has_value();
}

// Takes the entry by value because the coroutine may outlive the caller's copy, for instance when
// a refresh replaces the list.
QCoro::Task<void> HistoryWorkspaceModel::retrySpeechScriptHistoryEntry(SpeechHistoryEntry entry) {
  const std::optional<SpeechSegmentsRequest> request = speechScriptRetryRequest(entry);
  if (!request) {
    // Reports the refusal while keeping the current phase; no job is contacted.
    applyError(
        SidecarUserError(
            QStringLiteral("script_retry_snapshot_incomplete"),
            QStringLiteral(
                "This history record does not contain a complete script retry snapshot."),
            QStringLiteral("Use Reuse to review and restore the script, then generate again."),
            std::nullopt),
        state_.phase);
    co_return;
  }
  // The fields are filled by position, so their order must match the declaration. Texts and voice
  // name come from the entry, the generation settings from the rebuilt request.
  const SpeechGenerationRequestSnapshot queueRequest{
      entry.inputText,       entry.processedInputText,
      request->instructions, std::nullopt,
      std::nullopt,          std::nullopt,
      std::nullopt,          request->modelID,
      request->modelRef,     request->voiceID,
      request->voiceAssetID, entry.voiceDisplayName,
      request->speed,        request->temperature,
      request->topP,         request->repetitionPenalty,
      request->steps,        request->cfgScale,
      request->pace,         request->exaggeration,
      request->language,     std::nullopt};
  // No job ID is given, so the retry falls back to the one the rebuilt request carries.
  auto retry = retrySpeechScriptJob(*request, queueRequest, std::nullopt, std::nullopt);
  co_await retry;
}

// Asks for the state of the original job first, then either follows it or submits the request
// again. Nothing is submitted when the state cannot be read.
QCoro::Task<void> HistoryWorkspaceModel::retrySpeechScriptJob(
    SpeechSegmentsRequest request, SpeechGenerationRequestSnapshot queueRequest,
    std::optional<QString> queueItemID, std::optional<QString> jobID) {
  if (viewModelPart<HistorySpeechWorkspace>(viewModel()).applySpeechGenerationBusyErrorIfNeeded())
    co_return;
  if (viewModelPart<HistorySpeechWorkspace>(viewModel()).speechScriptRetryInProgress) {
    applyError(speechGenerationInProgressError(), state_.phase);
    co_return;
  }
  // Set before the first co_await, so a second retry started while the status request is pending
  // is refused. Each early return below has to clear it again.
  viewModelPart<HistorySpeechWorkspace>(viewModel()).speechScriptRetryInProgress = true;
  // An explicit job ID wins over the one in the request. With neither there is no original job to
  // check, and the retry ends without a message.
  const std::optional<QString> targetJobID = jobID ? jobID : request.reuseJobID;
  if (!targetJobID) {
    viewModelPart<HistorySpeechWorkspace>(viewModel()).speechScriptRetryInProgress = false;
    co_return;
  }
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  std::optional<JobResponse> job;
  try {
    auto status = sidecar->getJobStatus(*targetJobID);
    job = co_await status;
  } catch (const SidecarUserError& error) {
    // `job` stays empty after either handler, and the check below then ends the retry with the
    // error already shown.
    if (self) self->applyError(error, self->state_.phase);
  } catch (...) {
    if (self) {
      self->applyError(
          SidecarUserError(
              QStringLiteral("speech_job_observation_failed"),
              QStringLiteral("Ondara could not check the original script job."),
              QStringLiteral("Check the vezuv evezir, then retry this same script job."),
              std::nullopt),
          self->state_.phase);
    }
  }
  if (!self) co_return;
  // The busy check is repeated because another generation may have started while the status
  // request was pending.
  if (!job || viewModelPart<HistorySpeechWorkspace>(self->viewModel())
                  .applySpeechGenerationBusyErrorIfNeeded()) {
    viewModelPart<HistorySpeechWorkspace>(self->viewModel()).speechScriptRetryInProgress = false;
    co_return;
  }
  // Both the ID and the task must match before the job is followed or reused; otherwise this
  // script could be tied to an unrelated job.
  if (job->id != *targetJobID || job->task != QStringLiteral("tts.speech_generation")) {
    self->applyError(
        SidecarUserError(
            QStringLiteral("speech_job_observation_failed"),
            QStringLiteral("The vezuv evezir returned a different job for this script."),
            QStringLiteral("Check Jobs and History before retrying."), std::nullopt),
        self->state_.phase);
    viewModelPart<HistorySpeechWorkspace>(self->viewModel()).speechScriptRetryInProgress = false;
    co_return;
  }
  // The job is still running, so it is handed over together with its queue item and the unchanged
  // request, and no second submission is prepared.
  if (job->status == JobStatus::queued || job->status == JobStatus::processing) {
    auto generation = viewModelPart<HistorySpeechWorkspace>(self->viewModel())
                          .executeSpeechScriptGeneration(std::move(request), queueRequest, *job,
                                                         queueItemID, false);
    co_await generation;
  } else {
    // The job is no longer queued or processing. The request goes out under the confirmed job ID,
    // with its segment artifacts kept and without any idempotency key it carried; neither a job to
    // follow nor a queue item is passed.
    SpeechSegmentsRequest again = std::move(request);
    again.reuseJobID = job->id;
    again.persistSegmentArtifacts = true;
    again.idempotencyKey.reset();
    auto generation = viewModelPart<HistorySpeechWorkspace>(self->viewModel())
                          .executeSpeechScriptGeneration(std::move(again), queueRequest,
                                                         std::nullopt, std::nullopt, false);
    co_await generation;
  }
  // Both branches end here, and the flag is released only once the generation has finished, so it
  // covers the whole run.
  if (self)
    viewModelPart<HistorySpeechWorkspace>(self->viewModel()).speechScriptRetryInProgress = false;
}

}  // namespace ondara::core
