#pragma once
// A view model over a loopback fake engine, playing through the null output: the fake sidecar
// points at the engine, settings live in a temporary home.

#include <gtest/gtest.h>

#include <memory>

#include "support/core_home.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_sidecar.hpp"
#include "support/null_playback.hpp"

namespace ondara::app::test {

class FakeEnginePlaybackTest : public ::testing::Test {
 protected:
  // `forwardsToEngine`: the sidecar's calls go to the engine too.
  explicit FakeEnginePlaybackTest(bool forwardsToEngine = false)
      : defaults_(home_.file("config/settings.json")) {
    sidecar_ = std::make_shared<core::test::FakeSidecar>(playback_.clock);
    sidecar_->currentURL = engine_.baseURL();
    sidecar_->forwardsToEngine = forwardsToEngine;
    model_ = std::make_unique<core::AppViewModel>(
        sidecar_, core::AppSelectionPreferences(defaults_), playback_.environment(defaults_));
  }

  core::test::FakeEngine engine_;
  core::test::CoreHome home_;
  core::test::NullPlayback playback_;
  core::UserDefaults defaults_;
  std::shared_ptr<core::test::FakeSidecar> sidecar_;
  std::unique_ptr<core::AppViewModel> model_;
};

}  // namespace ondara::app::test
