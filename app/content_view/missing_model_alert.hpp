#pragma once
// The alert that leads to the fix when the selected workspace lacks its model, its runtime or a
// dependency: what it says per workspace and status, when it is raised, how it follows the
// display state and how a closed alert is remembered.

#include <QString>
#include <functional>
#include <optional>

#include "app/content_view/view_model_reads.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/labels.hpp"

namespace ondara::app {

// The three text keys of the workspace's task: "alert.<kind>.<task>.title", ".message",
// ".suggestion".
MissingModelAlertKeys missingModelAlertKeys(core::ModelStatus status, ProductShellModule module);

// What the alert of one workspace is decided from.
struct MissingModelFacts {
  // The missing status; none when nothing is missing (or no model is selected).
  std::optional<core::ModelStatus> status;
  // The runtime descriptor of the workspace's selected library entry.
  std::optional<core::RuntimeManagementDescriptor> runtimeManagement;
  // A runtime install of that descriptor's capability is queued, running or paused.
  bool runtimeInstallRunning = false;
};

// The facts of `module` as the view model reads them; only speech, transcribe and voiceSwap can
// miss anything.
MissingModelFacts missingModelFacts(ProductShellModule module, const core::AppViewModel& viewModel,
                                    const std::function<bool(const QString&)>& installRunning);

// The alert for `module` with `facts`, or none.
std::optional<OndaraAppAlert> missingModelAlert(ProductShellModule module,
                                                const MissingModelFacts& facts);

// Whether `alert` is a missing-model alert (its action opens the library or installs a runtime).
bool isMissingModelAlert(const std::optional<OndaraAppAlert>& alert);

// The root view's part of the alert: it raises and reconciles the alert and keeps the memory of
// the one the user closed.
class MissingModelAlertPresenter {
 public:
  struct Inputs {
    std::function<const core::AppViewModel&()> viewModel;
    std::function<bool()> welcomeDismissed;
    std::function<bool(const QString&)> runtimeInstallRunning;
  };

  MissingModelAlertPresenter(ShellState& shellState, Inputs inputs);

  std::optional<OndaraAppAlert> alertFor(ProductShellModule module) const;
  // Raises the alert of `module` (navigation, the welcome going away).
  void presentIfNeeded(ProductShellModule module);
  // Brings the alert in line with a new display state.
  void reconcile();
  // A change of the selected module: forgets the closed alert of another workspace, then raises.
  void selectedModuleChanged(ProductShellModule module);
  // The user closed a missing-model alert (by either control) while `module` was selected.
  void rememberDismissal(const OndaraAppAlert& alert, ProductShellModule module);

  const std::optional<QString>& dismissedSignature() const { return dismissedSignature_; }
  const std::optional<ProductShellModule>& dismissedModule() const { return dismissedModule_; }

 private:
  void forgetDismissal();

  ShellState& shellState_;
  Inputs inputs_;
  std::optional<QString> dismissedSignature_;
  std::optional<ProductShellModule> dismissedModule_;
};

}  // namespace ondara::app
