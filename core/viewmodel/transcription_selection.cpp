// Transcription-side catalogue application of the view model: the transcription model and
// variant, the aligner list and the model library's selected entry.
#include <algorithm>
#include <set>

#include "core/viewmodel/app_view_model.hpp"
#include "core/viewmodel/catalog_selection.hpp"

namespace ondara::core {

// Returned by copy, so the result stays intact when a later changeState rewrites the list. An id
// that no listed model carries, an empty one included, gives no value.
std::optional<TranscriptionModelOption> AppViewModel::selectedTranscriptionModel() const {
  for (const TranscriptionModelOption& model : state_.transcriptionModels) {
    if (model.id == state_.selectedTranscriptionModelID) return model;
  }
  return std::nullopt;
}

void AppViewModel::applyTranscriptionModels(const QList<TranscriptionModelOption>& models) {
  QList<TranscriptionModelOption> sorted = models;
  std::stable_sort(sorted.begin(), sorted.end(), transcriptionModelOrder);
  // Stored before anything is chosen, because selectedTranscriptionModel() below searches the list
  // held in the state.
  changeState([&](SidecarDisplayState& state) { state.transcriptionModels = sorted; });

  const auto current = std::find_if(sorted.begin(), sorted.end(), [&](const auto& m) {
    return m.id == state_.selectedTranscriptionModelID;
  });
  const bool anyAvailable = std::any_of(sorted.begin(), sorted.end(), [](const auto& m) {
    return m.status == ModelStatus::available;
  });
  // A selection missing from the new list is replaced. A listed but unavailable one gives way only
  // when another model is available: with A selected and unavailable, B available leads to a new
  // pick, while B unavailable too leaves A selected.
  if (current == sorted.end() || (current->status != ModelStatus::available && anyAvailable)) {
    const QString best = selectBestModelID(sorted).value_or(QString());
    changeState([&](SidecarDisplayState& state) { state.selectedTranscriptionModelID = best; });
  }

  if (const std::optional<TranscriptionModelOption> model = selectedTranscriptionModel()) {
    const std::optional<QString>& ref = state_.selectedTranscriptionModelVariantRef;
    // The stored variant survives only if this model still lists it under exactly the same ref and
    // as available. A model without variants therefore goes to the preferred-variant rule.
    const bool kept = ref && std::any_of(model->variants.begin(), model->variants.end(),
                                         [&](const ModelVariant& variant) {
                                           return variant.modelRef == *ref &&
                                                  variant.status == ModelStatus::available;
                                         });
    // A copy, because `ref` refers into the state that is about to change.
    std::optional<QString> variantRef = ref;
    if (!kept) {
      const std::optional<ModelVariant> preferred = preferredTranscriptionVariant(*model, state_);
      variantRef = preferred ? std::optional(preferred->modelRef) : std::nullopt;
    }
    const QString libraryID = librarySelectionID(model->id, ModelLibraryTask::transcription);
    changeState([&](SidecarDisplayState& state) {
      state.selectedTranscriptionModelVariantRef = variantRef;
      state.selectedLibraryModelID = libraryID;
    });
  } else {
    // A variant ref has no meaning without its model, so it is dropped; the library selection
    // stays as it was.
    changeState(
        [](SidecarDisplayState& state) { state.selectedTranscriptionModelVariantRef.reset(); });
  }
  // Stored once at the end, so that model, variant and library entry are taken from the same
  // settled state.
  selectionPreferences_.store(state_);
}

void AppViewModel::applyAlignerModels(const QList<AlignerModelOption>& models) {
  changeState([&](SidecarDisplayState& state) { state.alignerModels = models; });
}

void AppViewModel::normalizeLibrarySelection() {
  std::set<QString> listed;
  for (const ModelLibraryEntry& entry : modelLibraryEntries()) listed.insert(entry.id);
  if (listed.count(state_.selectedLibraryModelID) > 0) return;

  // Falls back in a fixed order: the selected speech model, the selected transcription model, then
  // the first aligner. With none of them the selection becomes empty.
  QString selection;
  if (const std::optional<TTSModelOption> model = selectedModel()) {
    selection = librarySelectionID(model->id, ModelLibraryTask::speech);
  } else if (const auto transcription = selectedTranscriptionModel()) {
    selection = librarySelectionID(transcription->id, ModelLibraryTask::transcription);
  } else if (!state_.alignerModels.isEmpty()) {
    selection = librarySelectionID(state_.alignerModels.front().id, ModelLibraryTask::alignment);
  }
  changeState([&](SidecarDisplayState& state) { state.selectedLibraryModelID = selection; });
}

}  // namespace ondara::core
