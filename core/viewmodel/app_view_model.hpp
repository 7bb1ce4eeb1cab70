#pragma once
// The application's central view model: the one object through which every screen reads what it
// shows of the engine and starts what it does. Main thread only; every published member has its
// own change signal, emitted at once after each change.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "core/api/engine_status.hpp"
#include "core/api/errors.hpp"
#include "core/api/storage_records.hpp"
#include "core/engine_control/local_engine_bootstrap.hpp"
#include "core/engine_control/sidecar_managing.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/settings/settings.hpp"
#include "core/support/cancel.hpp"
#include "core/support/clock.hpp"
#include "core/support/task_holder.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::core {

// The workspace selections the user made earlier, kept in the user defaults under
// "ondara.selection.*".
class AppSelectionPreferences {
 public:
  explicit AppSelectionPreferences(UserDefaults& defaults = UserDefaults::standard());

  // Gives every workspace language without a remembered selection the default of the current
  // interface language (the default QLocale).
  void applyLanguageDefaults(SidecarDisplayState& state) const;

 private:
  UserDefaults* defaults_;
};

// What the view model takes from its surroundings; tests replace the parts they script.
struct AppViewModelEnvironment {
  Clock* clock = &systemClock();
  UserDefaults* defaults = &UserDefaults::standard();
  // The install whose bootstrap configuration, engine payload and distribution channel the
  // engine start uses.
  LocalEngineBundle bundle = LocalEngineBundle::main();
};

class AppViewModel final : public QObject {
  Q_OBJECT

 public:
  // Either the operation's value or the failure it published (or, for a cancellation, did not).
  template <typename T>
  struct Handled {
    std::optional<T> value;
    std::optional<SidecarUserError> error;
    explicit operator bool() const { return value.has_value(); }
  };

  // When `sidecar` is a SidecarProcessController, its owned-engine exits reach
  // handleOwnedSidecarExit and the application's exit ends the tracked engine (when the settings
  // say so).
  explicit AppViewModel(std::shared_ptr<SidecarManaging> sidecar,
                        AppSelectionPreferences selectionPreferences = AppSelectionPreferences(),
                        AppViewModelEnvironment environment = {}, QObject* parent = nullptr);
  ~AppViewModel() override;

  // Published members.
  const SidecarDisplayState& state() const { return state_; }
  const LocalEngineBootstrapStatus& localEngineBootstrapStatus() const {
    return localEngineBootstrapStatus_;
  }
  bool startupWarmupCompleted() const { return startupWarmupCompleted_; }
  const std::optional<SpeechDefaultsResponse>& speechDefaults() const { return speechDefaults_; }

  const std::shared_ptr<SidecarManaging>& sidecar() const { return sidecar_; }
  AppSelectionPreferences& selectionPreferences() { return selectionPreferences_; }
  LocalEngineBootstrapInstaller& localEngineBootstrapInstaller() {
    return localEngineBootstrapInstaller_;
  }
  // True for exactly the span of one start.
  bool isStartingSidecar() const { return isStartingSidecar_; }

  // Speech models the engine is known to have warmed, and the one last in use; the speech
  // generation logic reads and writes them.
  std::set<QString> warmedSpeechModelKeys;
  std::optional<QString> activeSpeechModelKey;
  // The running audio export; each export starts its task here, cancelling the previous one.
  TaskHolder exportTask;

  // Engine lifecycle.
  QCoro::Task<void> startSidecar();
  QCoro::Task<void> stopSidecar(bool stopConnectedService);
  QCoro::Task<void> restartSidecarWithCurrentSettings();
  QCoro::Task<void> takeOverAndRestartSidecarWithCurrentSettings();
  QCoro::Task<void> refreshHealth();
  void handleOwnedSidecarExit(qint32 pid, SidecarTerminationReason reason,
                              qint32 terminationStatus);
  QCoro::Task<void> checkResidualSidecarOnStartup();
  void cleanupResidualSidecar();
  // The interface-text key of the current phase ("startup.status.pill.*").
  QString statusTitle() const;
  // Blocking: ends the tracked engine on the application's way out.
  void terminateSidecarSync();
  void cancelExport();

  // Publishing engine failures and good health.
  void applyError(const SidecarUserError& error, SidecarPhase phase);
  void applyHealthyState(const HealthSnapshot& health, SidecarPhase phase);
  void clearTransientError();

  // Runs `operation`; a SidecarUserError is published (unless "job_canceled") with `errorPhase`
  // or the current phase, a cancellation comes back as "job_canceled" unpublished, and any other
  // failure is replaced by `fallbackError` and published the same way.
  template <typename T>
  QCoro::Task<Handled<T>> withErrorHandling(std::function<QCoro::Task<T>()> operation,
                                            SidecarUserError fallbackError,
                                            std::optional<SidecarPhase> errorPhase = {});

  // Start-up.
  QCoro::Task<void> performInitialStartupPreparation();
  void setStartupWarmupCompleted(bool completed);

  // Speech-generation settings and workspace languages.
  QCoro::Task<std::optional<SpeechDefaultsResponse>> fetchSpeechDefaults();
  QCoro::Task<std::optional<SpeechDefaultsResponse>> updateSpeechDefaults(
      qint64 autoSegmentMaxChunkCharacters, qint64 autoSegmentCrossfadeMilliseconds,
      bool autoSegmentNormalizeAudio);
  void refreshWorkspaceLanguageDefaults();

  // Catalogue, storage and history.
  QCoro::Task<bool> refreshModels(bool silenceErrors, bool includeSupplementalData);
  QCoro::Task<void> fetchDiskKeepRules();
  QCoro::Task<void> refreshRuntimeInstallJobs(bool silenceErrors);
  QCoro::Task<void> refreshOperationHistory(bool silenceErrors);
  QCoro::Task<void> runStartupDiskJanitor(bool silenceErrors);
  const std::optional<DiskKeepRulesResponse>& diskKeepRules() const { return diskKeepRules_; }

 Q_SIGNALS:
  void stateChanged(const ondara::core::SidecarDisplayState& state);
  void localEngineBootstrapStatusChanged(const ondara::core::LocalEngineBootstrapStatus& status);
  void startupWarmupCompletedChanged(bool completed);
  void speechDefaultsChanged(const std::optional<ondara::core::SpeechDefaultsResponse>& defaults);

 private:
  // One change of the published display state, announced at once.
  void changeState(const std::function<void(SidecarDisplayState&)>& change);
  void publishLocalEngineBootstrapStatus(LocalEngineBootstrapStatus status);
  void setSpeechDefaults(std::optional<SpeechDefaultsResponse> defaults);
  // The error withErrorHandling returns for a caught failure.
  static SidecarUserError handledError(std::exception_ptr failure,
                                       const SidecarUserError& fallbackError);
  // Publishes a handled error unless it is a cancellation.
  void publishHandledError(const SidecarUserError& error, std::optional<SidecarPhase> errorPhase);
  SidecarProcessController* processController() const;

  // Steps 2 to 5 of a start; startSidecar coalesces and keeps isStartingSidecar.
  QCoro::Task<void> runStart();
  QCoro::Task<bool> prepareLocalEngineIfNeeded();
  // The error an installer failure is published as.
  static SidecarUserError bootstrapFailure(std::exception_ptr failure);
  // Whether the engine on the port is one this application adopted rather than launched.
  bool isEngineAdopted() const;
  void showFreshBootstrapAttempt();
  void publishStartResult(const SidecarStartResult& result);
  // Forgets the warmed models and the engine's health after a stop or a take-over.
  void forgetEngineSession();
  void beginPostStartLoading();
  QCoro::Task<void> runPostStartLoading(quint64 generation);
  QCoro::Task<void> loadStartupCatalog(quint64 generation);
  QCoro::Task<void> recheckHealthAfterOwnedExit();
  void clearLocalURLCache();
  void clearSpeechScriptDraftWorkspaceFiles();
  QCoro::Task<void> purgeExpiredAuditLogsUsingCurrentPolicy(bool silenceErrors,
                                                            bool recordTimestamp);
  QCoro::Task<void> purgeExpiredHistoryUsingCurrentPolicy(bool silenceErrors, bool recordTimestamp);
  QCoro::Task<void> purgeStaleJobRecords(bool silenceErrors);
  // Stores the current time as the last retention purge.
  void recordPurgeTime();

  std::shared_ptr<SidecarManaging> sidecar_;
  AppSelectionPreferences selectionPreferences_;
  AppViewModelEnvironment environment_;
  LocalEngineBootstrapInstaller localEngineBootstrapInstaller_;

  SidecarDisplayState state_;
  LocalEngineBootstrapStatus localEngineBootstrapStatus_;
  bool startupWarmupCompleted_ = false;
  std::optional<SpeechDefaultsResponse> speechDefaults_;
  std::optional<DiskKeepRulesResponse> diskKeepRules_;

  bool isStartingSidecar_ = false;
  // True while the engine on the port is one this application adopted rather than launched,
  // so that no health answer turns it into an owned engine that a stop would end.
  bool engineAdopted_ = false;
  // Counts starts; a post-start loading of an older start publishes no outcome.
  quint64 startGeneration_ = 0;
  QMetaObject::Connection terminationObserver_;
};

template <typename T>
QCoro::Task<AppViewModel::Handled<T>> AppViewModel::withErrorHandling(
    std::function<QCoro::Task<T>()> operation, SidecarUserError fallbackError,
    std::optional<SidecarPhase> errorPhase) {
  QPointer<AppViewModel> self(this);
  std::exception_ptr failure;
  try {
    // Awaited by name: GCC 12 destroys the temporaries of an awaiting expression twice when the
    // awaited task throws.
    QCoro::Task<T> task = operation();
    T value = co_await task;
    co_return Handled<T>{std::move(value), std::nullopt};
  } catch (...) {
    failure = std::current_exception();
  }
  SidecarUserError error = handledError(failure, fallbackError);
  if (self) self->publishHandledError(error, errorPhase);
  co_return Handled<T>{std::nullopt, std::move(error)};
}

}  // namespace ondara::core
