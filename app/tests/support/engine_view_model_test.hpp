#pragma once
// A test over the real engine: a temporary home and checkout, settings in the home, a view model
// on a manual clock of its own and a second manual clock, told when to move, for the workspace.
// The engine is stopped after the deriving test's own members are gone.

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "support/core_home.hpp"
#include "support/engine_view_model.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"

namespace ondara::app::test {

class EngineViewModelTest : public ::testing::Test {
 protected:
  EngineViewModelTest() : checkout_(ONDARA_SIDECAR_BIN) {
    core::AppViewModelEnvironment environment;
    environment.clock = &vmClock_;
    core::test::EngineViewModel engine =
        core::test::makeEngineViewModel(home_, checkout_, defaults_, environment);
    controller_ = engine.controller;
    client_ = engine.client;
    vm_ = std::move(engine.model);
    clock_.setAutoAdvance(false);
  }
  ~EngineViewModelTest() override {
    if (vm_) core::test::runTask(vm_->stopSidecar(false));
  }

  bool start() { return core::test::startEngine(*vm_, *controller_, guards_); }

  static void until(const std::function<bool()>& done) {
    ASSERT_TRUE(QTest::qWaitFor(done, 60'000));
  }

  core::test::CoreHome home_;
  core::UserDefaults defaults_{home_.file("config/settings.json")};
  core::test::TempCheckout checkout_;
  core::ManualClock vmClock_;
  core::ManualClock clock_;
  core::SidecarProcessController* controller_ = nullptr;
  std::shared_ptr<core::URLSessionSidecarHTTPClient> client_;
  std::unique_ptr<core::AppViewModel> vm_;
  std::vector<std::unique_ptr<core::test::KillAtScopeEnd>> guards_;
};

}  // namespace ondara::app::test
