/*
 * Keeps one XDG autostart entry on disk and reads its command back. Registration and removal both
 * reach the file through entryPath(), so they meet only when given the same helper identifier.
 * What quoted() puts on the Exec line, splitExec() undoes when execArguments() reads the entry.
 */
#include "core/platform/login_items.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/platform/app_folders.hpp"

namespace ondara::core::login_items {
namespace {

// A desktop-entry argument: always quoted, with the four reserved characters escaped.
QString quoted(const QString& argument) {
  QString text = QStringLiteral("\"");
  for (const QChar c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') text += '\\';
    text += c;
  }
  return text + '"';
}

// Splits at blanks outside quotes; inside quotes a backslash makes the next character literal. The
// line "/opt/my app/x" -v gives two arguments, /opt/my app/x and -v.
QStringList splitExec(const QString& line) {
  QStringList arguments;
  QString current;
  bool inQuotes = false, started = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (inQuotes) {
      if (c == '\\' && i + 1 < line.size()) {
        current += line[++i];
      } else if (c == '"') {
        inQuotes = false;
      } else {
        current += c;
      }
    } else if (c == '"') {
      // Marks the argument as begun at the opening quote, so an empty "" still counts as an
      // argument.
      inQuotes = started = true;
    } else if (c == ' ' || c == '\t') {
      if (started) arguments << current;
      current.clear();
      started = false;
    } else {
      current += c;
      started = true;
    }
  }
  if (started) arguments << current;
  return arguments;
}

}  // namespace

QString helperExecutable(const QString& applicationExecutable) {
  return QFileInfo(applicationExecutable).absoluteDir().filePath(QString::fromLatin1(kHelperProgram));
}

QString autostartFolder() {
  // A relative value is ignored like an unset one; it would make the folder depend on the working
  // directory.
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  return (QDir::isAbsolutePath(config) ? config : homeFolder() + QStringLiteral("/.config")) +
         QStringLiteral("/autostart");
}

QString entryPath(const QString& helperIdentifier) {
  return autostartFolder() + '/' + helperIdentifier + QStringLiteral(".desktop");
}

bool registerHelper(const QString& applicationExecutable, const QString& helperIdentifier) {
  if (!QDir().mkpath(autostartFolder())) return false;
  const QString text = QStringLiteral(
                           "[Desktop Entry]\nType=Application\nName=Ondara Engine\n"
                           "NoDisplay=true\nTerminal=false\nX-GNOME-Autostart-enabled=true\n"
                           "Exec=") +
                       quoted(helperExecutable(applicationExecutable)) + '\n';
  // QSaveFile fills a temporary file that commit() renames into place. commit() also fails after a
  // failed write, so the result of write() needs no check of its own.
  QSaveFile file(entryPath(helperIdentifier));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.toUtf8());
  return file.commit();
}

bool unregisterHelper(const QString& helperIdentifier) {
  const QString path = entryPath(helperIdentifier);
  return !QFileInfo::exists(path) || QFile::remove(path);
}

QStringList execArguments(const QString& entryFile) {
  QFile file(entryFile);
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& raw : file.readAll().split('\n')) {
    // Trimming also drops the carriage return of CRLF line ends, which would otherwise join the
    // last argument.
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(QStringLiteral("Exec="))) return splitExec(line.mid(5));
  }
  return {};
}

}  // namespace ondara::core::login_items
