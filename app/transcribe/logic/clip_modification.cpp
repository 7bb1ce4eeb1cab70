/*
 * Lets one transcript row's audio be replaced by rewriting its text, regenerating its speech or
 * recording it again. The row helper and the sheet model share one draft store, keyed by segment
 * id, and change it by copying a collection, editing the copy and setting it back. The sheet
 * starts from any stored draft and keeps its choices, recording and preview to itself until an
 * apply writes them to the store. Previews go out as a repair request whose cache key is kept with
 * the result. The first text apply also saves a snapshot of the row, which a later restore hands
 * back to the timeline.
 */
#include "app/transcribe/logic/clip_modification.hpp"

#include <algorithm>

namespace ondara::app {
namespace {

// The segment's text after the draft's removals, trimmed; empty without a transcript.
QString editedRowText(const std::optional<core::TranscriptResult>& transcript,
                      const core::TranscriptSegment& segment,
                      const TranscribeWorkspaceDraftStore& store) {
  // The row's removals are resolved through the transcript's units, so without a transcript there
  // is nothing to work from and callers see an empty text.
  if (!transcript) return {};
  const auto units = TranscriptDraftExportBuilder::unitsBySegment(*transcript);
  return TranscriptDraftExportBuilder::editedText(segment, *transcript, units,
                                                  store.draftSnapshot())
      .trimmed();
}

}  // namespace

// Joins everything that makes one preview differ from another, so a change of text, mode or
// recording gives a new key. For segment 7 the key starts with "segment=7|mode=" and, without a
// recording, ends in a bare "|".
QString clipPreviewCacheKey(qint64 segmentID, TranscriptClipModificationMode mode,
                            const QString& text, const std::optional<QUrl>& recording) {
  return QStringList{QStringLiteral("segment=") + QString::number(segmentID),
                     QStringLiteral("mode=") + rawValue(mode), text,
                     recording ? recording->toLocalFile() : QString()}
      .join(QLatin1Char('|'));
}

// Picks the stretch at the start of the source used as the reference, and only for regenerate. A
// 42 second source gives 0 to 10, a 6 second one gives 0 to 6, and one of 0.25 seconds or less
// gives none.
std::optional<std::pair<double, double>> clipReferenceWindow(TranscriptClipModificationMode mode,
                                                             double sourceDuration) {
  if (mode != TranscriptClipModificationMode::regenerate) return std::nullopt;
  const double length = std::min(sourceDuration, 10.0);
  // Written as a negated comparison so that a NaN duration is rejected as well.
  if (!(length > 0.25)) return std::nullopt;
  return std::pair{0.0, length};
}

std::optional<core::MediaEditSourceBody> clipReplacementMedia(
    const std::optional<QUrl>& recording) {
  if (!recording) return std::nullopt;
  return core::MediaEditSourceBody{std::nullopt, recording->toLocalFile(),
                                   QStringLiteral("audio/wav")};
}

// --- Rows ----------------------------------------------------------------------------------------

ClipModificationRows::ClipModificationRows(TimelineModel& timeline,
                                           TranscribeWorkspaceDraftStore& store,
                                           TimelineViewState& view,
                                           const core::SidecarDisplayState& state)
    : timeline_(timeline), store_(store), view_(view), state_(state) {}

// A manual rewrite mark decides the mode first, then the mode of a stored draft, and regenerate is
// the fallback. A row with both a rewrite mark and a regenerate draft therefore opens in text
// mode.
void ClipModificationRows::openClipModification(const core::TranscriptSegment& segment,
                                                ClipSheetPresentation& presentation) {
  if (store_.manualTextRewriteSegmentIDs().contains(segment.id)) {
    presentation.mode = TranscriptClipModificationMode::text;
  } else if (const auto draft = store_.clipModificationDrafts().find(segment.id);
             draft != store_.clipModificationDrafts().end()) {
    presentation.mode = draft->second.mode;
  } else {
    presentation.mode = TranscriptClipModificationMode::regenerate;
  }
  presentation.presentedSegmentID = segment.id;
  view_.highlightedTimelineSegmentIDs.clear();
  // The selection is cleared before the silence preview is updated, so the update runs with no
  // suggestion selected.
  view_.selectedSuggestionID.reset();
  timeline_.updateSilencePreviewForSelectedSuggestion();
  view_.shouldScrollToTimelineHighlight = false;
}

// Builds the request from a stored draft, without the sheet being open. There is none without a
// transcript, in text mode, or when the removals leave no text to speak.
std::optional<ClipRepairRequest> ClipModificationRows::previewRequest(
    const core::TranscriptSegment& segment, const TranscriptClipModificationDraft& draft) const {
  const auto& transcript = state_.lastTranscript;
  if (!transcript || draft.mode == TranscriptClipModificationMode::text) return std::nullopt;
  const auto text = editedRowText(transcript, segment, store_);
  if (text.isEmpty()) return std::nullopt;
  ClipRepairRequest request;
  request.windowStart = segment.start;
  request.windowEnd = segment.end;
  request.targetText = text;
  if (const auto reference = clipReferenceWindow(draft.mode, transcript->durationSeconds)) {
    request.referenceStart = reference->first;
    request.referenceEnd = reference->second;
  }
  request.replacementMedia = clipReplacementMedia(draft.recordedAudioURL);
  request.previewSegment = segment;
  // The key is built from the same edited text as the target, so marking or unmarking a word in
  // the row changes it.
  request.cacheKey = clipPreviewCacheKey(segment.id, draft.mode, text, draft.recordedAudioURL);
  return request;
}

// Writes the preview into the row's stored draft at once, whereas the sheet holds its preview
// until apply. The draft passed in is the base, so it replaces whatever the store has for this
// segment.
void ClipModificationRows::adoptPreview(
    const core::TranscriptSegment& segment, const TranscriptClipModificationDraft& draft,
    const ClipRepairRequest& request,
    const std::optional<core::TranscriptClipReplacementPreview>& preview) {
  if (!preview) return;
  auto updated = draft;
  // A preview without an artifact leaves the draft's earlier artifact in place.
  if (preview->replacementArtifact) updated.replacementArtifact = preview->replacementArtifact;
  updated.previewCacheKey = request.cacheKey;
  auto drafts = store_.clipModificationDrafts();
  drafts[segment.id] = std::move(updated);
  store_.setClipModificationDrafts(std::move(drafts));
}

QString ClipModificationRows::rowText(const core::TranscriptSegment& segment) const {
  return timeline_.timelineRowText(segment);
}

void ClipModificationRows::setRowText(const core::TranscriptSegment& segment, const QString& text) {
  timeline_.setTimelineRowText(segment, text);
}

// --- Sheet ---------------------------------------------------------------------------------------

ClipModificationSheetModel::ClipModificationSheetModel(TimelineModel& timeline,
                                                       TranscribeWorkspaceDraftStore& store,
                                                       const core::SidecarDisplayState& state,
                                                       core::TranscriptSegment segment,
                                                       TranscriptClipModificationMode initialMode,
                                                       ClipSheetActions actions)
    : selectedMode(initialMode),
      timeline_(timeline),
      store_(store),
      state_(state),
      segment_(std::move(segment)),
      actions_(std::move(actions)) {
  // The text field starts from the row's edited text when there is one, otherwise from the
  // segment's own text.
  const auto row = store_.timelineDrafts().find(segment_.id);
  textDraft = row != store_.timelineDrafts().end() ? row->second.text : segment_.text;
  // A stored draft overrides initialMode, so reopening the sheet shows what was last applied,
  // including its recording and preview.
  if (const auto existing = draft()) {
    selectedMode = existing->mode;
    recordedAudioURL = existing->recordedAudioURL;
    recordedDuration = existing->recordedDuration;
    previewReplacementArtifact = existing->replacementArtifact;
    previewCacheKey = existing->previewCacheKey;
  }
}

// Returns a copy, so callers can go on reading it after the store's map has been replaced or the
// entry erased.
const std::optional<TranscriptClipModificationDraft> ClipModificationSheetModel::draft() const {
  const auto found = store_.clipModificationDrafts().find(segment_.id);
  if (found == store_.clipModificationDrafts().end()) return std::nullopt;
  return found->second;
}

bool ClipModificationSheetModel::isSegmentPresent() const {
  const auto& transcript = state_.lastTranscript;
  return transcript && std::any_of(transcript->segments.begin(), transcript->segments.end(),
                                   [this](const auto& s) { return s.id == segment_.id; });
}

// Media removals are stored by unit id for the whole transcript; this set is how the row finds its
// own share of them. It is empty without a transcript.
std::set<qint64> ClipModificationSheetModel::rowUnits() const {
  if (!state_.lastTranscript) return {};
  return TranscriptTimelineTokenBuilder::timedUnitIDs(segment_, state_.lastTranscript->timingUnits);
}

bool ClipModificationSheetModel::rowTokenIDsIn(const TokenIDSet& ids) const {
  return !TranscriptDraftExportBuilder::textTokenIDs(ids, segment_.id).empty();
}

QString ClipModificationSheetModel::remainingSegmentText() const {
  return editedRowText(state_.lastTranscript, segment_, store_);
}

// Text mode uses what is typed in the sheet, while the audio modes use what the row still says
// after its removals.
QString ClipModificationSheetModel::targetText() const {
  return selectedMode == TranscriptClipModificationMode::text ? textDraft.trimmed()
                                                              : remainingSegmentText();
}

// A row can be marked in three ways: by text spans, by timed media units or by text tokens. One is
// enough, and an entry with an empty span list doesn't count.
bool ClipModificationSheetModel::hasRemovalMarks() const {
  const auto spans = store_.timelineRemovalSpans().find(segment_.id);
  if (spans != store_.timelineRemovalSpans().end() && !spans->second.isEmpty()) return true;
  const auto units = rowUnits();
  const auto& removed = store_.mediaRemovalUnitIDs();
  if (std::any_of(units.begin(), units.end(), [&](qint64 id) { return removed.contains(id); })) {
    return true;
  }
  return rowTokenIDsIn(store_.textRemovalTokenIDs());
}

// Wider than hasRemovalMarks: a removed row, removal suggestions and excluded tokens also count as
// edits to discard, though they don't unlock the audio modes.
bool ClipModificationSheetModel::hasRowEditsToDiscard() const {
  const auto row = store_.timelineDrafts().find(segment_.id);
  if (row != store_.timelineDrafts().end() && row->second.isRemoved) return true;
  const auto suggestions = store_.rowRemovalSuggestionIDs().find(segment_.id);
  if (suggestions != store_.rowRemovalSuggestionIDs().end() && !suggestions->second.empty()) {
    return true;
  }
  return hasRemovalMarks() || rowTokenIDsIn(store_.textRemovalTokenExclusionIDs());
}

bool ClipModificationSheetModel::hasAppliedDraft() const { return draft().has_value(); }

// Stays true after a later apply in another mode, because applyModification carries the snapshot
// forward.
bool ClipModificationSheetModel::hasTextModeRestoreState() const {
  const auto existing = draft();
  return existing && existing->textModeRestoreState;
}

// Compares the sheet with the store for the selected mode. Any stored regenerate draft counts as
// applied, a recording must have the same URL, and text may differ only in outer whitespace.
bool ClipModificationSheetModel::isCurrentModeApplied() const {
  const auto existing = draft();
  if (!existing || existing->mode != selectedMode) return false;
  switch (selectedMode) {
    case TranscriptClipModificationMode::regenerate:
      return true;
    case TranscriptClipModificationMode::rerecord:
      return existing->recordedAudioURL == recordedAudioURL;
    case TranscriptClipModificationMode::text: {
      const auto row = store_.timelineDrafts().find(segment_.id);
      const QString current =
          row != store_.timelineDrafts().end() ? row->second.text : segment_.text;
      return current.trimmed() == textDraft.trimmed();
    }
  }
  // The cases above all return, so only a mode value not listed there gets here.
  return false;
}

// While a clip is being recorded nothing can be previewed. Rerecord needs a recording and the
// other modes need a text that isn't empty.
bool ClipModificationSheetModel::canPreview() const {
  if (state_.isRecordingTranscriptClip) return false;
  if (selectedMode == TranscriptClipModificationMode::rerecord) return recordedAudioURL.has_value();
  return !targetText().isEmpty();
}

bool ClipModificationSheetModel::canApply() const {
  if (state_.isRecordingTranscriptClip) return false;
  switch (selectedMode) {
    case TranscriptClipModificationMode::text: {
      const auto text = textDraft.trimmed();
      // The comparison is with the segment's original text, not with the row's current draft. For
      // "Hello there", typing " Hello there " can't be applied, but "Hello there!" can.
      return !text.isEmpty() && text != segment_.text.trimmed();
    }
    case TranscriptClipModificationMode::regenerate:
      return !targetText().isEmpty();
    case TranscriptClipModificationMode::rerecord:
      return recordedAudioURL.has_value();
  }
  return false;
}

// The audio modes are offered only while the row has removal marks. Applying a text rewrite clears
// those marks, so afterwards text is the only choice.
QList<TranscriptClipModificationMode> ClipModificationSheetModel::offeredModes() const {
  if (!hasRemovalMarks()) return {TranscriptClipModificationMode::text};
  return {TranscriptClipModificationMode::text, TranscriptClipModificationMode::regenerate,
          TranscriptClipModificationMode::rerecord};
}

// Falls back to text when the selected mode is no longer offered, for example after the last
// removal mark has gone.
void ClipModificationSheetModel::normalizeSelectedMode() {
  if (!offeredModes().contains(selectedMode)) selectedMode = TranscriptClipModificationMode::text;
}

void ClipModificationSheetModel::selectMode(TranscriptClipModificationMode mode) {
  selectedMode = mode;
}

// Returns true once the change has been applied. Text mode only raises the confirmation and
// returns false; confirmTextApply then does the work.
bool ClipModificationSheetModel::applyTapped() {
  if (selectedMode == TranscriptClipModificationMode::text) {
    showingTextApplyConfirmation = true;
    return false;
  }
  applyModification();
  return true;
}

void ClipModificationSheetModel::confirmTextApply() {
  showingTextApplyConfirmation = false;
  applyModification();
}

// Records this row's part of each store collection, leaving a field at its default when the store
// has no entry. It must run before clearRowRemovalMarks, which erases most of what is read here.
TranscriptClipTextModeRestoreState ClipModificationSheetModel::captureTextModeRestoreState() const {
  TranscriptClipTextModeRestoreState state;
  if (const auto row = store_.timelineDrafts().find(segment_.id);
      row != store_.timelineDrafts().end()) {
    state.rowDraft = row->second;
  }
  if (const auto spans = store_.timelineRemovalSpans().find(segment_.id);
      spans != store_.timelineRemovalSpans().end()) {
    state.removalSpans = spans->second;
  }
  for (qint64 unit : rowUnits()) {
    if (store_.mediaRemovalUnitIDs().contains(unit)) state.mediaRemovalUnitIDs.insert(unit);
  }
  state.textRemovalTokenIDs =
      TranscriptDraftExportBuilder::textTokenIDs(store_.textRemovalTokenIDs(), segment_.id);
  state.textRemovalTokenExclusionIDs = TranscriptDraftExportBuilder::textTokenIDs(
      store_.textRemovalTokenExclusionIDs(), segment_.id);
  if (const auto suggestions = store_.rowRemovalSuggestionIDs().find(segment_.id);
      suggestions != store_.rowRemovalSuggestionIDs().end()) {
    state.rowRemovalSuggestionIDs = suggestions->second;
  }
  state.wasManuallyEdited = store_.manuallyEditedSegmentIDs().contains(segment_.id);
  state.hadManualTextRewrite = store_.manualTextRewriteSegmentIDs().contains(segment_.id);
  return state;
}

// Erases only this row's entries and leaves other rows' marks alone. Rows without marks pass
// through unchanged, as erasing a missing key does nothing.
void ClipModificationSheetModel::clearRowRemovalMarks() {
  auto spans = store_.timelineRemovalSpans();
  spans.erase(segment_.id);
  store_.setTimelineRemovalSpans(std::move(spans));
  auto suggestions = store_.rowRemovalSuggestionIDs();
  suggestions.erase(segment_.id);
  store_.setRowRemovalSuggestionIDs(std::move(suggestions));
  auto units = store_.mediaRemovalUnitIDs();
  for (qint64 unit : rowUnits()) units.erase(unit);
  store_.setMediaRemovalUnitIDs(std::move(units));
  // Takes the set by value, so the store's own set stays as it is until the setter is called.
  const auto withoutRow = [this](TokenIDSet ids) {
    for (const auto& id : TranscriptDraftExportBuilder::textTokenIDs(ids, segment_.id)) {
      ids.erase(id);
    }
    return ids;
  };
  store_.setTextRemovalTokenIDs(withoutRow(store_.textRemovalTokenIDs()));
  store_.setTextRemovalTokenExclusionIDs(withoutRow(store_.textRemovalTokenExclusionIDs()));
}

void ClipModificationSheetModel::storeDraft(TranscriptClipModificationDraft value) {
  auto drafts = store_.clipModificationDrafts();
  drafts[segment_.id] = std::move(value);
  store_.setClipModificationDrafts(std::move(drafts));
}

void ClipModificationSheetModel::applyModification() {
  const auto previous = draft();
  TranscriptClipModificationDraft next;
  next.mode = selectedMode;
  // A preview made or loaded in this sheet wins over the stored draft's, and the cache key follows
  // the same rule.
  next.replacementArtifact = previewReplacementArtifact
                                 ? previewReplacementArtifact
                                 : (previous ? previous->replacementArtifact : std::nullopt);
  next.previewCacheKey =
      previewCacheKey ? previewCacheKey : (previous ? previous->previewCacheKey : std::nullopt);
  // Carrying the snapshot over keeps the state from before the first rewrite. If "a" is rewritten
  // to "b" and then to "c", the snapshot still describes "a".
  if (previous) next.textModeRestoreState = previous->textModeRestoreState;

  // Only rerecord puts the recording into the draft. After an apply in another mode the draft has
  // no recording, so handleDisappear discards the one the sheet holds.
  if (selectedMode == TranscriptClipModificationMode::rerecord) {
    next.recordedAudioURL = recordedAudioURL;
    next.recordedDuration = recordedDuration;
  }
  if (selectedMode == TranscriptClipModificationMode::text) {
    // The capture comes before the marks are cleared and the row text is replaced; any later and
    // it would record the rewritten row.
    if (!next.textModeRestoreState) next.textModeRestoreState = captureTextModeRestoreState();
    clearRowRemovalMarks();
    auto rows = store_.timelineDrafts();
    rows[segment_.id] = {textDraft, false};
    store_.setTimelineDrafts(std::move(rows));
    auto rewrites = store_.manualTextRewriteSegmentIDs();
    rewrites.insert(segment_.id);
    store_.setManualTextRewriteSegmentIDs(std::move(rewrites));
    store_.beginManualEdit(state_.lastTranscript, segment_.id, IDSet{segment_.id}, std::nullopt,
                           true);
  }
  storeDraft(std::move(next));
}

// Does nothing unless the draft carries a text snapshot. The clip draft goes first, with its
// recording, and then the timeline gets the snapshot and the segment's original text.
void ClipModificationSheetModel::restoreOriginalState() {
  const auto existing = draft();
  if (!existing || !existing->textModeRestoreState) return;
  const TranscriptClipTextModeRestoreState snapshot = *existing->textModeRestoreState;
  removeClipDraft();
  // The sheet's own copy of the segment: the row comes back even when the transcript shown now
  // no longer holds it.
  timeline_.putRowBack(segment_.id, snapshot, segment_.text);
}

// The delete callback runs even when there is no draft, and then receives an empty URL. The
// callback itself may be unset.
void ClipModificationSheetModel::removeClipDraft() {
  const auto existing = draft();
  if (actions_.deleteTemporaryRecording) {
    actions_.deleteTemporaryRecording(existing ? existing->recordedAudioURL : std::nullopt);
  }
  if (!existing) return;
  auto drafts = store_.clipModificationDrafts();
  drafts.erase(segment_.id);
  store_.setClipModificationDrafts(std::move(drafts));
}

// Never below 0.1 seconds, so a segment that starts and ends at 4.0 still gives a usable length.
double ClipModificationSheetModel::segmentLength() const {
  return std::max(segment_.end - segment_.start, 0.1);
}

// Gives 0 before a recording has started, and also when now lies before the start time. A gap of
// 2500 ms becomes 2.5 seconds.
double ClipModificationSheetModel::recordingElapsed(const QDateTime& now) const {
  if (!state_.transcriptClipRecordingStartedAt) return 0;
  return std::max(0.0, state_.transcriptClipRecordingStartedAt->msecsTo(now) / 1000.0);
}

double ClipModificationSheetModel::recordingTarget() const {
  return state_.transcriptClipRecordingTargetDuration.value_or(segmentLength());
}

// With a target of 3.0 seconds and 2.5 elapsed this gives 0.5, and it stays at 0 once the target
// has passed.
double ClipModificationSheetModel::recordingRemaining(const QDateTime& now) const {
  return std::max(0.0, recordingTarget() - recordingElapsed(now));
}

// An empty clip leaves any earlier recording in the sheet untouched.
void ClipModificationSheetModel::adoptRecording(
    const std::optional<std::pair<QUrl, double>>& clip) {
  if (!clip) return;
  recordedAudioURL = clip->first;
  recordedDuration = clip->second;
}

void ClipModificationSheetModel::adoptLastRecording(const std::optional<QUrl>& url) {
  if (!url) return;
  recordedAudioURL = url;
  recordedDuration = state_.lastTranscriptClipRecordingDuration;
}

// When the stored draft uses this recording the whole draft goes with it, since removeClipDraft
// also deletes the file; otherwise only the file is deleted. Both fields are then cleared, so
// handleDisappear doesn't ask for the same deletion again.
void ClipModificationSheetModel::deleteRecordedClip(const QUrl& url) {
  const auto existing = draft();
  if (existing && existing->recordedAudioURL == url) {
    removeClipDraft();
  } else if (actions_.deleteTemporaryRecording) {
    actions_.deleteTemporaryRecording(url);
  }
  recordedAudioURL.reset();
  recordedDuration.reset();
}

void ClipModificationSheetModel::handleDisappear() {
  // A recording that belongs to another segment is left running.
  if (state_.activeTranscriptClipRecordingSegmentID == segment_.id) {
    if (actions_.cancelRecordingIfNeeded) actions_.cancelRecordingIfNeeded();
  }
  // Only the clip the sheet holds goes, unless an apply put it into this row's draft.
  const auto existing = draft();
  if (recordedAudioURL && (!existing || existing->recordedAudioURL != recordedAudioURL) &&
      actions_.deleteTemporaryRecording) {
    actions_.deleteTemporaryRecording(recordedAudioURL);
  }
}

// Works from the sheet's unsaved choices. Unlike the row version it also builds a request in text
// mode and doesn't check for an empty text; canPreview makes that check.
std::optional<ClipRepairRequest> ClipModificationSheetModel::previewRequest() const {
  const auto& transcript = state_.lastTranscript;
  if (!transcript) return std::nullopt;
  ClipRepairRequest request;
  request.windowStart = segment_.start;
  request.windowEnd = segment_.end;
  request.targetText = targetText();
  if (const auto reference = clipReferenceWindow(selectedMode, transcript->durationSeconds)) {
    request.referenceStart = reference->first;
    // Reached in regenerate mode when the source is too short for a reference window: the start is
    // set to 0 and the end is left unset.
    request.referenceEnd = reference->second;
  } else if (selectedMode == TranscriptClipModificationMode::regenerate) {
    request.referenceStart = 0.0;
  }
  request.replacementMedia = clipReplacementMedia(recordedAudioURL);
  request.previewSegment = segment_;
  request.cacheKey =
      clipPreviewCacheKey(segment_.id, selectedMode, request.targetText, recordedAudioURL);
  return request;
}

// Keeps the result in the sheet only; applyModification moves it to the store. A preview without
// an artifact clears the one held here, and apply then falls back to the stored draft's.
void ClipModificationSheetModel::adoptPreview(
    const ClipRepairRequest& request,
    const std::optional<core::TranscriptClipReplacementPreview>& preview) {
  if (!preview) return;
  previewReplacementArtifact = preview->replacementArtifact;
  previewCacheKey = request.cacheKey;
}

}  // namespace ondara::app
