#pragma once
// The supervisor of the engine process, one per program: it reuses the engine it launched,
// adopts one of this product already serving the port, or launches one through the launch plan,
// waits for its health check, and reports when its own engine exits. It is the engine facade:
// every data operation goes to the current base URL. Destroying it leaves the engine running.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/api/engine_status.hpp"
#include "core/engine_client/sidecar_http_checking.hpp"
#include "core/engine_control/process_tools.hpp"
#include "core/engine_control/sidecar_forwarding.hpp"
#include "core/support/clock.hpp"

namespace ondara::core {

// How a child process ended.
enum class SidecarTerminationReason { exit, uncaughtSignal };

// Every wait of the process controller; tests shorten them.
struct SidecarProcessTimings {
  int healthAttempts = 80;
  std::chrono::milliseconds healthRetryDelay{250};
  // Checks for an ended process after SIGTERM, each after one interval.
  int terminateChecks = 20;
  std::chrono::milliseconds terminateCheckInterval{100};
  std::chrono::milliseconds directHealthTimeout{3000};
};

class SidecarProcessController final : public SidecarForwardingFacade {
 public:
  using Timings = SidecarProcessTimings;

  // Called on the main thread with (process id, reason, status) when the owned engine exits on
  // its own; never for an exit that stop or a terminate operation caused.
  using OwnedExitHandler =
      std::function<void(qint32 pid, SidecarTerminationReason reason, qint32 status)>;

  // Without a base URL the port comes from the settings. `cleanupFilter` narrows which
  // recognised engines the port clean-up and the stray sweep may kill (tests keep them to their
  // own engines); empty allows every recognised engine.
  SidecarProcessController(std::optional<QUrl> baseURL, std::optional<QString> repositoryRoot,
                           std::shared_ptr<SidecarHTTPChecking> httpClient, Timings timings = {},
                           Clock& clock = systemClock(),
                           process_tools::ProcessFilter cleanupFilter = {});
  // Releases what it holds; never signals the engine nor touches the pid file.
  ~SidecarProcessController() override;
  SidecarProcessController(const SidecarProcessController&) = delete;
  SidecarProcessController& operator=(const SidecarProcessController&) = delete;

  QUrl baseURL() const override;
  // Recomputes the base URL from the settings; touches nothing else.
  void reloadBaseURLFromSettings();

  // Reuse, adopt or launch; never throws.
  QCoro::Task<SidecarStartResult> start() override;
  QCoro::Task<void> stop() override;
  QCoro::Task<std::optional<ResidualSidecarInfo>> checkForResidualSidecar() override;
  QCoro::Task<void> terminateSidecarAsync();
  // Blocking: ends the owned engine's tree, else a recognised adopted or pid-file engine.
  void terminateTrackedSidecarSync();
  // Blocking: ends the owned engine's tree only.
  void terminateLaunchedProcessTreeSync();
  void removePIDFileSync();

  // The owned engine's process id while one is held.
  std::optional<qint32> ownedProcessID() const;
  std::optional<qint32> adoptedExternalPID() const;
  // The repository root given at construction or discovered once per program.
  std::optional<QString> resolveRepositoryRoot();

  // Set once by the owner right after construction; read without the lock.
  OwnedExitHandler onOwnedSidecarExit;

  // The lock-guarded fields, shared with the exit watcher of each launched child.
  struct State;

 protected:
  QUrl currentBaseURL() const override;

 private:
  QCoro::Task<SidecarStartResult> launchOwnedEngine();
  QCoro::Task<SidecarStartResult> waitForHealthyEngine();
  QCoro::Task<std::optional<HealthSnapshot>> fetchHealthDirectly();
  QCoro::Task<void> terminateOwnedAsync(qint32 pid);
  void renewHTTPSession();
  int currentPort() const;

  std::shared_ptr<State> state_;
  Timings timings_;
  Clock& clock_;
  process_tools::ProcessFilter cleanupFilter_;
};

}  // namespace ondara::core
