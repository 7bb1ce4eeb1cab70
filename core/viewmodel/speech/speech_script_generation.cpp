// The whole script as one segments job: the block requests and the voice each speaker is sent
// with, the request and its signature, the submission under an idempotency key, the observation
// and the completion with its merged result.
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <chrono>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/support/cancel.hpp"
#include "core/support/uuid_text.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_script_text.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

using Status = SpeechGenerationQueueStatus;

// Pins reported values to the range of the queue's progress: -5 becomes 0 and 130 becomes 100.
double clampedProgress(double progress) { return std::clamp(progress, 0.0, 100.0); }

// "-" for an absent path; whether a file is there.
std::pair<QString, QString> mergedFileMetadata(const SpeechSegmentResult& segments) {
  const std::optional<QString> path =
      segments.mergedArtifact ? segments.mergedArtifact->path : std::nullopt;
  // A folder at that path does not count, and neither does an empty path.
  const bool exists = path && !path->isEmpty() && QFileInfo(*path).isFile();
  return {path.value_or(QStringLiteral("-")),
          exists ? QStringLiteral("true") : QStringLiteral("false")};
}

}  // namespace

// -- Block requests and speaker voices --

std::optional<QString> SpeechWorkspaceModel::trimmedNonEmpty(const QString& text) {
  // Text of only spaces and line breaks counts as none, so it is sent as an absent value and not
  // as an empty one.
  const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// Three outcomes: a voice asset that is not a preset is sent with its asset id, a preset asset is
// sent as a plain voice without one, and a speaker without a known asset is sent with a voice id
// alone. Both the block requests and the draft items use this, so they name the same voice.
SpeechScriptVoiceSelection SpeechWorkspaceModel::speechScriptVoiceSelection(
    const SpeechScriptSpeaker& speaker) const {
  if (speaker.voiceAssetID) {
    // An asset id that is no longer in the list falls through the loop, and the speaker's plain
    // voice is used.
    for (const VoiceAsset& asset : state().voiceAssets) {
      if (!text::canonicallyEquivalent(asset.id(), *speaker.voiceAssetID)) continue;
      // The request needs a voice even when the asset decides: a speaker with asset "a1" and an
      // empty voice id gives voice "default" with asset "a1".
      if (asset.sourceType() != VoiceSourceType::preset) {
        return {speaker.voiceID.isEmpty() ? QStringLiteral("default") : speaker.voiceID, asset.id(),
                asset.displayName(), asset.gender()};
      }
      // A preset's runtime voice wins over the voice id stored with the speaker, which is used
      // only if the asset names none.
      return {asset.runtimeVoiceID().value_or(speaker.voiceID), std::nullopt, asset.displayName(),
              asset.gender()};
    }
  }
  // A speaker without a voice follows the general voice selection. No asset is known here, so the
  // id also serves as the display name and the gender stays empty.
  const QString voice = speaker.voiceID.isEmpty() ? state().selectedVoiceID : speaker.voiceID;
  return {voice, std::nullopt, voice, std::nullopt};
}

// Always yields a speaker: the block's own, else the first of the script, else a narrator made on
// the spot. A block whose speaker was deleted can therefore still be generated.
SpeechScriptSpeaker SpeechWorkspaceModel::speechScriptSpeakerForBlock(
    const SpeechScriptBlock& block) {
  if (const auto speaker = speechScriptSpeaker(block.speakerID)) return *speaker;
  if (!state().speechScriptSpeakers.isEmpty()) return state().speechScriptSpeakers.first();
  return makeSpeechScriptSpeaker(kSpeechScriptNarratorID, QStringLiteral("Narrator"),
                                 QStringLiteral("narrator"));
}

// Empty for models that do not take instructions. Text left over from another model then neither
// enters the request nor makes finished segments look outdated.
std::optional<QString> SpeechWorkspaceModel::speechScriptInstructions() const {
  const auto model = selectedModel();
  if (!model || !model->instructionsSupported) return std::nullopt;
  return trimmedNonEmpty(state().speechInstructions);
}

// Describes what generating this block would send at this moment, with no side effect on the
// script. It serves both for sending and, in speechScriptSegmentIsCurrent, for comparing with what
// was sent, so a change to a field here must also reach speechScriptSegmentItemRequest, or fresh
// segments would count as outdated.
std::optional<SpeechGenerationRequestSnapshot>
SpeechWorkspaceModel::speechScriptBlockGenerationRequest(const QString& blockID) {
  const auto& blocks = state().speechScriptBlocks;
  const auto found = std::find_if(blocks.begin(), blocks.end(), [&](const auto& block) {
    return text::canonicallyEquivalent(block.id, blockID);
  });
  if (found == blocks.end() || text::trimmedWhitespaceAndNewlines(found->text).isEmpty()) {
    return std::nullopt;
  }
  // A copy, because the iterator points into the state and the speaker lookup below is a non-const
  // method.
  const SpeechScriptBlock block = *found;
  const SpeechScriptSpeaker speaker = speechScriptSpeakerForBlock(block);
  const SpeechScriptVoiceSelection voice = speechScriptVoiceSelection(speaker);
  // The values are matched to the snapshot's fields by position. Several neighbours share a type,
  // such as the voice texts or the numeric settings, so two swapped entries would still compile.
  // The first text is the block as typed, the second the cleaned and trimmed one.
  return SpeechGenerationRequestSnapshot{
      block.text,
      text::trimmedWhitespaceAndNewlines(state().preprocessed(block.text)),
      speechScriptInstructions(),
      block.id,
      block.contentRevision,
      speaker.id,
      speaker.displayName,
      state().selectedModelID,
      state().selectedModelVariantRef,
      voice.voice,
      voice.voiceAssetID,
      voice.voiceDisplayName,
      state().speed,
      state().speechTemperature,
      state().speechTopP,
      state().speechRepetitionPenalty,
      state().speechSteps,
      state().speechCFGScale,
      state().speechPace,
      state().speechExaggeration,
      resolvedSpeechLanguageSelection(selectedModel(), SpeechLanguageScope::currentMode),
      voice.voiceGender};
}

// The speed follows the same rule as in speechScriptSegmentIsCurrent: 1.0 when the app changes the
// tempo afterwards, otherwise the speed of the request. Changing the rule in one place only would
// make those segments count as outdated.
SpeechSegmentItemRequestSnapshot SpeechWorkspaceModel::speechScriptSegmentItemRequest(
    const SpeechGenerationRequestSnapshot& request) const {
  return SpeechSegmentItemRequestSnapshot(
      request.modelID, request.modelRef, request.voiceID, request.voiceAssetID,
      request.voiceDisplayName, std::nullopt, request.input, request.processedInput,
      request.instructions, shouldUseAppPostProcessedTempo(request.modelID) ? 1.0 : request.speed,
      request.language, request.temperature, request.topP, request.repetitionPenalty, request.steps,
      request.cfgScale, request.pace, request.exaggeration, std::nullopt);
}

// Looks only for the block's own speaker and does not fall back to another: an unknown block or
// speaker gives an empty map.
QMap<QString, QString> SpeechWorkspaceModel::speechScriptBlockMetadata(
    const QString& blockID) const {
  for (const auto& block : state().speechScriptBlocks) {
    if (!text::canonicallyEquivalent(block.id, blockID)) continue;
    for (const auto& speaker : state().speechScriptSpeakers) {
      if (text::canonicallyEquivalent(speaker.id, block.speakerID)) {
        return {{QStringLiteral("speaker_id"), speaker.id},
                {QStringLiteral("speaker"), speaker.displayName}};
      }
    }
    // Block ids name one block, so the search ends here instead of going on to later blocks.
    return {};
  }
  return {};
}

// -- The request and its signature --

std::optional<SpeechSegmentDraftItem> SpeechWorkspaceModel::speechScriptSegmentDraftItem(
    const SpeechScriptBlock& block) {
  // The same blank test as in speechScriptBlockGenerationRequest, so a block has a draft item
  // exactly when it has a request.
  if (text::trimmedWhitespaceAndNewlines(block.text).isEmpty()) return std::nullopt;
  const SpeechScriptSpeaker speaker = speechScriptSpeakerForBlock(block);
  const SpeechScriptVoiceSelection voice = speechScriptVoiceSelection(speaker);
  // The block id serves as the item's id and as its output name, which is how results are matched
  // back to blocks. The metadata names the speaker actually used, which may be the fallback one.
  return SpeechSegmentDraftItem(
      block.id, block.text, voice.voice, voice.voiceAssetID,
      resolvedSpeechLanguageSelection(selectedModel(), SpeechLanguageScope::currentMode),
      speechScriptInstructions(), block.id,
      {{QStringLiteral("speaker_id"), speaker.id},
       {QStringLiteral("speaker"), speaker.displayName}});
}

// Items follow the order of the script, and blank blocks are skipped: three blocks with an empty
// second one give two items. An empty list means there is nothing to generate.
QList<SpeechSegmentDraftItem> SpeechWorkspaceModel::speechScriptSegmentDraftItems() {
  QList<SpeechSegmentDraftItem> items;
  const QList<SpeechScriptBlock> blocks = state().speechScriptBlocks;
  for (const auto& block : blocks) {
    if (auto item = speechScriptSegmentDraftItem(block)) items.append(std::move(*item));
  }
  return items;
}

// Snapshot of the whole script as one request. The selected voice is only the general one, since
// each draft item carries its own voice. An idempotency key is added in
// executeSpeechScriptGeneration if the request has none.
SpeechSegmentsRequest SpeechWorkspaceModel::speechScriptSegmentsRequest(
    const std::optional<QString>& reusingJobID) {
  const SidecarDisplayState& current = state();
  return SpeechSegmentsRequest(
      current.selectedModelID, current.selectedModelVariantRef, current.selectedVoiceID,
      selectedVoiceAssetIDForSpeechRequest(), speechScriptSegmentDraftItems(),
      speechDefaults().autoSegmentCrossfadeMilliseconds, speechDefaults().autoSegmentNormalizeAudio,
      SpeechTextCleanupBody{current.preprocessNormalizeSpacing, current.preprocessFixAbbreviations,
                            current.preprocessStripReferenceNumbers},
      speechScriptInstructions(),
      shouldUseAppPostProcessedTempo(current.selectedModelID) ? 1.0 : current.speed,
      current.speechTemperature, current.speechTopP, current.speechRepetitionPenalty,
      current.speechSteps, current.speechCFGScale, current.speechPace, current.speechExaggeration,
      resolvedSpeechLanguageSelection(selectedModel(), SpeechLanguageScope::currentMode),
      reusingJobID, true, std::nullopt);
}

// Puts everything that shapes the audio into one text: first a row with the settings, then a row
// for each block in script order. It serves for comparison only. Swapping two blocks changes it,
// adding a blank block does not.
std::optional<QString> SpeechWorkspaceModel::speechScriptGenerateSignature() {
  const QList<SpeechSegmentDraftItem> items = speechScriptSegmentDraftItems();
  if (items.isEmpty()) return std::nullopt;
  const SidecarDisplayState& current = state();
  const auto model = selectedModel();
  // Without support for instructions the text stays out of the signature, so editing it does not
  // mark the script as changed.
  const QString instructions = model && model->instructionsSupported
                                   ? text::trimmedWhitespaceAndNewlines(current.speechInstructions)
                                   : QString();
  // With app-applied tempo, going from 1.0 to 1.2 leaves the signature as it was, since the same
  // audio would be requested.
  const double speed =
      shouldUseAppPostProcessedTempo(current.selectedModelID) ? 1.0 : current.speed;
  QStringList lines;
  lines.append(QStringList{
      current.selectedModelID, current.selectedModelVariantRef.value_or(QString()),
      resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode).value_or(QString()),
      instructions, speechScriptSignatureNumber(speed),
      speechScriptSignatureNumber(current.speechTemperature),
      speechScriptSignatureNumber(current.speechTopP),
      speechScriptSignatureNumber(current.speechRepetitionPenalty),
      QString::number(current.speechSteps), speechScriptSignatureNumber(current.speechCFGScale),
      speechScriptSignatureNumber(current.speechPace),
      speechScriptSignatureNumber(current.speechExaggeration)}
                   .join(QLatin1Char('|')));
  for (const auto& item : items) lines.append(speechScriptSegmentSignature(item));
  return lines.join(QLatin1Char('\n'));
}

bool SpeechWorkspaceModel::speechScriptHasUnsyncedChangesSinceLastGenerate() const {
  // Without a recorded run there is nothing to compare with, so a script that was never generated
  // does not count as changed. Neither does one whose blocks are all blank, because it has no
  // signature.
  if (!speechScriptLastGenerateSignature_) return false;
  // The signature reads the offered voices through a cache; nothing of the script changes.
  const auto signature = const_cast<SpeechWorkspaceModel*>(this)->speechScriptGenerateSignature();
  return signature && *signature != *speechScriptLastGenerateSignature_;
}

// Used for runs that do not belong to the script on screen, so all values come from the request
// and none from the state. An item's own voice, language and instructions win over those of the
// request.
SpeechSegmentResultItem SpeechWorkspaceModel::pendingSpeechScriptSegmentResultItem(
    const SpeechSegmentDraftItem& item, const SpeechSegmentsRequest& request) {
  const SpeechSegmentItemRequestSnapshot snapshot(
      request.modelID, request.modelRef, item.voice.value_or(request.voiceID),
      item.voiceAssetID ? item.voiceAssetID : request.voiceAssetID, std::nullopt, std::nullopt,
      item.text, std::nullopt, item.instructions ? item.instructions : request.instructions,
      request.speed, item.language ? item.language : request.language, request.temperature,
      request.topP, request.repetitionPenalty, request.steps, request.cfgScale, request.pace,
      request.exaggeration, request.textCleanup);
  return SpeechSegmentResultItem(item.id, QStringLiteral("pending"), std::nullopt, std::nullopt,
                                 std::nullopt, item.outputName, item.metadata, snapshot);
}

// -- Entry points --

bool SpeechWorkspaceModel::applySpeechGenerationBusyErrorIfNeeded() {
  // A single generation and a segments job exclude each other. The check reports an error as a
  // side effect, so it should be called only when a run is about to start.
  if (!state().isGenerating && !state().isGeneratingSpeechSegments) return false;
  applyError(speechGenerationInProgressError(), state().phase);
  return true;
}

void SpeechWorkspaceModel::generateAllSpeechScriptBlocks() {
  enableSpeechScriptMultiBlockMode(std::nullopt);
  // A run in progress is left alone (starting the holder's next task would cancel it); the new
  // request ends at the busy check.
  if (applySpeechGenerationBusyErrorIfNeeded()) return;
  ViewModelPointer<SpeechWorkspaceModel> self(this);
  // The holder supplies the token, so cancelling its task reaches the job through
  // generateSpeechScript.
  speechScriptGenerationTask_.start([self](CancelToken token) -> QCoro::Task<void> {
    if (!self) co_return;
    co_await self->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt, token);
  });
}

// Checks the script, then freezes it into a request and a queue entry before anything suspends;
// later edits do not reach this run. With a resuming job the observation of that job continues
// instead of a new submission.
QCoro::Task<void> SpeechWorkspaceModel::generateSpeechScript(std::optional<QString> reusingJobID,
                                                             std::optional<JobResponse> resumingJob,
                                                             std::optional<QString> queueItemID,
                                                             CancelToken token) {
  enableSpeechScriptMultiBlockMode(std::nullopt);
  if (applySpeechGenerationBusyErrorIfNeeded()) co_return;
  // Blank blocks do not count, so a script made only of them stops here, before a queue entry
  // exists.
  if (speechScriptSegmentDraftItems().isEmpty()) {
    applyError(SidecarUserError(QStringLiteral("invalid_input"),
                                QStringLiteral("Input text must not be blank."),
                                QStringLiteral("Type text in at least one script block, then "
                                               "generate again."),
                                std::nullopt),
               state().phase);
    co_return;
  }
  // A resumed job was submitted with its voices already, so a voice that has become unavailable
  // since does not stop it.
  if (!resumingJob) {
    const auto unavailable = unavailableSpeechScriptSpeakersUsedByBlocks();
    if (!unavailable.isEmpty()) {
      // Only the first affected speaker is named; further ones show up at the next attempt.
      applyError(speechScriptVoiceUnavailableError(unavailable.first().displayName), state().phase);
      co_return;
    }
  }
  const SpeechSegmentsRequest request = speechScriptSegmentsRequest(reusingJobID);
  const QString input = speechScriptFullText();
  // The queue entry describes the script as one text, while the request beside it keeps the blocks
  // separate.
  const SpeechGenerationRequestSnapshot queueRequest = currentSpeechGenerationRequestSnapshot(
      input, text::trimmedWhitespaceAndNewlines(state().preprocessed(input)));
  co_await executeSpeechScriptGeneration(request, queueRequest, std::move(resumingJob),
                                         std::move(queueItemID), true, token);
}

// Changes the entry inside changeState and stamps it afterwards, so each change also renews
// updatedAt. If the entry is no longer in the queue, nothing is applied. The reference passed to
// apply is valid only during the call.
void SpeechWorkspaceModel::changeSpeechScriptQueueItem(
    const QString& itemID, const std::function<void(SpeechGenerationQueueItem&)>& apply) {
  const QDateTime now = environment_.clock->wallNow();
  changeState([&](SidecarDisplayState& state) {
    for (SpeechGenerationQueueItem& item : state.speechGenerationQueue) {
      if (item.id != itemID) continue;
      apply(item);
      item.updatedAt = now;
      return;
    }
  });
}

void SpeechWorkspaceModel::markSpeechScriptQueueItemFailed(const QString& itemID,
                                                           const QString& code,
                                                           const QString& message) {
  changeSpeechScriptQueueItem(itemID, [&](SpeechGenerationQueueItem& item) {
    item.status = Status::failed;
    item.errorCode = code;
    item.errorMessage = message;
  });
}

// Forgets which job is being previewed and which segments were already played, so a new run starts
// without them.
void SpeechWorkspaceModel::clearSpeechSegmentsPreviewState() {
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).activeSpeechSegmentsPreviewJobID.reset();
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).previewedSpeechSegmentIDs.clear();
}

// Runs one script job from queue entry to final state. The submission and observation happen
// inside withErrorHandling, so success, failure and cancellation all come back as an outcome and
// reach the reset at the end. The caller must have made the busy check, because this method does
// not repeat it.
QCoro::Task<void> SpeechWorkspaceModel::executeSpeechScriptGeneration(
    SpeechSegmentsRequest request, SpeechGenerationRequestSnapshot queueRequest,
    std::optional<JobResponse> resumingJob, std::optional<QString> queueItemID,
    bool updatesScriptDraft, CancelToken token) {
  // A key already in the request is kept, so repeating the same request also repeats the key and
  // can be recognised as the same submission. Otherwise a new key "script_<UUID>" is made.
  const QString key =
      request.idempotencyKey.value_or(QStringLiteral("script_") + newUpperCaseUuid());
  const SpeechSegmentsRequest keyed = request.withIdempotencyKey(key);
  auto sidecar = sidecar_;
  // Read once, so the submission goes to the same address that is noted in the queue entry.
  const QUrl baseURL = sidecar->baseURL();
  // A retried or resumed entry is used again; a new one is added only when no id was given.
  const QString itemID =
      queueItemID ? *queueItemID
                  : enqueueSpeechGeneration(queueRequest,
                                            SpeechGenerationQueueDisplayMode::scriptBlocks, false);
  if (!updatesScriptDraft) {
    // The keyed request is kept with the entry, since the script on screen may differ from what
    // this run sends.
    changeSpeechScriptQueueItem(
        itemID, [&keyed](SpeechGenerationQueueItem& item) { item.scriptRetryRequest = keyed; });
  }
  // Stored before the submission: if its answer gets lost, request, key and address are still in
  // the queue entry. submitAndObserveSpeechScriptJob clears them once a valid job id has arrived.
  if (!resumingJob) {
    changeSpeechScriptQueueItem(itemID, [&](SpeechGenerationQueueItem& item) {
      item.pendingScriptSubmission = keyed;
      item.pendingScriptSubmissionBaseURL = baseURL;
    });
  }
  const qint64 expected = keyed.items.size();
  const QDateTime startedAt = environment_.clock->wallNow();
  // The old results are removed together with setting the flag, so audio of the previous run is
  // not shown as that of the new one.
  changeState([&](SidecarDisplayState& state) {
    state.isGeneratingSpeechSegments = true;
    state.speechSegmentsJobProgress = 0;
    state.speechSegmentsExpectedItemCount = expected;
    state.speechGenerationStartedAt = startedAt;
    state.lastSpeechSegments.reset();
    state.lastSpeechGeneration.reset();
  });
  // Playback leftovers of the previous run are cleared before the new job reports anything. A
  // queue that was still filled would later hold back the clean-up at the end of this run.
  playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).speechSegmentsPlaybackQueue.clear();
  clearSpeechSegmentsPreviewState();
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).pendingSpeechSegmentsMergedResult.reset();
  changeState([](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
  });
  // Separate from the wall time above: this value measures the run's length in
  // completeSpeechScriptGeneration, the other is for the state.
  const auto startTime = environment_.clock->now();
  // Recorded at the start and not on success, so edits made while the job runs count as changes
  // afterwards. A run that does not belong to the script on screen must leave the signature alone.
  if (updatesScriptDraft) speechScriptLastGenerateSignature_ = speechScriptGenerateSignature();

  ViewModelPointer<SpeechWorkspaceModel> self(this);
  // Passed by value through the coroutines, so each of them owns its data across suspensions.
  SpeechScriptRun run{keyed, queueRequest, itemID, startTime, updatesScriptDraft};
  auto handled = withErrorHandling<bool>(
      [self, run, resumingJob, baseURL, token]() -> QCoro::Task<bool> {
        if (!self) co_return false;
        co_await self->submitAndObserveSpeechScriptJob(run, resumingJob, baseURL, token);
        co_return true;
      },
      AppErrorEntry::speechScriptFailed);
  const auto outcome = co_await handled;
  if (!self) co_return;
  // A failed run keeps its error in the queue entry; a cancelled one gets only the status, with no
  // error code or message.
  if (!outcome) {
    const SidecarUserError& error = *outcome.error;
    const bool canceled = error.code == QLatin1String("job_canceled");
    changeSpeechScriptQueueItem(itemID, [&](SpeechGenerationQueueItem& item) {
      if (canceled) {
        item.status = Status::canceled;
      } else {
        item.status = Status::failed;
        item.errorCode = error.code;
        item.errorMessage = error.message;
      }
    });
    clearSpeechSegmentsPreviewState();
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).pendingSpeechSegmentsMergedResult.reset();
    // Drops the postponed clean-up without running it. The drafts stay registered and no file is
    // deleted because of a failed run.
    pendingSpeechScriptDraftFinalizationSegments_.reset();
    // A cancellation is not shown as a failure, so the message and suggestion are emptied again.
    if (canceled) {
      changeState([](SidecarDisplayState& state) {
        state.errorMessage.reset();
        state.suggestion.reset();
      });
    }
  } else if (!playbackSession_.speechSegmentsContinuousPlaybackActive() &&
             viewModelPart<PlaybackWorkspaceModel>(viewModel())
                 .speechSegmentsPlaybackQueue.isEmpty()) {
    // Reached only when nothing is playing or queued. Otherwise the preview is still using the
    // segments, and both the reset and the deletion of drafts must wait.
    clearSpeechSegmentsPreviewState();
    if (updatesScriptDraft && pendingSpeechScriptDraftFinalizationSegments_) {
      finalizeSpeechScriptDraftArtifacts(*pendingSpeechScriptDraftFinalizationSegments_);
    }
  }
  // Runs for each outcome. If the flag stayed set, applySpeechGenerationBusyErrorIfNeeded would
  // refuse every further run.
  changeState([](SidecarDisplayState& state) {
    state.isGeneratingSpeechSegments = false;
    state.speechSegmentsJobProgress.reset();
    state.speechSegmentsExpectedItemCount.reset();
  });
}

// Gets a job, either the resumed one or a new submission, shows its segments as pending and
// follows it to the end. Errors are thrown on to executeSpeechScriptGeneration, which writes them
// to the queue entry.
QCoro::Task<void> SpeechWorkspaceModel::submitAndObserveSpeechScriptJob(
    SpeechScriptRun run, std::optional<JobResponse> resumingJob, QUrl baseURL, CancelToken token) {
  ViewModelPointer<SpeechWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  JobResponse job;
  if (resumingJob) {
    job = *resumingJob;
  } else {
    try {
      QCoro::Task<JobResponse> submission =
          sidecar->submitSpeechSegmentJob(baseURL, run.request, token);
      job = co_await std::move(submission);
    } catch (const SidecarUserError& error) {
      // With this code it is unknown whether the job was created. The entry is marked as failed
      // but keeps its pending submission, so the same request can be sent again under the same
      // key.
      if (self && error.code == QLatin1String("speech_job_submission_unknown")) {
        self->markSpeechScriptQueueItemFailed(run.itemID, error.code, error.message);
      }
      throw;
    }
  }
  if (!self) co_return;
  // A cancellation that arrived during the submission takes effect here, before the job is
  // adopted.
  token.check();
  // An answer without an id cannot be observed, and one for another task is not this script. Both
  // are treated like an unknown submission, with the pending data left in place for a retry.
  if (job.id.isEmpty() || job.task != QLatin1String("tts.speech_generation")) {
    const QString code = QStringLiteral("speech_job_submission_unknown");
    const QString message =
        QStringLiteral("The vezuv evezir returned an invalid identity for this script submission.");
    markSpeechScriptQueueItemFailed(run.itemID, code, message);
    throw SidecarUserError(code, message,
                           QStringLiteral("Retry this queue entry to recover the same script "
                                          "request."),
                           std::nullopt);
  }
  // Only after the identity check: clearing earlier would lose the request that a retry needs.
  changeSpeechScriptQueueItem(run.itemID, [](SpeechGenerationQueueItem& item) {
    item.pendingScriptSubmission.reset();
    item.pendingScriptSubmissionBaseURL.reset();
  });
  // Set while the job is observed; it is reset when the wait fails or when the completion ends.
  currentSpeechSegmentsJobID_ = job.id;
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).beginSpeechSegmentsPreview(job.id);
  std::optional<SpeechSegmentResult> initial;
  // A run of the script on screen builds its pending segments from the live blocks, a run from the
  // queue builds them from its request alone.
  if (run.updatesScriptDraft) {
    initial = co_await initialSpeechScriptSegmentResult(run.request.items, job.id, job.requestID);
    if (!self) co_return;
  } else {
    QList<SpeechSegmentResultItem> items;
    for (const auto& item : run.request.items) {
      items.append(pendingSpeechScriptSegmentResultItem(item, run.request));
    }
    initial.emplace(job.id, job.requestID, run.request.items.size(), 0, 0,
                    QStringLiteral("script_blocks"), std::nullopt, std::move(items), std::nullopt,
                    std::nullopt);
  }
  // The pending segments are stored before the callbacks below can deliver updates, which would
  // otherwise be overwritten by this older result.
  changeState([&initial](SidecarDisplayState& state) { state.lastSpeechSegments = initial; });
  applySpeechScriptJobState(run.itemID, job);
  changeSpeechScriptQueueItem(run.itemID,
                              [&job](SpeechGenerationQueueItem& item) { item.jobID = job.id; });

  JobCompletionWaitOptions options;
  options.fallbackFailureMessage = QStringLiteral("The script speech generation job failed.");
  options.maxPollCount = 3600;
  // A code of its own separates losing contact with the job from a failure of the job itself.
  options.observationFailureCode = QStringLiteral("speech_job_observation_failed");
  const QString itemID = run.itemID;
  // The callbacks hold the guarded pointer and a copy of the id, so a report that comes after the
  // view model is gone has no effect.
  options.onProgress = [self, itemID](double progress) {
    if (self) self->applySpeechScriptJobProgress(itemID, progress);
  };
  options.onJobUpdate = [self, itemID](const JobResponse& update) {
    if (self) self->applySpeechScriptJobUpdate(itemID, update);
  };
  JobResponse finished;
  try {
    finished = co_await awaitJobCompletion(job, options, token);
  } catch (...) {
    // The success path resets the id in completeSpeechScriptGeneration instead; here it must not
    // go on naming a job that nobody observes.
    if (self) self->currentSpeechSegmentsJobID_.reset();
    throw;
  }
  if (!self) co_return;
  co_await completeSpeechScriptGeneration(finished, run, token);
}

// Every status other than queued is shown as generating, even a finished job. The final status is
// set by completeSpeechScriptGeneration, once the merged result is there.
void SpeechWorkspaceModel::applySpeechScriptJobState(const QString& itemID,
                                                     const JobResponse& job) {
  changeSpeechScriptQueueItem(itemID, [&job](SpeechGenerationQueueItem& item) {
    item.status = job.status == JobStatus::queued ? Status::queued : Status::generating;
    if (job.requestID) item.requestID = job.requestID;
    const double progress = clampedProgress(job.progress);
    // Progress does not move backwards: with 60 stored, a report of 40 leaves 60. An entry without
    // progress takes the reported value.
    item.progress = item.progress ? std::max(*item.progress, progress) : progress;
  });
}

// The state takes the reported value as it is, while the queue entry gets it clamped and never
// lowered.
void SpeechWorkspaceModel::applySpeechScriptJobProgress(const QString& itemID, double progress) {
  changeState(
      [progress](SidecarDisplayState& state) { state.speechSegmentsJobProgress = progress; });
  changeSpeechScriptQueueItem(itemID, [progress](SpeechGenerationQueueItem& item) {
    const double clamped = clampedProgress(progress);
    item.progress = item.progress ? std::max(*item.progress, clamped) : clamped;
  });
}

// Works on partial results: the segments finished so far go into the state first, then the preview
// may play them, and last the queue entry takes status and segments. This lets the first blocks be
// heard while later ones are still generated.
void SpeechWorkspaceModel::applySpeechScriptJobUpdate(const QString& itemID,
                                                      const JobResponse& job) {
  const SpeechSegmentResult result = speechSegmentsResult(job);
  changeState([&result](SidecarDisplayState& state) { state.lastSpeechSegments = result; });
  if (shouldAutoplayPreviewForQueueItem(itemID))
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).previewCompletedSpeechSegment(result);
  applySpeechScriptJobState(itemID, job);
  changeSpeechScriptQueueItem(itemID, [&result](SpeechGenerationQueueItem& item) {
    // An update without a request id leaves the one already noted in place.
    if (result.requestID) item.requestID = result.requestID;
    item.speechSegments = result;
  });
}

// -- Completion --

QCoro::Task<SpeechSegmentResult> SpeechWorkspaceModel::initialSpeechScriptSegmentResult(
    QList<SpeechSegmentDraftItem> draftItems, QString jobID, std::optional<QString> requestID) {
  // The submission has suspended before this call, so the script may have changed. A block deleted
  // or emptied since then has no request and is left out, while the total still counts all sent
  // items: with three sent and one deleted, the total is 3 and the list has 2.
  QList<SpeechSegmentResultItem> items;
  for (const auto& draft : draftItems) {
    const auto request = speechScriptBlockGenerationRequest(draft.id);
    if (!request) continue;
    items.append(SpeechSegmentResultItem(
        draft.id, QStringLiteral("pending"), std::nullopt, std::nullopt, std::nullopt, draft.id,
        speechScriptBlockMetadata(draft.id), speechScriptSegmentItemRequest(*request)));
  }
  // Every item is still pending, so none counts as completed and all as not completed.
  const qint64 itemCount = items.size();
  // Without a request id from the job a local one is made, so the result has one from the start.
  const SpeechSegmentResult result(
      jobID, requestID ? requestID : QStringLiteral("local_req_") + newUpperCaseUuid(),
      draftItems.size(), 0, itemCount, QStringLiteral("script_blocks"),
      state().lastSpeechSegments ? state().lastSpeechSegments->executionReason : std::nullopt,
      std::move(items), std::nullopt, std::nullopt);
  co_return co_await speechSegmentsByRegeneratingMergedArtifact(result);
}

// Returns the result as it is stored in the history, or nothing if storing failed. The caller
// tells the two apart to decide whether the draft files may be cleaned up.
QCoro::Task<std::optional<SpeechSegmentResult>> SpeechWorkspaceModel::persistSpeechScriptHistory(
    SpeechSegmentResult result) {
  // Results with a "job_" id are returned unchanged, without any call to the service.
  if (result.jobID.startsWith(QLatin1String("job_"))) co_return result;
  ViewModelPointer<SpeechWorkspaceModel> self(this);
  // Replacing an existing entry is tried first; only if that yields nothing is the whole result
  // stored.
  auto replaced = co_await persistSpeechSegmentReplacement(result);
  if (!self) co_return std::nullopt;
  if (replaced) co_return replaced;
  auto sidecar = sidecar_;
  try {
    co_await sidecar->persistSpeechSegmentsHistory(result);
    co_return result;
  } catch (const std::exception& error) {
    // Logged and not thrown on: the audio exists already, so a failed save should not turn the
    // finished run into a failed one.
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech_script.persist_history.failed"),
        {{QStringLiteral("job_id"), result.jobID},
         {QStringLiteral("error"), QString::fromUtf8(error.what())}});
  }
  co_return std::nullopt;
}

// Takes the finished job's segments, publishes the merged audio for playback and history, stores
// the result and closes the queue entry. The order matters: playback and local history come before
// the storing suspends, and drafts are cleaned up only after it succeeded.
QCoro::Task<void> SpeechWorkspaceModel::completeSpeechScriptGeneration(JobResponse job,
                                                                       SpeechScriptRun run,
                                                                       CancelToken /*token*/) {
  ViewModelPointer<SpeechWorkspaceModel> self(this);
  const SpeechSegmentResult segments = speechSegmentsResult(job);
  changeState([&segments](SidecarDisplayState& state) { state.lastSpeechSegments = segments; });
  if (shouldAutoplayPreviewForQueueItem(run.itemID))
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).previewCompletedSpeechSegment(segments);
  // The merged audio decides. Without it the entry is marked as failed even if single segments are
  // completed, with the first segment error as the reason if there is one. Nothing is thrown, so
  // the failure shows in the queue entry.
  const std::optional<SpeechResult> merged = mergedSpeechResult(segments, run.request);
  if (!merged) {
    const auto firstError = firstSpeechSegmentFailure(segments);
    changeSpeechScriptQueueItem(run.itemID, [&](SpeechGenerationQueueItem& item) {
      item.status = Status::failed;
      if (segments.requestID) item.requestID = segments.requestID;
      // Ends at 100 at least: an absent value becomes 100, and so does 60.
      item.progress = std::max(item.progress.value_or(100.0), 100.0);
      item.speechSegments = segments;
      item.historyID = segments.jobID;
      item.errorCode =
          firstError ? firstError->code : QStringLiteral("speech_script_missing_merged_artifact");
      item.errorMessage = firstError ? firstError->message
                                     : QStringLiteral(
                                           "Ondara finished the script job but did "
                                           "not return a merged audio artifact.");
    });
  } else {
    changeState([&merged](SidecarDisplayState& state) {
      state.lastSpeech = merged;
      state.lastSpeechGeneration = merged;
      state.requestID = merged->requestID;
    });
    playbackSession_.setPlayerTitle(speechGenerationDisplayTitle(run.queueRequest.input, segments));
    // The order of the conditions counts: the running preview is first asked to take over the
    // merged result, then to update it. Only when both decline is the result loaded into the
    // player, so a preview that is being heard is not replaced.
    if (!viewModelPart<PlaybackWorkspaceModel>(viewModel()).finishSpeechSegmentsPreview(*merged) &&
        !viewModelPart<PlaybackWorkspaceModel>(viewModel())
             .updateSpeechSegmentsPreviewResult(*merged)) {
      playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
      viewModelPart<PlaybackWorkspaceModel>(viewModel()).loadSpeechResultForPlayback(*merged);
    }
    QStringList processed;
    // Segments without processed text are skipped; the others are joined in segment order, one per
    // row.
    for (const auto& item : segments.items) {
      if (item.request && item.request->processedInput) {
        processed.append(*item.request->processedInput);
      }
    }
    // No processed text is stored as none, so a reuse falls back to the input text.
    const QString processedText = processed.join(QLatin1Char('\n'));
    viewModelPart<HistoryWorkspaceModel>(viewModel())
        .recordSpeechHistoryEntry(
            *merged, segments, run.queueRequest.input,
            processedText.isEmpty() ? std::nullopt : std::optional<QString>(processedText),
            run.request.instructions, run.queueRequest);
    const auto [mergedPath, mergedExists] = mergedFileMetadata(segments);
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech_script.generate.completed"),
        {{QStringLiteral("job_id"), segments.jobID},
         {QStringLiteral("merged_path"), mergedPath},
         {QStringLiteral("merged_exists"), mergedExists},
         {QStringLiteral("items_total"), QString::number(segments.itemsTotal)},
         {QStringLiteral("items_completed"), QString::number(segments.itemsCompleted)},
         {QStringLiteral("items_failed"), QString::number(segments.itemsFailed)}});
    const std::optional<SpeechSegmentResult> persisted =
        co_await persistSpeechScriptHistory(segments);
    if (!self) co_return;
    // From here on the stored version is used, as replacing an entry can return a changed result.
    // If storing failed, the job's own segments stand in.
    const SpeechSegmentResult effective = persisted.value_or(segments);
    // If the stored version yields no merged audio, the merged result from the job is kept, so the
    // entry always has one.
    const SpeechResult merged2 = mergedSpeechResult(effective, run.request).value_or(*merged);
    const auto [effectivePath, effectiveExists] = mergedFileMetadata(effective);
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech_script.generate.persisted_state"),
        {{QStringLiteral("job_id"), effective.jobID},
         {QStringLiteral("persisted"),
          persisted ? QStringLiteral("true") : QStringLiteral("false")},
         {QStringLiteral("merged_path"), effectivePath},
         {QStringLiteral("merged_exists"), effectiveExists}});
    // Without a stored result the drafts may be the only copy of the audio, so they stay
    // registered.
    if (run.updatesScriptDraft && persisted) {
      if (playbackSession_.speechSegmentsContinuousPlaybackActive() ||
          !viewModelPart<PlaybackWorkspaceModel>(viewModel())
               .speechSegmentsPlaybackQueue.isEmpty()) {
        // Segments may still be playing from the draft files, so the deletion is put off.
        // finalizePendingSpeechScriptDraftArtifactsIfNeeded does it later.
        pendingSpeechScriptDraftFinalizationSegments_ = effective;
      } else {
        finalizeSpeechScriptDraftArtifacts(effective);
      }
    }
    changeSpeechScriptQueueItem(run.itemID, [&](SpeechGenerationQueueItem& item) {
      // Partial success counts as completed: 3 completed and 1 failed gives completed, 0 completed
      // and 2 failed gives failed.
      const bool failed = effective.itemsFailed >= 1 && effective.itemsCompleted == 0;
      item.status = failed ? Status::failed : Status::completed;
      // Removes an error left from an earlier attempt with the same entry. This has to precede the
      // block further down, which fills in the errors of this run.
      if (!failed) {
        item.errorCode.reset();
        item.errorMessage.reset();
      }
      if (effective.requestID) {
        item.requestID = effective.requestID;
      } else if (merged2.requestID) {
        item.requestID = merged2.requestID;
      }
      item.progress = std::max(item.progress.value_or(100.0), 100.0);
      item.speechResult = merged2;
      item.speechSegments = effective;
      item.historyID = effective.jobID;
      // A completed entry can therefore still carry an error: the first failed segment is reported
      // although the merged audio exists.
      if (effective.itemsFailed >= 1) {
        const auto firstError = firstSpeechSegmentFailure(effective);
        item.errorCode =
            firstError ? firstError->code : QStringLiteral("speech_script_partial_failed");
        item.errorMessage =
            firstError ? firstError->message : QStringLiteral("Some script blocks failed.");
      }
    });
  }
  // A run is shown for at least 1.2 s; a cancelled wait still ends the run.
  constexpr auto kMinimumRun = std::chrono::milliseconds(1200);
  // Negative times are raised to 0, so the wait is never longer than 1200 ms. A run of 500 ms
  // waits another 700, one of 1500 ms does not wait.
  const auto elapsed = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    environment_.clock->now() - run.startTime),
                                std::chrono::milliseconds(0));
  if (elapsed < kMinimumRun) {
    Clock* clock = environment_.clock;
    try {
      co_await clock->sleep(kMinimumRun - elapsed);
    } catch (const TaskCancelled&) {
    }
    if (!self) co_return;
  }
  // Set after the wait, so the full value appears as the run closes; executeSpeechScriptGeneration
  // then removes the progress altogether.
  changeState([](SidecarDisplayState& state) { state.speechSegmentsJobProgress = 100; });
  currentSpeechSegmentsJobID_.reset();
}

}  // namespace ondara::core
