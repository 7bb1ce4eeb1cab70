/*
 * Binds the settings page to two stores: user defaults, read and written straight through, and
 * values held by the engine, copied into members and saved back after edits. Engine values arrive
 * through one-time loads or save answers and are written in under a hydrating flag, so the same
 * setters that start a save for a user's edit start none for them. Speech edits are gathered by a
 * delay before saving, while retention edits are sent at once. Login switches are stored from what
 * the system reports or accepts. Coroutines guard the model with a QPointer across waits, and
 * changed tells the page to read everything again.
 */
#include "app/settings/settings_workspace_model.hpp"

#include <algorithm>
#include <cmath>

#include "app/ui_kit/save_panel.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/playback/audio_capture.hpp"
#include "core/settings/distribution.hpp"
#include "core/viewmodel/engine_session/engine_session_model.hpp"
#include "core/viewmodel/storage/storage_settings_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace keys = core::OndaraSettingKeys;

namespace {

// Forwards each call to one of two parts of the view model: speech defaults go to the engine
// session, storage and retention to the storage model. Both pointers are tested on every call, and
// a null one gives an empty optional, which callers handle exactly like a failed request.
class ViewModelSettingsEngineService final : public SettingsEngineService {
 public:
  explicit ViewModelSettingsEngineService(core::AppViewModel& viewModel)
      : vm_(&core::viewModelPart<core::StorageSettingsWorkspaceModel>(viewModel)),
        engine_(&core::viewModelPart<core::EngineSessionModel>(viewModel)) {}

  QCoro::Task<std::optional<core::SpeechDefaultsResponse>> fetchSpeechDefaults() override {
    if (!engine_) co_return std::nullopt;
    co_return co_await engine_->fetchSpeechDefaults();
  }
  QCoro::Task<std::optional<core::SpeechDefaultsResponse>> updateSpeechDefaults(
      qint64 maxChunk, qint64 crossfade, bool normalize) override {
    if (!engine_) co_return std::nullopt;
    co_return co_await engine_->updateSpeechDefaults(maxChunk, crossfade, normalize);
  }
  QCoro::Task<std::optional<core::StorageSummaryResponse>> fetchStorageSummary() override {
    if (!vm_) co_return std::nullopt;
    co_return co_await vm_->fetchStorageSummary();
  }
  QCoro::Task<std::optional<core::DiskKeepRulesResponse>> fetchDiskKeepRules() override {
    if (!vm_) co_return std::nullopt;
    co_return co_await vm_->fetchDiskKeepRules();
  }
  QCoro::Task<std::optional<core::DiskKeepRulesResponse>> updateDiskKeepRules(
      qint64 audit, qint64 history) override {
    if (!vm_) co_return std::nullopt;
    co_return co_await vm_->updateDiskKeepRules(audit, history);
  }
  // Unlike the fetch calls, this and storageHistoryRules return what the storage model already
  // holds, with no wait, so the model can use them as a fallback right after a request came back
  // empty.
  std::optional<core::DiskKeepRulesResponse> diskKeepRules() const override {
    return vm_ ? vm_->diskKeepRules() : std::nullopt;
  }
  std::optional<core::StorageHistoryRulesResponse> storageHistoryRules() const override {
    return vm_ ? vm_->storageHistoryRules() : std::nullopt;
  }

 private:
  core::ViewModelPointer<core::StorageSettingsWorkspaceModel> vm_;
  core::ViewModelPointer<core::EngineSessionModel> engine_;
};

// These limits apply to the slider position and to what is sent to the engine, not to the member
// itself: a maxChunk_ of 1500 stays 1500 until an answer replaces it, but is shown and sent as
// 1000.
qint64 clampChunk(qint64 value) { return std::clamp<qint64>(value, 100, 1000); }
qint64 clampCrossfade(qint64 value) { return std::clamp<qint64>(value, 0, 200); }

// Divides, rounds to the nearest whole step and multiplies back. std::round takes halves away from
// zero, so with step 50 a value of 225 gives 4.5, then 5, then 250, while 224 gives 200.
qint64 roundToMultiple(double value, double step) {
  return static_cast<qint64>(std::round(value / step) * step);
}

}  // namespace

std::unique_ptr<SettingsEngineService> makeViewModelSettingsEngineService(
    core::AppViewModel& viewModel) {
  return std::make_unique<ViewModelSettingsEngineService>(viewModel);
}

double longTextMaxChunkSliderValue(qint64 stored) {
  return static_cast<double>(clampChunk(stored));
}
// Snaps without limiting: 1030 becomes 1050 here, and persistSpeechDefaults brings it down to 1000
// when it is sent.
qint64 longTextMaxChunkFromSlider(double value) { return roundToMultiple(value, 50); }
double longTextCrossfadeSliderValue(qint64 stored) {
  return static_cast<double>(clampCrossfade(stored));
}
qint64 longTextCrossfadeFromSlider(double value) { return roundToMultiple(value, 10); }

// Text that names no module falls back to speech. The three voice modules below are folded into
// voices, and every other module is kept as it is, so applying this to its own result changes
// nothing.
ProductShellModule normalizedDefaultWorkspace(const QString& stored) {
  const std::optional<ProductShellModule> module = productShellModule(stored);
  if (!module) return ProductShellModule::speech;
  switch (*module) {
    case ProductShellModule::voiceDesign:
    case ProductShellModule::voiceClone:
    case ProductShellModule::factoryVoiceStudio:
      return ProductShellModule::voices;
    default:
      return *module;
  }
}

// services_ is declared before defaults_, so the reference can be bound from the moved-in struct.
// The defaults and textAI pointers are dereferenced during construction and must not be null. The
// model keeps plain pointers to its services and owns none of them, so they have to outlive it.
SettingsWorkspaceModel::SettingsWorkspaceModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), defaults_(*services_.defaults) {
  textAI_ = std::make_unique<TextAIController>(*services_.textAI, services_.interfaceLanguage);
  connect(textAI_.get(), &TextAIController::changed, this, &SettingsWorkspaceModel::changed);
  storage_ = std::make_unique<StorageActions>(
      *this,
      StorageActions::Services{
          services_.storage, services_.desktopShell, services_.defaults, services_.clock, {}});
  connect(storage_.get(), &StorageActions::changed, this, &SettingsWorkspaceModel::changed);
  // Listening to the store instead of the setters also covers resetSettings, which writes the
  // theme and appearance mode to the store directly.
  connect(&defaults_, &core::UserDefaults::changed, this, [this](const QString& key) {
    if (key == QLatin1String(keys::appTheme) || key == QLatin1String(keys::appAppearanceMode)) {
      Q_EMIT lookChanged();
    }
  });
}

// Emits changed even when the stored value is the same as before. Setters that must stay quiet on
// an equal value, such as setAppLanguage, compare before calling this.
void SettingsWorkspaceModel::setDefault(const char* key, const QVariant& value) {
  defaults_.setValue(QString::fromLatin1(key), value);
  Q_EMIT changed();
}

// This is the stored copy of the switch, not a question to the system; refreshLoginItemState
// brings it in line with the registered login item.
bool SettingsWorkspaceModel::launchAtLogin() const {
  return defaults_.boolValue(keys::launchAtLogin);
}
bool SettingsWorkspaceModel::launchSidecarAtLogin() const {
  return defaults_.boolValue(keys::launchSidecarAtLogin);
}
bool SettingsWorkspaceModel::showResourceMonitor() const {
  return defaults_.boolValue(keys::showResourceMonitor);
}
void SettingsWorkspaceModel::setShowResourceMonitor(bool v) {
  setDefault(keys::showResourceMonitor, v);
}
bool SettingsWorkspaceModel::autoplayGeneratedAudio() const {
  return defaults_.boolValue(keys::autoplayGeneratedAudio);
}
void SettingsWorkspaceModel::setAutoplayGeneratedAudio(bool v) {
  setDefault(keys::autoplayGeneratedAudio, v);
}
QString SettingsWorkspaceModel::defaultWorkspace() const {
  return defaults_.value(keys::defaultWorkspace).toString();
}
void SettingsWorkspaceModel::setDefaultWorkspace(const QString& v) {
  setDefault(keys::defaultWorkspace, v);
}
qint64 SettingsWorkspaceModel::defaultSidecarPort() const {
  return defaults_.integerValue(keys::defaultSidecarPort);
}
void SettingsWorkspaceModel::setDefaultSidecarPort(qint64 v) {
  // The stepper's range; a stored value outside it is shown as stored.
  setDefault(keys::defaultSidecarPort, std::clamp<qint64>(v, 1024, 65535));
}
bool SettingsWorkspaceModel::stopSidecarOnQuit() const {
  return defaults_.boolValue(keys::stopSidecarOnQuit);
}
void SettingsWorkspaceModel::setStopSidecarOnQuit(bool v) {
  setDefault(keys::stopSidecarOnQuit, v);
}
bool SettingsWorkspaceModel::auditRequests() const {
  return defaults_.boolValue(keys::auditRequests);
}
void SettingsWorkspaceModel::setAuditRequests(bool v) { setDefault(keys::auditRequests, v); }
bool SettingsWorkspaceModel::hideSystemNoise() const {
  return defaults_.boolValue(keys::agentApiHideSystemNoise);
}
void SettingsWorkspaceModel::setHideSystemNoise(bool v) {
  setDefault(keys::agentApiHideSystemNoise, v);
}
bool SettingsWorkspaceModel::meaningfulRequestsOnly() const {
  return defaults_.boolValue(keys::agentApiMeaningfulRequestsOnly);
}
void SettingsWorkspaceModel::setMeaningfulRequestsOnly(bool v) {
  setDefault(keys::agentApiMeaningfulRequestsOnly, v);
}
bool SettingsWorkspaceModel::voiceCloneConfirmation() const {
  return defaults_.boolValue(keys::voiceCloneConfirmation);
}
void SettingsWorkspaceModel::setVoiceCloneConfirmation(bool v) {
  setDefault(keys::voiceCloneConfirmation, v);
}
bool SettingsWorkspaceModel::keepSourceRecordingsAfterClone() const {
  return defaults_.boolValue(keys::keepSourceRecordingsAfterClone);
}
void SettingsWorkspaceModel::setKeepSourceRecordingsAfterClone(bool v) {
  setDefault(keys::keepSourceRecordingsAfterClone, v);
}
// An unset value converts to 0, so 0 stands for no recorded cleanup.
double SettingsWorkspaceModel::lastTemporaryCleanupAt() const {
  return defaults_.value(keys::storageLastTemporaryCleanupAt).toDouble();
}
double SettingsWorkspaceModel::lastLocalDataCleanupAt() const {
  return defaults_.value(keys::storageLastLocalDataCleanupAt).toDouble();
}
QString SettingsWorkspaceModel::appTheme() const {
  return defaults_.value(keys::appTheme).toString();
}
void SettingsWorkspaceModel::setAppTheme(const QString& v) { setDefault(keys::appTheme, v); }
QString SettingsWorkspaceModel::appAppearanceMode() const {
  return defaults_.value(keys::appAppearanceMode).toString();
}
void SettingsWorkspaceModel::setAppAppearanceMode(const QString& v) {
  setDefault(keys::appAppearanceMode, v);
}
QString SettingsWorkspaceModel::appLanguage() const {
  return defaults_.value(keys::appLanguage).toString();
}
void SettingsWorkspaceModel::setAppLanguage(const QString& v) {
  if (v == appLanguage()) return;
  setDefault(keys::appLanguage, v);
}
QString SettingsWorkspaceModel::languagePickerRefreshID() const {
  return textAITestLanguage(appLanguage());
}

// -- Long-text speech defaults --

void SettingsWorkspaceModel::setSpeechLongTextMaxChunkCharacters(qint64 value) {
  if (value == maxChunk_) return;
  maxChunk_ = value;
  if (!isHydratingSpeechDefaults_) scheduleSpeechDefaultsPersist();
  Q_EMIT changed();
}

void SettingsWorkspaceModel::setSpeechLongTextCrossfadeMilliseconds(qint64 value) {
  if (value == crossfade_) return;
  crossfade_ = value;
  if (!isHydratingSpeechDefaults_) scheduleSpeechDefaultsPersist();
  Q_EMIT changed();
}

void SettingsWorkspaceModel::setSpeechLongTextNormalizeAudio(bool value) {
  if (value == normalizeAudio_) return;
  normalizeAudio_ = value;
  if (!isHydratingSpeechDefaults_) scheduleSpeechDefaultsPersist();
  Q_EMIT changed();
}

double SettingsWorkspaceModel::longTextMaxChunkBinding() const {
  return longTextMaxChunkSliderValue(maxChunk_);
}
void SettingsWorkspaceModel::setLongTextMaxChunkBinding(double value) {
  setSpeechLongTextMaxChunkCharacters(longTextMaxChunkFromSlider(value));
}
double SettingsWorkspaceModel::longTextCrossfadeBinding() const {
  return longTextCrossfadeSliderValue(crossfade_);
}
void SettingsWorkspaceModel::setLongTextCrossfadeBinding(double value) {
  setSpeechLongTextCrossfadeMilliseconds(longTextCrossfadeFromSlider(value));
}

// Writes engine values in without sending them back. The flag must cover all three setters, since
// each would otherwise schedule a save of what was just received. Each setter that changes
// something emits its own changed, so a listener may see the new chunk size while the crossfade is
// still the old one.
void SettingsWorkspaceModel::applySpeechDefaults(qint64 maxChunkCharacters,
                                                 qint64 crossfadeMilliseconds,
                                                 bool normalizeAudio) {
  if (maxChunkCharacters == maxChunk_ && crossfadeMilliseconds == crossfade_ &&
      normalizeAudio == normalizeAudio_) {
    return;
  }
  isHydratingSpeechDefaults_ = true;
  setSpeechLongTextMaxChunkCharacters(maxChunkCharacters);
  setSpeechLongTextCrossfadeMilliseconds(crossfadeMilliseconds);
  setSpeechLongTextNormalizeAudio(normalizeAudio);
  isHydratingSpeechDefaults_ = false;
}

// Waits 400 ms before saving, so that a slider drag need not send every position. The values are
// read only when the save begins, which means it sends the latest ones and not those at the time
// of scheduling.
void SettingsWorkspaceModel::scheduleSpeechDefaultsPersist() {
  QPointer<SettingsWorkspaceModel> self(this);
  // The clock is copied out so that the task can begin its wait without going through the model.
  core::Clock* clock = services_.clock;
  speechDefaultsPersistDebounceTask_.start(
      [self, clock](core::CancelToken token) -> QCoro::Task<void> {
        auto wait = clock->sleep(std::chrono::milliseconds(400));
        co_await wait;
        // The model may have been destroyed during the wait, or the task cancelled; in either case
        // nothing is sent.
        if (!self || token.isCancelled()) co_return;
        auto persist = self->persistSpeechDefaults();
        co_await persist;
      });
}

QCoro::Task<void> SettingsWorkspaceModel::persistSpeechDefaults() {
  // The coroutine can resume after the model is gone. self turns null then, and has to be tested
  // after each wait before any member is touched.
  QPointer<SettingsWorkspaceModel> self(this);
  if (isHydratingSpeechDefaults_) co_return;
  // Only one update runs at a time. A request arriving meanwhile is not queued with its values, it
  // only leaves a mark, and several such requests end in a single further pass.
  if (isPersistingSpeechDefaults_) {
    speechDefaultsNeedsAnotherPass_ = true;
    co_return;
  }
  isPersistingSpeechDefaults_ = true;
  // Keeps what is sent, so that the comparison after the wait can tell whether the user has edited
  // in the meantime.
  const qint64 chunk = clampChunk(maxChunk_);
  const qint64 crossfade = clampCrossfade(crossfade_);
  const bool normalize = normalizeAudio_;
  auto update = services_.engine->updateSpeechDefaults(chunk, crossfade, normalize);
  const std::optional<core::SpeechDefaultsResponse> answer = co_await update;
  if (!self) co_return;
  // The answer is applied only if the current values still clamp to what was sent. With maxChunk_
  // at 1500, 1000 is sent; if it is still 1500 on return, an answer of 1000 replaces it. If it was
  // moved to 400 during the wait, the answer is dropped and the edit stays. A missing answer also
  // leaves the values alone.
  if (answer && clampChunk(maxChunk_) == chunk && clampCrossfade(crossfade_) == crossfade &&
      normalizeAudio_ == normalize) {
    applySpeechDefaults(answer->autoSegmentMaxChunkCharacters,
                        answer->autoSegmentCrossfadeMilliseconds,
                        answer->autoSegmentNormalizeAudio);
  }
  isPersistingSpeechDefaults_ = false;
  // The mark is cleared before scheduling, so one overlapping request leads to one extra pass and
  // not to an endless chain. That pass goes through the 400 ms delay again and picks up the values
  // current by then.
  if (speechDefaultsNeedsAnotherPass_) {
    speechDefaultsNeedsAnotherPass_ = false;
    scheduleSpeechDefaultsPersist();
  }
}

// -- Retention --

void SettingsWorkspaceModel::setAuditRetentionDays(qint64 days) {
  if (days == auditRetentionDays_) return;
  auditRetentionDays_ = days;
  onRetentionChanged();
  Q_EMIT changed();
}

void SettingsWorkspaceModel::setHistoryRetentionDays(qint64 days) {
  if (days == historyRetentionDays_) return;
  historyRetentionDays_ = days;
  onRetentionChanged();
  Q_EMIT changed();
}

// Only updates the local copy and signals; no engine call starts here, unlike with the retention
// days.
void SettingsWorkspaceModel::storeIncludeExternalAgentRequestsInHistory(bool include) {
  if (includeExternal_ == include) return;
  includeExternal_ = include;
  Q_EMIT changed();
}

void SettingsWorkspaceModel::onRetentionChanged() {
  if (isHydratingStoragePolicies_) return;
  // A QCoro task runs at once up to its first suspension, so the refusals are checked and the
  // update is under way before this returns. The model as context ties the empty continuation to
  // its lifetime.
  QCoro::connect(persistDiskKeepRulesIfNeeded(), this, [] {});
}

// The setters compare and signal as for a user's edit, but the flag keeps them from saving.
// Without it, each answer written in by a save or a load could start another save. The flag is
// always false on return, whatever it was before.
void SettingsWorkspaceModel::writeRetention(const core::DiskKeepRulesResponse& policy) {
  isHydratingStoragePolicies_ = true;
  setAuditRetentionDays(policy.auditRetentionDays);
  setHistoryRetentionDays(policy.historyRetentionDays);
  isHydratingStoragePolicies_ = false;
}

QCoro::Task<void> SettingsWorkspaceModel::persistDiskKeepRulesIfNeeded() {
  QPointer<SettingsWorkspaceModel> self(this);
  // Refused before the load, while hydrating and while another save runs; an edit refused
  // during a save is overwritten with that save's answer.
  if (!didLoadStoragePolicies_ || isHydratingStoragePolicies_ || isPersistingDiskKeepRules_)
    co_return;
  // Set before the wait and cleared only after the answer is written in, so two updates never
  // overlap. Both day counts go out together even if only one was edited.
  isPersistingDiskKeepRules_ = true;
  auto update = services_.engine->updateDiskKeepRules(auditRetentionDays_, historyRetentionDays_);
  const std::optional<core::DiskKeepRulesResponse> answer = co_await update;
  if (!self) co_return;
  // Without an answer the last known policy is shown again; with none known the days stay.
  if (const std::optional<core::DiskKeepRulesResponse> policy =
          answer ? answer : services_.engine->diskKeepRules()) {
    writeRetention(*policy);
  }
  isPersistingDiskKeepRules_ = false;
  Q_EMIT changed();
}

// -- Opening --

void SettingsWorkspaceModel::onAppear() {
  refreshLoginItemState();
  normalizeDefaultWorkspace();
}

// The two loads run one after the other. A failed speech load does not stop the storage load; only
// the destruction of the model does.
QCoro::Task<void> SettingsWorkspaceModel::loadSettingsOnOpen() {
  QPointer<SettingsWorkspaceModel> self(this);
  auto speech = loadSpeechDefaultsIfNeeded();
  co_await speech;
  if (!self) co_return;
  auto storage = loadStoragePoliciesIfNeeded();
  co_await storage;
}

QCoro::Task<void> SettingsWorkspaceModel::loadSpeechDefaultsIfNeeded() {
  QPointer<SettingsWorkspaceModel> self(this);
  if (didLoadSpeechDefaults_) co_return;
  // Set before the fetch, so a second call during the wait returns at once. It is not cleared when
  // no answer comes, and the built-in values then stay in place.
  didLoadSpeechDefaults_ = true;
  auto fetch = services_.engine->fetchSpeechDefaults();
  const std::optional<core::SpeechDefaultsResponse> answer = co_await fetch;
  if (!self || !answer) co_return;
  applySpeechDefaults(answer->autoSegmentMaxChunkCharacters,
                      answer->autoSegmentCrossfadeMilliseconds, answer->autoSegmentNormalizeAudio);
}

QCoro::Task<void> SettingsWorkspaceModel::loadStoragePoliciesIfNeeded() {
  QPointer<SettingsWorkspaceModel> self(this);
  if (didLoadStoragePolicies_) co_return;
  // Held through all the waits below, so a change of retention days starts no save while the
  // engine's policy is still being fetched.
  isHydratingStoragePolicies_ = true;
  SettingsEngineService& engine = *services_.engine;
  auto summaryTask = engine.fetchStorageSummary();
  const std::optional<core::StorageSummaryResponse> summary = co_await summaryTask;
  if (!self) co_return;
  std::optional<core::DiskKeepRulesResponse> policy;
  // The view model's policies stand in for missing answers only once the engine gave them;
  // before that the page keeps its own values.
  if (summary) {
    const std::optional<core::StorageHistoryRulesResponse> history =
        summary->historyRules ? summary->historyRules : engine.storageHistoryRules();
    // Assigned directly instead of through the store method, so there is no signal here; the one
    // at the end of the load covers it.
    if (history) includeExternal_ = history->includeExternalRequests;
    if (summary->retentionPolicy) {
      policy = summary->retentionPolicy;
    } else {
      // The summary came without a policy, so the rules are asked for separately, and the view
      // model's last known ones are used only if that request fails too.
      auto rules = engine.fetchDiskKeepRules();
      policy = co_await rules;
      if (!self) co_return;
      if (!policy) policy = engine.diskKeepRules();
    }
  } else {
    auto rules = engine.fetchDiskKeepRules();
    policy = co_await rules;
    if (!self) co_return;
    const std::optional<core::StorageHistoryRulesResponse> history = engine.storageHistoryRules();
    // Without a summary, a rules answer is the only sign that the engine was reached, so the
    // history rule is taken over only along with it. With neither answer, the initial 30 days, 90
    // days and false remain.
    if (policy && history) includeExternal_ = history->includeExternalRequests;
  }
  if (policy) writeRetention(*policy);
  // Done whatever the answers were, so a failed load is not repeated.
  didLoadStoragePolicies_ = true;
  // writeRetention has already cleared the flag if a policy was found; this line is needed for the
  // load that ended without one.
  isHydratingStoragePolicies_ = false;
  Q_EMIT changed();
}

void SettingsWorkspaceModel::normalizeDefaultWorkspace() {
  const QString stored = defaultWorkspace();
  const QString normalized = rawValue(normalizedDefaultWorkspace(stored));
  // Writes only on a difference, so opening the page with a valid stored choice neither rewrites
  // it nor emits changed.
  if (normalized != stored) setDefaultWorkspace(normalized);
}

// -- Login items --

std::optional<QString> SettingsWorkspaceModel::loginItemUnavailabilityReason() const {
  if (!services_.loginItems.isPackagedApp) {
    return localizedString(QStringLiteral("settings.general.app_behavior.login_item_available"));
  }
  if (core::isExecutableImage(services_.loginItems.executableImage)) return std::nullopt;
  return localizedString(QStringLiteral("settings.general.app_behavior.login_item_unavailable"));
}

// The system's state wins over the stored one: a switch stored as on is turned off if its item is
// not enabled. When login items are unavailable both switches go off, and loginItemError_ is left
// as it was.
void SettingsWorkspaceModel::refreshLoginItemState() {
  if (loginItemUnavailabilityReason()) {
    setDefault(keys::launchAtLogin, false);
    setDefault(keys::launchSidecarAtLogin, false);
    return;
  }
  setDefault(keys::launchAtLogin, core::LoginItem::mainApp(services_.loginItems).isEnabled());
  // The main program's switch has already been set above, so missing shared preferences turn off
  // only the helper's switch.
  if (!services_.loginHelperPreferencesAvailable()) {
    setDefault(keys::launchSidecarAtLogin, false);
    loginItemError_ = localizedString(QStringLiteral(
        "settings.general.app_behavior.login_helper_shared_preferences_unavailable"));
    Q_EMIT changed();
    return;
  }
  setDefault(keys::launchSidecarAtLogin,
             core::LoginItem::loginHelper(services_.loginItems).isEnabled());
}

void SettingsWorkspaceModel::failLoginItem(const QString& description) {
  // The refresh must come first. It puts the switches back to what the system reports, and it may
  // set loginItemError_ itself, which the description of the actual failure then replaces.
  refreshLoginItemState();
  loginItemError_ = localizedFormat(
      QStringLiteral("settings.general.app_behavior.login_item_error"), description);
  Q_EMIT changed();
}

// The switch is stored as wanted only after the system has accepted the change. On failure it ends
// up at the system's real state, which need not be the opposite of wanted.
void SettingsWorkspaceModel::setLaunchAtLogin(bool wanted) {
  if (const std::optional<QString> reason = loginItemUnavailabilityReason()) {
    setDefault(keys::launchAtLogin, false);
    loginItemError_ = reason;
    Q_EMIT changed();
    return;
  }
  const core::LoginItem item = core::LoginItem::mainApp(services_.loginItems);
  const std::optional<QString> error = wanted ? item.registerItem() : item.unregisterItem();
  if (error) {
    failLoginItem(*error);
    return;
  }
  // Success clears an earlier message, including one left by the other login switch, since both
  // share this field.
  loginItemError_.reset();
  setDefault(keys::launchAtLogin, wanted);
}

void SettingsWorkspaceModel::setLaunchSidecarAtLogin(bool wanted) {
  // Checked only when turning on, so the helper can still be unregistered while the shared
  // preferences cannot be used.
  if (wanted && !services_.loginHelperPreferencesAvailable()) {
    setDefault(keys::launchSidecarAtLogin, false);
    loginItemError_ = localizedString(QStringLiteral(
        "settings.general.app_behavior.login_helper_shared_preferences_unavailable"));
    Q_EMIT changed();
    return;
  }
  if (const std::optional<QString> reason = loginItemUnavailabilityReason()) {
    setDefault(keys::launchSidecarAtLogin, false);
    loginItemError_ = reason;
    Q_EMIT changed();
    return;
  }
  const core::LoginItem item = core::LoginItem::loginHelper(services_.loginItems);
  const std::optional<QString> error = wanted ? item.registerItem() : item.unregisterItem();
  if (error) {
    failLoginItem(*error);
    return;
  }
  loginItemError_.reset();
  setDefault(keys::launchSidecarAtLogin, wanted);
}

// -- Microphone --

SettingsPrivacyPermissionPresentation SettingsWorkspaceModel::microphonePermissionPresentation() {
  using P = SettingsPrivacyPermissionPresentation;
  static_cast<void>(microphonePermissionRefreshID_);
  // The returned struct carries callbacks that can be kept longer than the model, so they hold a
  // QPointer and do nothing once it is gone.
  const QPointer<SettingsWorkspaceModel> self(this);
  const auto openSettings = [self] {
    if (self) self->openMicrophonePrivacySettings();
  };
  const QString openTitle =
      localizedString(QStringLiteral("settings.privacy.permissions.open_settings"));
  const QString gear = QStringLiteral("gearshape");
  switch (services_.microphone->authorizationStatus()) {
    // The only state whose button asks for access; in the others it opens the privacy settings
    // instead.
    case core::MicrophoneAuthorization::notDetermined:
      return {localizedString(QStringLiteral("settings.privacy.permissions.state_not_requested")),
              P::Tint::secondary,
              localizedString(QStringLiteral("settings.privacy.permissions.request_access")),
              QStringLiteral("mic.badge.plus"), [self] {
                if (self) QCoro::connect(self->requestMicrophoneAccess(), self.data(), [] {});
              }};
    case core::MicrophoneAuthorization::restricted:
      return {localizedString(QStringLiteral("settings.privacy.permissions.state_restricted")),
              P::Tint::orange, openTitle, gear, openSettings};
    case core::MicrophoneAuthorization::denied:
      return {localizedString(QStringLiteral("settings.privacy.permissions.state_denied")),
              P::Tint::red, openTitle, gear, openSettings};
    case core::MicrophoneAuthorization::authorized:
      return {localizedString(QStringLiteral("settings.privacy.permissions.state_allowed")),
              P::Tint::green, openTitle, gear, openSettings};
    // Leaves the switch for the return below it, which also serves any value outside the listed
    // ones.
    case core::MicrophoneAuthorization::unknown:
      break;
  }
  return {localizedString(QStringLiteral("settings.label.unknown")), P::Tint::secondary, openTitle,
          gear, openSettings};
}

QCoro::Task<void> SettingsWorkspaceModel::requestMicrophoneAccess() {
  QPointer<SettingsWorkspaceModel> self(this);
  auto request = services_.microphone->requestAccess();
  co_await request;
  if (!self) co_return;
  // The outcome of the request is not looked at. A fresh ID is made whether access was granted or
  // refused, and the presentation asks for the authorization status again when it is next built.
  microphonePermissionRefreshID_ = QUuid::createUuid();
  Q_EMIT changed();
}

void SettingsWorkspaceModel::openMicrophonePrivacySettings() {
  services_.microphone->openSettings();
}

// -- Reset --

void SettingsWorkspaceModel::setShowingResetSettingsConfirmation(bool showing) {
  isShowingResetConfirmation_ = showing;
  Q_EMIT changed();
}

// Three steps whose order matters: registered defaults first, then the login items, then four
// fixed values that override whatever the registered defaults gave for those keys. The speech
// defaults and retention days held in members are not assigned here.
void SettingsWorkspaceModel::resetSettings() {
  const QVariantMap& registered = core::OndaraSettings::defaults();
  for (auto it = registered.constBegin(); it != registered.constEnd(); ++it) {
    defaults_.setValue(it.key(), it.value());
  }
  // Storing false would not remove an item from the system, so both go through their setters,
  // which unregister it. If that fails, the switch is put back to the system's state.
  setLaunchAtLogin(false);
  setLaunchSidecarAtLogin(false);
  defaults_.setValue(QString::fromLatin1(keys::agentApiHideSystemNoise), true);
  defaults_.setValue(QString::fromLatin1(keys::agentApiMeaningfulRequestsOnly), true);
  defaults_.setValue(QString::fromLatin1(keys::appTheme), QStringLiteral("coral"));
  defaults_.setValue(QString::fromLatin1(keys::appAppearanceMode), QStringLiteral("dark"));
  Q_EMIT changed();
}

// -- The application's services --

QString textAITestLanguage(const QString& storedLanguage) {
  return localeIdentifier(appLanguageFromRaw(storedLanguage).value_or(AppLanguage::system));
}

// microphone_ is built on the capture object, so capture_ has to be declared before it; members
// are destroyed in reverse order, which lets the microphone go first.
SettingsWorkspaceApplicationServices::SettingsWorkspaceApplicationServices(
    core::AppViewModel& viewModel)
    : engine_(makeViewModelSettingsEngineService(viewModel)),
      textAI_(makeViewModelTextAIPrefsService(viewModel)),
      capture_(core::makeQtAudioCapture()),
      microphone_(core::makeMicrophoneAccess(*capture_)),
      storage_(makeViewModelStorageEngine(viewModel)) {}

// Defined here because a unique_ptr needs the complete type to delete its object, and the audio
// capture header is included in this file and not in the class's own header.
SettingsWorkspaceApplicationServices::~SettingsWorkspaceApplicationServices() = default;

// Hands out plain pointers into this object, so it must live longer than any model built from the
// result. The login item environment is taken once, at the time of the call.
SettingsWorkspaceModel::Services SettingsWorkspaceApplicationServices::services() {
  SettingsWorkspaceModel::Services services;
  services.defaults = &core::UserDefaults::standard();
  services.clock = &core::systemClock();
  services.engine = engine_.get();
  services.textAI = textAI_.get();
  services.microphone = microphone_.get();
  services.storage = storage_.get();
  services.desktopShell = &desktopShell();
  services.loginItems = core::LoginItemEnvironment::current();
  services.loginHelperPreferencesAvailable = [] {
    return core::LoginHelperPreferences::isAvailable();
  };
  // Reads the store on every call, so a language chosen later applies to the next connection test
  // without building the services again.
  services.interfaceLanguage = [] {
    return textAITestLanguage(
        core::UserDefaults::standard().value(core::OndaraSettingKeys::appLanguage).toString());
  };
  return services;
}

}  // namespace ondara::app
