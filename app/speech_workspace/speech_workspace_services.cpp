#include "app/speech_workspace/speech_workspace_services.hpp"

#include <QPointer>

#include "core/viewmodel/app_view_model.hpp"

namespace ondara::app {
namespace {

// Until the view model offers the call: a state edit of the one field.
void editState(core::AppViewModel& viewModel,
               const std::function<void(core::SidecarDisplayState&)>& edit) {
  core::SidecarDisplayState state = viewModel.state();
  edit(state);
  viewModel.setState(std::move(state));
}

}  // namespace

SpeechWorkspaceServices SpeechWorkspaceServices::of(core::AppViewModel& viewModel) {
  QPointer<core::AppViewModel> vm(&viewModel);
  SpeechWorkspaceServices s;
  s.setInputText = [vm](const QString& text) {
    if (vm) editState(*vm, [&text](core::SidecarDisplayState& state) { state.inputText = text; });
  };
  s.setSpeechInstructions = [vm](const QString& text) {
    if (vm) {
      editState(*vm,
                [&text](core::SidecarDisplayState& state) { state.speechInstructions = text; });
    }
  };
  s.submitCurrentSpeechGenerationToQueue = [] {};
  s.selectedModelIsAvailable = [vm] {
    if (!vm) return false;
    const auto model = vm->selectedModel();
    return model && model->status == core::ModelStatus::available;
  };
  s.selectedModelSupportsInstructions = [vm] {
    if (!vm) return false;
    const auto model = vm->selectedModel();
    return model && model->instructionsSupported;
  };
  s.playSpeechGeneration = [vm](const core::SpeechResult& result) {
    if (!vm) return;
    editState(*vm, [&result](core::SidecarDisplayState& state) {
      state.lastSpeech = result;
      state.lastSpeechGeneration = result;
    });
  };
  s.pausePlayback = [vm] {
    if (vm) vm->stopPlayback();
  };
  s.isPlayingSpeechGeneration = [](const core::SpeechResult&) { return false; };
  s.isPlayingSpeechSegment = [](const core::SpeechSegmentResultItem&,
                                const core::SpeechSegmentResult&) { return false; };
  s.playSpeechSegment = [](const core::SpeechSegmentResultItem&, const core::SpeechSegmentResult&,
                           const QString&) {};
  s.toggleAudioArtifact = [](const QString&, const QString&, bool) {};
  s.isPlayingAudioArtifact = [](const QString&) { return false; };
  s.exportCurrentAudio = [] {};
  s.clearCurrentSpeech = [vm] {
    if (vm) vm->clearCurrentSpeech();
  };
  s.cancelSpeechGeneration = [vm]() -> QCoro::Task<void> {
    if (vm) co_await vm->cancelSpeechGeneration();
  };
  s.cancelSpeechSegmentsGeneration = [vm]() -> QCoro::Task<void> {
    if (vm) co_await vm->cancelSpeechGeneration();
  };
  s.shouldUseDirectSpeechGeneration = [](const QString&, const std::optional<QString>&) {
    return true;
  };
  s.generateSegmentRegeneration = [](core::SpeechGenerationRequestSnapshot,
                                     core::SpeechTextCleanupBody, bool,
                                     core::CancelToken) -> QCoro::Task<core::SpeechResult> {
    throw core::SidecarUserError(QStringLiteral("speech_generation_unavailable"),
                                 QStringLiteral("Speech generation is not available yet."));
    co_return core::SpeechResult{};
  };
  s.replaceSpeechSegment = [](std::optional<core::SpeechSegmentResult>, QString, core::SpeechResult,
                              core::SpeechSegmentItemRequestSnapshot)
      -> QCoro::Task<std::optional<core::SpeechSegmentResult>> { co_return std::nullopt; };
  s.persistSpeechSegmentReplacement =
      [](core::SpeechSegmentResult) -> QCoro::Task<std::optional<core::SpeechSegmentResult>> {
    co_return std::nullopt;
  };
  return s;
}

}  // namespace ondara::app
