// Cancelling the voice conversion job that the running conversion waits for.
#include <QPointer>

#include "core/support/cancel.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::core {
namespace {

// The code and message stay the same for each failed cancel; only the suggestion varies, with a
// general one when the caller has none.
SidecarUserError cancelFailed(std::optional<QString> suggestion) {
  return SidecarUserError(
      QStringLiteral("voice_swap_cancel_failed"),
      QStringLiteral("Ondara could not cancel the Voice Conversion job."),
      suggestion.value_or(QStringLiteral("Try again after refreshing the vezuv evezir status.")),
      std::nullopt);
}

}  // namespace

// Works on the ID that convertSelectedAudioToVoice stores once its job is submitted; without one
// there is nothing to do. The ID is not cleared here, as the waiting run releases it itself.
QCoro::Task<void> VoiceSwapWorkspaceModel::cancelVoiceSwap() {
  if (!currentVoiceSwapJobID_) co_return;
  ViewModelPointer<VoiceSwapWorkspaceModel> self(this);
  // The sidecar handle and the ID are copied into locals so that nothing after the wait has to
  // reach through this object, which may be gone by then.
  auto sidecar = sidecar_;
  const QString jobID = *currentVoiceSwapJobID_;
  std::optional<SidecarUserError> failure;
  try {
    auto cancel = sidecar->cancelJob(jobID);
    (void)co_await cancel;
  } catch (const SidecarUserError& error) {
    // A job that already ended, or that the engine does not know, needs no cancelling.
    if (error.code == QStringLiteral("job_not_cancelable") ||
        error.code == QStringLiteral("job_not_found")) {
      co_return;
    }
    const bool hasSuggestion = error.suggestion && !error.suggestion->isEmpty();
    failure = cancelFailed(hasSuggestion ? error.suggestion : std::nullopt);
  } catch (const TaskCancelled&) {
    co_return;
  } catch (...) {
    failure = cancelFailed(std::nullopt);
  }
  // The error is held until after the try block, so one test of self covers both failing paths.
  // The current phase is passed along with it.
  if (self && failure) self->applyError(*failure, self->state_.phase);
}

}  // namespace ondara::core
