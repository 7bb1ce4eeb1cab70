// The timeline's row edits: clearing and removing rows, marking tokens, the manual-edit record,
// playing and selecting a row, and the text a row's editor shows.

#include <algorithm>

#include "app/transcribe/logic/timeline_model.hpp"

namespace ondara::app {
namespace {

// The closing colon keeps rows apart: segment 7 gives "text:7:", which is no prefix of a token of
// segment 71 such as "text:71:0".
QString textTokenPrefix(qint64 segmentID) { return QStringLiteral("text:%1:").arg(segmentID); }

}  // namespace

// True when the row holds a removal span, a marked timed unit, a marked text token or a text token
// exclusion. The row's own removed flag is not looked at; rowHasRemainingEdits adds that.
bool TimelineModel::rowHasPrecisionMarks(qint64 segmentID) const {
  if (const auto spans = store_.timelineRemovalSpans().find(segmentID);
      spans != store_.timelineRemovalSpans().end() && !spans->second.isEmpty()) {
    return true;
  }
  if (intersects(TranscribeWorkspaceDraftStore::timedUnitIDs(segmentID, transcript()),
                 store_.mediaRemovalUnitIDs())) {
    return true;
  }
  // The store declares textOnlyTokenIDs non-const, so this const query has to cast before it can
  // call it.
  const auto tokens =
      const_cast<TranscribeWorkspaceDraftStore&>(store_).textOnlyTokenIDs(segmentID, transcript());
  return intersects(tokens, store_.textRemovalTokenIDs()) ||
         intersects(tokens, store_.textRemovalTokenExclusionIDs());
}

// Wider than rowHasPrecisionMarks: a hand-written text or the removed flag also counts. A rewrite
// counts only while the transcript still has the segment. Clip drafts are not considered.
bool TimelineModel::rowHasRemainingEdits(qint64 segmentID) const {
  if (segmentWithID(segmentID) && store_.manualTextRewriteSegmentIDs().contains(segmentID)) {
    return true;
  }
  if (const auto draft = store_.timelineDrafts().find(segmentID);
      draft != store_.timelineDrafts().end() && draft->second.isRemoved) {
    return true;
  }
  return rowHasPrecisionMarks(segmentID);
}

// Drops the row from the manual-edit record once nothing of an edit is left. Callers clear flags
// and marks first, since a single remaining one makes this return early. Each set is written back
// only when it held the row, because every setter call sends `changed()`.
void TimelineModel::forgetManualEditIfUnchanged(qint64 segmentID) {
  if (rowHasRemainingEdits(segmentID)) return;
  if (store_.manuallyEditedSegmentIDs().contains(segmentID)) {
    auto ids = store_.manuallyEditedSegmentIDs();
    ids.erase(segmentID);
    store_.setManuallyEditedSegmentIDs(std::move(ids));
  }
  // Reached with a rewrite entry only when the transcript no longer has the segment; otherwise the
  // entry itself would have counted as a remaining edit.
  if (store_.manualTextRewriteSegmentIDs().contains(segmentID)) {
    auto ids = store_.manualTextRewriteSegmentIDs();
    ids.erase(segmentID);
    store_.setManualTextRewriteSegmentIDs(std::move(ids));
  }
  if (store_.rowRemovalSuggestionIDs().contains(segmentID)) {
    auto rows = store_.rowRemovalSuggestionIDs();
    rows.erase(segmentID);
    store_.setRowRemovalSuggestionIDs(std::move(rows));
  }
}

// Does nothing, and notifies nobody, when the row has no clip draft.
void TimelineModel::discardClipModificationDraft(qint64 segmentID) {
  const auto clip = store_.clipModificationDrafts().find(segmentID);
  if (clip == store_.clipModificationDrafts().end()) return;
  // The recording is deleted before the draft goes, because its URL is read from the draft and
  // `clip` points into the map that the setter below replaces.
  if (clip->second.mode == TranscriptClipModificationMode::rerecord &&
      clip->second.recordedAudioURL && actions_.deleteClipRecording) {
    actions_.deleteClipRecording(*clip->second.recordedAudioURL);
  }
  auto clips = store_.clipModificationDrafts();
  clips.erase(segmentID);
  store_.setClipModificationDrafts(std::move(clips));
}

// Undoes a text-mode clip edit by returning the row to the state saved in its draft. On false
// nothing has been changed, so clearTimelineRow can go on to its other cases.
bool TimelineModel::restoreTextModeSnapshot(qint64 segmentID) {
  const auto clip = store_.clipModificationDrafts().find(segmentID);
  const auto* segment = segmentWithID(segmentID);
  if (clip == store_.clipModificationDrafts().end() ||
      clip->second.mode != TranscriptClipModificationMode::text ||
      !clip->second.textModeRestoreState || !segment) {
    return false;
  }
  // A copy is needed here: setting the clip drafts below replaces the map that `clip` points into,
  // and putRowBack still reads the snapshot afterwards.
  const TranscriptClipTextModeRestoreState snapshot = *clip->second.textModeRestoreState;
  auto clips = store_.clipModificationDrafts();
  clips.erase(segmentID);
  store_.setClipModificationDrafts(std::move(clips));
  putRowBack(segmentID, snapshot, segment->text);
  return true;
}

void TimelineModel::putRowBack(qint64 segmentID, const TranscriptClipTextModeRestoreState& snapshot,
                               const QString& segmentText) {
  auto rows = store_.timelineDrafts();
  // A snapshot without a row draft means the row falls back to the transcript's text, not removed.
  rows[segmentID] = snapshot.rowDraft.value_or(TranscriptTimelineRowDraft{segmentText, false});
  store_.setTimelineDrafts(std::move(rows));
  auto spans = store_.timelineRemovalSpans();
  // An empty list is erased instead of stored, so that restoring a row without spans leaves no
  // empty entry behind.
  if (snapshot.removalSpans.isEmpty()) {
    spans.erase(segmentID);
  } else {
    spans[segmentID] = snapshot.removalSpans;
  }
  store_.setTimelineRemovalSpans(std::move(spans));
  auto units = store_.mediaRemovalUnitIDs();
  units.insert(snapshot.mediaRemovalUnitIDs.begin(), snapshot.mediaRemovalUnitIDs.end());
  store_.setMediaRemovalUnitIDs(std::move(units));
  const QString prefix = textTokenPrefix(segmentID);
  // The token sets are shared by all rows, so only ids with this row's prefix are exchanged. For
  // row 7, {"text:7:1", "text:8:0"} with a snapshot of {"text:7:3"} becomes {"text:7:3",
  // "text:8:0"}.
  const auto replaced = [&](TokenIDSet ids, const std::set<QString>& from) {
    std::erase_if(ids, [&](const QString& id) { return id.startsWith(prefix); });
    ids.insert(from.begin(), from.end());
    return ids;
  };
  store_.setTextRemovalTokenIDs(
      replaced(store_.textRemovalTokenIDs(), snapshot.textRemovalTokenIDs));
  store_.setTextRemovalTokenExclusionIDs(
      replaced(store_.textRemovalTokenExclusionIDs(), snapshot.textRemovalTokenExclusionIDs));
  auto rowSuggestions = store_.rowRemovalSuggestionIDs();
  if (snapshot.rowRemovalSuggestionIDs.empty()) {
    rowSuggestions.erase(segmentID);
  } else {
    rowSuggestions[segmentID] = snapshot.rowRemovalSuggestionIDs;
  }
  store_.setRowRemovalSuggestionIDs(std::move(rowSuggestions));
  // Both manual flags return to their saved values, so a row edited by hand before its text-mode
  // edit stays recorded as such.
  auto manual = store_.manuallyEditedSegmentIDs();
  if (snapshot.wasManuallyEdited) {
    manual.insert(segmentID);
  } else {
    manual.erase(segmentID);
  }
  store_.setManuallyEditedSegmentIDs(std::move(manual));
  auto rewrites = store_.manualTextRewriteSegmentIDs();
  if (snapshot.hadManualTextRewrite) {
    rewrites.insert(segmentID);
  } else {
    rewrites.erase(segmentID);
  }
  store_.setManualTextRewriteSegmentIDs(std::move(rewrites));
}

// The selection is reset before the silence preview is updated, so that the update works from no
// selected suggestion.
void TimelineModel::resetViewAfterEdit() {
  view_.highlightedTimelineSegmentIDs.clear();
  view_.selectedSuggestionID.reset();
  updateSilencePreviewForSelectedSuggestion();
  view_.shouldScrollToTimelineHighlight = false;
}

// Tries three cases in order: a saved text-mode state is restored, a hand-written text returns to
// the transcript's text, and otherwise precision marks are cleared. A row whose only edit is the
// removed flag is left as it is.
void TimelineModel::clearTimelineRow(
    qint64 segmentID, const std::optional<TranscriptClipModificationDraft>& clipDraft) {
  if (clipDraft && clipDraft->mode == TranscriptClipModificationMode::text &&
      restoreTextModeSnapshot(segmentID)) {
    resetViewAfterEdit();
    return;
  }
  if (const auto* segment = segmentWithID(segmentID);
      segment && store_.manualTextRewriteSegmentIDs().contains(segmentID)) {
    auto rows = store_.timelineDrafts();
    rows[segmentID] = {segment->text, false};
    store_.setTimelineDrafts(std::move(rows));
    store_.clearPrecisionMarks(segmentID, transcript());
    discardClipModificationDraft(segmentID);
    // The rewrite entry has to go before forgetManualEditIfUnchanged runs, or it would count as a
    // remaining edit and the row would stay in the manual record.
    auto rewrites = store_.manualTextRewriteSegmentIDs();
    rewrites.erase(segmentID);
    store_.setManualTextRewriteSegmentIDs(std::move(rewrites));
    forgetManualEditIfUnchanged(segmentID);
    resetViewAfterEdit();
    return;
  }
  // With marks present the toggle cannot take its removing path: it either clears the marks or
  // brings a removed row back and clears them too.
  if (rowHasPrecisionMarks(segmentID)) toggleTimelineRowRemoved(segmentID);
}

// Has three outcomes: a removed row comes back without marks, a kept row with marks only loses the
// marks, and a plain row is removed. Starting from one marked token, the first call clears it, the
// second removes the row and the third restores it.
void TimelineModel::toggleTimelineRowRemoved(qint64 segmentID) {
  discardClipModificationDraft(segmentID);
  const auto draft = store_.timelineDrafts().find(segmentID);
  if (draft == store_.timelineDrafts().end()) return;
  // Copied out because setTimelineDrafts below replaces the map that `draft` points into.
  const bool wasRemoved = draft->second.isRemoved;
  // The removed flag is tested first because removing a row also marks its timed units. Going by
  // marks alone, a removed row would lose its marks but keep the flag.
  if (wasRemoved || !rowHasPrecisionMarks(segmentID)) {
    auto rows = store_.timelineDrafts();
    rows[segmentID].isRemoved = !wasRemoved;
    store_.setTimelineDrafts(std::move(rows));
    // The flag is now the user's choice in either direction, so it is no longer credited to a
    // suggestion.
    if (store_.rowRemovalSuggestionIDs().contains(segmentID)) {
      auto rowSuggestions = store_.rowRemovalSuggestionIDs();
      rowSuggestions.erase(segmentID);
      store_.setRowRemovalSuggestionIDs(std::move(rowSuggestions));
    }
    if (wasRemoved) {
      store_.clearPrecisionMarks(segmentID, transcript());
      forgetManualEditIfUnchanged(segmentID);
    } else {
      // The row's timed units are marked along with the flag, so that unit marks and row state
      // agree.
      auto units = store_.mediaRemovalUnitIDs();
      const auto timed = TranscribeWorkspaceDraftStore::timedUnitIDs(segmentID, transcript());
      units.insert(timed.begin(), timed.end());
      store_.setMediaRemovalUnitIDs(std::move(units));
      recordManualRowRemoval(segmentID);
    }
  } else {
    store_.clearPrecisionMarks(segmentID, transcript());
    forgetManualEditIfUnchanged(segmentID);
  }
  resetViewAfterEdit();
}

// The segment is found from the token id. An id that yields no segment, or one whose segment is
// not in the transcript, counts as outside.
bool TimelineModel::isTextTokenInsideRemovedSpan(const QString& tokenID) const {
  const auto segmentID = segmentIDOfTextToken(tokenID);
  if (!segmentID) return false;
  const auto* segment = segmentWithID(*segmentID);
  return segment && removedTextTokenIDs(*segment).contains(tokenID);
}

// A token with a timed unit is decided by the unit set alone. For a text token an exclusion wins
// over a direct mark, and a direct mark over the removal spans.
bool TimelineModel::isTimelineTokenMarked(const QString& tokenID) const {
  if (const auto unit = unitIDOfToken(tokenID)) return store_.mediaRemovalUnitIDs().contains(*unit);
  if (store_.textRemovalTokenExclusionIDs().contains(tokenID)) return false;
  if (store_.textRemovalTokenIDs().contains(tokenID)) return true;
  return isTextTokenInsideRemovedSpan(tokenID);
}

// For a text token the exclusion must be erased as well as the mark added, because
// isTimelineTokenMarked checks exclusions first.
void TimelineModel::markTimelineToken(const QString& tokenID) {
  if (const auto unit = unitIDOfToken(tokenID)) return store_.markMediaRemovalUnit(*unit, true);
  auto excluded = store_.textRemovalTokenExclusionIDs();
  excluded.erase(tokenID);
  store_.setTextRemovalTokenExclusionIDs(std::move(excluded));
  auto removed = store_.textRemovalTokenIDs();
  removed.insert(tokenID);
  store_.setTextRemovalTokenIDs(std::move(removed));
}

void TimelineModel::unmarkTimelineToken(const QString& tokenID) {
  if (const auto unit = unitIDOfToken(tokenID)) return store_.markMediaRemovalUnit(*unit, false);
  auto removed = store_.textRemovalTokenIDs();
  removed.erase(tokenID);
  store_.setTextRemovalTokenIDs(std::move(removed));
  // Erasing the direct mark is not enough under a span: with tokens 2 to 4 covered, unmarking 3
  // needs an exclusion, while 2 and 4 stay marked. Outside a span none is stored, as it would make
  // rowHasPrecisionMarks report an edit.
  if (isTextTokenInsideRemovedSpan(tokenID)) {
    auto excluded = store_.textRemovalTokenExclusionIDs();
    excluded.insert(tokenID);
    store_.setTextRemovalTokenExclusionIDs(std::move(excluded));
  }
}

// Takes out of the row what suggestions removed there: their spans, the row removal and the units
// they share with it. Spans without a source suggestion stay. The ids of the suggestions touched
// are gathered on the way, so their candidate keys can be dropped at the end.
void TimelineModel::detachRowFromSuggestions(qint64 segmentID) {
  const auto units = TranscribeWorkspaceDraftStore::timedUnitIDs(segmentID, transcript());
  std::set<QString> affected;
  if (const auto found = store_.timelineRemovalSpans().find(segmentID);
      found != store_.timelineRemovalSpans().end()) {
    QList<TranscriptTimelineRemovalSpan> own;
    for (const auto& span : found->second) {
      if (span.sourceSuggestionID) {
        affected.insert(*span.sourceSuggestionID);
      } else {
        own.append(span);
      }
    }
    auto spans = store_.timelineRemovalSpans();
    if (own.isEmpty()) {
      spans.erase(segmentID);
    } else {
      spans[segmentID] = own;
    }
    store_.setTimelineRemovalSpans(std::move(spans));
  }
  // The removed flag is cleared only when a suggestion is on record for it; a row removed by hand
  // keeps its flag.
  if (const auto found = store_.rowRemovalSuggestionIDs().find(segmentID);
      found != store_.rowRemovalSuggestionIDs().end() && !found->second.empty()) {
    affected.insert(found->second.begin(), found->second.end());
    // Without this check, indexing the map would create an empty row draft for a segment that has
    // none.
    if (store_.timelineDrafts().contains(segmentID)) {
      auto rows = store_.timelineDrafts();
      rows[segmentID].isRemoved = false;
      store_.setTimelineDrafts(std::move(rows));
    }
    auto rowSuggestions = store_.rowRemovalSuggestionIDs();
    rowSuggestions.erase(segmentID);
    store_.setRowRemovalSuggestionIDs(std::move(rowSuggestions));
  }
  if (units.empty() && affected.empty()) return;
  // A copy, because the loop replaces the store's map while walking these entries.
  const auto entries = store_.suggestionMediaRemovalUnitIDs();
  for (const auto& [id, set] : entries) {
    std::set<qint64> overlap;
    for (const qint64 unit : set) {
      if (units.contains(unit)) overlap.insert(unit);
    }
    if (overlap.empty()) continue;
    affected.insert(id);
    auto removed = store_.mediaRemovalUnitIDs();
    for (const qint64 unit : overlap) removed.erase(unit);
    store_.setMediaRemovalUnitIDs(std::move(removed));
    auto bySuggestion = store_.suggestionMediaRemovalUnitIDs();
    // Only the shared units are released. A suggestion holding {4, 5, 6} against a row with {5, 6}
    // keeps {4}; one left with no units loses its entry.
    auto& rest = bySuggestion[id];
    for (const qint64 unit : overlap) rest.erase(unit);
    if (rest.empty()) bySuggestion.erase(id);
    store_.setSuggestionMediaRemovalUnitIDs(std::move(bySuggestion));
  }
  // A candidate key records a chosen deletion, which no longer holds once part of that
  // suggestion's removal has been taken back.
  auto keys = store_.suggestionDeletionCandidateKeys();
  const auto erased =
      std::erase_if(keys, [&](const auto& entry) { return affected.contains(entry.first); });
  if (erased > 0) store_.setSuggestionDeletionCandidateKeys(std::move(keys));
}

// Call this after the marks have changed: it looks at what remains and either forgets the row or
// records it as edited by hand with its removals kept.
void TimelineModel::recordManualRowEdit(qint64 segmentID) {
  if (!rowHasRemainingEdits(segmentID)) {
    forgetManualEditIfUnchanged(segmentID);
    return;
  }
  store_.beginManualEdit(transcript(), std::nullopt, IDSet{segmentID},
                         view_.editingTimelineSegmentID, true);
}

// Passing the row as the one to keep removed protects the flag that toggleTimelineRowRemoved has
// just set.
void TimelineModel::recordManualRowRemoval(qint64 segmentID) {
  store_.beginManualEdit(transcript(), segmentID, IDSet{segmentID}, view_.editingTimelineSegmentID,
                         true);
}

// When several suggestions cover the row, the first in the order of allTimelineSuggestions wins.
std::optional<QString> TimelineModel::suggestionID(qint64 coveringRow) const {
  for (const auto& suggestion : allTimelineSuggestions()) {
    if (TranscribeWorkspaceDraftStore::unitIDs(suggestion, transcript()).contains(coveringRow)) {
      return suggestion.id;
    }
  }
  return std::nullopt;
}

// The covering suggestion is selected only while the row still has edits. Clearing the scroll flag
// makes takeHighlightScroll return nothing, so the view stays where the user is working.
void TimelineModel::highlightRowAfterTokenEdit(qint64 segmentID) {
  view_.highlightedTimelineSegmentIDs = {segmentID};
  setSelectedSuggestionID(rowHasRemainingEdits(segmentID) ? suggestionID(segmentID) : std::nullopt);
  view_.shouldScrollToTimelineHighlight = false;
}

void TimelineModel::toggleTimelineToken(const QString& tokenID, qint64 segmentID) {
  discardClipModificationDraft(segmentID);
  detachRowFromSuggestions(segmentID);
  if (isTimelineTokenMarked(tokenID)) {
    unmarkTimelineToken(tokenID);
  } else {
    markTimelineToken(tokenID);
  }
  recordManualRowEdit(segmentID);
  highlightRowAfterTokenEdit(segmentID);
}

// Sets the given state instead of flipping it. Deselected ids are handled last, so an id in both
// sets ends up unmarked.
void TimelineModel::applyTimelineTokenSelection(const std::set<QString>& selected,
                                                const std::set<QString>& deselected,
                                                qint64 segmentID) {
  discardClipModificationDraft(segmentID);
  detachRowFromSuggestions(segmentID);
  for (const auto& id : selected) markTimelineToken(id);
  for (const auto& id : deselected) unmarkTimelineToken(id);
  recordManualRowEdit(segmentID);
  highlightRowAfterTokenEdit(segmentID);
}

// A "source" preview item decides the route: once it exists, playSegment is not tried, even when
// no preview action is set. The path stays unset without a source URL.
void TimelineModel::playTimelineRow(const core::TranscriptSegment& segment) {
  const auto items = mediaPreviewItems();
  if (std::any_of(items.begin(), items.end(), [](const auto& i) { return i.id == "source"; })) {
    if (actions_.requestMediaPreviewPlayback) {
      std::optional<QString> path;
      if (state_.selectedTranscriptionSourceURL) {
        path = state_.selectedTranscriptionSourceURL->toLocalFile();
      }
      actions_.requestMediaPreviewPlayback(QStringLiteral("source"), segment.start, segment.end,
                                           path);
    }
    return;
  }
  if (actions_.playSegment) actions_.playSegment(segment);
}

// Text still being typed wins over the row draft, and the row draft over the transcript.
QString TimelineModel::timelineRowText(const core::TranscriptSegment& segment) const {
  if (const auto pending = view_.pendingTimelineTextDrafts.find(segment.id);
      pending != view_.pendingTimelineTextDrafts.end()) {
    return pending->second;
  }
  if (const auto row = store_.timelineDrafts().find(segment.id);
      row != store_.timelineDrafts().end()) {
    return row->second.text;
  }
  return segment.text;
}

// Changes only the view's pending text. The store is untouched, so rowHasRemainingEdits does not
// see it yet.
void TimelineModel::setTimelineRowText(const core::TranscriptSegment& segment,
                                       const QString& text) {
  view_.pendingTimelineTextDrafts[segment.id] = text;
}

void TimelineModel::selectTimelineRow(const core::TranscriptSegment& segment) {
  view_.highlightedTimelineSegmentIDs = {segment.id};
  setSelectedSuggestionID(std::nullopt);
  view_.shouldScrollToTimelineHighlight = false;
}

}  // namespace ondara::app
