// The model library's lists and selection in the view model: the entries of each task, the
// selected entries and the download states they show.
#include <algorithm>

#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/model_library/model_library.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/model_library/model_library_workspaces.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_design/voice_design_workspace_model.hpp"

// -- The library's lists and selection in the view model --

namespace ondara::core {
namespace {

// Takes the list by value because a match is moved out of it: a temporary is used up directly,
// while a caller's named list stays intact. Matching ignores the task and the first hit wins, so
// callers pass the list of a single task. An empty list or unknown id gives nullopt.
std::optional<ModelLibraryEntry> firstWithModelID(QList<ModelLibraryEntry> entries,
                                                  const QString& modelID) {
  for (ModelLibraryEntry& entry : entries) {
    if (entry.modelID == modelID) return std::move(entry);
  }
  return std::nullopt;
}

}  // namespace

QList<ModelLibraryEntry> ModelLibraryWorkspaceModel::modelLibraryEntries() const {
  // The qualification is needed: inside the class the member of the same name hides the free
  // function.
  return ondara::core::modelLibraryEntries(state_.models, state_.transcriptionModels,
                                           state_.alignerModels,
                                           selectionPreferences_.appLanguageCode());
}

QList<ModelLibraryEntry> ModelLibraryWorkspaceModel::speechModelLibraryEntries() const {
  // The language code sets the collation of display names, so the order can change with the app
  // language.
  return ondara::core::speechModelLibraryEntries(state_.models,
                                                 selectionPreferences_.appLanguageCode());
}

QList<ModelLibraryEntry> ModelLibraryWorkspaceModel::speechChooserLibraryEntries() const {
  // The chooser shares the speech library's list, so a change to that list's content or order
  // shows in both.
  return speechModelLibraryEntries();
}

QList<ModelLibraryEntry> ModelLibraryWorkspaceModel::voiceDesignModelLibraryEntries() const {
  return ondara::core::voiceDesignModelLibraryEntries(state_.models,
                                                      selectionPreferences_.appLanguageCode());
}

QList<ModelLibraryEntry> ModelLibraryWorkspaceModel::voiceSwapModelLibraryEntries() const {
  return ondara::core::modelLibraryEntries(state_.models, ModelLibraryTask::voiceSwap);
}

QList<ModelLibraryEntry> ModelLibraryWorkspaceModel::voiceCloneModelLibraryEntries() const {
  // The joined list leaves these entries out, so activeModelDownloadRefs and selectedLibraryModel
  // do not search them.
  return ondara::core::modelLibraryEntries(state_.models, ModelLibraryTask::voiceClone);
}

QList<ModelLibraryEntry> ModelLibraryWorkspaceModel::llmModelLibraryEntries() const {
  return ondara::core::modelLibraryEntries(state_.models, ModelLibraryTask::llm);
}

QList<ModelLibraryEntry> ModelLibraryWorkspaceModel::transcriptionModelLibraryEntries() const {
  return ondara::core::transcriptionModelLibraryEntries(state_.transcriptionModels);
}

QList<ModelLibraryEntry> ModelLibraryWorkspaceModel::alignerModelLibraryEntries() const {
  return ondara::core::alignerModelLibraryEntries(state_.alignerModels);
}

QSet<QString> ModelLibraryWorkspaceModel::activeModelDownloadRefs() const {
  return ondara::core::activeModelDownloadRefs(modelLibraryEntries());
}

QList<ModelDownloadHistoryEntry> ModelLibraryWorkspaceModel::visibleRecentModelDownloads() const {
  // The active references are derived afresh from the current entries, so a recent download drops
  // out of the result while its reference is active and can return afterwards.
  return ondara::core::visibleRecentModelDownloads(state_.recentModelDownloads,
                                                   activeModelDownloadRefs());
}

std::optional<ModelLibraryEntry> ModelLibraryWorkspaceModel::selectedLibraryModel() const {
  for (ModelLibraryEntry& entry : modelLibraryEntries()) {
    // Compares the task-qualified id, not the bare model id: a model "m1" listed under two tasks
    // gives two entries, and only the one chosen under its own task matches.
    if (entry.id() == state_.selectedLibraryModelID) return std::move(entry);
  }
  return std::nullopt;
}

std::optional<ModelLibraryEntry> ModelLibraryWorkspaceModel::selectedSpeechLibraryModel() const {
  return firstWithModelID(speechModelLibraryEntries(), state_.selectedModelID);
}

std::optional<ModelLibraryEntry> ModelLibraryWorkspaceModel::selectedVoiceSwapLibraryModel() const {
  // Built once for both searches; the first works on its own copy, so the fallback still sees
  // complete entries.
  const QList<ModelLibraryEntry> entries = voiceSwapModelLibraryEntries();
  // A selected id that is no longer in the catalogue falls through to the fallback; if that entry
  // is absent too, the result is nullopt.
  if (auto selected = firstWithModelID(entries, state_.selectedVoiceSwapModelID)) return selected;
  return firstWithModelID(entries, QStringLiteral("chatterbox-vc"));
}

std::optional<ModelLibraryEntry> ModelLibraryWorkspaceModel::selectedTranscriptionLibraryModel()
    const {
  return firstWithModelID(transcriptionModelLibraryEntries(), state_.selectedTranscriptionModelID);
}

// Speech, voice conversion and transcription hand the model id to their workspace and return,
// leaving selectedLibraryModelID untouched here. Voice design does both: it sets its origin model,
// then breaks to the shared selection below.
void ModelLibraryWorkspaceModel::useLibraryModel(const ModelLibraryEntry& entry) {
  switch (entry.task) {
    case ModelLibraryTask::speech:
      viewModelPart<SpeechWorkspaceModel>(viewModel()).selectModel(entry.modelID);
      return;
    case ModelLibraryTask::voiceDesign:
      viewModelPart<VoiceDesignWorkspaceModel>(viewModel())
          .setVoiceDesignOriginModelID(entry.modelID);
      break;
    case ModelLibraryTask::voiceSwap:
      viewModelPart<ModelLibraryVoiceSwapWorkspace>(viewModel())
          .selectVoiceSwapModel(entry.modelID);
      return;
    case ModelLibraryTask::transcription:
      viewModelPart<ModelLibraryTranscriptionWorkspace>(viewModel())
          .selectTranscriptionModel(entry.modelID);
      return;
    // These tasks have no workspace call here; using such an entry just records it as the library
    // selection.
    case ModelLibraryTask::voiceClone:
    case ModelLibraryTask::alignment:
    case ModelLibraryTask::llm:
      break;
  }
  const QString id = entry.id();
  // Stores the task-qualified id that selectedLibraryModel compares. The lambda holds a reference
  // to the local, so it must run before this method returns.
  changeState([&id](SidecarDisplayState& state) { state.selectedLibraryModelID = id; });
}

void ModelLibraryWorkspaceModel::applyModelDownloadCacheClearResponse(
    const ModelDownloadCacheClearResponse& response) {
  // Both steps are needed: visibleRecentModelDownloads hides only active references, so clearing
  // the state alone would leave a recent entry visible.
  replaceDownloadState(response.modelRef, std::nullopt);
  removeRecentModelDownload(response.modelRef);
}

void ModelLibraryWorkspaceModel::applyCompletedModelDownloadClearResponse(
    const ModelDownloadCompletedClearResponse& response) {
  // Each reference gets the same two steps as a single cache clear; an empty list changes nothing.
  for (const QString& ref : response.modelRefs) {
    replaceDownloadState(ref, std::nullopt);
    removeRecentModelDownload(ref);
  }
}

}  // namespace ondara::core
