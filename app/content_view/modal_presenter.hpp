#pragma once
// The one place where the main window presents its app-wide sheets: the alert, the model
// library, the voice library, the new-voice workflow, jobs and progress, and About. What is shown
// follows shared state only (the shell state's alert, the modal flags, the About flag); closing a
// sheet writes back into that state. Sheets are window-modal dialogs.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>

#include "app/content_view/missing_model_alert.hpp"
#include "app/content_view/view_model_reads.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/chrome.hpp"
#include "core/support/clock.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class GlobalModalPresenter final : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    core::AppViewModel* viewModel = nullptr;
    ShellState* shellState = nullptr;
    AboutOndaraController* aboutController = nullptr;
    // What the About sheet shows; the application's when absent.
    AppUpdateController* updateController = nullptr;
    // The root view's memory of a closed missing-model alert.
    MissingModelAlertPresenter* missingModelAlerts = nullptr;
    ViewModelActions actions;
    std::function<void()> applyPendingNewVoiceWorkflowPreparation;
    std::function<void(bool prefersSpeechLanguage)> openVoiceDesignWorkflow;
    std::function<void(bool prefersSpeechLanguage)> openVoiceCloneWorkflow;
    core::Clock* clock = &core::systemClock();
  };

  // The sheets open over `window`.
  GlobalModalPresenter(Parts parts, QWidget& window);
  ~GlobalModalPresenter() override;

  // The open sheets (null when closed); tests drive them.
  OndaraAppAlertSheet* alertSheet() const { return alert_; }
  QDialog* modelLibrarySheet() const { return modelLibrary_; }
  QDialog* voiceLibrarySheet() const { return voiceLibrary_; }
  QDialog* newVoiceWorkflowSheet() const { return newVoice_; }
  QDialog* jobsSheet() const { return jobs_; }
  QDialog* aboutSheet() const { return about_; }

  // The alert's primary action and its close control.
  void performPrimaryAction(const OndaraAppAlert& alert);
  void dismissAlert(const OndaraAppAlert& alert);
  void closeNewVoiceWorkflow();

 private:
  void syncAlert();
  void syncModelLibrary();
  void syncVoiceLibrary();
  void syncNewVoiceWorkflow();
  void syncJobs();
  void syncAbout();
  struct SheetSize {
    // Invalid: none beyond the content's own.
    QSize minimum;
    std::optional<QSize> fixed;
  };
  // A window-modal dialog holding `content`; `closedByUser` runs when the user closes it.
  QDialog* openSheet(QWidget* content, SheetSize size, std::function<void()> closedByUser);
  void closeSheet(QPointer<QDialog>& sheet);
  void rememberIfMissingModelAlert(const OndaraAppAlert& alert);
  void useLibraryVoiceInSpeech(const QString& voiceID);
  void useNewVoiceInSpeech(const QString& voiceID);

  Parts parts_;
  QWidget& window_;
  QPointer<OndaraAppAlertSheet> alert_;
  QPointer<QDialog> modelLibrary_;
  QPointer<QDialog> voiceLibrary_;
  QPointer<QDialog> newVoice_;
  QPointer<QDialog> jobs_;
  QPointer<QDialog> about_;
};

}  // namespace ondara::app
