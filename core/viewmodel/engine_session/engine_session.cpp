// The engine lifecycle of the view model: start (with the first-start installation), stop,
// restart, take-over, health, the owned engine's unexpected exit, and the loading that follows
// every successful start.
#include <QCoreApplication>
#include <QMetaObject>
#include <QUuid>
#include <utility>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/engine_session/engine_session_model.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/storage/storage_settings_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

using Metadata = RuntimeDiagnosticsLogger::Metadata;

// Both kinds of successful start log through this, so their entries differ in `mode` ("launched"
// or "external") and otherwise carry the same keys. An absent request id is logged as "-" so that
// its key is still there.
Metadata connectedEvent(const QString& mode, const HealthSnapshot& health) {
  return {{QStringLiteral("mode"), mode},
          {QStringLiteral("version"), health.version},
          {QStringLiteral("request_id"), health.requestID.value_or(QStringLiteral("-"))}};
}

// The meaning of `status` depends on `reason`: with uncaughtSignal, 9 is a signal number and gives
// "was killed by a signal (9)"; otherwise it is the exit status and gives "exited with status 9".
QString exitMessage(SidecarTerminationReason reason, qint32 status) {
  const QString how = reason == SidecarTerminationReason::uncaughtSignal
                          ? QStringLiteral("was killed by a signal (%1)").arg(status)
                          : QStringLiteral("exited with status %1").arg(status);
  return QStringLiteral("The vezuv evezir ") + how + QLatin1Char('.');
}

SidecarUserError catalogLoadFailed() {
  return SidecarUserError(
      QStringLiteral("startup_catalog_load_failed"),
      QStringLiteral("Ondara could not finish loading the local model and voice catalog."),
      QStringLiteral("Retry startup. If this keeps happening, open Diagnostics Logs and check the "
                     "vezuv evezir log."),
      std::nullopt);
}

LocalEngineBootstrapStatus bootstrapStatus(LocalEngineDistributionMode mode,
                                           LocalEngineBootstrapPhase phase,
                                           std::optional<double> progress = std::nullopt) {
  // Starts from a default-constructed status instead of the published one, so no error text or
  // activity of an earlier attempt is carried into the new phase.
  LocalEngineBootstrapStatus status;
  status.mode = mode;
  status.phase = phase;
  status.progress = progress;
  return status;
}

// Runs `body` as its own task on a later turn of the main event loop; nobody awaits it. The task
// holds the view model only weakly: it does not start once the view model is gone.
void startDetached(EngineSessionModel* owner,
                   std::function<QCoro::Task<void>(EngineSessionModel&)> body) {
  // The owner is the context object of the queued call, so Qt drops the call if the owner is
  // destroyed first. Queuing also lets the caller finish its own state changes before the body
  // runs.
  ViewModelPointer<EngineSessionModel> self(owner);
  QMetaObject::invokeMethod(
      static_cast<QObject*>(owner),
      [self, body = std::move(body)] {
        // The bodies passed in are plain lambdas that call a member coroutine. A lambda that was
        // itself a coroutine would read its captures from `body`, which is destroyed after this
        // call while the task may still be suspended.
        if (!self) return;
        // Dropping the handle detaches the task; it ends on its own.
        QCoro::Task<void> task = body(*self);
      },
      Qt::QueuedConnection);
}

}  // namespace

// -- Publishing ---------------------------------------------------------------------------------

void AppViewModelBase::applyError(const SidecarUserError& error, SidecarPhase phase) {
  // Each error field is overwritten even when the new error lacks it, so an old suggestion or
  // request id cannot stay beside a new message. Between the first change and the last, the state
  // holds the new phase with parts of the previous error.
  changeState([&](SidecarDisplayState& state) { state.phase = phase; });
  changeState([&](SidecarDisplayState& state) { state.errorCode = error.code; });
  changeState([&](SidecarDisplayState& state) { state.errorMessage = error.message; });
  changeState([&](SidecarDisplayState& state) { state.suggestion = error.suggestion; });
  changeState([&](SidecarDisplayState& state) { state.requestID = error.requestID; });
  changeState([](SidecarDisplayState& state) {
    state.errorPresentationID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  });
}

void AppViewModelBase::applyHealthyState(const HealthSnapshot& health, SidecarPhase phase) {
  // The changes are applied one at a time in the order of the list. The caller chooses the phase,
  // because the health answer alone does not tell a launched engine from an adopted one here.
  for (const DisplayStateChange& change : healthyStateChanges(health, phase)) changeState(change);
}

void AppViewModelBase::clearTransientError() {
  // Leaves the phase and the request id alone: after a successful installation the start is still
  // under way and the phase must stay as it is.
  changeState([](SidecarDisplayState& state) {
    state.errorCode.reset();
    state.errorMessage.reset();
    state.suggestion.reset();
    state.errorPresentationID.reset();
  });
}

QString EngineSessionModel::statusTitle() const {
  switch (state_.phase) {
    case SidecarPhase::stopped:
      return QStringLiteral("startup.status.pill.stopped");
    case SidecarPhase::starting:
      return QStringLiteral("startup.status.pill.starting");
    case SidecarPhase::running:
      return QStringLiteral("startup.status.pill.running");
    case SidecarPhase::connectedExternal:
      return QStringLiteral("startup.status.pill.connected");
    case SidecarPhase::unavailable:
      return QStringLiteral("startup.status.pill.unavailable");
    case SidecarPhase::exited:
      return QStringLiteral("startup.status.pill.exited");
  }
  // Reached only if the phase holds a value outside the cases above. The switch has no default
  // label, so a compiler that warns about unhandled enumerators can report a phase added later.
  return QStringLiteral("startup.status.pill.stopped");
}

// -- Start --------------------------------------------------------------------------------------

QCoro::Task<void> EngineSessionModel::startSidecar() {
  // An overlapping call returns at once and does not wait for the running start, so a caller that
  // gets here cannot take the end of its await as a sign that the engine is up.
  if (isStartingSidecar_) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("sidecar.start.coalesced"),
        {{QStringLiteral("base_url"), sidecar_->baseURL().toString()}});
    co_return;
  }
  ViewModelPointer<EngineSessionModel> self(this);
  // Set before the first suspension, so a second call arriving while this one waits already sees
  // it.
  isStartingSidecar_ = true;
  std::exception_ptr failure;
  try {
    // Named: see withErrorHandling on awaiting a task that may throw.
    auto start = runStart();
    co_await start;
  } catch (...) {
    // The exception is held until the flag has been cleared and is then rethrown to the caller. A
    // flag left set would make every later start return at the check above.
    failure = std::current_exception();
  }
  // Cleared on every path out of the start.
  if (self) isStartingSidecar_ = false;
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> EngineSessionModel::runStart() {
  ViewModelPointer<EngineSessionModel> self(this);
  // A shared copy keeps the engine controller alive while this coroutine is suspended, even if the
  // view model that owns the member goes away. The other coroutines here copy it for the same
  // reason.
  auto sidecar = sidecar_;
  // Marks loadings of earlier starts as overtaken. A loading begun under generation 3 finds 4 here
  // after the next start and then withholds its outcome.
  ++startGeneration_;
  publishStartupWarmupCompleted(false);
  changeState([&](SidecarDisplayState& state) {
    state.hasLoadedModelCatalog = false;
    state.baseURL = sidecar->baseURL();
    state.phase = SidecarPhase::starting;
    state.errorMessage.reset();
    state.suggestion.reset();
  });
  showFreshBootstrapAttempt();

  auto prepare = prepareLocalEngineIfNeeded();
  const bool prepared = co_await prepare;
  // A false answer needs no handling here: prepareLocalEngineIfNeeded has already published the
  // failure, or the view model is gone. `self` is tested first because members may not be touched
  // after a suspension otherwise.
  if (!self || !prepared) co_return;
  auto start = sidecar->start();
  const SidecarStartResult result = co_await start;
  if (!self) co_return;
  publishStartResult(result);
}

void EngineSessionModel::showFreshBootstrapAttempt() {
  // Goes by the mode published last, since the configuration is loaded only in the next step of
  // the start.
  if (localEngineBootstrapStatus_.mode != LocalEngineDistributionMode::bootstrapDownload) return;
  LocalEngineBootstrapStatus status = localEngineBootstrapStatus_;
  status.errorCode.reset();
  status.errorMessage.reset();
  status.recoverySuggestion.reset();
  // Only a failed attempt is set back. A status of failed with progress 0.4 becomes checking
  // without progress, while a ready one keeps its phase and progress and loses only error texts.
  if (status.phase == LocalEngineBootstrapPhase::failed) {
    status.phase = LocalEngineBootstrapPhase::checking;
    status.progress.reset();
    status.currentActivity.reset();
  }
  publishLocalEngineBootstrapStatus(std::move(status));
}

QCoro::Task<bool> EngineSessionModel::prepareLocalEngineIfNeeded() {
  using Mode = LocalEngineDistributionMode;
  using Phase = LocalEngineBootstrapPhase;
  const LocalEngineBootstrapConfig config = LocalEngineBootstrapConfig::load(environment_.bundle);
  // Copies the published status and replaces only its mode, so the phase shown so far stays until
  // one of the branches below decides on a new one.
  LocalEngineBootstrapStatus withMode = localEngineBootstrapStatus_;
  withMode.mode = config.mode;
  publishLocalEngineBootstrapStatus(std::move(withMode));
  if (config.mode == Mode::bundled) {
    publishLocalEngineBootstrapStatus(bootstrapStatus(Mode::bundled, Phase::notRequired));
    co_return true;
  }
  // An installation that matches the configuration skips the installer, so ordinary later starts
  // go straight to ready with full progress.
  if (LocalEngineBootstrapInstaller::isInstallCurrent(config)) {
    publishLocalEngineBootstrapStatus(bootstrapStatus(Mode::bootstrapDownload, Phase::ready, 1.0));
    co_return true;
  }

  ViewModelPointer<EngineSessionModel> self(this);
  const bool isStoreBuild = environment_.bundle.channel == AppDistributionChannel::macAppStore;
  std::exception_ptr failure;
  const LocalEngineBootstrapInstaller::StatusHandler onStatus =
      [self](const LocalEngineBootstrapStatus& status) {
        // The handler can be called while this coroutine is suspended, so it holds the guarded
        // pointer and drops reports that arrive once the view model is gone.
        if (self) self->publishLocalEngineBootstrapStatus(status);
      };
  try {
    auto install = localEngineBootstrapInstaller_.ensureInstalled(config, isStoreBuild, onStatus);
    co_await install;
  } catch (...) {
    // Kept for later so that the check of `self` below covers success and failure alike before any
    // member is used.
    failure = std::current_exception();
  }
  if (!self) co_return false;
  if (!failure) {
    // Removes an error left from an earlier attempt now that the installation has succeeded.
    clearTransientError();
    co_return true;
  }
  const SidecarUserError error = bootstrapFailure(failure);
  // The same error is published twice: in the installation status with phase failed, and through
  // applyError in the display state with phase unavailable. Both must be set, because they are
  // separate records.
  LocalEngineBootstrapStatus failed = bootstrapStatus(Mode::bootstrapDownload, Phase::failed);
  failed.errorCode = error.code;
  failed.errorMessage = error.message;
  failed.recoverySuggestion = error.suggestion;
  publishLocalEngineBootstrapStatus(std::move(failed));
  applyError(error, SidecarPhase::unavailable);
  co_return false;
}

SidecarUserError EngineSessionModel::bootstrapFailure(std::exception_ptr failure) {
  try {
    // Rethrowing is how the stored exception is sorted by type: a SidecarUserError keeps its own
    // code and advice, anything else gets the general bootstrap code with its description.
    // `failure` must not be null, as std::rethrow_exception requires.
    std::rethrow_exception(failure);
  } catch (const SidecarUserError& error) {
    return error;
  } catch (...) {
    return SidecarUserError(QStringLiteral("local_engine_bootstrap_failed"),
                            failureDescription(std::current_exception()),
                            QStringLiteral("Retry the vezuv evezir installation. If the issue "
                                           "persists, inspect Diagnostics Logs."),
                            std::nullopt);
  }
}

void EngineSessionModel::publishStartResult(const SidecarStartResult& result) {
  switch (result.kind()) {
    case SidecarStartResult::Kind::started:
      // A newly launched process starts without the models recorded for the previous one, so both
      // records are dropped before the loading begins.
      warmedSpeechModelKeys.clear();
      activeSpeechModelKey.reset();
      changeState([](SidecarDisplayState& state) { state.residualSidecarInfo.reset(); });
      // The health answer is dereferenced only for the two successful kinds and the error only for
      // the failed kind; a new kind must keep to that split.
      applyHealthyState(*result.health(), SidecarPhase::running);
      RuntimeDiagnosticsLogger::logAppEvent(
          QStringLiteral("sidecar.start.connected"),
          connectedEvent(QStringLiteral("launched"), *result.health()));
      // Only queues the loading, so the start ends without waiting for the catalogue.
      beginPostStartLoading();
      return;
    case SidecarStartResult::Kind::connectedExternal:
      // An adopted engine was not launched by this start; here only the active key is dropped and
      // warmedSpeechModelKeys stays as it was.
      activeSpeechModelKey.reset();
      changeState([](SidecarDisplayState& state) { state.residualSidecarInfo.reset(); });
      applyHealthyState(*result.health(), SidecarPhase::connectedExternal);
      RuntimeDiagnosticsLogger::logAppEvent(
          QStringLiteral("sidecar.start.connected"),
          connectedEvent(QStringLiteral("external"), *result.health()));
      beginPostStartLoading();
      return;
    case SidecarStartResult::Kind::failed: {
      const SidecarUserError& error = *result.error();
      RuntimeDiagnosticsLogger::logAppEvent(
          QStringLiteral("sidecar.start.failed_ui"),
          {{QStringLiteral("code"), error.code}, {QStringLiteral("message"), error.message}});
      // No loading is queued on this path, so the catalogue flag that runStart cleared is not set
      // again from here.
      applyError(error, SidecarPhase::unavailable);
      return;
    }
  }
}

// -- Stop, restart, take-over --------------------------------------------------------------------

QCoro::Task<void> EngineSessionModel::stopSidecar(bool stopConnectedService) {
  ViewModelPointer<EngineSessionModel> self(this);
  auto sidecar = sidecar_;
  // Only an engine shown as adopted is left running; after a failure the phase no longer says so.
  if (stopConnectedService || state_.phase != SidecarPhase::connectedExternal) {
    // The phase must change before the stop is awaited: handleOwnedSidecarExit acts only while the
    // phase is running, so an intended stop is not reported as an unexpected exit.
    changeState([](SidecarDisplayState& state) { state.phase = SidecarPhase::stopped; });
    auto stop = sidecar->stop();
    co_await stop;
    if (!self) co_return;
  }
  // Runs in both cases. With `stopConnectedService` false and an adopted engine, nothing is
  // stopped, yet the display moves to stopped and its session data is dropped.
  forgetEngineSession();
}

// Resets what belongs to one engine session. The address and the model lists are kept.
void EngineSessionModel::forgetEngineSession() {
  warmedSpeechModelKeys.clear();
  activeSpeechModelKey.reset();
  changeState([](SidecarDisplayState& state) {
    state.phase = SidecarPhase::stopped;
    state.version.reset();
    state.requestID.reset();
    state.errorMessage.reset();
    state.suggestion.reset();
  });
}

QCoro::Task<void> EngineSessionModel::restartSidecarWithCurrentSettings() {
  ViewModelPointer<EngineSessionModel> self(this);
  auto sidecar = sidecar_;
  // With `false`, an adopted engine is left running; takeOverAndRestartSidecarWithCurrentSettings
  // is the path that ends that one too.
  auto stop = stopSidecar(false);
  co_await stop;
  if (!self) co_return;
  if (SidecarProcessController* controller = processController()) {
    // The address is reloaded only after the stop has finished, so the stop still works with the
    // old address and the following start with the new one.
    controller->reloadBaseURLFromSettings();
  }
  changeState([&](SidecarDisplayState& state) { state.baseURL = sidecar->baseURL(); });
  auto start = startSidecar();
  co_await start;
}

QCoro::Task<void> EngineSessionModel::takeOverAndRestartSidecarWithCurrentSettings() {
  ViewModelPointer<EngineSessionModel> self(this);
  auto sidecar = sidecar_;
  // Set before the termination for the same reason as in stopSidecar: the exit it causes must not
  // appear as a failure.
  changeState([](SidecarDisplayState& state) { state.phase = SidecarPhase::stopped; });
  // Cast to a shared pointer, not a raw one, because the controller is used again after the
  // suspension. Other implementations have no termination call here and get an ordinary stop.
  if (auto controller = std::dynamic_pointer_cast<SidecarProcessController>(sidecar)) {
    auto terminate = controller->terminateSidecarAsync();
    co_await terminate;
    if (!self) co_return;
    controller->reloadBaseURLFromSettings();
  } else {
    auto stop = sidecar->stop();
    co_await stop;
    if (!self) co_return;
  }
  // Done once the old engine has ended. The start that follows launches or connects with the
  // display already cleared of the old session.
  forgetEngineSession();
  changeState([&](SidecarDisplayState& state) { state.baseURL = sidecar->baseURL(); });
  auto start = startSidecar();
  co_await start;
}

// -- Health and the owned engine's exit
// ------------------------------------------------------------

QCoro::Task<void> EngineSessionModel::refreshHealth() {
  ViewModelPointer<EngineSessionModel> self(this);
  auto sidecar = sidecar_;
  auto check = withErrorHandling<HealthSnapshot>([sidecar] { return sidecar->checkHealth(); },
                                                 AppErrorEntry::healthCheckFailed,
                                                 SidecarPhase::unavailable);
  const auto health = co_await check;
  if (!self || !health) co_return;
  // The phase is read after the check, so a change made during the wait counts. An adopted engine
  // stays marked as adopted; any other phase, such as unavailable, becomes running.
  applyHealthyState(*health.value, state_.phase == SidecarPhase::connectedExternal
                                       ? SidecarPhase::connectedExternal
                                       : SidecarPhase::running);
}

void EngineSessionModel::handleOwnedSidecarExit(qint32 /*pid*/, SidecarTerminationReason reason,
                                                qint32 terminationStatus) {
  // Exits in other phases are expected or already explained: stopping and taking over set stopped
  // beforehand, and a failed start publishes its own result.
  if (state_.phase != SidecarPhase::running) return;
  applyError(
      SidecarUserError(QStringLiteral("sidecar_exited"), exitMessage(reason, terminationStatus),
                       QStringLiteral("Restart the vezuv evezir from the status area, "
                                      "then retry."),
                       std::nullopt),
      SidecarPhase::exited);
  // Queued after applyError, since the recheck continues only if it finds the phase exited.
  startDetached(this,
                [](EngineSessionModel& model) { return model.recheckHealthAfterOwnedExit(); });
}

QCoro::Task<void> EngineSessionModel::recheckHealthAfterOwnedExit() {
  ViewModelPointer<EngineSessionModel> self(this);
  auto sidecar = sidecar_;
  std::optional<HealthSnapshot> health;
  try {
    auto check = sidecar->checkHealth();
    health = co_await check;
  } catch (...) {
    // A failed check is dropped silently because the exit error is already on display and
    // describes the situation better.
    co_return;
  }
  // A start or stop since the exit describes the engine better than this late answer.
  if (!self || state_.phase != SidecarPhase::exited) co_return;
  // An engine that still answers at this address puts the display back to running, so the exit
  // message does not outlast a working engine.
  applyHealthyState(*health, SidecarPhase::running);
}

// -- Leftover engine, exit, export ----------------------------------------------------------------

QCoro::Task<void> EngineSessionModel::checkResidualSidecarOnStartup() {
  auto controller = std::dynamic_pointer_cast<SidecarProcessController>(sidecar_);
  // Only the process controller can look for leftover processes; with another implementation the
  // check ends without a result.
  if (!controller) co_return;
  ViewModelPointer<EngineSessionModel> self(this);
  auto check = controller->checkForResidualSidecar();
  const std::optional<ResidualSidecarInfo> info = co_await check;
  // Without a finding the state is left untouched, so an earlier record is not erased here.
  if (!self || !info) co_return;
  changeState([&](SidecarDisplayState& state) { state.residualSidecarInfo = info; });
}

void EngineSessionModel::cleanupResidualSidecar() {
  // Only removes the record from the display; no process is ended here.
  changeState([](SidecarDisplayState& state) { state.residualSidecarInfo.reset(); });
}

void EngineSessionModel::terminateSidecarSync() {
  // A plain call instead of a task, so it does not depend on the event loop resuming it. The
  // displayed phase is not changed.
  if (SidecarProcessController* controller = processController()) {
    controller->terminateTrackedSidecarSync();
  }
}

void EngineSessionModel::cancelExport() {
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).exportTask.cancel();
}

// -- Post-start loading
// -----------------------------------------------------------------------------

void EngineSessionModel::beginPostStartLoading() {
  // Taken now and passed by value: by the time the queued body runs, a newer start may have raised
  // the member, and reading it then would make an overtaken loading look current.
  const quint64 generation = startGeneration_;
  startDetached(this, [generation](EngineSessionModel& model) {
    return model.runPostStartLoading(generation);
  });
}

QCoro::Task<void> EngineSessionModel::runPostStartLoading(quint64 generation) {
  ViewModelPointer<EngineSessionModel> self(this);
  // The steps run one after another, not side by side. The answers for speech defaults and keep
  // rules are not examined, so a missing one does not hold back the catalogue.
  auto speechDefaults = fetchSpeechDefaults();
  co_await speechDefaults;
  if (!self) co_return;
  auto rules = viewModelPart<StorageSettingsWorkspaceModel>(viewModel()).fetchDiskKeepRules();
  co_await rules;
  if (!self) co_return;
  auto catalog = loadStartupCatalog(generation);
  co_await catalog;
  if (!self) co_return;
  // Comes last, after the keep rules have been requested and the catalogue loading has ended.
  // Unlike the catalogue's outcome, it is not tied to the generation.
  auto janitor =
      viewModelPart<StorageSettingsWorkspaceModel>(viewModel()).runStartupDiskJanitor(true);
  co_await janitor;
}

QCoro::Task<void> EngineSessionModel::loadStartupCatalog(quint64 generation) {
  ViewModelPointer<EngineSessionModel> self(this);
  bool outcome = false;
  auto refresh = viewModelPart<ModelLibraryWorkspaceModel>(viewModel()).refreshModels(true, false);
  const bool refreshed = co_await refresh;
  if (!self) co_return;
  // A loading that a newer start overtook publishes neither its error nor its outcome: ending
  // after the newer one, it would put the old engine's result (catalogue failed, phase
  // unavailable, or warm-up done) over the state of the engine now running.
  const bool current = generation == startGeneration_;
  // One filled list is enough to go on. If the refresh fails while two transcription models are
  // still in the state, `empty` is false, no startup error is shown and the outcome becomes true.
  const bool empty = state_.models.isEmpty() && state_.transcriptionModels.isEmpty() &&
                     state_.alignerModels.isEmpty();
  if (empty) {
    // An empty catalogue is no error by itself: if the refresh succeeded, the outcome is true. No
    // suspension lies between computing `current` and using it here, so it still holds.
    outcome = refreshed;
    if (!refreshed && current) applyError(catalogLoadFailed(), SidecarPhase::unavailable);
  } else {
    auto installs =
        viewModelPart<ModelLibraryWorkspaceModel>(viewModel()).refreshRuntimeInstallJobs(true);
    co_await installs;
    if (!self) co_return;
    auto history = viewModelPart<HistoryWorkspaceModel>(viewModel()).refreshOperationHistory(true);
    co_await history;
    if (!self) co_return;
    outcome = true;
  }
  // Compared anew instead of reusing `current`, because the awaits in the branch above give a
  // newer start time to raise the generation.
  if (generation == startGeneration_)
    viewModelPart<ModelLibraryWorkspaceModel>(viewModel()).setStartupWarmupCompleted(outcome);
}

// -- Speech-generation settings and workspace languages ------------------------------------------

QCoro::Task<std::optional<SpeechDefaultsResponse>> EngineSessionModel::fetchSpeechDefaults() {
  ViewModelPointer<EngineSessionModel> self(this);
  auto sidecar = sidecar_;
  // Read once before the request and captured by value, so a change of address during the wait
  // does not affect the request already made.
  const QUrl baseURL = sidecar->baseURL();
  auto fetch = withErrorHandling<SpeechDefaultsResponse>(
      [sidecar, baseURL] { return sidecar->fetchSpeechDefaults(baseURL); },
      AppErrorEntry::speechDefaultsFetchFailed);
  const auto answer = co_await fetch;
  // An absent return value means that the request failed or the view model is gone; the defaults
  // stored before stay in place.
  if (!self || !answer) co_return std::nullopt;
  setSpeechDefaults(*answer.value);
  co_return answer.value;
}

QCoro::Task<std::optional<SpeechDefaultsResponse>> EngineSessionModel::updateSpeechDefaults(
    qint64 autoSegmentMaxChunkCharacters, qint64 autoSegmentCrossfadeMilliseconds,
    bool autoSegmentNormalizeAudio) {
  ViewModelPointer<EngineSessionModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  // The closure copies the controller, the address and the three values, so it does not refer back
  // to this coroutine's variables.
  auto update = withErrorHandling<SpeechDefaultsResponse>(
      [=] {
        return sidecar->updateSpeechDefaults(baseURL, autoSegmentMaxChunkCharacters,
                                             autoSegmentCrossfadeMilliseconds,
                                             autoSegmentNormalizeAudio);
      },
      AppErrorEntry::speechDefaultsUpdateFailed);
  const auto answer = co_await update;
  if (!self || !answer) co_return std::nullopt;
  // Stores what the engine answered, not what was asked for, so a value the engine adjusted shows
  // up as the engine holds it.
  setSpeechDefaults(*answer.value);
  co_return answer.value;
}

void EngineSessionModel::refreshWorkspaceLanguageDefaults() {
  // The language defaults are written inside a single state change, directly into the state passed
  // in.
  changeState(
      [this](SidecarDisplayState& state) { selectionPreferences_.applyLanguageDefaults(state); });
}

}  // namespace ondara::core
