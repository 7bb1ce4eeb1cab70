/*
 * Decides whether a workspace lacks its model or runtime and keeps the matching alert in the shell
 * state. The facts functions read a status from the view model, missingModelAlert turns it into
 * text keys and an action, and the presenter raises, replaces or clears the result. Alerts are
 * compared by their presentation signature. The presenter remembers the signature and module of
 * the alert the user closed, and both presentIfNeeded and reconcile hold back an alert with that
 * signature until the memory is dropped.
 */
#include "app/content_view/missing_model_alert.hpp"

#include <QUuid>

#include "core/viewmodel/composition/app_view_model.hpp"

namespace ondara::app {
namespace {

// The task whose alert keys a workspace shows.
core::ModelLibraryTask alertTask(ProductShellModule module) {
  switch (module) {
    case ProductShellModule::speech:
    case ProductShellModule::voiceDesign:
    case ProductShellModule::voiceClone:
    case ProductShellModule::history:
    case ProductShellModule::models:
      return core::ModelLibraryTask::speech;
    case ProductShellModule::voiceSwap:
      return core::ModelLibraryTask::voiceSwap;
    default:
      return core::ModelLibraryTask::transcription;
  }
}

// The task handed to the alert's action. It differs from alertTask for modules such as
// voiceDesign, but missingModelAlert calls it only for speech, transcribe and voiceSwap, and for
// these three both functions agree.
core::ModelLibraryTask libraryTask(ProductShellModule module) {
  switch (module) {
    case ProductShellModule::speech:
      return core::ModelLibraryTask::speech;
    case ProductShellModule::voiceSwap:
      return core::ModelLibraryTask::voiceSwap;
    default:
      return core::ModelLibraryTask::transcription;
  }
}

// `status` with available read as nothing missing.
std::optional<core::ModelStatus> missing(core::ModelStatus status) {
  if (status == core::ModelStatus::available) return std::nullopt;
  return status;
}

// The runtime descriptor of the workspace's selected library entry.
std::optional<core::RuntimeManagementDescriptor> runtimeOf(
    const std::optional<core::ModelLibraryEntry>& entry) {
  if (!entry) return std::nullopt;
  return entry->runtimeManagement;
}

MissingModelFacts speechFacts(const core::AppViewModel& viewModel) {
  if (!viewModel.selectedModel()) return {};
  return {missing(viewModel.selectedSpeechModelEffectiveStatus()),
          runtimeOf(viewModel.selectedSpeechLibraryModel())};
}

MissingModelFacts transcriptionFacts(const core::AppViewModel& viewModel) {
  if (!viewModel.selectedTranscriptionModel()) return {};
  return {missing(viewModel.selectedTranscriptionModelEffectiveStatus()),
          runtimeOf(viewModel.selectedTranscriptionLibraryModel())};
}

// Tries the sources in order: a ready voice swap misses nothing, then the selected variant's
// status counts, then the conversion model's. If the variant is available although voice swap is
// not ready, missing() yields none and no alert follows.
MissingModelFacts voiceSwapFacts(const core::AppViewModel& viewModel) {
  if (viewModel.voiceSwapIsReady()) return {};
  const auto runtime = runtimeOf(viewModel.selectedVoiceSwapLibraryModel());
  if (const auto variant = viewModel.selectedVoiceSwapModelVariant()) {
    return {missing(variant->status), runtime};
  }
  if (const auto model = viewModel.voiceSwapConversionModel()) {
    return {missing(model->status), runtime};
  }
  // With neither a variant nor a model to ask, notInstalled is reported, so that the alert still
  // appears.
  return {core::ModelStatus::notInstalled, runtime};
}

}  // namespace

MissingModelAlertKeys missingModelAlertKeys(core::ModelStatus status, ProductShellModule module) {
  return missingModelAlertKeys(status, alertTask(module));
}

MissingModelFacts missingModelFacts(ProductShellModule module, const core::AppViewModel& viewModel,
                                    const std::function<bool(const QString&)>& installRunning) {
  MissingModelFacts facts;
  switch (module) {
    case ProductShellModule::speech:
      facts = speechFacts(viewModel);
      break;
    case ProductShellModule::transcribe:
      facts = transcriptionFacts(viewModel);
      break;
    case ProductShellModule::voiceSwap:
      facts = voiceSwapFacts(viewModel);
      break;
    default:
      return {};
  }
  // The callback is asked last, once a status that needs a runtime and a descriptor are both
  // present. The chain also keeps an empty callback from being called, which would throw
  // std::bad_function_call.
  facts.runtimeInstallRunning = facts.status && needsRuntime(*facts.status) &&
                                facts.runtimeManagement && installRunning &&
                                installRunning(facts.runtimeManagement->capabilityID);
  return facts;
}

std::optional<OndaraAppAlert> missingModelAlert(ProductShellModule module,
                                                const MissingModelFacts& facts) {
  if (module != ProductShellModule::speech && module != ProductShellModule::transcribe &&
      module != ProductShellModule::voiceSwap) {
    return std::nullopt;
  }
  if (!facts.status || facts.runtimeInstallRunning) return std::nullopt;
  const auto keys = missingModelAlertKeys(*facts.status, module);
  OndaraAppAlert alert;
  // Two alerts built from the same facts differ in id, and syncAlert in the modal presenter swaps
  // its sheet when the id changes. Setting an equal alert again would therefore rebuild the open
  // sheet.
  alert.id = QUuid::createUuid();
  alert.title = keys.title;
  alert.message = keys.message;
  alert.suggestion = keys.suggestion;
  alert.style = OndaraAppNotice::Style::warning;
  const auto task = libraryTask(module);
  // Installing in place needs all three conditions. A status that needs a runtime but comes
  // without a descriptor, for example, falls back to the library.
  if (needsRuntime(*facts.status) && facts.runtimeManagement &&
      facts.runtimeManagement->supportsInAppRuntimeInstall()) {
    alert.primaryAction =
        OndaraAppAlert::Action::installRuntime(facts.runtimeManagement->capabilityID, task);
  } else {
    alert.primaryAction = OndaraAppAlert::Action::openModelLibrary(task);
  }
  alert.isTransientErrorDriven = false;
  return alert;
}

bool isMissingModelAlert(const std::optional<OndaraAppAlert>& alert) {
  if (!alert || !alert->primaryAction) return false;
  const auto kind = alert->primaryAction->kind;
  return kind == OndaraAppAlert::Action::Kind::openModelLibrary ||
         kind == OndaraAppAlert::Action::Kind::installRuntime;
}

MissingModelAlertPresenter::MissingModelAlertPresenter(ShellState& shellState, Inputs inputs)
    : shellState_(shellState), inputs_(std::move(inputs)) {}

std::optional<OndaraAppAlert> MissingModelAlertPresenter::alertFor(
    ProductShellModule module) const {
  return missingModelAlert(
      module, missingModelFacts(module, inputs_.viewModel(), inputs_.runtimeInstallRunning));
}

// Takes the place of whatever other alert is active, unlike reconcile, which leaves an unrelated
// alert standing.
void MissingModelAlertPresenter::presentIfNeeded(ProductShellModule module) {
  if (!inputs_.viewModel().state().hasLoadedModelCatalog) return;
  if (shellState_.modal().showingModelLibrary()) return;
  const auto alert = alertFor(module);
  if (!alert) return;
  const QString signature = alert->presentationSignature();
  // An empty memory equals no signature, so nothing is held back before the first dismissal.
  if (dismissedSignature_ == signature) return;
  const auto& active = shellState_.activeAlert();
  if (active && active->presentationSignature() == signature) return;
  shellState_.setActiveAlert(alert);
}

void MissingModelAlertPresenter::reconcile() {
  if (!inputs_.welcomeDismissed() || !inputs_.viewModel().state().hasLoadedModelCatalog ||
      shellState_.modal().showingModelLibrary()) {
    return;
  }
  const bool showing = isMissingModelAlert(shellState_.activeAlert());
  const auto current = alertFor(shellState_.selectedModule());
  const std::optional<QString> signature =
      current ? std::optional<QString>(current->presentationSignature()) : std::nullopt;
  // The memory lasts only while the same alert would still be due. If A was closed and is still
  // current, it stays closed; once A's cause is gone the memory goes too, and a later A is raised
  // again. After this line dismissedSignature_ is either empty or equal to signature.
  if (!signature || !dismissedSignature_ || *dismissedSignature_ != *signature) forgetDismissal();
  if (showing) {
    if (!current) {
      shellState_.clearAlert();
    } else if (signature != dismissedSignature_ &&
               shellState_.activeAlert()->presentationSignature() != *signature) {
      shellState_.setActiveAlert(current);
    }
    return;
  }
  if (current && signature != dismissedSignature_ && !shellState_.activeAlert()) {
    shellState_.setActiveAlert(current);
  }
}

void MissingModelAlertPresenter::selectedModuleChanged(ProductShellModule module) {
  // Forgetting comes first, or presentIfNeeded would still hold back an alert matching the old
  // signature. Selecting the same module again keeps the memory.
  if (dismissedModule_ && *dismissedModule_ != module) forgetDismissal();
  presentIfNeeded(module);
}

void MissingModelAlertPresenter::rememberDismissal(const OndaraAppAlert& alert,
                                                   ProductShellModule module) {
  dismissedSignature_ = alert.presentationSignature();
  dismissedModule_ = module;
}

void MissingModelAlertPresenter::forgetDismissal() {
  dismissedSignature_.reset();
  dismissedModule_.reset();
}

}  // namespace ondara::app
