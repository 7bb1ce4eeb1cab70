#pragma once
// The clip modification of one timeline row without widgets: how the sheet opens from a row,
// the row's own preview and text binding, and the sheet's rules (remaining and target text,
// offered modes, apply, restore and the default cut, recording and preview).

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "app/transcribe/logic/timeline_model.hpp"
#include "core/api/media_edit_operation.hpp"
#include "core/api/media_edits.hpp"

namespace ondara::app {

// The key a clip repair preview is cached under: "segment=ID|mode=MODE|TEXT|PATH", the parts
// joined as they are (a part may itself hold a "|").
QString clipPreviewCacheKey(qint64 segmentID, TranscriptClipModificationMode mode,
                            const QString& text, const std::optional<QUrl>& recording);

// What a clip repair preview asks of the view model.
struct ClipRepairRequest {
  double windowStart = 0;
  double windowEnd = 0;
  QString targetText;
  std::optional<double> referenceStart;
  std::optional<double> referenceEnd;
  std::optional<core::MediaEditSourceBody> replacementMedia;
  core::TranscriptSegment previewSegment;
  QString cacheKey;
  bool operator==(const ClipRepairRequest&) const = default;
};

// The first ten seconds of the source as the synthesis reference, in regenerate mode and when
// that is longer than a quarter second.
std::optional<std::pair<double, double>> clipReferenceWindow(TranscriptClipModificationMode mode,
                                                             double sourceDuration);
// The recording as replacement media ("audio/wav" at its path).
std::optional<core::MediaEditSourceBody> clipReplacementMedia(const std::optional<QUrl>& recording);

// Where the sheet is shown and in which mode.
struct ClipSheetPresentation {
  std::optional<qint64> presentedSegmentID;
  TranscriptClipModificationMode mode = TranscriptClipModificationMode::regenerate;
  bool operator==(const ClipSheetPresentation&) const = default;
};

// The row side: opening the sheet, the row's preview of its clip draft, its text binding.
class ClipModificationRows {
 public:
  ClipModificationRows(TimelineModel& timeline, TranscribeWorkspaceDraftStore& store,
                       TimelineViewState& view, const core::SidecarDisplayState& state);

  // Text for a hand-rewritten row, else the row's draft mode, else regenerate; resets the view.
  void openClipModification(const core::TranscriptSegment& segment,
                            ClipSheetPresentation& presentation);
  // The repair the row's preview runs; none without a transcript, for a text draft or an empty
  // edited text.
  std::optional<ClipRepairRequest> previewRequest(
      const core::TranscriptSegment& segment, const TranscriptClipModificationDraft& draft) const;
  // Stores `draft` (as captured at the click) with the preview's media and key.
  void adoptPreview(const core::TranscriptSegment& segment,
                    const TranscriptClipModificationDraft& draft, const ClipRepairRequest& request,
                    const std::optional<core::TranscriptClipReplacementPreview>& preview);
  // The row's pending text, else its draft text, else the segment's text. Rows change text only
  // through the sheet's text mode: writing keeps the text pending and edits nothing else.
  QString rowText(const core::TranscriptSegment& segment) const;
  void setRowText(const core::TranscriptSegment& segment, const QString& text);

 private:
  TimelineModel& timeline_;
  TranscribeWorkspaceDraftStore& store_;
  TimelineViewState& view_;
  const core::SidecarDisplayState& state_;
};

// What the sheet asks of the view model.
struct ClipSheetActions {
  std::function<void(const std::optional<QUrl>&)> deleteTemporaryRecording;
  std::function<void()> cancelRecordingIfNeeded;
};

// The sheet of one segment: its view state and every rule it follows.
class ClipModificationSheetModel {
 public:
  ClipModificationSheetModel(TimelineModel& timeline, TranscribeWorkspaceDraftStore& store,
                             const core::SidecarDisplayState& state,
                             core::TranscriptSegment segment,
                             TranscriptClipModificationMode initialMode,
                             ClipSheetActions actions = {});

  // The view state, seeded from the row's draft.
  TranscriptClipModificationMode selectedMode;
  QString textDraft;
  std::optional<QUrl> recordedAudioURL;
  std::optional<double> recordedDuration;
  std::optional<core::ArtifactSnapshot> previewReplacementArtifact;
  std::optional<QString> previewCacheKey;
  bool showingTextApplyConfirmation = false;

  const core::TranscriptSegment& segment() const { return segment_; }
  // False once the transcript no longer has the segment: the sheet then shows nothing.
  bool isSegmentPresent() const;

  QString remainingSegmentText() const;
  QString targetText() const;
  bool hasRemovalMarks() const;
  bool hasRowEditsToDiscard() const;
  bool hasAppliedDraft() const;
  bool hasTextModeRestoreState() const;
  bool isCurrentModeApplied() const;
  bool canPreview() const;
  bool canApply() const;
  QList<TranscriptClipModificationMode> offeredModes() const;

  void normalizeSelectedMode();
  void selectMode(TranscriptClipModificationMode mode);
  // True when the sheet closes (every mode but text, which asks for confirmation first).
  bool applyTapped();
  // Always closes the sheet.
  void confirmTextApply();
  void applyModification();
  void restoreOriginalState();
  void removeClipDraft();

  // Recording.
  // The segment's length, at least 0.1 s: the target of a new recording.
  double segmentLength() const;
  double recordingElapsed(const QDateTime& now) const;
  double recordingTarget() const;
  double recordingRemaining(const QDateTime& now) const;
  // A clip stopped by hand or published by the automatic stop.
  void adoptRecording(const std::optional<std::pair<QUrl, double>>& clip);
  void adoptLastRecording(const std::optional<QUrl>& url);
  void deleteRecordedClip(const QUrl& url);
  // The sheet goes away: this segment's running recording is cancelled, and every clip the
  // sheet made that no draft uses is deleted (a cancelled recording's clip included).
  void handleDisappear();

  // Preview.
  std::optional<ClipRepairRequest> previewRequest() const;
  void adoptPreview(const ClipRepairRequest& request,
                    const std::optional<core::TranscriptClipReplacementPreview>& preview);

 private:
  const std::optional<TranscriptClipModificationDraft> draft() const;
  std::set<qint64> rowUnits() const;
  bool rowTokenIDsIn(const TokenIDSet& ids) const;
  TranscriptClipTextModeRestoreState captureTextModeRestoreState() const;
  void clearRowRemovalMarks();
  void storeDraft(TranscriptClipModificationDraft draft);

  TimelineModel& timeline_;
  TranscribeWorkspaceDraftStore& store_;
  const core::SidecarDisplayState& state_;
  core::TranscriptSegment segment_;
  ClipSheetActions actions_;
};

}  // namespace ondara::app
