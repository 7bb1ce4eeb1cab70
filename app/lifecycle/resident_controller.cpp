/*
 * Starts the engine once per run, polls its job activity, and decides whether a stop, a quit or an
 * update relaunch may cut work short. Start, stop and relaunch share the isChangingService_ flag:
 * each refuses to begin while it is up, raises it before its first suspension and lowers it at the
 * end. Unknown activity is never taken for idle: a stop or quit then asks the user, and a relaunch
 * waits. The coroutines that use members after an await hold a QPointer to the controller and test
 * it first, because the controller can be destroyed while they are suspended.
 */
#include "app/lifecycle/resident_controller.hpp"

#include <qcoro/qcorofuture.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <mutex>
#include <utility>

#include "app/shell/workspace_checkpoint.hpp"
#include "app/transcribe/logic/transcript_draft_persistence_model.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/open_panel.hpp"
#include "app/ui_kit/save_panel.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/api/json_codec.hpp"
#include "core/engine_client/url_error.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;
using core::SidecarPhase;

// The interval is slept after a refresh has ended, not measured from its start, so polls never
// overlap: a request that uses up its 3 s puts at least 8 s between two poll starts.
constexpr auto kActivityInterval = 5s;
constexpr auto kActivityTimeout = 3s;

// Either phase is enough for polling activity. An update relaunch is stricter and goes on from
// running, not from connectedExternal.
bool isServing(SidecarPhase phase) {
  return phase == SidecarPhase::running || phase == SidecarPhase::connectedExternal;
}

std::unique_ptr<ResidentAppController>& sharedInstance() {
  static std::unique_ptr<ResidentAppController> instance;
  return instance;
}

}  // namespace

namespace detail {

// Judged from the view state alone, without a request. Recordings and saves in progress count too,
// so they hold back an update relaunch before the engine's own job count is even read.
bool hasUnfinishedWork(const core::SidecarDisplayState& state) {
  for (const auto& item : state.speechGenerationQueue) {
    if (!core::isTerminal(item.status)) return true;
  }
  return state.isGenerating || state.isGeneratingSpeechSegments || state.isTranscribing ||
         state.isVoiceConverting || state.isAnalyzingSpeechScript ||
         state.isGeneratingVoiceDesignDraft || state.isApplyingTranscriptMediaSplice ||
         state.isRecordingVoiceClone || state.isRecordingTranscriptClip ||
         state.isSavingVoiceClone || state.isSavingVoiceDesign;
}

int runInFront(QDialog& dialog) {
  // exec() blocks until the dialog closes, so the raise is queued beforehand and runs in the
  // dialog's own event loop, once it is on show. With the dialog as context, the call is dropped
  // if the dialog goes first.
  QTimer::singleShot(0, &dialog, [&dialog] {
    dialog.raise();
    dialog.activateWindow();
  });
  return dialog.exec();
}

}  // namespace detail

ServiceActivity ServiceActivity::decode(const QByteArray& body) {
  const nlohmann::json document = core::codec::parseDocument(body);
  const core::codec::Value value(document, "$");
  value.requireObject();
  // All four counts are required rather than defaulted to 0: an active count of 0 lets a stop or a
  // relaunch go ahead without a question, so an absent one must not read as idle.
  return ServiceActivity{value.required<qint64>("queued"), value.required<qint64>("processing"),
                         value.required<qint64>("paused"), value.required<qint64>("active")};
}

ResidentAppControllerParts ResidentAppControllerParts::standard() {
  ResidentAppControllerParts parts;
  parts.checkpointPath = updateCheckpointPath();
  parts.environment.savePanelPresenter = &savePanelPresenter();
  parts.environment.desktopShell = &desktopShell();
  parts.environment.openPanelPresenter = &openPanelPresenter();
  return parts;
}

ResidentAppController::ResidentAppController(ResidentAppControllerParts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      session_(std::make_shared<core::Session>(core::SessionConfiguration{})) {
  core::AppViewModelEnvironment& environment = parts_.environment;
  shellState_ = std::make_unique<ShellState>(*environment.defaults, *environment.clock);
  std::shared_ptr<core::SidecarManaging> sidecar = parts_.sidecar;
  // A sidecar handed in through the parts is used as it is; the process controller is built only
  // when there is none.
  if (!sidecar) {
    sidecar = std::make_shared<core::SidecarProcessController>(
        parts_.baseURL, parts_.repositoryRoot,
        std::make_shared<core::URLSessionSidecarHTTPClient>(), parts_.timings, *environment.clock,
        parts_.cleanupFilter);
  }
  viewModel_ = std::make_unique<core::AppViewModel>(
      std::move(sidecar), core::AppSelectionPreferences(*environment.defaults), environment);
  viewModel_->localizePlayerTitle = [](const QString& key, const QString& fallback) {
    const QString text = localizedString(key);
    // A lookup that returns the key itself counts as having no text, so the player shows the
    // caller's fallback instead of a raw key.
    return text == key ? fallback : text;
  };
  restoreCheckpoint();
}

void ResidentAppController::restoreCheckpoint() {
  // Without a path there is no restoring here and no saving in runUpdatePreparation.
  if (!parts_.checkpointPath) return;
  try {
    viewModel_->restoreWorkspaceAfterUpdate(*parts_.checkpointPath);
  } catch (const std::exception&) {
    // Ignored: a checkpoint that cannot be restored stays in place and is tried again at the next
    // launch; the start-up goes on without it.
  }
}

ResidentAppController::~ResidentAppController() = default;

ResidentAppController& ResidentAppController::shared() {
  std::unique_ptr<ResidentAppController>& instance = sharedInstance();
  // Built once, whichever thread asks first.
  static std::mutex building;
  const std::lock_guard lock(building);
  if (!instance) {
    instance = std::make_unique<ResidentAppController>(ResidentAppControllerParts::standard());
    // Released while the application object still exists, after the engine stop at quit.
    qAddPostRoutine([] { sharedInstance().reset(); });
  }
  return *instance;
}

void ResidentAppController::setActivity(std::optional<ServiceActivity> activity) {
  // Polling repeats every few seconds, so listeners hear only of real changes, including those
  // between known and unknown activity.
  if (activity_ == activity) return;
  activity_ = std::move(activity);
  Q_EMIT activityChanged(activity_);
}

void ResidentAppController::setIsChangingService(bool changing) {
  if (isChangingService_ == changing) return;
  isChangingService_ = changing;
  Q_EMIT isChangingServiceChanged(changing);
}

bool ResidentAppController::engineIsUp() const {
  // The flag outranks the phase: during a start, stop or relaunch the engine counts as down, and a
  // refresh then clears the activity without sending a request.
  return !isChangingService_ && isServing(viewModel_->state().phase);
}

// -- Start-up and the activity monitor -----------------------------------------------------------

void ResidentAppController::startRuntime() {
  // The latch is never reset, so a second call cannot add a second polling loop.
  if (monitorStarted_) return;
  monitorStarted_ = true;
  // A QCoro task runs at once up to its first suspension. Queuing the call lets the caller finish
  // first, and it is dropped if the controller is destroyed before the event loop reaches it.
  QMetaObject::invokeMethod(
      this,
      [this] {
        releaseTask(runActivityMonitor());
        releaseTask(runStartupIfNeeded());
      },
      Qt::QueuedConnection);
}

QCoro::Task<void> ResidentAppController::runActivityMonitor() {
  QPointer<ResidentAppController> self(this);
  core::Clock& clock = *parts_.monitorClock;
  while (self) {
    QCoro::Task<void> refresh = self->refreshActivity();
    co_await refresh;
    if (!self) co_return;
    co_await clock.sleep(kActivityInterval);
  }
}

QCoro::Task<void> ResidentAppController::runStartupIfNeeded() {
  // The first caller starts the work; later ones wait on the same future, or pass straight through
  // once it has finished. The promise is never cleared, so start-up runs once per controller.
  if (!startupPromise_) {
    startupPromise_.emplace();
    startupPromise_->start();
    // Taken before performStartup is launched, since that may run a long way, even to its end,
    // before control returns here.
    startupTask_ = startupPromise_->future();
    releaseTask(performStartup());
  }
  QFuture<void> startup = startupTask_;
  co_await startup;
}

QCoro::Task<void> ResidentAppController::performStartup() {
  QPointer<ResidentAppController> self(this);
  QCoro::Task<void> preparation = viewModel_->performInitialStartupPreparation();
  co_await preparation;
  if (!self) co_return;
  // Written at every start-up, whatever value was stored before.
  parts_.environment.defaults->setValue(
      QString::fromLatin1(core::OndaraSettingKeys::startSidecarWithApp), true);
  QCoro::Task<void> start = viewModel_->startSidecar();
  co_await start;
  if (!self) co_return;
  QCoro::Task<void> refresh = refreshActivity();
  co_await refresh;
  if (!self) co_return;
  startupPromise_->finish();
}

// -- Activity ------------------------------------------------------------------------------------

QCoro::Task<ServiceActivity> ResidentAppController::fetchServiceActivity() {
  const QUrl baseURL = viewModel_->state().baseURL;
  core::HTTPRequest request;
  request.url = core::appendingPath(baseURL, QStringLiteral("v1/jobs/activity"));
  request.timeout = kActivityTimeout;
  request.engineBaseURL = baseURL;
  // The local copy keeps the session alive for the whole request, even if the controller is
  // destroyed meanwhile.
  const std::shared_ptr<core::Session> session = session_;
  const core::HTTPResponse response = co_await session->send(std::move(request));
  // Any other status becomes an exception, like a transport or decoding failure, so callers handle
  // all three in one catch.
  if (response.statusCode != 200) {
    throw core::URLError(core::URLError::badServerResponse, QStringLiteral("bad server response"));
  }
  co_return ServiceActivity::decode(response.body);
}

QCoro::Task<void> ResidentAppController::refreshActivity() {
  if (!engineIsUp()) {
    setActivity(std::nullopt);
    co_return;
  }
  QPointer<ResidentAppController> self(this);
  std::optional<ServiceActivity> read;
  try {
    QCoro::Task<ServiceActivity> fetch = fetchServiceActivity();
    read = co_await fetch;
  } catch (const std::exception&) {
    // Dropped: the health refresh below reports what matters.
  }
  // Asked again because a stop may have begun during the request: a late reply must not bring back
  // counts that stopService has cleared.
  if (!self || !engineIsUp()) co_return;
  setActivity(read);
  // No reading means the request failed while the engine was thought to be up, so its health is
  // checked to correct the phase.
  if (read) co_return;
  QCoro::Task<void> health = viewModel_->refreshHealth();
  co_await health;
}

// -- Start and stop ------------------------------------------------------------------------------

QCoro::Task<void> ResidentAppController::startService() {
  // The phase is tested as well as the flag because performStartup starts the engine without
  // raising the flag.
  if (isChangingService_ || viewModel_->state().phase == SidecarPhase::starting) co_return;
  QPointer<ResidentAppController> self(this);
  setIsChangingService(true);
  QCoro::Task<void> start = viewModel_->startSidecar();
  co_await start;
  if (!self) co_return;
  QCoro::Task<void> refresh = refreshActivity();
  co_await refresh;
  if (!self) co_return;
  setIsChangingService(false);
}

QCoro::Task<void> ResidentAppController::stopService() {
  if (isChangingService_ || viewModel_->state().phase == SidecarPhase::starting) co_return;
  QPointer<ResidentAppController> self(this);
  // Raised before the question, not after it: the message box runs its own event loop, in which
  // another start or stop could otherwise be triggered.
  setIsChangingService(true);
  QCoro::Task<bool> confirmation = confirmInterruptionIfNeeded(false);
  const bool confirmed = co_await confirmation;
  if (!self) co_return;
  if (!confirmed) {
    setIsChangingService(false);
    co_return;
  }
  QCoro::Task<void> stop = viewModel_->stopSidecar(true);
  co_await stop;
  if (!self) co_return;
  setActivity(std::nullopt);
  setIsChangingService(false);
}

QCoro::Task<bool> ResidentAppController::confirmInterruptionIfNeeded(bool isQuitting) {
  // A stopped engine has nothing to interrupt, so neither a request nor a question is needed.
  if (viewModel_->state().phase == SidecarPhase::stopped) co_return true;
  QPointer<ResidentAppController> self(this);
  std::optional<ServiceActivity> read;
  try {
    QCoro::Task<ServiceActivity> fetch = fetchServiceActivity();
    read = co_await fetch;
  } catch (const std::exception&) {
    // Unknown activity counts as possible work in progress: the user is asked.
  }
  if (!self) co_return false;
  setActivity(read);
  // Only the active count decides: paused 2 with active 0 passes without a question, active 1
  // asks, and so does a failed reading.
  if (read && read->active == 0) co_return true;
  co_return askInterruption(read, isQuitting);
}

// Returns the button that means going ahead, for the caller to compare with the clicked one. The
// box stays the caller's, to show and to destroy.
QPushButton* detail::buildInterruptionQuestion(QMessageBox& box,
                                               const std::optional<ServiceActivity>& activity,
                                               bool isQuitting) {
  box.setIcon(QMessageBox::Warning);
  box.setTextFormat(Qt::PlainText);
  box.setText(localizedString(isQuitting ? QStringLiteral("resident.quit.confirm")
                                         : QStringLiteral("resident.stop.confirm")));
  box.setInformativeText(
      activity
          ? localizedCountFormat(QStringLiteral("resident.interrupt.description"), activity->active)
          : localizedString(QStringLiteral("resident.interrupt.unknown")));
  // One role for both keeps the order they are added in on every desktop's button layout.
  QPushButton* keep =
      box.addButton(localizedString(QStringLiteral("resident.keep_running")), QMessageBox::ActionRole);
  QPushButton* stop =
      box.addButton(localizedString(isQuitting ? QStringLiteral("resident.quit_and_stop")
                                               : QStringLiteral("resident.stop")),
                    QMessageBox::ActionRole);
  // Enter, Escape and closing the box all choose to keep running, so work is interrupted only by a
  // deliberate click on the other button.
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  return stop;
}

void detail::buildUpdateDeferredNotice(QMessageBox& box) {
  // The same warning look as the interruption question.
  box.setIcon(QMessageBox::Warning);
  box.setTextFormat(Qt::PlainText);
  box.setText(localizedString(QStringLiteral("updates.install.wait_title")));
  box.setInformativeText(localizedString(QStringLiteral("updates.install.wait_description")));
  box.addButton(localizedString(QStringLiteral("about.action.close")), QMessageBox::AcceptRole);
}

bool ResidentAppController::askInterruption(const std::optional<ServiceActivity>& activity,
                                            bool isQuitting) {
  // A supplied confirmation replaces the message box entirely, and its answer is final.
  if (parts_.interruptionConfirmation) return parts_.interruptionConfirmation(activity, isQuitting);
  QMessageBox box;
  QPushButton* stop = detail::buildInterruptionQuestion(box, activity, isQuitting);
  detail::runInFront(box);
  return box.clickedButton() == stop;
}

// -- Update relaunch -----------------------------------------------------------------------------

QCoro::Task<bool> ResidentAppController::prepareForUpdateRelaunch() {
  const core::SidecarDisplayState& state = viewModel_->state();
  if (isChangingService_ || state.phase == SidecarPhase::starting ||
      detail::hasUnfinishedWork(state)) {
    notifyUpdateDeferred();
    co_return false;
  }
  QPointer<ResidentAppController> self(this);
  setIsChangingService(true);
  QCoro::Task<std::optional<bool>> preparation = runUpdatePreparation();
  // Three outcomes: true when the engine is stopped and the relaunch may go on, false when the
  // stop did not take effect, and no value when the update has to wait, which alone brings up the
  // notice.
  const std::optional<bool> result = co_await preparation;
  if (!self) co_return false;
  // Shown with the flag still up, so no start or stop can begin while the notice is open.
  if (!result) notifyUpdateDeferred();
  setIsChangingService(false);
  co_return result.value_or(false);
}

QCoro::Task<std::optional<bool>> ResidentAppController::runUpdatePreparation() {
  QPointer<ResidentAppController> self(this);
  // The order matters: edits are saved while the engine can still take them, then idleness is
  // checked, then the checkpoint is written, and the engine is stopped last. Every reason to wait
  // therefore leaves it running.
  QCoro::Task<bool> audiobook = viewModel_->audiobookWorkspaceModel().save();
  // Evaluated left to right: self is tested after the await and before viewModel_ is touched. The
  // busy test comes after the save because other audiobook work may have begun meanwhile.
  if (!co_await audiobook || !self || viewModel_->audiobookWorkspaceModel().busy()) {
    co_return std::nullopt;
  }
  QCoro::Task<bool> drafts = TranscriptDraftPersistenceModel::flushAllRegisteredModels();
  if (!co_await drafts || !self) co_return std::nullopt;
  if (viewModel_->state().phase != SidecarPhase::stopped) {
    std::optional<ServiceActivity> read;
    try {
      QCoro::Task<ServiceActivity> fetch = fetchServiceActivity();
      read = co_await fetch;
    } catch (const std::exception&) {
      // Unreadable activity: the update waits.
    }
    if (!self || !read || read->active != 0) co_return std::nullopt;
    // Read after the request, since the phase can change while it is in flight.
    if (viewModel_->state().phase != SidecarPhase::running) co_return std::nullopt;
  }
  if (parts_.checkpointPath) {
    try {
      viewModel_->saveWorkspaceForUpdate(*parts_.checkpointPath);
    } catch (const std::exception&) {
      // Without its checkpoint the workspace could not be restored after the relaunch, so a failed
      // write postpones the update.
      co_return std::nullopt;
    }
  }
  if (viewModel_->state().phase == SidecarPhase::stopped) co_return true;
  QCoro::Task<void> stop = viewModel_->stopSidecar(false);
  co_await stop;
  if (!self) co_return false;
  // The phase is what counts, not the return of the call: an engine that is still up makes the
  // answer false.
  co_return viewModel_->state().phase == SidecarPhase::stopped;
}

void ResidentAppController::notifyUpdateDeferred() {
  if (parts_.updateDeferred) {
    parts_.updateDeferred();
    return;
  }
  QMessageBox box;
  detail::buildUpdateDeferredNotice(box);
  detail::runInFront(box);
}

}  // namespace ondara::app
