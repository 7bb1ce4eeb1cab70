// The local speech history the speech road keeps: every finished generation enters the head of
// the recent list at once; the engine's own list replaces it when it is reloaded. And the speech
// entries of the model library with their runtime installs.
#include <QPointer>

#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// Drops the entries of the same id, or of the same request when the new entry names one.
template <typename Entry>
void dropRecorded(QList<Entry>& history, const Entry& entry,
                  const std::optional<QString>& requestID) {
  // The test of requestID matters: two empty optionals compare equal, so without it a new entry
  // that has no request id would remove every other entry that has none.
  history.removeIf([&](const Entry& other) {
    return other.id == entry.id || (requestID && other.requestID == requestID);
  });
}

// The first id present wins: job, artifact, request, and last the local path of the audio. A
// result with job id "a" and request id "b" is stored under "a".
QString historyEntryID(const SpeechResult& result) {
  if (result.speechJobID) return *result.speechJobID;
  if (result.artifact.id) return *result.artifact.id;
  if (result.requestID) return *result.requestID;
  return result.audioURL.toLocalFile();
}

// Takes a request field from the recorded segment when both the segment and the field are there,
// else the fallback. The member pointer names the field: with a recorded speed of 1.2 and a
// fallback of 1.0 the result is 1.2, without a recorded speed it is 1.0.
template <typename T>
T firstOr(const std::optional<SpeechSegmentItemRequestSnapshot>& first,
          std::optional<T> SpeechSegmentItemRequestSnapshot::*field, T fallback) {
  if (first && (*first).*field) return *((*first).*field);
  return fallback;
}

// The same choice for fields that may be missing altogether: the fallback can be empty itself, and
// then the entry's field stays empty.
template <typename T>
std::optional<T> firstOrOptional(const std::optional<SpeechSegmentItemRequestSnapshot>& first,
                                 std::optional<T> SpeechSegmentItemRequestSnapshot::*field,
                                 std::optional<T> fallback) {
  if (first && (*first).*field) return (*first).*field;
  return fallback;
}

}  // namespace

// Records a result without segments. Text, model, voice and language come from the context frozen
// when the run began, and the speed reported by the result goes before the one set in the state.
void HistoryWorkspaceModel::makeSpeechHistoryEntry(const SpeechResult& result,
                                                   const SpeechGenerationContext& context,
                                                   const std::optional<QString>& instructions) {
  SpeechHistoryEntry entry;
  entry.id = historyEntryID(result);
  entry.historyTaskName = QStringLiteral("speech_generation");
  entry.requestID = result.requestID;
  entry.inputText = context.inputText;
  entry.processedInputText = context.processedInputText;
  entry.modelID = context.modelID;
  entry.modelRef = state_.selectedModelVariantRef;
  entry.voiceID = context.voiceID;
  entry.voiceAssetID = context.voiceAssetID;
  const std::optional<VoiceAsset> asset =
      viewModelPart<SpeechWorkspaceModel>(viewModel()).selectedVoiceAsset();
  // When no voice asset is selected the voice id serves as the shown name, so the list has
  // something to display.
  entry.voiceDisplayName = asset ? asset->displayName() : context.voiceID;
  entry.language = context.speechLanguage;
  entry.instructions = instructions;
  entry.speed = result.generationSpeed.value_or(state_.speed);
  entry.temperature = state_.speechTemperature;
  entry.topP = state_.speechTopP;
  entry.repetitionPenalty = state_.speechRepetitionPenalty;
  entry.steps = state_.speechSteps;
  entry.cfgScale = state_.speechCFGScale;
  entry.pace = state_.speechPace;
  entry.exaggeration = state_.speechExaggeration;
  entry.artifact = result.artifact;
  // Both times are the artifact's creation time, not the time of recording.
  entry.createdAt = result.artifact.createdAt;
  entry.updatedAt = result.artifact.createdAt;
  // Removal has to come before the prepend. The new entry matches its own id, so in the reverse
  // order it would be dropped again at once.
  changeState([&](SidecarDisplayState& state) {
    dropRecorded(state.recentSpeechHistory, entry, entry.requestID);
  });
  changeState([&](SidecarDisplayState& state) { state.recentSpeechHistory.prepend(entry); });
}

// Records a segmented result. The settings come from the request stored with the segments, so they
// describe what was submitted; the snapshot fills in what the segments do not name. The text is
// taken from the parameters in either case.
void HistoryWorkspaceModel::recordSpeechHistoryEntry(
    const SpeechResult& result, const SpeechSegmentResult& segments, const QString& inputText,
    const std::optional<QString>& processedInputText, const std::optional<QString>& instructions,
    const std::optional<SpeechGenerationRequestSnapshot>& requestSnapshot) {
  // Without a snapshot from the caller the current selection stands in. generateSpeech passes
  // none, so there this fallback reflects the moment of completion.
  const SpeechGenerationRequestSnapshot snapshot =
      requestSnapshot ? *requestSnapshot
                      : viewModelPart<SpeechWorkspaceModel>(viewModel())
                            .currentSpeechGenerationRequestSnapshot(inputText, std::nullopt);
  // One segment speaks for the whole job: the first that carries a request. If the first item has
  // none and the second has one, the second is used; if no item has one, all fields fall back to
  // the snapshot.
  std::optional<SpeechSegmentItemRequestSnapshot> first;
  for (const SpeechSegmentResultItem& item : segments.items) {
    if (item.request) {
      first = item.request;
      break;
    }
  }
  using Snapshot = SpeechSegmentItemRequestSnapshot;
  SpeechHistoryEntry entry;
  // A segmented entry is filed under its segments job, unlike a plain one, which tries several ids
  // in turn.
  entry.id = segments.jobID;
  entry.historyTaskName = QStringLiteral("speech_generation");
  entry.requestID = segments.requestID ? segments.requestID : result.requestID;
  entry.inputText = inputText;
  entry.processedInputText = processedInputText;
  entry.instructions = instructions;
  entry.modelID = firstOr(first, &Snapshot::model, snapshot.modelID);
  entry.modelRef = firstOrOptional(first, &Snapshot::modelRef, snapshot.modelRef);
  entry.voiceID = firstOr(first, &Snapshot::voice, snapshot.voiceID);
  entry.voiceAssetID = firstOrOptional(first, &Snapshot::voiceAssetID, snapshot.voiceAssetID);
  entry.voiceDisplayName = firstOr(first, &Snapshot::voiceDisplayName, snapshot.voiceDisplayName);
  entry.language = firstOrOptional(first, &Snapshot::language, snapshot.language);
  // Three sources in order: the speed the result reports, the speed of the recorded segment, the
  // snapshot. A reported 1.1 wins over a requested 1.0.
  entry.speed = result.generationSpeed ? *result.generationSpeed
                                       : firstOr(first, &Snapshot::speed, snapshot.speed);
  entry.temperature = firstOrOptional(first, &Snapshot::temperature, snapshot.temperature);
  entry.topP = firstOrOptional(first, &Snapshot::topP, snapshot.topP);
  entry.repetitionPenalty =
      firstOrOptional(first, &Snapshot::repetitionPenalty, snapshot.repetitionPenalty);
  entry.steps = firstOrOptional(first, &Snapshot::steps, snapshot.steps);
  entry.cfgScale = firstOrOptional(first, &Snapshot::cfgScale, snapshot.cfgScale);
  entry.pace = firstOrOptional(first, &Snapshot::pace, snapshot.pace);
  entry.exaggeration = firstOrOptional(first, &Snapshot::exaggeration, snapshot.exaggeration);
  entry.artifact = result.artifact;
  // The segments are kept with the entry; makeSpeechHistoryEntry leaves this field unset.
  entry.speechSegments = segments;
  entry.createdAt = result.artifact.createdAt;
  entry.updatedAt = result.artifact.createdAt;
  // Recording the same job again moves it to the head instead of listing it twice. As in
  // makeSpeechHistoryEntry, the removal comes first so that it cannot hit the new entry.
  changeState([&](SidecarDisplayState& state) {
    dropRecorded(state.recentSpeechHistory, entry, segments.requestID);
  });
  changeState([&](SidecarDisplayState& state) { state.recentSpeechHistory.prepend(entry); });
}

}  // namespace ondara::core
