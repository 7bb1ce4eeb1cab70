/*
 * Turns a login item into an autostart desktop entry and reads such an entry back to tell whether
 * it is active. LoginItemEnvironment supplies the folder, program path and identifiers, and the
 * two factories build an item from them. Writing goes from entryText through desktopExecArgument,
 * which applies Exec quoting and then value escaping; reading undoes these in reverse, with
 * unescapeValue before splitDesktopExec. The two directions must stay matched, because isEnabled
 * compares the decoded program path with the item's own. The file on disk is the only state.
 */
#include "core/settings/login_items.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "core/settings/distribution.hpp"
#include "core/support/child_process.hpp"
#include "core/support/unique_fd.hpp"

namespace ondara::core {

namespace {

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString pathError(const QString& path, int error) {
  return QStringLiteral("%1: %2").arg(path, errorText(error));
}

// The escapes of a desktop entry's string value.
QString unescapeValue(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    // A backslash at the very end has nothing to escape and is kept as a plain character.
    if (c != u'\\' || i + 1 == value.size()) {
      out.append(c);
      continue;
    }
    const QChar next = value.at(++i);
    switch (next.unicode()) {
      case 's':
        out.append(u' ');
        break;
      case 'n':
        out.append(u'\n');
        break;
      case 't':
        out.append(u'\t');
        break;
      case 'r':
        out.append(u'\r');
        break;
      case '\\':
        out.append(u'\\');
        break;
      default:
        // An unknown escape keeps its backslash, so `\x` stays `\x` and no text is lost.
        out.append(u'\\').append(next);
        break;
    }
  }
  return out;
}

QString escapeValue(const QString& value) {
  QString out;
  out.reserve(value.size() + 8);
  for (const QChar c : value) {
    switch (c.unicode()) {
      case '\\':
        out.append(QStringLiteral("\\\\"));
        break;
      case '\n':
        out.append(QStringLiteral("\\n"));
        break;
      case '\t':
        out.append(QStringLiteral("\\t"));
        break;
      case '\r':
        out.append(QStringLiteral("\\r"));
        break;
      default:
        out.append(c);
        break;
    }
  }
  return out;
}

// `%%` as `%`; absent for a lone field code.
std::optional<QString> expandPercent(const QString& argument) {
  // Only an argument that is exactly a percent sign and one other character is dropped: "%U"
  // vanishes, "%%" becomes "%", "50%%" becomes "50%", and "a%U" stays as it is.
  if (argument.size() == 2 && argument.at(0) == u'%' && argument.at(1) != u'%') {
    return std::nullopt;
  }
  QString out;
  for (qsizetype i = 0; i < argument.size(); ++i) {
    out.append(argument.at(i));
    if (argument.at(i) == u'%' && i + 1 < argument.size() && argument.at(i + 1) == u'%') ++i;
  }
  return out;
}

bool isTrue(const QString& value) { return value.trimmed() == QStringLiteral("true"); }
bool isFalse(const QString& value) { return value.trimmed() == QStringLiteral("false"); }

}  // namespace

LoginItemEnvironment LoginItemEnvironment::current() {
  LoginItemEnvironment environment;
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored like an empty one, since it would make the folder depend
  // on the current directory.
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
    config = QDir::homePath() + QStringLiteral("/.config");
  }
  environment.autostartFolder = config + QStringLiteral("/autostart");
  environment.applicationExecutable = QCoreApplication::applicationFilePath();
  const AppBundle bundle = AppBundle::main();
  environment.info = bundle.info;
  environment.isPackagedApp = bundle.isPackagedApp;
  environment.executableImage = QStringLiteral("/proc/self/exe");
  return environment;
}

LoginItem::LoginItem(QString identifier, QString autostartFolder, QString program,
                     QStringList arguments)
    : identifier_(std::move(identifier)),
      folder_(std::move(autostartFolder)),
      program_(std::move(program)),
      arguments_(std::move(arguments)) {}

LoginItem LoginItem::mainApp(const LoginItemEnvironment& environment) {
  return LoginItem(AppBundleIdentity::mainApp(environment.info), environment.autostartFolder,
                   environment.applicationExecutable, {QStringLiteral("--background")});
}

LoginItem LoginItem::loginHelper(const LoginItemEnvironment& environment) {
  const QString folder = QFileInfo(environment.applicationExecutable).absolutePath();
  return LoginItem(AppBundleIdentity::loginHelper(environment.info), environment.autostartFolder,
                   folder + QStringLiteral("/OndaraLoginHelper"), {});
}

QString LoginItem::entryPath() const {
  return folder_ + u'/' + identifier_ + QStringLiteral(".desktop");
}

bool LoginItem::isEnabled() const {
  QFile file(entryPath());
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Reads at most 1 MiB (1 << 20 bytes), which bounds the memory an oversized file can take.
  const DesktopEntrySummary entry = readDesktopEntry(file.read(1 << 20));
  // Only the program is compared, not its arguments. An entry left behind for a copy of the
  // program at another path therefore counts as not enabled.
  return !entry.exec.isEmpty() && entry.exec.first() == program_ && !entry.hidden &&
         !entry.autostartDisabled;
}

QByteArray LoginItem::entryText() const {
  QStringList exec{desktopExecArgument(program_)};
  for (const QString& argument : arguments_) exec.append(desktopExecArgument(argument));
  // Both values go in through one two-argument arg() call, which substitutes in a single pass;
  // chained calls could mistake a percent sequence inside the first value for a placeholder.
  QString text = QStringLiteral(
                     "[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                     "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n")
                     .arg(escapeValue(QFileInfo(program_).fileName()), exec.join(u' '));
  return text.toUtf8();
}

// Writes a temporary file beside the target and renames it over the target, so a reader sees
// either the old entry or the complete new one. Every failure before the rename leaves an existing
// entry as it was.
std::optional<QString> LoginItem::registerItem() const {
  if (!ChildProcess::isExecutableFile(program_)) {
    return pathError(program_, QFileInfo::exists(program_) ? EACCES : ENOENT);
  }
  // mkpath gives no error code, so EACCES is reported whatever the cause.
  if (!QDir().mkpath(folder_)) return pathError(folder_, EACCES);
  const QByteArray target = QFile::encodeName(entryPath());
  // The temporary file sits in the same folder because rename cannot cross file systems, and its
  // name does not end in .desktop. mkstemp replaces the X characters in this buffer, which the
  // unlink and rename then use.
  QByteArray temporary = target + ".XXXXXX";
  UniqueFd fd(::mkstemp(temporary.data()));
  if (!fd) return pathError(folder_, errno);
  // The error code is passed by value, so the unlink cannot overwrite the errno being reported.
  auto fail = [&](int error) {
    ::unlink(temporary.constData());
    return pathError(entryPath(), error);
  };
  // mkstemp creates the file readable by its owner only; fchmod sets the exact mode regardless of
  // the umask.
  if (::fchmod(fd.get(), 0644) != 0) return fail(errno);
  const QByteArray text = entryText();
  qsizetype written = 0;
  // write may accept only part of the data, so the loop continues from the count written so far
  // and repeats a call interrupted by a signal.
  while (written < text.size()) {
    const ssize_t n =
        ::write(fd.get(), text.constData() + written, static_cast<size_t>(text.size() - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += n;
  }
  // The data is flushed before the rename, so that a crash cannot leave the final name pointing at
  // an incomplete entry.
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Closed by hand to see the result of close; release() hands the descriptor over so that it is
  // not closed a second time.
  if (::close(fd.release()) != 0) return fail(errno);
  if (::rename(temporary.constData(), target.constData()) != 0) return fail(errno);
  return std::nullopt;
}

std::optional<QString> LoginItem::unregisterItem() const {
  const QByteArray target = QFile::encodeName(entryPath());
  if (::unlink(target.constData()) != 0 && errno != ENOENT) return pathError(entryPath(), errno);
  return std::nullopt;
}

// Applies two layers, so a backslash is doubled twice: the argument `a\b` is first quoted as
// `"a\\b"` and then written as `"a\\\\b"`. A dollar sign ends up behind two backslashes.
QString desktopExecArgument(const QString& argument) {
  QString quoted = QStringLiteral("\"");
  for (const QChar c : argument) {
    switch (c.unicode()) {
      case '"':
      case '`':
      case '$':
      case '\\':
        quoted.append(u'\\').append(c);
        break;
      case '%':
        quoted.append(QStringLiteral("%%"));
        break;
      default:
        quoted.append(c);
        break;
    }
  }
  quoted.append(u'"');
  return escapeValue(quoted);
}

std::optional<QStringList> splitDesktopExec(const QString& value) {
  QStringList arguments;
  QString current;
  bool inArgument = false;
  // Ends the current argument, if one is open; repeated separators therefore add no empty
  // arguments.
  auto finish = [&]() {
    if (!inArgument) return;
    if (std::optional<QString> expanded = expandPercent(current)) arguments.append(*expanded);
    current.clear();
    inArgument = false;
  };
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    if (c == u' ' || c == u'\t' || c == u'\n') {
      finish();
      continue;
    }
    // Set before the quote is examined, so that `""` still yields an empty argument. Quoted and
    // plain pieces that touch join up: `a"b c"d` is the one argument `ab cd`.
    inArgument = true;
    if (c != u'"') {
      current.append(c);
      continue;
    }
    // Starts behind the opening quote and leaves i on the closing one, which the outer loop then
    // steps over. Separators in here are ordinary characters.
    for (++i;; ++i) {
      if (i >= value.size()) return std::nullopt;
      const QChar q = value.at(i);
      if (q == u'"') break;
      if (q == u'\\') {
        if (i + 1 >= value.size()) return std::nullopt;
        const QChar next = value.at(++i);
        if (next != u'"' && next != u'`' && next != u'$' && next != u'\\') return std::nullopt;
        current.append(next);
        continue;
      }
      current.append(q);
    }
  }
  finish();
  return arguments;
}

DesktopEntrySummary readDesktopEntry(const QByteArray& text) {
  DesktopEntrySummary summary;
  bool inMainGroup = false;
  const QList<QByteArray> lines = text.split('\n');
  for (QByteArray line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#')) continue;
    if (trimmed.startsWith('[')) {
      // Any other group header switches reading off, so the Exec line of a "[Desktop Action ...]"
      // group is not taken for the main one.
      inMainGroup = trimmed == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) continue;
    const QByteArray key = line.left(equals).trimmed();
    const QString value = unescapeValue(QString::fromUtf8(line.mid(equals + 1)).trimmed());
    if (key == "Exec") {
      // A repeated key overwrites the earlier value, so a malformed later Exec line empties the
      // list, and isEnabled then answers false.
      summary.exec = splitDesktopExec(value).value_or(QStringList());
    } else if (key == "Hidden") {
      summary.hidden = isTrue(value);
    } else if (key == "X-GNOME-Autostart-enabled") {
      // Only an explicit "false" disables the entry; a missing key or any other text leaves it on.
      summary.autostartDisabled = isFalse(value);
    }
  }
  return summary;
}

bool isExecutableImage(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(4);
  // The literal is split because "E" is a hexadecimal digit and would otherwise be read as part of
  // the \x7f escape. The size test rejects files shorter than four bytes.
  return head.size() == 4 && head == QByteArray(
                                         "\x7f"
                                         "ELF",
                                         4);
}

}  // namespace ondara::core
