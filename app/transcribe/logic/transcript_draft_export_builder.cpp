#include "app/transcribe/logic/transcript_draft_export_builder.hpp"

#include <unicode/regex.h>

#include <algorithm>
#include <memory>

#include "app/transcribe/logic/fixed_text.hpp"
#include "app/transcribe/logic/transcript_text_run.hpp"
#include "app/transcribe/logic/transcript_timeline_token_builder.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

using core::MediaEditOperationBody;
using core::TranscriptSegment;

bool byStartThenEnd(const auto& left, const auto& right) {
  return left.start != right.start ? left.start < right.start : left.end < right.end;
}

QString joinedIDs(const QList<qint64>& ids, QChar separator) {
  QString text;
  for (qsizetype i = 0; i < ids.size(); ++i) {
    if (i > 0) text += separator;
    text += QString::number(ids[i]);
  }
  return text;
}

QList<qint64> sortedUnion(const QList<qint64>& first, const QList<qint64>& second) {
  std::set<qint64> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  return {all.begin(), all.end()};
}

MediaEditOperationBody unitRunOperation(const QList<TranscriptSegment>& run) {
  MediaEditOperationBody operation;
  QList<qint64> ids;
  QString text;
  for (const auto& unit : run) {
    ids.append(unit.id);
    text += unit.text;
  }
  operation.id = QStringLiteral("units_") + joinedIDs(ids, u'_');
  operation.kind = QStringLiteral("remove");
  operation.source = QStringLiteral("transcript_unit_selection");
  operation.start = run.first().start;
  operation.end = run.last().end;
  operation.text = text;
  operation.unitIDs = ids;
  return operation;
}

// One regular expression compiled once, replaced over a whole text.
class Replacement {
 public:
  Replacement(const char16_t* pattern, const char16_t* replacement) : replacement_(replacement) {
    UErrorCode status = U_ZERO_ERROR;
    pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, status));
    if (U_FAILURE(status)) pattern_.reset();
  }

  QString apply(const QString& text) const {
    if (!pattern_) return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = core::text::toICU(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString output = matcher->replaceAll(replacement_, status);
    return U_FAILURE(status) ? text : core::text::fromICU(output);
  }

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
  icu::UnicodeString replacement_;
};

}  // namespace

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
  for (const auto& segment : transcript->segments) {
    if (protectedSegmentIDs.contains(segment.id)) {
      protectedRanges.append({segment.start, segment.end});
      continue;
    }
    const auto row = snapshot.timelineDrafts.find(segment.id);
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

  QList<TranscriptSegment> units;
  if (transcript->timingUnits && !snapshot.mediaRemovalUnitIDs.empty()) {
    const auto inside = [](const QList<Window>& ranges, const TranscriptSegment& unit) {
      return std::any_of(ranges.begin(), ranges.end(), [&](const Window& range) {
        return range.start <= unit.start && unit.end <= range.end;
      });
    };
    std::set<qint64> seen;
    for (const auto& unit : *transcript->timingUnits) {
      if (!snapshot.mediaRemovalUnitIDs.contains(unit.id) || !seen.insert(unit.id).second) {
        continue;
      }
      if (inside(protectedRanges, unit) || inside(removedRows, unit)) continue;
      units.append(unit);
    }
  }
  std::stable_sort(units.begin(), units.end(),
                   byStartThenEnd<TranscriptSegment, TranscriptSegment>);
  QList<TranscriptSegment> run;
  for (const auto& unit : units) {
    if (!run.isEmpty() && unit.start > run.last().end + 0.08) {
      operations.append(unitRunOperation(run));
      run.clear();
    }
    run.append(unit);
  }
  if (!run.isEmpty()) operations.append(unitRunOperation(run));

  for (const auto& [id, operation] : snapshot.timedRemovalOperations) operations.append(operation);
  operations.removeIf([](const auto& operation) { return !(operation.start < operation.end); });
  std::stable_sort(operations.begin(), operations.end(),
                   byStartThenEnd<MediaEditOperationBody, MediaEditOperationBody>);
  return mergingOverlappingRemovals(operations);
}

QList<MediaEditOperationBody> TranscriptDraftExportBuilder::mergingOverlappingRemovals(
    const QList<MediaEditOperationBody>& sorted) {
  QList<MediaEditOperationBody> result;
  const QString remove = QStringLiteral("remove");
  for (const auto& operation : sorted) {
    if (!result.isEmpty() && operation.start < result.last().end - 0.001 &&
        operation.kind == remove && result.last().kind == remove) {
      result.last() = mergedOperation(result.last(), operation);
    } else {
      result.append(operation);
    }
  }
  return result;
}

MediaEditOperationBody TranscriptDraftExportBuilder::mergedOperation(
    const MediaEditOperationBody& first, const MediaEditOperationBody& second) {
  MediaEditOperationBody merged;
  QStringList ids;
  if (first.id) ids.append(*first.id);
  if (second.id) ids.append(*second.id);
  const QString id = ids.join(u'+');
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
    if (!trimmed.isEmpty() && !texts.contains(trimmed)) texts.append(trimmed);
  }
  if (!texts.isEmpty()) merged.text = texts.join(QStringLiteral(" + "));
  merged.unitIDs = sortedUnion(first.unitIDs, second.unitIDs);
  merged.segmentIDs = sortedUnion(first.segmentIDs, second.segmentIDs);
  merged.paddingBeforeMilliseconds =
      std::max(first.paddingBeforeMilliseconds, second.paddingBeforeMilliseconds);
  merged.paddingAfterMilliseconds =
      std::max(first.paddingAfterMilliseconds, second.paddingAfterMilliseconds);
  merged.replacementMedia =
      first.replacementMedia ? first.replacementMedia : second.replacementMedia;
  return merged;
}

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
  QList<TranscriptSegment> segments = transcript.segments;
  std::stable_sort(segments.begin(), segments.end(),
                   byStartThenEnd<TranscriptSegment, TranscriptSegment>);
  QList<TranscriptSegment> units;
  for (const auto& unit : *transcript.timingUnits) {
    if (!unit.text.isEmpty()) units.append(unit);
  }
  std::stable_sort(units.begin(), units.end(),
                   byStartThenEnd<TranscriptSegment, TranscriptSegment>);
  qsizetype cursor = 0;
  for (const auto& unit : units) {
    while (cursor < segments.size() && segments[cursor].end <= unit.start) ++cursor;
    for (qsizetype i = cursor; i < segments.size() && segments[i].start < unit.end; ++i) {
      if (segments[i].end <= unit.start) continue;
      map.unitsBySegment[segments[i].id].append(unit);
      map.unitIDsBySegment[segments[i].id].insert(unit.id);
    }
  }
  return map;
}

TokenIDSet TranscriptDraftExportBuilder::textTokenIDs(const TokenIDSet& ids, qint64 segmentID) {
  const QString prefix = QStringLiteral("text:%1:").arg(segmentID);
  TokenIDSet matching;
  for (auto it = ids.lower_bound(prefix); it != ids.end() && it->startsWith(prefix); ++it) {
    matching.insert(*it);
  }
  return matching;
}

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

QList<TranscriptDraftExportBuilder::TextRun> TranscriptDraftExportBuilder::textRuns(
    const TranscriptSegment& segment, const core::TranscriptResult& transcript,
    const UnitMap& units, const DraftSnapshot& snapshot) {
  const auto row = snapshot.timelineDrafts.find(segment.id);
  const QString display = row != snapshot.timelineDrafts.end() ? row->second.text : segment.text;
  QList<TranscriptTimelineRemovalSpan> spans;
  if (const auto found = snapshot.timelineRemovalSpans.find(segment.id);
      found != snapshot.timelineRemovalSpans.end()) {
    spans = found->second;
  }
  std::set<qint64> removedUnits;
  if (const auto ids = units.unitIDsBySegment.find(segment.id);
      ids != units.unitIDsBySegment.end()) {
    for (const qint64 id : ids->second) {
      if (snapshot.mediaRemovalUnitIDs.contains(id)) removedUnits.insert(id);
    }
  }
  const TokenIDSet removedTokens = textTokenIDs(snapshot.textRemovalTokenIDs, segment.id);
  const QList<TextRun> whole{{display, false}};
  if ((spans.isEmpty() && removedUnits.empty() && removedTokens.empty()) || display.isEmpty()) {
    return whole;
  }

  const auto segmentUnits = units.unitsBySegment.find(segment.id);
  if (transcript.timingUnits && !transcript.timingUnits->isEmpty() &&
      segmentUnits != units.unitsBySegment.end() && !segmentUnits->second.isEmpty()) {
    const TokenIDSet keptTokens = textTokenIDs(snapshot.textRemovalTokenExclusionIDs, segment.id);
    QList<CharacterRange> ranges;
    QList<CharacterRange> kept;
    QList<UnitPlacement> unitPlacements;
    for (const auto& placement :
         TranscriptTimelineTokenBuilder::placements(segment, segmentUnits->second, display)) {
      if (!placement.range) continue;
      if (placement.token.timedUnit) {
        unitPlacements.append({placement.token.timedUnit->unitID, *placement.range});
        if (removedUnits.contains(placement.token.timedUnit->unitID)) {
          ranges.append(*placement.range);
        }
      }
      if (removedTokens.contains(placement.token.id)) ranges.append(*placement.range);
      if (keptTokens.contains(placement.token.id)) kept.append(*placement.range);
    }
    ranges.append(TranscriptTextRun::removedRanges(spans, display, unitPlacements));
    // Something was placed: the kept tokens decide, even when they cancel every removal.
    if (!ranges.isEmpty()) {
      const auto remaining =
          TranscriptTextRun::ranges(TranscriptTextRun::mergedRanges(ranges), kept);
      return remaining.isEmpty() ? whole : textRuns(display, remaining);
    }
  }
  const auto ranges =
      TranscriptTextRun::mergedRanges(TranscriptTextRun::removedRanges(spans, display, {}));
  return ranges.isEmpty() ? whole : textRuns(display, ranges);
}

QString TranscriptDraftExportBuilder::normalizedEditedText(const QString& text) {
  // Most texts have no white space before punctuation and no run of white space: only trim.
  bool needsReplacement = false;
  for (qsizetype i = 0; i + 1 < text.size() && !needsReplacement; ++i) {
    if (!text[i].isSpace() && !core::text::isWhitespaceOrNewline(text[i].unicode())) continue;
    const QChar next = text[i + 1];
    needsReplacement = next.isSpace() || core::text::isWhitespaceOrNewline(next.unicode()) ||
                       QStringView(u"，。！？、,.!?;:").contains(next) || next.isHighSurrogate();
  }
  if (!needsReplacement) return core::text::trimmedWhitespaceAndNewlines(text);
  static const Replacement beforePunctuation(u"\\s+([，。！？、,.!?;:])", u"$1");
  static const Replacement repeatedSpace(u"\\s{2,}", u" ");
  return core::text::trimmedWhitespaceAndNewlines(
      repeatedSpace.apply(beforePunctuation.apply(text)));
}

QString TranscriptDraftExportBuilder::editedText(const TranscriptSegment& segment,
                                                 const core::TranscriptResult& transcript,
                                                 const UnitMap& units,
                                                 const DraftSnapshot& snapshot) {
  QString kept;
  for (const auto& run : textRuns(segment, transcript, units, snapshot)) {
    if (!run.isRemoved) kept += run.text;
  }
  return normalizedEditedText(kept);
}

std::optional<QList<TranscriptSegment>> TranscriptDraftExportBuilder::editedSegments(
    const std::optional<core::TranscriptResult>& transcript, const DraftSnapshot& snapshot) {
  if (!transcript) return std::nullopt;
  const UnitMap units = unitsBySegment(*transcript);
  bool changed = false;
  QList<TranscriptSegment> result;
  for (const auto& segment : transcript->segments) {
    const auto row = snapshot.timelineDrafts.find(segment.id);
    if (row != snapshot.timelineDrafts.end() && row->second.isRemoved) {
      changed = true;
      continue;
    }
    if (!changed) {
      const auto spans = snapshot.timelineRemovalSpans.find(segment.id);
      const auto ids = units.unitIDsBySegment.find(segment.id);
      changed =
          (row != snapshot.timelineDrafts.end() && row->second.text != segment.text) ||
          (spans != snapshot.timelineRemovalSpans.end() && !spans->second.isEmpty()) ||
          (ids != units.unitIDsBySegment.end() &&
           std::any_of(ids->second.begin(), ids->second.end(),
                       [&](qint64 id) { return snapshot.mediaRemovalUnitIDs.contains(id); })) ||
          !textTokenIDs(snapshot.textRemovalTokenIDs, segment.id).empty();
    }
    const QString text =
        core::text::trimmedWhitespaceAndNewlines(editedText(segment, *transcript, units, snapshot));
    if (text.isEmpty()) continue;
    TranscriptSegment edited = segment;
    edited.text = text;
    result.append(edited);
  }
  if (!changed) return std::nullopt;
  return result;
}

std::optional<QList<TranscriptSegment>> TranscriptDraftExportBuilder::editedTimingUnits(
    const core::TranscriptResult& transcript, const QList<TranscriptSegment>& editedSegments,
    const UnitMap& units, const DraftSnapshot& snapshot) {
  const bool hasUnits = transcript.timingUnits && !transcript.timingUnits->isEmpty();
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
    if (row != snapshot.timelineDrafts.end() && row->second.text != segment.text) {
      TranscriptSegment unit = *found->second;
      unit.id = -(segment.id + 1);
      unit.timingOrigin = QStringLiteral("estimated");
      result.append(unit);
      continue;
    }
    if (const auto list = map.unitsBySegment.find(segment.id); list != map.unitsBySegment.end()) {
      for (const auto& unit : list->second) {
        if (!snapshot.mediaRemovalUnitIDs.contains(unit.id)) result.append(unit);
      }
    }
  }
  return result;
}

std::optional<core::TranscriptResult> TranscriptDraftExportBuilder::editedTranscript(
    const std::optional<core::TranscriptResult>& transcript, const DraftSnapshot& snapshot) {
  if (!transcript) return std::nullopt;
  const auto segments = editedSegments(transcript, snapshot);
  if (!segments) return std::nullopt;
  QStringList texts;
  for (const auto& segment : *segments) {
    const QString trimmed = core::text::trimmedWhitespaceAndNewlines(segment.text);
    if (!trimmed.isEmpty()) texts.append(trimmed);
  }
  core::TranscriptResult result;
  result.text = texts.join(u' ');
  result.language = transcript->language;
  result.durationSeconds = transcript->durationSeconds;
  result.modelID = transcript->modelID;
  result.segments = *segments;
  result.timingUnits =
      editedTimingUnits(*transcript, *segments, unitsBySegment(*transcript), snapshot);
  result.timestampSource = transcript->timestampSource;
  result.timestampGranularity = transcript->timestampGranularity;
  result.artifact = transcript->artifact;
  result.extractedAudioArtifact = transcript->extractedAudioArtifact;
  result.requestID = transcript->requestID;
  result.sourceMediaURL = transcript->sourceMediaURL;
  return result;
}

}  // namespace ondara::app
