#pragma once
// Turns a frozen copy of the edit draft into the cut operations of the media and the edited
// transcript. Pure functions: no input or output, no failure, nothing kept between calls.

#include <QList>
#include <QString>
#include <map>
#include <optional>
#include <set>

#include "app/transcribe/logic/character_range.hpp"
#include "app/transcribe/logic/draft_collections.hpp"

namespace ondara::app {

struct TranscriptDraftExportBuilder {
  // The seven draft fields the builder works on, copied from the store.
  struct DraftSnapshot {
    RowDraftMap timelineDrafts;
    RemovalSpanMap timelineRemovalSpans;
    IDSet mediaRemovalUnitIDs;
    TimedOperationMap timedRemovalOperations;
    TokenIDSet textRemovalTokenIDs;
    TokenIDSet textRemovalTokenExclusionIDs;
    ClipDraftMap clipModificationDrafts;

    bool operator==(const DraftSnapshot&) const = default;
  };

  // One piece of a segment's display text.
  struct TextRun {
    QString text;
    bool isRemoved = false;
    bool operator==(const TextRun&) const = default;
  };

  // The timing units of each segment, in unit order: pointers into the transcript the map was
  // made from, valid while it lives; and the ids of those units.
  struct UnitMap {
    std::map<qint64, QList<const core::TranscriptSegment*>> unitsBySegment;
    std::map<qint64, std::set<qint64>> unitIDsBySegment;
  };

  // Cuts of the removed rows, the removed unit runs and the timed operations, sorted by start and
  // merged where they overlap by more than a millisecond. Rows in `protectedSegmentIDs` and the
  // units inside them are never cut.
  static QList<core::MediaEditOperationBody> mediaEditOperations(
      const std::optional<core::TranscriptResult>& transcript, const DraftSnapshot& snapshot,
      const std::set<qint64>& protectedSegmentIDs = {});
  // A stable text of the list: equal for lists that differ only in order.
  static QString operationsKey(const QList<core::MediaEditOperationBody>& operations);
  static core::MediaEditOperationBody mergedOperation(const core::MediaEditOperationBody& first,
                                                      const core::MediaEditOperationBody& second);
  static QList<core::MediaEditOperationBody> mergingOverlappingRemovals(
      const QList<core::MediaEditOperationBody>& sorted);

  static UnitMap unitsBySegment(const core::TranscriptResult& transcript);
  // The kept and removed runs of the segment's display text; never empty.
  static QList<TextRun> textRuns(const core::TranscriptSegment& segment,
                                 const core::TranscriptResult& transcript, const UnitMap& units,
                                 const DraftSnapshot& snapshot);
  // The kept runs joined and cleaned; possibly empty.
  static QString editedText(const core::TranscriptSegment& segment,
                            const core::TranscriptResult& transcript, const UnitMap& units,
                            const DraftSnapshot& snapshot);
  // The kept segments with their edited texts, or nothing when the draft changes nothing.
  static std::optional<QList<core::TranscriptSegment>> editedSegments(
      const std::optional<core::TranscriptResult>& transcript, const DraftSnapshot& snapshot);
  static std::optional<core::TranscriptResult> editedTranscript(
      const std::optional<core::TranscriptResult>& transcript, const DraftSnapshot& snapshot);

  // The ids of `ids` that begin with "text:" + segment id + ":".
  static TokenIDSet textTokenIDs(const TokenIDSet& ids, qint64 segmentID);
  static QList<TextRun> textRuns(const QString& text, const QList<CharacterRange>& removedRanges);
  // White space before punctuation removed, runs of two or more white-space characters made one
  // space, then trimmed.
  static QString normalizedEditedText(const QString& text);
  static std::optional<QList<core::TranscriptSegment>> editedTimingUnits(
      const core::TranscriptResult& transcript,
      const QList<core::TranscriptSegment>& editedSegments, const UnitMap& units,
      const DraftSnapshot& snapshot);
};

}  // namespace ondara::app
