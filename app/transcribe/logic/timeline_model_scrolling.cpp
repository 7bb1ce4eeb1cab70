// The timeline's scrolling: the row anchoring the visible part, a mode switch that keeps that
// row in view, and the scroll to a highlighted row.

#include <algorithm>

#include "app/transcribe/logic/timeline_model.hpp"

namespace ondara::app {

// The mode is part of the id, so equal row numbers in two modes do not clash: row 42 of mode m
// gives "timeline:m:row:42".
QString TimelineModel::timelineRowScrollID(qint64 rowID, const QString& mode) {
  return QStringLiteral("timeline:") + mode + QStringLiteral(":row:") + QString::number(rowID);
}

// Picks the row whose top is closest to 0 from above, or the smallest top when all lie below it.
// Tops of -80, -10 and 30 give the row at -10; 15 and 60 give the one at 15. On a tie the smaller
// id stays, and an empty map gives nothing.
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

// Keeps the previous anchor when there are no tops or the id is not among the current rows.
void TimelineModel::updateTimelineVisibleAnchor(const std::map<qint64, double>& rowTops) {
  const auto id = visibleAnchorRowID(rowTops);
  if (!id) return;
  for (const auto& row : timelineRowSegments()) {
    if (row.id == *id) {
      // The times are stored with the id because timelineRowID finds the matching row of another
      // mode by time.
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

// Tries the row containing `start`, then the first one overlapping the range, then the first row
// of all. With rows 0 to 2 and 3 to 5, a range of 2.5 to 4 finds the second by overlap, while 6 to
// 7 falls back to the first. A row's end is exclusive.
std::optional<qint64> TimelineModel::timelineRowID(const QString& mode, double start,
                                                   double end) const {
  if (!transcript()) return std::nullopt;
  const QList<core::TranscriptSegment> rows =
      mode == kTimelineUnitMode
          ? transcript()->timingUnits.value_or(QList<core::TranscriptSegment>{})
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
  // A highlighted row goes before the visible one. The top is used when neither anchor exists or
  // the mode has no rows.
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
  // Without timing units the scroll target is built for segment rows, although the requested mode
  // is still stored as given.
  const QString target = mode == kTimelineUnitMode && hasTranscriptTimingUnits()
                             ? kTimelineUnitMode
                             : kTimelineSegmentMode;
  // Worked out before the mode changes, while highlightedRowAnchor still reads the rows being
  // left.
  view_.pendingTimelineModeSwitchScrollID = modeSwitchScrollTarget(target);
  view_.timelineViewMode = mode;
}

// The open editor and pending texts are dropped even when the mode is already the current one.
void TimelineModel::selectTimelineMode(const QString& mode, bool isAvailable) {
  if (!isAvailable) return;
  switchTimelineMode(mode);
  view_.editingTimelineSegmentID.reset();
  view_.pendingTimelineTextDrafts.clear();
}

// Hands out the pending target once; a second call returns nothing until another switch.
std::optional<TimelineScrollTarget> TimelineModel::takeModeSwitchScroll() {
  if (!view_.pendingTimelineModeSwitchScrollID) return std::nullopt;
  TimelineScrollTarget target{*view_.pendingTimelineModeSwitchScrollID,
                              TimelineScrollTarget::Anchor::top, false};
  view_.pendingTimelineModeSwitchScrollID.reset();
  return target;
}

std::optional<TimelineScrollTarget> TimelineModel::takeHighlightScroll() {
  if (!view_.shouldScrollToTimelineHighlight) return std::nullopt;
  // Cleared before looking for a target, so a request that finds none is used up too.
  view_.shouldScrollToTimelineHighlight = false;
  const QString mode = effectiveMode();
  // In segment mode a selected silence has its own scroll id and goes before the highlighted rows.
  if (view_.selectedSuggestionID && mode == kTimelineSegmentMode) {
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

}  // namespace ondara::app
