#pragma once
// The state of the settings workspace apart from any widget: the bound user defaults, the
// engine-backed values (long-text speech defaults, retention days, the history rule) with their
// one-time loads and saves, the Text AI controller, login items, the microphone permission and
// the settings reset. Setters write, then the change observers run (never while engine values
// are being written in). Main thread only; waits run on the given clock.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "app/settings/storage_actions.hpp"
#include "app/settings/storage_settings.hpp"
#include "app/settings/text_ai_controller.hpp"
#include "app/shell/product_shell_module.hpp"
#include "core/api/storage_records.hpp"
#include "core/playback/microphone_access.hpp"
#include "core/settings/login_items.hpp"
#include "core/settings/settings.hpp"
#include "core/support/clock.hpp"
#include "core/support/task_holder.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

// The engine calls behind the workspace's engine-backed values; answers are absent after a
// failure (the view model reports it).
class SettingsEngineService {
 public:
  virtual ~SettingsEngineService() = default;
  virtual QCoro::Task<std::optional<core::SpeechDefaultsResponse>> fetchSpeechDefaults() = 0;
  virtual QCoro::Task<std::optional<core::SpeechDefaultsResponse>> updateSpeechDefaults(
      qint64 maxChunkCharacters, qint64 crossfadeMilliseconds, bool normalizeAudio) = 0;
  virtual QCoro::Task<std::optional<core::StorageSummaryResponse>> fetchStorageSummary() = 0;
  virtual QCoro::Task<std::optional<core::DiskKeepRulesResponse>> fetchDiskKeepRules() = 0;
  virtual QCoro::Task<std::optional<core::DiskKeepRulesResponse>> updateDiskKeepRules(
      qint64 auditRetentionDays, qint64 historyRetentionDays) = 0;
  // The view model's last known values; absent until the engine gave them.
  virtual std::optional<core::DiskKeepRulesResponse> diskKeepRules() const = 0;
  virtual std::optional<core::StorageHistoryRulesResponse> storageHistoryRules() const = 0;
};

std::unique_ptr<SettingsEngineService> makeViewModelSettingsEngineService(
    core::AppViewModel& viewModel);

// What the privacy page shows for the microphone, and what its button does.
struct SettingsPrivacyPermissionPresentation {
  enum class Tint { secondary, orange, red, green };

  QString badge;
  Tint tint = Tint::secondary;
  QString actionTitle;
  QString actionIcon;
  std::function<void()> action;
};

// The slider bindings of the long-text options.
double longTextMaxChunkSliderValue(qint64 stored);
qint64 longTextMaxChunkFromSlider(double value);
double longTextCrossfadeSliderValue(qint64 stored);
qint64 longTextCrossfadeFromSlider(double value);

// The module a stored "settings.defaultWorkspace" value stands for among the offered choices.
ProductShellModule normalizedDefaultWorkspace(const QString& stored);

class SettingsWorkspaceModel : public QObject, public StorageSettings {
  Q_OBJECT

 public:
  struct Services {
    core::UserDefaults* defaults = nullptr;
    core::Clock* clock = nullptr;
    SettingsEngineService* engine = nullptr;
    TextAIPrefsService* textAI = nullptr;
    core::MicrophoneAccess* microphone = nullptr;
    core::LoginItemEnvironment loginItems;
    // Whether the preferences shared with the login helper can be used.
    std::function<bool()> loginHelperPreferencesAvailable;
    // The code a connection test runs in.
    std::function<QString()> interfaceLanguage;
    // The storage page's engine calls and the file manager of its reveals.
    StorageEngine* storage = nullptr;
    core::DesktopShell* desktopShell = nullptr;
  };

  explicit SettingsWorkspaceModel(Services services, QObject* parent = nullptr);

  // -- Bound user defaults --
  bool launchAtLogin() const;
  bool launchSidecarAtLogin() const;
  bool showResourceMonitor() const;
  void setShowResourceMonitor(bool value);
  bool autoplayGeneratedAudio() const;
  void setAutoplayGeneratedAudio(bool value);
  QString defaultWorkspace() const;
  void setDefaultWorkspace(const QString& value);
  qint64 defaultSidecarPort() const;
  void setDefaultSidecarPort(qint64 value);
  bool stopSidecarOnQuit() const;
  void setStopSidecarOnQuit(bool value);
  bool auditRequests() const;
  void setAuditRequests(bool value);
  bool hideSystemNoise() const override;
  void setHideSystemNoise(bool value);
  bool meaningfulRequestsOnly() const override;
  void setMeaningfulRequestsOnly(bool value);
  bool voiceCloneConfirmation() const;
  void setVoiceCloneConfirmation(bool value);
  bool keepSourceRecordingsAfterClone() const;
  void setKeepSourceRecordingsAfterClone(bool value);
  double lastTemporaryCleanupAt() const override;
  double lastLocalDataCleanupAt() const override;
  QString appTheme() const;
  void setAppTheme(const QString& value);
  QString appAppearanceMode() const;
  void setAppAppearanceMode(const QString& value);
  QString appLanguage() const;
  // Stores a language other than the stored one (the menus follow the stored value).
  void setAppLanguage(const QString& value);
  // The localization code of the effective interface language; the language picker is built
  // anew whenever it changes.
  QString languagePickerRefreshID() const;

  // -- Long-text speech defaults --
  qint64 speechLongTextMaxChunkCharacters() const { return maxChunk_; }
  qint64 speechLongTextCrossfadeMilliseconds() const { return crossfade_; }
  bool speechLongTextNormalizeAudio() const { return normalizeAudio_; }
  void setSpeechLongTextMaxChunkCharacters(qint64 value);
  void setSpeechLongTextCrossfadeMilliseconds(qint64 value);
  void setSpeechLongTextNormalizeAudio(bool value);
  double longTextMaxChunkBinding() const;
  void setLongTextMaxChunkBinding(double value);
  double longTextCrossfadeBinding() const;
  void setLongTextCrossfadeBinding(double value);
  void applySpeechDefaults(qint64 maxChunkCharacters, qint64 crossfadeMilliseconds,
                           bool normalizeAudio);
  bool isPersistingSpeechDefaults() const { return isPersistingSpeechDefaults_; }

  // -- Retention and the history rule --
  qint64 auditRetentionDays() const override { return auditRetentionDays_; }
  qint64 historyRetentionDays() const override { return historyRetentionDays_; }
  bool includeExternalAgentRequestsInHistory() const override { return includeExternal_; }
  void setAuditRetentionDays(qint64 days);
  void setHistoryRetentionDays(qint64 days);
  bool didLoadStoragePolicies() const { return didLoadStoragePolicies_; }
  bool isPersistingDiskKeepRules() const { return isPersistingDiskKeepRules_; }
  // Writes engine values in without starting a save.
  void hydrateRetention(const core::DiskKeepRulesResponse& policy) override {
    writeRetention(policy);
  }
  void storeIncludeExternalAgentRequestsInHistory(bool include) override;

  // -- Opening --
  // The appear action: the login-item switches from the system, then the start-up workspace.
  void onAppear();
  QCoro::Task<void> loadSettingsOnOpen();
  QCoro::Task<void> loadSpeechDefaultsIfNeeded();
  QCoro::Task<void> loadStoragePoliciesIfNeeded();
  void normalizeDefaultWorkspace();

  // -- Login items --
  std::optional<QString> loginItemError() const { return loginItemError_; }
  // Whether the preferences shared with the login helper can be used.
  bool loginHelperPreferencesAvailable() const {
    return !services_.loginHelperPreferencesAvailable ||
           services_.loginHelperPreferencesAvailable();
  }
  void refreshLoginItemState();
  std::optional<QString> loginItemUnavailabilityReason() const;
  void setLaunchAtLogin(bool wanted);
  void setLaunchSidecarAtLogin(bool wanted);

  // -- Microphone --
  QUuid microphonePermissionRefreshID() const { return microphonePermissionRefreshID_; }
  SettingsPrivacyPermissionPresentation microphonePermissionPresentation();
  QCoro::Task<void> requestMicrophoneAccess();
  void openMicrophonePrivacySettings();

  // -- Reset --
  bool isShowingResetSettingsConfirmation() const { return isShowingResetConfirmation_; }
  void setShowingResetSettingsConfirmation(bool showing);
  void resetSettings();

  TextAIController& textAI() { return *textAI_; }
  StorageActions& storage() { return *storage_; }

 Q_SIGNALS:
  void changed();
  // The stored appearance or theme changed, wherever it was stored.
  void lookChanged();

 private:
  void setDefault(const char* key, const QVariant& value);
  void scheduleSpeechDefaultsPersist();
  QCoro::Task<void> persistSpeechDefaults();
  QCoro::Task<void> persistDiskKeepRulesIfNeeded();
  void onRetentionChanged();
  void writeRetention(const core::DiskKeepRulesResponse& policy);
  void failLoginItem(const QString& description);

  Services services_;
  core::UserDefaults& defaults_;
  std::unique_ptr<TextAIController> textAI_;
  std::unique_ptr<StorageActions> storage_;

  qint64 maxChunk_ = 200;
  qint64 crossfade_ = 50;
  bool normalizeAudio_ = true;
  bool didLoadSpeechDefaults_ = false;
  bool isHydratingSpeechDefaults_ = false;
  bool isPersistingSpeechDefaults_ = false;
  bool speechDefaultsNeedsAnotherPass_ = false;
  core::TaskHolder speechDefaultsPersistDebounceTask_;

  qint64 auditRetentionDays_ = 30;
  qint64 historyRetentionDays_ = 90;
  bool includeExternal_ = false;
  bool didLoadStoragePolicies_ = false;
  bool isHydratingStoragePolicies_ = false;
  bool isPersistingDiskKeepRules_ = false;

  std::optional<QString> loginItemError_;
  QUuid microphonePermissionRefreshID_ = QUuid::createUuid();
  bool isShowingResetConfirmation_ = false;
};

// The language code a connection test runs in for a stored "settings.appLanguage" value ("en",
// "ja"; the system choice follows the system's preferred language).
QString textAITestLanguage(const QString& storedLanguage);

// The application's own services for the model, owned together: the view model's engine calls,
// the platform's microphone, the running program's login items and the standard defaults.
class SettingsWorkspaceApplicationServices {
 public:
  explicit SettingsWorkspaceApplicationServices(core::AppViewModel& viewModel);
  ~SettingsWorkspaceApplicationServices();
  SettingsWorkspaceModel::Services services();

 private:
  std::unique_ptr<SettingsEngineService> engine_;
  std::unique_ptr<TextAIPrefsService> textAI_;
  std::unique_ptr<core::AudioCapture> capture_;
  std::unique_ptr<core::MicrophoneAccess> microphone_;
  std::unique_ptr<StorageEngine> storage_;
};

}  // namespace ondara::app
