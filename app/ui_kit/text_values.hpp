#pragma once
// Small rules on plain texts that several screens' rules share: an empty text as no text, and a
// list that takes each text once.

#include <QString>
#include <QStringList>
#include <optional>

namespace ondara::app {

// `text`, or nothing when it is empty.
inline std::optional<QString> nonEmpty(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// Appends `text` unless `list` holds it already.
inline void appendUnique(QStringList& list, const QString& text) {
  if (!list.contains(text)) list.append(text);
}

}  // namespace ondara::app
