/*
 * Merges the English JSON string tables into one map at the first lookup and answers later lookups
 * from it. The one-argument lookup returns the key itself when it has no entry. The other fetches
 * its format through that lookup, then copies it piece by piece, swapping placeholders for
 * arguments.
 */
#include "app/ui_kit/localization.hpp"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace ondara::app {
namespace {

using Table = QHash<QString, QString>;

Table loadTable(const QString& language) {
  Table table;
  QDirIterator files(QStringLiteral(":/strings/") + language, {QStringLiteral("*.json")},
                     QDir::Files);
  while (files.hasNext()) {
    QFile file(files.next());
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    // Where two files hold the same key, the one read later wins.
    for (auto it = object.begin(); it != object.end(); ++it) table.insert(it.key(), it->toString());
  }
  return table;
}

const Table& english() {
  static const Table table = loadTable(QStringLiteral("en"));
  return table;
}

}  // namespace

QString localizedString(const QString& key) { return english().value(key, key); }

QString localizedString(const QString& key, const QStringList& arguments) {
  static const QRegularExpression placeholder(QStringLiteral("%(?:(\\d+)\\$)?([@d%])"));
  const QString format = localizedString(key);
  QString result;
  qsizetype last = 0;
  int next = 0;
  auto matches = placeholder.globalMatch(format);
  while (matches.hasNext()) {
    const auto match = matches.next();
    result += format.mid(last, match.capturedStart() - last);
    last = match.capturedEnd();
    if (match.captured(2) == QLatin1String("%")) {
      result += QLatin1Char('%');
      continue;
    }
    // Numbered placeholders leave `next` alone: "%2$@ %@" with {a, b} gives "b a". An index
    // outside the list inserts empty text.
    const int index = match.captured(1).isEmpty() ? next++ : match.captured(1).toInt() - 1;
    result += arguments.value(index);
  }
  return result + format.mid(last);
}

}  // namespace ondara::app
