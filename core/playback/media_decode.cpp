#include "core/playback/media_decode.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "core/platform/app_folders.hpp"
#include "core/support/child_process.hpp"

namespace ondara::core {

std::optional<QString> executableOnPath(const QString& name) {
  const QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'));
  for (const QString& folder : folders) {
    if (!folder.startsWith(QLatin1Char('/'))) continue;
    const QString candidate = folder + QLatin1Char('/') + name;
    if (ChildProcess::isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<QString> decodedWavForMedia(const QString& path) {
  const QFileInfo source(path);
  if (!source.isFile()) return std::nullopt;
  const std::optional<QString> ffmpeg = executableOnPath(QStringLiteral("ffmpeg"));
  if (!ffmpeg) return std::nullopt;
  const QString folder = userCachesFolder() + QStringLiteral("/Ondara/decoded-media");
  if (!QDir().mkpath(folder)) return std::nullopt;
  const QByteArray identity = QFile::encodeName(source.absoluteFilePath()) + '|' +
                              QByteArray::number(source.size()) + '|' +
                              QByteArray::number(source.lastModified().toMSecsSinceEpoch());
  const QString name =
      QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex());
  const QString target = folder + QLatin1Char('/') + name + QStringLiteral(".wav");
  if (QFileInfo::exists(target)) return target;
  const QString partial = folder + QLatin1Char('/') + name + QLatin1Char('-') +
                          QUuid::createUuid().toString(QUuid::WithoutBraces) +
                          QStringLiteral(".wav");
  ChildProcess decoder(
      *ffmpeg,
      {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-i"), path,
       QStringLiteral("-vn"), QStringLiteral("-map"), QStringLiteral("0:a:0"),
       QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), partial},
      {false, true});
  if (!decoder.start() || decoder.wait() != 0 || !QFile::rename(partial, target)) {
    QFile::remove(partial);
    return QFileInfo::exists(target) ? std::optional<QString>(target) : std::nullopt;
  }
  return target;
}

}  // namespace ondara::core
