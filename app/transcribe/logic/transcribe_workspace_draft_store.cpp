/*
 * Handles the draft as a whole: emptying it, copying it out for saving or export, and merging a
 * saved copy back in. A restore builds on the rows already in the store, so these must be set for
 * the transcript first. Changes to observable fields go through the setters, so listeners hear of
 * each step and can see a half-finished state in between.
 */
#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"

namespace ondara::app {

// Directly connected listeners run while later fields, and the transcript key, still hold their
// old values.
void TranscribeWorkspaceDraftStore::reset() {
  setTimelineDrafts({});
  setTimelineRemovalSpans({});
  setMediaRemovalUnitIDs({});
  setTimedRemovalOperations({});
  setSelectedSilencePreviewRange(std::nullopt);
  setTextRemovalTokenIDs({});
  setTextRemovalTokenExclusionIDs({});
  setSuggestionMediaRemovalUnitIDs({});
  setSuggestionDeletionCandidateKeys({});
  setManuallyEditedSegmentIDs({});
  setManualTextRewriteSegmentIDs({});
  setRowRemovalSuggestionIDs({});
  setClipModificationDrafts({});
  transcriptKey.reset();
  timelineUnitTokensCache.clear();
}

// Clip drafts and the silence preview range are not part of the payload, so a restore leaves the
// store's own in place.
core::TranscriptEditDraftPayload TranscribeWorkspaceDraftStore::persistedPayload() const {
  core::TranscriptEditDraftPayload payload;
  payload.timelineDrafts = timelineDrafts_;
  payload.timelineRemovalSpans = timelineRemovalSpans_;
  payload.mediaRemovalUnitIDs = mediaRemovalUnitIDs_;
  payload.timedRemovalOperations = timedRemovalOperations_;
  payload.textRemovalTokenIDs = textRemovalTokenIDs_;
  payload.textRemovalTokenExclusionIDs = textRemovalTokenExclusionIDs_;
  payload.suggestionMediaRemovalUnitIDs = suggestionMediaRemovalUnitIDs_;
  payload.suggestionDeletionCandidateKeys = suggestionDeletionCandidateKeys_;
  payload.rowRemovalSuggestionIDs = rowRemovalSuggestionIDs_;
  payload.manuallyEditedSegmentIDs = manuallyEditedSegmentIDs_;
  payload.manualTextRewriteSegmentIDs = manualTextRewriteSegmentIDs_;
  return payload;
}

void TranscribeWorkspaceDraftStore::applyPersistedPayload(
    const core::TranscriptEditDraftPayload& payload) {
  // Raised before the first setter and lowered after the last, so a `changed()` listener can tell
  // a restore from an edit.
  isApplyingPersistedDraft = true;
  RowDraftMap rows = timelineDrafts_;
  for (const auto& [segmentID, restored] : payload.timelineDrafts) {
    const auto current = rows.find(segmentID);
    if (current == rows.end()) continue;
    current->second.isRemoved = restored.isRemoved;
    if (payload.manualTextRewriteSegmentIDs.contains(segmentID)) {
      current->second.text = restored.text;
    }
  }
  setTimelineDrafts(std::move(rows));

  // Starts empty, so the store's earlier spans are replaced, not merged.
  RemovalSpanMap spans;
  for (const auto& [segmentID, list] : payload.timelineRemovalSpans) {
    if (timelineDrafts_.contains(segmentID)) spans.emplace(segmentID, list);
  }
  setTimelineRemovalSpans(std::move(spans));

  setMediaRemovalUnitIDs(payload.mediaRemovalUnitIDs);
  setTimedRemovalOperations(payload.timedRemovalOperations);
  setTextRemovalTokenIDs(payload.textRemovalTokenIDs);
  setTextRemovalTokenExclusionIDs(payload.textRemovalTokenExclusionIDs);
  setSuggestionMediaRemovalUnitIDs(payload.suggestionMediaRemovalUnitIDs);
  setSuggestionDeletionCandidateKeys(payload.suggestionDeletionCandidateKeys);
  setManuallyEditedSegmentIDs(payload.manuallyEditedSegmentIDs);
  setManualTextRewriteSegmentIDs(payload.manualTextRewriteSegmentIDs);
  setRowRemovalSuggestionIDs(payload.rowRemovalSuggestionIDs);
  isApplyingPersistedDraft = false;
}

TranscriptDraftExportBuilder::DraftSnapshot TranscribeWorkspaceDraftStore::draftSnapshot() const {
  // The values are matched to the snapshot's fields by position. The two token sets share a type,
  // so swapping them would still compile.
  return {timelineDrafts_,         timelineRemovalSpans_, mediaRemovalUnitIDs_,
          timedRemovalOperations_, textRemovalTokenIDs_,  textRemovalTokenExclusionIDs_,
          clipModificationDrafts_};
}

}  // namespace ondara::app
