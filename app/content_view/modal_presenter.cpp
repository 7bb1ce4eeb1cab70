/*
 * Keeps at most one current dialog per app-wide sheet over the window, in step with shared state.
 * Each sync method compares a flag or the active alert with its QPointer and opens or closes the
 * dialog to match; it runs on the state's change signals and once from the constructor. Controls
 * inside a sheet write to that state instead of closing the dialog themselves, and the resulting
 * signal brings the sync method that calls closeSheet. The sheets' callbacks reach into the shell
 * state and view model, so both must outlive them.
 */
#include "app/content_view/modal_presenter.hpp"

#include <QTimer>
#include <QVBoxLayout>

#include "app/settings/about_sheet.hpp"
#include "app/settings/open_source_licenses_sheet.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/workspaces/overlays.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;

// The alert's model library, 150 ms after the alert went. The wait is not the presenter's: the
// presenter is rebuilt with the window's content (a new interface language), the shell's modal
// state lives on and still opens the library.
QCoro::Task<void> presentModelLibraryLater(core::Clock& clock,
                                           QPointer<ModalPresentationState> modal,
                                           std::optional<core::ModelLibraryTask> task) {
  // The modal state may be destroyed during the wait, so the pointer is tested only after it.
  // clock is a plain reference and must outlive the wait.
  co_await clock.sleep(150ms);
  if (modal) modal->presentModelLibrary(std::nullopt, task);
}

}  // namespace

GlobalModalPresenter::GlobalModalPresenter(Parts parts, QWidget& window)
    : QObject(&window), parts_(std::move(parts)), window_(window) {
  auto& modal = parts_.shellState->modal();
  connect(parts_.shellState, &ShellState::activeAlertChanged, this, [this] { syncAlert(); });
  connect(&modal, &ModalPresentationState::showingModelLibraryChanged, this,
          [this] { syncModelLibrary(); });
  // Another task for the open library: its list follows at once.
  connect(&modal, &ModalPresentationState::modelLibraryFocusedTaskChanged, this, [this] {
    auto& modal = parts_.shellState->modal();
    // With the library closed nothing is lost: syncModelLibrary reads the focused task when it
    // builds the overlay.
    if (!modelLibrary_ || !modal.showingModelLibrary()) return;
    if (auto* library = modelLibrary_->findChild<ModelLibraryOverlay*>())
      library->setFocusedTask(modal.modelLibraryFocusedTask());
  });
  connect(&modal, &ModalPresentationState::showingVoiceLibraryChanged, this,
          [this] { syncVoiceLibrary(); });
  connect(&modal, &ModalPresentationState::showingNewVoiceWorkflowChanged, this,
          [this] { syncNewVoiceWorkflow(); });
  connect(&modal, &ModalPresentationState::activeNewVoiceWorkflowChanged, this,
          [this] { syncNewVoiceWorkflow(); });
  connect(&modal, &ModalPresentationState::showingJobsAndProgressChanged, this,
          [this] { syncJobs(); });
  connect(parts_.aboutController, &AboutOndaraController::isPresentedChanged, this,
          [this] { syncAbout(); });
  // The signals report changes only, so one pass over the current state opens what was already
  // asked for, such as a library left open when the window's content is rebuilt.
  syncAlert();
  syncModelLibrary();
  syncVoiceLibrary();
  syncNewVoiceWorkflow();
  syncJobs();
  syncAbout();
}

// Deletes the open sheets at once, because their callbacks capture this presenter. Disconnecting
// first keeps a finished handler from running here and lowering the shared flags, so a presenter
// built later can reopen the same sheets.
GlobalModalPresenter::~GlobalModalPresenter() {
  for (auto* sheet : {static_cast<QDialog*>(alert_.data()), modelLibrary_.data(),
                      voiceLibrary_.data(), newVoice_.data(), jobs_.data(), about_.data()}) {
    if (sheet) {
      sheet->disconnect(this);
      delete sheet;
    }
  }
}

QDialog* GlobalModalPresenter::openSheet(QWidget* content, SheetSize size,
                                         std::function<void()> closedByUser) {
  QDialog* sheet = makeSheetDialog(&window_, content);
  // A fixed size wins over a minimum. QSize(640, 0) counts as valid and is applied, whereas a
  // default QSize() is -1 by -1 and is skipped.
  if (size.fixed) {
    sheet->setFixedSize(*size.fixed);
  } else if (size.minimum.isValid()) {
    // A zero side is left to the content's own minimum.
    sheet->setMinimumSize(size.minimum);
  }
  connect(sheet, &QDialog::finished, this, [closedByUser = std::move(closedByUser)] {
    if (closedByUser) closedByUser();
  });
  sheet->open();
  return sheet;
}

// Order matters: cutting the connections first keeps hide() from reaching the closedByUser
// handler. Deletion is deferred since the call can come from inside the sheet's own signal, and
// the pointer is emptied by hand because until the deletion it would make the sync methods take
// the sheet for open.
void GlobalModalPresenter::closeSheet(QPointer<QDialog>& sheet) {
  if (!sheet) return;
  sheet->disconnect(this);
  sheet->hide();
  sheet->deleteLater();
  sheet = nullptr;
}

void GlobalModalPresenter::syncAlert() {
  const auto& alert = parts_.shellState->activeAlert();
  if (alert_ && alert && alert_->alert().id == alert->id) return;
  if (alert_) {
    // A sheet replaced by another alert goes without its dismissal: that handler would clear the
    // alert that replaces it.
    alert_->disconnect(this);
    alert_->hide();
    alert_->deleteLater();
    alert_ = nullptr;
  }
  if (!alert) return;
  // The callbacks need their own copy, since clearAlert empties the state that alert refers to.
  const OndaraAppAlert shown = *alert;
  alert_ = new OndaraAppAlertSheet(
      shown, [this, shown] { performPrimaryAction(shown); }, [this, shown] { dismissAlert(shown); },
      &window_);
  alert_->setWindowModality(Qt::WindowModal);
  connect(alert_, &QDialog::finished, this,
          [this] { parts_.shellState->handleAlertSheetDismissed(); });
  alert_->open();
}

void GlobalModalPresenter::rememberIfMissingModelAlert(const OndaraAppAlert& alert) {
  if (!isMissingModelAlert(alert) || !parts_.missingModelAlerts) return;
  parts_.missingModelAlerts->rememberDismissal(alert, parts_.shellState->selectedModule());
}

void GlobalModalPresenter::performPrimaryAction(const OndaraAppAlert& alert) {
  // Remembered before clearAlert, so that a reconcile after the clearing finds the signature and
  // does not raise the same alert again.
  rememberIfMissingModelAlert(alert);
  parts_.viewModel->clearTransientError();
  // When called from the sheet, alert refers to the copy in the sheet's own callback. syncAlert
  // only schedules that sheet's deletion, so the reference still holds for the action below.
  parts_.shellState->clearAlert();
  if (!alert.primaryAction) return;
  const auto& action = *alert.primaryAction;
  switch (action.kind) {
    case OndaraAppAlert::Action::Kind::openModelLibrary:
      releaseTask(
          presentModelLibraryLater(*parts_.clock, &parts_.shellState->modal(), action.task));
      break;
    case OndaraAppAlert::Action::Kind::installRuntime:
      startActionDetached(parts_.actions.installRuntimeCapability, action.capabilityID);
      break;
    case OndaraAppAlert::Action::Kind::openTextAISettings:
      parts_.shellState->setSelectedSettingsSection(OndaraSettingsSection::llm);
      parts_.shellState->setSelectedModule(ProductShellModule::settings);
      parts_.shellState->commitModuleSelection();
      break;
    case OndaraAppAlert::Action::Kind::openLogs:
      if (parts_.actions.openDiagnosticsLogs) parts_.actions.openDiagnosticsLogs();
      break;
  }
}

void GlobalModalPresenter::dismissAlert(const OndaraAppAlert& alert) {
  rememberIfMissingModelAlert(alert);
  parts_.shellState->clearAlert();
}

void GlobalModalPresenter::syncModelLibrary() {
  auto& modal = parts_.shellState->modal();
  if (!modal.showingModelLibrary()) return closeSheet(modelLibrary_);
  // An open library is kept as it is: the initial entry is read at creation only, while a new
  // focused task arrives through the constructor's connection.
  if (modelLibrary_) return;
  auto* content = new ModelLibraryOverlay(
      *parts_.viewModel, [&modal] { modal.dismissModelLibrary(); },
      modal.modelLibraryInitialEntryID(), modal.modelLibraryFocusedTask());
  // When the user closes the dialog, the handler only lowers the flag; the change signal then
  // comes back here, and closeSheet disposes of the finished dialog.
  modelLibrary_ = openSheet(content, {QSize(560, 600), std::nullopt},
                            [&modal] { modal.setShowingModelLibrary(false); });
}

void GlobalModalPresenter::syncVoiceLibrary() {
  auto& modal = parts_.shellState->modal();
  if (!modal.showingVoiceLibrary()) return closeSheet(voiceLibrary_);
  if (voiceLibrary_) return;
  VoiceLibraryOverlay::Actions actions;
  actions.close = [&modal] { modal.dismissVoiceLibrary(); };
  actions.useVoiceInSpeech = [this](const QString& id, bool) { useLibraryVoiceInSpeech(id); };
  actions.openVoiceDesign = [this, &modal] {
    modal.dismissVoiceLibrary();
    if (parts_.openVoiceDesignWorkflow) parts_.openVoiceDesignWorkflow(true);
  };
  actions.openVoiceClone = [this, &modal] {
    modal.dismissVoiceLibrary();
    if (parts_.openVoiceCloneWorkflow) parts_.openVoiceCloneWorkflow(true);
  };
  actions.selectVoiceForSpeechRole = [this, &modal](const QString& id) {
    // Read before the dismissal, which forgets the waiting speaker. Without a speaker the choice
    // has no effect beyond closing the library.
    if (const auto speaker = modal.voiceLibrarySpeechRoleSpeakerID()) {
      parts_.actions.setSpeechScriptSpeakerVoiceAsset(*speaker, id);
    }
    modal.dismissVoiceLibrary();
  };
  actions.selectVoiceForConversion = [this, &modal](const QString& id) {
    modal.dismissVoiceLibrary();
    parts_.actions.selectVoiceSwapVoiceAsset(id);
  };
  // The embedded page's empty-state button "download or install" reaches the shell's model library
  // through this action.
  actions.openModelLibrary = [&modal] { modal.presentModelLibrary(); };
  auto* content = new VoiceLibraryOverlay(
      modal.voiceLibraryEntryContext(), *parts_.viewModel, std::move(actions), nullptr,
      VoiceScreenEnvironment{&core::systemClock(), &parts_.viewModel->defaults()});
  // Esc or the window's close forgets the waiting speaker too, as the dismiss control does.
  voiceLibrary_ = openSheet(content, {QSize(), QSize(1100, 780)},
                            [&modal] { modal.dismissVoiceLibrary(); });
}

void GlobalModalPresenter::useLibraryVoiceInSpeech(const QString& voiceID) {
  parts_.shellState->modal().dismissVoiceLibrary();
  parts_.shellState->setSelectedModule(ProductShellModule::speech);
  parts_.shellState->commitModuleSelection();
  startActionDetached(parts_.actions.useVoiceAssetInSpeechAutomatically, voiceID);
}

void GlobalModalPresenter::useNewVoiceInSpeech(const QString& voiceID) {
  closeNewVoiceWorkflow();
  parts_.shellState->setSelectedModule(ProductShellModule::speech);
  parts_.shellState->commitModuleSelection();
  startActionDetached(parts_.actions.useVoiceAssetInSpeechAutomatically, voiceID);
}

// Also serves as the handler of a user's close. Lowering the flag lets syncNewVoiceWorkflow close
// the sheet and forget the workflow; the explicit reset covers the case without an open sheet,
// where that method returns early.
void GlobalModalPresenter::closeNewVoiceWorkflow() {
  auto& modal = parts_.shellState->modal();
  modal.dismissNewVoiceWorkflow();
  modal.setActiveNewVoiceWorkflow(std::nullopt);
  startActionDetached(parts_.actions.stopVoiceCloneRecording);
}

// Needs both the flag and a workflow, which arrive as separate signals in either order. With the
// flag up and no workflow nothing opens; when the workflow follows, the second call opens the
// sheet.
void GlobalModalPresenter::syncNewVoiceWorkflow() {
  auto& modal = parts_.shellState->modal();
  const auto workflow = modal.activeNewVoiceWorkflow();
  if (!modal.showingNewVoiceWorkflow() || !workflow) {
    // With no sheet open nothing is reset: if the workflow is set before the flag, clearing it
    // here would lose the workflow about to open.
    if (!newVoice_) return;
    // closeSheet empties newVoice_, so the signal caused by the reset below re-enters this method
    // and ends at the check above.
    closeSheet(newVoice_);
    // The content went away: a closed workflow is forgotten, an open one stays.
    if (!modal.showingNewVoiceWorkflow()) modal.setActiveNewVoiceWorkflow(std::nullopt);
    return;
  }
  // An open sheet keeps the workflow it was built with, even if another one becomes active.
  if (newVoice_) return;
  NewVoiceWorkflowOverlay::Actions actions;
  actions.close = [this] { closeNewVoiceWorkflow(); };
  actions.openModelLibrary = [this, &modal] {
    closeNewVoiceWorkflow();
    modal.presentModelLibrary(std::nullopt, std::nullopt);
  };
  actions.openJobsAndProgress = [this, &modal] {
    closeNewVoiceWorkflow();
    modal.presentJobsAndProgress();
  };
  actions.useVoiceInSpeech = [this](const QString& id, bool) { useNewVoiceInSpeech(id); };
  auto* content = new NewVoiceWorkflowOverlay(*workflow, *parts_.viewModel, std::move(actions));
  newVoice_ = openSheet(content, {QSize(), QSize(1180, 790)}, [this] { closeNewVoiceWorkflow(); });
  // Applied on the next turn of the event loop, once the content is shown.
  QTimer::singleShot(0, this, [this] {
    if (parts_.applyPendingNewVoiceWorkflowPreparation) {
      parts_.applyPendingNewVoiceWorkflowPreparation();
    }
  });
}

void GlobalModalPresenter::syncJobs() {
  auto& modal = parts_.shellState->modal();
  if (!modal.showingJobsAndProgress()) return closeSheet(jobs_);
  if (jobs_) return;
  auto close = [&modal] {
    // Serves both the overlay's close control and the dialog's own closing; the check makes a
    // repeated call do nothing.
    if (modal.showingJobsAndProgress()) modal.setShowingJobsAndProgress(false);
  };
  // Sized by the overlay itself.
  jobs_ = openSheet(new JobsAndProgressOverlay(*parts_.viewModel, close), {}, close);
}

void GlobalModalPresenter::syncAbout() {
  auto* about = parts_.aboutController;
  if (!about->isPresented()) return closeSheet(about_);
  if (about_) return;
  auto close = [about] { about->setPresented(false); };
  AboutOndaraSheet::Inputs inputs;
  inputs.viewModel = parts_.viewModel;
  inputs.updateController =
      parts_.updateController ? parts_.updateController : &AppUpdateController::shared();
  inputs.shellState = parts_.shellState;
  inputs.close = close;
  inputs.makeOpenSourceLicensesSheet = [](std::function<void()> closeLicenses) -> QWidget* {
    return new OpenSourceLicensesSheet(std::move(closeLicenses), nullptr);
  };
  // The resize that follows takes the larger of the dialog's height and its hint: a height of 480
  // against a hint of 700 gives 680 by 700.
  about_ = openSheet(new AboutOndaraSheet(std::move(inputs)), {QSize(640, 0), std::nullopt}, close);
  // It opens 680 wide and may be narrowed to 640.
  about_->resize(680, std::max(about_->height(), about_->sizeHint().height()));
}

}  // namespace ondara::app
