#pragma once
// The timeline of the transcription workspace without widgets: which items it lists, what each
// row shows, what the row, silence and suggestion actions change in the draft store and the
// screen's timeline state, and where the list scrolls.

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <variant>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/logic/transcript_text_run.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::app {

// The timeline's effective mode names: the unit view, and the segment view otherwise.
inline const QString kTimelineSegmentMode = QStringLiteral("segment");
inline const QString kTimelineUnitMode = QStringLiteral("unit");

// The row last seen at the top of the list.
struct TimelineVisibleAnchor {
  QString mode;
  qint64 rowID = 0;
  double start = 0;
  double end = 0;
  bool operator==(const TimelineVisibleAnchor&) const = default;
};

// The screen's own timeline state.
struct TimelineViewState {
  std::map<qint64, QString> pendingTimelineTextDrafts;
  std::set<qint64> highlightedTimelineSegmentIDs;
  std::optional<qint64> editingTimelineSegmentID;
  std::optional<QString> selectedSuggestionID;
  std::optional<TimelineVisibleAnchor> timelineVisibleAnchor;
  std::optional<QString> pendingTimelineModeSwitchScrollID;
  QString selectedMediaPreviewID = QStringLiteral("source");
  QString timelineViewMode = QStringLiteral("segment");
  bool showsEstimatedTimingOnly = false;
  bool shouldScrollToTimelineHighlight = false;
};

// A segment (or, in the unit view, a timing unit) or a silence suggestion of the list.
struct TimelineDisplayItem {
  std::variant<core::TranscriptSegment, core::TranscriptEditSuggestion> value;

  bool isSilence() const { return value.index() == 1; }
  const core::TranscriptSegment& segment() const { return std::get<0>(value); }
  const core::TranscriptEditSuggestion& suggestion() const { return std::get<1>(value); }
  // "segment:" + id or "silence:" + suggestion id.
  QString id() const;
  bool operator==(const TimelineDisplayItem&) const = default;
};

// What the row's preview action plays.
enum class TimelineRowPreview { none, clipModification, rowCut };

// Everything a segment or unit row shows; rows whose values are equal are not redrawn.
struct TimelineRowValue {
  core::TranscriptSegment segment;
  QString text;
  QList<TranscriptTextRun> textRuns;
  QList<TranscriptTimelineToken> unitTokens;
  std::set<qint64> selectedUnitIDs;
  std::set<QString> selectedTextTokenIDs;
  bool isRemoved = false;
  bool hasPrecisionMarks = false;
  bool showsClearAction = false;
  QList<TranscriptTimelineRemovalSpan> removalSpans;
  bool isHighlighted = false;
  bool isEditing = false;
  bool areMutationsDisabled = false;
  bool showsMutationActions = true;
  TimelineRowPreview preview = TimelineRowPreview::none;
  std::optional<QString> modificationStatusTitle;
  // The segment the row's token actions work on.
  qint64 tokenSegmentID = 0;
  std::optional<TranscriptClipModificationDraft> clipDraft;
  QString scrollID;

  bool operator==(const TimelineRowValue&) const = default;
};

struct TimelineSilenceRowValue {
  core::TranscriptEditSuggestion suggestion;
  TranscriptEditSuggestionDisplayState displayState = TranscriptEditSuggestionDisplayState::idle;
  bool isSelected = false;
  QString scrollID;
  bool operator==(const TimelineSilenceRowValue&) const = default;
};

// Where the list scrolls and how.
struct TimelineScrollTarget {
  enum class Anchor { top, centre };
  QString id;
  Anchor anchor = Anchor::top;
  bool animated = false;
  bool operator==(const TimelineScrollTarget&) const = default;
};

// One media preview tab.
struct TranscribeMediaPreviewItem {
  QString id;
  QString title;
  QString subtitle;
  QUrl url;
  bool showsInSwitcher = true;
  bool operator==(const TranscribeMediaPreviewItem&) const = default;
};

// What the timeline asks of the view model and the draft persistence.
struct TimelineActions {
  std::function<void()> flushPendingSave;
  std::function<void(std::optional<QString> jobID, std::optional<QString> transcriptKey,
                     bool restoresDraft)>
      syncActiveTranscript;
  std::function<void()> restoreSourcePlaybackPreview;
  std::function<void(const QUrl&)> deleteClipRecording;
  std::function<void(const core::TranscriptSegment&)> playSegment;
  std::function<void(const core::TranscriptSegment&, const QString& title)> playPreviewSegment;
  std::function<void(const core::TranscriptSegment&, const QList<core::MediaEditOperationBody>&)>
      playCutPreview;
  // Preview playback of the "source" tab: item id, start, end, expected source path.
  std::function<void(const QString&, double, double, std::optional<QString>)>
      requestMediaPreviewPlayback;
};

// The timing units by origin: model timing, estimated timing ("estimated" or "mixed"), and
// the rest.
struct TimingOriginCounts {
  int model = 0;
  int estimated = 0;
  int other = 0;
  bool operator==(const TimingOriginCounts&) const = default;
};
TimingOriginCounts timingOriginCounts(const QList<core::TranscriptSegment>& units);

class TimelineModel {
 public:
  TimelineModel(TranscribeWorkspaceDraftStore& store, TimelineViewState& view,
                const core::SidecarDisplayState& state, TimelineActions actions = {});

  // Identity of a transcript: request id, artifact id (each when present), source path, model id
  // and granularity, joined with "|".
  static QString transcriptKey(const core::TranscriptResult& transcript);
  std::optional<QString> currentTranscriptKey() const;
  // Binds the draft to the transcript shown: keeps and prunes it for the same key, starts afresh
  // (and asks for the saved draft) for a new one.
  void syncWorkspaceWithCurrentTranscript();
  void updateSilencePreviewForSelectedSuggestion();
  // Every change of the selected suggestion goes through here: a change updates the silence
  // preview range (set for a silence, cleared otherwise).
  void setSelectedSuggestionID(std::optional<QString> id);
  bool hasPendingDraftRemovals() const;

  const core::SidecarDisplayState& displayState() const { return state_; }
  const std::set<qint64>& highlightedTimelineSegmentIDs() const {
    return view_.highlightedTimelineSegmentIDs;
  }

  // Card sections.
  // The counts of the transcript's timing units (all zero without units).
  TimingOriginCounts transcriptTimingOriginCounts() const;
  // The unit view with at least one manually rewritten row.
  bool showsUnitViewNote() const;
  bool showsEstimatedTimingOnly() const { return view_.showsEstimatedTimingOnly; }
  void setShowsEstimatedTimingOnly(bool only);
  void resetEstimatedTimingFilter() { setShowsEstimatedTimingOnly(false); }

  // Items.
  bool hasTranscriptTimingUnits() const;
  QString effectiveMode() const;
  QList<core::TranscriptSegment> timelineRowSegments() const;
  QList<core::TranscriptEditSuggestion> timelineSilenceSuggestions() const;
  QList<core::TranscriptEditSuggestion> allTimelineSuggestions() const;
  QList<TimelineDisplayItem> timelineDisplayItems() const;

  // Rows.
  TimelineRowValue segmentRow(const core::TranscriptSegment& item) const;
  TimelineSilenceRowValue silenceRow(const core::TranscriptEditSuggestion& suggestion) const;
  std::optional<qint64> parentSegmentID(const core::TranscriptSegment& unit) const;
  QList<TranscriptTextRun> timelineTextRuns(const core::TranscriptSegment& segment) const;
  static QList<TranscriptTextRun> rowTextRuns(
      qint64 segmentID, const QString& text,
      const QList<TranscriptTimelineRemovalSpan>& removalSpans);
  std::set<QString> removedTextTokenIDs(const core::TranscriptSegment& segment) const;
  // The token of the row's text at a text position (the unit itself in the unit view).
  std::optional<QString> timelineTokenAt(const core::TranscriptSegment& item,
                                         qsizetype position) const;

  // Row edits.
  bool rowHasPrecisionMarks(qint64 segmentID) const;
  bool rowHasRemainingEdits(qint64 segmentID) const;
  void playTimelineRow(const core::TranscriptSegment& segment);
  void selectTimelineRow(const core::TranscriptSegment& segment);
  // A row's line-edit text: its pending text, else its row draft's, else the segment's; writing
  // keeps it pending (nothing reaches the store).
  QString timelineRowText(const core::TranscriptSegment& segment) const;
  void setTimelineRowText(const core::TranscriptSegment& segment, const QString& text);
  void clearTimelineRow(qint64 segmentID,
                        const std::optional<TranscriptClipModificationDraft>& clipDraft);
  void toggleTimelineRowRemoved(qint64 segmentID);
  void toggleTimelineToken(const QString& tokenID, qint64 segmentID);
  void applyTimelineTokenSelection(const std::set<QString>& selected,
                                   const std::set<QString>& deselected, qint64 segmentID);
  void discardClipModificationDraft(qint64 segmentID);
  bool restoreTextModeSnapshot(qint64 segmentID);
  // Puts the row's store entries back as the snapshot holds them; a snapshot without a row draft
  // leaves the row with `segmentText`, not removed.
  void putRowBack(qint64 segmentID, const TranscriptClipTextModeRestoreState& snapshot,
                  const QString& segmentText);
  bool isTimelineTokenMarked(const QString& tokenID) const;
  std::optional<QString> suggestionID(qint64 coveringRow) const;

  // Silences and suggestions.
  void selectSilenceRow(const core::TranscriptEditSuggestion& suggestion);
  std::optional<core::TranscriptSegment> originalContextSegment(
      const core::TranscriptEditSuggestion& suggestion) const;
  void playSilenceOriginal(const core::TranscriptEditSuggestion& suggestion);
  static core::MediaEditOperationBody silenceRemovalOperation(
      const core::TranscriptEditSuggestion& suggestion);
  // The operations a silence's cut preview plays; none when nothing plays.
  std::optional<QList<core::MediaEditOperationBody>> silenceCutPreviewOperations(
      const core::TranscriptEditSuggestion& suggestion) const;
  void previewSilenceCut(const core::TranscriptEditSuggestion& suggestion);
  void previewRowCut(const core::TranscriptSegment& segment);
  void applySuggestionChange(const TimelineFocus& focus);
  void toggleSilenceMarked(const core::TranscriptEditSuggestion& suggestion);
  void clearSuggestionFromReview(const core::TranscriptEditSuggestion& suggestion);
  void adoptSuggestionFromReview(const core::TranscriptEditSuggestion& suggestion);
  void applySuggestionCandidateSpan(const core::TranscriptEditSuggestion& suggestion,
                                    const core::TranscriptEditCandidateSpan& span);
  void applySuggestionDeletionCandidate(const core::TranscriptEditSuggestion& suggestion,
                                        const core::TranscriptEditDeletionCandidate& candidate);
  // The localization key of a suggestion kind's label.
  static QString suggestionKindLabelKey(const QString& kind);

  // Scrolling.
  static QString timelineRowScrollID(qint64 rowID, const QString& mode);
  // The anchor from the rows' tops (relative to the viewport's top edge): the last row at or
  // above the edge, else the first row.
  void updateTimelineVisibleAnchor(const std::map<qint64, double>& rowTops);
  static std::optional<qint64> visibleAnchorRowID(const std::map<qint64, double>& rowTops);
  QString modeSwitchScrollTarget(const QString& mode) const;
  std::optional<TimelineVisibleAnchor> highlightedRowAnchor() const;
  void selectTimelineMode(const QString& mode, bool isAvailable);
  void switchTimelineMode(const QString& mode);
  // The pending scroll after a mode change, taken once.
  std::optional<TimelineScrollTarget> takeModeSwitchScroll();
  bool hasModeSwitchScroll() const { return view_.pendingTimelineModeSwitchScrollID.has_value(); }
  // The scroll to the highlight when the scroll flag is up (it is lowered).
  std::optional<TimelineScrollTarget> takeHighlightScroll();
  std::optional<qint64> timelineRowID(const QString& mode, double start, double end) const;

  // Media preview tabs (video media only).
  QList<TranscribeMediaPreviewItem> mediaPreviewItems() const;
  static bool isVideoMedia(const QUrl& url, const std::optional<QString>& mediaType);
  std::optional<core::SpeechResult> clipResultPreviewMedia() const;

 private:
  const std::optional<core::TranscriptResult>& transcript() const { return state_.lastTranscript; }
  const core::TranscriptSegment* segmentWithID(qint64 id) const;
  void resetViewAfterEdit();
  void forgetManualEditIfUnchanged(qint64 segmentID);
  void detachRowFromSuggestions(qint64 segmentID);
  void markTimelineToken(const QString& tokenID);
  void unmarkTimelineToken(const QString& tokenID);
  bool isTextTokenInsideRemovedSpan(const QString& tokenID) const;
  void recordManualRowEdit(qint64 segmentID);
  void recordManualRowRemoval(qint64 segmentID);
  void highlightRowAfterTokenEdit(qint64 segmentID);

  TranscribeWorkspaceDraftStore& store_;
  TimelineViewState& view_;
  const core::SidecarDisplayState& state_;
  TimelineActions actions_;
};

// The unit id of a "unit:N" token id; none for every other id (text-only tokens).
std::optional<qint64> unitIDOfToken(const QString& tokenID);
// The segment of a "text:SEG:K" token id, or none.
std::optional<qint64> segmentIDOfTextToken(const QString& tokenID);

}  // namespace ondara::app
