/*
 * Carries engine answers into one display state and announces its changes through signals.
 * Coroutines that call the engine copy the shared sidecar pointer before they suspend, and those
 * that use members afterwards check a QPointer first. Failures take one of two ways: handledError
 * and publishHandledError turn them into a shown error, while ignoringFailure reduces them to an
 * absent value. The start-up clean-up fetches the retention rules before the purges, because both
 * expiry purges read diskKeepRules_ and do nothing without it.
 */
#include "core/viewmodel/app_view_model.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QMetaObject>
#include <utility>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

QString flagText(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

// Runs a silenced step: its value, or nothing when it failed in any way.
template <typename T>
QCoro::Task<std::optional<T>> ignoringFailure(QCoro::Task<T> task) {
  // Catches whatever the awaited task throws, a cancellation included. The call that creates the
  // task is evaluated by the caller, outside this try block.
  try {
    co_return co_await std::move(task);
  } catch (...) {
    co_return std::nullopt;
  }
}

// The result of the removal is ignored, so a missing or partly removable folder passes quietly.
// The relative path must name a subfolder: an empty one would resolve to the caches folder itself.
void removeCacheFolder(const QString& relative) {
  QDir(userCachesFolder() + QLatin1Char('/') + relative).removeRecursively();
}

}  // namespace

// Keeps a pointer to the store, which therefore has to outlive this object and its copies.
AppSelectionPreferences::AppSelectionPreferences(UserDefaults& defaults) : defaults_(&defaults) {}

// Fills in only the languages for which no text is stored. A field with a stored text is left
// untouched, not loaded from the store here.
void AppSelectionPreferences::applyLanguageDefaults(SidecarDisplayState& state) const {
  const QLocale interface;
  const QString languageName = QLocale::languageToString(interface.language());
  // Transcription fields take a code, the others a language name. A zh_CN locale gives "Chinese"
  // and "zh"; fr_FR gives "French" but "en", since anything other than Chinese falls back to
  // English here.
  const QString transcriptionCode = interface.name().startsWith(QLatin1String("zh"))
                                        ? QStringLiteral("zh")
                                        : QStringLiteral("en");
  // The value members are references to the two strings above, so the table must not outlive this
  // function.
  const struct {
    const char* key;
    QString SidecarDisplayState::*field;
    const QString& value;
  } entries[] = {
      {"ondara.selection.voice_design.language", &SidecarDisplayState::voiceDesignLanguage,
       languageName},
      {"ondara.selection.voice_clone.language", &SidecarDisplayState::voiceCloneLanguage,
       languageName},
      {"ondara.selection.voice_swap.speech_language", &SidecarDisplayState::voiceSwapSpeechLanguage,
       languageName},
      {"ondara.selection.transcription.language", &SidecarDisplayState::transcriptionLanguage,
       transcriptionCode},
      {"ondara.selection.voice_swap.transcription_language",
       &SidecarDisplayState::voiceSwapTranscriptionLanguage, transcriptionCode},
  };
  for (const auto& entry : entries) {
    const QString key = QString::fromLatin1(entry.key);
    // A stored value of another type counts as not remembered and gets the default, whereas a
    // stored empty string counts as remembered.
    const bool remembered =
        defaults_->contains(key) && defaults_->value(key).typeId() == QMetaType::QString;
    if (!remembered) state.*entry.field = entry.value;
  }
}

// The bootstrap installer reads environment_.bundle, not the parameter, which has been moved from
// by then. Members are initialised in declaration order, so environment_ must stay declared before
// the installer.
AppViewModel::AppViewModel(std::shared_ptr<SidecarManaging> sidecar,
                           AppSelectionPreferences selectionPreferences,
                           AppViewModelEnvironment environment, QObject* parent)
    : QObject(parent),
      sidecar_(std::move(sidecar)),
      selectionPreferences_(selectionPreferences),
      environment_(std::move(environment)),
      localEngineBootstrapInstaller_(1.0, 0.003, std::chrono::milliseconds(200),
                                     environment_.bundle) {
  // The state is written directly, without a signal, as nothing can be connected to the object
  // yet.
  state_.baseURL = sidecar_->baseURL();
  selectionPreferences_.applyLanguageDefaults(state_);

  SidecarProcessController* controller = processController();
  // With any other engine implementation there is no owned process to follow, so neither the exit
  // callback nor the quit observer is installed.
  if (!controller) return;
  QPointer<AppViewModel> self(this);
  // The handler is queued to the application object's thread, so it runs from the event loop and
  // not inside the controller's callback. Without an application object the exit is dropped.
  controller->onOwnedSidecarExit = [self](qint32 pid, SidecarTerminationReason reason,
                                          qint32 status) {
    QObject* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [self, pid, reason, status] {
          // The view model may be destroyed between the posting and the running of this call.
          if (self) self->handleOwnedSidecarExit(pid, reason, status);
        },
        Qt::QueuedConnection);
  };
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // The setting is read at quit time, so a change made during the session counts. The stop has
    // to be synchronous because the event loop is about to end and could not resume a coroutine.
    terminationObserver_ = connect(app, &QCoreApplication::aboutToQuit, this, [this] {
      if (OndaraSettings::shouldStopSidecarOnQuit(*environment_.defaults)) terminateSidecarSync();
    });
  }
}

AppViewModel::~AppViewModel() = default;

// One signal follows each call, even if the change altered nothing. Fields that belong together
// should be written in one call, or subscribers see the state in between.
void AppViewModel::changeState(const std::function<void(SidecarDisplayState&)>& change) {
  change(state_);
  Q_EMIT stateChanged(state_);
}

void AppViewModel::publishLocalEngineBootstrapStatus(LocalEngineBootstrapStatus status) {
  // The argument is moved from here, so the signal has to carry the member.
  localEngineBootstrapStatus_ = std::move(status);
  Q_EMIT localEngineBootstrapStatusChanged(localEngineBootstrapStatus_);
}

void AppViewModel::setSpeechDefaults(std::optional<SpeechDefaultsResponse> defaults) {
  speechDefaults_ = std::move(defaults);
  Q_EMIT speechDefaultsChanged(speechDefaults_);
}

// Null when the engine is not a SidecarProcessController. The pointer is borrowed from sidecar_
// and must not be kept beyond it.
SidecarProcessController* AppViewModel::processController() const {
  return dynamic_cast<SidecarProcessController*>(sidecar_.get());
}

// Needs a non-null exception, since rethrowing a null one is undefined. An engine error is
// returned unchanged, a cancellation becomes "job_canceled", and anything else becomes the
// fallback.
SidecarUserError AppViewModel::handledError(std::exception_ptr failure,
                                            const SidecarUserError& fallbackError) {
  try {
    std::rethrow_exception(failure);
  } catch (const SidecarUserError& error) {
    return error;
  } catch (const TaskCancelled&) {
    return SidecarUserError(QStringLiteral("job_canceled"),
                            QStringLiteral("The job was canceled."));
  } catch (...) {
    return fallbackError;
  }
}

void AppViewModel::publishHandledError(const SidecarUserError& error,
                                       std::optional<SidecarPhase> errorPhase) {
  // The test is on the code, so a cancellation reported by the engine stays as silent as a local
  // one.
  if (error.code == QLatin1String("job_canceled")) return;
  applyError(error, errorPhase.value_or(state_.phase));
}

// The signal and the log entry come with every call, also for false or an unchanged value. The
// logged counts describe the catalogue applied so far, so a call before refreshModels reports the
// old lists.
void AppViewModel::setStartupWarmupCompleted(bool completed) {
  startupWarmupCompleted_ = completed;
  Q_EMIT startupWarmupCompletedChanged(completed);
  RuntimeDiagnosticsLogger::logAppEvent(
      QStringLiteral("sidecar.startup_warmup.completed"),
      {{QStringLiteral("ready_for_workspace"), flagText(completed)},
       {QStringLiteral("has_loaded_model_catalog"), flagText(state_.hasLoadedModelCatalog)},
       {QStringLiteral("tts_count"), QString::number(state_.models.size())},
       {QStringLiteral("stt_count"), QString::number(state_.transcriptionModels.size())},
       {QStringLiteral("aligner_count"), QString::number(state_.alignerModels.size())}});
}

QCoro::Task<void> AppViewModel::performInitialStartupPreparation() {
  auto check = checkResidualSidecarOnStartup();
  co_await check;
}

// Returns true only when a catalogue was applied. After a failure the earlier lists and
// hasLoadedModelCatalog stay as they were.
QCoro::Task<bool> AppViewModel::refreshModels(bool silenceErrors,
                                              bool /*includeSupplementalData*/) {
  QPointer<AppViewModel> self(this);
  auto sidecar = sidecar_;
  std::optional<ModelCatalog> catalog;
  std::exception_ptr failure;
  try {
    auto fetch = sidecar->fetchAllModels();
    catalog = co_await fetch;
  } catch (...) {
    failure = std::current_exception();
  }
  // Has to precede the error handling as well, because publishing a failure also uses members.
  if (!self) co_return false;
  if (!catalog) {
    if (!silenceErrors) {
      publishHandledError(
          handledError(failure, SidecarUserError(QStringLiteral("model_list_failed"),
                                                 QStringLiteral("Could not load Ondara models."))),
          std::nullopt);
    }
    co_return false;
  }
  // The flag is set in the same change as the lists, so no subscriber sees it true before the
  // models are there.
  changeState([&](SidecarDisplayState& state) {
    state.models = catalog->speechModels;
    state.transcriptionModels = catalog->transcriptionModels;
    state.alignerModels = catalog->alignerModels;
    state.hasLoadedModelCatalog = true;
  });
  co_return true;
}

QCoro::Task<void> AppViewModel::fetchDiskKeepRules() {
  QPointer<AppViewModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto fetch = ignoringFailure(sidecar->fetchDiskKeepRules(baseURL));
  const auto rules = co_await fetch;
  // A failed fetch keeps the rules of an earlier one, if there were any.
  if (self && rules) diskKeepRules_ = *rules;
}

QCoro::Task<void> AppViewModel::refreshRuntimeInstallJobs(bool /*silenceErrors*/) {
  auto sidecar = sidecar_;
  auto fetch = ignoringFailure(sidecar->fetchRuntimeInstallJobs());
  co_await fetch;
}

QCoro::Task<void> AppViewModel::refreshOperationHistory(bool /*silenceErrors*/) {
  auto sidecar = sidecar_;
  auto speech = ignoringFailure(sidecar->fetchSpeechHistory(50, qint64{0}, std::nullopt));
  co_await speech;
  auto transcription = ignoringFailure(sidecar->fetchTranscriptionHistory(50, 0));
  co_await transcription;
  auto voiceSwap = ignoringFailure(sidecar->fetchVoiceSwapHistory());
  co_await voiceSwap;
}

// The steps run one after another, and each check of self guards the member call that follows it.
// The local folders are cleared before the first await and need no engine.
QCoro::Task<void> AppViewModel::runStartupDiskJanitor(bool silenceErrors) {
  QPointer<AppViewModel> self(this);
  clearLocalURLCache();
  clearSpeechScriptDraftWorkspaceFiles();
  // If this fails and no earlier rules are held, both expiry purges return at once, but the stale
  // job purge still runs.
  auto rules = fetchDiskKeepRules();
  co_await rules;
  if (!self) co_return;
  auto audit = purgeExpiredAuditLogsUsingCurrentPolicy(silenceErrors, true);
  co_await audit;
  if (!self) co_return;
  auto history = purgeExpiredHistoryUsingCurrentPolicy(silenceErrors, true);
  co_await history;
  if (!self) co_return;
  auto staleJobs = purgeStaleJobRecords(silenceErrors);
  co_await staleJobs;
}

void AppViewModel::clearLocalURLCache() {
  removeCacheFolder(QStringLiteral("Ondara/fsCachedData"));
}

void AppViewModel::clearSpeechScriptDraftWorkspaceFiles() {
  removeCacheFolder(QStringLiteral("Ondara/temp"));
}

QCoro::Task<void> AppViewModel::purgeExpiredAuditLogsUsingCurrentPolicy(bool /*silenceErrors*/,
                                                                        bool recordTimestamp) {
  // Without rules, or with a retention of 0 days for example, no request is sent. The day count
  // only decides whether to purge; it is not passed to the engine call.
  if (!diskKeepRules_ || diskKeepRules_->auditRetentionDays < 1) co_return;
  QPointer<AppViewModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto purge = ignoringFailure(sidecar->purgeAuditLogs(baseURL, std::nullopt));
  const auto purged = co_await purge;
  // The time is stored only after a successful purge, so a failed one leaves the earlier time in
  // place.
  if (self && purged && recordTimestamp) recordPurgeTime();
}

QCoro::Task<void> AppViewModel::purgeExpiredHistoryUsingCurrentPolicy(bool /*silenceErrors*/,
                                                                      bool recordTimestamp) {
  // Tests the history days, so history can be purged while audit logs are kept, and the reverse.
  if (!diskKeepRules_ || diskKeepRules_->historyRetentionDays < 1) co_return;
  QPointer<AppViewModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto purge = ignoringFailure(sidecar->purgeHistory(baseURL, std::nullopt));
  const auto purged = co_await purge;
  if (self && purged && recordTimestamp) recordPurgeTime();
}

// Both expiry purges write this one key, so it holds the time of the later success of either kind.
// The value is in seconds with fractions: 1500 ms is stored as 1.5.
void AppViewModel::recordPurgeTime() {
  const double seconds = environment_.clock->wallNow().toMSecsSinceEpoch() / 1000.0;
  environment_.defaults->setValue(QStringLiteral("storage.lastAuditPurgeAt"), seconds);
}

// Does not depend on the retention rules and stores no purge time.
QCoro::Task<void> AppViewModel::purgeStaleJobRecords(bool /*silenceErrors*/) {
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto purge = ignoringFailure(sidecar->purgeStaleJobRecords(baseURL));
  co_await purge;
}

}  // namespace ondara::core
