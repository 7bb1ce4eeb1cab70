#pragma once
// The login item of the application: an XDG autostart entry that starts the login helper
// (OndaraLoginHelper, installed beside the application executable) when the user logs in.

#include <QString>
#include <QStringList>

namespace ondara::core::login_items {

inline constexpr char kHelperProgram[] = "OndaraLoginHelper";

// The helper beside `applicationExecutable`.
QString helperExecutable(const QString& applicationExecutable);
// $XDG_CONFIG_HOME/autostart (~/.config/autostart).
QString autostartFolder();
// autostartFolder()/<helper identifier>.desktop
QString entryPath(const QString& helperIdentifier);
// Writes the entry for the helper beside `applicationExecutable`, replacing an older one in one
// step; false when the folder or the file cannot be written.
bool registerHelper(const QString& applicationExecutable, const QString& helperIdentifier);
// Removes the entry; true when none is left.
bool unregisterHelper(const QString& helperIdentifier);
// The program and arguments of an entry's Exec line (quoted as desktop entries quote them);
// empty when the file has none.
QStringList execArguments(const QString& entryFile);

}  // namespace ondara::core::login_items
