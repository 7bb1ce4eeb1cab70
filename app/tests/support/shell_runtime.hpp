#pragma once
// Runtime controllers for shell tests: one that launches the real engine from a temporary
// checkout on a claimed loopback port (claimEnginePort), and one over a scripted facade whose
// engine address is a stub server. Settings and folders live in the test's CoreHome; engines a
// controller launched are killed at the end.

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/lifecycle/resident_controller.hpp"
#include "core/settings/settings.hpp"
#include "core/support/clock.hpp"
#include "support/core_home.hpp"
#include "support/fake_sidecar.hpp"
#include "support/process_control_support.hpp"

namespace ondara::app::test {

class ShellRuntime {
 public:
  ShellRuntime();
  ~ShellRuntime();
  ShellRuntime(const ShellRuntime&) = delete;
  ShellRuntime& operator=(const ShellRuntime&) = delete;

  core::test::CoreHome& home() { return home_; }
  core::UserDefaults& defaults() { return defaults_; }
  // The activity monitor's clock: it only moves when a test advances it.
  core::ManualClock& monitorClock() { return monitorClock_; }
  QString checkpointPath() const { return home_.file("recovery/local.ondara.dev/workspace.json"); }

  // Parts for the real engine (a claimed port; the launched engine is the controller's own).
  ResidentAppControllerParts realEngineParts();
  // Waits up to `limit` until the engine that the start-up of `controller` (built from
  // realEngineParts) launches runs. A start that failed because the engine could not listen on
  // its port (another process had bound it first) is made again on a fresh port, twice at most.
  // Answers whether the engine runs.
  static bool waitUntilEngineRuns(ResidentAppController& controller,
                                  std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Parts over `sidecar`, whose view-model clock auto-advances.
  ResidentAppControllerParts fakeParts(std::shared_ptr<core::test::FakeSidecar> sidecar);

  // Kills the engine `controller` launched at the end of the test.
  void killLaunchedEngineAtEnd(ResidentAppController& controller);
  // The process id of the engine `controller` launched and still holds.
  static std::optional<qint32> launchedEngine(ResidentAppController& controller);

  core::ManualClock& fakeClock() { return fakeClock_; }

 private:
  core::test::CoreHome home_;
  core::UserDefaults defaults_;
  core::ManualClock monitorClock_;
  core::ManualClock fakeClock_;
  std::unique_ptr<core::test::TempCheckout> checkout_;
  std::vector<std::unique_ptr<core::test::KillAtScopeEnd>> guards_;
};

}  // namespace ondara::app::test
