// Transcription-side catalogue application of the view model: the transcription model and
// variant, the aligner list and the model library's selected entry.
#include <algorithm>
#include <set>

#include "core/text/unicode.hpp"
#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/transcription/workspace_flow.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {

// Returns a copy, which stays valid when the list is replaced. The stored ID may be empty or name
// a model no longer listed; both give no model.
std::optional<TranscriptionModelOption> TranscriptionWorkspaceModel::selectedTranscriptionModel()
    const {
  for (const TranscriptionModelOption& model : state_.transcriptionModels) {
    if (model.id == state_.selectedTranscriptionModelID) return model;
  }
  return std::nullopt;
}

// Takes in a new model list and then repairs the selection that depends on it, in order: model,
// variant, library entry. The outcome is stored in the preferences whichever way it goes.
void TranscriptionWorkspaceModel::applyTranscriptionModels(
    const QList<TranscriptionModelOption>& models) {
  QList<TranscriptionModelOption> sorted = models;
  // A stable sort keeps models that rank equal in the order they arrived.
  std::stable_sort(sorted.begin(), sorted.end(), transcriptionModelOrder);
  // Must come before the selection steps, because selectedTranscriptionModel searches the list in
  // the state.
  changeState([&](SidecarDisplayState& state) { state.transcriptionModels = sorted; });

  const auto current = std::find_if(sorted.begin(), sorted.end(), [&](const auto& m) {
    return m.id == state_.selectedTranscriptionModelID;
  });
  const bool anyAvailable = std::any_of(sorted.begin(), sorted.end(), [](const auto& m) {
    return m.status == ModelStatus::available;
  });
  // An unavailable choice is given up only if some other model is available. With A selected but
  // not available, an available B triggers a new pick; if none is available, A stays. A choice
  // missing from the list is replaced either way.
  if (current == sorted.end() || (current->status != ModelStatus::available && anyAvailable)) {
    // With no best model the ID becomes empty, which leads to the branch below that clears the
    // variant.
    const QString best = selectBestModelID(sorted).value_or(QString());
    changeState([&](SidecarDisplayState& state) { state.selectedTranscriptionModelID = best; });
  }

  if (const std::optional<TranscriptionModelOption> model = selectedTranscriptionModel()) {
    const std::optional<QString>& ref = state_.selectedTranscriptionModelVariantRef;
    // The current variant survives only if this model has it and it is available.
    // selectTranscriptionModel is less strict and asks only that the variant exists.
    const bool kept = ref && std::any_of(model->variants.begin(), model->variants.end(),
                                         [&](const ModelVariant& variant) {
                                           return variant.modelRef == *ref &&
                                                  variant.status == ModelStatus::available;
                                         });
    // Copied because ref refers into the state that is about to change.
    std::optional<QString> variantRef = ref;
    if (!kept) {
      const std::optional<ModelVariant> preferred = preferredTranscriptionVariant(*model, state_);
      variantRef = preferred ? std::optional(preferred->modelRef) : std::nullopt;
    }
    const QString libraryID = librarySelectionID(model->id, ModelLibraryTask::transcription);
    // The library selection moves to the transcription model here, even if it pointed at a speech
    // or alignment entry.
    changeState([&](SidecarDisplayState& state) {
      state.selectedTranscriptionModelVariantRef = variantRef;
      state.selectedLibraryModelID = libraryID;
    });
  } else {
    // No model means no variant; the library selection is left alone.
    changeState(
        [](SidecarDisplayState& state) { state.selectedTranscriptionModelVariantRef.reset(); });
  }
  selectionPreferences_.store(state_);
}

void TranscriptionWorkspaceModel::applyAlignerModels(const QList<AlignerModelOption>& models) {
  changeState([&](SidecarDisplayState& state) { state.alignerModels = models; });
}

// Keeps a library selection that is still listed. Otherwise it falls back to the selected speech
// model, then the selected transcription model, then the first aligner, and last to an empty
// selection. The result is not checked against the listed entries again.
void TranscriptionWorkspaceModel::normalizeLibrarySelection() {
  std::set<QString> listed;
  for (const ModelLibraryEntry& entry :
       viewModelPart<ModelLibraryWorkspaceModel>(viewModel()).modelLibraryEntries())
    listed.insert(entry.id());
  if (listed.count(state_.selectedLibraryModelID) > 0) return;

  QString selection;
  if (const std::optional<TTSModelOption> model =
          viewModelPart<SpeechWorkspaceModel>(viewModel()).selectedModel()) {
    selection = librarySelectionID(model->id, ModelLibraryTask::speech);
  } else if (const auto transcription = selectedTranscriptionModel()) {
    selection = librarySelectionID(transcription->id, ModelLibraryTask::transcription);
  } else if (!state_.alignerModels.isEmpty()) {
    // The emptiness test in this branch is what permits front().
    selection = librarySelectionID(state_.alignerModels.front().id, ModelLibraryTask::alignment);
  }
  changeState([&](SidecarDisplayState& state) { state.selectedLibraryModelID = selection; });
}

// Carries the current variant over if the new model has it too, and otherwise takes the model's
// preferred one. An ID that is not in the list is still selected, but with no variant.
void TranscriptionWorkspaceModel::selectTranscriptionModel(const QString& modelID) {
  const std::optional<QString> currentRef = state_.selectedTranscriptionModelVariantRef;
  std::optional<QString> variantRef;
  const auto model =
      std::find_if(state_.transcriptionModels.begin(), state_.transcriptionModels.end(),
                   [&](const auto& candidate) { return candidate.id == modelID; });
  if (model != state_.transcriptionModels.end()) {
    const bool kept = currentRef && std::any_of(model->variants.begin(), model->variants.end(),
                                                [&](const ModelVariant& variant) {
                                                  return variant.modelRef == *currentRef;
                                                });
    if (kept) {
      variantRef = currentRef;
    } else if (const auto preferred = preferredTranscriptionVariant(*model, state_)) {
      // The preference is worked out while the state still holds the previous selection.
      variantRef = preferred->modelRef;
    }
  }
  const QString libraryID = librarySelectionID(modelID, ModelLibraryTask::transcription);
  // Model, library entry and variant change in one step, so the new model is never paired with the
  // old model's variant in between.
  changeState([&](SidecarDisplayState& state) {
    state.selectedTranscriptionModelID = modelID;
    state.selectedLibraryModelID = libraryID;
    state.selectedTranscriptionModelVariantRef = variantRef;
  });
  selectionPreferences_.store(state_);
}

// Runs the normal selection first and then overrides its variant. The given reference is taken as
// it is, without checking that the model has it; without one, the variant picked by the first step
// stands.
void TranscriptionWorkspaceModel::selectTranscriptionModel(
    const QString& modelID, const std::optional<QString>& preferredVariantRef) {
  selectTranscriptionModel(modelID);
  if (preferredVariantRef) {
    changeState([&](SidecarDisplayState& state) {
      state.selectedTranscriptionModelVariantRef = preferredVariantRef;
    });
  }
  // Stored again because the first call saved the selection before the override.
  selectionPreferences_.store(state_);
}

// The reference is not checked against the selected model's variants.
void TranscriptionWorkspaceModel::selectTranscriptionModelVariant(const QString& variantRef) {
  changeState(
      [&](SidecarDisplayState& state) { state.selectedTranscriptionModelVariantRef = variantRef; });
  selectionPreferences_.store(state_);
}

void TranscriptionWorkspaceModel::setTranscriptionLanguage(const QString& language) {
  changeState([&](SidecarDisplayState& state) { state.transcriptionLanguage = language; });
  selectionPreferences_.store(state_);
}

// Changes the state only; setting the language also stores the preferences.
void TranscriptionWorkspaceModel::setTranscriptionTimestampGranularity(const QString& granularity) {
  changeState(
      [&](SidecarDisplayState& state) { state.transcriptionTimestampGranularity = granularity; });
}

// Inside this method the parameter hides the librarySelectionID function used elsewhere in this
// file, so the argument must already be a finished library ID.
void TranscriptionWorkspaceModel::selectLibraryModel(const QString& librarySelectionID) {
  changeState(
      [&](SidecarDisplayState& state) { state.selectedLibraryModelID = librarySelectionID; });
}

// Choosing a source resets the workspace state, and there is no shortcut for choosing the same URL
// again.
void TranscriptionWorkspaceModel::setSelectedTranscriptionSourceURL(
    const std::optional<QUrl>& url) {
  transcriptWorkspaceFlow().resetTranscriptionWorkspaceState(url);
}

// The same reset, with no source to take the old one's place.
void TranscriptionWorkspaceModel::clearTranscriptionWorkspaceSession() {
  transcriptWorkspaceFlow().resetTranscriptionWorkspaceState(std::nullopt);
}

// Does nothing where the environment has no open panel.
void TranscriptionWorkspaceModel::chooseMediaForTranscription() {
  OpenPanelPresenter* panel = environment_.openPanelPresenter;
  if (!panel) return;
  const std::optional<QString> path = panel->runOpenPanel(OpenPanelRequest{});
  // A cancelled panel keeps the present source, its session and any error message.
  if (!path || path->isEmpty()) return;
  setSelectedTranscriptionSourceURL(QUrl::fromLocalFile(*path));
  // Done after the source is set, so the workspace opens on the new file without an old message.
  changeState([](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
  });
}

// Only the ends are trimmed, so " en " gives "en". A blank setting gives no value, which keeps an
// empty language apart from a real one.
std::optional<QString> TranscriptionWorkspaceModel::normalizedTranscriptionLanguage() const {
  const QString trimmed = text::trimmedWhitespaceAndNewlines(state_.transcriptionLanguage);
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// True when the transcript now shown came from one of these jobs. With no transcript, or one
// without a job ID, deleting history leaves the workspace alone.
bool TranscriptionWorkspaceModel::deletingTranscriptionHistoryClearsWorkspace(
    const QList<QString>& jobIDs) const {
  const std::optional<QString> jobID = activeTranscriptionSessionJobID();
  return jobID && jobIDs.contains(*jobID);
}

// Does not look up the stored reference itself; preferredTranscriptionVariant decides from the
// model and the state, as it does when a selection is made.
std::optional<ModelVariant> TranscriptionWorkspaceModel::selectedTranscriptionModelVariant() const {
  const std::optional<TranscriptionModelOption> model = selectedTranscriptionModel();
  if (!model) return std::nullopt;
  return preferredTranscriptionVariant(*model, state_);
}

// With no model selected this answers true, whereas selectedTranscriptionModelEffectiveStatus
// reports notInstalled, so the two cannot stand in for each other.
bool TranscriptionWorkspaceModel::selectedTranscriptionModelVariantIsAvailable() const {
  const std::optional<TranscriptionModelOption> model = selectedTranscriptionModel();
  if (!model) return true;
  // A model without variants is judged by its own status.
  if (model->variants.isEmpty()) return model->status == ModelStatus::available;
  const std::optional<ModelVariant> variant = selectedTranscriptionModelVariant();
  return variant && variant->status == ModelStatus::available;
}

// The model's own status wins unless it is available; only then does the variant count. An
// available model whose variant is not installed reports notInstalled, and one with no variant
// stays available.
ModelStatus TranscriptionWorkspaceModel::selectedTranscriptionModelEffectiveStatus() const {
  const std::optional<TranscriptionModelOption> model = selectedTranscriptionModel();
  if (!model) return ModelStatus::notInstalled;
  if (model->status != ModelStatus::available) return model->status;
  const std::optional<ModelVariant> variant = selectedTranscriptionModelVariant();
  return variant ? variant->status : ModelStatus::available;
}

// Applies only when unit timestamps are requested. The text depends first on whether a model is
// selected, then on whether it has a forced aligner, and last on whether that aligner is enabled.
std::optional<QString> TranscriptionWorkspaceModel::selectedTranscriptionTimestampHint() const {
  if (state_.transcriptionTimestampGranularity != QStringLiteral("unit")) return std::nullopt;
  const std::optional<TranscriptionModelOption> model = selectedTranscriptionModel();
  if (!model) return QStringLiteral("Choose an STT model before requesting unit timestamps.");
  // Without an aligner, unit timing can come only from the model, so its advertised granularities
  // decide the wording.
  if (!model->forcedAligner) {
    return model->timestampGranularities.contains(QStringLiteral("unit"))
               ? QStringLiteral("Unit timestamps are advertised by this STT model.")
               : QStringLiteral(
                     "This STT model does not advertise unit timestamps; results may stay "
                     "segment-level.");
  }
  // The fallback phrase is worded to fit into both sentences below when the aligner names no
  // model.
  const QString ref =
      model->forcedAligner->modelRef.value_or(QStringLiteral("the configured ForcedAligner model"));
  if (model->forcedAligner->enabled) {
    return QStringLiteral("Unit timestamps use Qwen3-ForcedAligner: ") + ref + QLatin1Char('.');
  }
  return QStringLiteral("Unit timestamps need Qwen3-ForcedAligner. Current model ref: ") + ref +
         QStringLiteral(", alignment disabled.");
}

// Gives "Enabled - ref" or "Disabled - ref", and just the first word when the aligner has no model
// reference. No value means there is no aligner to report on.
std::optional<QString> TranscriptionWorkspaceModel::selectedTranscriptionAlignerStatus() const {
  const std::optional<TranscriptionModelOption> model = selectedTranscriptionModel();
  if (!model || !model->forcedAligner) return std::nullopt;
  QString status =
      model->forcedAligner->enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
  if (model->forcedAligner->modelRef)
    status += QStringLiteral(" - ") + *model->forcedAligner->modelRef;
  return status;
}

// False without a transcript, so transcriptTimelineTitle then falls back to "Segment Timeline".
// The test reads what the transcript was made with, not the granularity now chosen in the
// settings.
bool TranscriptionWorkspaceModel::lastTranscriptUsesUnitTimestamps() const {
  return state_.lastTranscript &&
         state_.lastTranscript->timestampGranularity == QStringLiteral("unit");
}

QString TranscriptionWorkspaceModel::transcriptTimelineTitle() const {
  return lastTranscriptUsesUnitTimestamps() ? QStringLiteral("Unit Timeline")
                                            : QStringLiteral("Segment Timeline");
}

// Twelve segments with no recorded timestamp source read "12 segments from unknown".
std::optional<QString> TranscriptionWorkspaceModel::transcriptTimelineSummary() const {
  if (!state_.lastTranscript) return std::nullopt;
  const TranscriptResult& transcript = *state_.lastTranscript;
  const QString label = transcript.timestampGranularity == QStringLiteral("unit")
                            ? QStringLiteral("units")
                            : QStringLiteral("segments");
  return QString::number(transcript.segments.size()) + QLatin1Char(' ') + label +
         QStringLiteral(" from ") + transcript.timestampSource.value_or(QStringLiteral("unknown"));
}

std::optional<QString> TranscriptionWorkspaceModel::transcriptTimelineHint() const {
  if (!state_.lastTranscript) return std::nullopt;
  return lastTranscriptUsesUnitTimestamps()
             ? QStringLiteral(
                   "Each row is a word or character timing unit, not a sentence-level subtitle "
                   "segment.")
             : QStringLiteral(
                   "Each row is a subtitle or transcript segment with its own time range.");
}

// The job belongs to the last transcript, not to a transcription that may be running.
// deletingTranscriptionHistoryClearsWorkspace relies on this.
std::optional<QString> TranscriptionWorkspaceModel::activeTranscriptionSessionJobID() const {
  if (!state_.lastTranscript) return std::nullopt;
  return state_.lastTranscript->transcriptionJobID;
}

}  // namespace ondara::core
