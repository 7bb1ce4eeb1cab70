#include "app/transcribe/logic/timeline_model.hpp"

#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>

#include "app/transcribe/logic/grapheme_text.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

const QString kSegmentMode = QStringLiteral("segment");
const QString kUnitMode = QStringLiteral("unit");

bool bySuggestionWindow(const core::TranscriptEditSuggestion& left,
                        const core::TranscriptEditSuggestion& right) {
  return left.start != right.start ? left.start < right.start : left.end < right.end;
}

bool isDecimal(const QString& text) {
  return !text.isEmpty() &&
         std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString textTokenPrefix(qint64 segmentID) { return QStringLiteral("text:%1:").arg(segmentID); }

}  // namespace

std::optional<qint64> unitIDOfToken(const QString& tokenID) {
  static const QString prefix = QStringLiteral("unit:");
  if (!tokenID.startsWith(prefix)) return std::nullopt;
  const QString rest = tokenID.mid(prefix.size());
  if (!isDecimal(rest)) return std::nullopt;
  bool ok = false;
  const qint64 id = rest.toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

std::optional<qint64> segmentIDOfTextToken(const QString& tokenID) {
  const QStringList pieces = tokenID.split(u':', Qt::SkipEmptyParts);
  if (pieces.size() <= 2) return std::nullopt;
  bool ok = false;
  const qint64 id = pieces[1].toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

QString TimelineDisplayItem::id() const {
  return isSilence() ? QStringLiteral("silence:") + suggestion().id
                     : QStringLiteral("segment:") + QString::number(segment().id);
}

TimelineModel::TimelineModel(TranscribeWorkspaceDraftStore& store, TimelineViewState& view,
                             const core::SidecarDisplayState& state, TimelineActions actions)
    : store_(store), view_(view), state_(state), actions_(std::move(actions)) {}

const core::TranscriptSegment* TimelineModel::segmentWithID(qint64 id) const {
  if (!transcript()) return nullptr;
  for (const auto& segment : transcript()->segments) {
    if (segment.id == id) return &segment;
  }
  return nullptr;
}

// --- Synchronisation -------------------------------------------------------------------------

QString TimelineModel::transcriptKey(const core::TranscriptResult& transcript) {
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
  RowDraftMap base;
  if (!keyChanged) {
    base = store_.timelineDrafts();
  } else {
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

  RemovalSpanMap spans;
  for (const auto& [id, list] : store_.timelineRemovalSpans()) {
    if (store_.timelineDrafts().contains(id)) spans.emplace(id, list);
  }
  store_.setTimelineRemovalSpans(std::move(spans));

  IDSet segmentIDs;
  for (const auto& segment : current.segments) segmentIDs.insert(segment.id);
  IDSet unitIDs;
  if (current.timingUnits) {
    for (const auto& unit : *current.timingUnits) unitIDs.insert(unit.id);
  }
  TokenIDSet textTokens;
  for (const auto& segment : current.segments) {
    for (const auto& token : store_.timelineTokens(segment, current)) {
      if (!token.timedUnit) textTokens.insert(token.id);
    }
  }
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
  const auto suggestions = allTimelineSuggestions();
  if (view_.selectedSuggestionID &&
      std::none_of(suggestions.begin(), suggestions.end(),
                   [&](const auto& s) { return s.id == *view_.selectedSuggestionID; })) {
    view_.selectedSuggestionID.reset();
  }
  updateSilencePreviewForSelectedSuggestion();
  std::set<QString> suggestionIDs;
  for (const auto& suggestion : suggestions) suggestionIDs.insert(suggestion.id);
  SuggestionKeyMap keys;
  for (const auto& [id, key] : store_.suggestionDeletionCandidateKeys()) {
    if (suggestionIDs.contains(id)) keys.emplace(id, key);
  }
  store_.setSuggestionDeletionCandidateKeys(std::move(keys));
  if (actions_.syncActiveTranscript) {
    actions_.syncActiveTranscript(current.transcriptionJobID, key, keyChanged);
  }
}

void TimelineModel::setSelectedSuggestionID(std::optional<QString> id) {
  if (view_.selectedSuggestionID == id) return;
  view_.selectedSuggestionID = std::move(id);
  updateSilencePreviewForSelectedSuggestion();
}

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

bool TimelineModel::showsUnitViewNote() const {
  return effectiveMode() == kUnitMode && !store_.manualTextRewriteSegmentIDs().empty();
}

void TimelineModel::setShowsEstimatedTimingOnly(bool only) {
  view_.showsEstimatedTimingOnly = only;
}

bool TimelineModel::hasTranscriptTimingUnits() const {
  return transcript() && transcript()->timingUnits && !transcript()->timingUnits->isEmpty();
}

QString TimelineModel::effectiveMode() const {
  return view_.timelineViewMode == kUnitMode && hasTranscriptTimingUnits() ? kUnitMode
                                                                           : kSegmentMode;
}

QList<core::TranscriptSegment> TimelineModel::timelineRowSegments() const {
  if (!transcript()) return {};
  if (view_.timelineViewMode != kUnitMode || !hasTranscriptTimingUnits()) {
    return transcript()->segments;
  }
  if (!view_.showsEstimatedTimingOnly) return *transcript()->timingUnits;
  QList<core::TranscriptSegment> estimated;
  for (const auto& unit : *transcript()->timingUnits) {
    if (unit.containsEstimatedTiming()) estimated.append(unit);
  }
  return estimated;
}

QList<core::TranscriptEditSuggestion> TimelineModel::timelineSilenceSuggestions() const {
  if (effectiveMode() == kUnitMode || !state_.lastTranscriptSilenceSuggestions) return {};
  auto silences = state_.lastTranscriptSilenceSuggestions->suggestions;
  std::stable_sort(silences.begin(), silences.end(), bySuggestionWindow);
  return silences;
}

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
  if (effectiveMode() == kUnitMode) {
    for (const auto& row : rows) items.append({row});
    return items;
  }
  const auto silences = timelineSilenceSuggestions();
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
  for (const auto& segment : transcript()->segments) {
    if (segment.start <= unit.start && segment.end >= unit.end) return segment.id;
  }
  return std::nullopt;
}

QList<TranscriptTextRun> TimelineModel::rowTextRuns(
    qint64 segmentID, const QString& text,
    const QList<TranscriptTimelineRemovalSpan>& removalSpans) {
  const auto ranges = TranscriptTextRun::removedRanges(removalSpans, text, {});
  if (ranges.isEmpty()) {
    return {{QStringLiteral("plain:") + QString::number(segmentID), text, false}};
  }
  return TranscriptTextRun::runs(text, segmentID, ranges);
}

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
      if (unit.end > segment.start && unit.start < segment.end && !unit.text.isEmpty()) {
        units.append(unit);
      }
    }
    std::stable_sort(units.begin(), units.end(), [](const auto& l, const auto& r) {
      return l.start != r.start ? l.start < r.start : l.end < r.end;
    });
    QList<UnitPlacement> placements;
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
          return placement.range->lower < range.upper && range.lower < placement.range->upper;
        })) {
      ids.insert(placement.token.id);
    }
  }
  return ids;
}

std::optional<QString> TimelineModel::timelineTokenAt(const core::TranscriptSegment& item,
                                                      qsizetype position) const {
  if (effectiveMode() == kUnitMode) return QStringLiteral("unit:%1").arg(item.id);
  if (!transcript() || store_.manualTextRewriteSegmentIDs().contains(item.id)) return std::nullopt;
  const auto row = store_.timelineDrafts().find(item.id);
  const QString text = row != store_.timelineDrafts().end() ? row->second.text : item.text;
  for (const auto& placement :
       TranscriptTimelineTokenBuilder::placements(item, transcript()->timingUnits, text)) {
    if (placement.range && placement.range->lower <= position &&
        position < placement.range->upper) {
      return placement.token.id;
    }
  }
  return std::nullopt;
}

TimelineRowValue TimelineModel::segmentRow(const core::TranscriptSegment& item) const {
  const bool unitView = effectiveMode() == kUnitMode;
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
    row.unitTokens = {{QStringLiteral("unit:%1").arg(item.id), item.text,
                       TranscriptTimelineToken::TimedUnit{item.id, item.start, item.end},
                       item.timingOrigin}};
    row.isRemoved = store_.mediaRemovalUnitIDs().contains(item.id);
    row.showsMutationActions = false;
    row.tokenSegmentID = parentSegmentID(item).value_or(item.id);
  } else {
    const auto pending = view_.pendingTimelineTextDrafts.find(item.id);
    if (view_.editingTimelineSegmentID == item.id &&
        pending != view_.pendingTimelineTextDrafts.end()) {
      row.text = pending->second;
    } else {
      row.text = hasDraft ? draft->second.text : item.text;
    }
    row.textRuns = timelineTextRuns(item);
    if (!manual) {
      row.unitTokens =
          const_cast<TranscribeWorkspaceDraftStore&>(store_).timelineTokens(item, transcript());
    }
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
  if (row.clipDraft && row.clipDraft->mode != TranscriptClipModificationMode::text) {
    row.modificationStatusTitle = row.clipDraft->mode == TranscriptClipModificationMode::regenerate
                                      ? QStringLiteral("transcribe.timeline.status.vc_regenerate")
                                      : QStringLiteral("transcribe.timeline.status.rerecorded");
    row.showsClearAction = removed || manual || marks;
    row.preview = TimelineRowPreview::clipModification;
  } else if (row.clipDraft || manual) {
    row.modificationStatusTitle = QStringLiteral("transcribe.timeline.status.text_modified");
    row.showsClearAction = true;
    row.preview = marks || removed ? TimelineRowPreview::rowCut : TimelineRowPreview::none;
  } else if (marks || removed) {
    row.modificationStatusTitle = QStringLiteral("transcribe.timeline.status.cut_applied");
    row.showsClearAction = true;
    row.preview = TimelineRowPreview::rowCut;
  }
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

// --- Row edits -------------------------------------------------------------------------------

bool TimelineModel::rowHasPrecisionMarks(qint64 segmentID) const {
  if (const auto spans = store_.timelineRemovalSpans().find(segmentID);
      spans != store_.timelineRemovalSpans().end() && !spans->second.isEmpty()) {
    return true;
  }
  if (intersects(TranscribeWorkspaceDraftStore::timedUnitIDs(segmentID, transcript()),
                 store_.mediaRemovalUnitIDs())) {
    return true;
  }
  const auto tokens =
      const_cast<TranscribeWorkspaceDraftStore&>(store_).textOnlyTokenIDs(segmentID, transcript());
  return intersects(tokens, store_.textRemovalTokenIDs()) ||
         intersects(tokens, store_.textRemovalTokenExclusionIDs());
}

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

void TimelineModel::forgetManualEditIfUnchanged(qint64 segmentID) {
  if (rowHasRemainingEdits(segmentID)) return;
  if (store_.manuallyEditedSegmentIDs().contains(segmentID)) {
    auto ids = store_.manuallyEditedSegmentIDs();
    ids.erase(segmentID);
    store_.setManuallyEditedSegmentIDs(std::move(ids));
  }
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

void TimelineModel::discardClipModificationDraft(qint64 segmentID) {
  const auto clip = store_.clipModificationDrafts().find(segmentID);
  if (clip == store_.clipModificationDrafts().end()) return;
  if (clip->second.mode == TranscriptClipModificationMode::rerecord &&
      clip->second.recordedAudioURL && actions_.deleteClipRecording) {
    actions_.deleteClipRecording(*clip->second.recordedAudioURL);
  }
  auto clips = store_.clipModificationDrafts();
  clips.erase(segmentID);
  store_.setClipModificationDrafts(std::move(clips));
}

bool TimelineModel::restoreTextModeSnapshot(qint64 segmentID) {
  const auto clip = store_.clipModificationDrafts().find(segmentID);
  const auto* segment = segmentWithID(segmentID);
  if (clip == store_.clipModificationDrafts().end() ||
      clip->second.mode != TranscriptClipModificationMode::text ||
      !clip->second.textModeRestoreState || !segment) {
    return false;
  }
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
  rows[segmentID] = snapshot.rowDraft.value_or(TranscriptTimelineRowDraft{segmentText, false});
  store_.setTimelineDrafts(std::move(rows));
  auto spans = store_.timelineRemovalSpans();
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

void TimelineModel::resetViewAfterEdit() {
  view_.highlightedTimelineSegmentIDs.clear();
  view_.selectedSuggestionID.reset();
  updateSilencePreviewForSelectedSuggestion();
  view_.shouldScrollToTimelineHighlight = false;
}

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
    auto rewrites = store_.manualTextRewriteSegmentIDs();
    rewrites.erase(segmentID);
    store_.setManualTextRewriteSegmentIDs(std::move(rewrites));
    forgetManualEditIfUnchanged(segmentID);
    resetViewAfterEdit();
    return;
  }
  if (rowHasPrecisionMarks(segmentID)) toggleTimelineRowRemoved(segmentID);
}

void TimelineModel::toggleTimelineRowRemoved(qint64 segmentID) {
  discardClipModificationDraft(segmentID);
  const auto draft = store_.timelineDrafts().find(segmentID);
  if (draft == store_.timelineDrafts().end()) return;
  const bool wasRemoved = draft->second.isRemoved;
  if (wasRemoved || !rowHasPrecisionMarks(segmentID)) {
    auto rows = store_.timelineDrafts();
    rows[segmentID].isRemoved = !wasRemoved;
    store_.setTimelineDrafts(std::move(rows));
    if (store_.rowRemovalSuggestionIDs().contains(segmentID)) {
      auto rowSuggestions = store_.rowRemovalSuggestionIDs();
      rowSuggestions.erase(segmentID);
      store_.setRowRemovalSuggestionIDs(std::move(rowSuggestions));
    }
    if (wasRemoved) {
      store_.clearPrecisionMarks(segmentID, transcript());
      forgetManualEditIfUnchanged(segmentID);
    } else {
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

bool TimelineModel::isTextTokenInsideRemovedSpan(const QString& tokenID) const {
  const auto segmentID = segmentIDOfTextToken(tokenID);
  if (!segmentID) return false;
  const auto* segment = segmentWithID(*segmentID);
  return segment && removedTextTokenIDs(*segment).contains(tokenID);
}

bool TimelineModel::isTimelineTokenMarked(const QString& tokenID) const {
  if (const auto unit = unitIDOfToken(tokenID)) return store_.mediaRemovalUnitIDs().contains(*unit);
  if (store_.textRemovalTokenExclusionIDs().contains(tokenID)) return false;
  if (store_.textRemovalTokenIDs().contains(tokenID)) return true;
  return isTextTokenInsideRemovedSpan(tokenID);
}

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
  if (isTextTokenInsideRemovedSpan(tokenID)) {
    auto excluded = store_.textRemovalTokenExclusionIDs();
    excluded.insert(tokenID);
    store_.setTextRemovalTokenExclusionIDs(std::move(excluded));
  }
}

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
  if (const auto found = store_.rowRemovalSuggestionIDs().find(segmentID);
      found != store_.rowRemovalSuggestionIDs().end() && !found->second.empty()) {
    affected.insert(found->second.begin(), found->second.end());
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
    auto& rest = bySuggestion[id];
    for (const qint64 unit : overlap) rest.erase(unit);
    if (rest.empty()) bySuggestion.erase(id);
    store_.setSuggestionMediaRemovalUnitIDs(std::move(bySuggestion));
  }
  auto keys = store_.suggestionDeletionCandidateKeys();
  const auto erased =
      std::erase_if(keys, [&](const auto& entry) { return affected.contains(entry.first); });
  if (erased > 0) store_.setSuggestionDeletionCandidateKeys(std::move(keys));
}

void TimelineModel::recordManualRowEdit(qint64 segmentID) {
  if (!rowHasRemainingEdits(segmentID)) {
    forgetManualEditIfUnchanged(segmentID);
    return;
  }
  store_.beginManualEdit(transcript(), std::nullopt, IDSet{segmentID},
                         view_.editingTimelineSegmentID, true);
}

void TimelineModel::recordManualRowRemoval(qint64 segmentID) {
  store_.beginManualEdit(transcript(), segmentID, IDSet{segmentID}, view_.editingTimelineSegmentID,
                         true);
}

std::optional<QString> TimelineModel::suggestionID(qint64 coveringRow) const {
  for (const auto& suggestion : allTimelineSuggestions()) {
    if (TranscribeWorkspaceDraftStore::unitIDs(suggestion, transcript()).contains(coveringRow)) {
      return suggestion.id;
    }
  }
  return std::nullopt;
}

void TimelineModel::highlightRowAfterTokenEdit(qint64 segmentID) {
  view_.highlightedTimelineSegmentIDs = {segmentID};
  setSelectedSuggestionID(rowHasRemainingEdits(segmentID) ? suggestionID(segmentID)
                                                          : std::nullopt);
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

void TimelineModel::setTimelineRowText(const core::TranscriptSegment& segment,
                                       const QString& text) {
  view_.pendingTimelineTextDrafts[segment.id] = text;
}

void TimelineModel::selectTimelineRow(const core::TranscriptSegment& segment) {
  view_.highlightedTimelineSegmentIDs = {segment.id};
  setSelectedSuggestionID(std::nullopt);
  view_.shouldScrollToTimelineHighlight = false;
}

// --- Silences and suggestions ------------------------------------------------------------------

void TimelineModel::selectSilenceRow(const core::TranscriptEditSuggestion& suggestion) {
  if (view_.selectedSuggestionID == suggestion.id) {
    resetViewAfterEdit();
    return;
  }
  view_.highlightedTimelineSegmentIDs =
      TranscribeWorkspaceDraftStore::unitIDs(suggestion, transcript());
  view_.shouldScrollToTimelineHighlight = false;
  setSelectedSuggestionID(suggestion.id);
}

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

void TimelineModel::previewRowCut(const core::TranscriptSegment& segment) {
  const auto operations =
      TranscriptDraftExportBuilder::mediaEditOperations(transcript(), store_.draftSnapshot());
  if (!operations.isEmpty() && actions_.playCutPreview)
    actions_.playCutPreview(segment, operations);
}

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

QString TimelineModel::suggestionKindLabelKey(const QString& kind) {
  for (const char* known : {"filler", "repetition", "stumble", "retake", "silence"}) {
    if (kind == QLatin1String(known)) {
      return QStringLiteral("transcribe.suggestion.kind.") + kind;
    }
  }
  return QStringLiteral("transcribe.suggestion.kind.other");
}

// --- Scrolling ---------------------------------------------------------------------------------

QString TimelineModel::timelineRowScrollID(qint64 rowID, const QString& mode) {
  return QStringLiteral("timeline:") + mode + QStringLiteral(":row:") + QString::number(rowID);
}

std::optional<qint64> TimelineModel::visibleAnchorRowID(const std::map<qint64, double>& rowTops) {
  std::optional<std::pair<qint64, double>> above;
  std::optional<std::pair<qint64, double>> first;
  for (const auto& [id, top] : rowTops) {
    if (top <= 0 && (!above || top > above->second)) above = {id, top};
    if (!first || top < first->second) first = {id, top};
  }
  if (above) return above->first;
  if (first) return first->first;
  return std::nullopt;
}

void TimelineModel::updateTimelineVisibleAnchor(const std::map<qint64, double>& rowTops) {
  const auto id = visibleAnchorRowID(rowTops);
  if (!id) return;
  for (const auto& row : timelineRowSegments()) {
    if (row.id == *id) {
      view_.timelineVisibleAnchor =
          TimelineVisibleAnchor{effectiveMode(), row.id, row.start, row.end};
      return;
    }
  }
}

std::optional<TimelineVisibleAnchor> TimelineModel::highlightedRowAnchor() const {
  if (view_.highlightedTimelineSegmentIDs.empty()) return std::nullopt;
  const qint64 id = *view_.highlightedTimelineSegmentIDs.begin();
  for (const auto& row : timelineRowSegments()) {
    if (row.id == id) return TimelineVisibleAnchor{effectiveMode(), row.id, row.start, row.end};
  }
  return std::nullopt;
}

std::optional<qint64> TimelineModel::timelineRowID(const QString& mode, double start,
                                                   double end) const {
  if (!transcript()) return std::nullopt;
  const QList<core::TranscriptSegment> rows =
      mode == kUnitMode ? transcript()->timingUnits.value_or(QList<core::TranscriptSegment>{})
                        : transcript()->segments;
  if (rows.isEmpty()) return std::nullopt;
  for (const auto& row : rows) {
    if (row.start <= start && start < row.end) return row.id;
  }
  for (const auto& row : rows) {
    if (start < row.end && row.start < end) return row.id;
  }
  return rows.first().id;
}

QString TimelineModel::modeSwitchScrollTarget(const QString& mode) const {
  for (const auto& anchor : {highlightedRowAnchor(), view_.timelineVisibleAnchor}) {
    if (!anchor) continue;
    if (const auto row = timelineRowID(mode, anchor->start, anchor->end)) {
      return timelineRowScrollID(*row, mode);
    }
  }
  return QStringLiteral("timeline:") + mode + QStringLiteral(":top");
}

void TimelineModel::switchTimelineMode(const QString& mode) {
  if (mode == view_.timelineViewMode) return;
  const QString target = mode == kUnitMode && hasTranscriptTimingUnits() ? kUnitMode : kSegmentMode;
  view_.pendingTimelineModeSwitchScrollID = modeSwitchScrollTarget(target);
  view_.timelineViewMode = mode;
}

void TimelineModel::selectTimelineMode(const QString& mode, bool isAvailable) {
  if (!isAvailable) return;
  switchTimelineMode(mode);
  view_.editingTimelineSegmentID.reset();
  view_.pendingTimelineTextDrafts.clear();
}

std::optional<TimelineScrollTarget> TimelineModel::takeModeSwitchScroll() {
  if (!view_.pendingTimelineModeSwitchScrollID) return std::nullopt;
  TimelineScrollTarget target{*view_.pendingTimelineModeSwitchScrollID,
                              TimelineScrollTarget::Anchor::top, false};
  view_.pendingTimelineModeSwitchScrollID.reset();
  return target;
}

std::optional<TimelineScrollTarget> TimelineModel::takeHighlightScroll() {
  if (!view_.shouldScrollToTimelineHighlight) return std::nullopt;
  view_.shouldScrollToTimelineHighlight = false;
  const QString mode = effectiveMode();
  if (view_.selectedSuggestionID && mode == kSegmentMode) {
    const auto silences = timelineSilenceSuggestions();
    if (std::any_of(silences.begin(), silences.end(),
                    [&](const auto& s) { return s.id == *view_.selectedSuggestionID; })) {
      return TimelineScrollTarget{QStringLiteral("timeline:") + mode + QStringLiteral(":silence:") +
                                      *view_.selectedSuggestionID,
                                  TimelineScrollTarget::Anchor::centre, true};
    }
  }
  if (view_.highlightedTimelineSegmentIDs.empty()) return std::nullopt;
  return TimelineScrollTarget{
      timelineRowScrollID(*view_.highlightedTimelineSegmentIDs.begin(), mode),
      TimelineScrollTarget::Anchor::centre, true};
}

// --- Media preview tabs ------------------------------------------------------------------------

bool TimelineModel::isVideoMedia(const QUrl& url, const std::optional<QString>& mediaType) {
  if (mediaType && mediaType->toLower().startsWith(QStringLiteral("video/"))) return true;
  const QString suffix = QFileInfo(url.path()).suffix().toLower();
  if (suffix.isEmpty()) return false;
  const QMimeDatabase database;
  const QMimeType type =
      database.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return false;
  QStringList names{type.name()};
  names += type.aliases();
  names += type.allAncestors();
  return std::any_of(names.begin(), names.end(),
                     [](const QString& name) { return name.startsWith(QStringLiteral("video/")); });
}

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

QList<TranscribeMediaPreviewItem> TimelineModel::mediaPreviewItems() const {
  QList<TranscribeMediaPreviewItem> items;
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
