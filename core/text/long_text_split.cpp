/*
 * Turns a text into chunks measured in grapheme clusters. The text passes through cleanedLines,
 * which trims lines and drops blank ones, then sentencesOf, and splitSpeechLongText packs the
 * sentences greedily in order. A sentence that exceeds the limit on its own goes to
 * cutOverlongSentence, which appends its pieces straight to the chunk list. Measuring and cutting
 * both rest on graphemeClusters, so while ICU supplies a break iterator, a letter and its
 * combining marks stay together.
 */
#include "core/text/long_text_split.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/text/unicode.hpp"

namespace ondara::core::text {
namespace {

// The tests below judge a cluster by this scalar alone, so a CR LF cluster counts as its CR. An
// empty cluster gives 0, which is neither white space, line break nor number.
char32_t firstScalar(const QString& cluster) {
  if (cluster.isEmpty()) return 0;
  if (cluster.size() > 1 && cluster.at(0).isHighSurrogate() && cluster.at(1).isLowSurrogate()) {
    return QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
  }
  return cluster.at(0).unicode();
}

// A cluster of two or more units matches nothing: a full stop carrying a combining mark is no
// terminator.
bool isOneOf(const QString& cluster, std::initializer_list<char16_t> characters) {
  if (cluster.size() != 1) return false;
  const char16_t unit = cluster.at(0).unicode();
  return std::find(characters.begin(), characters.end(), unit) != characters.end();
}

bool isSentenceTerminator(const QString& cluster) {
  return isOneOf(cluster, {u'.', u'!', u'?', u'\u3002', u'\uFF01', u'\uFF1F', u';', u'\uFF1B'});
}

bool isSoftBreak(const QString& cluster) {
  return isOneOf(cluster, {u',', u'\uFF0C', u'\u3001', u':', u'\uFF1A', u' '});
}

bool isNewlineCluster(const QString& cluster) { return isLineBreak(firstScalar(cluster)); }

bool isWhitespaceCluster(const QString& cluster) {
  return isWhitespaceOrNewline(firstScalar(cluster));
}

bool isNumericCluster(const QString& cluster) {
  // The numeric type reaches beyond decimal digits: a character such as "½" counts too.
  return u_getIntPropertyValue(static_cast<UChar32>(firstScalar(cluster)), UCHAR_NUMERIC_TYPE) !=
         U_NT_NONE;
}

qsizetype clusterCount(const QString& value) { return graphemeClusters(value).size(); }

QString joined(const QList<QString>& clusters, qsizetype begin, qsizetype end) {
  QString value;
  for (qsizetype index = begin; index < end; ++index) value += clusters.at(index);
  return value;
}

// Callers can flush a pending piece without testing it, since one that trims to nothing is dropped
// here.
void emitTrimmed(QList<QString>& out, const QString& value) {
  QString trimmed = trimmedWhitespaceAndNewlines(value);
  if (!trimmed.isEmpty()) out.append(std::move(trimmed));
}

QString cleanedLines(const QString& text) {
  // Split at every newline cluster (a CR LF pair is one cluster).
  QList<QString> lines;
  QString line;
  for (const QString& cluster : graphemeClusters(text)) {
    if (isNewlineCluster(cluster)) {
      lines.append(line);
      line.clear();
    } else {
      line += cluster;
    }
  }
  // The text after the last line break has no break to flush it. It may be empty, in which case
  // the next loop drops it.
  lines.append(line);
  QList<QString> kept;
  for (const QString& piece : lines) emitTrimmed(kept, piece);
  return trimmedWhitespaceAndNewlines(kept.join(QLatin1Char('\n')));
}

QList<QString> sentencesOf(const QString& cleaned) {
  const QList<QString> clusters = graphemeClusters(cleaned);
  QList<QString> sentences;
  QString current;
  for (qsizetype index = 0; index < clusters.size(); ++index) {
    const QString& cluster = clusters.at(index);
    // A line break closes a sentence even without a terminator, so a heading is not run into the
    // line below it.
    if (isNewlineCluster(cluster)) {
      emitTrimmed(sentences, current);
      current.clear();
      continue;
    }
    current += cluster;
    if (!isSentenceTerminator(cluster)) continue;
    // In "3.14" the point has a numeric cluster on both sides and the sentence goes on; in "Take
    // 2. Then" a space follows, so it ends. The index tests come first because they guard the two
    // neighbour reads.
    const bool decimalPoint =
        cluster == QLatin1String(".") && index > 0 && index + 1 < clusters.size() &&
        isNumericCluster(clusters.at(index - 1)) && isNumericCluster(clusters.at(index + 1));
    if (decimalPoint) continue;
    emitTrimmed(sentences, current);
    current.clear();
  }
  emitTrimmed(sentences, current);
  return sentences;
}

void cutOverlongSentence(const QString& sentence, qsizetype limit, QList<QString>& out) {
  const QList<QString> clusters = graphemeClusters(sentence);
  const qsizetype count = clusters.size();
  qsizetype start = 0;
  while (true) {
    // With limit 10, "alpha beta gamma" has 16 clusters, so the window is the first 10. The search
    // back from index 9 finds the space at 5 and emits "alpha"; the remaining "beta gamma" is
    // exactly 10 and goes out whole.
    if (count - start <= limit) {
      emitTrimmed(out, joined(clusters, start, count));
      return;
    }
    const qsizetype windowEnd = start + limit;
    qsizetype cut = windowEnd;
    for (qsizetype index = windowEnd - 1; index >= start; --index) {
      if (!isSoftBreak(clusters.at(index))) continue;
      // A break at the very start is not used: the cut would emit nothing, and with a comma there
      // the loop would never advance. The cut then stays at the window's end.
      if (index > start) cut = index;
      break;
    }
    emitTrimmed(out, joined(clusters, start, cut));
    // The cut is exclusive, so the break character belongs to the rest. White space is skipped
    // there, other break characters are kept.
    qsizetype next = cut;
    while (next < count && isWhitespaceCluster(clusters.at(next))) ++next;
    if (next >= count) return;
    start = next;
  }
}

}  // namespace

QList<QString> graphemeClusters(const QString& text) {
  QList<QString> clusters;
  if (text.isEmpty()) return clusters;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator each UTF-16 unit becomes its own cluster, so callers still get the whole
  // text in order.
  if (U_FAILURE(status) || !iterator) {
    for (const QChar unit : text) clusters.append(QString(unit));
    return clusters;
  }
  // The iterator refers to this string instead of copying it, so it must stay alive and unchanged
  // until the loop ends.
  const icu::UnicodeString unicode = toICU(text);
  iterator->setText(unicode);
  int32_t begin = iterator->first();
  for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
       begin = end, end = iterator->next()) {
    // ICU's boundaries count UTF-16 units, as QString does, so they need no conversion.
    clusters.append(text.mid(begin, end - begin));
  }
  return clusters;
}

QList<QString> splitSpeechLongText(const QString& text, qint64 maxChunkCharacters) {
  // A limit of at least 1 is also what lets cutOverlongSentence advance: with 0 its window would
  // be empty.
  const qsizetype limit = static_cast<qsizetype>(std::max<qint64>(maxChunkCharacters, 1));
  QList<QString> chunks;
  const QString cleaned = cleanedLines(text);
  if (cleaned.isEmpty()) return chunks;

  QString current;
  for (const QString& sentence : sentencesOf(cleaned)) {
    const qsizetype length = clusterCount(sentence);
    if (length > limit) {
      // The pending chunk goes out first to keep text order. The pieces of the long sentence are
      // final; the next sentence starts a new chunk.
      emitTrimmed(chunks, current);
      current.clear();
      cutOverlongSentence(sentence, limit, chunks);
    } else if (current.isEmpty()) {
      // The 1 is the joining space. "Hi there." (9) and "Ok." (3) need 13, so they share a chunk
      // at limit 13 but not at 12.
      current = sentence;
    } else if (clusterCount(current) + 1 + length <= limit) {
      current += QLatin1Char(' ') + sentence;
    } else {
      emitTrimmed(chunks, current);
      current = sentence;
    }
  }
  emitTrimmed(chunks, current);
  return chunks;
}

QString prefixCharacters(const QString& text, qsizetype count) {
  const QList<QString> clusters = graphemeClusters(text);
  QString prefix;
  // A zero or negative count runs no round and gives an empty text.
  for (qsizetype i = 0; i < std::min(count, clusters.size()); ++i) prefix += clusters.at(i);
  return prefix;
}

}  // namespace ondara::core::text
