/*
 * Routes a library entry and a variant reference to the workspace models that hold the selection
 * for the entry's task. Speech and transcription take model and variant in one call to their own
 * workspace. The other tasks end by passing the entry's id to the transcription workspace, after
 * any selection of their own. Nothing is returned, so a caller sees the outcome only through the
 * view models.
 */
#include "app/model_library/model_library_actions.hpp"

#include "app/ui_kit/detached_task.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/storage/storage_settings_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_design/voice_design_workspace_model.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {

void useLibraryVariant(core::AppViewModel& viewModel, const core::ModelLibraryEntry& entry,
                       const QString& modelRef) {
  using core::ModelLibraryTask;
  // There is no default branch: a task added to the enum falls through without selecting anything
  // until it gets a case here.
  switch (entry.task) {
    case ModelLibraryTask::speech:
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel).selectModel(entry.modelID,
                                                                             modelRef);
      return;
    // The variant reference is not used here; only the model id and the entry id are passed on.
    case ModelLibraryTask::voiceDesign:
      core::viewModelPart<core::VoiceDesignWorkspaceModel>(viewModel).setVoiceDesignOriginModelID(
          entry.modelID);
      core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel).selectLibraryModel(
          entry.id());
      return;
    // Model first, then variant, as two separate calls on the same workspace.
    case ModelLibraryTask::voiceSwap:
      core::viewModelPart<core::VoiceSwapWorkspaceModel>(viewModel).selectVoiceSwapModel(
          entry.modelID);
      core::viewModelPart<core::VoiceSwapWorkspaceModel>(viewModel).selectVoiceSwapModelVariant(
          modelRef);
      core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel).selectLibraryModel(
          entry.id());
      return;
    case ModelLibraryTask::transcription:
      core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel).selectTranscriptionModel(
          entry.modelID, modelRef);
      return;
    case ModelLibraryTask::llm:
      // The next selection does not wait for this one, so it can run before the variant choice has
      // finished.
      startDetached(core::viewModelPart<core::StorageSettingsWorkspaceModel>(viewModel)
                        .selectOnboardTextaiVariant(modelRef));
      core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel).selectLibraryModel(
          entry.id());
      return;
    // These two tasks select by entry id alone, so whichever variant was passed makes no
    // difference.
    case ModelLibraryTask::voiceClone:
    case ModelLibraryTask::alignment:
      core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel).selectLibraryModel(
          entry.id());
      return;
  }
}

}  // namespace ondara::app
