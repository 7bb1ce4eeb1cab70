#pragma once
// The transcription screen's own state beside the view model's display state, with its initial
// values, and the silence settings it reads from the user defaults.

#include <QString>
#include <optional>

#include "app/transcribe/logic/timeline_model.hpp"
#include "app/transcribe/logic/transcript_clip_modification_draft.hpp"
#include "app/ui_kit/progress_smoothing.hpp"

namespace ondara::core {
class UserDefaults;
}

namespace ondara::app {

// The fields the timeline shares with the rest of the screen (the row drafts being typed, the
// highlight, the row being edited, the selected suggestion, the anchor, the preview tab, the
// timeline mode and filter) live in `timeline`.
struct TranscribeWorkspaceState {
  bool showingModelChooser = false;
  bool isImportCardHovered = false;
  bool isModelCardHovered = false;
  TimelineViewState timeline;
  bool isTranscriptCollapsed = false;
  double transcriptTimelineCardHeight = 520;
  QString transcriptReviewTab = QStringLiteral("silence");
  bool isTimelineTipHovering = false;
  std::optional<qint64> pendingTimelineEditConfirmationSegmentID;
  bool isTranscriptSearchVisible = false;
  QString transcriptSearchText;
  int transcriptSearchSelectionIndex = 0;
  bool showingClearTranscriptionSourceConfirmation = false;
  bool showingRetranscribeConfirmation = false;
  std::optional<qint64> presentedClipModificationSegmentID;
  TranscriptClipModificationMode clipModificationSheetMode =
      TranscriptClipModificationMode::regenerate;
  ProgressSmoothingState transcriptionProgressSmoothing;
  ProgressSmoothingState transcriptTimingUnitsProgressSmoothing;
  bool transcriptSearchFieldFocused = false;
};

// Fixed widths of the timeline rows, in points.
inline constexpr double timelineIndexColumnWidth = 40;
inline constexpr double timelineRangeColumnWidth = 100;
inline constexpr double timelineActionsColumnWidth = 40;
inline constexpr double timelineColumnSpacing = 8;

// The review panel's silence settings, with their defaults -42.0 dB, 2000 ms and 200 ms.
struct TranscriptSilenceSettings {
  double thresholdDB = -42.0;
  qint64 minimumDurationMilliseconds = 2000;
  qint64 paddingMilliseconds = 200;
};
TranscriptSilenceSettings readTranscriptSilenceSettings(const core::UserDefaults& defaults);

}  // namespace ondara::app
