/*
 * Runs the storage page's work: it refreshes the disk figures, purges expired records, clears
 * temporary and generated data, and reveals folders. The long operations share one shape: a busy
 * flag goes up, changed() is emitted, the engine is awaited through the StorageEngine interface,
 * the figures are refreshed after a success, and the flag comes down. An empty optional from the
 * engine means no answer, and refreshes and temporary clean-ups then have a local way of their
 * own. Coroutines can outlive the StorageActions object, so they test a QPointer after a
 * suspension before touching members. pageInputs() gathers the resulting state for the page, which
 * is told to read it again by changed().
 */
#include "app/settings/storage_actions.hpp"

#include <qcoro/qcorofuture.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <system_error>

#include "app/ui_kit/text_lookup.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/platform/app_folders.hpp"
#include "core/playback/decoded_media_cache.hpp"
#include "core/support/confined_removal.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/storage/storage_settings_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::app {
namespace fs = std::filesystem;

namespace {

// Goes through QFile::encodeName so that the std::filesystem calls and Qt's own file calls use the
// same bytes for the same name.
fs::path toPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

// Forwards the engine interface to two parts of the view model. Either pointer may be null, so it
// is tested before use; a missing model gives an empty optional, which callers handle in the same
// branch as an engine that gave no answer.
class ViewModelStorageEngine final : public StorageEngine {
 public:
  explicit ViewModelStorageEngine(core::AppViewModel& vm)
      : vm_(&core::viewModelPart<core::StorageSettingsWorkspaceModel>(vm)),
        playback_(&core::viewModelPart<core::PlaybackWorkspaceModel>(vm)) {}

  QCoro::Task<std::optional<core::StorageSummaryResponse>> fetchStorageSummary() override {
    if (!vm_) co_return std::nullopt;
    co_return co_await vm_->fetchStorageSummary();
  }
  QCoro::Task<std::optional<core::AuditPurgeResponse>> purgeExpiredAuditLogs() override {
    if (!vm_) co_return std::nullopt;
    co_return co_await vm_->purgeExpiredAuditLogsUsingCurrentPolicy(false, true);
  }
  QCoro::Task<std::optional<core::HistoryPurgeResponse>> purgeExpiredHistory() override {
    if (!vm_) co_return std::nullopt;
    co_return co_await vm_->purgeExpiredHistoryUsingCurrentPolicy(false, true);
  }
  QCoro::Task<std::optional<core::StaleJobsPurgeResponse>> purgeStaleJobRecords() override {
    if (!vm_) co_return std::nullopt;
    co_return co_await vm_->purgeStaleJobRecords(false);
  }
  QCoro::Task<std::optional<core::StorageTemporaryClearResponse>> clearTemporaryStorage() override {
    if (!vm_) co_return std::nullopt;
    co_return co_await vm_->clearTemporaryStorage();
  }
  QCoro::Task<std::optional<core::StorageUnreferencedArtifactsClearResponse>>
  clearUnreferencedArtifacts() override {
    if (!vm_) co_return std::nullopt;
    co_return co_await vm_->clearUnreferencedArtifacts();
  }
  QCoro::Task<std::optional<core::LocalDataClearResponse>> clearLocalGeneratedData() override {
    if (!vm_) co_return std::nullopt;
    co_return co_await vm_->clearLocalGeneratedData();
  }
  // Returns the rule reported in the engine's answer, not `include`, so the caller stores what is
  // really in force.
  QCoro::Task<std::optional<bool>> updateStorageHistoryRules(bool include) override {
    if (!vm_) co_return std::nullopt;
    const auto answer = co_await vm_->updateStorageHistoryRules(include);
    if (!answer) co_return std::nullopt;
    co_return answer->includeExternalRequests;
  }
  void clearTransientError() override {
    if (vm_) vm_->clearTransientError();
  }
  void clearSpeechScriptDraftWorkspaceFiles() override {
    if (vm_) vm_->clearSpeechScriptDraftWorkspaceFiles();
  }
  void openDiagnosticsLogs() override {
    if (playback_) playback_->openDiagnosticsLogs();
  }
  // With no model the phase reads as stopped. Since ownsRunningEngine() is then false as well,
  // localCleanUp() allows the local clean-up.
  core::SidecarPhase phase() const override {
    return vm_ ? vm_->state().phase : core::SidecarPhase::stopped;
  }
  // True only for an engine that this process started and whose process still exists. The cast
  // gives null for any other kind of sidecar controller, and that counts as not owned.
  bool ownsRunningEngine() const override {
    const auto* controller =
        vm_ ? dynamic_cast<const core::SidecarProcessController*>(vm_->sidecar().get()) : nullptr;
    if (!controller) return false;
    const std::optional<qint32> pid = controller->ownedProcessID();
    // Signal 0 delivers nothing: kill() only checks that the process can be signalled.
    return pid && ::kill(*pid, 0) == 0;
  }

 private:
  core::ViewModelPointer<core::StorageSettingsWorkspaceModel> vm_;
  core::ViewModelPointer<core::PlaybackWorkspaceModel> playback_;
};

// One thread makes clean-ups run one after another instead of deleting in the same folders at
// once, and low priority keeps them behind other work. The pool is never deleted, so no destructor
// waits for unfinished work when the program exits.
QThreadPool& cleanUpPool() {
  static QThreadPool* pool = [] {
    auto* created = new QThreadPool();
    created->setThreadPriority(QThread::LowPriority);
    created->setMaxThreadCount(1);
    return created;
  }();
  return *pool;
}

// Absolute, and no "." or ".." among its components.
bool isPlainAbsolutePath(const QString& path) {
  if (!QDir::isAbsolutePath(path)) return false;
  // Whole components are compared, so "/a/../b" is refused while "/a/..b" passes. Empty parts are
  // dropped, so "/a//b" passes too.
  const auto parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
    return part == QLatin1String(".") || part == QLatin1String("..");
  });
}

// A path equal to the root counts as inside. The slash added to the root keeps siblings out: for
// the root "/x/cache", "/x/cache/temp" matches and "/x/cache-old" does not.
bool isAtOrBelow(const QString& path, const QString& root) {
  const QString cleanRoot = QDir::cleanPath(root);
  const QString cleanPath = QDir::cleanPath(path);
  return cleanPath == cleanRoot || cleanPath.startsWith(cleanRoot + QLatin1Char('/'));
}

// lstat does not follow a link, so a link whose target is gone still counts as existing, and
// reveal() will not try to make a folder in its place.
bool exists(const QString& path) {
  struct stat status;
  return lstat(QFile::encodeName(path).constData(), &status) == 0;
}

}  // namespace

std::unique_ptr<StorageEngine> makeViewModelStorageEngine(core::AppViewModel& viewModel) {
  return std::make_unique<ViewModelStorageEngine>(viewModel);
}

// Names relative to the caches folder. clearTemporaryFoldersLocally() deletes what these folders
// hold, so a name belongs here only if its contents can be lost.
const QStringList& localTemporaryFolderNames() {
  static const QStringList names{
      QStringLiteral("temp"),
      QStringLiteral("media-edits"),
      QStringLiteral("fsCachedData"),
      QStringLiteral("voice-clone-recordings"),
      QStringLiteral("transcript-clip-recordings"),
      QStringLiteral("postprocessed"),
  };
  return names;
}

// Empties the listed folders but leaves the folders themselves. It blocks on disk work and touches
// no object state, which lets performClearTemporaryFiles() run it on cleanUpPool().
void clearTemporaryFoldersLocally(const QString& cachesFolder) {
  const fs::path root = toPath(cachesFolder);
  core::ConfinedTreeRemover remover(root);
  for (const QString& name : localTemporaryFolderNames()) {
    const fs::path folder = root / toPath(name);
    // A sub-folder that is a link is not ours to empty.
    if (core::isLinkOrMissing(folder)) continue;
    // The error_code overloads end the loop instead of throwing. A folder that cannot be read is
    // left, and the next name is tried.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      // Entries directly in the folder whose names start with a dot are kept.
      if (it->path().filename().string().starts_with('.')) continue;
      remover.removeTree(it->path());
    }
  }
}

// The folders inside which reveal() may create a missing folder. The list is read once, at
// construction, whereas the path catalogue is read again at each use.
RevealPolicy RevealPolicy::current() {
  return {{core::appSupportFolder(), core::ondaraCachesFolder(), core::modelCacheFolder()}};
}

StorageActions::StorageActions(StorageSettings& workspace, Services services)
    : workspace_(workspace),
      services_(std::move(services)),
      revealPolicy_(RevealPolicy::current()) {}

// The context object guards only the empty completion callback. The task itself is not stopped
// when this object is destroyed, which is why the coroutines carry a QPointer to it.
void StorageActions::start(QCoro::Task<void> task) {
  QCoro::connect(std::move(task), this, [] {});
}

void StorageActions::setAuditCenterQuery(std::optional<AuditCenterQuery> query) {
  // An equal query returns early, so listeners hear only of real changes.
  if (auditCenterQuery_ == query) return;
  auditCenterQuery_ = std::move(query);
  Q_EMIT changed();
}

bool StorageActions::isShowingConfirmation(Confirmation which) const {
  switch (which) {
    case Confirmation::clearTemporary:
      return showingClearTemporary_;
    case Confirmation::clearUnreferenced:
      return showingClearUnreferenced_;
    case Confirmation::clearLocalData:
      return showingClearLocalData_;
  }
  return false;
}

void StorageActions::setShowingConfirmation(Confirmation which, bool showing) {
  // The last arm takes every value that is not one of the first two, so a new Confirmation needs
  // an arm of its own here as well as a case in the two switches.
  bool& flag = which == Confirmation::clearTemporary      ? showingClearTemporary_
               : which == Confirmation::clearUnreferenced ? showingClearUnreferenced_
                                                          : showingClearLocalData_;
  if (flag == showing) return;
  flag = showing;
  Q_EMIT changed();
}

void StorageActions::confirm(Confirmation which) {
  // The question is taken down before the work starts. QCoro tasks begin running when called, so
  // the operation has already raised its busy flag by the time start() receives it.
  setShowingConfirmation(which, false);
  switch (which) {
    case Confirmation::clearTemporary:
      start(performClearTemporaryFiles());
      break;
    case Confirmation::clearUnreferenced:
      start(performClearUnreferencedArtifacts());
      break;
    case Confirmation::clearLocalData:
      start(performClearLocalData());
      break;
  }
}

// Takes a snapshot of the current state without asking the engine. The census and the volume are
// those of the last finished refresh, while the paths, retention days and time are read now.
StoragePageInputs StorageActions::pageInputs() const {
  StoragePageInputs in;
  in.diskCensus = diskCensus_;
  in.storageVolumeInfo = volume_;
  in.paths = SettingsStoragePathCatalog::current();
  in.isRefreshingDiskCensus = isRefreshingDiskCensus_;
  in.auditRetentionDays = workspace_.auditRetentionDays();
  in.historyRetentionDays = workspace_.historyRetentionDays();
  in.isClearingTemporaryFiles = isClearingTemporaryFiles_;
  in.isClearingUnreferencedArtifacts = isClearingUnreferencedArtifacts_;
  in.isPurgingAuditLogs = isPurgingAuditLogs_;
  in.isPurgingHistory = isPurgingHistory_;
  in.isPurgingStaleJobs = isPurgingStaleJobs_;
  in.isClearingLocalData = isClearingLocalData_;
  in.lastTemporaryCleanupAt = workspace_.lastTemporaryCleanupAt();
  in.lastLocalDataCleanupAt = workspace_.lastLocalDataCleanupAt();
  in.homeFolder = core::homeFolder();
  in.now = services_.clock ? services_.clock->wallNow() : QDateTime::currentDateTimeUtc();
  return in;
}

// -- Refresh --

QCoro::Task<void> StorageActions::refreshStorageData(bool showNotice) {
  // A call made during a refresh returns at once and does not join it, so a caller awaiting it may
  // resume before the new figures are in.
  if (isRefreshingDiskCensus_ || !services_.engine) co_return;
  QPointer<StorageActions> self(this);
  isRefreshingDiskCensus_ = true;
  Q_EMIT changed();
  const SettingsStoragePathCatalog paths = SettingsStoragePathCatalog::current();
  // Kept in a local until the census is ready, so that the volume and the census on the page
  // change together.
  const std::optional<StorageVolumeInfo> volume =
      StorageVolumeInfo::forVolumeContaining(core::homeFolder());
  // The engine does not know of the application's decoded-media cache: it is measured off the
  // main thread while the summary is fetched.
  QFuture<qint64> decodedMedia = QtConcurrent::run(
      QThreadPool::globalInstance(),
      [folder = paths.decodedMediaURL] { return allocatedDirectorySize(folder); });
  auto fetch = services_.engine->fetchStorageSummary();
  const std::optional<core::StorageSummaryResponse> summary = co_await fetch;
  // This object may have been destroyed while the coroutine was suspended, so the test must come
  // before any member is used.
  if (!self) co_return;
  const qint64 decodedMediaBytes = co_await decodedMedia;
  if (!self) co_return;
  if (summary) {
    volume_ = volume;
    diskCensus_ = SettingsDiskCensus::fromSummary(*summary);
    // Set after the census has been replaced, since the assignment above would overwrite it.
    diskCensus_.decodedMediaBytes = decodedMediaBytes;
    // The engine's rule replaces the stored one; a summary without a rule leaves the stored value
    // alone.
    if (summary->historyRules) {
      workspace_.storeIncludeExternalAgentRequestsInHistory(
          summary->historyRules->includeExternalRequests);
    }
    if (summary->retentionPolicy) workspace_.hydrateRetention(*summary->retentionPolicy);
    if (showNotice && services_.showShellNotice) {
      services_.showShellNotice(
          localizedString(QStringLiteral("settings.storage.overview.storage_refreshed")));
    }
  } else {
    // With no summary the folders are measured locally. The old figures stay up until the scan
    // ends, and no "refreshed" notice is shown even if one was asked for.
    auto scan = scanLocalDiskCensusInBackground(LocalScanLocations::from(paths));
    SettingsDiskCensus census = co_await scan;
    if (!self) co_return;
    volume_ = volume;
    diskCensus_ = std::move(census);
    diskCensus_.decodedMediaBytes = decodedMediaBytes;
  }
  // Lowered before the signal, so a listener that calls pageInputs() sees the refresh as finished.
  isRefreshingDiskCensus_ = false;
  Q_EMIT changed();
}

// Refreshes 150 ms after the start and then 60 s after the end of each refresh: if one takes 5 s,
// the next begins 65 s after it began. Cancelling interrupts neither a sleep nor a refresh; it is
// noticed when the current one ends.
QCoro::Task<void> StorageActions::refreshWhileVisible(core::CancelToken token) {
  QPointer<StorageActions> self(this);
  if (!services_.clock) co_return;
  // Copied out because services_ cannot be reached once this object is gone. The clock itself must
  // outlive the loop.
  core::Clock* clock = services_.clock;
  auto first = clock->sleep(std::chrono::milliseconds(150));
  co_await first;
  for (;;) {
    if (!self || token.isCancelled()) co_return;
    auto refresh = self->refreshStorageData(false);
    co_await refresh;
    if (!self || token.isCancelled()) co_return;
    auto wait = clock->sleep(std::chrono::seconds(60));
    co_await wait;
  }
}

// -- Purges --

QCoro::Task<void> StorageActions::finishPurge(qint64 count, const char* noneKey,
                                              const char* countKey) {
  // The callers have already checked that there is an engine. The notice comes last, so its
  // display time starts once the refresh has returned. A count of 0 shows the text of noneKey; a
  // count of 3 shows countKey formatted with 3.
  QPointer<StorageActions> self(this);
  services_.engine->clearTransientError();
  auto refresh = refreshStorageData(false);
  co_await refresh;
  if (!self) co_return;
  showDiskJanitorNotice(count <= 0 ? localizedString(QString::fromLatin1(noneKey))
                                   : localizedCountFormat(QString::fromLatin1(countKey), count));
}

QCoro::Task<void> StorageActions::performPurgeAuditLogs() {
  // A retention of 0 days or less starts no purge, and neither does a second call while one is
  // running.
  if (workspace_.auditRetentionDays() <= 0 || isPurgingAuditLogs_ || !services_.engine) co_return;
  QPointer<StorageActions> self(this);
  isPurgingAuditLogs_ = true;
  Q_EMIT changed();
  auto purge = services_.engine->purgeExpiredAuditLogs();
  const auto answer = co_await purge;
  if (!self) co_return;
  // Without an answer there is neither refresh nor notice; only the busy flag is lowered. With
  // one, the flag stays up until finishPurge() is done.
  if (answer) {
    auto finish = finishPurge(answer->deletedRows, "settings.storage.overview.no_expired_audit",
                              "settings.storage.overview.purged_audit");
    co_await finish;
    if (!self) co_return;
  }
  isPurgingAuditLogs_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> StorageActions::performPurgeHistory() {
  // The flag is separate from the audit purge's, so the two may overlap while a second history
  // purge is turned away.
  if (workspace_.historyRetentionDays() <= 0 || isPurgingHistory_ || !services_.engine) co_return;
  QPointer<StorageActions> self(this);
  isPurgingHistory_ = true;
  Q_EMIT changed();
  auto purge = services_.engine->purgeExpiredHistory();
  const auto answer = co_await purge;
  if (!self) co_return;
  if (answer) {
    auto finish = finishPurge(answer->deletedJobs, "settings.storage.overview.no_expired_history",
                              "settings.storage.overview.purged_history");
    co_await finish;
    if (!self) co_return;
  }
  isPurgingHistory_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> StorageActions::performPurgeStaleJobs() {
  // Unlike the two purges above, this one does not depend on a retention setting.
  if (isPurgingStaleJobs_ || !services_.engine) co_return;
  QPointer<StorageActions> self(this);
  isPurgingStaleJobs_ = true;
  Q_EMIT changed();
  auto purge = services_.engine->purgeStaleJobRecords();
  const auto answer = co_await purge;
  if (!self) co_return;
  if (answer) {
    auto finish = finishPurge(answer->deletedJobs, "settings.storage.overview.no_stale_jobs",
                              "settings.storage.overview.removed_stale_jobs");
    co_await finish;
    if (!self) co_return;
  }
  isPurgingStaleJobs_ = false;
  Q_EMIT changed();
}

// -- Clean-ups --

void StorageActions::stampNow(const char* key) {
  // With no settings store nothing is written and changed() is not emitted.
  if (!services_.defaults) return;
  const QDateTime now =
      services_.clock ? services_.clock->wallNow() : QDateTime::currentDateTimeUtc();
  // Stored as seconds since the epoch with the milliseconds as a fraction: 1500 ms becomes 1.5.
  services_.defaults->setValue(QString::fromLatin1(key), now.toMSecsSinceEpoch() / 1000.0);
  Q_EMIT changed();
}

// Asked only after the engine gave no answer to a clean-up, and it needs a non-null engine. The
// phase is read at that moment, since it may have changed during the wait.
StorageActions::LocalCleanUp StorageActions::localCleanUp() const {
  const core::SidecarPhase phase = services_.engine->phase();
  // An engine that is up refused or failed: its files are its own, and its error is shown.
  if (phase == core::SidecarPhase::running || phase == core::SidecarPhase::connectedExternal) {
    return LocalCleanUp::no;
  }
  // A start may be launching an engine or taking over one already on the port (the login item
  // starts one this process never owned), and an engine this process started may still be
  // winding down: either may be writing these folders, so they are left, with a notice.
  if (phase == core::SidecarPhase::starting || services_.engine->ownsRunningEngine()) {
    return LocalCleanUp::engineMayBeWriting;
  }
  return LocalCleanUp::yes;
}

// The engine is asked first, and the folders are emptied here only when it gives no answer and
// localCleanUp() allows it.
QCoro::Task<void> StorageActions::performClearTemporaryFiles() {
  if (isClearingTemporaryFiles_ || !services_.engine) co_return;
  QPointer<StorageActions> self(this);
  isClearingTemporaryFiles_ = true;
  Q_EMIT changed();
  auto clear = services_.engine->clearTemporaryStorage();
  const auto answer = co_await clear;
  if (!self) co_return;
  if (answer) {
    services_.engine->clearTransientError();
    stampNow(core::OndaraSettingKeys::storageLastTemporaryCleanupAt);
    auto refresh = refreshStorageData(false);
    co_await refresh;
    if (!self) co_return;
    showDiskJanitorNotice(localizedCountFormat(
        QStringLiteral("settings.storage.overview.cleared_temporary"), answer->deletedFiles));
  } else {
    switch (localCleanUp()) {
      case LocalCleanUp::no:
        break;
      case LocalCleanUp::engineMayBeWriting:
        showDiskJanitorNotice(
            localizedString(QStringLiteral("settings.storage.overview.temporary_in_use")));
        break;
      case LocalCleanUp::yes: {
        const QString caches = SettingsStoragePathCatalog::current().temporaryStoragePrimaryURL;
        // The path is captured by value and the worker uses no member, so the deletion can finish
        // even if this object is destroyed meanwhile.
        QFuture<void> local = QtConcurrent::run(&cleanUpPool(), [caches] {
          clearTemporaryFoldersLocally(caches);
          core::clearDecodedMediaCache();
        });
        co_await local;
        if (!self) co_return;
        // Done after the wait rather than in the worker, because it goes through the view model,
        // which does not belong on a pool thread.
        services_.engine->clearSpeechScriptDraftWorkspaceFiles();
        stampNow(core::OndaraSettingKeys::storageLastTemporaryCleanupAt);
        auto refresh = refreshStorageData(false);
        co_await refresh;
        if (!self) co_return;
        showDiskJanitorNotice(
            localizedString(QStringLiteral("settings.storage.overview.cleared_local_cache")));
        break;
      }
    }
  }
  // Reached from every branch while this object lives, including those that deleted nothing, so
  // the action becomes available again.
  isClearingTemporaryFiles_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> StorageActions::performClearUnreferencedArtifacts() {
  if (isClearingUnreferencedArtifacts_ || !services_.engine) co_return;
  QPointer<StorageActions> self(this);
  isClearingUnreferencedArtifacts_ = true;
  Q_EMIT changed();
  auto clear = services_.engine->clearUnreferencedArtifacts();
  const auto answer = co_await clear;
  if (!self) co_return;
  // Success shows only in the refreshed figures: no notice is given and no time is stamped.
  if (answer) {
    auto refresh = refreshStorageData(false);
    co_await refresh;
    if (!self) co_return;
  }
  isClearingUnreferencedArtifacts_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> StorageActions::performClearLocalData() {
  if (isClearingLocalData_ || !services_.engine) co_return;
  QPointer<StorageActions> self(this);
  isClearingLocalData_ = true;
  Q_EMIT changed();
  auto clear = services_.engine->clearLocalGeneratedData();
  const auto answer = co_await clear;
  if (!self) co_return;
  // There is no local fallback here: without an answer from the engine nothing is deleted and the
  // last clean-up time stays as it was.
  if (answer) {
    stampNow(core::OndaraSettingKeys::storageLastLocalDataCleanupAt);
    auto refresh = refreshStorageData(false);
    co_await refresh;
    if (!self) co_return;
  }
  isClearingLocalData_ = false;
  Q_EMIT changed();
}

// -- History rule --

void StorageActions::setIncludeExternalHistoryRequests(bool include) {
  // Read before the new value is stored, because updateHistoryRules() needs it to go back if the
  // engine does not answer.
  const bool previous = workspace_.includeExternalAgentRequestsInHistory();
  workspace_.storeIncludeExternalAgentRequestsInHistory(include);
  // A toggle during an update stays on the switch and is not sent; the update's answer then
  // replaces it.
  if (isUpdatingHistoryRules_ || !services_.engine) return;
  start(updateHistoryRules(include, previous));
}

QCoro::Task<void> StorageActions::updateHistoryRules(bool include, bool previous) {
  QPointer<StorageActions> self(this);
  // Raised before the first suspension, so a toggle that follows already finds the update in
  // progress.
  isUpdatingHistoryRules_ = true;
  Q_EMIT changed();
  auto update = services_.engine->updateStorageHistoryRules(include);
  const std::optional<bool> answer = co_await update;
  if (!self) co_return;
  // The engine's answer wins even if it differs from the request. With true stored and false
  // requested, no answer puts true back.
  workspace_.storeIncludeExternalAgentRequestsInHistory(answer.value_or(previous));
  isUpdatingHistoryRules_ = false;
  Q_EMIT changed();
}

// -- Audit centre, reveals, notice --

void StorageActions::openAuditCenter() {
  // Copies the two request filters as they stand now; later changes to them do not alter a query
  // already set.
  AuditCenterQuery query;
  query.title = localizedString(QStringLiteral("settings.storage.related.open_audit_center"));
  query.meaningfulOnly = workspace_.meaningfulRequestsOnly();
  query.hideSystemNoise = workspace_.hideSystemNoise();
  setAuditCenterQuery(query);
}

std::optional<StorageActions::RevealTarget> StorageActions::revealTarget(
    StorageLocation location) const {
  const SettingsStoragePathCatalog paths = SettingsStoragePathCatalog::current();
  // A path from the last census wins over the catalogue's default. The fallback serves only for a
  // missing key: an entry that is present but empty is used as it is, and then fails the
  // absolute-path test below.
  const auto pick = [&](const char* category, const QString& fallback) {
    return diskCensus_.categoryPaths.value(QString::fromLatin1(category), fallback);
  };
  RevealTarget target;
  switch (location) {
    case StorageLocation::artifacts:
      target.path = pick("artifacts", paths.artifactStorageURL);
      break;
    case StorageLocation::voices:
      target.path = pick("voices", paths.voiceLibraryURL);
      break;
    case StorageLocation::models:
      target.path = pick("models", paths.modelCacheURL);
      break;
    case StorageLocation::runtime:
      target.path = pick("runtime", paths.runtimeURL);
      break;
    case StorageLocation::runtimeCache:
      target.path = pick("runtime_cache", paths.ondaraCachesURL);
      break;
    case StorageLocation::voiceCandidates:
      target.path = pick("voice_candidates", paths.factoryStagingURL());
      break;
    case StorageLocation::diagnostics:
      target.path = paths.diagnosticsLogsURL;
      break;
    case StorageLocation::state:
      target.path = pick("state", paths.stateDatabaseURL());
      target.isFile = true;
      break;
  }
  // Applied to census and catalogue paths alike, because reveal() passes the result to the desktop
  // shell and may create a folder there.
  if (!isPlainAbsolutePath(target.path)) return std::nullopt;
  return target;
}

void StorageActions::reveal(StorageLocation location) {
  // Handled before the path lookup: the engine interface opens the logs, so no desktop shell is
  // needed.
  if (location == StorageLocation::diagnostics) {
    if (services_.engine) services_.engine->openDiagnosticsLogs();
    return;
  }
  const auto target = revealTarget(location);
  if (!target || !services_.desktopShell) return;
  // The runtime cache and the voice candidates are shown selected in their folder, and nothing
  // is made when they are missing. The database file is shown the same way, never opened, and
  // nothing is made in its place: it is the engine's live database, and opening it in whatever
  // program is registered for it can lock or change it under the running engine.
  if (target->isFile || location == StorageLocation::runtimeCache ||
      location == StorageLocation::voiceCandidates) {
    services_.desktopShell->revealFile(target->path);
    return;
  }
  // A missing folder is made first, only inside the application's own folders; a failure is
  // ignored and the folder is asked to open all the same.
  if (!exists(target->path)) {
    // The target has already passed isPlainAbsolutePath(), so no ".." is left in it when it is
    // compared with the roots.
    const auto& roots = revealPolicy_.creatableRoots;
    const bool ours = std::any_of(roots.begin(), roots.end(), [&](const QString& root) {
      return isAtOrBelow(target->path, root);
    });
    if (ours) QDir().mkpath(target->path);
  }
  // Opened in the file manager, showing what it holds.
  services_.desktopShell->openFolder(target->path);
}

void StorageActions::showDiskJanitorNotice(const QString& text) {
  // Each notice gets a token of its own, so an older timer cannot remove a newer notice. With A
  // shown at 0 s and B at 2 s, A's timer at 3 s finds B's token and does nothing, and B goes at 5
  // s.
  const QUuid token = QUuid::createUuid();
  notice_ = text;
  noticeToken_ = token;
  Q_EMIT changed();
  // Without a clock the notice stays until another replaces it.
  if (!services_.clock) return;
  QPointer<StorageActions> self(this);
  core::Clock* clock = services_.clock;
  // The values are passed as parameters, which are copied into the coroutine's frame. Captures
  // would live in the temporary lambda, which is destroyed at the end of this statement, before
  // the sleep is over.
  start([](QPointer<StorageActions> self, core::Clock* clock, QUuid token) -> QCoro::Task<void> {
    auto wait = clock->sleep(std::chrono::seconds(3));
    co_await wait;
    if (self) self->expireDiskJanitorNotice(token);
  }(self, clock, token));
}

void StorageActions::expireDiskJanitorNotice(const QUuid& token) {
  if (noticeToken_ != token) return;
  notice_.reset();
  noticeToken_.reset();
  Q_EMIT changed();
}

}  // namespace ondara::app
