#pragma once
// Login items as XDG autostart entries: $XDG_CONFIG_HOME/autostart/<identifier>.desktop, one for
// the application and one for the login helper that starts the engine at login.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace ondara::core {

// Where the entries live and which programs they start. Tests inject their own.
struct LoginItemEnvironment {
  // The autostart folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
  QString autostartFolder;
  // The running application's executable; the helper is looked for beside it.
  QString applicationExecutable;
  // The build-info map the identifiers come from.
  QVariantMap info;
  // Runs from an install rather than from a build tree.
  bool isPackagedApp = false;
  // The file whose first bytes must be an executable's (normally /proc/self/exe).
  QString executableImage;

  static LoginItemEnvironment current();
};

// The desktop entry of one login item.
class LoginItem {
 public:
  LoginItem(QString identifier, QString autostartFolder, QString program, QStringList arguments);

  // The application: Exec "<Ondara>" --background.
  static LoginItem mainApp(const LoginItemEnvironment& environment);
  // The login helper: Exec "<folder of Ondara>/OndaraLoginHelper".
  static LoginItem loginHelper(const LoginItemEnvironment& environment);

  const QString& identifier() const { return identifier_; }
  const QString& program() const { return program_; }
  QString entryPath() const;

  // The entry exists, starts this program and is neither hidden nor switched off.
  bool isEnabled() const;
  // Writes the entry atomically (0644); the error's description when that fails. The program
  // must be an executable file.
  std::optional<QString> registerItem() const;
  // Removes the entry (a missing entry is no error); the error's description when that fails.
  std::optional<QString> unregisterItem() const;

  // The entry's text.
  QByteArray entryText() const;

 private:
  QString identifier_;
  QString folder_;
  QString program_;
  QStringList arguments_;
};

// One argument of an Exec line: quoted, with `"`, `` ` ``, `$` and `\` escaped, `%` doubled, and
// the value's own escapes (\\, \n, \t, \r) applied.
QString desktopExecArgument(const QString& argument);

// What a desktop entry's [Desktop Entry] group says about starting at login.
struct DesktopEntrySummary {
  // The Exec line split into arguments, escapes undone; empty when the line is missing or
  // malformed.
  QStringList exec;
  bool hidden = false;
  bool autostartDisabled = false;
};
DesktopEntrySummary readDesktopEntry(const QByteArray& text);

// The Exec value (escapes of the value already undone) split into arguments, `%%` read as `%`
// and lone field codes (%f, %U...) left out; absent when a quote is left open or a quoted
// backslash escapes nothing.
std::optional<QStringList> splitDesktopExec(const QString& value);

// The first four bytes of the file are the ELF magic 7F 45 4C 46.
bool isExecutableImage(const QString& path);

}  // namespace ondara::core
