#pragma once
// The Hermes speech-provider plug-in on the Agent API screen: the card with its install button,
// and the flow behind it. Opening prepares a draft from the choices remembered after the last
// successful install and the current selections; the sheet's Install closes the sheet and runs
// the installer script on a worker thread; only a successful run stores the seven choices.

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

#include "app/agent_api_chrome/agent_api_widgets.hpp"
#include "app/agent_api_status_view/service_panels.hpp"
#include "core/agent/hermes_provider_installer.hpp"
#include "core/api/model_catalog.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

class QDialog;
class QLabel;

namespace ondara::core {
class AppViewModel;
class ModelLibraryWorkspaceModel;
class SpeechWorkspaceModel;
class TranscriptionWorkspaceModel;
class UserDefaults;
}  // namespace ondara::core

namespace ondara::app {

class ModalPresentationState;
class HermesProviderInstallSheet;

// One run of the installer script: where it lies, the engine's address as it is, the choices.
struct HermesInstallRequest {
  QString scriptPath;
  QString baseURL;
  std::optional<QString> ttsModelID;
  std::optional<QString> ttsVariantRef;
  std::optional<QString> language;
  std::optional<QString> sttModelID;
  std::optional<QString> sttVariantRef;
  std::optional<QString> sttLanguage;
  std::optional<QString> voiceValue;
  // Stops the wait for the script (which runs on by itself) when the application quits or the
  // controller goes while it runs.
  std::shared_ptr<core::hermes_provider::InstallDetachment> detachment;
};

// Runs the script on a worker thread: its output on success; throws HermesProviderInstallError
// or the start failure.
using HermesScriptRunner = std::function<QString(const HermesInstallRequest&)>;
// runHermesProviderInstaller with the process environment.
HermesScriptRunner systemHermesScriptRunner();

struct HermesInstallInputs {
  AgentAPINoticePresenter showNotice;
  // The script's path; empty: the packaged one under share/ondara, when present.
  std::function<std::optional<QString>()> locateScript;
  // Empty: systemHermesScriptRunner().
  HermesScriptRunner runner;
  // Where the choices are remembered; null: the standard user defaults.
  core::UserDefaults* defaults = nullptr;
};

class HermesProviderInstallController final : public QObject {
  Q_OBJECT

 public:
  HermesProviderInstallController(core::AppViewModel& viewModel, HermesInstallInputs inputs,
                                  QObject* parent = nullptr);
  ~HermesProviderInstallController() override;

  bool isInstalling() const { return installing_; }
  bool isShowingSheet() const { return showingSheet_; }
  core::HermesProviderInstallDraft& draft() { return draft_; }
  core::AppViewModel& viewModel() const { return viewModel_; }

  QList<core::TTSModelOption> speechModelOptions() const;
  QList<core::ModelLibraryEntry> transcriptionModelOptions() const;
  core::HermesProviderInstallDraft defaultDraft() const;

  // Does nothing while an install runs; otherwise a fresh draft and the sheet.
  void openSheet();
  void closeSheet();
  // The sheet's Install.
  void install();

  static QString successMessage(const QString& output);
  static QString failureMessage(const std::exception_ptr& error);

 Q_SIGNALS:
  void changed();
  void installFinished(bool succeeded);

 private:
  struct PendingRun;

  void finish(const HermesInstallRequest& request, bool succeeded, const QString& message);
  // Stores or removes the seven remembered choices as the request used them.
  void remember(const HermesInstallRequest& request);
  // The application quits: a running script is left to run to its end by itself, unwaited.
  void finishBeforeQuit();
  core::UserDefaults& defaults() const;
  std::optional<QString> scriptPath() const;

  core::AppViewModel& viewModel_;
  core::SpeechWorkspaceModel& speech_;
  core::TranscriptionWorkspaceModel& transcription_;
  core::ModelLibraryWorkspaceModel& models_;
  HermesInstallInputs inputs_;
  core::HermesProviderInstallDraft draft_;
  bool installing_ = false;
  bool showingSheet_ = false;
  std::shared_ptr<PendingRun> pending_;
  // The last run's.
  std::shared_ptr<core::hermes_provider::InstallDetachment> detachment_ =
      std::make_shared<core::hermes_provider::InstallDetachment>();
  QThreadPool pool_;
};

// The card: title, hint and the install button (dimmed while installing, with a hint under it).
// It presents the controller's sheet as a window-modal dialog while the controller says so.
class AgentAPIHermesProviderPanel final : public AgentAPIPanel {
  Q_OBJECT

 public:
  AgentAPIHermesProviderPanel(HermesProviderInstallController& controller,
                              ModalPresentationState& modal, QWidget* parent = nullptr);
  ~AgentAPIHermesProviderPanel() override;

  AgentAPICompactButton* installButton() const { return button_; }
  QLabel* installingHint() const { return hint_; }
  // The sheet while it is shown, else null.
  HermesProviderInstallSheet* sheet() const;

 private:
  void sync();

  HermesProviderInstallController& controller_;
  ModalPresentationState& modal_;
  AgentAPICompactButton* button_;
  QLabel* hint_;
  QPointer<QDialog> dialog_;
};

}  // namespace ondara::app
