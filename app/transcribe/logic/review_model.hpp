#pragma once
// The review panel of the transcription workspace without widgets: the transcript both analyses
// receive and what a changed answer resets, the silence parameters, the suggestion rows with
// their context texts and callbacks, the bulk actions and where a row strikes its context.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>

#include "app/transcribe/logic/character_range.hpp"
#include "app/transcribe/logic/timeline_model.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {

// The context text of a text suggestion: its segments' trimmed texts joined, with where each
// segment and each of its timing units lies. Offsets count characters (grapheme clusters).
struct TranscriptSuggestionContextPreview {
  struct Segment {
    struct UnitPlacement {
      qint64 unitID = 0;
      // Within the segment's own text.
      qint64 lowerOffset = 0;
      qint64 upperOffset = 0;
      bool operator==(const UnitPlacement&) const = default;
    };
    qint64 id = 0;
    QString text;
    double start = 0;
    double end = 0;
    // Within the preview text.
    qint64 lowerOffset = 0;
    qint64 upperOffset = 0;
    QList<UnitPlacement> unitPlacements;
    bool operator==(const Segment&) const = default;
  };
  QString text;
  QList<Segment> segments;
  bool operator==(const TranscriptSuggestionContextPreview&) const = default;
};

// The values one suggestion card shows; cards with equal values are not redrawn.
struct SuggestionRowValue {
  core::TranscriptEditSuggestion suggestion;
  std::optional<TranscriptSuggestionContextPreview> sourceContextPreview;
  std::optional<QStringList> silenceContextSegments;
  QStringList manualContextDeleteTexts;
  QString localizedKindLabel;
  TranscriptEditSuggestionDisplayState displayState = TranscriptEditSuggestionDisplayState::idle;
  std::optional<core::TranscriptEditDeletionCandidate> appliedDeletionCandidate;
  bool isSelected = false;
  // Only silences play their surrounding context.
  bool hasContextPreview = false;
  bool isDisabled = false;
  double opacity = 1.0;
  bool operator==(const SuggestionRowValue&) const = default;
};

// The three silence detection values as the analysis receives them.
struct SilenceParameters {
  double thresholdDB = -42.0;
  qint64 minimumDurationMilliseconds = 2000;
  qint64 paddingMilliseconds = 200;
  bool operator==(const SilenceParameters&) const = default;
};

// Colours of a bulk button's capsule.
struct ReviewCapsuleColors {
  QColor foreground;
  QColor fill;
  QColor stroke;
  bool operator==(const ReviewCapsuleColors&) const = default;
};

// Silence parameters, stored in the user defaults.
namespace silence_parameters {
const QList<qint64>& minimumSilenceOptions();
const QList<qint64>& silenceThresholdOptions();
const QList<qint64>& silenceKeepContextOptions();
// The values stored now; a threshold that is not finite reads as -42.
SilenceParameters stored(const core::UserDefaults& defaults);
// The whole-number threshold shown: truncated toward zero; -42 for a value that is not finite
// or outside the range of a whole number.
qint64 thresholdSelection(double storedThreshold);
void setThresholdSelection(core::UserDefaults& defaults, qint64 value);
void setMinimumDuration(core::UserDefaults& defaults, qint64 value);
void setPadding(core::UserDefaults& defaults, qint64 value);
// "2000 ms", "-42 dB", "200 ms".
QString minimumDurationText(const SilenceParameters& parameters);
QString thresholdText(const SilenceParameters& parameters);
QString paddingText(const SilenceParameters& parameters);
}  // namespace silence_parameters

class ReviewModel {
 public:
  ReviewModel(TimelineModel& timeline, TranscribeWorkspaceDraftStore& store,
              TimelineViewState& view, const core::SidecarDisplayState& state,
              TimelineActions actions = {});

  // Analyses.
  // Trimmed segment texts, blank ones left out, joined with single spaces.
  static QString joinedSegmentText(const QList<core::TranscriptSegment>& segments);
  // The transcript with the draft's edits applied; none without a transcript or when the draft
  // changes nothing.
  std::optional<core::TranscriptResult> analysisTranscript() const;
  // After the text analysis: a changed answer detaches every adopted removal and clears the
  // selection.
  void finishEditAnalysis(const std::optional<core::TranscriptEditSuggestionResponse>& previous);
  // After the silence detection: a changed answer keeps the user's silence cuts under their own
  // range keys (so no new silence inherits them) and clears the selection.
  void finishSilenceAnalysis(const std::optional<core::TranscriptEditSuggestionResponse>& previous);
  // "manual:" + start "%.3f" + ":" + end "%.3f".
  static QString manualCutKey(double start, double end);

  // The list and its bulk actions.
  bool isUnitsLocked() const;
  bool isBlockedByManualEdits(const core::TranscriptEditSuggestion& suggestion) const;
  bool allSuggestionsApplied(const QList<core::TranscriptEditSuggestion>& suggestions) const;
  bool hasClearableSuggestions(const QList<core::TranscriptEditSuggestion>& suggestions) const;
  bool isAdoptAllEnabled(const QList<core::TranscriptEditSuggestion>& suggestions) const;
  bool isClearAllEnabled(const QList<core::TranscriptEditSuggestion>& suggestions) const;
  void adoptAllSuggestions(const QList<core::TranscriptEditSuggestion>& suggestions);
  void clearAllAppliedSuggestions(const QList<core::TranscriptEditSuggestion>& suggestions);
  static ReviewCapsuleColors reviewActionCapsuleColors(bool isClearAction, bool isDark);

  // Rows.
  SuggestionRowValue suggestionRow(const core::TranscriptEditSuggestion& suggestion) const;
  std::optional<TranscriptSuggestionContextPreview> sourceContextPreview(
      const core::TranscriptEditSuggestion& suggestion) const;
  // " " between two words; "" next to white space, CJK, punctuation, symbols or any other
  // non-alphanumeric character, and when either side is empty.
  static QString contextJoinSeparator(const QString& textSoFar, const QString& nextText);
  std::optional<QStringList> silenceContextSegments(
      const core::TranscriptEditSuggestion& suggestion) const;
  QStringList manualContextDeleteTexts(const core::TranscriptEditSuggestion& suggestion) const;
  QStringList removedTextRuns(const core::TranscriptSegment& segment) const;
  std::optional<core::TranscriptSegment> silenceContextClipSegment(
      const core::TranscriptEditSuggestion& suggestion) const;
  static std::optional<core::TranscriptSegment> mergedContextSegment(
      const QList<core::TranscriptSegment>& segments,
      const core::TranscriptEditSuggestion& suggestion);
  // The suggestion's own stretch as a playable segment (id -1 without segment ids).
  static core::TranscriptSegment suggestionPreviewSegment(
      const core::TranscriptEditSuggestion& suggestion);

  // Row callbacks; all but the two play callbacks do nothing under the units lock.
  void toggleSuggestionSelection(const core::TranscriptEditSuggestion& suggestion);
  void playSuggestionPreview(const core::TranscriptEditSuggestion& suggestion);
  void playSuggestionContextClip(const core::TranscriptEditSuggestion& suggestion);
  void markSuggestionFromReview(const core::TranscriptEditSuggestion& suggestion);
  void applySuggestionCandidateFromReview(const core::TranscriptEditSuggestion& suggestion,
                                          const core::TranscriptEditCandidateSpan& span);
  void applySuggestionDeletionCandidateFromReview(
      const core::TranscriptEditSuggestion& suggestion,
      const core::TranscriptEditDeletionCandidate& candidate);
  void clearSuggestionFromReview(const core::TranscriptEditSuggestion& suggestion);

 private:
  const std::optional<core::TranscriptResult>& transcript() const { return state_.lastTranscript; }
  bool isClearable(const core::TranscriptEditSuggestion& suggestion) const;

  TimelineModel& timeline_;
  TranscribeWorkspaceDraftStore& store_;
  TimelineViewState& view_;
  const core::SidecarDisplayState& state_;
  TimelineActions actions_;
};

// Where a suggestion card strikes its context: pure functions of the card's values.
namespace suggestion_highlight {
// A struck stretch of a text, as UTF-16 positions on character boundaries.
using Range = CharacterRange;

QList<core::TranscriptEditDeletionCandidate> visibleDeletionCandidates(
    const SuggestionRowValue& row);
std::optional<core::TranscriptEditDeletionCandidate> defaultDeletionCandidate(
    const SuggestionRowValue& row);
std::optional<core::TranscriptEditDeletionCandidate> shownDeletionCandidate(
    const SuggestionRowValue& row);
// Trimmed, blank and repeated entries left out, first occurrences kept in order.
QStringList cleanedHighlightTexts(const QStringList& texts);
QStringList highlightTexts(const SuggestionRowValue& row);
QList<core::TranscriptEditCandidateSpan> highlightSpans(const SuggestionRowValue& row);
// The spans placed by timing units inside the preview's segments, merged.
QList<Range> timedHighlightRanges(const SuggestionRowValue& row,
                                  const TranscriptSuggestionContextPreview& preview);
// The texts found in `text`: first with the suggestion's context anchors, then anywhere free.
QList<Range> textHighlightRanges(const SuggestionRowValue& row, const QString& text,
                                 const QStringList& texts);
// The ranges struck in the preview: manual texts under an override, else the timed ranges,
// else the highlight texts.
QList<Range> highlightedContextRanges(const SuggestionRowValue& row,
                                      const TranscriptSuggestionContextPreview& preview);
// "N ms silence" as the "suggestion.format.silence_ms" label, anything else looked up.
QString silenceLabel(const QString& text);
}  // namespace suggestion_highlight

}  // namespace ondara::app
