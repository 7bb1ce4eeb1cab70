#pragma once
// The unsaved edits of the transcript shown in the transcription workspace. One store exists per
// window; the workspace, its rows, the review list and the clip sheet change its fields directly,
// and the draft persistence saves and restores it.

#include <QObject>
#include <optional>

#include "app/transcribe/logic/draft_collections.hpp"
#include "app/transcribe/logic/transcript_draft_export_builder.hpp"
#include "app/transcribe/logic/transcript_timeline_token_builder.hpp"
#include "app/ui_kit/waveform_geometry.hpp"
#include "core/api/textai_records.hpp"

namespace ondara::app {

// How a suggestion shows against the draft.
enum class TranscriptEditSuggestionDisplayState { idle, marked, manualOverride };

// Whether `suggestion` is a silence candidate (kind "silence").
bool isSilenceSuggestion(const core::TranscriptEditSuggestion& suggestion);

// What a suggestion operation asks the timeline to show: rows to highlight, the suggestion to
// select and whether to scroll to the highlight.
struct TimelineFocus {
  std::set<qint64> highlightedIDs;
  std::optional<QString> selectedSuggestionID;
  bool scrollsToHighlight = true;
  bool operator==(const TimelineFocus&) const = default;
};

class TranscribeWorkspaceDraftStore final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The thirteen observable fields. Each setter assigns the whole value and sends `changed()`
  // once.
  const RowDraftMap& timelineDrafts() const { return timelineDrafts_; }
  void setTimelineDrafts(RowDraftMap value) { assign(timelineDrafts_, std::move(value)); }
  const RemovalSpanMap& timelineRemovalSpans() const { return timelineRemovalSpans_; }
  void setTimelineRemovalSpans(RemovalSpanMap value) {
    assign(timelineRemovalSpans_, std::move(value));
  }
  const IDSet& mediaRemovalUnitIDs() const { return mediaRemovalUnitIDs_; }
  void setMediaRemovalUnitIDs(IDSet value) { assign(mediaRemovalUnitIDs_, std::move(value)); }
  // One unit marked or unmarked in place; `changed()` is sent once, as for the setter.
  void markMediaRemovalUnit(qint64 unitID, bool marked) {
    if (marked) {
      mediaRemovalUnitIDs_.insert(unitID);
    } else {
      mediaRemovalUnitIDs_.erase(unitID);
    }
    Q_EMIT changed();
  }
  const TimedOperationMap& timedRemovalOperations() const { return timedRemovalOperations_; }
  void setTimedRemovalOperations(TimedOperationMap value) {
    assign(timedRemovalOperations_, std::move(value));
  }
  const std::optional<SecondsRange>& selectedSilencePreviewRange() const {
    return selectedSilencePreviewRange_;
  }
  void setSelectedSilencePreviewRange(std::optional<SecondsRange> value) {
    assign(selectedSilencePreviewRange_, std::move(value));
  }
  const TokenIDSet& textRemovalTokenIDs() const { return textRemovalTokenIDs_; }
  void setTextRemovalTokenIDs(TokenIDSet value) { assign(textRemovalTokenIDs_, std::move(value)); }
  const TokenIDSet& textRemovalTokenExclusionIDs() const { return textRemovalTokenExclusionIDs_; }
  void setTextRemovalTokenExclusionIDs(TokenIDSet value) {
    assign(textRemovalTokenExclusionIDs_, std::move(value));
  }
  const SuggestionUnitMap& suggestionMediaRemovalUnitIDs() const {
    return suggestionMediaRemovalUnitIDs_;
  }
  void setSuggestionMediaRemovalUnitIDs(SuggestionUnitMap value) {
    assign(suggestionMediaRemovalUnitIDs_, std::move(value));
  }
  const SuggestionKeyMap& suggestionDeletionCandidateKeys() const {
    return suggestionDeletionCandidateKeys_;
  }
  void setSuggestionDeletionCandidateKeys(SuggestionKeyMap value) {
    assign(suggestionDeletionCandidateKeys_, std::move(value));
  }
  const IDSet& manuallyEditedSegmentIDs() const { return manuallyEditedSegmentIDs_; }
  void setManuallyEditedSegmentIDs(IDSet value) {
    assign(manuallyEditedSegmentIDs_, std::move(value));
  }
  const IDSet& manualTextRewriteSegmentIDs() const { return manualTextRewriteSegmentIDs_; }
  void setManualTextRewriteSegmentIDs(IDSet value) {
    assign(manualTextRewriteSegmentIDs_, std::move(value));
  }
  const RowSuggestionMap& rowRemovalSuggestionIDs() const { return rowRemovalSuggestionIDs_; }
  void setRowRemovalSuggestionIDs(RowSuggestionMap value) {
    assign(rowRemovalSuggestionIDs_, std::move(value));
  }
  const ClipDraftMap& clipModificationDrafts() const { return clipModificationDrafts_; }
  void setClipModificationDrafts(ClipDraftMap value) {
    assign(clipModificationDrafts_, std::move(value));
  }

  // Plain fields: changing them notifies nobody.
  // The key of the transcript the draft belongs to.
  std::optional<QString> transcriptKey;
  // True only while applyPersistedPayload runs.
  bool isApplyingPersistedDraft = false;
  // Each row's timed tokens, keyed by transcript key + "#seg" + segment id.
  std::map<QString, QList<TranscriptTimelineToken>> timelineUnitTokensCache;

  // Empties the thirteen observable fields in declaration order (thirteen notifications), then
  // the transcript key and the token cache. Leaves isApplyingPersistedDraft alone.
  void reset();
  // The eleven saved collections, copied unchanged.
  core::TranscriptEditDraftPayload persistedPayload() const;
  // Merges a restored payload: rows keep the store's text unless the payload rewrote them by
  // hand, rows and spans of segments the store has no row for are dropped, the other nine
  // collections are taken as they are.
  void applyPersistedPayload(const core::TranscriptEditDraftPayload& payload);
  TranscriptDraftExportBuilder::DraftSnapshot draftSnapshot() const;

  // Suggestions against the draft. Every removal a suggestion makes is recorded under its id.
  // The segments overlapping [start, end] (strictly) with `fallback` added; with none and
  // `includeNeighbours`, the segment ending last before the window and the one starting first
  // after it; `fallback` without a transcript.
  static std::set<qint64> unitIDs(const std::set<qint64>& fallback,
                                  const std::optional<core::TranscriptResult>& transcript,
                                  bool includeNeighbours, double start, double end);
  // The rows a suggestion covers.
  static std::set<qint64> unitIDs(const core::TranscriptEditSuggestion& suggestion,
                                  const std::optional<core::TranscriptResult>& transcript);
  // Adopts a suggestion with its own window when it is neither overridden, ambiguous nor
  // without candidate spans; otherwise only focuses it.
  TimelineFocus applySuggestion(const core::TranscriptEditSuggestion& suggestion,
                                const std::optional<core::TranscriptResult>& transcript);
  // Takes back what the suggestion made, then records its removal for the chosen span or the
  // candidate spans (none: the suggestion's own window).
  TimelineFocus adoptSuggestion(const core::TranscriptEditSuggestion& suggestion,
                                const std::optional<core::TranscriptEditCandidateSpan>& span,
                                const QList<core::TranscriptEditCandidateSpan>& spans,
                                const std::optional<core::TranscriptResult>& transcript);
  // Takes back every trace of the suggestion and clears the removed flag of its rows.
  TimelineFocus clearSuggestion(const core::TranscriptEditSuggestion& suggestion,
                                const std::optional<core::TranscriptResult>& transcript);
  // Marks rows as edited by hand; their suggestion removals become the user's own
  // (`keepRemovals`) or are dropped, and rows removed by suggestions come back except
  // `keepRemovedRow`.
  void beginManualEdit(const std::optional<core::TranscriptResult>& transcript,
                       std::optional<qint64> keepRemovedRow,
                       const std::optional<std::set<qint64>>& rows,
                       std::optional<qint64> editingRow, bool keepRemovals);
  // Forgets which suggestion made which removal; every removal stays.
  void detachAllSuggestionRemovals();
  // start "%.3f" : end "%.3f" : deleteText : text, e.g. "1.500:2.250:um:um so". Saved drafts
  // carry keys of this form (suggestionDeletionCandidateKeys). Keep it in step with
  // appliedDeletionCandidate and isDeletionCandidateApplied.
  static QString deletionCandidateKey(const core::TranscriptEditDeletionCandidate& candidate);
  // Adopts a chosen deletion candidate and records its key; a candidate without spans becomes one
  // span of its window that removes its deleteText (not its whole text).
  TimelineFocus adoptDeletionCandidate(const core::TranscriptEditSuggestion& suggestion,
                                       const core::TranscriptEditDeletionCandidate& candidate,
                                       const std::optional<core::TranscriptResult>& transcript);

  bool isSuggestionApplied(const core::TranscriptEditSuggestion& suggestion,
                           const std::optional<core::TranscriptResult>& transcript) const;
  TranscriptEditSuggestionDisplayState displayState(
      const core::TranscriptEditSuggestion& suggestion,
      const std::optional<core::TranscriptResult>& transcript) const;
  std::optional<core::TranscriptEditDeletionCandidate> appliedDeletionCandidate(
      const core::TranscriptEditSuggestion& suggestion,
      const std::optional<core::TranscriptResult>& transcript) const;
  bool isDeletionCandidateApplied(const core::TranscriptEditDeletionCandidate& candidate,
                                  const core::TranscriptEditSuggestion& suggestion) const;

  // Segment tokens and precision marks.
  // The segment's tokens, from the cache when it holds them (filling it otherwise).
  QList<TranscriptTimelineToken> timelineTokens(
      const core::TranscriptSegment& segment,
      const std::optional<core::TranscriptResult>& transcript);
  static std::set<qint64> timedUnitIDs(qint64 segmentID,
                                       const std::optional<core::TranscriptResult>& transcript);
  TokenIDSet textOnlyTokenIDs(qint64 segmentID,
                              const std::optional<core::TranscriptResult>& transcript);
  // Removes the row's spans, unit and token marks and its suggestion bookkeeping. Sends
  // `changed()` once for each of the five row fields, once for each suggestion's unit set and
  // once for each candidate key dropped.
  void clearPrecisionMarks(qint64 segmentID,
                           const std::optional<core::TranscriptResult>& transcript);

 Q_SIGNALS:
  // Sent once for every assignment to an observable field.
  void changed();

 private:
  template <typename T>
  void assign(T& field, T value) {
    field = std::move(value);
    Q_EMIT changed();
  }

  bool isOverridden(const core::TranscriptEditSuggestion& suggestion,
                    const std::set<qint64>& coveredRows) const;
  // Releases the suggestion's units, removes its spans and its timed cut.
  void takeBackSuggestion(const QString& suggestionID);
  void releaseSuggestionUnitRemovals(const QString& suggestionID);
  void removeSuggestionSpans(const QString& suggestionID);
  void detachSuggestionRemovals(const std::set<qint64>& rows,
                                const std::optional<core::TranscriptResult>& transcript);
  void dropSuggestionUnitRemovals(const std::set<qint64>& rows,
                                  const std::optional<core::TranscriptResult>& transcript);
  bool isRemovalSpanPresent(const TranscriptTimelineRemovalSpan& span,
                            const std::optional<core::TranscriptResult>& transcript) const;
  bool hasRemovalSpan(const core::TranscriptEditCandidateSpan& span, const QString& suggestionID,
                      const QString& alternativeText) const;

  RowDraftMap timelineDrafts_;
  RemovalSpanMap timelineRemovalSpans_;
  IDSet mediaRemovalUnitIDs_;
  TimedOperationMap timedRemovalOperations_;
  std::optional<SecondsRange> selectedSilencePreviewRange_;
  TokenIDSet textRemovalTokenIDs_;
  TokenIDSet textRemovalTokenExclusionIDs_;
  SuggestionUnitMap suggestionMediaRemovalUnitIDs_;
  SuggestionKeyMap suggestionDeletionCandidateKeys_;
  IDSet manuallyEditedSegmentIDs_;
  IDSet manualTextRewriteSegmentIDs_;
  RowSuggestionMap rowRemovalSuggestionIDs_;
  ClipDraftMap clipModificationDrafts_;
};

}  // namespace ondara::app
