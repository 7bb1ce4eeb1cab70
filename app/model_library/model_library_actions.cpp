#include "app/model_library/model_library_actions.hpp"

#include "app/ui_kit/detached_task.hpp"

namespace ondara::app {

void useLibraryVariant(core::AppViewModel& viewModel, const core::ModelLibraryEntry& entry,
                       const QString& modelRef) {
  using core::ModelLibraryTask;
  switch (entry.task) {
    case ModelLibraryTask::speech:
      viewModel.selectModel(entry.modelID, modelRef);
      return;
    case ModelLibraryTask::voiceDesign:
      viewModel.setVoiceDesignOriginModelID(entry.modelID);
      viewModel.selectLibraryModel(entry.id());
      return;
    case ModelLibraryTask::voiceSwap:
      viewModel.selectVoiceSwapModel(entry.modelID);
      viewModel.selectVoiceSwapModelVariant(modelRef);
      viewModel.selectLibraryModel(entry.id());
      return;
    case ModelLibraryTask::transcription:
      viewModel.selectTranscriptionModel(entry.modelID, modelRef);
      return;
    case ModelLibraryTask::llm:
      startDetached(viewModel.selectOnboardTextaiVariant(modelRef));
      viewModel.selectLibraryModel(entry.id());
      return;
    case ModelLibraryTask::voiceClone:
    case ModelLibraryTask::alignment:
      viewModel.selectLibraryModel(entry.id());
      return;
  }
}

}  // namespace ondara::app
