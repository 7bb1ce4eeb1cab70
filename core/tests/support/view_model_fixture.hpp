#pragma once
// A view model over a FakeSidecar on a manual clock, with its settings in a temporary home.

#include <gtest/gtest.h>

#include <memory>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/fake_sidecar.hpp"

namespace ondara::core::test {

class FakeSidecarViewModelTest : public ::testing::Test {
 protected:
  FakeSidecarViewModelTest() : defaults_(home_.file("config/settings.json")) {
    AppViewModelEnvironment environment;
    environment.clock = &clock_;
    environment.defaults = &defaults_;
    sidecar_ = std::make_shared<FakeSidecar>(clock_);
    model_ =
        std::make_unique<AppViewModel>(sidecar_, AppSelectionPreferences(defaults_), environment);
  }

  CoreHome home_;
  ManualClock clock_;
  UserDefaults defaults_;
  std::shared_ptr<FakeSidecar> sidecar_;
  std::unique_ptr<AppViewModel> model_;
};

}  // namespace ondara::core::test
