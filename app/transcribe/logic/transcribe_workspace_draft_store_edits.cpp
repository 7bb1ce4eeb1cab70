// The suggestion operations of the draft store and the per-row token marks.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/transcribe/logic/fixed_text.hpp"
#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/logic/transcript_text_run.hpp"

namespace ondara::app {
namespace {

// Turns edit suggestions into removal marks on the draft and takes them back again. Adopting a
// suggestion picks one of three forms: a timed operation for silence, removed rows, or text spans
// within rows, the last two alongside unit IDs when units are matched. Marks carry the
// suggestion's ID, so later calls can find, release or detach them. A manual edit claims rows,
// after which non-silence suggestions covering them are overridden. The query methods work
// backwards from the stored marks to decide whether a suggestion, or one of its deletion
// candidates, is applied. Most methods copy a member, edit the copy and hand it to a setter.
bool isUnitGranularity(const std::optional<core::TranscriptResult>& transcript) {
  return transcript && transcript->timestampGranularity == QStringLiteral("unit");
}

// The pointer refers into the caller's transcript, so it is valid only while that object lives
// unchanged. A non-null result also proves that the transcript is present, and callers rely on
// this when they dereference `transcript` without a further check.
const core::TranscriptSegment* segmentWithID(
    const std::optional<core::TranscriptResult>& transcript, qint64 id) {
  if (!transcript) return nullptr;
  for (const auto& segment : transcript->segments) {
    if (segment.id == id) return &segment;
  }
  return nullptr;
}

// The units of `ids` overlapping the segment, in order; `ids` unchanged when nothing can tell.
QList<qint64> unitIDsWithinSegment(const QList<qint64>& ids, qint64 segmentID,
                                   const std::optional<core::TranscriptResult>& transcript) {
  const auto* segment = segmentWithID(transcript, segmentID);
  if (ids.isEmpty() || !segment || !transcript->timingUnits) return ids;
  QList<qint64> kept;
  for (const qint64 id : ids) {
    for (const auto& unit : *transcript->timingUnits) {
      // An ID with no matching timing unit never reaches the append, so it is dropped just like a
      // unit outside the segment.
      if (unit.id != id) continue;
      // Strict comparisons leave out units that only touch the edge: for a segment 2.0 to 4.0, a
      // unit 1.5 to 2.0 is dropped while one from 1.9 to 2.3 stays.
      if (unit.end > segment->start && unit.start < segment->end) kept.append(id);
      break;
    }
  }
  return kept;
}

// The row's own text between the span's units when the given text is not found in it.
QString removalDisplayText(qint64 segmentID, const QString& text, const QList<qint64>& unitIDs,
                           const std::optional<core::TranscriptResult>& transcript, double start,
                           double end) {
  const auto* segment = segmentWithID(transcript, segmentID);
  // Text that already occurs in the row is kept as given, and so is the text when there is no unit
  // to locate it by.
  if (unitIDs.isEmpty() || !segment || !transcript->timingUnits ||
      transcript->timingUnits->isEmpty() || segment->text.contains(text)) {
    return text;
  }
  std::optional<CharacterRange> covered;
  for (const auto& placement :
       TranscriptTimelineTokenBuilder::placements(*segment, transcript->timingUnits)) {
    if (!placement.token.timedUnit || !placement.range ||
        !unitIDs.contains(placement.token.timedUnit->unitID)) {
      continue;
    }
    if (!covered) {
      covered = placement.range;
    } else {
      // Only the upper bound moves, so the result runs from the first matching placement to the
      // last one and takes in whatever characters lie between them. This relies on placements
      // arriving in text order.
      covered->upper = placement.range->upper;
    }
  }
  if (!covered) return text;
  // A span that reaches the segment's edge, within 0.001, takes the characters up to that edge as
  // well. For a segment 10 to 14 and a span 12 to 14, text after the last matched unit, such as
  // closing punctuation, is included.
  if (end > segment->end - 0.001) covered->upper = segment->text.size();
  if (start < segment->start + 0.001) covered->lower = 0;
  // An empty or inverted range falls back to the given text instead of yielding an empty string.
  return covered->lower < covered->upper
             ? segment->text.mid(covered->lower, covered->upper - covered->lower)
             : text;
}

// Forms the tail of a removal span's ID. Adoption writes it and the lookups compare it with
// endsWith, so both sides must build it here or existing spans stop matching.
QString spanKeySuffix(double start, double end) {
  return QLatin1Char(':') + fixed3(start) + QLatin1Char(':') + fixed3(end);
}

}  // namespace

bool isSilenceSuggestion(const core::TranscriptEditSuggestion& suggestion) {
  return suggestion.kind == QLatin1String("silence");
}

// Finds the rows a time range touches. Overlapping segments win; if there are none and neighbours
// are allowed, the nearest segment on either side stands in; otherwise the fallback is returned.
std::set<qint64> TranscribeWorkspaceDraftStore::unitIDs(
    const std::set<qint64>& fallback, const std::optional<core::TranscriptResult>& transcript,
    bool includeNeighbours, double start, double end) {
  if (!transcript) return fallback;
  std::set<qint64> overlapping;
  for (const auto& segment : transcript->segments) {
    // A segment that merely meets the range at an endpoint does not overlap it. A range 2.0 to 3.0
    // between segments 0 to 2.0 and 3.0 to 5.0 therefore finds nothing here and goes on to the
    // neighbour search.
    if (segment.end > start && segment.start < end) overlapping.insert(segment.id);
  }
  if (!overlapping.empty()) return overlapping;
  if (includeNeighbours) {
    const core::TranscriptSegment* previous = nullptr;
    const core::TranscriptSegment* next = nullptr;
    for (const auto& segment : transcript->segments) {
      // Keeps the latest-ending segment before the range and the earliest-starting one after it,
      // so the segments need not be sorted. In the 2.0 to 3.0 example both segments qualify, since
      // touching counts here.
      if (segment.end <= start && (!previous || segment.end > previous->end)) previous = &segment;
      if (segment.start >= end && (!next || segment.start < next->start)) next = &segment;
    }
    std::set<qint64> neighbours;
    if (previous) neighbours.insert(previous->id);
    if (next) neighbours.insert(next->id);
    if (!neighbours.empty()) return neighbours;
  }
  return fallback;
}

// Picks the rows for a suggestion from the most specific source available: matched units, then
// listed segments, then its time range. With an empty fallback the result can be an empty set.
std::set<qint64> TranscribeWorkspaceDraftStore::unitIDs(
    const core::TranscriptEditSuggestion& suggestion,
    const std::optional<core::TranscriptResult>& transcript) {
  // At unit granularity the matched unit IDs serve directly as row IDs; at any other granularity
  // they do not name rows and must be skipped here.
  if (isUnitGranularity(transcript) && !suggestion.matchedUnitIDs.isEmpty()) {
    return {suggestion.matchedUnitIDs.begin(), suggestion.matchedUnitIDs.end()};
  }
  if (!suggestion.segmentIDs.isEmpty()) {
    return {suggestion.segmentIDs.begin(), suggestion.segmentIDs.end()};
  }
  return unitIDs({}, transcript, true, suggestion.start, suggestion.end);
}

bool TranscribeWorkspaceDraftStore::isOverridden(const core::TranscriptEditSuggestion& suggestion,
                                                 const std::set<qint64>& coveredRows) const {
  // One manually edited row among those covered is enough to override the whole suggestion.
  // Silence suggestions are exempt, because they cut time and not the row's wording.
  return !isSilenceSuggestion(suggestion) && intersects(coveredRows, manuallyEditedSegmentIDs_);
}

TimelineFocus TranscribeWorkspaceDraftStore::applySuggestion(
    const core::TranscriptEditSuggestion& suggestion,
    const std::optional<core::TranscriptResult>& transcript) {
  const auto ids = unitIDs(suggestion, transcript);
  // A suggestion that is overridden, ambiguous or without candidate spans changes nothing in the
  // draft; the caller just gets the rows and the suggestion to focus on.
  if (isOverridden(suggestion, ids) || suggestion.ambiguousMatch ||
      suggestion.candidateSpans.isEmpty()) {
    return {ids, suggestion.id, true};
  }
  // No span is passed on, so adoption works from the suggestion's own range, text and matched
  // units.
  return adoptSuggestion(suggestion, std::nullopt, {}, transcript);
}

// Replaces whatever the suggestion marked before with a new set of marks. `spans` takes precedence
// over `span` for the range and units; with neither, the suggestion's own values are used.
TimelineFocus TranscribeWorkspaceDraftStore::adoptSuggestion(
    const core::TranscriptEditSuggestion& suggestion,
    const std::optional<core::TranscriptEditCandidateSpan>& span,
    const QList<core::TranscriptEditCandidateSpan>& spans,
    const std::optional<core::TranscriptResult>& transcript) {
  const auto ids = unitIDs(suggestion, transcript);
  // This check comes before the take-back, so an overridden suggestion keeps the marks it already
  // has.
  if (isOverridden(suggestion, ids)) return {ids, std::nullopt, true};

  // Clearing the earlier marks first lets a second adoption with another candidate replace the
  // first one instead of adding to it.
  takeBackSuggestion(suggestion.id);

  QList<core::TranscriptEditCandidateSpan> work = spans;
  if (work.isEmpty() && span) work.append(*span);
  double start = suggestion.start;
  double end = suggestion.end;
  if (!work.isEmpty()) {
    // The range becomes the envelope of the pieces, which need not be in order: pieces 5 to 6 and
    // 2 to 3 give 2 to 6. Removal spans below still use each piece's own times, so the gap from 3
    // to 5 is not marked by them.
    start = work.first().start;
    end = work.first().end;
    for (const auto& piece : work) {
      start = std::min(start, piece.start);
      end = std::max(end, piece.end);
    }
  }
  const QString text = span ? span->text : suggestion.deleteText.value_or(suggestion.text);
  QList<qint64> units = suggestion.matchedUnitIDs;
  if (!work.isEmpty()) {
    // The set merges units shared between pieces and sorts them. Pieces that carry no units leave
    // the list empty, even if the suggestion has matched units, and that sends the call to the
    // whole-row branch below.
    std::set<qint64> all;
    for (const auto& piece : work)
      all.insert(piece.matchedUnitIDs.begin(), piece.matchedUnitIDs.end());
    units = QList<qint64>(all.begin(), all.end());
  }

  if (isSilenceSuggestion(suggestion)) {
    core::MediaEditOperationBody operation;
    operation.id = suggestion.id;
    operation.kind = QStringLiteral("remove");
    operation.source = QStringLiteral("audio_silence_detection");
    operation.start = start;
    operation.end = end;
    operation.text = text;
    operation.segmentIDs = QList<qint64>(ids.begin(), ids.end());
    auto operations = timedRemovalOperations_;
    // Keyed by suggestion ID, so a suggestion has at most one timed operation. Silence ends here
    // and gets no units, removed rows or spans.
    operations[suggestion.id] = operation;
    setTimedRemovalOperations(std::move(operations));
    return {ids, suggestion.id, true};
  }

  if (!units.isEmpty()) {
    auto removed = mediaRemovalUnitIDs_;
    removed.insert(units.begin(), units.end());
    setMediaRemovalUnitIDs(std::move(removed));
    auto bySuggestion = suggestionMediaRemovalUnitIDs_;
    // The shared set says what is removed, while this map says on whose behalf. Without the second
    // entry the units could not be given back when this suggestion is cleared.
    bySuggestion[suggestion.id].insert(units.begin(), units.end());
    setSuggestionMediaRemovalUnitIDs(std::move(bySuggestion));
  }

  // Whole rows are removed when a row is itself a unit, or when no unit is known that could limit
  // the cut to part of a row.
  if (isUnitGranularity(transcript) || units.isEmpty()) {
    auto rows = timelineDrafts_;
    auto bySuggestion = rowRemovalSuggestionIDs_;
    bool changed = false;
    for (const qint64 id : ids) {
      const auto row = rows.find(id);
      // Rows without a draft are passed over, so no draft is created just to carry the removed
      // flag.
      if (row == rows.end()) continue;
      row->second.isRemoved = true;
      // Records the suggestion beside the flag, since isSuggestionApplied needs both and a manual
      // edit restores only rows that have such an entry.
      bySuggestion[id].insert(suggestion.id);
      changed = true;
    }
    if (changed) {
      setTimelineDrafts(std::move(rows));
      setRowRemovalSuggestionIDs(std::move(bySuggestion));
    }
    return {ids, std::nullopt, true};
  }

  // With no pieces given, the whole range becomes a single piece so that the loop below handles
  // both cases.
  if (work.isEmpty()) work.append({start, end, text, units});
  auto allSpans = timelineRemovalSpans_;
  bool added = false;
  for (const auto& piece : work) {
    std::set<qint64> rows;
    if (transcript) {
      for (const auto& segment : transcript->segments) {
        // A piece crossing a row boundary gets a span in both rows: 4 to 7 over rows 0 to 5 and 5
        // to 9 marks each of them, with the same times but a different row in the span ID.
        if (segment.end > piece.start && segment.start < piece.end) rows.insert(segment.id);
      }
    }
    // A piece that overlaps no segment is attached to the suggestion's rows, so it is not lost.
    if (rows.empty()) rows = ids;
    for (const qint64 row : rows) {
      const QString spanID = suggestion.id + QLatin1Char(':') + QString::number(row) +
                             spanKeySuffix(piece.start, piece.end);
      auto& list = allSpans[row];
      // Equal pieces yield equal IDs, and the second is skipped. A detached span keeps its ID, so
      // it also counts as present.
      if (std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.id == spanID; })) {
        continue;
      }
      const QList<qint64> rowUnits = unitIDsWithinSegment(piece.matchedUnitIDs, row, transcript);
      list.append(
          {spanID, suggestion.id, piece.start, piece.end,
           removalDisplayText(row, piece.text, rowUnits, transcript, piece.start, piece.end),
           rowUnits});
      // Keeps a row's spans ordered by start time; the stable sort leaves spans with equal starts
      // in the order they were added.
      std::stable_sort(list.begin(), list.end(), [](const auto& left, const auto& right) {
        return left.start < right.start;
      });
      added = true;
    }
  }
  std::erase_if(allSpans, [](const auto& entry) { return entry.second.isEmpty(); });
  if (added) setTimelineRemovalSpans(std::move(allSpans));
  return {ids, std::nullopt, true};
}

TimelineFocus TranscribeWorkspaceDraftStore::clearSuggestion(
    const core::TranscriptEditSuggestion& suggestion,
    const std::optional<core::TranscriptResult>& transcript) {
  const auto ids = unitIDs(suggestion, transcript);
  // An overridden suggestion is left as it is, so clearing it cannot undo what belongs to a manual
  // edit.
  if (isOverridden(suggestion, ids)) return {ids, std::nullopt, true};
  takeBackSuggestion(suggestion.id);
  if (suggestionDeletionCandidateKeys_.contains(suggestion.id)) {
    auto keys = suggestionDeletionCandidateKeys_;
    keys.erase(suggestion.id);
    setSuggestionDeletionCandidateKeys(std::move(keys));
  }
  // The take-back drops the suggestion's row entries but leaves the drafts' removed flags set, so
  // the covered rows are restored here.
  auto rows = timelineDrafts_;
  bool changed = false;
  for (const qint64 id : ids) {
    const auto row = rows.find(id);
    if (row == rows.end() || !row->second.isRemoved) continue;
    row->second.isRemoved = false;
    changed = true;
  }
  if (changed) setTimelineDrafts(std::move(rows));
  return {ids, std::nullopt, true};
}

// Removes the suggestion's units, spans, row entries, candidate key and timed operation. The
// removed flag in the drafts is left for the caller to deal with.
void TranscribeWorkspaceDraftStore::takeBackSuggestion(const QString& suggestionID) {
  // Must run before the spans are removed, because it also reads the unit IDs stored in them.
  releaseSuggestionUnitRemovals(suggestionID);
  removeSuggestionSpans(suggestionID);
  if (timedRemovalOperations_.contains(suggestionID)) {
    auto operations = timedRemovalOperations_;
    operations.erase(suggestionID);
    setTimedRemovalOperations(std::move(operations));
  }
}

void TranscribeWorkspaceDraftStore::releaseSuggestionUnitRemovals(const QString& suggestionID) {
  std::set<qint64> units;
  if (const auto entry = suggestionMediaRemovalUnitIDs_.find(suggestionID);
      entry != suggestionMediaRemovalUnitIDs_.end()) {
    units = entry->second;
  }
  // Units come from the spans as well as from the per-suggestion map, so a unit known to just one
  // of the two is still released.
  for (const auto& [row, spans] : timelineRemovalSpans_) {
    for (const auto& span : spans) {
      if (span.sourceSuggestionID == suggestionID) {
        units.insert(span.matchedUnitIDs.begin(), span.matchedUnitIDs.end());
      }
    }
  }
  if (!units.empty() && intersects(units, mediaRemovalUnitIDs_)) {
    auto removed = mediaRemovalUnitIDs_;
    for (const qint64 id : units) removed.erase(id);
    setMediaRemovalUnitIDs(std::move(removed));
  }
  if (suggestionMediaRemovalUnitIDs_.contains(suggestionID)) {
    auto bySuggestion = suggestionMediaRemovalUnitIDs_;
    bySuggestion.erase(suggestionID);
    setSuggestionMediaRemovalUnitIDs(std::move(bySuggestion));
  }
}

void TranscribeWorkspaceDraftStore::removeSuggestionSpans(const QString& suggestionID) {
  if (suggestionDeletionCandidateKeys_.contains(suggestionID)) {
    auto keys = suggestionDeletionCandidateKeys_;
    keys.erase(suggestionID);
    setSuggestionDeletionCandidateKeys(std::move(keys));
  }
  auto spans = timelineRemovalSpans_;
  bool spansChanged = false;
  // Works on a copy of the map, and the setter is called only if some list has shrunk.
  for (auto& [row, list] : spans) {
    const auto before = list.size();
    list.removeIf([&](const auto& span) { return span.sourceSuggestionID == suggestionID; });
    spansChanged = spansChanged || list.size() != before;
  }
  if (spansChanged) {
    std::erase_if(spans, [](const auto& entry) { return entry.second.isEmpty(); });
    setTimelineRemovalSpans(std::move(spans));
  }
  auto rows = rowRemovalSuggestionIDs_;
  bool rowsChanged = false;
  // The erase stands on the left of the || on purpose: the other way round, the first hit would
  // short-circuit the rest and leave the suggestion in later rows.
  for (auto& [row, ids] : rows) rowsChanged = ids.erase(suggestionID) > 0 || rowsChanged;
  if (rowsChanged) {
    std::erase_if(rows, [](const auto& entry) { return entry.second.empty(); });
    setRowRemovalSuggestionIDs(std::move(rows));
  }
}

// Marks rows as edited by hand and ends the suggestions' hold on them. `rows` wins over
// `editingRow`; with neither, the set is empty and nothing changes. `keepRemovals` decides whether
// spans and units stay without an owner or are dropped.
void TranscribeWorkspaceDraftStore::beginManualEdit(
    const std::optional<core::TranscriptResult>& transcript, std::optional<qint64> keepRemovedRow,
    const std::optional<std::set<qint64>>& rows, std::optional<qint64> editingRow,
    bool keepRemovals) {
  std::set<qint64> edited;
  if (rows) {
    edited = *rows;
  } else if (editingRow) {
    edited = {*editingRow};
  }
  if (!edited.empty()) {
    auto manual = manuallyEditedSegmentIDs_;
    manual.insert(edited.begin(), edited.end());
    setManuallyEditedSegmentIDs(std::move(manual));
  }
  if (keepRemovals) {
    detachSuggestionRemovals(edited, transcript);
  } else {
    if (intersects(edited, [this] {
          std::set<qint64> keys;
          for (const auto& entry : timelineRemovalSpans_) keys.insert(entry.first);
          return keys;
        }())) {
      auto spans = timelineRemovalSpans_;
      // Every span of an edited row goes, including those that no longer have a source suggestion.
      for (const qint64 row : edited) spans.erase(row);
      setTimelineRemovalSpans(std::move(spans));
    }
    dropSuggestionUnitRemovals(edited, transcript);
  }
  auto drafts = timelineDrafts_;
  bool draftsChanged = false;
  // Restores rows that a suggestion removed; a removed row without an entry here stays removed.
  // This must precede the erase below, which deletes the entries being read.
  for (const auto& [row, suggestions] : rowRemovalSuggestionIDs_) {
    // An empty `keepRemovedRow` equals no row, so nothing is exempt then. The exempt row stays
    // removed but still loses its suggestion entry below.
    if (!edited.contains(row) || row == keepRemovedRow) continue;
    const auto draft = drafts.find(row);
    if (draft != drafts.end() && draft->second.isRemoved) {
      draft->second.isRemoved = false;
      draftsChanged = true;
    }
  }
  if (draftsChanged) setTimelineDrafts(std::move(drafts));
  auto bySuggestion = rowRemovalSuggestionIDs_;
  const auto erased =
      std::erase_if(bySuggestion, [&](const auto& entry) { return edited.contains(entry.first); });
  if (erased > 0) setRowRemovalSuggestionIDs(std::move(bySuggestion));
}

// Cuts the link between suggestions and the marks in these rows while the marks stay.
// mediaRemovalUnitIDs_ is not touched, so the units remain removed and a later take-back no longer
// finds them through the suggestion.
void TranscribeWorkspaceDraftStore::detachSuggestionRemovals(
    const std::set<qint64>& rows, const std::optional<core::TranscriptResult>& transcript) {
  auto spans = timelineRemovalSpans_;
  bool spansChanged = false;
  for (const qint64 row : rows) {
    const auto entry = spans.find(row);
    if (entry == spans.end()) continue;
    for (auto& span : entry->second) {
      // The flag has to be read before the reset, which would otherwise make every span look
      // unowned already.
      spansChanged = spansChanged || span.sourceSuggestionID.has_value();
      span.sourceSuggestionID.reset();
    }
  }
  if (spansChanged) setTimelineRemovalSpans(std::move(spans));
  std::set<qint64> units;
  for (const qint64 row : rows) {
    const auto ids = timedUnitIDs(row, transcript);
    units.insert(ids.begin(), ids.end());
  }
  auto bySuggestion = suggestionMediaRemovalUnitIDs_;
  bool changed = false;
  for (auto& [id, set] : bySuggestion) {
    // As in removeSuggestionSpans, the erase comes first so that it runs for every unit.
    for (const qint64 unit : units) changed = set.erase(unit) > 0 || changed;
  }
  changed =
      std::erase_if(bySuggestion, [](const auto& entry) { return entry.second.empty(); }) > 0 ||
      changed;
  if (changed) setSuggestionMediaRemovalUnitIDs(std::move(bySuggestion));
}

// Gives back the units that suggestions removed in these rows. Removed units that no suggestion
// claims stay removed: if units 4 and 5 are removed and a suggestion owns just 5, only 5 is
// released.
void TranscribeWorkspaceDraftStore::dropSuggestionUnitRemovals(
    const std::set<qint64>& rows, const std::optional<core::TranscriptResult>& transcript) {
  if (rows.empty() || suggestionMediaRemovalUnitIDs_.empty()) return;
  std::set<qint64> units;
  for (const qint64 row : rows) {
    const auto ids = timedUnitIDs(row, transcript);
    units.insert(ids.begin(), ids.end());
  }
  if (units.empty()) return;
  auto removed = mediaRemovalUnitIDs_;
  auto bySuggestion = suggestionMediaRemovalUnitIDs_;
  bool changed = false;
  for (auto& [id, set] : bySuggestion) {
    for (const qint64 unit : units) {
      if (set.erase(unit) > 0) {
        removed.erase(unit);
        changed = true;
      }
    }
  }
  if (!changed) return;
  std::erase_if(bySuggestion, [](const auto& entry) { return entry.second.empty(); });
  setMediaRemovalUnitIDs(std::move(removed));
  setSuggestionMediaRemovalUnitIDs(std::move(bySuggestion));
}

// Turns the suggestions' marks into plain draft edits: spans, removed rows and removed units stay,
// but without a source. Timed operations are not touched, so a silence suggestion still counts as
// applied.
void TranscribeWorkspaceDraftStore::detachAllSuggestionRemovals() {
  setSuggestionMediaRemovalUnitIDs({});
  setSuggestionDeletionCandidateKeys({});
  setRowRemovalSuggestionIDs({});
  auto spans = timelineRemovalSpans_;
  for (auto& [row, list] : spans) {
    for (auto& span : list) span.sourceSuggestionID.reset();
  }
  setTimelineRemovalSpans(std::move(spans));
}

// Identifies a candidate by its content, as it is looked up again by comparing whole strings. The
// key is never split, so colons inside the texts do no harm.
QString TranscribeWorkspaceDraftStore::deletionCandidateKey(
    const core::TranscriptEditDeletionCandidate& candidate) {
  return fixed3(candidate.start) + QLatin1Char(':') + fixed3(candidate.end) + QLatin1Char(':') +
         candidate.deleteText + QLatin1Char(':') + candidate.text;
}

TimelineFocus TranscribeWorkspaceDraftStore::adoptDeletionCandidate(
    const core::TranscriptEditSuggestion& suggestion,
    const core::TranscriptEditDeletionCandidate& candidate,
    const std::optional<core::TranscriptResult>& transcript) {
  // An overridden suggestion adopts nothing, but the chosen candidate is still recorded.
  const TimelineFocus focus =
      candidate.spans.isEmpty()
          ? adoptSuggestion(
                suggestion,
                core::TranscriptEditCandidateSpan{candidate.start, candidate.end,
                                                  candidate.deleteText, candidate.matchedUnitIDs},
                {}, transcript)
          : adoptSuggestion(suggestion, std::nullopt, candidate.spans, transcript);
  // The key is stored after adoption because the take-back inside adoptSuggestion erases it;
  // written earlier, it would be lost.
  auto keys = suggestionDeletionCandidateKeys_;
  keys[suggestion.id] = deletionCandidateKey(candidate);
  setSuggestionDeletionCandidateKeys(std::move(keys));
  return focus;
}

// Checks that the span's words still occur in a row that holds the span. A span whose text has
// been edited away therefore no longer counts as applied.
bool TranscribeWorkspaceDraftStore::isRemovalSpanPresent(
    const TranscriptTimelineRemovalSpan& span,
    const std::optional<core::TranscriptResult>& transcript) const {
  if (span.text.isEmpty()) return false;
  for (const auto& [row, spans] : timelineRemovalSpans_) {
    if (std::none_of(spans.begin(), spans.end(), [&](const auto& s) { return s.id == span.id; })) {
      continue;
    }
    QString text;
    // The draft's text takes precedence, since it holds the current wording; the transcript is
    // consulted only for rows without a draft.
    if (const auto draft = timelineDrafts_.find(row); draft != timelineDrafts_.end()) {
      text = draft->second.text;
    } else if (const auto* segment = segmentWithID(transcript, row)) {
      text = segment->text;
    }
    if (text.contains(span.text)) return true;
  }
  return false;
}

// Looks for evidence in each place where adoption leaves marks, and one hit is enough: removed
// rows, spans still present in the text, unit sets or a timed operation.
bool TranscribeWorkspaceDraftStore::isSuggestionApplied(
    const core::TranscriptEditSuggestion& suggestion,
    const std::optional<core::TranscriptResult>& transcript) const {
  for (const qint64 id : unitIDs(suggestion, transcript)) {
    const auto draft = timelineDrafts_.find(id);
    const auto by = rowRemovalSuggestionIDs_.find(id);
    // The removed flag alone is not enough, as the row may have been removed by hand or by another
    // suggestion.
    if (draft != timelineDrafts_.end() && draft->second.isRemoved &&
        by != rowRemovalSuggestionIDs_.end() && by->second.contains(suggestion.id)) {
      return true;
    }
  }
  for (const auto& [row, spans] : timelineRemovalSpans_) {
    for (const auto& span : spans) {
      if (span.sourceSuggestionID == suggestion.id && isRemovalSpanPresent(span, transcript)) {
        return true;
      }
    }
  }
  if (const auto units = suggestionMediaRemovalUnitIDs_.find(suggestion.id);
      units != suggestionMediaRemovalUnitIDs_.end() && !units->second.empty()) {
    return true;
  }
  return timedRemovalOperations_.contains(suggestion.id);
}

TranscriptEditSuggestionDisplayState TranscribeWorkspaceDraftStore::displayState(
    const core::TranscriptEditSuggestion& suggestion,
    const std::optional<core::TranscriptResult>& transcript) const {
  // The override is tested first, so a suggestion with surviving marks on a manually edited row is
  // reported as overridden and not as marked.
  if (isOverridden(suggestion, unitIDs(suggestion, transcript))) {
    return TranscriptEditSuggestionDisplayState::manualOverride;
  }
  return isSuggestionApplied(suggestion, transcript) ? TranscriptEditSuggestionDisplayState::marked
                                                     : TranscriptEditSuggestionDisplayState::idle;
}

bool TranscribeWorkspaceDraftStore::hasRemovalSpan(const core::TranscriptEditCandidateSpan& span,
                                                   const QString& suggestionID,
                                                   const QString& alternativeText) const {
  // The leading colon in the key makes the start time match as a whole, so a start of 1.5 cannot
  // match the end of 11.5.
  const QString key = spanKeySuffix(span.start, span.end);
  for (const auto& [row, spans] : timelineRemovalSpans_) {
    for (const auto& made : spans) {
      // Either text is accepted; the suggestion ID and both times must match in addition.
      if (made.sourceSuggestionID == suggestionID && made.id.endsWith(key) &&
          (made.text == span.text || made.text == alternativeText)) {
        return true;
      }
    }
  }
  return false;
}

bool TranscribeWorkspaceDraftStore::isDeletionCandidateApplied(
    const core::TranscriptEditDeletionCandidate& candidate,
    const core::TranscriptEditSuggestion& suggestion) const {
  // The check for empty spans is needed because all_of is true for an empty list, which would
  // report such a candidate as applied.
  if (!candidate.spans.isEmpty() &&
      std::all_of(candidate.spans.begin(), candidate.spans.end(), [&](const auto& span) {
        return hasRemovalSpan(span, suggestion.id, candidate.deleteText);
      })) {
    return true;
  }
  // Next, a span over the candidate's full range is sought, the form that adoption leaves for a
  // candidate without spans.
  const QString key = spanKeySuffix(candidate.start, candidate.end);
  for (const auto& [row, spans] : timelineRemovalSpans_) {
    for (const auto& made : spans) {
      if (made.sourceSuggestionID == suggestion.id && made.id.endsWith(key) &&
          (made.text == candidate.text || made.text == candidate.deleteText)) {
        return true;
      }
    }
  }
  // Timed operations hold numbers and not a text key, so times are compared with a tolerance of
  // 0.001.
  if (const auto timed = timedRemovalOperations_.find(suggestion.id);
      timed != timedRemovalOperations_.end() &&
      std::abs(timed->second.start - candidate.start) < 0.001 &&
      std::abs(timed->second.end - candidate.end) < 0.001) {
    return true;
  }
  if (!candidate.matchedUnitIDs.isEmpty()) {
    const auto stored = suggestionDeletionCandidateKeys_.find(suggestion.id);
    // Candidates of one suggestion may share units, so the units alone cannot tell which was
    // chosen. The stored key must name this candidate, and then all its units must still be held
    // by the suggestion.
    if (stored == suggestionDeletionCandidateKeys_.end() ||
        stored->second != deletionCandidateKey(candidate)) {
      return false;
    }
    const auto units = suggestionMediaRemovalUnitIDs_.find(suggestion.id);
    return std::all_of(
        candidate.matchedUnitIDs.begin(), candidate.matchedUnitIDs.end(), [&](qint64 id) {
          return units != suggestionMediaRemovalUnitIDs_.end() && units->second.contains(id);
        });
  }
  return false;
}

std::optional<core::TranscriptEditDeletionCandidate>
TranscribeWorkspaceDraftStore::appliedDeletionCandidate(
    const core::TranscriptEditSuggestion& suggestion,
    const std::optional<core::TranscriptResult>& transcript) const {
  // This gate matters because adoptDeletionCandidate records a key even when an overridden
  // suggestion adopted nothing.
  if (suggestion.deletionCandidates.isEmpty() || !isSuggestionApplied(suggestion, transcript)) {
    return std::nullopt;
  }
  if (const auto stored = suggestionDeletionCandidateKeys_.find(suggestion.id);
      stored != suggestionDeletionCandidateKeys_.end()) {
    // The recorded choice is the most direct answer. If no candidate matches the key, the search
    // below infers the choice from the marks and returns the first fit in list order.
    for (const auto& candidate : suggestion.deletionCandidates) {
      if (deletionCandidateKey(candidate) == stored->second) return candidate;
    }
  }
  for (const auto& candidate : suggestion.deletionCandidates) {
    if (isDeletionCandidateApplied(candidate, suggestion)) return candidate;
  }
  return std::nullopt;
}

QList<TranscriptTimelineToken> TranscribeWorkspaceDraftStore::timelineTokens(
    const core::TranscriptSegment& segment,
    const std::optional<core::TranscriptResult>& transcript) {
  // The key holds only the transcript key and segment ID. On a hit the passed segment and timing
  // units are ignored, so changed content under the same key would still return the earlier
  // tokens.
  const QString key =
      transcriptKey.value_or(QString()) + QStringLiteral("#seg") + QString::number(segment.id);
  if (const auto cached = timelineUnitTokensCache.find(key);
      cached != timelineUnitTokensCache.end()) {
    return cached->second;
  }
  auto tokens = TranscriptTimelineTokenBuilder::tokenList(
      segment, transcript ? transcript->timingUnits : std::nullopt);
  timelineUnitTokensCache.emplace(key, tokens);
  return tokens;
}

std::set<qint64> TranscribeWorkspaceDraftStore::timedUnitIDs(
    qint64 segmentID, const std::optional<core::TranscriptResult>& transcript) {
  const auto* segment = segmentWithID(transcript, segmentID);
  if (!segment) return {};
  // Dereferencing the transcript is fine here, because segmentWithID returns null when there is
  // none.
  return TranscriptTimelineTokenBuilder::timedUnitIDs(*segment, transcript->timingUnits);
}

// Collects the tokens that have no timed unit behind them; such tokens are tracked by token ID,
// because there is no unit ID to mark.
TokenIDSet TranscribeWorkspaceDraftStore::textOnlyTokenIDs(
    qint64 segmentID, const std::optional<core::TranscriptResult>& transcript) {
  const auto* segment = segmentWithID(transcript, segmentID);
  if (!segment) return {};
  TokenIDSet ids;
  for (const auto& token : timelineTokens(*segment, transcript)) {
    if (!token.timedUnit) ids.insert(token.id);
  }
  return ids;
}

// Resets the marks inside one row: its spans, removed units, text-token marks and row entries. The
// draft's removed flag is not changed here.
void TranscribeWorkspaceDraftStore::clearPrecisionMarks(
    qint64 segmentID, const std::optional<core::TranscriptResult>& transcript) {
  const auto units = timedUnitIDs(segmentID, transcript);
  // The suggestions are gathered before anything is erased, as the spans and row entries that name
  // them are gone afterwards.
  std::set<QString> suggestions;
  if (const auto spans = timelineRemovalSpans_.find(segmentID);
      spans != timelineRemovalSpans_.end()) {
    for (const auto& span : spans->second) {
      if (span.sourceSuggestionID) suggestions.insert(*span.sourceSuggestionID);
    }
  }
  if (const auto rows = rowRemovalSuggestionIDs_.find(segmentID);
      rows != rowRemovalSuggestionIDs_.end()) {
    suggestions.insert(rows->second.begin(), rows->second.end());
  }
  auto spans = timelineRemovalSpans_;
  spans.erase(segmentID);
  setTimelineRemovalSpans(std::move(spans));
  auto removed = mediaRemovalUnitIDs_;
  for (const qint64 unit : units) removed.erase(unit);
  setMediaRemovalUnitIDs(std::move(removed));
  const auto tokens = textOnlyTokenIDs(segmentID, transcript);
  auto textRemoved = textRemovalTokenIDs_;
  // Exclusions are cleared together with the removals, so neither kind of mark is left on the
  // row's untimed tokens.
  auto excluded = textRemovalTokenExclusionIDs_;
  for (const auto& token : tokens) {
    textRemoved.erase(token);
    excluded.erase(token);
  }
  setTextRemovalTokenIDs(std::move(textRemoved));
  setTextRemovalTokenExclusionIDs(std::move(excluded));
  auto rows = rowRemovalSuggestionIDs_;
  rows.erase(segmentID);
  setRowRemovalSuggestionIDs(std::move(rows));
  // Every suggestion's unit set is written on its own, so observers hear once per suggestion;
  // a set left empty goes with its key.
  for (auto entry = suggestionMediaRemovalUnitIDs_.begin();
       entry != suggestionMediaRemovalUnitIDs_.end();) {
    for (const qint64 unit : units) entry->second.erase(unit);
    entry = entry->second.empty() ? suggestionMediaRemovalUnitIDs_.erase(entry) : std::next(entry);
    Q_EMIT changed();
  }
  // The row's suggestions that nothing names any more lose their candidate key, one
  // notification for each key removed.
  for (const auto& id : suggestions) {
    // Runs after the loop above, which has already dropped emptied sets, so a key still present
    // means the suggestion holds units in another row.
    const bool stillUnits = suggestionMediaRemovalUnitIDs_.contains(id);
    const bool stillSpans = std::any_of(
        timelineRemovalSpans_.begin(), timelineRemovalSpans_.end(), [&](const auto& entry) {
          return std::any_of(entry.second.begin(), entry.second.end(),
                             [&](const auto& span) { return span.sourceSuggestionID == id; });
        });
    if (!stillUnits && !stillSpans && suggestionDeletionCandidateKeys_.erase(id) > 0) {
      Q_EMIT changed();
    }
  }
}

}  // namespace ondara::app
