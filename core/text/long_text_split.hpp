#pragma once
// Cutting a long speech input into chunks of at most a given number of user-perceived
// characters (extended grapheme clusters).

#include <QList>
#include <QString>

namespace ondara::core::text {

// Chunks in text order: lines are cleaned, sentences end at terminators and line breaks, short
// sentences are packed with single spaces and over-long ones are cut at a soft break. An empty
// or blank text gives no chunks. A limit below 1 is treated as 1.
QList<QString> splitSpeechLongText(const QString& text, qint64 maxChunkCharacters);

// The text's extended grapheme clusters, in order.
QList<QString> graphemeClusters(const QString& text);

// The first `count` user-perceived characters of the text (all of it when shorter).
QString prefixCharacters(const QString& text, qsizetype count);

}  // namespace ondara::core::text
