/*
 * Turns clip drafts and removals into one media edit, with a key that tells whether finished media
 * still matches. runClipMedia first gathers the plans, which may synthesise audio and write it
 * back to the draft store, then hands the sorted operations, their key and the expected transcript
 * to applyEdits. exportBarState derives its key from the drafts as they stand, without synthesis,
 * and compares it with the key of the last cut. Both paths must therefore build and sort their
 * operations alike.
 */
#include "app/transcribe/logic/transcript_clip_plan.hpp"

#include <QPointer>
#include <algorithm>
#include <map>

#include "app/transcribe/logic/clip_modification.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"

namespace ondara::app::clip_plan {
namespace {

using core::MediaEditOperationBody;
using core::MediaEditSourceBody;
using Snapshot = TranscriptDraftExportBuilder::DraftSnapshot;

// The shortest replacement in seconds, which keeps a duration above zero even for a segment whose
// end does not lie after its start.
constexpr double kMinimumReplacement = 0.01;

std::optional<MediaEditSourceBody> artifactMedia(
    const std::optional<core::ArtifactSnapshot>& artifact,
    const std::function<bool(const QString&)>& exists) {
  // An empty exists callback skips the file check, and the artifact's path is then accepted as it
  // is.
  if (!artifact || !artifact->path || (exists && !exists(*artifact->path))) return std::nullopt;
  return MediaEditSourceBody{artifact->id, artifact->path, artifact->mediaType};
}

// The pointer refers into the caller's list, so it must not be used after that list is changed or
// reassigned.
const core::TranscriptSegment* findSegment(const QList<core::TranscriptSegment>& segments,
                                           qint64 id) {
  for (const auto& segment : segments) {
    if (segment.id == id) return &segment;
  }
  return nullptr;
}

}  // namespace

MediaEditOperationBody replaceOperation(qint64 segmentID, double start, double end,
                                        const QString& text, const MediaEditSourceBody& media) {
  MediaEditOperationBody operation;
  operation.id = QStringLiteral("replace_") + QString::number(segmentID);
  operation.kind = QStringLiteral("replace");
  operation.source = QStringLiteral("transcript_clip_modification");
  operation.start = start;
  operation.end = end;
  operation.text = text;
  operation.segmentIDs = {segmentID};
  operation.replacementMedia = media;
  return operation;
}

void sortOperations(QList<MediaEditOperationBody>& operations) {
  // Operations are gathered in draft order for the bar's key and in transcript order for the edit
  // itself; sorting brings both into time order before the key is made. Operations with the same
  // start and end keep the order in which they were appended.
  std::stable_sort(operations.begin(), operations.end(), [](const auto& a, const auto& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
}

QString targetText(const core::TranscriptSegment& segment, const core::TranscriptResult& transcript,
                   const Snapshot& snapshot) {
  return targetText(segment, transcript, TranscriptDraftExportBuilder::unitsBySegment(transcript),
                    snapshot);
}

QString targetText(const core::TranscriptSegment& segment, const core::TranscriptResult& transcript,
                   const TranscriptDraftExportBuilder::UnitMap& units, const Snapshot& snapshot) {
  // The units must come from this same transcript, since they are looked up for its segments.
  return TranscriptDraftExportBuilder::editedText(segment, transcript, units, snapshot).trimmed();
}

std::optional<MediaEditSourceBody> existingReplacementMedia(
    const TranscriptClipModificationDraft& draft,
    const std::function<bool(const QString&)>& exists) {
  // A recording is returned without asking exists. A re-record draft that has no recording yet
  // falls through to its artifact.
  if (draft.mode == TranscriptClipModificationMode::rerecord && draft.recordedAudioURL) {
    return clipReplacementMedia(draft.recordedAudioURL);
  }
  return artifactMedia(draft.replacementArtifact, exists);
}

std::optional<MediaEditOperationBody> replaceOperation(
    qint64 segmentID, const TranscriptClipModificationDraft& draft,
    const core::TranscriptResult& transcript, const Snapshot& snapshot,
    const std::function<bool(const QString&)>& exists) {
  return replaceOperation(segmentID, draft, transcript,
                          TranscriptDraftExportBuilder::unitsBySegment(transcript), snapshot,
                          exists);
}

std::optional<MediaEditOperationBody> replaceOperation(
    qint64 segmentID, const TranscriptClipModificationDraft& draft,
    const core::TranscriptResult& transcript, const TranscriptDraftExportBuilder::UnitMap& units,
    const Snapshot& snapshot, const std::function<bool(const QString&)>& exists) {
  const auto* segment = findSegment(transcript.segments, segmentID);
  // A draft whose segment is not in this transcript also yields nothing, so a leftover draft
  // cannot add an operation.
  if (!segment || draft.mode == TranscriptClipModificationMode::text) return std::nullopt;
  const auto media = existingReplacementMedia(draft, exists);
  if (!media) return std::nullopt;
  return replaceOperation(segmentID, segment->start, segment->end,
                          targetText(*segment, transcript, units, snapshot), *media);
}

QString clipMediaCacheKey(const std::optional<core::TranscriptResult>& transcript,
                          const Snapshot& snapshot, const ClipDraftMap& clipDrafts,
                          const QList<MediaEditOperationBody>& removalOperations,
                          const std::function<bool(const QString&)>& exists) {
  if (!transcript) return {};
  QList<MediaEditOperationBody> operations = removalOperations;
  const auto units = TranscriptDraftExportBuilder::unitsBySegment(*transcript);
  // The unit map is built once above and shared by all drafts. A draft without audio contributes
  // no operation, so the list behind the key grows once its replacement has been made.
  for (const auto& [segmentID, draft] : clipDrafts) {
    if (auto operation = replaceOperation(segmentID, draft, *transcript, units, snapshot, exists)) {
      operations.append(std::move(*operation));
    }
  }
  sortOperations(operations);
  return TranscriptDraftExportBuilder::operationsKey(operations);
}

QString synthesisCacheKey(qint64 segmentID, const TranscriptClipModificationDraft& draft,
                          const QString& text) {
  const auto mode = draft.mode == TranscriptClipModificationMode::rerecord
                        ? TranscriptClipModificationMode::rerecord
                        : TranscriptClipModificationMode::regenerate;
  // A recording kept in the draft enters the key in regenerate mode too, matching replacementPlan,
  // which passes that recording on to the synthesis.
  return clipPreviewCacheKey(segmentID, mode, text, draft.recordedAudioURL);
}

// Tries the audio sources in order of cost: a recording in re-record mode, then an artifact that
// still exists, then synthesis. The arguments are taken by value because the coroutine can be
// suspended while the caller's objects change or go away; the store is held by a QPointer, which
// turns null when the store is destroyed.
QCoro::Task<std::optional<TranscriptReplacementPlan>> replacementPlan(
    core::TranscriptSegment segment, core::TranscriptResult transcript,
    TranscriptDraftExportBuilder::UnitMap units, Snapshot snapshot,
    TranscriptClipModificationDraft draft, QPointer<TranscribeWorkspaceDraftStore> store,
    ClipMediaOperations operations) {
  if (draft.mode == TranscriptClipModificationMode::text) co_return std::nullopt;
  const QString text = targetText(segment, transcript, units, snapshot);
  // A segment edited down to nothing has no text to speak. replacementPlans treats the missing
  // plan as a failure and gives up the whole action.
  if (text.isEmpty()) co_return std::nullopt;
  const double s = segment.start;
  const double e = segment.end;
  // A segment from 3.0 to 5.5 falls back to 2.5 seconds, and one from 4.0 to 4.0 to 0.01.
  const double fallbackDuration = std::max(e - s, kMinimumReplacement);
  TranscriptReplacementPlan plan{segment.id, s, e, text, {}, fallbackDuration};

  if (draft.mode == TranscriptClipModificationMode::rerecord && draft.recordedAudioURL) {
    plan.replacementMedia = *clipReplacementMedia(draft.recordedAudioURL);
    // The draft's own length comes first, then a measured one. If neither is available, the plan
    // keeps the fallback set when it was created.
    if (draft.recordedDuration) {
      plan.replacementDuration = *draft.recordedDuration;
    } else if (operations.audioDuration) {
      const std::optional<double> measured =
          co_await operations.audioDuration(*draft.recordedAudioURL);
      if (measured) plan.replacementDuration = *measured;
    }
    plan.replacementDuration = std::max(plan.replacementDuration, kMinimumReplacement);
    co_return plan;
  }
  if (auto media = artifactMedia(draft.replacementArtifact, operations.fileExists)) {
    plan.replacementMedia = *media;
    // An artifact without a known duration is taken to be as long as the segment it replaces.
    plan.replacementDuration = std::max(
        draft.replacementArtifact->durationSeconds.value_or(fallbackDuration), kMinimumReplacement);
    co_return plan;
  }

  // Synthesised on demand (also when clean-up removed the file of an earlier replacement).
  const QString key = synthesisCacheKey(segment.id, draft, text);
  const auto reference = clipReferenceWindow(draft.mode, transcript.durationSeconds);
  if (!operations.repairBySynthesis) co_return std::nullopt;
  // The reference bounds are passed both together or not at all. This await may take long, so
  // anything read from the store before it can be out of date afterwards.
  const std::optional<core::TranscriptClipReplacementPreview> preview =
      co_await operations.repairBySynthesis(
          s, e, text, reference ? std::optional(reference->first) : std::nullopt,
          reference ? std::optional(reference->second) : std::nullopt,
          clipReplacementMedia(draft.recordedAudioURL), key);
  // The store may have been destroyed during the await, so it has to be checked before the drafts
  // are touched.
  if (!preview || !store) co_return std::nullopt;
  std::optional<core::ArtifactSnapshot> artifact = preview->replacementArtifact;
  if (!artifact) {
    // When the preview brings no artifact, the one now in the store is used. It is looked up
    // afresh because the draft parameter is a copy from before the await.
    const auto current = store->clipModificationDrafts().find(segment.id);
    if (current != store->clipModificationDrafts().end()) {
      artifact = current->second.replacementArtifact;
    }
  }
  const auto media = artifactMedia(artifact, operations.fileExists);
  if (!media) co_return std::nullopt;
  TranscriptClipModificationDraft stored;
  stored.mode = draft.mode;
  stored.recordedAudioURL = draft.recordedAudioURL;
  stored.recordedDuration = draft.recordedDuration;
  stored.replacementArtifact = artifact;
  stored.previewCacheKey = key;
  // The map is copied after the await, so changes made to other segments in the meantime survive;
  // only this segment's entry is replaced. With the artifact stored, the next run and the bar's
  // key find the audio without a new synthesis, as long as its file exists.
  auto drafts = store->clipModificationDrafts();
  drafts[segment.id] = stored;
  store->setClipModificationDrafts(std::move(drafts));
  plan.replacementMedia = *media;
  // The artifact's duration is preferred, then the preview's output duration, then the segment's
  // length. With no artifact duration, a preview of 2.4 seconds for a 2.0 second segment gives
  // 2.4.
  plan.replacementDuration = std::max(
      artifact->durationSeconds.value_or(preview->outputDuration.value_or(fallbackDuration)),
      kMinimumReplacement);
  co_return plan;
}

QCoro::Task<std::optional<QList<TranscriptReplacementPlan>>> replacementPlans(
    core::TranscriptResult transcript, Snapshot snapshot,
    QPointer<TranscribeWorkspaceDraftStore> store, ClipMediaOperations operations) {
  QList<TranscriptReplacementPlan> plans;
  const auto units = TranscriptDraftExportBuilder::unitsBySegment(transcript);
  for (const auto& segment : transcript.segments) {
    // Checked in every round because the store may disappear while an earlier segment is awaited.
    // The drafts are also read anew each time, so a later segment uses its draft as it is by then.
    if (!store) co_return std::nullopt;
    const auto found = store->clipModificationDrafts().find(segment.id);
    if (found == store->clipModificationDrafts().end()) continue;
    // Copied because the mode is still needed after the await, and replacementPlan may by then
    // have replaced the store's drafts, leaving the iterator invalid.
    const TranscriptClipModificationDraft draft = found->second;
    std::optional<TranscriptReplacementPlan> plan =
        co_await replacementPlan(segment, transcript, units, snapshot, draft, store, operations);
    if (plan) {
      // A text-mode draft has no plan and is simply passed over, since its change is carried by
      // the edited text. In the other modes a missing plan ends the action, so no edit with only
      // some of the replacements is applied.
      plans.append(std::move(*plan));
    } else if (draft.mode != TranscriptClipModificationMode::text) {
      co_return std::nullopt;
    }
  }
  co_return plans;
}

// Works in two stages: the replacements are applied one by one to a working transcript, then the
// removals are cut from it. The removals must be moved to the new times in between.
core::TranscriptResult expectedClipTranscript(
    const core::TranscriptResult& transcript, const Snapshot& snapshot,
    const QList<TranscriptReplacementPlan>& plans,
    const QList<MediaEditOperationBody>& removalOperations,
    const std::function<QString()>& freshIdentifier) {
  // Without an ID of its own in the transcript, each call asks freshIdentifier again, so
  // successive remaps can carry different IDs.
  const auto requestID = [&] {
    if (transcript.requestID) return *transcript.requestID;
    return freshIdentifier ? freshIdentifier() : QStringLiteral("clip-media");
  };
  QList<TranscriptReplacementPlan> ordered = plans;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.sourceStart < b.sourceStart; });
  // The map points into ordered, which must not be changed after this. If two plans name the same
  // segment, emplace keeps the earlier one.
  std::map<qint64, const TranscriptReplacementPlan*> planByID;
  for (const auto& plan : ordered) planByID.emplace(plan.segmentID, &plan);

  core::TranscriptResult working = transcript;
  for (const auto& plan : ordered) {
    // The times are read from the working transcript, because earlier replacements may have
    // shifted this segment. In a 60 second transcript, replacing 10 to 14 with 6 seconds of audio
    // gives 60 - 4 + 6 = 62.
    const auto* segment = findSegment(working.segments, plan.segmentID);
    if (!segment) continue;
    const double start = segment->start;
    const double end = segment->end;
    const double outputDuration =
        working.durationSeconds - (end - start) + plan.replacementDuration;
    working = core::TranscriptionWorkspaceModel::locallyRemappedRepairTranscriptResult(
        working, working.segments, start, end, plan.targetText, transcript.sourceMediaURL,
        requestID(), outputDuration);
  }

  QList<MediaEditOperationBody> shifted;
  for (const auto& operation : removalOperations) {
    const qint64 firstSegment = operation.segmentIDs.isEmpty() ? -1 : operation.segmentIDs.first();
    // A removal whose first segment has a plan is dropped, as the audio it would cut from has been
    // replaced as a whole. An operation without segments is looked up as -1.
    if (planByID.count(firstSegment) != 0) continue;
    double delta = 0;
    for (const auto& plan : ordered) {
      // Only replacements that end at or before the removal's start move it. If 10 to 14 became 6
      // seconds long, delta is 2 and a removal from 20 to 21 moves to 22 to 23.
      if (plan.sourceEnd <= operation.start) {
        delta += plan.replacementDuration - (plan.sourceEnd - plan.sourceStart);
      }
    }
    MediaEditOperationBody moved = operation;
    moved.start += delta;
    moved.end += delta;
    moved.replacementMedia.reset();
    shifted.append(std::move(moved));
  }

  // The edited texts are computed from the original transcript, whose segments and units the
  // snapshot is applied to, and are then matched by segment ID to the remapped segments.
  const auto units = TranscriptDraftExportBuilder::unitsBySegment(transcript);
  std::map<qint64, QString> newTexts;
  for (const auto& segment : transcript.segments) {
    const auto plan = planByID.find(segment.id);
    newTexts.emplace(segment.id, plan != planByID.end()
                                     ? plan->second->targetText
                                     : TranscriptDraftExportBuilder::editedText(segment, transcript,
                                                                                units, snapshot));
  }
  core::TranscriptResult base = working;
  for (auto& segment : base.segments) {
    const auto text = newTexts.find(segment.id);
    if (text != newTexts.end()) segment.text = text->second;
  }
  // The segment texts have just been overwritten, so timing units tied to the earlier wording are
  // dropped. The artifact and job references are cleared along with them.
  base.timingUnits.reset();
  base.sourceArtifact.reset();
  base.transcriptionJobID.reset();
  return core::TranscriptionWorkspaceModel::locallyRemappedCutTranscriptResult(
      base, shifted, transcript.sourceMediaURL, requestID(), std::nullopt);
}

QCoro::Task<void> runClipMedia(std::optional<core::TranscriptResult> transcript, Snapshot snapshot,
                               QList<MediaEditOperationBody> removalOperations,
                               QPointer<TranscribeWorkspaceDraftStore> store,
                               ClipMediaOperations operations) {
  if (!transcript) co_return;
  const std::optional<QList<TranscriptReplacementPlan>> plans =
      co_await replacementPlans(*transcript, snapshot, store, operations);
  // nullopt means that the store is gone or a segment has no audio. An empty list carries on, so
  // removals alone can still be applied.
  if (!plans) co_return;
  QList<MediaEditOperationBody> all = removalOperations;
  for (const auto& plan : *plans) {
    // Source times are used here, not the shifted ones: the operations describe ranges of the
    // unedited media, while the shifting happens only for the expected transcript.
    all.append(replaceOperation(plan.segmentID, plan.sourceStart, plan.sourceEnd, plan.targetText,
                                plan.replacementMedia));
  }
  sortOperations(all);
  if (all.isEmpty() || !operations.applyEdits) co_return;
  core::TranscriptResult expected = expectedClipTranscript(
      *transcript, snapshot, *plans, removalOperations, operations.freshIdentifier);
  // The key is computed in its own statement because the call below moves the list away, and the
  // order in which arguments are evaluated is not fixed.
  const QString key = TranscriptDraftExportBuilder::operationsKey(all);
  co_await operations.applyEdits(std::move(all), key, std::move(expected));
}

}  // namespace ondara::app::clip_plan

namespace ondara::app {

TranscribeExportBarState exportBarState(const core::SidecarDisplayState& state,
                                        const TranscribeWorkspaceDraftStore& store,
                                        const std::function<bool(const QString&)>& exists) {
  TranscribeExportBarState bar;
  const bool hasTranscript = state.lastTranscript.has_value();
  bar.transcriptChipsEnabled = hasTranscript && !state.isTranscribing;
  bar.isApplyingMediaEdit = state.isApplyingTranscriptMediaSplice;
  bar.snapshot = store.draftSnapshot();
  std::set<qint64> modified;
  // Drafts of every mode count as modified here, including text mode.
  for (const auto& [segmentID, draft] : store.clipModificationDrafts()) modified.insert(segmentID);
  bar.removalOperations = TranscriptDraftExportBuilder::mediaEditOperations(state.lastTranscript,
                                                                            bar.snapshot, modified);
  // One removal or one draft is enough to enable the action, but not while a transcription or
  // another media edit is running.
  bar.clipEnabled = hasTranscript && !state.isTranscribing &&
                    !state.isApplyingTranscriptMediaSplice &&
                    (!bar.removalOperations.isEmpty() || !store.clipModificationDrafts().empty());
  bar.clipKey =
      clip_plan::clipMediaCacheKey(state.lastTranscript, bar.snapshot,
                                   store.clipModificationDrafts(), bar.removalOperations, exists);
  // The empty key of a missing transcript is ruled out first, so it cannot match a stored key that
  // is also empty. Media and transcript of the last cut must both be present.
  bar.isCutMediaCurrent = !bar.clipKey.isEmpty() && state.lastTranscriptCutMedia.has_value() &&
                          state.lastTranscriptCutTranscript.has_value() &&
                          state.lastTranscriptCutMediaCacheKey == bar.clipKey;
  return bar;
}

TranscriptExportInput transcriptExportInput(
    const QString& format, const std::optional<core::TranscriptResult>& transcript,
    const TranscriptDraftExportBuilder::DraftSnapshot& snapshot) {
  TranscriptExportInput input;
  const auto edited = TranscriptDraftExportBuilder::editedTranscript(transcript, snapshot);
  // The segments come from the edited transcript when there is one, so in a "json" export both
  // fields agree.
  input.editedSegments = edited
                             ? std::optional(edited->segments)
                             : TranscriptDraftExportBuilder::editedSegments(transcript, snapshot);
  // The comparison is case-sensitive; "JSON" would leave the edited transcript unset.
  if (format == QLatin1String("json")) input.editedTranscript = edited;
  return input;
}

}  // namespace ondara::app
