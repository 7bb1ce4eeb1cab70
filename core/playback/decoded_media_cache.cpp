#include "core/playback/decoded_media_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

// Files in use, by absolute path, with their number of holders. Trimming holds the lock for
// its whole pass, so a use taken before a file is looked up keeps that file. Both live to the
// end of the process: a decode on a worker thread may still release its use while the
// program's statics are being destroyed.
std::mutex& useLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::map<QString, int>& usesByPath() {
  static auto* uses = new std::map<QString, int>;
  return *uses;
}

struct CachedFile {
  QString path;
  qint64 bytes = 0;
  timespec lastUse{};
};

bool usedEarlier(const CachedFile& a, const CachedFile& b) {
  if (a.lastUse.tv_sec != b.lastUse.tv_sec) return a.lastUse.tv_sec < b.lastUse.tv_sec;
  if (a.lastUse.tv_nsec != b.lastUse.tv_nsec) return a.lastUse.tv_nsec < b.lastUse.tv_nsec;
  return a.path < b.path;
}

// The folder's visible regular files; links and sub-folders are not ours to count or remove.
std::vector<CachedFile> listCachedFiles(const QString& folder) {
  std::vector<CachedFile> files;
  const int descriptor = ::open(QFile::encodeName(folder).constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return files;
  DIR* listing = ::fdopendir(descriptor);
  if (!listing) {
    ::close(descriptor);
    return files;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    struct stat status {};
    if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode)) continue;
    files.push_back({folder + QLatin1Char('/') + QFile::decodeName(entry->d_name),
                     static_cast<qint64>(status.st_size), status.st_mtim});
  }
  ::closedir(listing);
  return files;
}

}  // namespace

QString decodedMediaFolder() { return ondaraCachesFolder() + QStringLiteral("/decoded-media"); }

DecodedMediaUse::DecodedMediaUse(QString path) : path_(std::move(path)) {
  std::lock_guard lock(useLock());
  ++usesByPath()[path_];
}

DecodedMediaUse::~DecodedMediaUse() { release(); }

DecodedMediaUse::DecodedMediaUse(DecodedMediaUse&& other) noexcept
    : path_(std::exchange(other.path_, QString())) {}

DecodedMediaUse& DecodedMediaUse::operator=(DecodedMediaUse&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, QString());
  }
  return *this;
}

void DecodedMediaUse::release() {
  if (path_.isEmpty()) return;
  std::lock_guard lock(useLock());
  auto& uses = usesByPath();
  if (auto found = uses.find(path_); found != uses.end() && --found->second <= 0) {
    uses.erase(found);
  }
  path_.clear();
}

void markDecodedMediaUsed(const QString& path) {
  // Both times to now; the modification time is the one the cache orders by.
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, AT_SYMLINK_NOFOLLOW);
}

void trimDecodedMediaCache(qint64 capBytes) {
  const QString folder = decodedMediaFolder();
  std::lock_guard lock(useLock());
  std::vector<CachedFile> files = listCachedFiles(folder);
  qint64 total = 0;
  for (const CachedFile& file : files) total += file.bytes;
  if (total <= capBytes) return;
  std::sort(files.begin(), files.end(), usedEarlier);
  const auto& uses = usesByPath();
  for (const CachedFile& file : files) {
    if (total <= capBytes) break;
    if (uses.contains(file.path)) continue;
    if (::unlink(QFile::encodeName(file.path).constData()) == 0) total -= file.bytes;
  }
}

QString partialDecodedMediaName(const QString& name) {
  return name + QStringLiteral(".partial-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
         QStringLiteral(".wav");
}

void removeUnfinishedDecodedMedia() {
  const QString folder = decodedMediaFolder();
  std::lock_guard lock(useLock());
  const auto& uses = usesByPath();
  for (const CachedFile& file : listCachedFiles(folder)) {
    if (!file.path.contains(QStringLiteral(".partial-")) || uses.contains(file.path)) continue;
    ::unlink(QFile::encodeName(file.path).constData());
  }
}

void clearDecodedMediaCache() {
  const QString folder = decodedMediaFolder();
  std::lock_guard lock(useLock());
  const auto& uses = usesByPath();
  for (const CachedFile& file : listCachedFiles(folder)) {
    if (!uses.contains(file.path)) ::unlink(QFile::encodeName(file.path).constData());
  }
}

}  // namespace ondara::core
