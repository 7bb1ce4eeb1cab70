/*
 * Assembles the parts for a controller over either the real engine or a scripted one, and looks
 * after the engine processes such controllers launch. Both kinds of parts point at this object's
 * settings and monitor clock, so the runtime must outlive the controllers built from them. For the
 * real engine, the parts come first, then the controller, then waitUntilEngineRuns and
 * killLaunchedEngineAtEnd.
 */
#include "support/shell_runtime.hpp"

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "support/engine_port.hpp"
#include "support/engine_view_model.hpp"
#include "support/run_task.hpp"

namespace ondara::app::test {

ShellRuntime::ShellRuntime() : defaults_(home_.file("config/settings.json")) {
  monitorClock_.setAutoAdvance(false);
}

ShellRuntime::~ShellRuntime() = default;

ResidentAppControllerParts ShellRuntime::realEngineParts() {
  // The checkout is made on the first call and reused, while each call claims a port of its own.
  if (!checkout_) checkout_ = std::make_unique<core::test::TempCheckout>(ONDARA_SIDECAR_BIN);
  ResidentAppControllerParts parts;
  parts.baseURL = core::SharedConstants::sidecarBaseURL(core::test::claimEnginePort());
  parts.repositoryRoot = checkout_->root();
  // Engines the test did not launch are never signalled.
  parts.cleanupFilter = [](pid_t) { return false; };
  parts.environment.defaults = &defaults_;
  parts.environment.bundle = {home_.file("bundle"), home_.file("bundle/Sidecar/payload"),
                              core::AppDistributionChannel::website};
  parts.monitorClock = &monitorClock_;
  parts.checkpointPath = checkpointPath();
  return parts;
}

ResidentAppControllerParts ShellRuntime::fakeParts(
    std::shared_ptr<core::test::FakeSidecar> sidecar) {
  ResidentAppControllerParts parts;
  parts.sidecar = std::move(sidecar);
  parts.environment.clock = &fakeClock_;
  parts.environment.defaults = &defaults_;
  parts.environment.bundle = {home_.file("bundle"), home_.file("bundle/Sidecar/payload"),
                              core::AppDistributionChannel::website};
  parts.monitorClock = &monitorClock_;
  parts.checkpointPath = checkpointPath();
  return parts;
}

bool ShellRuntime::waitUntilEngineRuns(ResidentAppController& controller,
                                       std::chrono::milliseconds limit) {
  core::AppViewModel& model = controller.viewModel();
  const auto runs = [&] { return model.state().phase == core::SidecarPhase::running; };
  // The unavailable phase alone does not lead to a new start. Any other failure waits out the
  // limit and is answered with false.
  const auto couldNotListen = [&] {
    return model.state().phase == core::SidecarPhase::unavailable &&
           core::test::engineCouldNotListen(model.state().baseURL.port());
  };
  // Each of up to three attempts has the full limit, so 60 seconds can add up to about 180.
  for (int attempt = 1;; ++attempt) {
    core::test::spinUntil([&] { return runs() || couldNotListen(); }, limit);
    if (runs() || attempt == 3 || !couldNotListen()) return runs();
    // The controller takes a new port from the settings; the start alone is made again.
    auto* process = dynamic_cast<core::SidecarProcessController*>(model.sidecar().get());
    // Only a sidecar that runs a process can be started again on another port.
    if (!process) return false;
    core::test::startAgainOnAClaimedPort(model, *process);
  }
}

std::optional<qint32> ShellRuntime::launchedEngine(ResidentAppController& controller) {
  auto* process =
      dynamic_cast<core::SidecarProcessController*>(controller.viewModel().sidecar().get());
  return process ? process->ownedProcessID() : std::nullopt;
}

void ShellRuntime::killLaunchedEngineAtEnd(ResidentAppController& controller) {
  // The guard keeps the process id held at this moment, so call this once the engine is launched;
  // one started later needs another call. The guards are the last member and so are destroyed
  // first, before the checkout and the home.
  if (std::optional<qint32> pid = launchedEngine(controller)) {
    guards_.push_back(std::make_unique<core::test::KillAtScopeEnd>(*pid));
  }
}

}  // namespace ondara::app::test
