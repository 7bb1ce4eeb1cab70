/*
 * Joins the transcript, the suggestions and the user's draft edits into the rows the timeline
 * shows, and carries row actions back to the draft store. After the transcript changes,
 * syncWorkspaceWithCurrentTranscript must run so that drafts, removals and selection refer to ids
 * that exist. Rows are then computed on request from the store and the view state. Adopting or
 * clearing a suggestion goes through the store, whose returned focus updates highlight and
 * selection. Playback and saving are optional callbacks, tested before use.
 */
#include "app/transcribe/logic/timeline_model.hpp"

#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>

#include "app/transcribe/logic/grapheme_text.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// Suggestions with the same start and end count as equal, so the stable sorts using this keep them
// in input order.
bool bySuggestionWindow(const core::TranscriptEditSuggestion& left,
                        const core::TranscriptEditSuggestion& right) {
  return left.start != right.start ? left.start < right.start : left.end < right.end;
}

// Admits plain ASCII digits only. A sign or surrounding white space, which toLongLong would
// accept, is refused here, and so is an empty text.
bool isDecimal(const QString& text) {
  return !text.isEmpty() &&
         std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// "unit:42" gives 42, while "unit:" and "unit:-1" give nothing. A number too large for 64 bits
// passes the digit check but is caught by the conversion.
std::optional<qint64> unitIDOfToken(const QString& tokenID) {
  static const QString prefix = QStringLiteral("unit:");
  if (!tokenID.startsWith(prefix)) return std::nullopt;
  const QString rest = tokenID.mid(prefix.size());
  if (!isDecimal(rest)) return std::nullopt;
  bool ok = false;
  const qint64 id = rest.toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Needs at least three non-empty pieces and reads the second, so "a:12:0" gives 12 while "unit:42"
// gives nothing. The first piece is not checked, so callers must know that they hold a text token.
std::optional<qint64> segmentIDOfTextToken(const QString& tokenID) {
  const QStringList pieces = tokenID.split(u':', Qt::SkipEmptyParts);
  if (pieces.size() <= 2) return std::nullopt;
  bool ok = false;
  const qint64 id = pieces[1].toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

// The prefix keeps a silence and a row apart even when their ids read the same. Rows of the unit
// view are no silences and therefore carry the "segment:" prefix too.
QString TimelineDisplayItem::id() const {
  return isSilence() ? QStringLiteral("silence:") + suggestion().id
                     : QStringLiteral("segment:") + QString::number(segment().id);
}

TimelineModel::TimelineModel(TranscribeWorkspaceDraftStore& store, TimelineViewState& view,
                             const core::SidecarDisplayState& state, TimelineActions actions)
    : store_(store), view_(view), state_(state), actions_(std::move(actions)) {}

// The pointer leads into the transcript's own list, so it must not be kept once the transcript is
// replaced. If an id is repeated the first segment wins, as it does when the row drafts are built.
const core::TranscriptSegment* TimelineModel::segmentWithID(qint64 id) const {
  if (!transcript()) return nullptr;
  for (const auto& segment : transcript()->segments) {
    if (segment.id == id) return &segment;
  }
  return nullptr;
}

// --- Synchronisation -------------------------------------------------------------------------

QString TimelineModel::transcriptKey(const core::TranscriptResult& transcript) {
  // An absent request or artifact id is left out altogether, while an absent granularity leaves an
  // empty last piece. Request "r1" without an artifact id, file "/a/b.wav" and model "m" give
  // "r1|/a/b.wav|m|".
  QStringList parts;
  if (transcript.requestID) parts.append(*transcript.requestID);
  if (transcript.artifact.id) parts.append(*transcript.artifact.id);
  parts.append(transcript.sourceMediaURL.toLocalFile());
  parts.append(transcript.modelID);
  parts.append(transcript.timestampGranularity.value_or(QString()));
  return parts.join(u'|');
}

std::optional<QString> TimelineModel::currentTranscriptKey() const {
  if (!transcript()) return std::nullopt;
  return transcriptKey(*transcript());
}

// Brings the store and the view in line with the transcript. The same key keeps the drafts and
// trims them to ids that still exist; another key discards them first. The flush runs before any
// change, while the store still holds the drafts of the transcript it was last synchronised with.
void TimelineModel::syncWorkspaceWithCurrentTranscript() {
  if (actions_.flushPendingSave) actions_.flushPendingSave();
  if (!transcript()) {
    store_.reset();
    view_.pendingTimelineTextDrafts.clear();
    view_.highlightedTimelineSegmentIDs.clear();
    view_.editingTimelineSegmentID.reset();
    setSelectedSuggestionID(std::nullopt);
    view_.timelineVisibleAnchor.reset();
    view_.pendingTimelineModeSwitchScrollID.reset();
    if (actions_.syncActiveTranscript)
      actions_.syncActiveTranscript(std::nullopt, std::nullopt, true);
    return;
  }
  const core::TranscriptResult& current = *transcript();
  const QString key = transcriptKey(current);
  const bool keyChanged = store_.transcriptKey != key;
  // Stays empty for a new transcript, so the row loop below finds no earlier draft and starts each
  // row from the segment's own text.
  RowDraftMap base;
  if (!keyChanged) {
    base = store_.timelineDrafts();
  } else {
    // Trimming by id would not be enough for a new transcript. Ids are plain numbers, so a removal
    // of unit 5 would carry over to an unrelated unit 5.
    store_.setTimelineRemovalSpans({});
    store_.setMediaRemovalUnitIDs({});
    store_.setTextRemovalTokenIDs({});
    store_.setTextRemovalTokenExclusionIDs({});
    store_.setSuggestionMediaRemovalUnitIDs({});
    store_.setSuggestionDeletionCandidateKeys({});
    store_.setManuallyEditedSegmentIDs({});
    store_.setManualTextRewriteSegmentIDs({});
    store_.setRowRemovalSuggestionIDs({});
    store_.setClipModificationDrafts({});
    // The previous transcript's timed cuts would cut this one's media at their times.
    store_.setTimedRemovalOperations({});
    store_.timelineUnitTokensCache.clear();
    view_.timelineVisibleAnchor.reset();
    view_.pendingTimelineModeSwitchScrollID.reset();
  }
  store_.transcriptKey = key;

  RowDraftMap rows;
  for (const auto& segment : current.segments) {
    if (rows.contains(segment.id)) continue;  // the first of repeated ids is the row
    const auto previous = base.find(segment.id);
    const auto clip = store_.clipModificationDrafts().find(segment.id);
    // Only text the user wrote outlives a refresh; otherwise the row follows the transcript. If
    // segment 7 changes from "Helo" to "Hello", an unedited row shows "Hello", yet a row that was
    // marked removed stays removed.
    const bool keepsText = store_.manualTextRewriteSegmentIDs().contains(segment.id) ||
                           (clip != store_.clipModificationDrafts().end() &&
                            clip->second.mode == TranscriptClipModificationMode::text);
    TranscriptTimelineRowDraft row;
    row.text = keepsText && previous != base.end() ? previous->second.text : segment.text;
    row.isRemoved = previous != base.end() && previous->second.isRemoved;
    rows.emplace(segment.id, row);
  }
  store_.setTimelineDrafts(std::move(rows));
  view_.pendingTimelineTextDrafts.clear();

  // Has to follow the storing of the new rows, because the filter asks the store which rows exist
  // now.
  RemovalSpanMap spans;
  for (const auto& [id, list] : store_.timelineRemovalSpans()) {
    if (store_.timelineDrafts().contains(id)) spans.emplace(id, list);
  }
  store_.setTimelineRemovalSpans(std::move(spans));

  IDSet segmentIDs;
  for (const auto& segment : current.segments) segmentIDs.insert(segment.id);
  // Without timing units this set stays empty, and the trimming below then drops every unit
  // removal.
  IDSet unitIDs;
  if (current.timingUnits) {
    for (const auto& unit : *current.timingUnits) unitIDs.insert(unit.id);
  }
  // Timed tokens are left out because their removal is recorded by unit id. Only untimed tokens
  // are tracked by their token ids.
  TokenIDSet textTokens;
  for (const auto& segment : current.segments) {
    for (const auto& token : store_.timelineTokens(segment, current)) {
      if (!token.timedUnit) textTokens.insert(token.id);
    }
  }
  // Builds a new set of the first argument's type, since the store takes whole sets through its
  // setters. {3, 4, 9} kept against {3, 4, 5} gives {3, 4}.
  const auto intersect = [](const auto& set, const auto& keep) {
    std::decay_t<decltype(set)> result;
    for (const auto& id : set) {
      if (keep.contains(id)) result.insert(id);
    }
    return result;
  };
  store_.setMediaRemovalUnitIDs(intersect(store_.mediaRemovalUnitIDs(), unitIDs));
  store_.setTextRemovalTokenIDs(intersect(store_.textRemovalTokenIDs(), textTokens));
  store_.setTextRemovalTokenExclusionIDs(
      intersect(store_.textRemovalTokenExclusionIDs(), textTokens));
  // A suggestion that loses all its units loses its entry as well, so no empty sets are left
  // behind.
  SuggestionUnitMap bySuggestion;
  for (const auto& [id, units] : store_.suggestionMediaRemovalUnitIDs()) {
    auto kept = intersect(units, unitIDs);
    if (!kept.empty()) bySuggestion.emplace(id, std::move(kept));
  }
  store_.setSuggestionMediaRemovalUnitIDs(std::move(bySuggestion));
  store_.setManuallyEditedSegmentIDs(intersect(store_.manuallyEditedSegmentIDs(), segmentIDs));
  store_.setManualTextRewriteSegmentIDs(
      intersect(store_.manualTextRewriteSegmentIDs(), segmentIDs));
  RowSuggestionMap rowSuggestions = store_.rowRemovalSuggestionIDs();
  std::erase_if(rowSuggestions,
                [&](const auto& entry) { return !segmentIDs.contains(entry.first); });
  store_.setRowRemovalSuggestionIDs(std::move(rowSuggestions));
  ClipDraftMap clips = store_.clipModificationDrafts();
  std::erase_if(clips, [&](const auto& entry) { return !segmentIDs.contains(entry.first); });
  store_.setClipModificationDrafts(std::move(clips));

  view_.highlightedTimelineSegmentIDs = intersect(view_.highlightedTimelineSegmentIDs, segmentIDs);
  if (view_.editingTimelineSegmentID &&
      !store_.timelineDrafts().contains(*view_.editingTimelineSegmentID)) {
    view_.editingTimelineSegmentID.reset();
  }
  // The selection is cleared directly, without the setter, because the silence preview is
  // recomputed right after in either case. That also covers a suggestion that kept its id but now
  // has other times.
  const auto suggestions = allTimelineSuggestions();
  if (view_.selectedSuggestionID &&
      std::none_of(suggestions.begin(), suggestions.end(),
                   [&](const auto& s) { return s.id == *view_.selectedSuggestionID; })) {
    view_.selectedSuggestionID.reset();
  }
  updateSilencePreviewForSelectedSuggestion();
  // Gathered from text and silence suggestions together, so a deletion choice goes only when its
  // suggestion is in neither list.
  std::set<QString> suggestionIDs;
  for (const auto& suggestion : suggestions) suggestionIDs.insert(suggestion.id);
  SuggestionKeyMap keys;
  for (const auto& [id, key] : store_.suggestionDeletionCandidateKeys()) {
    if (suggestionIDs.contains(id)) keys.emplace(id, key);
  }
  store_.setSuggestionDeletionCandidateKeys(std::move(keys));
  // The last argument tells a listener whether this is another transcript or a refresh of the same
  // one. The branch without a transcript passes true.
  if (actions_.syncActiveTranscript) {
    actions_.syncActiveTranscript(current.transcriptionJobID, key, keyChanged);
  }
}

// Selecting the same id again stops here, so the preview is not restarted. New times under an
// unchanged id therefore reach the preview through the synchronisation, not through this setter.
void TimelineModel::setSelectedSuggestionID(std::optional<QString> id) {
  if (view_.selectedSuggestionID == id) return;
  view_.selectedSuggestionID = std::move(id);
  updateSilencePreviewForSelectedSuggestion();
}

// Only a selected silence of positive length gets a preview range. It also switches the media tab
// to the source, where the silence's times apply. A text suggestion, an unknown id or no selection
// ends at the last line, which clears the range.
void TimelineModel::updateSilencePreviewForSelectedSuggestion() {
  if (view_.selectedSuggestionID) {
    for (const auto& suggestion : allTimelineSuggestions()) {
      if (suggestion.id != *view_.selectedSuggestionID) continue;
      if (suggestion.kind == QLatin1String("silence") && suggestion.start < suggestion.end) {
        store_.setSelectedSilencePreviewRange(SecondsRange{suggestion.start, suggestion.end});
        view_.selectedMediaPreviewID = QStringLiteral("source");
        if (actions_.restoreSourcePlaybackPreview) actions_.restoreSourcePlaybackPreview();
        return;
      }
      break;
    }
  }
  store_.setSelectedSilencePreviewRange(std::nullopt);
}

// A silence that is merely selected counts too, because its preview range is set before it is
// adopted. The span lists are tested one by one, since a row may have an entry with an empty list.
bool TimelineModel::hasPendingDraftRemovals() const {
  if (store_.selectedSilencePreviewRange() || !store_.timedRemovalOperations().empty() ||
      !store_.mediaRemovalUnitIDs().empty()) {
    return true;
  }
  const auto& rows = store_.timelineDrafts();
  if (std::any_of(rows.begin(), rows.end(), [](const auto& e) { return e.second.isRemoved; })) {
    return true;
  }
  const auto& spans = store_.timelineRemovalSpans();
  return std::any_of(spans.begin(), spans.end(), [](const auto& e) { return !e.second.isEmpty(); });
}

// --- Items -----------------------------------------------------------------------------------

TimingOriginCounts timingOriginCounts(const QList<core::TranscriptSegment>& units) {
  // Each unit falls into exactly one group, and estimated timing is asked first. A unit marked
  // "model" that contains estimated timing therefore counts as estimated.
  TimingOriginCounts counts;
  for (const auto& unit : units) {
    if (unit.containsEstimatedTiming()) {
      ++counts.estimated;
    } else if (unit.timingOrigin == QStringLiteral("model")) {
      ++counts.model;
    } else {
      ++counts.other;
    }
  }
  return counts;
}

TimingOriginCounts TimelineModel::transcriptTimingOriginCounts() const {
  if (!transcript() || !transcript()->timingUnits) return {};
  return timingOriginCounts(*transcript()->timingUnits);
}

// Unit rows show each unit's own text, so a rewritten segment text cannot be seen in that view.
bool TimelineModel::showsUnitViewNote() const {
  return effectiveMode() == kTimelineUnitMode && !store_.manualTextRewriteSegmentIDs().empty();
}

void TimelineModel::setShowsEstimatedTimingOnly(bool only) {
  view_.showsEstimatedTimingOnly = only;
}

bool TimelineModel::hasTranscriptTimingUnits() const {
  return transcript() && transcript()->timingUnits && !transcript()->timingUnits->isEmpty();
}

// The mode really in use. A unit view chosen for a transcript without timing units falls back to
// segments, but the choice itself is left alone and takes effect again once units are there.
QString TimelineModel::effectiveMode() const {
  return view_.timelineViewMode == kTimelineUnitMode && hasTranscriptTimingUnits()
             ? kTimelineUnitMode
             : kTimelineSegmentMode;
}

QList<core::TranscriptSegment> TimelineModel::timelineRowSegments() const {
  if (!transcript()) return {};
  if (view_.timelineViewMode != kTimelineUnitMode || !hasTranscriptTimingUnits()) {
    return transcript()->segments;
  }
  // The filter for estimated timing applies to the unit view alone and may leave no rows at all,
  // even though the transcript has units.
  if (!view_.showsEstimatedTimingOnly) return *transcript()->timingUnits;
  QList<core::TranscriptSegment> estimated;
  for (const auto& unit : *transcript()->timingUnits) {
    if (unit.containsEstimatedTiming()) estimated.append(unit);
  }
  return estimated;
}

// Sorts a copy, so the order in the shared state stays as received. timelineDisplayItems relies on
// this order when it merges silences and rows.
QList<core::TranscriptEditSuggestion> TimelineModel::timelineSilenceSuggestions() const {
  if (effectiveMode() == kTimelineUnitMode || !state_.lastTranscriptSilenceSuggestions) return {};
  auto silences = state_.lastTranscriptSilenceSuggestions->suggestions;
  std::stable_sort(silences.begin(), silences.end(), bySuggestionWindow);
  return silences;
}

// With equal windows the text suggestions come before the silences, because they are added first
// and the sort is stable.
QList<core::TranscriptEditSuggestion> TimelineModel::allTimelineSuggestions() const {
  QList<core::TranscriptEditSuggestion> all;
  if (state_.lastTranscriptEditSuggestions)
    all += state_.lastTranscriptEditSuggestions->suggestions;
  if (state_.lastTranscriptSilenceSuggestions) {
    all += state_.lastTranscriptSilenceSuggestions->suggestions;
  }
  std::stable_sort(all.begin(), all.end(), bySuggestionWindow);
  return all;
}

QList<TimelineDisplayItem> TimelineModel::timelineDisplayItems() const {
  const auto rows = timelineRowSegments();
  QList<TimelineDisplayItem> items;
  if (rows.isEmpty()) return items;
  if (effectiveMode() == kTimelineUnitMode) {
    for (const auto& row : rows) items.append({row});
    return items;
  }
  const auto silences = timelineSilenceSuggestions();
  // Merges two ordered lists: a silence goes in front of the first row that starts at or after its
  // end. With rows 0–2 and 3–5, a silence 2–3 lands between them, and one at 1–1.5 inside the
  // first row follows that row. The tiny tolerance absorbs rounding where both times should be
  // equal.
  qsizetype cursor = 0;
  for (const auto& row : rows) {
    while (cursor < silences.size() && silences[cursor].end <= row.start + 1e-9) {
      items.append({silences[cursor++]});
    }
    items.append({row});
  }
  while (cursor < silences.size()) items.append({silences[cursor++]});
  return items;
}

// --- Rows ------------------------------------------------------------------------------------

std::optional<qint64> TimelineModel::parentSegmentID(const core::TranscriptSegment& unit) const {
  if (!transcript()) return std::nullopt;
  // The unit must lie wholly inside the segment, and the first such segment wins. A unit reaching
  // past a border, however little, has no parent, and segmentRow then uses the unit's own id.
  for (const auto& segment : transcript()->segments) {
    if (segment.start <= unit.start && segment.end >= unit.end) return segment.id;
  }
  return std::nullopt;
}

QList<TranscriptTextRun> TimelineModel::rowTextRuns(
    qint64 segmentID, const QString& text,
    const QList<TranscriptTimelineRemovalSpan>& removalSpans) {
  // Works from the spans and the text alone, without unit positions. If no span can be located,
  // the whole text is one unstruck run.
  const auto ranges = TranscriptTextRun::removedRanges(removalSpans, text, {});
  if (ranges.isEmpty()) {
    return {{QStringLiteral("plain:") + QString::number(segmentID), text, false}};
  }
  return TranscriptTextRun::runs(text, segmentID, ranges);
}

// Splits the row's text into struck and plain runs. Timing units are first located in the shown
// text, which may differ from the transcript's, and the spans are resolved through them. If that
// strikes nothing, rowTextRuns tries again with the text alone.
QList<TranscriptTextRun> TimelineModel::timelineTextRuns(
    const core::TranscriptSegment& segment) const {
  QList<TranscriptTimelineRemovalSpan> spans;
  if (const auto found = store_.timelineRemovalSpans().find(segment.id);
      found != store_.timelineRemovalSpans().end()) {
    spans = found->second;
  }
  const auto row = store_.timelineDrafts().find(segment.id);
  const QString text = row != store_.timelineDrafts().end() ? row->second.text : segment.text;
  if (spans.isEmpty() || text.isEmpty()) {
    return {{QStringLiteral("plain:") + QString::number(segment.id), text, false}};
  }
  if (hasTranscriptTimingUnits()) {
    QList<core::TranscriptSegment> units;
    for (const auto& unit : *transcript()->timingUnits) {
      // Units that merely touch the segment stay out: for a segment 2–4, a unit 1.5–2 belongs to
      // its neighbour. Units without text could not be located.
      if (unit.end > segment.start && unit.start < segment.end && !unit.text.isEmpty()) {
        units.append(unit);
      }
    }
    std::stable_sort(units.begin(), units.end(), [](const auto& l, const auto& r) {
      return l.start != r.start ? l.start < r.start : l.end < r.end;
    });
    QList<UnitPlacement> placements;
    // Searching on from the last match keeps repeated words apart. In "no no" the first unit takes
    // 0–2 and the second 3–5, where a search from the start would find 0–2 twice. The start is
    // tried only when nothing follows the cursor, and a unit found nowhere is skipped.
    qsizetype cursor = 0;
    for (const auto& unit : units) {
      auto found = firstOccurrence(text, unit.text, cursor);
      if (!found) found = firstOccurrence(text, unit.text, 0);
      if (!found) continue;
      placements.append({unit.id, *found});
      cursor = found->upper;
    }
    if (!units.isEmpty()) {
      const auto ranges = TranscriptTextRun::removedRanges(spans, text, placements);
      if (!ranges.isEmpty()) return TranscriptTextRun::runs(text, segment.id, ranges);
    }
  }
  return rowTextRuns(segment.id, text, spans);
}

// Finds the untimed tokens, such as those between units, that a removal span covers at least in
// part. Timed tokens only help to locate the spans here; their own removal is known by unit id.
std::set<QString> TimelineModel::removedTextTokenIDs(const core::TranscriptSegment& segment) const {
  const auto found = store_.timelineRemovalSpans().find(segment.id);
  const auto row = store_.timelineDrafts().find(segment.id);
  const QString text = row != store_.timelineDrafts().end() ? row->second.text : segment.text;
  if (found == store_.timelineRemovalSpans().end() || found->second.isEmpty() || text.isEmpty() ||
      !hasTranscriptTimingUnits()) {
    return {};
  }
  const auto placements =
      TranscriptTimelineTokenBuilder::placements(segment, transcript()->timingUnits, text);
  QList<UnitPlacement> units;
  for (const auto& placement : placements) {
    if (placement.token.timedUnit && placement.range) {
      units.append({placement.token.timedUnit->unitID, *placement.range});
    }
  }
  const auto ranges = TranscriptTextRun::removedRanges(found->second, text, units);
  std::set<QString> ids;
  for (const auto& placement : placements) {
    if (placement.token.timedUnit || !placement.range) continue;
    if (std::any_of(ranges.begin(), ranges.end(), [&](const CharacterRange& range) {
          // Upper bounds are exclusive, so neighbours do not overlap. A token at 4–7 is hit by a
          // range 6–9 but not by 7–9.
          return placement.range->lower < range.upper && range.lower < placement.range->upper;
        })) {
      ids.insert(placement.token.id);
    }
  }
  return ids;
}

// In the unit view the whole row is one token, whatever the position. A rewritten row has none,
// since its text no longer follows the transcript's tokens.
std::optional<QString> TimelineModel::timelineTokenAt(const core::TranscriptSegment& item,
                                                      qsizetype position) const {
  if (effectiveMode() == kTimelineUnitMode) return QStringLiteral("unit:%1").arg(item.id);
  if (!transcript() || store_.manualTextRewriteSegmentIDs().contains(item.id)) return std::nullopt;
  const auto row = store_.timelineDrafts().find(item.id);
  const QString text = row != store_.timelineDrafts().end() ? row->second.text : item.text;
  for (const auto& placement :
       TranscriptTimelineTokenBuilder::placements(item, transcript()->timingUnits, text)) {
    // A position on the border between two tokens belongs to the later one. A token without a
    // range in the shown text cannot be hit.
    if (placement.range && placement.range->lower <= position &&
        position < placement.range->upper) {
      return placement.token.id;
    }
  }
  return std::nullopt;
}

// Gathers everything one row shows from the transcript, the store and the view state, changing
// neither highlight nor selection. The two views fill the text, tokens and removal state
// differently; the unit selection, highlight and status parts after them are shared.
TimelineRowValue TimelineModel::segmentRow(const core::TranscriptSegment& item) const {
  const bool unitView = effectiveMode() == kTimelineUnitMode;
  TimelineRowValue row;
  row.segment = item;
  const auto draft = store_.timelineDrafts().find(item.id);
  const bool hasDraft = draft != store_.timelineDrafts().end();
  const auto clip = store_.clipModificationDrafts().find(item.id);
  if (clip != store_.clipModificationDrafts().end()) row.clipDraft = clip->second;
  const bool manual = !unitView && store_.manualTextRewriteSegmentIDs().contains(item.id);
  row.hasPrecisionMarks = rowHasPrecisionMarks(item.id);
  if (unitView) {
    row.text = item.text;
    row.textRuns = {{QStringLiteral("unit:%1").arg(item.id), item.text, false}};
    // The unit stands as its own single token, so the loop that collects selected units further
    // down works for both views.
    row.unitTokens = {{QStringLiteral("unit:%1").arg(item.id), item.text,
                       TranscriptTimelineToken::TimedUnit{item.id, item.start, item.end},
                       item.timingOrigin}};
    row.isRemoved = store_.mediaRemovalUnitIDs().contains(item.id);
    row.showsMutationActions = false;
    row.tokenSegmentID = parentSegmentID(item).value_or(item.id);
  } else {
    const auto pending = view_.pendingTimelineTextDrafts.find(item.id);
    // Unfinished typing shows only in the row being edited. Other rows show their stored draft, or
    // the transcript's text if they have none.
    if (view_.editingTimelineSegmentID == item.id &&
        pending != view_.pendingTimelineTextDrafts.end()) {
      row.text = pending->second;
    } else {
      row.text = hasDraft ? draft->second.text : item.text;
    }
    row.textRuns = timelineTextRuns(item);
    // A rewritten row keeps an empty token list, in step with timelineTokenAt, which finds no
    // token there either.
    if (!manual) {
      row.unitTokens =
          const_cast<TranscribeWorkspaceDraftStore&>(store_).timelineTokens(item, transcript());
    }
    // The order matters: tokens chosen directly and tokens under removal spans are added first,
    // and exclusions are taken out last. A token the user kept thus stays unselected inside a
    // removed stretch.
    for (const auto& id : store_.textRemovalTokenIDs()) row.selectedTextTokenIDs.insert(id);
    for (const auto& id : removedTextTokenIDs(item)) row.selectedTextTokenIDs.insert(id);
    for (const auto& id : store_.textRemovalTokenExclusionIDs()) row.selectedTextTokenIDs.erase(id);
    row.isRemoved = hasDraft && draft->second.isRemoved;
    if (const auto spans = store_.timelineRemovalSpans().find(item.id);
        spans != store_.timelineRemovalSpans().end()) {
      row.removalSpans = spans->second;
    }
    row.isEditing = view_.editingTimelineSegmentID == item.id;
    row.tokenSegmentID = item.id;
  }
  for (const auto& token : row.unitTokens) {
    if (token.timedUnit && store_.mediaRemovalUnitIDs().contains(token.timedUnit->unitID)) {
      row.selectedUnitIDs.insert(token.timedUnit->unitID);
    }
  }
  row.isHighlighted = view_.highlightedTimelineSegmentIDs.contains(item.id);
  row.areMutationsDisabled =
      state_.isAnalyzingTranscriptEdits || state_.isAnalyzingTranscriptSilence;

  const bool marks = row.hasPrecisionMarks;
  const bool removed = row.isRemoved;
  // One status is shown, in a fixed order: a regenerated or rerecorded clip, then changed text,
  // then a cut. A replaced clip offers the clear action only if the row also has a cut or
  // rewritten text, whereas the other two states offer it at once.
  if (row.clipDraft && row.clipDraft->mode != TranscriptClipModificationMode::text) {
    row.modificationStatusTitle = row.clipDraft->mode == TranscriptClipModificationMode::regenerate
                                      ? QStringLiteral("transcribe.timeline.status.vc_regenerate")
                                      : QStringLiteral("transcribe.timeline.status.rerecorded");
    row.showsClearAction = removed || manual || marks;
    row.preview = TimelineRowPreview::clipModification;
  } else if (row.clipDraft || manual) {
    row.modificationStatusTitle = QStringLiteral("transcribe.timeline.status.text_modified");
    row.showsClearAction = true;
    // Changed text alone has nothing to play as a cut, so the preview appears only if something in
    // the row is removed as well.
    row.preview = marks || removed ? TimelineRowPreview::rowCut : TimelineRowPreview::none;
  } else if (marks || removed) {
    row.modificationStatusTitle = QStringLiteral("transcribe.timeline.status.cut_applied");
    row.showsClearAction = true;
    row.preview = TimelineRowPreview::rowCut;
  }
  // The mode is part of the scroll id because a segment and a unit may have the same number.
  row.scrollID = timelineRowScrollID(item.id, effectiveMode());
  return row;
}

TimelineSilenceRowValue TimelineModel::silenceRow(
    const core::TranscriptEditSuggestion& suggestion) const {
  return {
      suggestion, store_.displayState(suggestion, transcript()),
      view_.selectedSuggestionID == suggestion.id,
      QStringLiteral("timeline:") + effectiveMode() + QStringLiteral(":silence:") + suggestion.id};
}

// --- Silences and suggestions ------------------------------------------------------------------

void TimelineModel::selectSilenceRow(const core::TranscriptEditSuggestion& suggestion) {
  // Choosing the silence that is already selected does not select it again but resets the view.
  if (view_.selectedSuggestionID == suggestion.id) {
    resetViewAfterEdit();
    return;
  }
  view_.highlightedTimelineSegmentIDs =
      TranscribeWorkspaceDraftStore::unitIDs(suggestion, transcript());
  view_.shouldScrollToTimelineHighlight = false;
  setSelectedSuggestionID(suggestion.id);
}

// Finds the stretch to play around a suggestion: from the earliest start to the latest end of the
// segments it covers, gaps included. Segments 2–4 and 6–9 give 2–9. If it covers none, its own
// times are used. The result is not a row of the transcript, hence the id -1.
std::optional<core::TranscriptSegment> TimelineModel::originalContextSegment(
    const core::TranscriptEditSuggestion& suggestion) const {
  if (!transcript() || transcript()->segments.isEmpty()) return std::nullopt;
  const auto covered = TranscribeWorkspaceDraftStore::unitIDs(suggestion, transcript());
  std::optional<std::pair<double, double>> window;
  for (const auto& segment : transcript()->segments) {
    if (!covered.contains(segment.id)) continue;
    if (!window) {
      window = {segment.start, segment.end};
    } else {
      window->first = std::min(window->first, segment.start);
      window->second = std::max(window->second, segment.end);
    }
  }
  const auto [start, end] = window.value_or(std::pair{suggestion.start, suggestion.end});
  // Stretches of 0.05 seconds or less are not worth playing. Written as a negation, the test also
  // turns away times that are not a number.
  if (!(end > start + 0.05)) return std::nullopt;
  core::TranscriptSegment context;
  context.id = -1;
  context.start = start;
  context.end = end;
  context.text = suggestion.text;
  context.confidence = suggestion.confidence;
  return context;
}

void TimelineModel::playSilenceOriginal(const core::TranscriptEditSuggestion& suggestion) {
  if (const auto context = originalContextSegment(suggestion);
      context && actions_.playPreviewSegment) {
    actions_.playPreviewSegment(
        *context, localizedString(QStringLiteral("transcribe.timeline.original_media")));
  }
}

// Describes the silence as a cut for the preview without touching the draft. The text to delete is
// preferred, and the suggestion's full text stands in when there is none.
core::MediaEditOperationBody TimelineModel::silenceRemovalOperation(
    const core::TranscriptEditSuggestion& suggestion) {
  core::MediaEditOperationBody operation;
  operation.id = suggestion.id;
  operation.kind = QStringLiteral("remove");
  operation.source = QStringLiteral("audio_silence_detection");
  operation.start = suggestion.start;
  operation.end = suggestion.end;
  operation.text = suggestion.deleteText.value_or(suggestion.text);
  operation.unitIDs = suggestion.matchedUnitIDs;
  operation.segmentIDs = suggestion.segmentIDs;
  return operation;
}

// Previews the silence together with all cuts already in the draft. A marked silence is part of
// the draft, so adding it again would list its cut twice; an unmarked one is appended for this
// preview only. No result means there is no playable stretch, or the silence is marked but the
// draft yields no operations.
std::optional<QList<core::MediaEditOperationBody>> TimelineModel::silenceCutPreviewOperations(
    const core::TranscriptEditSuggestion& suggestion) const {
  if (!originalContextSegment(suggestion)) return std::nullopt;
  auto operations =
      TranscriptDraftExportBuilder::mediaEditOperations(transcript(), store_.draftSnapshot());
  if (store_.displayState(suggestion, transcript()) !=
      TranscriptEditSuggestionDisplayState::marked) {
    operations.append(silenceRemovalOperation(suggestion));
    return operations;
  }
  if (operations.isEmpty()) return std::nullopt;
  return operations;
}

void TimelineModel::previewSilenceCut(const core::TranscriptEditSuggestion& suggestion) {
  const auto window = originalContextSegment(suggestion);
  const auto operations = silenceCutPreviewOperations(suggestion);
  if (window && operations && actions_.playCutPreview)
    actions_.playCutPreview(*window, *operations);
}

// Plays the row with the cuts of the whole draft, not just its own, so the times agree with the
// other edits. Without any cut nothing is played.
void TimelineModel::previewRowCut(const core::TranscriptSegment& segment) {
  const auto operations =
      TranscriptDraftExportBuilder::mediaEditOperations(transcript(), store_.draftSnapshot());
  if (!operations.isEmpty() && actions_.playCutPreview)
    actions_.playCutPreview(segment, operations);
}

// The one place where the focus returned by the store reaches the view. Highlight and scrolling
// are always replaced, but a focus without a suggestion leaves the current selection as it is.
void TimelineModel::applySuggestionChange(const TimelineFocus& focus) {
  view_.highlightedTimelineSegmentIDs = focus.highlightedIDs;
  view_.shouldScrollToTimelineHighlight = focus.scrollsToHighlight;
  if (focus.selectedSuggestionID) setSelectedSuggestionID(focus.selectedSuggestionID);
}

void TimelineModel::toggleSilenceMarked(const core::TranscriptEditSuggestion& suggestion) {
  if (store_.displayState(suggestion, transcript()) ==
      TranscriptEditSuggestionDisplayState::marked) {
    applySuggestionChange(store_.clearSuggestion(suggestion, transcript()));
  } else {
    applySuggestionChange(store_.applySuggestion(suggestion, transcript()));
  }
}

void TimelineModel::clearSuggestionFromReview(const core::TranscriptEditSuggestion& suggestion) {
  applySuggestionChange(store_.clearSuggestion(suggestion, transcript()));
}

void TimelineModel::adoptSuggestionFromReview(const core::TranscriptEditSuggestion& suggestion) {
  applySuggestionChange(store_.applySuggestion(suggestion, transcript()));
}

void TimelineModel::applySuggestionCandidateSpan(const core::TranscriptEditSuggestion& suggestion,
                                                 const core::TranscriptEditCandidateSpan& span) {
  applySuggestionChange(store_.adoptSuggestion(suggestion, span, {}, transcript()));
}

void TimelineModel::applySuggestionDeletionCandidate(
    const core::TranscriptEditSuggestion& suggestion,
    const core::TranscriptEditDeletionCandidate& candidate) {
  applySuggestionChange(store_.adoptDeletionCandidate(suggestion, candidate, transcript()));
}

// The key is built only from the kinds listed here. Any other, such as "pause", gets the "other"
// label instead of a key that may have no translation.
QString TimelineModel::suggestionKindLabelKey(const QString& kind) {
  for (const char* known : {"filler", "repetition", "stumble", "retake", "silence"}) {
    if (kind == QLatin1String(known)) {
      return QStringLiteral("transcribe.suggestion.kind.") + kind;
    }
  }
  return QStringLiteral("transcribe.suggestion.kind.other");
}

// --- Media preview tabs ------------------------------------------------------------------------

bool TimelineModel::isVideoMedia(const QUrl& url, const std::optional<QString>& mediaType) {
  // A declared type can only confirm a video, never rule one out. With "audio/mp4" declared, the
  // file's suffix still decides.
  if (mediaType && mediaType->toLower().startsWith(QStringLiteral("video/"))) return true;
  const QString suffix = QFileInfo(url.path()).suffix().toLower();
  if (suffix.isEmpty()) return false;
  // Looks up a made-up name by its extension, so the file is neither opened nor required to exist.
  // An unknown extension yields the default type, which says nothing about video.
  const QMimeDatabase database;
  const QMimeType type =
      database.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return false;
  // Aliases and parent types are searched too, because a video format may be registered under a
  // main name that does not begin with "video/".
  QStringList names{type.name()};
  names += type.aliases();
  names += type.allAncestors();
  return std::any_of(names.begin(), names.end(),
                     [](const QString& name) { return name.startsWith(QStringLiteral("video/")); });
}

// The cut media comes first. If it is missing or has no picture, the last media edit is used, but
// only one made by "media.apply_edits"; results of other models are not clip results.
std::optional<core::SpeechResult> TimelineModel::clipResultPreviewMedia() const {
  const auto passes = [](const core::SpeechResult& media) {
    return isVideoMedia(media.audioURL, media.artifact.mediaType);
  };
  if (state_.lastTranscriptCutMedia && passes(*state_.lastTranscriptCutMedia)) {
    return state_.lastTranscriptCutMedia;
  }
  if (state_.lastTranscriptMediaEdit &&
      state_.lastTranscriptMediaEdit->modelID == QStringLiteral("media.apply_edits") &&
      passes(*state_.lastTranscriptMediaEdit)) {
    return state_.lastTranscriptMediaEdit;
  }
  return std::nullopt;
}

// The tabs always appear in the order original, clip result, preview, and each is left out unless
// its media is a video. The ids are fixed, and "source" is the one chosen when a silence is
// selected.
QList<TranscribeMediaPreviewItem> TimelineModel::mediaPreviewItems() const {
  QList<TranscribeMediaPreviewItem> items;
  // No media type is known for the chosen source, so its suffix alone decides.
  if (const auto& source = state_.selectedTranscriptionSourceURL;
      source && isVideoMedia(*source, std::nullopt)) {
    items.append({QStringLiteral("source"),
                  localizedString(QStringLiteral("transcribe.media.original")), source->fileName(),
                  *source, true});
  }
  if (const auto cut = clipResultPreviewMedia()) {
    items.append({QStringLiteral("cut"),
                  localizedString(QStringLiteral("transcribe.media.clip_result")),
                  cut->audioURL.fileName(), cut->audioURL, true});
  }
  if (const auto& preview = state_.lastTranscriptModificationPreviewMedia;
      preview && isVideoMedia(preview->audioURL, preview->artifact.mediaType)) {
    items.append({QStringLiteral("preview"),
                  localizedString(QStringLiteral("transcribe.media.preview")),
                  preview->audioURL.fileName(), preview->audioURL, false});
  }
  return items;
}

}  // namespace ondara::app
