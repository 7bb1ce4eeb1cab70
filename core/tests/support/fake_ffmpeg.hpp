#pragma once
// A recording stand-in for ffmpeg: a shell script in its own folder that lists the encoders it
// is given, writes each run's arguments to argv.txt and the destination (its last argument), and
// fails, sleeps, waits or prints on demand (files "fail", "sleep", "hold", "binary" in its folder).

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace ondara::core::test {

class FakeFfmpeg {
 public:
  // `folder` is created; the script is `folder`/ffmpeg.
  FakeFfmpeg(const QString& folder, const QStringList& encoders) : folder_(folder) {
    QDir().mkpath(folder);
    QString listing;
    for (const QString& encoder : encoders) listing += " A....D " + encoder + " encoder\\n";
    const QString script =
        QStringLiteral(
            "#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "if [ \"$1\" = -hide_banner ]; then\n"
            "  echo probe >> \"$here/probes.txt\"\n"
            "  printf 'Encoders:\\n ------\\n%1'\n"
            "  exit 0\n"
            "fi\n"
            "printf '%s\\n' \"$@\" > \"$here/argv.txt\"\n"
            "for last; do :; done\n"
            "if [ -e \"$here/sleep\" ]; then touch \"$here/started\"; exec sleep 30; fi\n"
            "if [ -e \"$here/hold\" ]; then\n"
            "  touch \"$here/started\"\n"
            "  while [ -e \"$here/hold\" ]; do sleep 0.05; done\n"
            "fi\n"
            "if [ -e \"$here/binary\" ]; then printf '\\377\\376' >&2; exit 1; fi\n"
            "if [ -e \"$here/fail\" ]; then\n"
            "  printf 'x' > \"$last\"\n"
            "  cat \"$here/fail\" >&2\n"
            "  exit 1\n"
            "fi\n"
            "printf 'encoded' > \"$last\"\n")
            .arg(listing);
    QFile file(path());
    file.open(QIODevice::WriteOnly);
    file.write(script.toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QString path() const { return folder_ + QStringLiteral("/ffmpeg"); }
  QString folder() const { return folder_; }
  QStringList lastArguments() const { return lines("argv.txt"); }
  int probes() const { return static_cast<int>(lines("probes.txt").size()); }
  // Makes the next runs fail with `stderr` (exit status 1).
  void failWith(const QByteArray& stderrText) const { write("fail", stderrText); }
  void sleepUntilKilled(bool on) const {
    if (on) {
      write("sleep", "");
    } else {
      QFile::remove(folder_ + "/sleep");
    }
  }
  void failWithBinaryOutput() const { write("binary", ""); }
  // Holds the next runs until release().
  void hold() const { write("hold", ""); }
  void release() const { QFile::remove(folder_ + "/hold"); }
  bool started() const { return QFile::exists(folder_ + "/started"); }

 private:
  QStringList lines(const char* name) const {
    QFile file(folder_ + QLatin1Char('/') + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  void write(const char* name, const QByteArray& bytes) const {
    QFile file(folder_ + QLatin1Char('/') + QString::fromLatin1(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
  }

  QString folder_;
};

}  // namespace ondara::core::test
