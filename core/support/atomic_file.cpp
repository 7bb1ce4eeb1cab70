/*
 * Writes bytes to a new file beside the target and renames it over the target once they are on
 * disk. The order of write, fsync, close and rename matters: renaming earlier could leave
 * incomplete content under the final name after a crash. Each failed step throws with the errno of
 * that step.
 */
#include "core/support/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <random>
#include <system_error>

#include "core/support/unique_fd.hpp"

namespace ondara::core {
namespace {

// Reads errno, so call it directly after the failed call.
[[noreturn]] void fail(const char* step, const QString& path) {
  throw std::system_error(
      errno, std::generic_category(),
      (QStringLiteral("Could not %1 ").arg(QLatin1String(step)) + path).toStdString());
}

QString randomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  // sizeof counts the terminating zero: 37 - 2 makes 35 the last index, the digit 9.
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  QString suffix;
  for (int i = 0; i < 10; ++i) suffix += QLatin1Char(kAlphabet[pick(device)]);
  return suffix;
}

}  // namespace

void writeAllOrThrow(int fd, QByteArrayView bytes, const QString& path) {
  const char* data = bytes.data();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail("write", path);
    // A write may take only part of the bytes; the loop continues behind them.
    data += written;
    left -= written;
  }
}

void writeAtomicFile(const QString& path, QByteArrayView bytes, mode_t mode) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  QByteArray temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    // Short, so that any name that fits the folder fits it too.
    temporary = QFile::encodeName(folder + QStringLiteral("/.ondara-") + randomSuffix());
    fd.reset(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    // Only a name already taken is worth another try.
    if (!fd && errno != EEXIST) fail("create a file beside", path);
  }
  if (!fd) fail("create a file beside", path);
  try {
    writeAllOrThrow(fd.get(), bytes, path);
    if (::fsync(fd.get()) != 0) fail("flush", path);
    // release() gives up ownership first, so the descriptor is not closed a second time during
    // unwinding.
    if (::close(fd.release()) != 0) fail("write", path);
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
      fail("replace", path);
    }
  } catch (...) {
    // unlink may change errno.
    const int saved = errno;
    ::unlink(temporary.constData());
    errno = saved;
    throw;
  }
  UniqueFd directory(
      ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // When this throws, `path` already holds the new bytes.
  if (!directory || ::fsync(directory.get()) != 0) fail("flush the folder of", path);
}

}  // namespace ondara::core
