#pragma once
// The clip-media action of the export bar without widgets: the replace operations of the
// segments modified in regenerate or re-record mode, the key of a whole edit, the replacement
// audio of each segment (recorded, already made, or synthesised on demand), the transcript the
// edited media will have, and what the bar shows and enables.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "core/api/media_edits.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::app {

// How one segment's range of the source is replaced.
struct TranscriptReplacementPlan {
  qint64 segmentID = 0;
  double sourceStart = 0;
  double sourceEnd = 0;
  QString targetText;
  core::MediaEditSourceBody replacementMedia;
  double replacementDuration = 0;
  bool operator==(const TranscriptReplacementPlan&) const = default;
};

// What the clip flow asks of the view model and the file system.
struct ClipMediaOperations {
  std::function<QCoro::Task<std::optional<core::TranscriptClipReplacementPreview>>(
      double windowStart, double windowEnd, QString targetText,
      std::optional<double> referenceStart, std::optional<double> referenceEnd,
      std::optional<core::MediaEditSourceBody> replacementMedia, QString cacheKey)>
      repairBySynthesis;
  std::function<QCoro::Task<std::optional<double>>(QUrl)> audioDuration;
  std::function<QCoro::Task<void>(QList<core::MediaEditOperationBody> operations, QString cacheKey,
                                  core::TranscriptResult expectedTranscript)>
      applyEdits;
  // Whether a replacement file is still there (clean-up may have removed it).
  std::function<bool(const QString& path)> fileExists;
  std::function<QString()> freshIdentifier;
};

namespace clip_plan {

// The plain replace operation of a segment: "replace_ID", kind "replace", its range and text.
core::MediaEditOperationBody replaceOperation(qint64 segmentID, double start, double end,
                                              const QString& text,
                                              const core::MediaEditSourceBody& media);
// Ascending start, ties by ascending end.
void sortOperations(QList<core::MediaEditOperationBody>& operations);
// The segment's edited text, trimmed.
QString targetText(const core::TranscriptSegment& segment, const core::TranscriptResult& transcript,
                   const TranscriptDraftExportBuilder::DraftSnapshot& snapshot);
// The same over the transcript's unit map, made once by a caller that needs several rows.
QString targetText(const core::TranscriptSegment& segment, const core::TranscriptResult& transcript,
                   const TranscriptDraftExportBuilder::UnitMap& units,
                   const TranscriptDraftExportBuilder::DraftSnapshot& snapshot);
// The replacement audio a draft already has: its recording in re-record mode, else its
// replacement artifact while that file exists.
std::optional<core::MediaEditSourceBody> existingReplacementMedia(
    const TranscriptClipModificationDraft& draft,
    const std::function<bool(const QString&)>& exists);

// The replace operation a draft contributes to the clip key; none for text mode or without
// usable audio yet.
std::optional<core::MediaEditOperationBody> replaceOperation(
    qint64 segmentID, const TranscriptClipModificationDraft& draft,
    const core::TranscriptResult& transcript,
    const TranscriptDraftExportBuilder::DraftSnapshot& snapshot,
    const std::function<bool(const QString&)>& exists);
std::optional<core::MediaEditOperationBody> replaceOperation(
    qint64 segmentID, const TranscriptClipModificationDraft& draft,
    const core::TranscriptResult& transcript, const TranscriptDraftExportBuilder::UnitMap& units,
    const TranscriptDraftExportBuilder::DraftSnapshot& snapshot,
    const std::function<bool(const QString&)>& exists);
// The removal operations with every draft's replace operation, sorted, as one key; empty
// without a transcript.
QString clipMediaCacheKey(const std::optional<core::TranscriptResult>& transcript,
                          const TranscriptDraftExportBuilder::DraftSnapshot& snapshot,
                          const ClipDraftMap& clipDrafts,
                          const QList<core::MediaEditOperationBody>& removalOperations,
                          const std::function<bool(const QString&)>& exists);

// The key a synthesised replacement is cached under: the preview key of the segment, its mode
// (text counts as regenerate), the text and the recording, joined with "|" as they are.
QString synthesisCacheKey(qint64 segmentID, const TranscriptClipModificationDraft& draft,
                          const QString& text);
// One segment's plan (over the transcript's unit map); a synthesised replacement is stored
// back into the store's drafts.
QCoro::Task<std::optional<TranscriptReplacementPlan>> replacementPlan(
    core::TranscriptSegment segment, core::TranscriptResult transcript,
    TranscriptDraftExportBuilder::UnitMap units,
    TranscriptDraftExportBuilder::DraftSnapshot snapshot, TranscriptClipModificationDraft draft,
    QPointer<TranscribeWorkspaceDraftStore> store, ClipMediaOperations operations);
// Every modified segment's plan in transcript order; none when one of them has no audio.
QCoro::Task<std::optional<QList<TranscriptReplacementPlan>>> replacementPlans(
    core::TranscriptResult transcript, TranscriptDraftExportBuilder::DraftSnapshot snapshot,
    QPointer<TranscribeWorkspaceDraftStore> store, ClipMediaOperations operations);
// The transcript of the media once the plans and the removals are applied.
core::TranscriptResult expectedClipTranscript(
    const core::TranscriptResult& transcript,
    const TranscriptDraftExportBuilder::DraftSnapshot& snapshot,
    const QList<TranscriptReplacementPlan>& plans,
    const QList<core::MediaEditOperationBody>& removalOperations,
    const std::function<QString()>& freshIdentifier);
// The whole clip action: plans, operations, expected transcript, then the media edit. Ends
// quietly when something is missing (the view model reports its own failures).
QCoro::Task<void> runClipMedia(std::optional<core::TranscriptResult> transcript,
                               TranscriptDraftExportBuilder::DraftSnapshot snapshot,
                               QList<core::MediaEditOperationBody> removalOperations,
                               QPointer<TranscribeWorkspaceDraftStore> store,
                               ClipMediaOperations operations);

}  // namespace clip_plan

// What the export bar shows, computed anew at every drawing.
struct TranscribeExportBarState {
  bool transcriptChipsEnabled = false;
  bool isApplyingMediaEdit = false;
  bool clipEnabled = false;
  bool isCutMediaCurrent = false;
  QString clipKey;
  TranscriptDraftExportBuilder::DraftSnapshot snapshot;
  QList<core::MediaEditOperationBody> removalOperations;
};

TranscribeExportBarState exportBarState(const core::SidecarDisplayState& state,
                                        const TranscribeWorkspaceDraftStore& store,
                                        const std::function<bool(const QString&)>& exists);

// The segments and transcript a transcript export hands on: the edited transcript only for
// "json".
struct TranscriptExportInput {
  std::optional<QList<core::TranscriptSegment>> editedSegments;
  std::optional<core::TranscriptResult> editedTranscript;
};
TranscriptExportInput transcriptExportInput(
    const QString& format, const std::optional<core::TranscriptResult>& transcript,
    const TranscriptDraftExportBuilder::DraftSnapshot& snapshot);

}  // namespace ondara::app
