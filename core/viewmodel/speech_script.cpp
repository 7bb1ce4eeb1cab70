// The speech script's services the speech road asks for. The script generation, its retry and
// the rebuild from a result belong to the script workspace and do nothing here yet.
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::core {

bool AppViewModel::applySpeechGenerationBusyErrorIfNeeded() {
  if (!state_.isGenerating && !state_.isGeneratingSpeechSegments) return false;
  applyError(SidecarUserError(
                 QStringLiteral("speech_generation_in_progress"),
                 QStringLiteral("Another speech generation is already running."),
                 QStringLiteral("Wait for the current generation to finish, then try again.")),
             state_.phase);
  return true;
}

QString AppViewModel::speechScriptFullText() const {
  QStringList texts;
  for (const SpeechScriptBlock& block : state_.speechScriptBlocks) texts.append(block.text);
  return texts.join(QLatin1Char('\n'));
}

bool AppViewModel::isScriptBlocksSegmentsResult(const SpeechSegmentResult& /*segments*/) const {
  return false;
}

QCoro::Task<void> AppViewModel::executeSpeechScriptGeneration(
    SpeechSegmentsRequest /*request*/, SpeechGenerationRequestSnapshot /*queueRequest*/,
    std::optional<JobResponse> /*resumingJob*/, std::optional<QString> /*queueItemID*/,
    bool /*updatesScriptDraft*/) {
  co_return;
}

QCoro::Task<void> AppViewModel::generateSpeechScript(std::optional<QString> /*reusingJobID*/,
                                                     std::optional<JobResponse> /*resumingJob*/,
                                                     std::optional<QString> /*queueItemID*/) {
  co_return;
}

void AppViewModel::rebuildSpeechScriptBlocks(const SpeechSegmentResult& /*segments*/,
                                             const SpeechGenerationRequestSnapshot& /*request*/) {}

}  // namespace ondara::core
