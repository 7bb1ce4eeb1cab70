#pragma once
// The window shell's own state, apart from the engine-facing display state: the selected and
// visited workspace modules, the settings section, the sidebar, the one transient notice, the one
// engine-error banner, the one app-wide alert and the modal overlay state. It times notices and
// banners (how long they stay, how a new one replaces a visible one) and remembers the error the
// user dismissed so that it is not raised again. Main thread only; timers run on the clock.

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <array>
#include <memory>
#include <optional>

#include "app/shell/modal_state.hpp"
#include "app/shell/product_shell_module.hpp"
#include "core/api/model_catalog.hpp"
#include "core/settings/settings.hpp"
#include "core/support/clock.hpp"
#include "core/support/task_holder.hpp"

namespace ondara::app {

enum class OndaraSettingsSection { general, localEngine, llm, storage, defaults, privacy };
// Every section in declaration order; the raw value is the case name.
const std::array<OndaraSettingsSection, 6>& allSettingsSections();
QString rawValue(OndaraSettingsSection section);
// Exactly one raw value (case-sensitive, untrimmed); absent otherwise.
std::optional<OndaraSettingsSection> settingsSectionFromRawValue(const QString& raw);

struct OndaraAppNotice {
  enum class Style { success, info, warning, error };

  QUuid id;
  QString message;
  Style style = Style::info;

  bool operator==(const OndaraAppNotice&) const = default;
};

// The edge a banner slides in from.
enum class ScreenEdge { top, leading, bottom, trailing };

struct OndaraAppErrorBanner {
  // A new id for every banner and for its exiting copy.
  QUuid id;
  // The display state's errorPresentationID the banner stands for.
  QString presentationID;
  std::optional<QString> code;
  QString message;
  std::optional<QString> suggestion;
  ScreenEdge entryEdge = ScreenEdge::trailing;
  bool isExiting = false;

  bool operator==(const OndaraAppErrorBanner&) const = default;
};

struct OndaraAppAlert {
  struct Action {
    enum class Kind { openModelLibrary, installRuntime, openTextAISettings, openLogs };

    Kind kind = Kind::openLogs;
    // openModelLibrary and installRuntime.
    std::optional<core::ModelLibraryTask> task;
    // installRuntime only.
    QString capabilityID;

    static Action openModelLibrary(std::optional<core::ModelLibraryTask> task) {
      return {Kind::openModelLibrary, task, {}};
    }
    static Action installRuntime(QString capabilityID,
                                 std::optional<core::ModelLibraryTask> focusedTask) {
      return {Kind::installRuntime, focusedTask, std::move(capabilityID)};
    }
    static Action openTextAISettings() { return {Kind::openTextAISettings, {}, {}}; }
    static Action openLogs() { return {Kind::openLogs, {}, {}}; }

    // "open_model_library:<task>", "install_runtime:<capability>:<task>",
    // "open_text_ai_settings" or "open_logs"; a missing task is "-".
    QString key() const;
    bool operator==(const Action&) const = default;
  };

  QUuid id;
  std::optional<QString> code;
  // An interface-text key.
  QString title;
  QString message;
  std::optional<QString> suggestion;
  OndaraAppNotice::Style style = OndaraAppNotice::Style::warning;
  std::optional<Action> primaryAction;
  bool isTransientErrorDriven = false;

  // The primary action's key, "none" without one.
  QString primaryActionKey() const;
  // title|message|suggestion|primaryActionKey.
  QString presentationSignature() const;
  bool operator==(const OndaraAppAlert&) const = default;

  // The primary action of a Text AI alert: the Text AI settings when the suggestion points to
  // "Settings > Text AI" or the message says the Text AI is "not configured", else the logs.
  // Texts compare with case ignored under the user's locale: the system's, not the interface
  // language.
  static Action textAIPrimaryAction(const std::optional<QString>& suggestion,
                                    const QString& message,
                                    const QLocale& locale = QLocale::system());
  // Whether an error belongs to the text-AI features (shown as an alert, not a banner).
  static bool isTextAIError(const std::optional<QString>& code, const QString& message,
                            const std::optional<QString>& suggestion,
                            const QLocale& locale = QLocale::system());
};

// The text key of an action's button.
QString actionTitleKey(const OndaraAppAlert::Action& action);

// How a view animates a change of the notice or the banner.
struct ShellAnimation {
  enum class Curve { none, spring, easeOut, easeInOut };

  Curve curve = Curve::none;
  // Spring response or curve duration, in seconds.
  double duration = 0;
  double dampingFraction = 0;

  bool operator==(const ShellAnimation&) const = default;
};

class ShellState final : public QObject {
  Q_OBJECT

 public:
  // Registers the default settings, then takes the initial module from
  // "settings.defaultWorkspace" and the sidebar from "settings.sidebarCollapsed".
  explicit ShellState(core::UserDefaults& defaults = core::UserDefaults::standard(),
                      core::Clock& clock = core::systemClock(), QObject* parent = nullptr);
  ~ShellState() override;

  ProductShellModule selectedModule() const { return selectedModule_; }
  const QSet<ProductShellModule>& visitedModules() const { return visitedModules_; }
  // The settings the shell reads and writes.
  core::UserDefaults& defaults() const { return defaults_; }
  OndaraSettingsSection selectedSettingsSection() const { return selectedSettingsSection_; }
  bool isSidebarCollapsed() const { return isSidebarCollapsed_; }
  const std::optional<QString>& dismissedErrorPresentationID() const {
    return dismissedErrorPresentationID_;
  }
  const std::optional<OndaraAppNotice>& activeNotice() const { return activeNotice_; }
  const std::optional<OndaraAppErrorBanner>& activeErrorBanner() const {
    return activeErrorBanner_;
  }
  const std::optional<OndaraAppAlert>& activeAlert() const { return activeAlert_; }
  ModalPresentationState& modal() { return modal_; }
  const ModalPresentationState& modal() const { return modal_; }
  const std::optional<QString>& lastErrorMessage() const { return lastErrorMessage_; }
  const std::optional<QString>& lastErrorCode() const { return lastErrorCode_; }
  const std::optional<QString>& lastSuggestion() const { return lastSuggestion_; }
  const std::optional<QString>& lastErrorPresentationID() const { return lastErrorPresentationID_; }

  // Plain setters of the published fields. Call commitModuleSelection after setSelectedModule.
  void setSelectedModule(ProductShellModule module);
  void setSelectedSettingsSection(OndaraSettingsSection section);
  void setDismissedErrorPresentationID(std::optional<QString> id);
  void setActiveAlert(std::optional<OndaraAppAlert> alert);
  void setLastErrorMessage(std::optional<QString> value);
  void setLastErrorCode(std::optional<QString> value);
  void setLastSuggestion(std::optional<QString> value);
  void setLastErrorPresentationID(std::optional<QString> value);

  // Sets the flag and stores it under "settings.sidebarCollapsed".
  void setSidebarCollapsed(bool collapsed);
  // Stores the selected module under "settings.lastSelectedModule", marks it visited and copies
  // it into the modal state.
  void commitModuleSelection();
  // The active banner's presentation id, else lastErrorPresentationID.
  std::optional<QString> currentErrorPresentationID() const;

  // Shows `message`; a visible notice exits first. No duration, or one not above 0, keeps the
  // notice until it is replaced or closed.
  void showNotice(const QString& message, OndaraAppNotice::Style style,
                  std::optional<double> durationSeconds);
  void dismissNotice();

  void presentErrorBanner(const QString& presentationID, const std::optional<QString>& code,
                          const QString& message, const std::optional<QString>& suggestion);
  // The banner's close action: the error is remembered as dismissed.
  void dismissErrorBanner();

  void presentTextAIErrorAlertIfNeeded(const std::optional<QString>& code, const QString& message,
                                       const std::optional<QString>& suggestion);
  // The alert sheet's dismissal handler.
  void handleAlertSheetDismissed();
  // Withdraws the alert: the signature of the error it showed first, then the alert.
  void clearAlert();

 Q_SIGNALS:
  void selectedModuleChanged(ondara::app::ProductShellModule module);
  void visitedModulesChanged(const QSet<ondara::app::ProductShellModule>& modules);
  void selectedSettingsSectionChanged(ondara::app::OndaraSettingsSection section);
  void isSidebarCollapsedChanged(bool collapsed);
  void dismissedErrorPresentationIDChanged(const std::optional<QString>& id);
  void activeNoticeChanged(const std::optional<ondara::app::OndaraAppNotice>& notice,
                           const ondara::app::ShellAnimation& animation);
  void activeErrorBannerChanged(const std::optional<ondara::app::OndaraAppErrorBanner>& banner,
                                const ondara::app::ShellAnimation& animation);
  void activeAlertChanged(const std::optional<ondara::app::OndaraAppAlert>& alert);
  void lastErrorChanged();

 private:
  void setActiveNotice(std::optional<OndaraAppNotice> notice, ShellAnimation animation);
  void setActiveErrorBanner(std::optional<OndaraAppErrorBanner> banner, ShellAnimation animation);
  void scheduleNoticeDismiss(const OndaraAppNotice& notice, std::optional<double> seconds);
  // Its wait ends early when `token` is cancelled.
  QCoro::Task<void> hideActiveNotice(core::CancelToken token);
  void showErrorBanner(const OndaraAppErrorBanner& banner, double autoDismissSeconds);
  // The banner's exit; a cancellation of `token` ends it at once.
  QCoro::Task<void> dismissActiveErrorBanner(bool rememberDismissal, core::CancelToken token);

  // A banner's exit played by one task: once that task is cancelled, the exit ends before any
  // later step looks at the banner, as a wait cut short by the cancellation would end it.
  struct ErrorBannerExit {
    core::CancelToken token;
    QString presentationID;
    bool ended = false;
  };
  // The exiting copy of `exit`'s error goes, unless another error's banner took its place.
  void endErrorBannerExit(ErrorBannerExit& exit);
  void endCancelledErrorBannerExit();

  core::UserDefaults& defaults_;
  core::Clock& clock_;

  ProductShellModule selectedModule_ = ProductShellModule::speech;
  QSet<ProductShellModule> visitedModules_;
  OndaraSettingsSection selectedSettingsSection_ = OndaraSettingsSection::general;
  bool isSidebarCollapsed_ = false;
  std::optional<QString> dismissedErrorPresentationID_;
  std::optional<OndaraAppNotice> activeNotice_;
  std::optional<OndaraAppErrorBanner> activeErrorBanner_;
  std::optional<OndaraAppAlert> activeAlert_;
  ModalPresentationState modal_;
  core::TaskHolder noticeDismissTask_;
  core::TaskHolder noticeReplaceTask_;
  core::TaskHolder errorDismissTask_;
  core::TaskHolder errorReplaceTask_;
  std::shared_ptr<ErrorBannerExit> errorBannerExit_;
  std::optional<QString> presentedAlertErrorSignature_;
  std::optional<QString> lastErrorMessage_;
  std::optional<QString> lastErrorCode_;
  std::optional<QString> lastSuggestion_;
  std::optional<QString> lastErrorPresentationID_;
};

}  // namespace ondara::app
