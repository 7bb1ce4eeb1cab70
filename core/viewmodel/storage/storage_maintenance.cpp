// The application's side of storage management: the engine's storage policies, summary, clears
// and purges through the facade, the local clean-ups of the application's cache folders, and
// the retention purges of start-up and the hourly check.
#include "core/viewmodel/storage/storage_maintenance.hpp"

#include <QPointer>
#include <filesystem>
#include <system_error>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/platform/app_folders.hpp"
#include "core/playback/decoded_media_cache.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/model_library/model_library.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/storage/storage_settings_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace fs = std::filesystem;

namespace {

// One day in seconds, the unit in which the purge time is stored and compared.
constexpr double kRetentionDueSeconds = 86400;
// Holds the wall-clock time of the last successful retention purge as seconds since the epoch.
// Audit and history retention share this one key.
const QString kLastPurgeKey = QStringLiteral("storage.lastAuditPurgeAt");

// toStdString gives UTF-8 bytes, so names outside ASCII reach the file system unchanged where
// paths are plain bytes.
fs::path toUtf8Path(const QString& path) { return fs::path(path.toStdString()); }

// symlink_status looks at the path itself and does not follow it, so a link to a folder reports
// true. A missing or unreadable path reports false, and callers then handle it as an ordinary
// path.
bool isSymlink(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

}  // namespace

// Empties a folder but keeps the folder itself and its dot entries. With "a.wav", "sub" and
// ".keep" inside, the first two go, "sub" with everything below it, and ".keep" stays. Failures
// are not reported: an entry that cannot be removed is passed over and the loop goes on.
void removeDirectoryContents(const QString& folder) {
  // An unset folder name must not become a path to clean.
  if (folder.isEmpty()) return;
  const fs::path root = toUtf8Path(folder);
  // A folder that is a link is not entered: what it points at is not ours.
  if (isSymlink(root)) return;
  std::error_code error;
  fs::directory_iterator entries(root, error);
  // A folder that does not exist ends here, so cleaning twice is harmless.
  if (error) return;
  // Advanced with an error code: a listing that fails part-way ends the clean-up quietly.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path path = entries->path();
    if (path.filename().string().starts_with('.')) continue;
    std::error_code ignored;
    // remove_all removes links themselves and never descends through them.
    fs::remove_all(path, ignored);
  }
}

// Removes the folder as well as its contents. A missing folder is a quiet no-op, and whatever
// needs the folder later has to create it again.
void removeDirectoryAndContents(const QString& folder) {
  if (folder.isEmpty()) return;
  const fs::path root = toUtf8Path(folder);
  std::error_code ignored;
  // For a link, just the link is deleted; the folder it points at keeps its files.
  if (isSymlink(root)) {
    fs::remove(root, ignored);
    return;
  }
  removeDirectoryContents(folder);
  // Takes the folder itself and the dot entries that removeDirectoryContents leaves behind.
  fs::remove_all(root, ignored);
}

// Due once a full day has passed since the stored time. With 1000000 stored, 1086399 gives 86399
// and is not due, while 1086400 gives 86400 and is.
bool isScheduledAuditRetentionDue(const UserDefaults& defaults, const Clock& clock) {
  const double last = defaults.value(kLastPurgeKey).toDouble();
  // A key that was not yet written reads as 0, so the first check is due. Writing the test as a
  // negation makes NaN count as due too.
  if (!(last > 0)) return true;
  const double now = clock.wallNow().toMSecsSinceEpoch() / 1000.0;
  return now - last >= kRetentionDueSeconds;
}

// -- Folders and local clean-ups -------------------------------------------------------------

// The three folders share one base, ondaraCachesFolder(): the user's caches folder always has a
// path here ($XDG_CACHE_HOME, else ~/.cache), so no temporary-folder fallback is needed.
QString StorageSettingsWorkspaceModel::localURLCacheDirectory() {
  return ondaraCachesFolder() + QStringLiteral("/fsCachedData");
}

QString StorageSettingsWorkspaceModel::speechScriptDraftWorkspaceDirectory() {
  return ondaraCachesFolder() + QStringLiteral("/temp");
}

void StorageSettingsWorkspaceModel::clearLocalURLCache() {
  removeDirectoryAndContents(localURLCacheDirectory());
}

// The list of draft artifacts is emptied together with the folder, so that it does not go on
// naming files that are gone.
void StorageSettingsWorkspaceModel::clearSpeechScriptDraftWorkspaceFiles() {
  speechScriptDraftArtifacts_.clear();
  removeDirectoryAndContents(speechScriptDraftWorkspaceDirectory());
}

// Unlike the two clean-ups above, this does not drop the whole folder: it hands the folder to the
// preview helper. A linked folder is left alone, the same rule as in removeDirectoryContents.
void StorageSettingsWorkspaceModel::clearTranscriptRepairPreviewFiles() {
  const QString folder = mediaSpliceDirectory();
  if (isSymlink(toUtf8Path(folder))) return;
  removeMediaRepairPreviewFiles(folder);
}

// -- Engine calls ----------------------------------------------------------------------------

void StorageSettingsWorkspaceModel::setStorageHistoryRules(StorageHistoryRulesResponse rules) {
  // Announced before the assignment, so listeners of this signal still see the old rules;
  // storageHistoryRulesChanged follows once the new ones are stored.
  Q_EMIT objectWillChange();
  storageHistoryRules_ = rules;
  Q_EMIT storageHistoryRulesChanged(rules);
}

QCoro::Task<std::optional<DiskKeepRulesResponse>>
StorageSettingsWorkspaceModel::fetchDiskKeepRules() {
  // The model can be destroyed while the engine call is pending. The guarded pointer is tested
  // after the wait, and the request works on its own copies of the facade pointer and URL, so it
  // needs nothing from the model. The other engine calls follow the same pattern.
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto handled = withErrorHandling<DiskKeepRulesResponse>(
      [sidecar, baseURL] { return sidecar->fetchDiskKeepRules(baseURL); },
      AppErrorEntry::diskKeepRulesFetchFailed);
  const Handled<DiskKeepRulesResponse> rules = co_await handled;
  // A failed fetch leaves the earlier rules in place; the caller sees the failure as an empty
  // optional.
  if (self && rules.value) self->setDiskKeepRules(*rules.value);
  co_return rules.value;
}

// Overlapping calls share one request. The first caller stores a promise before it suspends, and
// later callers wait on that promise instead of asking the engine again.
QCoro::Task<std::optional<StorageSummaryResponse>>
StorageSettingsWorkspaceModel::fetchStorageSummary() {
  if (storageSummaryFetch_) {
    // A local copy keeps the promise alive while waiting, since the first caller resets the member
    // before resolving it.
    auto shared = storageSummaryFetch_;
    auto value = shared->value();
    std::optional<std::optional<StorageSummaryResponse>> answer = co_await value;
    // An empty outer optional is flattened, so waiters get the same empty result as for a failed
    // fetch.
    co_return answer.value_or(std::nullopt);
  }
  auto promise = std::make_shared<SharedPromise<std::optional<StorageSummaryResponse>>>();
  storageSummaryFetch_ = promise;
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto handled = withErrorHandling<StorageSummaryResponse>(
      [sidecar, baseURL] { return sidecar->fetchStorageSummary(baseURL); },
      AppErrorEntry::storageSummaryFailed);
  const Handled<StorageSummaryResponse> summary = co_await handled;
  if (self) {
    if (summary.value) {
      // The summary may carry either policy or neither. A policy that is absent leaves the stored
      // one as it is.
      if (summary.value->historyRules) self->setStorageHistoryRules(*summary.value->historyRules);
      if (summary.value->retentionPolicy) self->setDiskKeepRules(*summary.value->retentionPolicy);
    }
    // The slot is freed before the promise is resolved, so a waiter that asks again on waking
    // starts a new request rather than joining the finished one. The comparison keeps this call
    // from dropping a promise that is not its own.
    if (self->storageSummaryFetch_ == promise) self->storageSummaryFetch_.reset();
  }
  // Resolved even when the model is gone, because waiters may still be suspended on it. By now the
  // policies are stored, so a waiter that wakes finds them up to date.
  promise->resolve(summary.value);
  co_return summary.value;
}

QCoro::Task<std::optional<StorageHistoryRulesResponse>>
StorageSettingsWorkspaceModel::updateStorageHistoryRules(bool includeExternalRequests) {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto handled = withErrorHandling<StorageHistoryRulesResponse>(
      [sidecar, baseURL, includeExternalRequests] {
        return sidecar->updateStorageHistoryRules(baseURL, includeExternalRequests);
      },
      AppErrorEntry::storageHistoryRulesUpdateFailed);
  const Handled<StorageHistoryRulesResponse> rules = co_await handled;
  // What is stored is the engine's answer, not the value asked for, so the model shows what the
  // engine holds.
  if (self && rules.value) self->setStorageHistoryRules(*rules.value);
  co_return rules.value;
}

// The day counts go to the engine unchecked, and the engine's reply becomes the stored rules. A
// stored count below 1 switches off the matching retention step further down.
QCoro::Task<std::optional<DiskKeepRulesResponse>>
StorageSettingsWorkspaceModel::updateDiskKeepRules(qint64 auditRetentionDays,
                                                   qint64 historyRetentionDays) {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto handled = withErrorHandling<DiskKeepRulesResponse>(
      [sidecar, baseURL, auditRetentionDays, historyRetentionDays] {
        return sidecar->updateDiskKeepRules(baseURL, auditRetentionDays, historyRetentionDays);
      },
      AppErrorEntry::diskKeepRulesUpdateFailed);
  const Handled<DiskKeepRulesResponse> rules = co_await handled;
  if (self && rules.value) self->setDiskKeepRules(*rules.value);
  co_return rules.value;
}

QCoro::Task<std::optional<StorageTemporaryClearResponse>>
StorageSettingsWorkspaceModel::clearTemporaryStorage() {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto handled = withErrorHandling<StorageTemporaryClearResponse>(
      [sidecar, baseURL] { return sidecar->clearTemporaryStorage(baseURL); },
      AppErrorEntry::temporaryStorageClearFailed);
  const Handled<StorageTemporaryClearResponse> cleared = co_await handled;
  // Local folders are cleaned after the engine has succeeded; if its clear fails, they stay
  // untouched.
  if (self && cleared.value) {
    clearLocalURLCache();
    self->clearSpeechScriptDraftWorkspaceFiles();
    clearTranscriptRepairPreviewFiles();
    // Decoded copies go too: kept, they would outlive the temporary media just removed.
    clearDecodedMediaCache();
  }
  co_return cleared.value;
}

QCoro::Task<std::optional<StorageUnreferencedArtifactsClearResponse>>
StorageSettingsWorkspaceModel::clearUnreferencedArtifacts() {
  // No guarded pointer is needed here, as nothing of the model is used after the wait.
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto handled = withErrorHandling<StorageUnreferencedArtifactsClearResponse>(
      [sidecar, baseURL] { return sidecar->clearUnreferencedArtifacts(baseURL); },
      AppErrorEntry::unreferencedArtifactsClearFailed);
  co_return (co_await handled).value;
}

// The engine deletes first. Only when that succeeds are the lists, the voice selection, the
// playback queue, the last results and the local files reset, so a failure leaves the display
// matching data that still exists.
QCoro::Task<std::optional<LocalDataClearResponse>>
StorageSettingsWorkspaceModel::clearLocalGeneratedData() {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto handled = withErrorHandling<LocalDataClearResponse>(
      [sidecar, baseURL] { return sidecar->clearLocalGeneratedData(baseURL); },
      AppErrorEntry::localDataClearFailed);
  const Handled<LocalDataClearResponse> cleared = co_await handled;
  if (!self || !cleared.value) co_return cleared.value;
  bool selectionLost = false;
  self->changeState([&selectionLost](SidecarDisplayState& state) {
    state.recentSpeechHistory.clear();
    state.recentTranscriptionHistory.clear();
    state.recentVoiceSwaps.clear();
    // Preset and factory voices survive; assets from other sources go with the generated data.
    state.voiceAssets.removeIf([](const VoiceAsset& asset) {
      return asset.sourceType() != VoiceSourceType::preset &&
             asset.sourceType() != VoiceSourceType::factory;
    });
    // Checks whether the selected voice outlived the removal. If a preset "a" and another voice
    // "b" were listed and "b" was selected, no remaining id matches, so the selection is cleared
    // and marked lost.
    const bool kept = std::any_of(
        state.voiceAssets.cbegin(), state.voiceAssets.cend(),
        [&state](const VoiceAsset& asset) { return asset.id() == state.selectedVoiceAssetID; });
    if (!kept) {
      state.selectedVoiceAssetID.clear();
      selectionLost = true;
    }
  });
  // Done after the state change has finished, so the speech part works from the shortened voice
  // list. Without a selected model the selection stays empty.
  if (selectionLost) {
    if (const std::optional<TTSModelOption> model =
            viewModelPart<SpeechWorkspaceModel>(self->viewModel()).selectedModel()) {
      viewModelPart<SpeechWorkspaceModel>(self->viewModel()).syncSelectedVoiceSelection(*model);
    }
  }
  self->changeState([](SidecarDisplayState& state) {
    state.lastSpeech.reset();
    state.lastSpeechGeneration.reset();
    state.lastSpeechSegments.reset();
  });
  // Continuous playback is switched off before its queue is emptied.
  self->playbackSession_.setSpeechSegmentsContinuousPlaybackActive(false);
  viewModelPart<PlaybackWorkspaceModel>(self->viewModel()).speechSegmentsPlaybackQueue.clear();
  self->changeState([](SidecarDisplayState& state) {
    state.lastSpeechGenerationContext.reset();
    state.lastTranscript.reset();
    state.lastVoiceSwap.reset();
    state.errorMessage.reset();
    state.suggestion.reset();
  });
  clearLocalURLCache();
  self->clearSpeechScriptDraftWorkspaceFiles();
  clearTranscriptRepairPreviewFiles();
  // Decoded copies go too: kept, they would hold the generated media just cleared on disk.
  clearDecodedMediaCache();
  co_return cleared.value;
}

// An empty retentionDays is passed on as it is. An empty result means the purge failed.
QCoro::Task<std::optional<AuditPurgeResponse>> StorageSettingsWorkspaceModel::purgeAuditLogs(
    std::optional<qint64> retentionDays, bool silenceErrors) {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto handled = withErrorHandling<AuditPurgeResponse>(
      [sidecar, baseURL, retentionDays] { return sidecar->purgeAuditLogs(baseURL, retentionDays); },
      AppErrorEntry::auditPurgeFailed);
  const Handled<AuditPurgeResponse> purged = co_await handled;
  // Silencing works after the fact: the call goes through the usual error handling, then the
  // message is cleared. The caller still learns of the failure from the empty result.
  if (self && !purged.value && silenceErrors) self->clearErrorMessage();
  co_return purged.value;
}

QCoro::Task<std::optional<HistoryPurgeResponse>> StorageSettingsWorkspaceModel::purgeHistory(
    std::optional<qint64> retentionDays, bool silenceErrors) {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto handled = withErrorHandling<HistoryPurgeResponse>(
      [sidecar, baseURL, retentionDays] { return sidecar->purgeHistory(baseURL, retentionDays); },
      AppErrorEntry::historyPurgeFailed);
  const Handled<HistoryPurgeResponse> purged = co_await handled;
  if (self && !purged.value && silenceErrors) self->clearErrorMessage();
  co_return purged.value;
}

// Takes no day count, and neither checks the retention rules nor records a purge time.
QCoro::Task<std::optional<StaleJobsPurgeResponse>>
StorageSettingsWorkspaceModel::purgeStaleJobRecords(bool silenceErrors) {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  auto handled = withErrorHandling<StaleJobsPurgeResponse>(
      [sidecar, baseURL] { return sidecar->purgeStaleJobRecords(baseURL); },
      AppErrorEntry::staleJobsPurgeFailed);
  const Handled<StaleJobsPurgeResponse> purged = co_await handled;
  if (self && !purged.value && silenceErrors) self->clearErrorMessage();
  co_return purged.value;
}

// -- Retention -------------------------------------------------------------------------------

void StorageSettingsWorkspaceModel::recordPurgeTime() {
  // Dividing by 1000.0 keeps the fraction, so 1500 ms becomes 1.5. The unit must match the one
  // isScheduledAuditRetentionDue compares with.
  const double seconds = environment_.clock->wallNow().toMSecsSinceEpoch() / 1000.0;
  environment_.defaults->setValue(kLastPurgeKey, seconds);
}

QCoro::Task<std::optional<AuditPurgeResponse>>
StorageSettingsWorkspaceModel::purgeExpiredAuditLogsUsingCurrentPolicy(bool silenceErrors,
                                                                       bool recordTimestamp) {
  // Without stored rules the count is 0, so nothing is purged until a policy is known. An empty
  // result therefore means either skipped or failed.
  const qint64 days = diskKeepRules_ ? diskKeepRules_->auditRetentionDays : 0;
  if (days < 1) co_return std::nullopt;
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  // The stored day count acts just as an on/off switch; no number is sent with the request.
  auto purge = purgeAuditLogs(std::nullopt, silenceErrors);
  std::optional<AuditPurgeResponse> purged = co_await purge;
  // Recorded on success only, so a failed purge does not postpone the next check.
  if (self && purged && recordTimestamp) self->recordPurgeTime();
  co_return purged;
}

// Adds a history refresh to applyHistoryRetentionStep, and only when jobs were really deleted. The
// result is returned after the refresh has finished.
QCoro::Task<std::optional<HistoryPurgeResponse>>
StorageSettingsWorkspaceModel::purgeExpiredHistoryUsingCurrentPolicy(bool silenceErrors,
                                                                     bool recordTimestamp) {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto apply = applyHistoryRetentionStep(silenceErrors, recordTimestamp);
  std::optional<HistoryPurgeResponse> purged = co_await apply;
  if (self && purged && purged->deletedJobs > 0) {
    auto refresh =
        viewModelPart<HistoryWorkspaceModel>(self->viewModel()).refreshOperationHistory(true);
    co_await refresh;
  }
  co_return purged;
}

// The purge without the refresh, shared by the call above and by applyHistoryRetention. The gate
// and the time stamp work as for the audit logs.
QCoro::Task<std::optional<HistoryPurgeResponse>>
StorageSettingsWorkspaceModel::applyHistoryRetentionStep(bool silenceErrors, bool recordTimestamp) {
  const qint64 days = diskKeepRules_ ? diskKeepRules_->historyRetentionDays : 0;
  if (days < 1) co_return std::nullopt;
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto purge = purgeHistory(std::nullopt, silenceErrors);
  std::optional<HistoryPurgeResponse> purged = co_await purge;
  if (self && purged && recordTimestamp) self->recordPurgeTime();
  co_return purged;
}

// Drops the result, so a skipped or failed purge does not stop the steps that follow it in
// start-up or the scheduled run.
QCoro::Task<void> StorageSettingsWorkspaceModel::applyAuditRetention(bool silenceErrors,
                                                                     bool recordTimestamp) {
  auto purge = purgeExpiredAuditLogsUsingCurrentPolicy(silenceErrors, recordTimestamp);
  co_await purge;
}

QCoro::Task<void> StorageSettingsWorkspaceModel::applyHistoryRetention(bool silenceErrors,
                                                                       bool recordTimestamp) {
  auto purge = applyHistoryRetentionStep(silenceErrors, recordTimestamp);
  co_await purge;
}

// Runs its steps one after another, testing after each wait that the model still exists. A step
// that fails does not cancel the later ones.
QCoro::Task<void> StorageSettingsWorkspaceModel::runStartupDiskJanitor(bool silenceErrors) {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  // The two local folders are cleaned before the first wait, so this does not depend on the engine
  // answering.
  clearLocalURLCache();
  clearSpeechScriptDraftWorkspaceFiles();
  // Must come before the retention steps, which read their day counts from the stored rules. If
  // the fetch fails and no rules were stored before, both steps skip.
  auto rules = fetchDiskKeepRules();
  co_await rules;
  if (!self) co_return;
  auto audit = self->applyAuditRetention(silenceErrors, true);
  co_await audit;
  if (!self) co_return;
  auto history = self->applyHistoryRetention(silenceErrors, true);
  co_await history;
  if (!self) co_return;
  auto staleJobs = self->purgeStaleJobRecords(silenceErrors);
  co_await staleJobs;
}

// Ready means the engine is running or an external one is connected; in any other phase the
// scheduled run does nothing and records no time.
bool StorageSettingsWorkspaceModel::isEngineReadyForScheduledRetention() const {
  return state_.phase == SidecarPhase::running || state_.phase == SidecarPhase::connectedExternal;
}

QCoro::Task<void> StorageSettingsWorkspaceModel::runScheduledAuditRetentionIfDue(
    bool silenceErrors) {
  if (!isEngineReadyForScheduledRetention()) co_return;
  // Tested once for both purges. The audit step records a new time on success, so a second test
  // before the history step would find it not due and skip it. With both day counts below 1
  // nothing is recorded, and the check stays due.
  if (!isScheduledAuditRetentionDue(*environment_.defaults, *environment_.clock)) co_return;
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  // Uses the rules already in memory; unlike start-up, this run does not fetch them.
  auto audit = applyAuditRetention(silenceErrors, true);
  co_await audit;
  if (!self) co_return;
  auto history = self->applyHistoryRetention(silenceErrors, true);
  co_await history;
}

}  // namespace ondara::core
