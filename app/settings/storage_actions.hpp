#pragma once
// The storage page's state and operations: the census refresh, the purges and clean-ups with
// their busy flags, the confirmation flags, the history rule, the audit-centre query, the folder
// reveals and the page's short-lived notice. Main thread only; waits run on the given clock.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "app/audit/audit_records.hpp"
#include "app/settings/storage/disk_census.hpp"
#include "app/settings/storage/storage_page_model.hpp"
#include "app/settings/storage_settings.hpp"
#include "core/api/engine_status.hpp"
#include "core/api/storage_records.hpp"
#include "core/export/save_panel_presenter.hpp"
#include "core/settings/settings.hpp"
#include "core/support/cancel.hpp"
#include "core/support/clock.hpp"

namespace ondara::core {
class AppViewModel;
class SidecarProcessController;
}  // namespace ondara::core

namespace ondara::app {

// The view model's storage operations; answers are absent after a failure (the view model has
// published it).
class StorageEngine {
 public:
  virtual ~StorageEngine() = default;
  virtual QCoro::Task<std::optional<core::StorageSummaryResponse>> fetchStorageSummary() = 0;
  // By the current policy, errors shown, the purge time recorded.
  virtual QCoro::Task<std::optional<core::AuditPurgeResponse>> purgeExpiredAuditLogs() = 0;
  virtual QCoro::Task<std::optional<core::HistoryPurgeResponse>> purgeExpiredHistory() = 0;
  virtual QCoro::Task<std::optional<core::StaleJobsPurgeResponse>> purgeStaleJobRecords() = 0;
  virtual QCoro::Task<std::optional<core::StorageTemporaryClearResponse>>
  clearTemporaryStorage() = 0;
  virtual QCoro::Task<std::optional<core::StorageUnreferencedArtifactsClearResponse>>
  clearUnreferencedArtifacts() = 0;
  virtual QCoro::Task<std::optional<core::LocalDataClearResponse>> clearLocalGeneratedData() = 0;
  virtual QCoro::Task<std::optional<bool>> updateStorageHistoryRules(bool includeExternal) = 0;
  virtual void clearTransientError() = 0;
  virtual void clearSpeechScriptDraftWorkspaceFiles() = 0;
  virtual void openDiagnosticsLogs() = 0;
  virtual core::SidecarPhase phase() const = 0;
  // Whether an engine process this application started is still running.
  virtual bool ownsRunningEngine() const = 0;
};

// Over the view model and, when it has one, its process controller.
std::unique_ptr<StorageEngine> makeViewModelStorageEngine(core::AppViewModel& viewModel);

// The sub-folders of the caches folder emptied when temporary files are cleared without the
// engine, in order.
const QStringList& localTemporaryFolderNames();
// Empties those folders below `cachesFolder` (blocking): a folder that is a link is refused,
// hidden entries and the folders themselves stay, every entry goes through the confined
// remover with `cachesFolder` as its root, so a link goes and its target stays.
void clearTemporaryFoldersLocally(const QString& cachesFolder);

// Where a reveal may act: a path from the engine is used only when absolute and free of "."
// and ".." components, and a missing folder is created only at or below one of `roots`.
struct RevealPolicy {
  QStringList creatableRoots;
  // The product's data, cache and model-cache folders.
  static RevealPolicy current();
};

class StorageActions final : public QObject {
  Q_OBJECT

 public:
  struct Services {
    StorageEngine* engine = nullptr;
    core::DesktopShell* desktopShell = nullptr;
    core::UserDefaults* defaults = nullptr;
    core::Clock* clock = nullptr;
    // The application shell's notice (success, 1 s).
    std::function<void(const QString&)> showShellNotice;
  };

  StorageActions(StorageSettings& workspace, Services services);

  void setShellNotice(std::function<void(const QString&)> show) {
    services_.showShellNotice = std::move(show);
  }

  // -- State --
  const SettingsDiskCensus& diskCensus() const { return diskCensus_; }
  const std::optional<StorageVolumeInfo>& storageVolumeInfo() const { return volume_; }
  bool isRefreshingDiskCensus() const { return isRefreshingDiskCensus_; }
  bool isClearingTemporaryFiles() const { return isClearingTemporaryFiles_; }
  bool isClearingUnreferencedArtifacts() const { return isClearingUnreferencedArtifacts_; }
  bool isClearingLocalData() const { return isClearingLocalData_; }
  bool isPurgingAuditLogs() const { return isPurgingAuditLogs_; }
  bool isPurgingHistory() const { return isPurgingHistory_; }
  bool isPurgingStaleJobs() const { return isPurgingStaleJobs_; }
  bool isUpdatingHistoryRules() const { return isUpdatingHistoryRules_; }
  const std::optional<QString>& diskJanitorNotice() const { return notice_; }
  const std::optional<QUuid>& diskJanitorNoticeToken() const { return noticeToken_; }
  const std::optional<AuditCenterQuery>& auditCenterQuery() const { return auditCenterQuery_; }
  void setAuditCenterQuery(std::optional<AuditCenterQuery> query);

  enum class Confirmation { clearTemporary, clearUnreferenced, clearLocalData };
  bool isShowingConfirmation(Confirmation which) const;
  void setShowingConfirmation(Confirmation which, bool showing);
  // The confirm button: closes the card, then runs its action.
  void confirm(Confirmation which);

  // What the page shows, from the current state.
  StoragePageInputs pageInputs() const;

  // -- Operations --
  QCoro::Task<void> refreshStorageData(bool showNotice);
  QCoro::Task<void> performPurgeAuditLogs();
  QCoro::Task<void> performPurgeHistory();
  QCoro::Task<void> performPurgeStaleJobs();
  QCoro::Task<void> performClearTemporaryFiles();
  QCoro::Task<void> performClearUnreferencedArtifacts();
  QCoro::Task<void> performClearLocalData();
  // The history-rule binding's setter: stores the value and sends it.
  void setIncludeExternalHistoryRequests(bool include);
  void openAuditCenter();
  void reveal(StorageLocation location);
  void showDiskJanitorNotice(const QString& text);
  void expireDiskJanitorNotice(const QUuid& token);
  // The loop while the storage section is visible: 150 ms, then every 60 s, until cancelled.
  QCoro::Task<void> refreshWhileVisible(core::CancelToken token);

  // Starts an operation as a task of its own.
  void start(QCoro::Task<void> task);

  // Where a reveal of `location` acts, and whether it may create a folder there; none when the
  // location cannot be used.
  struct RevealTarget {
    QString path;
    bool isFile = false;
  };
  std::optional<RevealTarget> revealTarget(StorageLocation location) const;
  void setRevealPolicy(RevealPolicy policy) { revealPolicy_ = std::move(policy); }

 Q_SIGNALS:
  void changed();

 private:
  // The end of a purge that answered: the closing refresh, then the notice of its count.
  QCoro::Task<void> finishPurge(qint64 count, const char* noneKey, const char* countKey);
  QCoro::Task<void> updateHistoryRules(bool include, bool previous);
  void stampNow(const char* key);
  // After the engine did not clear the temporary files: whether they are cleared here instead.
  enum class LocalCleanUp { no, engineMayBeWriting, yes };
  LocalCleanUp localCleanUp() const;

  StorageSettings& workspace_;
  Services services_;
  RevealPolicy revealPolicy_;

  SettingsDiskCensus diskCensus_;
  std::optional<StorageVolumeInfo> volume_;
  bool isRefreshingDiskCensus_ = false;
  bool isClearingTemporaryFiles_ = false;
  bool isClearingUnreferencedArtifacts_ = false;
  bool isClearingLocalData_ = false;
  bool isPurgingAuditLogs_ = false;
  bool isPurgingHistory_ = false;
  bool isPurgingStaleJobs_ = false;
  bool isUpdatingHistoryRules_ = false;
  std::optional<QString> notice_;
  std::optional<QUuid> noticeToken_;
  std::optional<AuditCenterQuery> auditCenterQuery_;
  bool showingClearTemporary_ = false;
  bool showingClearUnreferenced_ = false;
  bool showingClearLocalData_ = false;
};

}  // namespace ondara::app
