// The progress ticker of a plain generation (while no real progress arrives, the shown progress
// creeps towards its ceiling so that the user sees movement), the predicted segments of a long
// input and playing the last generation.
#include <QPointer>
#include <algorithm>
#include <chrono>

#include "core/text/long_text_split.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// Raises the shown progress by shrinking steps in a cancellable coroutine, writing each rise to
// both the progress display and the queue item. The ticker keeps its own count and only shows it
// when it is ahead of the display. Placeholder segments are built from the same splitter and chunk
// limit as the segment drafts, using the current selection for their request data. Playback stores
// the result as the latest one before handing it to the playback model.
constexpr std::chrono::milliseconds kTickerPeriod{350};
constexpr double kTickerCeiling = 92;
constexpr double kTickerStepFactor = 0.08;
constexpr double kTickerMinimumStep = 0.8;

}  // namespace

void SpeechWorkspaceModel::startSpeechProgressTicker(const QString& queueItemID) {
  speechProgressTickerTask_.start([this, queueItemID](CancelToken token) {
    return runSpeechProgressTicker(queueItemID, std::move(token));
  });
}

void SpeechWorkspaceModel::stopSpeechProgressTicker() { speechProgressTickerTask_.cancel(); }

// The ID is taken by value because the coroutine outlives the call that started it; a reference
// could dangle after the first sleep.
QCoro::Task<void> SpeechWorkspaceModel::runSpeechProgressTicker(QString queueItemID,
                                                                CancelToken token) {
  const ViewModelPointer<SpeechWorkspaceModel> self(this);
  Clock* clock = environment_.clock;
  double current = speechProgressDisplay_.progress().value_or(0);
  while (!token.isCancelled()) {
    co_await clock->sleep(kTickerPeriod);
    // The token, the model's lifetime and the generating flag can all change during the sleep. The
    // test of self must come before state_, since a destroyed model has no state to read.
    if (token.isCancelled() || !self || !state_.isGenerating) co_return;
    // From 0 the first step is 92 * 0.08 = 7.36, the next 84.64 * 0.08 = 6.77, giving about 14.13.
    // Above 82 the factor yields less than 0.8, so the minimum step takes over and the ceiling is
    // reached instead of only approached. A start at 95 yields 92, which the next test does not
    // show.
    const double next = std::min(
        current + std::max((kTickerCeiling - current) * kTickerStepFactor, kTickerMinimumStep),
        kTickerCeiling);
    const std::optional<double> shown = speechProgressDisplay_.progress();
    // Progress reported from elsewhere is never pulled back. At the ceiling this test stays false,
    // and the loop idles until it is cancelled or generation ends.
    if ((!shown && next > 0) || (shown && next > *shown)) {
      speechProgressDisplay_.setProgress(next);
      updateSpeechGenerationQueueItem(
          queueItemID, SpeechQueueItemUpdate{.status = SpeechGenerationQueueStatus::generating,
                                             .progress = next});
    }
    // Counting goes on from the ticker's own figure, not the shown one. If real progress jumps to
    // 60 while the count is at 20, nothing is shown until the count passes 60.
    current = next;
  }
}

std::optional<SpeechSegmentResult> SpeechWorkspaceModel::predictedAutoSegmentPlaceholder(
    const QString& queueItemID, const QString& sourceInput, const QString& processedInput) {
  const QList<QString> chunks =
      text::splitSpeechLongText(processedInput, speechDefaults_.autoSegmentMaxChunkCharacters);
  // Text that fits in one chunk, or yields none, is not segmented, so there is nothing to predict.
  if (chunks.size() < 2) return std::nullopt;
  const std::optional<TTSModelOption> model = selectedModel();
  std::optional<QString> instructions;
  if (model && model->instructionsSupported) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(state_.speechInstructions);
    if (!trimmed.isEmpty()) instructions = trimmed;
  }
  const std::optional<VoiceAsset> voiceAsset = selectedVoiceAsset();
  const QString voiceDisplayName = voiceAsset ? voiceAsset->displayName() : state_.selectedVoiceID;
  const double speed = shouldUseAppPostProcessedTempo(state_.selectedModelID) ? 1.0 : state_.speed;
  const std::optional<QString> language =
      resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode);
  const std::optional<QString> voiceAssetID = selectedVoiceAssetIDForSpeechRequest();

  QList<SpeechSegmentResultItem> items;
  for (qsizetype index = 0; index < chunks.size(); ++index) {
    const QString& chunk = chunks.at(index);
    // The source text goes along only when it differs from the chunk. Both text arguments after it
    // take the chunk, because the split ran on input that was already processed.
    const SpeechSegmentItemRequestSnapshot request(
        state_.selectedModelID, state_.selectedModelVariantRef, state_.selectedVoiceID,
        voiceAssetID, voiceDisplayName,
        sourceInput != chunk ? std::optional<QString>(sourceInput) : std::nullopt, chunk, chunk,
        instructions, speed, language, state_.speechTemperature, state_.speechTopP,
        state_.speechRepetitionPenalty, state_.speechSteps, state_.speechCFGScale,
        state_.speechPace, state_.speechExaggeration, std::nullopt);
    // Numbering starts at one: index 0 gives "seg_001", and index 999 simply widens to "seg_1000".
    // The cast makes the argument match the %lld format.
    items.append(
        SpeechSegmentResultItem(QString::asprintf("seg_%03lld", static_cast<long long>(index + 1)),
                                QStringLiteral("queued"), std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, {}, request));
  }
  return SpeechSegmentResult(queueItemID, std::nullopt, chunks.size(), 0, 0,
                             QStringLiteral("auto_segmented"),
                             QStringLiteral("single_endpoint_auto_segmented"), std::move(items),
                             std::nullopt, std::nullopt);
}

void SpeechWorkspaceModel::playSpeechGeneration(const SpeechResult& result) {
  changeState([&](SidecarDisplayState& state) {
    state.lastSpeech = result;
    state.lastSpeechGeneration = result;
  });
  // The title prefers the text the generation was made from, as the input field may have been
  // edited since.
  const QString& text = state_.lastSpeechGenerationContext
                            ? state_.lastSpeechGenerationContext->inputText
                            : state_.inputText;
  playbackSession_.setPlayerTitle(text::prefixCharacters(text, 36));
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).loadSpeechResultForPlayback(result);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).playCurrentSpeech();
}

void SpeechWorkspaceModel::playSpeechGeneration() {
  // A copy is needed: the other overload assigns to state_.lastSpeechGeneration while still
  // reading its argument, which would otherwise refer to that same field.
  if (const std::optional<SpeechResult> last = state_.lastSpeechGeneration) {
    playSpeechGeneration(*last);
  }
}

}  // namespace ondara::core
