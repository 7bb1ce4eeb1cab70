#pragma once
// What the product's data takes on disk: the default folder locations, the per-category census
// (from the engine's storage summary, or measured here when there is none), the home volume
// and the relative "modified" label of a location.

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>

#include "app/ui_kit/formatters.hpp"
#include "core/api/storage_records.hpp"

namespace ondara::app {

// The default locations of the product's data, from the application's folder functions, so the
// local scan measures the folders the engine uses. Nothing is created.
struct SettingsStoragePathCatalog {
  QString artifactStorageURL;
  QString modelCacheURL;
  QString voiceLibraryURL;
  QString stateStoreURL;
  QString runtimeURL;
  QString temporaryStoragePrimaryURL;
  QString diagnosticsLogsURL;
  QString ondaraCachesURL;
  QString decodedMediaURL;

  static SettingsStoragePathCatalog current();
  // The parent of the state folder plus "factory-staging".
  QString factoryStagingURL() const;
  // The state folder plus "ondara.sqlite3".
  QString stateDatabaseURL() const;
};

// Measured bytes, counts, dates and paths per kind of data; an absent value means no figure.
struct SettingsDiskCensus {
  std::optional<qint64> modelBytes;
  std::optional<qint64> artifactBytes;
  std::optional<qint64> runtimeBytes;
  std::optional<qint64> runtimeCacheBytes;
  std::optional<qint64> voiceCandidateBytes;
  std::optional<qint64> voiceBytes;
  std::optional<qint64> temporaryBytes;
  std::optional<qint64> stateBytes;
  std::optional<qint64> auditTableBytes;
  std::optional<qint64> stateTableBytes;
  std::optional<qint64> walBytes;
  std::optional<qint64> freelistBytes;
  std::optional<qint64> auditBytes;
  std::optional<qint64> logBytes;
  std::optional<qint64> stateDatabaseFileBytes;
  std::optional<qint64> auditRowCount;
  std::optional<QDateTime> artifactModifiedAt;
  std::optional<QDateTime> modelModifiedAt;
  std::optional<QDateTime> runtimeModifiedAt;
  std::optional<QDateTime> voiceModifiedAt;
  std::optional<QDateTime> stateModifiedAt;
  std::optional<QDateTime> auditModifiedAt;
  std::optional<QDateTime> logModifiedAt;
  QMap<QString, QString> categoryPaths;
  std::optional<qint64> unreferencedArtifactBytes;
  std::optional<qint64> unreferencedArtifactFileCount;
  // The application's own decoded-media cache, which the engine does not know of; the page
  // counts it as temporary files, whose clean-up empties it.
  std::optional<qint64> decodedMediaBytes;

  bool operator==(const SettingsDiskCensus&) const = default;

  // Every figure absent, no paths: the value before the first census.
  static SettingsDiskCensus empty() { return {}; }
  // The engine summary's figures; no file access.
  static SettingsDiskCensus fromSummary(const core::StorageSummaryResponse& summary);
};

// The eight locations the local scan measures.
struct LocalScanLocations {
  QString modelCache;
  QString artifacts;
  QString runtime;
  QString temporary;
  QString factoryStaging;
  QString voices;
  QString stateDatabase;
  QString logs;

  static LocalScanLocations from(const SettingsStoragePathCatalog& paths);
};

// The product's folders measured here (blocking; never fails): allocated sizes of regular files,
// hidden entries and links left out, the engine-only figures absent.
SettingsDiskCensus scanLocalDiskCensus(const LocalScanLocations& locations);
// The same on the low-priority utility pool, awaited on the calling thread.
QCoro::Task<SettingsDiskCensus> scanLocalDiskCensusInBackground(LocalScanLocations locations);

// Measuring primitives; each gives 0 (or no date) for what it cannot read.
// Allocated bytes of the regular files below `folder`, hidden entries skipped and not entered,
// links never followed.
qint64 allocatedDirectorySize(const QString& folder);
// The folder's direct entries without one named exactly "logs": folders measured as above,
// anything else as a file with its journal.
qint64 directorySizeExcludingLogs(const QString& folder);
// Allocated bytes of the file and its "-wal" and "-shm" siblings, regular files only.
qint64 allocatedFileSizeWithJournal(const QString& file);
// The item's modification date, else its parent folder's.
std::optional<QDateTime> modificationDate(const QString& itemOrParent);

// Capacity, free space and name of a volume.
struct StorageVolumeInfo {
  qint64 capacityBytes = 0;
  qint64 availableBytes = 0;
  QString localizedName;

  bool operator==(const StorageVolumeInfo&) const = default;

  // None when the volume cannot be read or reports no capacity.
  static std::optional<StorageVolumeInfo> forVolumeContaining(const QString& path);
};

// `date` relative to `now` in the system's locale ("2 hours ago"); an em dash for no date.
QString relativeModifiedLabel(const std::optional<QDateTime>& date,
                              const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace ondara::app
