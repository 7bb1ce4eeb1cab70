#pragma once
// The pending clip modification of one timeline row and the row state it replaced.

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <set>

#include "app/transcribe/logic/transcript_draft_records.hpp"
#include "core/api/artifacts.hpp"

namespace ondara::app {

enum class TranscriptClipModificationMode { text, regenerate, rerecord };

// "text", "regenerate" or "rerecord".
QString rawValue(TranscriptClipModificationMode mode);
// Exact, case-sensitive; any other text gives no mode.
std::optional<TranscriptClipModificationMode> transcriptClipModificationMode(const QString& raw);

// One row's slice of the draft, taken when a clip modification switches the row into text mode,
// so that leaving text mode puts the row back exactly.
struct TranscriptClipTextModeRestoreState {
  std::optional<TranscriptTimelineRowDraft> rowDraft;
  QList<TranscriptTimelineRemovalSpan> removalSpans;
  std::set<qint64> mediaRemovalUnitIDs;
  std::set<QString> textRemovalTokenIDs;
  std::set<QString> textRemovalTokenExclusionIDs;
  std::set<QString> rowRemovalSuggestionIDs;
  bool wasManuallyEdited = false;
  bool hadManualTextRewrite = false;

  bool operator==(const TranscriptClipTextModeRestoreState&) const = default;
};

struct TranscriptClipModificationDraft {
  TranscriptClipModificationMode mode = TranscriptClipModificationMode::text;
  // The clip recorded in re-record mode and its length in seconds.
  std::optional<QUrl> recordedAudioURL;
  std::optional<double> recordedDuration;
  // The replacement media of the last preview and the key it was made under.
  std::optional<core::ArtifactSnapshot> replacementArtifact;
  std::optional<QString> previewCacheKey;
  std::optional<TranscriptClipTextModeRestoreState> textModeRestoreState;

  bool operator==(const TranscriptClipModificationDraft&) const = default;
};

}  // namespace ondara::app
