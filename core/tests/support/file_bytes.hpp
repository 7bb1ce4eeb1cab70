#pragma once
// What a test reads back from a file it made or had made.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace ondara::core::test {

// The file's bytes; empty when it cannot be opened.
inline QByteArray readFileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace ondara::core::test
