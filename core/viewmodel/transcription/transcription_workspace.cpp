// The transcription members of the view model: the actions and playback entries that hand over
// to the transcription flows, the speech-activity analysis, the history exports and the edit
// drafts kept in the engine.
#include <QFileInfo>
#include <QPointer>

#include "core/playback/media_duration.hpp"
#include "core/transcription/local_export.hpp"
#include "core/transcription/playback_coordinator.hpp"
#include "core/transcription/transcript_remap.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/model_library/model_library.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/transcription/job_flow.hpp"
#include "core/viewmodel/transcription/playback_flow.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/transcription/workspace_flow.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// Recovery text in the form of the third argument that the appError calls below take.
const char* const kWritableDestination = "Choose a writable destination and try again.";

}  // namespace

// -- The flows --

TranscriptionWorkspaceModel::TranscriptionWorkspaceModel() = default;
// The header only forward-declares the three flows, and a unique_ptr needs the complete type to
// delete its object, so this definition has to stay in a file that includes their headers.
TranscriptionWorkspaceModel::~TranscriptionWorkspaceModel() = default;

// Creates the flow on the first call and hands back the same object afterwards. The model owns it
// through the unique_ptr while the flow gets a pointer back to the model, so the reference must
// not be kept beyond the model's life.
TranscriptionJobFlow& TranscriptionWorkspaceModel::transcriptionJobFlow() {
  if (!transcriptionJobFlow_) {
    transcriptionJobFlow_ = std::make_unique<TranscriptionJobFlow>(this);
  }
  return *transcriptionJobFlow_;
}

TranscriptPlaybackFlow& TranscriptionWorkspaceModel::transcriptPlaybackFlow() {
  if (!transcriptPlaybackFlow_) {
    transcriptPlaybackFlow_ = std::make_unique<TranscriptPlaybackFlow>(this);
  }
  return *transcriptPlaybackFlow_;
}

TranscriptWorkspaceFlow& TranscriptionWorkspaceModel::transcriptWorkspaceFlow() {
  if (!transcriptWorkspaceFlow_) {
    transcriptWorkspaceFlow_ = std::make_unique<TranscriptWorkspaceFlow>(this);
  }
  return *transcriptWorkspaceFlow_;
}

// -- Actions --

QCoro::Task<void> TranscriptionWorkspaceModel::transcribeSelectedMedia() {
  // The task is held as a local of this coroutine, so it lives in the coroutine frame until the
  // flow has finished. QCoro tasks start eagerly: the flow already runs up to its first suspension
  // inside this call, before the co_await.
  auto start = transcriptionJobFlow().startTranscription();
  co_await start;
}

// The override is taken by value and moved on. A coroutine keeps its by-value parameters in its
// own frame, whereas a reference could dangle once the caller has moved on during a suspension.
QCoro::Task<void> TranscriptionWorkspaceModel::analyzeCurrentTranscriptEdits(
    std::optional<TranscriptResult> transcriptOverride) {
  auto analysis = transcriptionJobFlow().requestEditSuggestions(std::move(transcriptOverride));
  co_await analysis;
}

QCoro::Task<void> TranscriptionWorkspaceModel::analyzeCurrentTranscriptSilence(
    std::optional<TranscriptResult> transcriptOverride, double thresholdDB,
    qint64 minimumDurationMilliseconds, qint64 paddingMilliseconds) {
  // The threshold and both durations go through unchecked and in this order. The two qint64 values
  // are adjacent, so swapping them would still compile.
  auto analysis = transcriptionJobFlow().requestSilenceSuggestions(
      std::move(transcriptOverride), thresholdDB, minimumDurationMilliseconds, paddingMilliseconds);
  co_await analysis;
}

QCoro::Task<void> TranscriptionWorkspaceModel::analyzeCurrentTranscriptSpeechActivity(
    std::optional<TranscriptResult> transcriptOverride, double thresholdDB,
    qint64 frameDurationMilliseconds, qint64 paddingMilliseconds, qint64 minimumSpeechMilliseconds,
    qint64 minimumGapMilliseconds) {
  // Four neighbouring qint64 arguments follow the threshold: frame, padding, minimum speech,
  // minimum gap. The compiler cannot catch a mix-up, so keep the order in step with the flow's
  // signature.
  auto analysis = transcriptionJobFlow().requestSpeechActivityAnalysis(
      std::move(transcriptOverride), thresholdDB, frameDurationMilliseconds, paddingMilliseconds,
      minimumSpeechMilliseconds, minimumGapMilliseconds);
  co_await analysis;
}

QCoro::Task<void> TranscriptionWorkspaceModel::applyTranscriptEditsToMedia(
    QList<MediaEditOperationBody> operations) {
  // Five arguments select the longer overload below, so this is not a recursive call. The four
  // empty optionals mean no preview segment, cache key, edited segments or replacement transcript
  // is supplied.
  auto apply = applyTranscriptEditsToMedia(std::move(operations), std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt);
  co_await apply;
}

QCoro::Task<void> TranscriptionWorkspaceModel::applyTranscriptEditsToMedia(
    QList<MediaEditOperationBody> operations, std::optional<TranscriptSegment> previewSegment,
    std::optional<QString> cacheKey,
    std::optional<QList<TranscriptSegment>> editedTranscriptSegments,
    std::optional<TranscriptResult> resultTranscriptOverride) {
  // Every argument is moved because this frame does not use them again; the operations and segment
  // lists are handed on without being copied here.
  auto apply = transcriptionJobFlow().applyTranscriptEditsToMedia(
      std::move(operations), std::move(previewSegment), std::move(cacheKey),
      std::move(editedTranscriptSegments), std::move(resultTranscriptOverride));
  co_await apply;
}

QCoro::Task<std::optional<TranscriptClipReplacementPreview>>
TranscriptionWorkspaceModel::repairTranscriptClipBySynthesis(
    double windowStart, double windowEnd, QString targetText, std::optional<double> referenceStart,
    std::optional<double> referenceEnd, std::optional<MediaEditSourceBody> replacementMedia,
    std::optional<TranscriptSegment> previewSegment, std::optional<QString> cacheKey) {
  // The flow's result is passed through as it comes, so an empty optional reaches the caller
  // unchanged and no error is added at this level.
  QCoro::Task<std::optional<TranscriptClipReplacementPreview>> repair =
      transcriptionJobFlow().repairTranscriptClipBySynthesis(
          windowStart, windowEnd, std::move(targetText), referenceStart, referenceEnd,
          std::move(replacementMedia), std::move(previewSegment), std::move(cacheKey));
  co_return co_await repair;
}

QCoro::Task<void> TranscriptionWorkspaceModel::cancelTranscription() {
  // Reaches the same flow object that started the work, because the accessor keeps one instance
  // per model.
  auto cancel = transcriptionJobFlow().cancelTranscription();
  co_await cancel;
}

// -- Playback and clip recording --

void TranscriptionWorkspaceModel::previewSelectedTranscriptionAudio() {
  transcriptPlaybackFlow().previewSelectedTranscriptionAudio();
}

void TranscriptionWorkspaceModel::toggleSelectedTranscriptionAudioPreview() {
  // The workspace source is toggled through the playback flow, while history entries are toggled
  // through the workspace flow further down.
  transcriptPlaybackFlow().toggleSelectedTranscriptionAudioPreview();
}

void TranscriptionWorkspaceModel::restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded() {
  transcriptPlaybackFlow().restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded();
}

bool TranscriptionWorkspaceModel::isPreviewingSelectedTranscriptionAudio() const {
  // The accessor may have to create the flow and is therefore not const, hence the cast. Even this
  // query can allocate the flow on first use, so a model object must not itself be declared const.
  return const_cast<TranscriptionWorkspaceModel*>(this)
      ->transcriptPlaybackFlow()
      .isPreviewingSelectedTranscriptionAudio();
}

bool TranscriptionWorkspaceModel::isPreviewingTranscriptionHistoryEntry(
    const TranscriptionHistoryEntry& entry) const {
  // Casts constness away for the same lazy creation as the query above.
  return const_cast<TranscriptionWorkspaceModel*>(this)
      ->transcriptPlaybackFlow()
      .isPreviewingTranscriptionHistoryEntry(entry);
}

void TranscriptionWorkspaceModel::toggleTranscriptionHistoryPlayback(
    const TranscriptionHistoryEntry& entry) {
  // Starting and pausing a history entry belongs to the workspace flow, although the matching "is
  // previewing" query is answered by the playback flow. A change to how history playback is
  // identified has to cover both.
  transcriptWorkspaceFlow().toggleTranscriptionHistoryPlayback(entry);
}

void TranscriptionWorkspaceModel::playTranscriptionSegment(const TranscriptSegment& segment) {
  // Same path as a titled preview, with the source's own player title filled in.
  playTranscriptionPreviewSegment(segment, transcriptPlaybackFlow().sourcePlayerTitle());
}

void TranscriptionWorkspaceModel::playTranscriptionPreviewSegment(const TranscriptSegment& segment,
                                                                  const QString& title) {
  TranscriptPlaybackFlow& flow = transcriptPlaybackFlow();
  const std::optional<QUrl> url = flow.sourcePlaybackURL();
  // Without a playable source URL the request is dropped quietly: nothing is published and the
  // player is left as it was.
  if (!url) return;
  flow.playSegment(segment, *url, title, PlaybackSource::transcriptionSource,
                   QStringLiteral("source"));
}

void TranscriptionWorkspaceModel::playTranscriptCutMediaSegment(
    const TranscriptSegment& segment, const QList<MediaEditOperationBody>& operations) {
  // Does nothing until cut media exists. Resetting the workspace clears this field, so a click
  // arriving after a reset ends here.
  if (!state_.lastTranscriptCutMedia) return;
  // Takes a copy instead of a reference into state_, so the argument stays valid even if the field
  // is replaced or cleared while the flow is working.
  const SpeechResult media = *state_.lastTranscriptCutMedia;
  transcriptPlaybackFlow().playCutMediaSegment(segment, operations, media);
}

void TranscriptionWorkspaceModel::playTranscriptCutLightweightPreview(
    const TranscriptSegment& segment, const QList<MediaEditOperationBody>& operations) {
  // Unlike the cut media variant above, this needs no rendered cut file in the state; the segment
  // and the operations are all that is passed.
  transcriptPlaybackFlow().playTranscriptCutLightweightPreview(segment, operations);
}

void TranscriptionWorkspaceModel::playTranscriptRepairMediaSegment(
    const TranscriptSegment& segment, const std::optional<QString>& cacheKeyPrefix) {
  transcriptPlaybackFlow().playTranscriptRepairMediaSegment(segment, cacheKeyPrefix);
}

QCoro::Task<void> TranscriptionWorkspaceModel::startTranscriptClipRecording(qint64 segmentID,
                                                                            double targetDuration) {
  // Both parameters are plain values, so they survive suspension without further care.
  auto recording = transcriptPlaybackFlow().startTranscriptClipRecording(segmentID, targetDuration);
  co_await recording;
}

std::optional<std::pair<QUrl, double>> TranscriptionWorkspaceModel::stopTranscriptClipRecording() {
  return transcriptPlaybackFlow().stopTranscriptClipRecording();
}

void TranscriptionWorkspaceModel::cancelTranscriptClipRecordingIfNeeded() {
  // Checks the published flag first, so a call with no recording under way does not touch the
  // flow. When there is one, the returned file and duration are dropped.
  if (!state_.isRecordingTranscriptClip) return;
  (void)transcriptPlaybackFlow().stopTranscriptClipRecording();
}

void TranscriptionWorkspaceModel::deleteTemporaryTranscriptClipRecording(
    const std::optional<QUrl>& url) {
  // Goes straight to the recording service, not through the playback flow, and passes an empty
  // optional on as it is.
  transcriptClipRecordingService_.deleteTemporaryRecording(url);
}

QCoro::Task<std::optional<double>> TranscriptionWorkspaceModel::transcriptAudioDuration(QUrl url) {
  // A URL without the file scheme has no local path to measure, so it yields none before the
  // shared cache is asked. For example, an https URL returns here.
  if (!url.isLocalFile()) co_return std::nullopt;
  auto probe = MediaDurationCache::shared().duration(url.toLocalFile());
  co_return co_await probe;
}

// -- Local remapping --

TranscriptResult TranscriptionWorkspaceModel::locallyRemappedCutTranscriptResult(
    const TranscriptResult& transcript, const QList<MediaEditOperationBody>& operations,
    const QUrl& mediaURL, const QString& requestID, std::optional<double> outputDuration) {
  // Static and without access to state_: the result is only returned, and a caller that wants it
  // shown has to publish it. The output duration may be absent here, whereas the repair variant
  // below requires one.
  return remappedCutTranscript(transcript, operations, mediaURL, requestID, outputDuration);
}

TranscriptResult TranscriptionWorkspaceModel::locallyRemappedRepairTranscriptResult(
    const TranscriptResult& transcript, const QList<TranscriptSegment>& editedSegments,
    double windowStart, double windowEnd, const QString& targetText, const QUrl& mediaURL,
    const QString& requestID, double outputDuration) {
  return remappedRepairTranscript(transcript, editedSegments, windowStart, windowEnd, targetText,
                                  mediaURL, requestID, outputDuration);
}

// -- History exports --

void TranscriptionWorkspaceModel::exportTranscriptionHistoryEntry(
    const TranscriptionHistoryEntry& entry, const QString& format) {
  // Builds a separate transcript that the lambda then captures by value, so producing the text
  // does not depend on the entry reference still being valid.
  const TranscriptResult transcript = historyTranscript(entry);
  runTextExport(
      TranscriptExportService::suggestedFileName(entry, format),
      AppErrorEntry::transcriptExportFailed,
      [transcript, format] {
        return TranscriptLocalExportFormatter::exportTranscript(
            transcript, transcript.segments, format, QStringLiteral("current_draft"), false);
      },
      false);
}

void TranscriptionWorkspaceModel::exportTranscriptionHistorySourceMedia(
    const TranscriptionHistoryEntry& entry) {
  // toLocalFile gives an empty string for a URL that is not a local file, and isFile is false for
  // that, for a missing path and for a directory. All three cases end in the same error.
  const QString source = entry.sourceMediaURL.toLocalFile();
  if (!QFileInfo(source).isFile()) {
    return publishExportError(
        appError("history_source_media_not_found", "The original media file is unavailable.",
                 "Locate the source media again or regenerate the transcript from the original "
                 "file."));
  }
  // Lower-cased so that "Audio/MPEG" also matches the prefix test. With no artifact, or an
  // artifact without a type, this is empty and the file takes the plain copy route below.
  const QString mediaType = entry.sourceArtifact
                                ? entry.sourceArtifact->mediaType.value_or(QString()).toLower()
                                : QString();
  if (mediaType.startsWith(QLatin1String("audio/"))) {
    // The artifact can be dereferenced here because a matching type can only have come from it.
    // Its id is used untouched; without one the display name is used.
    QString baseName = entry.sourceArtifact->id.value_or(entry.sourceDisplayName);
    // Dots are replaced so that the display name carries no extension of its own into the base
    // name: "talk.final.wav" becomes "talk-final-wav".
    if (!entry.sourceArtifact->id) baseName.replace(QLatin1Char('.'), QLatin1Char('-'));
    return viewModelPart<PlaybackWorkspaceModel>(viewModel())
        .exportAudioFile(entry.sourceMediaURL, baseName);
  }
  // Anything not known to be audio is copied under a fixed name plus an extension worked out from
  // the URL and the type, such as "source-media.mp4" when that extension is "mp4".
  runCopyExport(QStringLiteral("source-media.") +
                    PlaybackWorkspaceModel::exportFileExtension(
                        entry.sourceMediaURL,
                        entry.sourceArtifact ? entry.sourceArtifact->mediaType : std::nullopt),
                source, AppErrorEntry::historySourceMediaExportFailed);
}

void TranscriptionWorkspaceModel::exportEditedTranscriptionHistoryMedia(
    const TranscriptionHistoryEntry& entry) {
  const char* const again = "Run Clip Media again to regenerate the edited result.";
  // The checks go from the record to the disk: edited media present, path recorded, file still
  // there. Each guards the access after it, so their order matters.
  if (!entry.editedMedia) {
    return publishExportError(appError("history_cut_media_missing",
                                       "No clipped media is available for this history entry.",
                                       "Run Clip Media first, then export the edited result."));
  }
  const ArtifactSnapshot& artifact = entry.editedMedia->artifact;
  if (!artifact.path) {
    // Shares its error code with the missing-file case below; only the message tells the two
    // apart.
    return publishExportError(
        appError("history_cut_media_not_found", "The clipped media file is unavailable.", again));
  }
  const QString source = *artifact.path;
  if (!QFileInfo(source).isFile()) {
    return publishExportError(
        appError("history_cut_media_not_found", "The clipped media file no longer exists.", again));
  }
  const QUrl url = QUrl::fromLocalFile(source);
  if (artifact.mediaType.value_or(QString()).toLower().startsWith(QLatin1String("audio/"))) {
    // The fallback name has no extension because this call takes a base name, unlike the copy
    // export below, which is given a full file name.
    return viewModelPart<PlaybackWorkspaceModel>(viewModel())
        .exportAudioFile(url, artifact.id.value_or(QStringLiteral("cut-media")));
  }
  runCopyExport(QStringLiteral("cut-media.") +
                    PlaybackWorkspaceModel::exportFileExtension(url, artifact.mediaType),
                source, AppErrorEntry::historyCutMediaExportFailed);
}

void TranscriptionWorkspaceModel::exportEditedTranscriptionHistoryTranscript(
    const TranscriptionHistoryEntry& entry, const QString& format) {
  // Both levels are optional, and the left side has to be tested first. The clipped media file is
  // not checked, since the subtitles are written from the transcript held in the entry.
  if (!entry.editedMedia || !entry.editedMedia->transcript) {
    return publishExportError(appError(
        "history_cut_transcript_missing",
        "No clipped subtitles are available for this history entry.",
        "Run Clip Media again from the transcript workspace to regenerate the edited subtitle "
        "timeline."));
  }
  const TranscriptResult transcript = *entry.editedMedia->transcript;
  // Differs from the export of the original transcript in its fixed file name, its error entry,
  // the label and the flag given to the formatter. The final argument passed there is left out
  // here.
  runTextExport(QStringLiteral("cut-transcript.") + transcriptFileExtension(format),
                AppErrorEntry::historyCutTranscriptExportFailed, [transcript, format] {
                  return TranscriptLocalExportFormatter::exportTranscript(
                      transcript, transcript.segments, format, QStringLiteral("cut_media_remapped"),
                      true);
                });
}

// -- Edit drafts --

QCoro::Task<std::optional<TranscriptionDraftResponse>>
TranscriptionWorkspaceModel::fetchTranscriptionEditDraft(QString jobID) {
  // Not a coroutine: the client's own task is returned, so a failure reaches whoever awaits it and
  // is neither caught nor published here. The base URL is read at the time of the call.
  return sidecar_->fetchTranscriptionEditDraft(sidecar_->baseURL(),
                                               TranscriptionDraftFetchRequest{std::move(jobID)});
}

QCoro::Task<TranscriptionDraftSaveResponse> TranscriptionWorkspaceModel::saveTranscriptionEditDraft(
    QString jobID, qint64 expectedRevision, TranscriptEditDraftPayload payload) {
  // The expected revision is sent as given. Nothing here compares it, retries or merges, so a
  // failed save is for the caller to resolve.
  return sidecar_->saveTranscriptionEditDraft(
      sidecar_->baseURL(),
      TranscriptionDraftSaveRequest{std::move(jobID), expectedRevision, std::move(payload)});
}

QCoro::Task<TranscriptionDraftDeleteResponse>
TranscriptionWorkspaceModel::deleteTranscriptionEditDraft(QString jobID) {
  return sidecar_->deleteTranscriptionEditDraft(sidecar_->baseURL(),
                                                TranscriptionDraftDeleteRequest{std::move(jobID)});
}

void TranscriptionWorkspaceModel::selectTranscriptionHistoryEntry(
    const TranscriptionHistoryEntry& entry) {
  // Uses the overload that applies the entry's own variant ref without checking it, so the ref may
  // name a variant the model no longer lists.
  selectTranscriptionModel(entry.modelID, entry.modelRef);
  changeState([&entry](SidecarDisplayState& state) {
    // An entry without a language gives an empty string, which stands for automatic detection.
    state.transcriptionLanguage = entry.language.value_or(QString());
  });
  // Selecting the model has already stored the selections, but with the earlier language, so a
  // second store is needed. It runs before the next change, so the state it receives does not yet
  // hold the entry's granularity.
  selectionPreferences_.store(state_);
  changeState([&entry](SidecarDisplayState& state) {
    state.transcriptionTimestampGranularity =
        entry.timestampGranularity.value_or(QStringLiteral("segment"));
  });
  // Must come before the transcript is published, because the reset clears lastTranscript and
  // would wipe it. It also makes the entry's media the selected source.
  transcriptWorkspaceFlow().resetTranscriptionWorkspaceState(entry.sourceMediaURL);
  // Rebuilds a transcript from the entry, whose id becomes the transcription job id. Edited media
  // is not carried over, so the cut and repair fields stay cleared by the reset.
  TranscriptResult transcript;
  transcript.text = entry.text;
  transcript.language = entry.language;
  transcript.durationSeconds = entry.durationSeconds;
  transcript.modelID = entry.modelID;
  transcript.segments = entry.segments;
  transcript.timingUnits = entry.timingUnits;
  transcript.timestampSource = entry.timestampSource;
  transcript.timestampGranularity = entry.timestampGranularity;
  transcript.artifact = entry.artifact;
  transcript.sourceArtifact = entry.sourceArtifact;
  transcript.requestID = entry.requestID;
  transcript.transcriptionJobID = entry.id;
  transcript.sourceMediaURL = entry.sourceMediaURL;
  // Publishes the transcript and its request id in one change. The reset does not touch the
  // request id, so it has to be set here.
  changeState([&](SidecarDisplayState& state) {
    state.lastTranscript = transcript;
    state.lastTranscriptEditSuggestions.reset();
    state.lastTranscriptSilenceSuggestions.reset();
    state.transcriptEditSuggestionError.reset();
    state.transcriptSilenceSuggestionError.reset();
    state.requestID = entry.requestID;
  });
  // The reset already made this call, but at a point where lastTranscript was still empty; it is
  // repeated now that the transcript is in place.
  transcriptPlaybackFlow().restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded();
}

}  // namespace ondara::core
