/*
 * Builds two results from a transcript and a draft snapshot: the list of cuts for the media, and
 * the transcript as it reads after the edits. For the cuts, removed rows, runs of removed units
 * and timed operations go into one list that is filtered, sorted and merged. For the text, a map
 * ties units to segments by time, a segment's removals become character ranges over its display
 * text, and the pieces left over are joined and cleaned. The map holds pointers into the
 * transcript, so the transcript must outlive it.
 */
#include "app/transcribe/logic/transcript_draft_export_builder.hpp"

#include <QSet>
#include <algorithm>
#include <type_traits>
#include <vector>

#include "app/transcribe/logic/fixed_text.hpp"
#include "app/transcribe/logic/transcript_text_run.hpp"
#include "app/transcribe/logic/transcript_timeline_token_builder.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

using core::MediaEditOperationBody;
using core::TranscriptSegment;

// Orders by start and, for equal starts, by end: 1.0 to 2.0 comes before 1.0 to 3.0.
bool byStartThenEnd(const auto& left, const auto& right) {
  return left.start != right.start ? left.start < right.start : left.end < right.end;
}

// Stable by (start, end); a list already in that order (the usual case) is left untouched.
template <typename List>
void sortByStartThenEnd(List& list) {
  // The lists hold either values or pointers to them, so the element type decides at compile time
  // whether to dereference. Pointers must not be null.
  const auto less = [](const auto& left, const auto& right) {
    if constexpr (std::is_pointer_v<std::decay_t<decltype(left)>>) {
      return byStartThenEnd(*left, *right);
    } else {
      return byStartThenEnd(left, right);
    }
  };
  // The check reads through const iterators, which do not detach a shared QList; only a list out
  // of order pays for begin() and the sort.
  if (!std::is_sorted(list.cbegin(), list.cend(), less))
    std::stable_sort(list.begin(), list.end(), less);
}

QString joinedIDs(const QList<qint64>& ids, QChar separator) {
  QString text;
  for (qsizetype i = 0; i < ids.size(); ++i) {
    if (i > 0) text += separator;
    text += QString::number(ids[i]);
  }
  return text;
}

// Going through a std::set drops duplicates and sorts ascending, so {5, 2} and {2, 9} give {2, 5,
// 9}.
QList<qint64> sortedUnion(const QList<qint64>& first, const QList<qint64>& second) {
  std::set<qint64> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  return {all.begin(), all.end()};
}

// Makes one cut out of neighbouring units. The run must hold at least one unit, since first() and
// last() are read without a test, and must be in time order, as these two supply the start and the
// end.
MediaEditOperationBody unitRunOperation(const QList<const TranscriptSegment*>& run) {
  MediaEditOperationBody operation;
  QList<qint64> ids;
  ids.reserve(run.size());
  QString text;
  for (const auto* unit : run) {
    ids.append(unit->id);
    text += unit->text;
  }
  operation.id = QStringLiteral("units_") + joinedIDs(ids, u'_');
  operation.kind = QStringLiteral("remove");
  operation.source = QStringLiteral("transcript_unit_selection");
  operation.start = run.first()->start;
  operation.end = run.last()->end;
  operation.text = text;
  operation.unitIDs = ids;
  return operation;
}

// Unicode white space, line breaks included: tab, line feed, line tabulation, form feed, carriage
// return, next line, and the space, line and paragraph separators.
bool isRegexSpace(QChar c) {
  switch (c.unicode()) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u' ':
    case 0x0085:
      return true;
    default:
      break;
  }
  // Apart from the cases above, nothing below the no-break space at 0xA0 counts. The no-break
  // space is itself a space separator, so it does count.
  if (c.unicode() < 0xA0) return false;
  const auto category = c.category();
  return category == QChar::Separator_Space || category == QChar::Separator_Line ||
         category == QChar::Separator_Paragraph;
}

bool isTightPunctuation(QChar c) { return QStringView(u"，。！？、,.!?;:").contains(c); }

// What a segment's edited text is made of.
struct SegmentEdit {
  QString display;
  QList<core::TranscriptTimelineRemovalSpan> spans;
  std::set<qint64> removedUnits;
  TokenIDSet removedTokens;
  // Tokens excluded from removal; they take back parts of what units, tokens or spans removed.
  TokenIDSet keptTokens;
};

}  // namespace

// Gathers cuts from three sources, then lets mergingOverlappingRemovals() join them. The row pass
// comes first because the unit pass needs the time windows it collects. Without a transcript the
// result is empty, even if the snapshot holds timed operations.
QList<MediaEditOperationBody> TranscriptDraftExportBuilder::mediaEditOperations(
    const std::optional<core::TranscriptResult>& transcript, const DraftSnapshot& snapshot,
    const std::set<qint64>& protectedSegmentIDs) {
  if (!transcript) return {};
  struct Window {
    double start;
    double end;
  };
  QList<Window> protectedRanges;
  QList<Window> removedRows;
  QList<MediaEditOperationBody> operations;
  operations.reserve(qsizetype(snapshot.timelineDrafts.size() +
                               snapshot.mediaRemovalUnitIDs.size() +
                               snapshot.timedRemovalOperations.size()));
  for (const auto& segment : transcript->segments) {
    // Protection is tested before the draft row, so a protected row marked as removed yields no
    // cut, while its window still shields the units inside it.
    if (protectedSegmentIDs.contains(segment.id)) {
      protectedRanges.append({segment.start, segment.end});
      continue;
    }
    const auto row = snapshot.timelineDrafts.find(segment.id);
    // Only the removed mark makes a cut here; a row whose text was merely rewritten makes none.
    if (row == snapshot.timelineDrafts.end() || !row->second.isRemoved) continue;
    removedRows.append({segment.start, segment.end});
    MediaEditOperationBody operation;
    operation.id = QStringLiteral("segment_") + QString::number(segment.id);
    operation.kind = QStringLiteral("remove");
    operation.source = QStringLiteral("transcript_segment_removal");
    operation.start = segment.start;
    operation.end = segment.end;
    operation.text = segment.text;
    operation.segmentIDs = {segment.id};
    operations.append(operation);
  }

  QList<const TranscriptSegment*> units;
  if (transcript->timingUnits && !snapshot.mediaRemovalUnitIDs.empty()) {
    // Containment includes both edges. For a row from 2.0 to 5.0, a unit from 2.0 to 2.4 is
    // inside, while one from 4.8 to 5.2 crosses the edge and is not.
    const auto inside = [](const QList<Window>& ranges, const TranscriptSegment& unit) {
      return std::any_of(ranges.begin(), ranges.end(), [&](const Window& range) {
        return range.start <= unit.start && unit.end <= range.end;
      });
    };
    QSet<qint64> seen;
    seen.reserve(qsizetype(snapshot.mediaRemovalUnitIDs.size()));
    units.reserve(qsizetype(snapshot.mediaRemovalUnitIDs.size()));
    for (const auto& unit : *transcript->timingUnits) {
      if (!snapshot.mediaRemovalUnitIDs.contains(unit.id) || seen.contains(unit.id)) continue;
      seen.insert(unit.id);
      // Units in a removed row are left out because the row's own cut covers them already.
      if (inside(protectedRanges, unit) || inside(removedRows, unit)) continue;
      units.append(&unit);
    }
  }
  sortByStartThenEnd(units);
  QList<const TranscriptSegment*> run;
  for (const auto* unit : units) {
    // Units up to 0.08 seconds apart share one cut, and the small gap between them goes too. After
    // a unit ending at 2.00, one starting at 2.05 joins the run, while one starting at 2.10 closes
    // it and begins another.
    if (!run.isEmpty() && unit->start > run.last()->end + 0.08) {
      operations.append(unitRunOperation(run));
      run.clear();
    }
    run.append(unit);
  }
  // The loop closes a run only when a later unit is too far off, so the last run is still open
  // here.
  if (!run.isEmpty()) operations.append(unitRunOperation(run));

  for (const auto& [id, operation] : snapshot.timedRemovalOperations) operations.append(operation);
  // The negated less-than drops empty and reversed ranges, and also NaN times, for which the
  // comparison is false. It runs before the sort, whose ordering would break on NaN.
  operations.removeIf([](const auto& operation) { return !(operation.start < operation.end); });
  sortByStartThenEnd(operations);
  return mergingOverlappingRemovals(operations);
}

QList<MediaEditOperationBody> TranscriptDraftExportBuilder::mergingOverlappingRemovals(
    const QList<MediaEditOperationBody>& sorted) {
  QList<MediaEditOperationBody> result;
  result.reserve(sorted.size());
  const QString remove = QStringLiteral("remove");
  for (const auto& operation : sorted) {
    // Cuts that touch, or overlap by less than a millisecond, stay apart: after an end of 2.0, a
    // start of 1.9995 is not below 1.999. An operation of another kind is not joined, and it also
    // keeps the cuts on its two sides apart.
    if (!result.isEmpty() && operation.start < result.last().end - 0.001 &&
        operation.kind == remove && result.last().kind == remove) {
      result.last() = mergedOperation(result.last(), operation);
    } else {
      result.append(operation);
    }
  }
  return result;
}

// Does not test for overlap or equal kinds: the kind comes from the first operation, and a gap
// between the two would be spanned as well.
MediaEditOperationBody TranscriptDraftExportBuilder::mergedOperation(
    const MediaEditOperationBody& first, const MediaEditOperationBody& second) {
  MediaEditOperationBody merged;
  QStringList ids;
  if (first.id) ids.append(*first.id);
  if (second.id) ids.append(*second.id);
  const QString id = ids.join(u'+');
  // The merged ID keeps both parts, for example segment_4+units_11_12. With no ID on either side
  // the field stays unset.
  if (!id.isEmpty()) merged.id = id;
  merged.kind = first.kind;
  merged.source =
      first.source == second.source ? first.source : QStringLiteral("merged_transcript_removals");
  merged.start = second.start < first.start ? second.start : first.start;
  merged.end = first.end > second.end ? first.end : second.end;
  QStringList texts;
  for (const auto& text : {first.text, second.text}) {
    if (!text) continue;
    const QString trimmed = core::text::trimmedWhitespaceAndNewlines(*text);
    // The same words from both sides appear once; different ones are joined with a plus sign, and
    // blank texts add nothing.
    if (!trimmed.isEmpty() && !texts.contains(trimmed)) texts.append(trimmed);
  }
  if (!texts.isEmpty()) merged.text = texts.join(QStringLiteral(" + "));
  merged.unitIDs = sortedUnion(first.unitIDs, second.unitIDs);
  merged.segmentIDs = sortedUnion(first.segmentIDs, second.segmentIDs);
  merged.paddingBeforeMilliseconds =
      std::max(first.paddingBeforeMilliseconds, second.paddingBeforeMilliseconds);
  merged.paddingAfterMilliseconds =
      std::max(first.paddingAfterMilliseconds, second.paddingAfterMilliseconds);
  // Only one replacement can be held: the first operation's is preferred, and the second's serves
  // when the first has none.
  merged.replacementMedia =
      first.replacementMedia ? first.replacementMedia : second.replacementMedia;
  return merged;
}

// Describes each operation by thirteen fields joined with colons, and joins the operations with
// bars. Missing optional values become empty fields, so the positions stay the same and an unset
// text reads like an empty one.
QString TranscriptDraftExportBuilder::operationsKey(
    const QList<MediaEditOperationBody>& operations) {
  QList<MediaEditOperationBody> sorted = operations;
  std::stable_sort(sorted.begin(), sorted.end(),
                   byStartThenEnd<MediaEditOperationBody, MediaEditOperationBody>);
  QStringList descriptions;
  for (const auto& operation : sorted) {
    const auto& media = operation.replacementMedia;
    descriptions.append(QStringList{
        operation.id.value_or(QString()),
        operation.kind,
        operation.source,
        fixed3(operation.start),
        fixed3(operation.end),
        operation.text.value_or(QString()),
        joinedIDs(operation.unitIDs, u','),
        joinedIDs(operation.segmentIDs, u','),
        QString::number(operation.paddingBeforeMilliseconds),
        QString::number(operation.paddingAfterMilliseconds),
        media ? media->artifactID.value_or(QString()) : QString(),
        media ? media->path.value_or(QString()) : QString(),
        media ? media->mediaType.value_or(QString()) : QString(),
    }
                            .join(u':'));
  }
  return descriptions.join(u'|');
}

TranscriptDraftExportBuilder::UnitMap TranscriptDraftExportBuilder::unitsBySegment(
    const core::TranscriptResult& transcript) {
  UnitMap map;
  if (!transcript.timingUnits || transcript.timingUnits->isEmpty()) return map;
  QList<const TranscriptSegment*> segments;
  segments.reserve(transcript.segments.size());
  for (const auto& segment : transcript.segments) segments.append(&segment);
  sortByStartThenEnd(segments);
  QList<const TranscriptSegment*> units;
  units.reserve(transcript.timingUnits->size());
  for (const auto& unit : *transcript.timingUnits) {
    if (!unit.text.isEmpty()) units.append(&unit);
  }
  sortByStartThenEnd(units);
  // The cursor never moves back: unit starts only grow, so a segment that ended by the start of
  // this unit cannot overlap a later one.
  qsizetype cursor = 0;
  for (const auto* unit : units) {
    while (cursor < segments.size() && segments[cursor]->end <= unit->start) ++cursor;
    for (qsizetype i = cursor; i < segments.size() && segments[i]->start < unit->end; ++i) {
      // The cursor stops at the first segment still running, but shorter ones behind it may have
      // ended. With segments 0 to 10 and 1 to 2 and a unit from 5 to 6, the second segment is
      // skipped here.
      if (segments[i]->end <= unit->start) continue;
      map.unitsBySegment[segments[i]->id].append(unit);
      map.unitIDsBySegment[segments[i]->id].insert(unit->id);
    }
  }
  return map;
}

// The set is ordered, so IDs sharing a prefix lie side by side and the scan can stop at the first
// mismatch. The closing colon matters: without it, segment 1 would also collect the tokens of
// segment 12.
TokenIDSet TranscriptDraftExportBuilder::textTokenIDs(const TokenIDSet& ids, qint64 segmentID) {
  if (ids.empty()) return {};
  const QString prefix = QStringLiteral("text:") + QString::number(segmentID) + u':';
  TokenIDSet matching;
  for (auto it = ids.lower_bound(prefix); it != ids.end() && it->startsWith(prefix); ++it) {
    matching.insert(*it);
  }
  return matching;
}

// Ranges must be sorted, must not overlap and must lie inside the text; the upper bound is
// exclusive. For abcdef and the range 2 to 4 the runs are ab kept, cd removed and ef kept. An
// empty text without ranges gives no runs.
QList<TranscriptDraftExportBuilder::TextRun> TranscriptDraftExportBuilder::textRuns(
    const QString& text, const QList<CharacterRange>& removedRanges) {
  QList<TextRun> runs;
  qsizetype cursor = 0;
  for (const auto& range : removedRanges) {
    if (cursor < range.lower) runs.append({text.mid(cursor, range.lower - cursor), false});
    runs.append({text.mid(range.lower, range.length()), true});
    cursor = range.upper;
  }
  if (cursor < text.size()) runs.append({text.mid(cursor), false});
  return runs;
}

namespace {

using TextRun = TranscriptDraftExportBuilder::TextRun;

SegmentEdit segmentEdit(const TranscriptSegment& segment,
                        const TranscriptDraftExportBuilder::UnitMap& units,
                        const TranscriptDraftExportBuilder::DraftSnapshot& snapshot) {
  using Builder = TranscriptDraftExportBuilder;
  SegmentEdit edit;
  const auto row = snapshot.timelineDrafts.find(segment.id);
  edit.display = row != snapshot.timelineDrafts.end() ? row->second.text : segment.text;
  if (const auto found = snapshot.timelineRemovalSpans.find(segment.id);
      found != snapshot.timelineRemovalSpans.end()) {
    edit.spans = found->second;
  }
  if (const auto found = units.unitIDsBySegment.find(segment.id);
      found != units.unitIDsBySegment.end() && !snapshot.mediaRemovalUnitIDs.empty()) {
    // The draft lists removed units for the whole transcript; only those of this segment are taken
    // over.
    for (const qint64 id : found->second) {
      if (snapshot.mediaRemovalUnitIDs.contains(id)) edit.removedUnits.insert(id);
    }
  }
  edit.removedTokens = Builder::textTokenIDs(snapshot.textRemovalTokenIDs, segment.id);
  edit.keptTokens = Builder::textTokenIDs(snapshot.textRemovalTokenExclusionIDs, segment.id);
  return edit;
}

// The runs of textRuns().
QList<TextRun> segmentTextRuns(const TranscriptSegment& segment,
                               const core::TranscriptResult& transcript,
                               const TranscriptDraftExportBuilder::UnitMap& units,
                               const SegmentEdit& edit) {
  using Builder = TranscriptDraftExportBuilder;
  const QString& display = edit.display;
  const auto& spans = edit.spans;
  const auto& removedUnits = edit.removedUnits;
  const auto& removedTokens = edit.removedTokens;
  const auto& keptTokens = edit.keptTokens;
  const auto segmentUnits = units.unitsBySegment.find(segment.id);
  const QList<TextRun> whole{{display, false}};
  // Kept tokens are not tested, because on their own they remove nothing. An empty display text
  // also gives one kept run, so the result holds at least one run.
  if ((spans.isEmpty() && removedUnits.empty() && removedTokens.empty()) || display.isEmpty()) {
    return whole;
  }

  if (transcript.timingUnits && !transcript.timingUnits->isEmpty() &&
      segmentUnits != units.unitsBySegment.end() && !segmentUnits->second.isEmpty()) {
    QList<CharacterRange> ranges;
    QList<CharacterRange> kept;
    QList<UnitPlacement> unitPlacements;
    if (removedTokens.empty() && keptTokens.empty()) {
      // Only timed units decide: their placements without the tokens.
      unitPlacements =
          TranscriptTimelineTokenBuilder::unitPlacements(segment, segmentUnits->second, display);
      for (const auto& placement : unitPlacements) {
        if (removedUnits.contains(placement.unitID)) ranges.append(placement.range);
      }
    } else {
      QList<TranscriptSegment> segmentUnitValues;
      segmentUnitValues.reserve(segmentUnits->second.size());
      for (const auto* unit : segmentUnits->second) segmentUnitValues.append(*unit);
      for (const auto& placement :
           TranscriptTimelineTokenBuilder::placements(segment, segmentUnitValues, display)) {
        if (!placement.range) continue;
        if (placement.token.timedUnit) {
          // Gathered for removed and unremoved units alike, since removedRanges() gets them all
          // below to place the spans.
          unitPlacements.append({placement.token.timedUnit->unitID, *placement.range});
          if (removedUnits.contains(placement.token.timedUnit->unitID)) {
            ranges.append(*placement.range);
          }
        }
        // A token can add its range twice, once by its unit and once by its own ID, so the list
        // goes through mergedRanges() before use.
        if (removedTokens.contains(placement.token.id)) ranges.append(*placement.range);
        if (keptTokens.contains(placement.token.id)) kept.append(*placement.range);
      }
    }
    ranges.append(TranscriptTextRun::removedRanges(spans, display, unitPlacements));
    // Something was placed: the kept tokens decide, even when they cancel every removal.
    if (!ranges.isEmpty()) {
      const auto remaining =
          TranscriptTextRun::ranges(TranscriptTextRun::mergedRanges(ranges), kept);
      return remaining.isEmpty() ? whole : Builder::textRuns(display, remaining);
    }
  }
  // Reached when the segment has no units or nothing could be placed with them. Only the spans are
  // tried, without placements; kept tokens play no part here.
  const auto ranges =
      TranscriptTextRun::mergedRanges(TranscriptTextRun::removedRanges(spans, display, {}));
  return ranges.isEmpty() ? whole : Builder::textRuns(display, ranges);
}

// Joins the kept runs and cleans the seams. Taking "um" out of "so um , yes" leaves two spaces
// before the comma, and normalizing turns that into "so, yes".
QString segmentEditedText(const TranscriptSegment& segment,
                          const core::TranscriptResult& transcript,
                          const TranscriptDraftExportBuilder::UnitMap& units,
                          const TranscriptDraftExportBuilder::DraftSnapshot& snapshot) {
  const SegmentEdit edit = segmentEdit(segment, units, snapshot);
  QString kept;
  for (const auto& run : segmentTextRuns(segment, transcript, units, edit)) {
    if (!run.isRemoved) kept += run.text;
  }
  return TranscriptDraftExportBuilder::normalizedEditedText(kept);
}

}  // namespace

// Works from the same ranges as editedText(), so the runs and the edited text of a segment agree
// on what is removed.
QList<TranscriptDraftExportBuilder::TextRun> TranscriptDraftExportBuilder::textRuns(
    const TranscriptSegment& segment, const core::TranscriptResult& transcript,
    const UnitMap& units, const DraftSnapshot& snapshot) {
  return segmentTextRuns(segment, transcript, units, segmentEdit(segment, units, snapshot));
}

QString TranscriptDraftExportBuilder::normalizedEditedText(const QString& text) {
  // In one pass: white space before "，。！？、,.!?;:" goes, other runs of two or more become
  // one space, then the ends are trimmed.
  QString result;
  result.reserve(text.size());
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size;) {
    if (!isRegexSpace(text[i])) {
      result.append(text[i++]);
      continue;
    }
    qsizetype end = i;
    while (end < size && isRegexSpace(text[end])) ++end;
    // White space before punctuation goes whatever its length, so this test comes before the
    // length test.
    if (end < size && isTightPunctuation(text[end])) {
      // dropped
    } else if (end - i >= 2) {
      result.append(u' ');
    } else {
      // A lone white-space character keeps its form: between two words, one line feed stays a line
      // feed, while two become a space.
      result.append(text[i]);
    }
    i = end;
  }
  return core::text::trimmedWhitespaceAndNewlines(result);
}

QString TranscriptDraftExportBuilder::editedText(const TranscriptSegment& segment,
                                                 const core::TranscriptResult& transcript,
                                                 const UnitMap& units,
                                                 const DraftSnapshot& snapshot) {
  return segmentEditedText(segment, transcript, units, snapshot);
}

namespace {

// editedSegments() over the transcript's unit map, made once by the caller.
std::optional<QList<TranscriptSegment>> editedSegmentsOf(
    const core::TranscriptResult& transcript, const TranscriptDraftExportBuilder::UnitMap& units,
    const TranscriptDraftExportBuilder::DraftSnapshot& snapshot) {
  using Builder = TranscriptDraftExportBuilder;
  // Tells a draft without effect from one that changes something. Cleaning white space does not
  // set it, so an untouched transcript gives nullopt even where its text would come out tidier.
  bool changed = false;
  QList<TranscriptSegment> result;
  for (const auto& segment : transcript.segments) {
    const auto row = snapshot.timelineDrafts.find(segment.id);
    if (row != snapshot.timelineDrafts.end() && row->second.isRemoved) {
      changed = true;
      continue;
    }
    if (!changed) {
      const auto spans = snapshot.timelineRemovalSpans.find(segment.id);
      const auto segmentUnits = units.unitIDsBySegment.find(segment.id);
      // Other row text, a removal span, a removed unit or a removed token counts as a change.
      // Excluded tokens alone do not.
      changed =
          (row != snapshot.timelineDrafts.end() && row->second.text != segment.text) ||
          (spans != snapshot.timelineRemovalSpans.end() && !spans->second.isEmpty()) ||
          (segmentUnits != units.unitIDsBySegment.end() &&
           std::any_of(segmentUnits->second.begin(), segmentUnits->second.end(),
                       [&](qint64 id) { return snapshot.mediaRemovalUnitIDs.contains(id); })) ||
          !Builder::textTokenIDs(snapshot.textRemovalTokenIDs, segment.id).empty();
    }
    const QString text = core::text::trimmedWhitespaceAndNewlines(
        segmentEditedText(segment, transcript, units, snapshot));
    // A segment left without text is dropped, whether the edits emptied it or it was blank before.
    if (text.isEmpty()) continue;
    TranscriptSegment edited = segment;
    edited.text = text;
    result.append(edited);
  }
  // Removing every row gives an empty list, which callers must tell apart from the nullopt for no
  // change.
  if (!changed) return std::nullopt;
  return result;
}

}  // namespace

std::optional<QList<TranscriptSegment>> TranscriptDraftExportBuilder::editedSegments(
    const std::optional<core::TranscriptResult>& transcript, const DraftSnapshot& snapshot) {
  if (!transcript) return std::nullopt;
  return editedSegmentsOf(*transcript, unitsBySegment(*transcript), snapshot);
}

// Lists the timing units that go with the edited segments, in the order of the transcript's
// segments. Both must come from the same transcript, since the match is by ID; a segment that was
// dropped adds no units.
std::optional<QList<TranscriptSegment>> TranscriptDraftExportBuilder::editedTimingUnits(
    const core::TranscriptResult& transcript, const QList<TranscriptSegment>& editedSegments,
    const UnitMap& units, const DraftSnapshot& snapshot) {
  const bool hasUnits = transcript.timingUnits && !transcript.timingUnits->isEmpty();
  // A transcript with unit granularity gets a list even when it has no units, possibly an empty
  // one; others without units get nullopt.
  if (!hasUnits && transcript.timestampGranularity != QStringLiteral("unit")) return std::nullopt;
  const UnitMap empty;
  const UnitMap& map = hasUnits ? units : empty;
  std::map<qint64, const TranscriptSegment*> edited;
  for (const auto& segment : editedSegments) edited.emplace(segment.id, &segment);
  QList<TranscriptSegment> result;
  for (const auto& segment : transcript.segments) {
    const auto found = edited.find(segment.id);
    if (found == edited.end()) continue;
    const auto row = snapshot.timelineDrafts.find(segment.id);
    // Once the row's text was rewritten, the old units no longer match its words. One unit with
    // the segment's times and edited text takes their place, marked as estimated.
    if (row != snapshot.timelineDrafts.end() && row->second.text != segment.text) {
      TranscriptSegment unit = *found->second;
      // Negative IDs keep these units apart from non-negative ones. Adding one first covers
      // segment 0: 0 becomes -1 and 4 becomes -5.
      unit.id = -(segment.id + 1);
      unit.timingOrigin = QStringLiteral("estimated");
      result.append(unit);
      continue;
    }
    if (const auto list = map.unitsBySegment.find(segment.id); list != map.unitsBySegment.end()) {
      for (const auto* unit : list->second) {
        if (!snapshot.mediaRemovalUnitIDs.contains(unit->id)) result.append(*unit);
      }
    }
  }
  return result;
}

// Makes the unit map once and uses it for both the segments and the timing units. The result is
// nullopt without a transcript or when the draft changes nothing.
std::optional<core::TranscriptResult> TranscriptDraftExportBuilder::editedTranscript(
    const std::optional<core::TranscriptResult>& transcript, const DraftSnapshot& snapshot) {
  if (!transcript) return std::nullopt;
  const UnitMap units = unitsBySegment(*transcript);
  const auto segments = editedSegmentsOf(*transcript, units, snapshot);
  if (!segments) return std::nullopt;
  QStringList texts;
  for (const auto& segment : *segments) {
    const QString trimmed = core::text::trimmedWhitespaceAndNewlines(segment.text);
    if (!trimmed.isEmpty()) texts.append(trimmed);
  }
  core::TranscriptResult result;
  // The full text is rebuilt from the edited segments, so it agrees with the segment list.
  result.text = texts.join(u' ');
  result.language = transcript->language;
  result.durationSeconds = transcript->durationSeconds;
  result.modelID = transcript->modelID;
  result.segments = *segments;
  result.timingUnits =
      editedTimingUnits(*transcript, *segments, units, snapshot);
  result.timestampSource = transcript->timestampSource;
  result.timestampGranularity = transcript->timestampGranularity;
  result.artifact = transcript->artifact;
  result.extractedAudioArtifact = transcript->extractedAudioArtifact;
  result.requestID = transcript->requestID;
  result.sourceMediaURL = transcript->sourceMediaURL;
  return result;
}

}  // namespace ondara::app
