#pragma once
// Interface texts by dotted key, from the JSON string tables shipped with the application
// (resources/strings/<language>/*.json, all merged). English is complete; a key without a text
// shows as itself.

#include <QString>
#include <QStringList>

namespace ondara::app {

QString localizedString(const QString& key);
// The text of `key` with its "%@", "%d" (and positional "%1$@", "%2$d") placeholders replaced by
// `arguments` in order; "%%" is a percent sign.
QString localizedString(const QString& key, const QStringList& arguments);

}  // namespace ondara::app
