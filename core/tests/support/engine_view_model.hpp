#pragma once
// The view model over the real engine for core tests: a process controller that launches the
// engine binary from a checkout on a free loopback port, with its folders and model cache in the
// test's CoreHome and a manual clock whose sleeps pass at once (job waits poll without waiting
// real time).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/viewmodel/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/fake_engine.hpp"
#include "support/process_control_support.hpp"

namespace ondara::core::test {

class EngineViewModel {
 public:
  // `audioOutput`, when given, is the shared player's output.
  explicit EngineViewModel(CoreHome& home, AudioOutput* audioOutput = nullptr);
  // Waits for `idle` (when set), then stops the engine.
  ~EngineViewModel();
  EngineViewModel(const EngineViewModel&) = delete;
  EngineViewModel& operator=(const EngineViewModel&) = delete;

  AppViewModel& model() { return *model_; }
  SidecarProcessController& controller() { return *controller_; }
  ManualClock& clock() { return clock_; }
  UserDefaults& defaults() { return defaults_; }

  // Gives every catalogue model a stand-in snapshot (the provisioning tool beside the engine);
  // true when the tool ran and succeeded.
  static bool provisionStandIns();
  // Starts the engine, guards its process and loads the catalogue; true when all of it worked.
  bool start();
  // Kills the engine process the controller launched, if any, at the end (after a restart too).
  void guardOwnedProcess();

  // What the view model must reach before the engine stops at the end.
  std::function<bool()> idle;

 private:
  UserDefaults defaults_;
  TempCheckout checkout_;
  ManualClock clock_;
  SidecarProcessController* controller_ = nullptr;
  std::unique_ptr<AppViewModel> model_;
  std::vector<std::unique_ptr<KillAtScopeEnd>> guards_;
};

}  // namespace ondara::core::test
