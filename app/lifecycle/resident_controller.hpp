#pragma once
// The application's one shared runtime: it owns the view model and the shell state, brings the
// vezuv evezir up once per process, polls the engine's job activity every 5 seconds for the
// tray menu and the window, starts and stops the engine when the user asks, asks before work in
// the engine would be interrupted, and decides whether an update may relaunch the application.
// Main thread only.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QFuture>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/shell/shell_state.hpp"
#include "core/engine_client/http_transport.hpp"
#include "core/engine_control/process_tools.hpp"
#include "core/engine_control/sidecar_managing.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/support/clock.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"

namespace ondara::app {

// The engine's job activity as GET "v1/jobs/activity" answers it.
struct ServiceActivity {
  qint64 queued = 0;
  qint64 processing = 0;
  qint64 paused = 0;
  // The engine's count of active work: the only member the controller decides on.
  qint64 active = 0;

  // Every member is required and an integer; other keys are ignored. Throws codec::DecodeError.
  static ServiceActivity decode(const QByteArray& body);
  bool operator==(const ServiceActivity&) const = default;
};

// What the controller is built from. The defaults are those of the shared instance; tests
// replace the parts they script.
struct ResidentAppControllerParts {
  // The answer of the interruption dialog: (activity read, or none when it failed; isQuitting)
  // → true to stop.
  using InterruptionConfirmation =
      std::function<bool(const std::optional<ServiceActivity>& activity, bool isQuitting)>;

  // The engine facade; when empty, a SidecarProcessController is built from the fields below.
  std::shared_ptr<core::SidecarManaging> sidecar;
  // The engine's address; none takes the port from the settings.
  std::optional<QUrl> baseURL;
  std::optional<QString> repositoryRoot;
  core::SidecarProcessTimings timings;
  core::process_tools::ProcessFilter cleanupFilter;
  // The view model's clock, settings and install (the process controller uses the same clock).
  core::AppViewModelEnvironment environment;
  // The activity monitor's clock.
  core::Clock* monitorClock = &core::systemClock();
  // The workspace checkpoint; none leaves update recovery out.
  std::optional<QString> checkpointPath;
  // Replace the two dialogs when set.
  InterruptionConfirmation interruptionConfirmation;
  std::function<void()> updateDeferred;

  // The parts of the shared instance: settings and clocks of the process, the checkpoint at
  // its standard place.
  static ResidentAppControllerParts standard();
};

namespace detail {
// Whether the display state shows work that a relaunch now would lose: a speech generation that
// is not finished, or any running workspace operation.
bool hasUnfinishedWork(const core::SidecarDisplayState& state);
// The stop-or-quit question: "keep running" first, the default and the Escape answer; the
// returned button is the one that stops.
QPushButton* buildInterruptionQuestion(QMessageBox& box, const std::optional<ServiceActivity>& activity,
                                       bool isQuitting);
// The notice that the update has to wait, with its one closing button.
void buildUpdateDeferredNotice(QMessageBox& box);
// Runs `dialog` modally with the application brought in front of the others: the dialog is
// raised and activated once its loop has shown it (a window not yet shown can be neither).
int runInFront(QDialog& dialog);
}  // namespace detail

class ResidentAppController final : public QObject {
  Q_OBJECT

 public:
  explicit ResidentAppController(ResidentAppControllerParts parts, QObject* parent = nullptr);
  ~ResidentAppController() override;

  // The one instance of the application, built on first use with the standard parts and kept
  // until the application ends.
  static ResidentAppController& shared();

  core::AppViewModel& viewModel() { return *viewModel_; }
  ShellState& shellState() { return *shellState_; }
  const std::optional<QString>& checkpointPath() const { return parts_.checkpointPath; }

  // None at first, and none whenever the engine is not running, a service change is under way
  // or the last read failed.
  const std::optional<ServiceActivity>& activity() const { return activity_; }
  void setActivity(std::optional<ServiceActivity> activity);
  // True while a start, a stop or an update preparation of this controller runs.
  bool isChangingService() const { return isChangingService_; }
  void setIsChangingService(bool changing);

  // Starts the activity monitor and the start-up, once; both run when the event loop is free.
  void startRuntime();
  // Creates the start-up task on the first call; every call waits for that same task.
  QCoro::Task<void> runStartupIfNeeded();
  // One poll of the engine activity.
  QCoro::Task<void> refreshActivity();
  // One request for the activity (token, 3 s); throws for a status other than 200 (URLError
  // badServerResponse), a transport failure or an undecodable body.
  QCoro::Task<ServiceActivity> fetchServiceActivity();
  QCoro::Task<void> startService();
  QCoro::Task<void> stopService();
  // True when the caller may stop the engine now; asks the user when work may be interrupted.
  QCoro::Task<bool> confirmInterruptionIfNeeded(bool isQuitting);
  // True when an update may relaunch the application now; saves the workspace and stops the
  // engine on the way. Every refusal tells the user that the update has to wait.
  QCoro::Task<bool> prepareForUpdateRelaunch();
  void notifyUpdateDeferred();

 Q_SIGNALS:
  void activityChanged(const std::optional<ondara::app::ServiceActivity>& activity);
  void isChangingServiceChanged(bool changing);

 private:
  // Applies and removes a workspace checkpoint an update left behind.
  void restoreCheckpoint();
  QCoro::Task<void> performStartup();
  QCoro::Task<void> runActivityMonitor();
  // Steps from the audiobook save on: none when the update has to wait, else the result.
  QCoro::Task<std::optional<bool>> runUpdatePreparation();
  bool engineIsUp() const;
  bool askInterruption(const std::optional<ServiceActivity>& activity, bool isQuitting);

  ResidentAppControllerParts parts_;
  std::shared_ptr<core::Session> session_;
  std::unique_ptr<ShellState> shellState_;
  std::unique_ptr<core::AppViewModel> viewModel_;
  std::optional<ServiceActivity> activity_;
  bool isChangingService_ = false;
  bool monitorStarted_ = false;
  std::optional<QPromise<void>> startupPromise_;
  QFuture<void> startupTask_;
};

}  // namespace ondara::app
