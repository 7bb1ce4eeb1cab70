#pragma once
// The parts of a root view over a UI fixture: its view model, a start-up that starts the
// fixture's scripted engine, its clock and the view model's actions.

#include "app/content_view/content_view.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app::test {

inline ContentViewParts scriptedWorkbenchParts(UiFixture& fixture, ShellState& shell,
                                               AboutOndaraController& about,
                                               AppUpdateController& updates,
                                               bool launchedInBackground = true) {
  ContentViewParts parts;
  parts.viewModel = &fixture.viewModel();
  parts.shellState = &shell;
  parts.runStartupIfNeeded = [&fixture] { return fixture.viewModel().startSidecar(); };
  parts.clock = &fixture.clock();
  parts.launchedInBackground = launchedInBackground;
  parts.actions = ViewModelActions::of(fixture.viewModel());
  parts.aboutController = &about;
  parts.updateController = &updates;
  return parts;
}

}  // namespace ondara::app::test
