/*
 * Keeps the flags and parameters of the large overlays and changes them through setters that share
 * one compare, store and signal helper. Each present method first closes the other overlays, then
 * stores its own parameters, and raises its open flag last, so a listener on that flag finds the
 * parameters in place. Dismissing lowers the flag first and clears parameters afterwards. Signals
 * are emitted synchronously between these steps, so with direct connections a handler can see a
 * sequence half done.
 */
#include "app/shell/modal_state.hpp"

#include <utility>

namespace ondara::app {
namespace {

// Assigns `value` to `field` and announces it, only when it changes.
template <class T, class Signal>
void assign(ModalPresentationState* state, T& field, T value, Signal signal) {
  // Stops repeated signals, and also ends the loop when a two-way binding writes back the value it
  // was just told.
  if (field == value) return;
  // Stored before the signal, so a handler that calls the getter reads the new value. The signal
  // passes the field itself, as `value` has been moved from.
  field = std::move(value);
  (state->*signal)(field);
}

}  // namespace

QString rawValue(NewVoiceWorkflow workflow) {
  return workflow == NewVoiceWorkflow::design ? QStringLiteral("design") : QStringLiteral("clone");
}

ModalPresentationState::ModalPresentationState(QObject* parent) : QObject(parent) {}

// Changing a flag directly neither closes other overlays nor clears parameters; that is left to
// the present and dismiss methods.
void ModalPresentationState::setShowingModelLibrary(bool value) {
  assign(this, showingModelLibrary_, value, &ModalPresentationState::showingModelLibraryChanged);
}

void ModalPresentationState::setModelLibraryInitialEntryID(std::optional<QString> value) {
  assign(this, modelLibraryInitialEntryID_, std::move(value),
         &ModalPresentationState::modelLibraryInitialEntryIDChanged);
}

void ModalPresentationState::setModelLibraryFocusedTask(
    std::optional<core::ModelLibraryTask> value) {
  assign(this, modelLibraryFocusedTask_, value,
         &ModalPresentationState::modelLibraryFocusedTaskChanged);
}

void ModalPresentationState::setShowingVoiceLibrary(bool value) {
  assign(this, showingVoiceLibrary_, value, &ModalPresentationState::showingVoiceLibraryChanged);
}

void ModalPresentationState::setActiveNewVoiceWorkflow(std::optional<NewVoiceWorkflow> value) {
  assign(this, activeNewVoiceWorkflow_, value,
         &ModalPresentationState::activeNewVoiceWorkflowChanged);
}

void ModalPresentationState::setShowingNewVoiceWorkflow(bool value) {
  assign(this, showingNewVoiceWorkflow_, value,
         &ModalPresentationState::showingNewVoiceWorkflowChanged);
}

// Replaces any preparation not yet taken; there is one slot and no queue.
void ModalPresentationState::setPendingNewVoiceWorkflowPreparation(
    NewVoiceWorkflowPreparation value) {
  assign(this, pendingNewVoiceWorkflowPreparation_, std::move(value),
         &ModalPresentationState::pendingNewVoiceWorkflowPreparationChanged);
}

void ModalPresentationState::setVoiceLibraryEntryContext(VoiceLibraryEntryContext value) {
  assign(this, voiceLibraryEntryContext_, value,
         &ModalPresentationState::voiceLibraryEntryContextChanged);
}

void ModalPresentationState::setVoiceLibrarySpeechRoleSpeakerID(std::optional<QString> value) {
  assign(this, voiceLibrarySpeechRoleSpeakerID_, std::move(value),
         &ModalPresentationState::voiceLibrarySpeechRoleSpeakerIDChanged);
}

void ModalPresentationState::setShowingJobsAndProgress(bool value) {
  assign(this, showingJobsAndProgress_, value,
         &ModalPresentationState::showingJobsAndProgressChanged);
}

void ModalPresentationState::setShowingSpeechSegments(bool value) {
  assign(this, showingSpeechSegments_, value,
         &ModalPresentationState::showingSpeechSegmentsChanged);
}

void ModalPresentationState::setSpeechSegmentsPresentation(
    std::optional<core::SpeechSegmentResult> value) {
  assign(this, speechSegmentsPresentation_, std::move(value),
         &ModalPresentationState::speechSegmentsPresentationChanged);
}

void ModalPresentationState::setSpeechSegmentsAllowsRegeneration(bool value) {
  assign(this, speechSegmentsAllowsRegeneration_, value,
         &ModalPresentationState::speechSegmentsAllowsRegenerationChanged);
}

// Clears more than flags for the workflow and the segments, but leaves the model library's entry
// and task, the voice library's speaker and the pending preparation as they are. Overlays already
// closed emit nothing, because the setters skip equal values.
void ModalPresentationState::closeOthers(Overlay keep) {
  if (keep != Overlay::modelLibrary) setShowingModelLibrary(false);
  if (keep != Overlay::voiceLibrary) setShowingVoiceLibrary(false);
  if (keep != Overlay::newVoiceWorkflow) {
    // The active workflow is cleared before the flag, so listeners hear of an absent workflow
    // while the flag may still be true. dismissNewVoiceWorkflow, in contrast, leaves the active
    // workflow set.
    setActiveNewVoiceWorkflow(std::nullopt);
    setShowingNewVoiceWorkflow(false);
  }
  if (keep != Overlay::jobs) setShowingJobsAndProgress(false);
  if (keep != Overlay::segments) {
    setShowingSpeechSegments(false);
    setSpeechSegmentsPresentation(std::nullopt);
    // True is the field's initial value, so a closed segments overlay leaves no restriction behind
    // for the next one.
    setSpeechSegmentsAllowsRegeneration(true);
  }
}

void ModalPresentationState::presentModelLibrary(
    std::optional<QString> initialEntryID, std::optional<core::ModelLibraryTask> focusedTask) {
  // The library itself is kept open if it already is. Presenting it again then announces just the
  // parameters that differ, with no close and reopen.
  closeOthers(Overlay::modelLibrary);
  setModelLibraryInitialEntryID(std::move(initialEntryID));
  setModelLibraryFocusedTask(focusedTask);
  setShowingModelLibrary(true);
}

void ModalPresentationState::dismissModelLibrary() {
  setShowingModelLibrary(false);
  // Cleared after closing, so the entry and task do not change under a library still marked open,
  // and the next opening does not inherit them.
  setModelLibraryInitialEntryID(std::nullopt);
  setModelLibraryFocusedTask(std::nullopt);
}

void ModalPresentationState::presentVoiceLibrary(VoiceLibraryEntryContext entryContext) {
  closeOthers(Overlay::voiceLibrary);
  // The speaker ID is not touched here, so one set before opening is still there when the flag
  // rises; dismissVoiceLibrary drops it.
  setVoiceLibraryEntryContext(entryContext);
  setShowingVoiceLibrary(true);
}

void ModalPresentationState::dismissVoiceLibrary() {
  setShowingVoiceLibrary(false);
  setVoiceLibrarySpeechRoleSpeakerID(std::nullopt);
}

void ModalPresentationState::presentNewVoiceWorkflow(NewVoiceWorkflow workflow,
                                                     NewVoiceWorkflowPreparation preparation) {
  closeOthers(Overlay::newVoiceWorkflow);
  // The preparation must be in place before the flag rises, because content reacting to the flag
  // may take it straight away.
  setPendingNewVoiceWorkflowPreparation(std::move(preparation));
  setActiveNewVoiceWorkflow(workflow);
  setShowingNewVoiceWorkflow(true);
}

void ModalPresentationState::dismissNewVoiceWorkflow() {
  setShowingNewVoiceWorkflow(false);
  setPendingNewVoiceWorkflowPreparation(NewVoiceWorkflowPreparation::none());
}

NewVoiceWorkflowPreparation ModalPresentationState::takePendingNewVoiceWorkflowPreparation() {
  // Copied before the reset, which overwrites the field. A second call returns none, so one
  // preparation is not applied twice.
  NewVoiceWorkflowPreparation taken = pendingNewVoiceWorkflowPreparation_;
  setPendingNewVoiceWorkflowPreparation(NewVoiceWorkflowPreparation::none());
  return taken;
}

void ModalPresentationState::presentJobsAndProgress() {
  // If segments were open with a result, listeners hear the segments flag go false, the result go
  // absent, regeneration return to true if it was false, and then the jobs flag go true.
  closeOthers(Overlay::jobs);
  setShowingJobsAndProgress(true);
}

void ModalPresentationState::presentSpeechSegments(std::optional<core::SpeechSegmentResult> result,
                                                   bool allowsRegeneration) {
  closeOthers(Overlay::segments);
  // Assigned even when absent, so a result shown by an earlier call does not linger when the
  // segments are presented again without one.
  setSpeechSegmentsPresentation(std::move(result));
  setSpeechSegmentsAllowsRegeneration(allowsRegeneration);
  setShowingSpeechSegments(true);
}

void ModalPresentationState::presentSpeechSegments(
    std::optional<core::SpeechSegmentResult> result) {
  const bool allowsRegeneration = !result.has_value();
  // Passing the second argument selects the two-parameter overload, so this does not call itself.
  // An absent result gives true, a supplied one false; a caller wanting another pairing uses that
  // overload directly.
  presentSpeechSegments(std::move(result), allowsRegeneration);
}

}  // namespace ondara::app
