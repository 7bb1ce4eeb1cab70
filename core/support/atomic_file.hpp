#pragma once
// Files published in one step (readers see the old bytes or the new ones, never a part), and the
// complete write they are made of.

#include <sys/types.h>

#include <QByteArrayView>
#include <QString>

namespace ondara::core {

// Replaces `path` (or creates it) with `bytes`: a temporary beside it, created with `mode` (less
// the umask), written, flushed and renamed over `path`; then the folder is flushed. The temporary
// never outlives a failure. Throws std::system_error naming the step and the path.
void writeAtomicFile(const QString& path, QByteArrayView bytes, mode_t mode = 0644);

// Writes all of `bytes` to `fd`, again after an interruption. Throws std::system_error
// "Could not write <path>".
void writeAllOrThrow(int fd, QByteArrayView bytes, const QString& path);

}  // namespace ondara::core
