/*
 * Finds where removed transcript spans lie in a text and cuts that text into kept and removed
 * runs. Positions are UTF-16 offsets with an exclusive upper end. removedRanges resolves each span
 * through matchedRange and returns the hits in text order, where two spans may land on the same
 * place; mergedRanges joins such overlaps, and runs needs ascending, disjoint ranges to cut the
 * text. Two helpers at the end build and parse ids that carry integers.
 */
#include "app/transcribe/logic/transcript_text_run.hpp"

#include <algorithm>
#include <limits>

#include "app/transcribe/logic/grapheme_text.hpp"

namespace ondara::app {
namespace {

bool byLower(const CharacterRange& left, const CharacterRange& right) {
  return left.lower < right.lower;
}

qsizetype distance(qsizetype a, qsizetype b) { return a > b ? a - b : b - a; }

// The number of characters (grapheme clusters) of a text that end at or before a UTF-16
// position.
class CharacterOffsets {
 public:
  // The binary search below needs these ends in ascending order. For e, a combining accent and a,
  // the ends are 2 and 3, so position 1 counts 0 characters, position 2 counts 1 and position 3
  // counts 2.
  explicit CharacterOffsets(const QString& text) {
    for (const auto& range : graphemeRanges(text)) uppers_.append(range.upper);
  }
  qsizetype operator()(qsizetype position) const {
    return std::upper_bound(uppers_.cbegin(), uppers_.cend(), position) - uppers_.cbegin();
  }

 private:
  QList<qsizetype> uppers_;
};

}  // namespace

// A text can contain the span's words several times, so the placements of its matched units serve
// as an anchor. An occurrence covering the anchor wins, the one with the nearest start if several
// do; otherwise the one whose two ends lie closest in sum. Ties keep the earlier occurrence in the
// list.
std::optional<CharacterRange> TranscriptTextRun::matchedRange(
    const TranscriptTimelineRemovalSpan& span, const QString& text,
    const QList<UnitPlacement>& unitPlacements) {
  if (span.text.isEmpty() || text.isEmpty()) return std::nullopt;
  const QList<CharacterRange> found = occurrences(text, span.text);
  if (found.isEmpty()) return std::nullopt;
  std::optional<CharacterRange> anchor;
  for (const auto& placement : unitPlacements) {
    if (!span.matchedUnitIDs.contains(placement.unitID)) continue;
    if (!anchor) {
      anchor = placement.range;
    } else {
      // The anchor runs from the first matching placement to the last one in list order, including
      // whatever lies between them.
      anchor->upper = placement.range.upper;
    }
  }
  // Without a placed unit nothing tells the occurrences apart, so the first one stands.
  if (!anchor) return found.first();

  // Distances count characters, not UTF-16 units.
  const CharacterOffsets offset(text);
  const auto apart = [&offset](qsizetype a, qsizetype b) { return distance(offset(a), offset(b)); };
  std::optional<CharacterRange> covering;
  for (const auto& occurrence : found) {
    if (!occurrence.contains(*anchor)) continue;
    if (!covering ||
        apart(occurrence.lower, anchor->lower) < apart(covering->lower, anchor->lower)) {
      covering = occurrence;
    }
  }
  if (covering) return covering;
  if (found.size() == 1) return found.first();
  CharacterRange best = found.first();
  qsizetype bestScore = std::numeric_limits<qsizetype>::max();
  for (const auto& occurrence : found) {
    const qsizetype score =
        apart(occurrence.lower, anchor->lower) + apart(occurrence.upper, anchor->upper);
    if (score < bestScore) {
      best = occurrence;
      bestScore = score;
    }
  }
  return best;
}

QList<CharacterRange> TranscriptTextRun::removedRanges(
    const QList<TranscriptTimelineRemovalSpan>& spans, const QString& text,
    const QList<UnitPlacement>& unitPlacements) {
  QList<TranscriptTimelineRemovalSpan> ordered = spans;
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& left, const auto& right) {
    return left.start != right.start ? left.start < right.start : left.end < right.end;
  });
  QList<CharacterRange> result;
  for (const auto& span : ordered) {
    if (span.text.isEmpty()) continue;
    if (const auto range = matchedRange(span, text, unitPlacements)) result.append(*range);
  }
  // Order by span start need not be order in the text, hence the second sort.
  std::stable_sort(result.begin(), result.end(), byLower);
  return result;
}

QList<CharacterRange> TranscriptTextRun::mergedRanges(QList<CharacterRange> ranges) {
  std::stable_sort(ranges.begin(), ranges.end(), byLower);
  QList<CharacterRange> merged;
  for (const auto& range : ranges) {
    // Touching ranges join too: 0–3 and 3–5 become 0–5. The maximum keeps the longer end when one
    // range contains the next, as with 0–9 and 2–4.
    if (!merged.isEmpty() && merged.last().upper >= range.lower) {
      merged.last().upper = std::max(merged.last().upper, range.upper);
    } else {
      merged.append(range);
    }
  }
  return merged;
}

// Subtracts the exclusions one after another, each from what the previous ones left. 0–10 without
// 3–5 gives 0–3 and 5–10; taking out 4–7 next leaves 0–3 and 7–10.
QList<CharacterRange> TranscriptTextRun::ranges(QList<CharacterRange> ranges,
                                                const QList<CharacterRange>& exclusions) {
  for (const auto& exclusion : exclusions) {
    QList<CharacterRange> next;
    for (const auto& range : ranges) {
      if (range.lower < exclusion.upper && exclusion.lower < range.upper) {
        if (range.lower < exclusion.lower) next.append({range.lower, exclusion.lower});
        if (range.upper > exclusion.upper) next.append({exclusion.upper, range.upper});
      } else {
        next.append(range);
      }
    }
    ranges = std::move(next);
  }
  return ranges;
}

// With segment 7, ten units of text and 2–4 removed, the runs are plain:7:0, remove:7:0 and
// tail:7.
QList<TranscriptTextRun> TranscriptTextRun::runs(const QString& text, qint64 segmentID,
                                                 const QList<CharacterRange>& removedRanges) {
  QList<TranscriptTextRun> result;
  const QString segment = QString::number(segmentID);
  qsizetype cursor = 0;
  for (qsizetype i = 0; i < removedRanges.size(); ++i) {
    // Clamping keeps ranges that reach past the text from cutting outside it.
    const CharacterRange range{std::clamp<qsizetype>(removedRanges[i].lower, 0, text.size()),
                               std::clamp<qsizetype>(removedRanges[i].upper, 0, text.size())};
    if (cursor < range.lower) {
      result.append({QStringLiteral("plain:%1:%2").arg(segment).arg(i),
                     text.mid(cursor, range.lower - cursor), false});
    }
    result.append({QStringLiteral("remove:%1:%2").arg(segment).arg(i),
                   text.mid(range.lower, range.length()), true});
    cursor = range.upper;
  }
  if (cursor < text.size()) {
    result.append({QStringLiteral("tail:") + segment, text.mid(cursor), false});
  }
  return result;
}

// The set iterates in ascending numeric order, so unit:2 comes before unit:10.
QList<QString> unitTokenIDs(const std::set<qint64>& unitIDs) {
  QList<QString> ids;
  for (const qint64 id : unitIDs) ids.append(QStringLiteral("unit:%1").arg(id));
  return ids;
}

std::optional<qint64> integerValue(const QString& text, const QString& prefix,
                                   const QString& suffix) {
  if (!text.startsWith(prefix) || !text.endsWith(suffix)) return std::nullopt;
  // Rejects a prefix and suffix that share characters: aba starts with ab and ends with ba, yet
  // has no middle.
  if (text.size() - suffix.size() < prefix.size()) return std::nullopt;
  const QString middle = text.mid(prefix.size(), text.size() - suffix.size() - prefix.size());
  if (middle.isEmpty()) return std::nullopt;
  qsizetype digitsFrom = (middle.front() == u'+' || middle.front() == u'-') ? 1 : 0;
  if (digitsFrom == middle.size()) return std::nullopt;
  // Checked by hand because toLongLong also accepts surrounding whitespace.
  for (qsizetype i = digitsFrom; i < middle.size(); ++i) {
    if (middle[i] < u'0' || middle[i] > u'9') return std::nullopt;
  }
  bool ok = false;
  const qint64 value = (middle.front() == u'+' ? middle.mid(1) : middle).toLongLong(&ok);
  // A number outside the 64-bit range clears ok and yields no value.
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace ondara::app
