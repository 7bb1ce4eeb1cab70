/*
 * Runs the regeneration of one speech segment from draft to stored replacement. Preparing fills a
 * normalized draft, regenerating starts a cancellable task that leaves either a result with its
 * item request or an error, and confirming swaps that result into the presented segments and then
 * has the replacement persisted. Work that finishes later reaches the controller through a
 * QPointer, since the controller can be gone by then. Temporary audio is deleted when a new draft
 * is prepared, when the state is reset, or after persistence has ended.
 */
#include "app/speech_workspace/segment_regeneration.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QUuid>

#include "app/shell/modal_state.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

SegmentRegenerationController::SegmentRegenerationController(
    core::AppViewModel& viewModel, ModalPresentationState& modalState,
    const SpeechWorkspaceServices& services, std::function<void(const QString&)> copyToPasteboard,
    std::function<void()> refresh)
    : viewModel_(core::viewModelPart<core::AppViewModelBase>(viewModel)),
      modalState_(modalState),
      services_(services),
      copyToPasteboard_(std::move(copyToPasteboard)),
      refresh_(std::move(refresh)) {}

SegmentRegenerationController::~SegmentRegenerationController() = default;

const core::SidecarDisplayState& SegmentRegenerationController::displayState() const {
  return viewModel_.state();
}

void SegmentRegenerationController::refresh() const {
  if (refresh_) refresh_();
}

std::optional<core::SpeechSegmentResult> SegmentRegenerationController::segmentsSheetResult()
    const {
  // The presented result wins over the last generated one, so an explicitly opened result, or one
  // just updated by a replacement, is what the sheet shows and what a confirmation replaces in.
  if (modalState_.speechSegmentsPresentation()) return modalState_.speechSegmentsPresentation();
  return displayState().lastSpeechSegments;
}

void SegmentRegenerationController::toggleSegmentExpansion(const QString& segmentID) {
  // QSet::remove returns true only if the id was there, so one lookup decides between collapsing
  // and expanding.
  if (!expandedSegmentIDs_.remove(segmentID)) expandedSegmentIDs_.insert(segmentID);
  refresh();
}

void SegmentRegenerationController::copySegmentScript(const core::SpeechSegmentResultItem& item) {
  if (!copyToPasteboard_) return;
  // An item without a request or input still calls the function, with an empty string.
  copyToPasteboard_(item.request ? item.request->input.value_or(QString()) : QString());
}

void SegmentRegenerationController::closeGeneratedSegments() {
  modalState_.setShowingSpeechSegments(false);
  modalState_.setSpeechSegmentsPresentation(std::nullopt);
}

void SegmentRegenerationController::prepareSegmentRegeneration(
    const core::SpeechSegmentResultItem& item, qsizetype position) {
  // The file paths are read from regenerated_, so the deletion has to come before the reset.
  if (regenerated_) removeTemporarySpeechAudio(*regenerated_);
  regenerated_.reset();
  regeneratedRequest_.reset();
  regenerationError_.reset();
  isRegeneratingSegment_ = false;
  advancedExpanded_ = false;
  // A run for the previous draft must not deliver into the new one; its cancelled token makes it
  // drop the outcome.
  cancelSegmentRegeneration();
  auto draft = makeSegmentRegenerationDraft(item, position, displayState(),
                                            QUuid::createUuid().toString(QUuid::WithoutBraces));
  // The draft is normalized before it is stored, so the refresh sees a language, model reference
  // and voice already reconciled with the model, if that model is in the list.
  normalizeSegmentRegenerationDraft(draft, displayState(), viewModelVoiceReadiness());
  draft_ = draft;
  refresh();
}

void SegmentRegenerationController::setSegmentRegenerationDraft(
    std::optional<SegmentRegenerationDraft> draft) {
  // Edits apply only to an open draft.
  if (draft && !draft_) return;
  draft_ = std::move(draft);
  refresh();
}

void SegmentRegenerationController::toggleSegmentRegenerationAdvanced() {
  advancedExpanded_ = !advancedExpanded_;
  refresh();
}

void SegmentRegenerationController::cancelSegmentRegeneration() {
  regenerationTask_.cancel();
  // A cancelled run returns before it clears this flag, so it has to be cleared here.
  isRegeneratingSegment_ = false;
}

void SegmentRegenerationController::regenerateSegment(SegmentRegenerationDraft draft) {
  const auto& state = displayState();
  const core::SpeechGenerationRequestSnapshot request = segmentRegenerationRequest(draft, state);
  // The asset is copied, because the state's list may change while the run is suspended and a
  // pointer into it would dangle.
  std::optional<core::VoiceAsset> asset;
  for (const auto& candidate : state.voiceAssets) {
    if (candidate.id() != draft.voiceAssetID) continue;
    asset = candidate;
    break;
  }
  isRegeneratingSegment_ = true;
  regenerated_.reset();
  regeneratedRequest_.reset();
  regenerationError_.reset();
  core::SpeechTextCleanupBody cleanup{state.preprocessNormalizeSpacing,
                                      state.preprocessFixAbbreviations,
                                      state.preprocessStripReferenceNumbers};
  const bool preferDirect =
      services_.shouldUseDirectSpeechGeneration(request.modelID, request.modelRef);
  // The coroutine outlives this call, so it checks this pointer at its start and again after the
  // await before it touches the controller.
  QPointer<SegmentRegenerationController> self(this);
  regenerationTask_.start(
      [self, request, cleanup, preferDirect, asset](core::CancelToken token) -> QCoro::Task<void> {
        if (!self) co_return;
        std::optional<core::SpeechResult> result;
        QString failure;
        try {
          auto generation =
              self->services_.generateSegmentRegeneration(request, cleanup, preferDirect, token);
          result = co_await generation;
        } catch (const std::exception& error) {
          // An engine or client failure as the kit presents it; any other its own description.
          failure = userFacingMessage(error);
        }
        // A cancelled run drops its outcome, whatever it was.
        if (!self || token.isCancelled()) co_return;
        if (result) {
          self->regenerated_ = result;
          // Built from the request captured at the start, so edits made to the draft during the
          // run do not alter what is recorded for this audio.
          self->regeneratedRequest_ =
              regeneratedItemRequest(request, asset ? &*asset : nullptr, self->displayState());
        } else {
          self->regenerationError_ = failure;
        }
        self->isRegeneratingSegment_ = false;
        self->refresh();
      });
  refresh();
}

void SegmentRegenerationController::confirmSegmentRegeneration() {
  // A press while a replacement runs is ignored: the segment is not replaced twice at once.
  if (isConfirming_ || !draft_ || !regenerated_ || !regeneratedRequest_) return;
  // Set before the refresh and the call, so a second press arriving meanwhile meets the guard
  // above.
  isConfirming_ = true;
  refresh();
  // Copies, as the members can be reset by a dismissal or a new draft before the replacement
  // completes.
  const SegmentRegenerationDraft draft = *draft_;
  const core::SpeechResult result = *regenerated_;
  const core::SpeechSegmentItemRequestSnapshot request = *regeneratedRequest_;
  const auto segments = segmentsSheetResult();
  QPointer<SegmentRegenerationController> self(this);
  auto replace = services_.replaceSpeechSegment(segments, draft.segmentID, result, request);
  QCoro::connect(
      std::move(replace), this,
      [self, draft, result](std::optional<core::SpeechSegmentResult> updated) {
        if (!self) return;
        self->isConfirming_ = false;
        if (!updated) {
          // Nothing was replaced: the sheet and its result stay for another try. Closing it
          // and deleting the audio, as after a replacement, would show a failure as a success.
          self->regenerationError_ = localizedString("speech.regeneration.replace_failed");
          self->refresh();
          return;
        }
        // The result is taken out of the sheet first: a new presentation resets the sheet's
        // state, which would delete the file the replaced item now names.
        self->draft_.reset();
        self->regenerated_.reset();
        self->regeneratedRequest_.reset();
        self->regenerationError_.reset();
        self->modalState_.setSpeechSegmentsPresentation(updated);
        self->expandedSegmentIDs_.insert(draft.segmentID);
        self->refresh();
        // The replaced item names the regenerated file: the history stores it first, and the
        // temporary file goes only once that is done (or has failed), whether the screen is
        // still there or not.
        auto persist = self->services_.persistSpeechSegmentReplacement(*updated);
        // With the application object as context the callback still runs after the controller is
        // destroyed; with `this` it would be dropped and the temporary file would stay.
        QCoro::connect(std::move(persist), QCoreApplication::instance(),
                       [self, result](std::optional<core::SpeechSegmentResult> persisted) {
                         removeTemporarySpeechAudio(result);
                         // If nothing comes back from persistence, the presentation set from
                         // `updated` above stays in place.
                         if (self && persisted) {
                           self->modalState_.setSpeechSegmentsPresentation(persisted);
                         }
                       });
      });
}

void SegmentRegenerationController::dismissSegmentRegeneration() {
  // Only the run and the draft end here. A finished result stays in regenerated_ until a later
  // step clears it.
  cancelSegmentRegeneration();
  draft_.reset();
  refresh();
}

void SegmentRegenerationController::resetSegmentRegenerationState() {
  expandedSegmentIDs_.clear();
  cancelSegmentRegeneration();
  draft_.reset();
  // As in prepareSegmentRegeneration, the files go before the member that names them. No refresh
  // is called here, unlike in dismissSegmentRegeneration. isConfirming_ is left alone too, since a
  // replacement under way clears it itself.
  if (regenerated_) removeTemporarySpeechAudio(*regenerated_);
  regenerated_.reset();
  regeneratedRequest_.reset();
  regenerationError_.reset();
  advancedExpanded_ = false;
}

}  // namespace ondara::app
