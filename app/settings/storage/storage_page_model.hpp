#pragma once
// What the storage page shows, computed from the census, the volume, the folder catalogue, the
// retention settings and the busy flags: totals, shares, the dominant category, the breakdown,
// the volume box, the location rows, the maintenance rows, the shortcuts and the danger zone.
// No widgets, no state of its own; every text is looked up.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "app/settings/storage/disk_census.hpp"

namespace ondara::app {

// The folder a location row reveals.
enum class StorageLocation {
  artifacts,
  voices,
  models,
  runtime,
  runtimeCache,
  voiceCandidates,
  diagnostics,
  state
};

// The action of a maintenance row.
enum class StorageMaintenanceAction {
  clearTemporary,
  clearUnreferenced,
  purgeAudit,
  purgeHistory,
  purgeStaleJobs
};

// The screen a shortcut row opens.
enum class StorageShortcut { history, voiceLibrary, modelLibrary, auditCenter };

struct StoragePageInputs {
  SettingsDiskCensus diskCensus;
  std::optional<StorageVolumeInfo> storageVolumeInfo;
  SettingsStoragePathCatalog paths;
  bool isRefreshingDiskCensus = false;
  qint64 auditRetentionDays = 30;
  qint64 historyRetentionDays = 90;
  bool isClearingTemporaryFiles = false;
  bool isClearingUnreferencedArtifacts = false;
  bool isPurgingAuditLogs = false;
  bool isPurgingHistory = false;
  bool isPurgingStaleJobs = false;
  bool isClearingLocalData = false;
  double lastTemporaryCleanupAt = 0;
  double lastLocalDataCleanupAt = 0;
  // The current user's home folder, for the "~" abbreviation.
  QString homeFolder;
  // The moment relative times are measured against.
  QDateTime now;
};

struct StorageUsageBreakdownItem {
  QString id;
  QString icon;
  QString title;
  std::optional<qint64> bytes;
};

struct StorageUsageRowValues {
  QString id;
  QString icon;
  QString title;
  QString value;
  std::optional<QString> shareNote;
  std::optional<QString> secondaryShareNote;
  double fraction = 0;
};

struct StoragePrimaryCardValues {
  QString icon;
  QString title;
  QString subtitle;
  QString value;
  std::optional<QString> primaryShare;
  std::optional<QString> secondaryShare;
  double fraction = 0;
};

struct StorageVolumeBoxValues {
  QString name;
  QString freeOfTotal;
};

struct StorageLocationRowValues {
  StorageLocation location;
  QString icon;
  QString title;
  QString subtitle;
  QString path;
  QString displayPath;
  QString size;
  QString modifiedLabel;
};

struct StorageMaintenanceRowValues {
  StorageMaintenanceAction action;
  QString icon;
  QString title;
  QString subtitle;
  QString size;
  // Keys, looked up by the row.
  QString metaTitle;
  QString metaValue;
  QString actionTitle;
  bool isBusy = false;
};

struct StorageShortcutRowValues {
  StorageShortcut shortcut;
  QString icon;
  QString title;
  QString subtitle;
  QString actionTitle;  // a key
};

class StoragePageModel {
 public:
  explicit StoragePageModel(StoragePageInputs inputs) : in_(std::move(inputs)) {}
  const StoragePageInputs& inputs() const { return in_; }

  QList<StorageUsageBreakdownItem> storageUsageBreakdownItems() const;
  std::optional<StorageUsageBreakdownItem> modelCacheItem() const;
  QList<StorageUsageBreakdownItem> appTaskBreakdownItems() const;
  static qint64 knownBytesTotal(const QList<StorageUsageBreakdownItem>& items);
  qint64 storageTotalBytes() const;
  qint64 appTaskTotalBytes() const;
  bool hasAppTaskUsage() const;

  QString storageTotalLabel() const;
  std::optional<QString> storageSplitModeCompositionLabel() const;
  std::optional<QString> ondaraDiskShare() const;
  std::optional<QString> storageDominantCategoryHint() const;
  bool storageOverviewUsesSplitBreakdown() const;

  std::optional<QString> macStorageShareText(std::optional<qint64> bytes) const;
  std::optional<QString> ondaraShareText(std::optional<qint64> bytes) const;
  double modelCacheFraction(std::optional<qint64> bytes) const;
  static QString storageByteLabel(std::optional<qint64> bytes);

  // The breakdown outside split mode: one row per category.
  QList<StorageUsageRowValues> breakdownRows() const;
  // Split mode: the model cache card and the app-task group's total and rows.
  StoragePrimaryCardValues modelCacheCard() const;
  QString appTaskGroupTotal() const;
  QList<StorageUsageRowValues> appTaskRows() const;
  std::optional<StorageVolumeBoxValues> volumeContext() const;

  QList<StorageLocationRowValues> locationRows() const;
  QString displayPath(const QString& path) const;
  QString stateDatabaseSubtitle() const;
  QString auditRetentionStorageNote() const;
  QString stateDatabaseURL() const;

  // The temporary files with the decoded-media cache that their clean-up also empties; absent
  // while the census has no temporary figure.
  std::optional<qint64> temporaryBytes() const;
  QList<StorageMaintenanceRowValues> maintenanceRows() const;
  QString lastTemporaryCleanupLabel() const;
  static QList<StorageShortcutRowValues> shortcutRows();

  QString dangerButtonTitle() const;
  std::optional<QString> lastLocalDataCleanupLabel() const;

 private:
  bool anyBytesAbsent() const;

  StoragePageInputs in_;
};

// The percentage text of `percent` (a share times 100) by the decimal bands, with the keys of
// the volume ("mac_storage") or of the application's total ("ondara").
QString storageShareText(double percent, bool ofVolume);
// The retention text of a day count: "Forever" for 0, else the number of days.
QString retentionDaysText(qint64 days);

}  // namespace ondara::app
