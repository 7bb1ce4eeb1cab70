/*
 * Gathers the bytes, dates and paths of the disk census, either by copying an engine storage
 * summary or by walking the folders itself. A path catalog names the folders, is reduced to the
 * scan locations, and these go to a blocking scan that a coroutine wrapper can run on a small
 * shared thread pool. Both routes fill the same record, where an absent value means no figure,
 * while a scanned folder that cannot be read counts as 0. Sizes are allocated disk blocks, not
 * file lengths. Volume capacity and the relative date label are independent helpers.
 */
#include "app/settings/storage/disk_census.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <cstdlib>

#include "app/ui_kit/text_lookup.hpp"
#include "core/platform/app_folders.hpp"
#include "core/playback/decoded_media_cache.hpp"
#include "core/support/internet_date.hpp"

namespace ondara::app {
namespace {

// On Linux st_blocks counts units of 512 bytes, whatever block size the file system uses. A
// 5000-byte file held in two 4096-byte blocks reports 16 units, so 16 * 512 = 8192 bytes.
constexpr qint64 kBlockBytes = 512;

// This also matches "." and "..", which readdir lists; without the test sumFolder would enter its
// own folder again and again.
bool isHidden(const char* name) { return name[0] == '.'; }

// Folders, links and devices give 0, so callers can add the result without checking the type
// first. A sparse file counts for less than its length.
qint64 allocatedBytes(const struct stat& status) {
  return S_ISREG(status.st_mode) ? static_cast<qint64>(status.st_blocks) * kBlockBytes : 0;
}

// Sums the regular files below the open folder `folder` (the call closes it). Entries are
// examined relative to their folder's descriptor without following links; a folder that cannot
// be opened or read adds nothing.
qint64 sumFolder(int folder) {
  // On success the listing owns the descriptor and closedir releases both. On failure the
  // descriptor still belongs to this call and must be closed by hand.
  DIR* listing = fdopendir(folder);
  if (!listing) {
    ::close(folder);
    return 0;
  }
  qint64 total = 0;
  while (const dirent* entry = readdir(listing)) {
    if (isHidden(entry->d_name)) continue;
    unsigned char type = entry->d_type;
    struct stat status;
    // A regular file needs the status for its size, and DT_UNKNOWN, which some file systems
    // report, needs it for the type. An entry that vanished after it was listed fails the call and
    // is skipped.
    if (type == DT_UNKNOWN || type == DT_REG) {
      if (fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(status.st_mode)) {
        total += allocatedBytes(status);
        continue;
      }
      if (!S_ISDIR(status.st_mode)) continue;
      // An entry of unknown type that proves to be a folder goes on to the descent below.
      type = DT_DIR;
    }
    if (type != DT_DIR) continue;
    // The recursive call takes over this descriptor and closes it. With O_NOFOLLOW the open fails
    // if the name has become a link since it was listed, and the entry then adds nothing.
    const int child =
        openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) total += sumFolder(child);
  }
  closedir(listing);
  return total;
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// lstat describes a link itself rather than its target. An empty path or a failed call gives no
// status. The encoded name is a temporary that lives until the call has returned.
std::optional<struct stat> linkStatus(const QString& path) {
  struct stat status;
  if (path.isEmpty() || lstat(encoded(path).constData(), &status) != 0) return std::nullopt;
  return status;
}

// Seconds and nanoseconds are joined into milliseconds, dropping the rest: 1 s and 500,700,000 ns
// give 1000 + 500 = 1500 ms.
std::optional<QDateTime> modifiedAt(const struct stat& status) {
  const qint64 ms = static_cast<qint64>(status.st_mtim.tv_sec) * 1000 +
                    static_cast<qint64>(status.st_mtim.tv_nsec / 1'000'000);
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::optional<QDateTime> contentModificationDate(const QString& path) {
  const auto status = linkStatus(path);
  if (!status) return std::nullopt;
  return modifiedAt(*status);
}

std::optional<QDateTime> summaryDate(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return core::parseInternetDateTime(*text);
}

QString child(const QString& folder, const char* name) {
  return folder + QLatin1Char('/') + QLatin1String(name);
}

// The names are direct subfolders of `base`. One that does not exist adds 0, so the list may name
// folders that have not been created yet.
qint64 sumOfFolders(const QString& base, std::initializer_list<const char*> names) {
  qint64 total = 0;
  for (const char* name : names) total += allocatedDirectorySize(child(base, name));
  return total;
}

// Created at the first call and never deleted, so no pool destructor waits for a running scan at
// exit. Two threads at low priority bound the disk work done at one time.
QThreadPool& utilityPool() {
  static QThreadPool* pool = [] {
    auto* created = new QThreadPool();
    created->setThreadPriority(QThread::LowPriority);
    created->setMaxThreadCount(2);
    return created;
  }();
  return *pool;
}

}  // namespace

SettingsStoragePathCatalog SettingsStoragePathCatalog::current() {
  SettingsStoragePathCatalog catalog;
  catalog.artifactStorageURL = core::artifactsFolder();
  catalog.modelCacheURL = core::modelCacheFolder();
  catalog.voiceLibraryURL = core::voicesFolder();
  catalog.stateStoreURL = core::stateFolder();
  catalog.runtimeURL = core::runtimeFolder();
  catalog.diagnosticsLogsURL = core::logsFolder();
  // The XDG caches folder always has a path (by default ~/.cache), so the temporary-folder
  // fallback for a missing caches folder never arises here.
  catalog.ondaraCachesURL = core::ondaraCachesFolder();
  // Temporary files and runtime caches share this base folder; the local scan tells them apart by
  // subfolder name.
  catalog.temporaryStoragePrimaryURL = catalog.ondaraCachesURL;
  catalog.decodedMediaURL = core::decodedMediaFolder();
  return catalog;
}

// path() drops the last component, so "/a/state" gives "/a/factory-staging". The state folder must
// carry no trailing slash, or the result would lie inside it.
QString SettingsStoragePathCatalog::factoryStagingURL() const {
  return QFileInfo(stateStoreURL).path() + QStringLiteral("/factory-staging");
}

QString SettingsStoragePathCatalog::stateDatabaseURL() const {
  return stateStoreURL + QStringLiteral("/ondara.sqlite3");
}

SettingsDiskCensus SettingsDiskCensus::fromSummary(const core::StorageSummaryResponse& summary) {
  SettingsDiskCensus census;
  for (const auto& category : summary.categories) {
    // The first category with an id wins, as it does in `find` below, so path and figures come
    // from the same entry when an id occurs twice.
    if (!census.categoryPaths.contains(category.id)) {
      census.categoryPaths.insert(category.id, category.path);
    }
  }
  const auto find = [&](const char* id) -> const core::StorageSummaryCategory* {
    for (const auto& category : summary.categories) {
      if (category.id == QLatin1String(id)) return &category;
    }
    return nullptr;
  };
  // A category missing from the summary stays absent instead of becoming 0, which lets the page
  // tell "unknown" from "empty".
  const auto bytes = [&](const char* id) -> std::optional<qint64> {
    const auto* category = find(id);
    return category ? std::optional(category->bytes) : std::nullopt;
  };
  const auto date = [&](const char* id) -> std::optional<QDateTime> {
    const auto* category = find(id);
    return category ? summaryDate(category->modifiedAt) : std::nullopt;
  };
  const auto* state = find("state");
  const auto* audit = find("audit");
  census.modelBytes = bytes("models");
  census.artifactBytes = bytes("artifacts");
  census.runtimeBytes = bytes("runtime");
  census.runtimeCacheBytes = bytes("runtime_cache");
  census.voiceCandidateBytes = bytes("voice_candidates");
  census.voiceBytes = bytes("voices");
  census.temporaryBytes = bytes("temporary");
  census.stateBytes = bytes("state");
  census.logBytes = bytes("logs");
  if (audit) census.auditTableBytes = audit->auditTableBytes;
  // The audit category's own figure comes first, and the state category's is used when that one is
  // absent.
  if (!census.auditTableBytes && state) census.auditTableBytes = state->auditTableBytes;
  census.auditBytes = census.auditTableBytes;
  if (state) {
    census.stateTableBytes = state->stateTableBytes;
    census.walBytes = state->walBytes;
    census.freelistBytes = state->freelistBytes;
    // Without a separate file size the state category's total stands in for it.
    census.stateDatabaseFileBytes = state->fileBytes.value_or(state->bytes);
  }
  if (audit) census.auditRowCount = audit->rowCount;
  census.artifactModifiedAt = date("artifacts");
  census.modelModifiedAt = date("models");
  census.runtimeModifiedAt = date("runtime");
  census.voiceModifiedAt = date("voices");
  census.stateModifiedAt = date("state");
  census.auditModifiedAt = date("audit");
  census.logModifiedAt = date("logs");
  census.unreferencedArtifactBytes = summary.unreferencedArtifacts.bytes;
  census.unreferencedArtifactFileCount = summary.unreferencedArtifacts.fileCount;
  return census;
}

// The fields are filled by position and all are strings, so a changed order in the struct would
// still compile but measure the wrong folders.
LocalScanLocations LocalScanLocations::from(const SettingsStoragePathCatalog& paths) {
  return {paths.modelCacheURL,       paths.artifactStorageURL,
          paths.runtimeURL,          paths.temporaryStoragePrimaryURL,
          paths.factoryStagingURL(), paths.voiceLibraryURL,
          paths.stateDatabaseURL(),  paths.diagnosticsLogsURL};
}

// The given folder may itself be a link, since this open lacks O_NOFOLLOW; links are refused from
// the first level below it. A missing folder gives 0.
qint64 allocatedDirectorySize(const QString& folder) {
  if (folder.isEmpty()) return 0;
  const int descriptor = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return descriptor < 0 ? 0 : sumFolder(descriptor);
}

// Hidden direct entries are listed and measured here, while allocatedDirectorySize skips hidden
// names further down. Log files have their own category, hence the excluded name.
qint64 directorySizeExcludingLogs(const QString& folder) {
  const QDir dir(folder);
  qint64 total = 0;
  const auto names =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    if (name == QLatin1String("logs")) continue;
    const QString path = dir.filePath(name);
    // The status does not follow links, so a link to a folder is not entered; it takes the other
    // branch, where the link itself counts 0.
    const auto status = linkStatus(path);
    if (status && S_ISDIR(status->st_mode)) {
      total += allocatedDirectorySize(path);
    } else {
      total += allocatedFileSizeWithJournal(path);
    }
  }
  return total;
}

qint64 allocatedFileSizeWithJournal(const QString& file) {
  qint64 total = 0;
  for (const QString& path : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")}) {
    if (const auto status = linkStatus(path)) total += allocatedBytes(*status);
  }
  return total;
}

// The parent's date serves when the item has none, for instance before the database file has been
// created.
std::optional<QDateTime> modificationDate(const QString& itemOrParent) {
  if (auto date = contentModificationDate(itemOrParent)) return date;
  return contentModificationDate(QFileInfo(itemOrParent).path());
}

SettingsDiskCensus scanLocalDiskCensus(const LocalScanLocations& at) {
  SettingsDiskCensus census;
  census.modelBytes = allocatedDirectorySize(at.modelCache);
  census.artifactBytes = allocatedDirectorySize(at.artifacts);
  census.runtimeBytes = directorySizeExcludingLogs(at.runtime);
  // This list and the one for temporaryBytes share a base folder and no name, so no subfolder is
  // counted in both. A subfolder named in neither appears in no figure.
  census.runtimeCacheBytes =
      sumOfFolders(at.temporary, {"python-bytecode.noindex", "python-bytecode", "language-assets"});
  census.voiceCandidateBytes = allocatedDirectorySize(at.factoryStaging);
  census.voiceBytes = allocatedDirectorySize(at.voices);
  census.temporaryBytes =
      sumOfFolders(at.temporary, {"temp", "media-edits", "fsCachedData", "voice-clone-recordings",
                                  "transcript-clip-recordings", "postprocessed"});
  census.stateBytes = allocatedFileSizeWithJournal(at.stateDatabase);
  census.logBytes = allocatedDirectorySize(at.logs);
  // Both figures include the "-wal" and "-shm" files here, as the file sizes alone cannot separate
  // them from the tables.
  census.stateDatabaseFileBytes = census.stateBytes;
  census.artifactModifiedAt = contentModificationDate(at.artifacts);
  census.modelModifiedAt = contentModificationDate(at.modelCache);
  census.voiceModifiedAt = contentModificationDate(at.voices);
  census.stateModifiedAt = modificationDate(at.stateDatabase);
  census.auditModifiedAt = census.stateModifiedAt;
  census.logModifiedAt = contentModificationDate(at.logs);
  census.categoryPaths = {
      {QStringLiteral("artifacts"), at.artifacts},
      {QStringLiteral("models"), at.modelCache},
      {QStringLiteral("voices"), at.voices},
      {QStringLiteral("temporary"), at.temporary},
      {QStringLiteral("runtime"), at.runtime},
      {QStringLiteral("runtime_cache"), at.temporary},
      {QStringLiteral("voice_candidates"), at.factoryStaging},
      {QStringLiteral("state"), at.stateDatabase},
      {QStringLiteral("audit"), at.stateDatabase},
      {QStringLiteral("logs"), at.logs},
  };
  return census;
}

// The locations are taken by value and copied again into the job, so the job holds its own strings
// whatever happens to the caller or to this coroutine.
QCoro::Task<SettingsDiskCensus> scanLocalDiskCensusInBackground(LocalScanLocations locations) {
  QFuture<SettingsDiskCensus> scan =
      QtConcurrent::run(&utilityPool(), [locations] { return scanLocalDiskCensus(locations); });
  co_return co_await scan;
}

std::optional<StorageVolumeInfo> StorageVolumeInfo::forVolumeContaining(const QString& path) {
  const QStorageInfo storage(path);
  if (!storage.isValid() || !storage.isReady()) return std::nullopt;
  const qint64 capacity = storage.bytesTotal();
  if (capacity <= 0) return std::nullopt;
  StorageVolumeInfo info;
  info.capacityBytes = capacity;
  // Qt reports a negative number when the free space is unknown; it is shown as 0.
  info.availableBytes = std::max<qint64>(storage.bytesAvailable(), 0);
  // The volume's label; a mount without one gets the generic name.
  info.localizedName = storage.name().trimmed();
  if (info.localizedName.isEmpty()) {
    info.localizedName = localizedString(QStringLiteral("settings.storage.overview.macintosh_hd"));
  }
  return info;
}

QString relativeModifiedLabel(const std::optional<QDateTime>& date, const QDateTime& now) {
  if (!date) return QStringLiteral("\u2014");
  return systemRelativeDateTimeText(*date, now);
}

}  // namespace ondara::app
