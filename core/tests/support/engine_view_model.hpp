#pragma once
// A view model over the real engine: its own process controller launches the engine binary
// from a temporary checkout on a claimed loopback port (claimEnginePort), with the engine's
// folders in the test's home.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/process_control_support.hpp"

namespace ondara::core::test {

struct EngineViewModel {
  SidecarProcessController* controller = nullptr;
  std::unique_ptr<AppViewModel> model;
  // The controller's engine client (its session takes a request observer).
  std::shared_ptr<URLSessionSidecarHTTPClient> client;
};

// `environment` gets `defaults` and the home's bundle folders; its other parts are the
// caller's (a manual clock whose sleeps pass at once lets job waits poll without waiting).
EngineViewModel makeEngineViewModel(const CoreHome& home, const TempCheckout& checkout,
                                    UserDefaults& defaults, AppViewModelEnvironment environment);

// Writes stand-in snapshots of every catalogue model into the model cache, as the run command
// provisions them.
::testing::AssertionResult provisionStandIns();

// Starts the engine through `model` once more, on a newly claimed port written to the settings
// (for a start whose engine could not listen on its port).
void startAgainOnAClaimedPort(AppViewModel& model, SidecarProcessController& controller);

// Starts the engine through `model` and loads the catalogue; the process `controller` launched is
// killed when `guards` ends. A start whose engine could not listen on its port is made again on a
// fresh one.
::testing::AssertionResult startEngine(AppViewModel& model, SidecarProcessController& controller,
                                       std::vector<std::unique_ptr<KillAtScopeEnd>>& guards);

// "Harbour Keeper", a voice cloned in the running engine from a reference spoken into
// <mediaFolder>/reference.wav, then the engine's voices applied to `model`.
VoiceAsset saveSpokenVoiceClone(AppViewModel& model, const QString& mediaFolder);

}  // namespace ondara::core::test
