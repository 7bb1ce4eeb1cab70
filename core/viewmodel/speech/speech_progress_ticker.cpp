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

QCoro::Task<void> SpeechWorkspaceModel::runSpeechProgressTicker(QString queueItemID,
                                                                CancelToken token) {
  const ViewModelPointer<SpeechWorkspaceModel> self(this);
  Clock* clock = environment_.clock;
  double current = speechProgressDisplay_.progress().value_or(0);
  while (!token.isCancelled()) {
    co_await clock->sleep(kTickerPeriod);
    if (token.isCancelled() || !self || !state_.isGenerating) co_return;
    const double next = std::min(
        current + std::max((kTickerCeiling - current) * kTickerStepFactor, kTickerMinimumStep),
        kTickerCeiling);
    const std::optional<double> shown = speechProgressDisplay_.progress();
    if ((!shown && next > 0) || (shown && next > *shown)) {
      speechProgressDisplay_.setProgress(next);
      updateSpeechGenerationQueueItem(
          queueItemID, SpeechQueueItemUpdate{.status = SpeechGenerationQueueStatus::generating,
                                             .progress = next});
    }
    current = next;
  }
}

std::optional<SpeechSegmentResult> SpeechWorkspaceModel::predictedAutoSegmentPlaceholder(
    const QString& queueItemID, const QString& sourceInput, const QString& processedInput) {
  const QList<QString> chunks =
      text::splitSpeechLongText(processedInput, speechDefaults_.autoSegmentMaxChunkCharacters);
  if (chunks.size() < 2) return std::nullopt;
  const std::optional<TTSModelOption> model = selectedModel();
  std::optional<QString> instructions;
  if (model && model->instructionsSupported) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(state_.speechInstructions);
    if (!trimmed.isEmpty()) instructions = trimmed;
  }
  const std::optional<VoiceAsset> voiceAsset = selectedVoiceAsset();
  SpeechSegmentItemRequestSnapshot request;
  request.model = state_.selectedModelID;
  request.modelRef = state_.selectedModelVariantRef;
  request.voice = state_.selectedVoiceID;
  request.voiceAssetID = selectedVoiceAssetIDForSpeechRequest();
  request.voiceDisplayName = voiceAsset ? voiceAsset->displayName : state_.selectedVoiceID;
  request.instructions = instructions;
  request.speed = shouldUseAppPostProcessedTempo(state_.selectedModelID) ? 1.0 : state_.speed;
  request.language = resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode);
  copySpeechSamplingParameters(state_, request);

  SpeechSegmentResult placeholder;
  placeholder.jobID = queueItemID;
  placeholder.itemsTotal = chunks.size();
  placeholder.executionMode = QStringLiteral("auto_segmented");
  placeholder.executionReason = QStringLiteral("single_endpoint_auto_segmented");
  for (qsizetype index = 0; index < chunks.size(); ++index) {
    const QString& chunk = chunks.at(index);
    SpeechSegmentResultItem item;
    item.id = QString::asprintf("seg_%03lld", static_cast<long long>(index + 1));
    item.status = QStringLiteral("queued");
    item.request = request;
    if (sourceInput != chunk) item.request->originalInput = sourceInput;
    item.request->input = chunk;
    item.request->processedInput = chunk;
    placeholder.items.append(std::move(item));
  }
  return placeholder;
}

void SpeechWorkspaceModel::playSpeechGeneration(const SpeechResult& result) {
  changeState([&](SidecarDisplayState& state) {
    state.lastSpeech = result;
    state.lastSpeechGeneration = result;
  });
  const QString& text = state_.lastSpeechGenerationContext
                            ? state_.lastSpeechGenerationContext->inputText
                            : state_.inputText;
  playbackSession_.setPlayerTitle(text::prefixCharacters(text, 36));
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::speechGeneration);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).loadSpeechResultForPlayback(result);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).playCurrentSpeech();
}

void SpeechWorkspaceModel::playSpeechGeneration() {
  if (const std::optional<SpeechResult> last = state_.lastSpeechGeneration) {
    playSpeechGeneration(*last);
  }
}

}  // namespace ondara::core
