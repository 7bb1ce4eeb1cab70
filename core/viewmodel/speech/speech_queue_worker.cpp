// The Generate action and the queue worker: the workspace's request is checked, frozen and
// queued; one worker task then runs the queued items one at a time, oldest first.
#include <QPointer>
#include <algorithm>
#include <chrono>

#include "core/text/unicode.hpp"
#include "core/viewmodel/speech/speech_compat.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::core {
namespace {

// Turns the current workspace into a queued request and drains the queue with one coroutine. A
// submission is checked, snapshotted, enqueued and then followed by a worker start, which does
// nothing if a worker already exists. The worker rereads the queue each round, writes the chosen
// request back into the workspace and awaits its generation. A worker token in the model marks who
// owns the queue, so a cancelled worker cannot clear the mark of its successor.
constexpr std::chrono::milliseconds kBusyRecheck{200};

}  // namespace

// Returns the first failure found, or nullopt when the request may be queued. It only reads state;
// showing the error is left to the caller.
std::optional<SidecarUserError> SpeechWorkspaceModel::speechRequestCheckError() {
  if (text::trimmedWhitespaceAndNewlines(state_.inputText).isEmpty()) {
    return SidecarUserError(
        QStringLiteral("invalid_input"), QStringLiteral("Input text must not be blank."),
        QStringLiteral("Type a short phrase, then generate again."), std::nullopt);
  }
  const std::optional<TTSModelOption> model = selectedModel();
  // Preset voices skip the readiness check. The check runs even without a selected model, which is
  // passed as a null pointer.
  if (const std::optional<VoiceAsset> asset = selectedVoiceAsset();
      asset && asset->sourceType() != VoiceSourceType::preset &&
      !isVoiceAssetRuntimeReadyForSpeech(*asset, model ? &*model : nullptr)) {
    return SidecarUserError(
        QStringLiteral("voice_asset_runtime_unavailable"),
        QStringLiteral("The selected voice is missing managed sample audio or transcript data."),
        QStringLiteral("Resave the voice sample or choose another voice."), std::nullopt);
  }
  if (!selectedModelVariantIsAvailable()) {
    return SidecarUserError(QStringLiteral("model_variant_unavailable"),
                            QStringLiteral("The selected model variant is not available yet."),
                            QStringLiteral("Choose an installed variant or finish downloading "
                                           "this variant before generating speech."),
                            std::nullopt);
  }
  const std::optional<QString> language =
      resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode);
  // An empty ID in the state stands for no voice asset and is turned into nullopt for the
  // compatibility check.
  const std::optional<QString> voiceAssetID =
      state_.selectedVoiceAssetID.isEmpty() ? std::nullopt
                                            : std::optional<QString>(state_.selectedVoiceAssetID);
  if (std::optional<SidecarUserError> error =
          speechCompatibilityError(state_, state_.inputText, state_.selectedModelID,
                                   state_.selectedVoiceID, voiceAssetID, language)) {
    return SidecarUserError(error->code, error->message, error->suggestion, std::nullopt);
  }
  return std::nullopt;
}

void SpeechWorkspaceModel::submitCurrentSpeechGenerationToQueue() {
  if (std::optional<SidecarUserError> error = speechRequestCheckError()) {
    applyError(*error, state_.phase);
    return;
  }
  const QString processed =
      text::trimmedWhitespaceAndNewlines(state_.preprocessed(state_.inputText));
  SpeechGenerationRequestSnapshot snapshot =
      currentSpeechGenerationRequestSnapshot(state_.inputText, processed);
  // Must be read before enqueueing, because the new item is itself queued and would make the queue
  // busy. Only a request submitted to an idle queue is therefore allowed to autoplay; those lined
  // up behind it are not.
  const bool idle = speechGenerationQueueIsIdle();
  enqueueSpeechGeneration(std::move(snapshot), SpeechGenerationQueueDisplayMode::standard, idle);
  startSpeechGenerationQueueWorkerIfNeeded();
}

void SpeechWorkspaceModel::startSpeechGeneration() { submitCurrentSpeechGenerationToQueue(); }

void SpeechWorkspaceModel::startSpeechGenerationQueueWorkerIfNeeded() {
  // A set token means a worker is already looping, and it will find the new item when it rereads
  // the queue.
  if (speechGenerationQueueWorkerToken_) return;
  const QUuid workerToken = QUuid::createUuid();
  // Stored before the task starts, as the coroutine may run at once and compares this value when
  // it finishes. Set afterwards, it could outlast its worker and block later starts.
  speechGenerationQueueWorkerToken_ = workerToken;
  speechGenerationQueueTask_.start([this, workerToken](CancelToken token) {
    return runSpeechGenerationQueueWorker(workerToken, std::move(token));
  });
}

void SpeechWorkspaceModel::cancelSpeechGenerationQueueWorker() {
  // Clearing the token lets a new worker start without waiting for the old one to wind down.
  speechGenerationQueueWorkerToken_.reset();
  speechGenerationQueueTask_.cancel();
}

QCoro::Task<void> SpeechWorkspaceModel::runSpeechGenerationQueueWorker(QUuid workerToken,
                                                                       CancelToken token) {
  const ViewModelPointer<SpeechWorkspaceModel> self(this);
  while (self && !token.isCancelled()) {
    // Rebuilt each round, since items can be added, changed or deleted while the coroutine is
    // suspended.
    QList<SpeechGenerationQueueItem> queued;
    for (const SpeechGenerationQueueItem& item : state_.speechGenerationQueue) {
      if (item.status == SpeechGenerationQueueStatus::queued) queued.append(item);
    }
    if (queued.isEmpty()) break;
    // A generation started outside this loop may be running. The worker then polls every 200 ms
    // and takes no item until both flags are down.
    if (state_.isGenerating || state_.isGeneratingSpeechSegments) {
      // A cancellation ends the wait at once; the loop then ends.
      QCoro::Task<void> wait = sleepUnlessCancelled(*environment_.clock, kBusyRecheck, token);
      co_await wait;
      continue;
    }
    // The queue stands newest first; the oldest queued item runs first. Items with equal times
    // (two submissions within the clock's resolution) run in submission order, not queue order,
    // so the first submitted runs first.
    std::reverse(queued.begin(), queued.end());
    // Submitted as A, B, C with A and B at the same time, the queue reads C, B, A. Reversing gives
    // A, B, C, and the stable sort keeps A ahead of B; an unstable sort might swap them.
    std::stable_sort(queued.begin(), queued.end(),
                     [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
    const SpeechGenerationQueueItem next = queued.front();
    // generateSpeech receives only the item's ID and the token, so the frozen request is first
    // loaded into the workspace, replacing its current text and selections.
    applySpeechGenerationRequestSnapshot(next.request);
    QCoro::Task<void> generation = generateSpeech(next.id, token);
    co_await generation;
    // The model may have been destroyed during the generation, so no member may be touched before
    // this test.
    if (!self) co_return;
    // Looked up again by ID because the copy in next is out of date and the item may have been
    // deleted meanwhile.
    const auto found =
        std::find_if(state_.speechGenerationQueue.cbegin(), state_.speechGenerationQueue.cend(),
                     [&](const SpeechGenerationQueueItem& item) { return item.id == next.id; });
    // An item still queued after its turn never started. Marking it failed lets the loop move on;
    // left queued, it would be picked again and again.
    if (found != state_.speechGenerationQueue.cend() &&
        found->status == SpeechGenerationQueueStatus::queued) {
      updateSpeechGenerationQueueItem(
          next.id, SpeechQueueItemUpdate{.status = SpeechGenerationQueueStatus::failed,
                                         .errorCode = QStringLiteral("speech_queue_stalled"),
                                         .errorMessage = QStringLiteral(
                                             "Speech generation could not start for this item.")});
    }
  }
  // After a cancel and restart the stored token belongs to the newer worker and is left alone.
  if (self && speechGenerationQueueWorkerToken_ == workerToken) {
    speechGenerationQueueWorkerToken_.reset();
  }
}

void SpeechWorkspaceModel::applySpeechGenerationRequestSnapshot(
    const SpeechGenerationRequestSnapshot& snapshot) {
  selectModel(snapshot.modelID, snapshot.modelRef);
  // A voice asset takes precedence over the plain voice ID, and an empty asset ID counts as none.
  if (snapshot.voiceAssetID && !snapshot.voiceAssetID->isEmpty()) {
    selectVoiceAsset(*snapshot.voiceAssetID);
  } else {
    selectVoice(snapshot.voiceID);
  }
  setSpeechLanguage(snapshot.language, SpeechLanguageScope::currentMode);
  setInputText(snapshot.input);
  // Missing instructions clear the field, so those of an earlier item do not carry over.
  setSpeechInstructions(snapshot.instructions.value_or(QString()));
  setSpeed(snapshot.speed);
  // Parameters the snapshot does not hold keep whatever value the workspace has now, unlike the
  // instructions above.
  if (snapshot.temperature) setSpeechTemperature(*snapshot.temperature);
  if (snapshot.topP) setSpeechTopP(*snapshot.topP);
  if (snapshot.repetitionPenalty) setSpeechRepetitionPenalty(*snapshot.repetitionPenalty);
  if (snapshot.steps) setSpeechSteps(*snapshot.steps);
  if (snapshot.cfgScale) setSpeechCFGScale(*snapshot.cfgScale);
  if (snapshot.pace) setSpeechPace(*snapshot.pace);
  if (snapshot.exaggeration) setSpeechExaggeration(*snapshot.exaggeration);
}

}  // namespace ondara::core
