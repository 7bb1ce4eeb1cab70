// One block at a time: the block preview spliced into the script's result, the regeneration of
// one block inside the script audio, and the queries that tell whether a block's audio is still
// its own and whether the script needs a full generation.
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "core/text/unicode.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_script_text.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// Used twice by the regeneration of a block: before the run, when no result item carries the
// block's id, and inside the run, when replaceSpeechSegment comes back empty.
SidecarUserError missingAudioError() {
  return SidecarUserError(
      QStringLiteral("script_block_missing_audio"),
      QStringLiteral("Generate the full script before regenerating an individual block."),
      QStringLiteral("Click Generate once, then use Regenerate Block to replace a block inside the "
                     "current script audio."),
      std::nullopt);
}

SidecarUserError blockFailure(bool preview) {
  return appError(preview ? AppErrorEntry::speechScriptBlockPreviewFailed
                          : AppErrorEntry::speechScriptBlockFailed);
}

}  // namespace

// Rebuilds the request the block would be sent with now, from the present script and settings, and
// compares it field by field with the snapshot stored in the item. The answer is false as soon as
// one side is lacking: a deleted or blank block, an item without a request, or a request without
// input.
bool SpeechWorkspaceModel::speechScriptSegmentIsCurrent(const SpeechSegmentResultItem& item) {
  const auto request = speechScriptBlockGenerationRequest(item.id);
  if (!request || !item.request || !item.request->input) return false;
  const SpeechSegmentItemRequestSnapshot& sent = *item.request;
  // Two absent values match, an absent and a present one do not, even when the present one is
  // empty. Present texts are compared by canonical equivalence, so an "é" typed as one code point
  // equals one built from "e" and a combining accent.
  const auto sameText = [](const std::optional<QString>& left,
                           const std::optional<QString>& right) {
    if (!left || !right) return !left && !right;
    return text::canonicallyEquivalent(*left, *right);
  };
  // The snapshot must name a model and a voice. The other optional texts may be absent, as long as
  // they are absent on both sides.
  if (!sameText(sent.input, request->input) ||
      !sameText(sent.processedInput, request->processedInput) ||
      !sameText(sent.instructions, request->instructions) || !sent.model ||
      !sameText(sent.model, request->modelID) || !sameText(sent.modelRef, request->modelRef) ||
      !sent.voice || !sameText(sent.voice, request->voiceID) ||
      !sameText(sent.voiceAssetID, request->voiceAssetID) ||
      !sameText(sent.language, request->language)) {
    return false;
  }
  // These settings are compared exactly; only the speed further down has a tolerance.
  if (sent.temperature != request->temperature || sent.topP != request->topP ||
      sent.repetitionPenalty != request->repetitionPenalty || sent.steps != request->steps ||
      sent.cfgScale != request->cfgScale || sent.pace != request->pace ||
      sent.exaggeration != request->exaggeration) {
    return false;
  }
  // For models whose tempo the app applies afterwards, speechScriptSegmentItemRequest stores 1.0,
  // so 1.0 is expected here too and a new speed setting does not make the block outdated. For the
  // other models a stored 1.25 no longer matches once the setting is 1.3.
  const double expectedSpeed =
      shouldUseAppPostProcessedTempo(request->modelID) ? 1.0 : request->speed;
  // An item without a stored speed counts as outdated. The tolerance absorbs rounding: 1.00005
  // against 1.0 passes, 1.001 does not.
  return sent.speed && std::abs(*sent.speed - expectedSpeed) < 0.0001;
}

// The first item with the block's id decides, and later duplicates are not looked at. It must be
// completed, have audio of its own or a range in the merged audio, and still match the script. A
// result with only a range is returned as well, so callers that need a file must test the artifact
// themselves.
std::optional<SpeechSegmentResultItem> SpeechWorkspaceModel::playableSpeechScriptSegment(
    const QString& blockID) const {
  const auto& segments = state().lastSpeechSegments;
  if (!segments) return std::nullopt;
  for (const auto& item : segments->items) {
    if (!text::canonicallyEquivalent(item.id, blockID)) continue;
    if (item.status != QLatin1String("completed") || (!item.artifact && !item.playbackRange)) {
      return std::nullopt;
    }
    // The current-segment test reads the offered voices through a cache; nothing else changes.
    if (!const_cast<SpeechWorkspaceModel*>(this)->speechScriptSegmentIsCurrent(item))
      return std::nullopt;
    return item;
  }
  return std::nullopt;
}

// The given items must be the script's present draft items. The audio counts as up to date when
// its file exists, the same blocks stand in the same order, and each segment is completed, placed
// in the merged audio and still current.
bool SpeechWorkspaceModel::speechScriptAudioIsUpToDate(const QList<SpeechSegmentDraftItem>& items) {
  const auto& segments = state().lastSpeechSegments;
  if (!segments || !speechSegmentsAreScriptBlocks(segments)) return false;
  // The merged artifact's path comes first, and the last generation's path is used only when that
  // one is absent. An empty merged path is present, so it does not fall back and ends as false
  // below.
  std::optional<QString> path =
      segments->mergedArtifact ? segments->mergedArtifact->path : std::nullopt;
  if (!path) {
    const auto& generation = state().lastSpeechGeneration;
    if (!generation || !generation->artifact.path) return false;
    path = generation->artifact.path;
  }
  if (!path || path->isEmpty() || !QFileInfo::exists(*path)) return false;
  // Count and order both matter: for the script A, B and segments B, A the answer is false
  // although no text changed, since the merged audio would play in the wrong order.
  if (items.size() != segments->items.size()) return false;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (!text::canonicallyEquivalent(items[i].id, segments->items[i].id)) return false;
  }
  // The currency check is a non-const method, so the loop walks a copy and not a reference into
  // the state.
  const SpeechSegmentResult copy = *segments;
  return std::all_of(copy.items.begin(), copy.items.end(), [this](const auto& item) {
    // Stricter than playableSpeechScriptSegment: audio of its own is not enough, the segment also
    // needs its range in the merged audio.
    return item.status == QLatin1String("completed") && item.playbackRange &&
           speechScriptSegmentIsCurrent(item);
  });
}

// A script whose blocks are all blank has no draft items and so nothing to generate, which is why
// the answer is false there and not true.
bool SpeechWorkspaceModel::speechScriptNeedsFullGenerate() const {
  auto* self = const_cast<SpeechWorkspaceModel*>(this);
  const QList<SpeechSegmentDraftItem> items = self->speechScriptSegmentDraftItems();
  if (items.isEmpty()) return false;
  return !self->speechScriptAudioIsUpToDate(items);
}

// Does nothing unless the block has a playable segment with a file of its own; a segment known
// only by its range in the merged audio is not played here.
void SpeechWorkspaceModel::playSpeechScriptBlockSegment(const QString& blockID) {
  const auto item = playableSpeechScriptSegment(blockID);
  if (!item || !item->artifact || !item->artifact->path) return;
  QString title = QStringLiteral("Speech Preview");
  // The title takes the speaker's present name first, so a renamed speaker shows correctly. The
  // name stored with the segment follows, which still helps when the speaker has been deleted,
  // then the output name.
  const QString speakerID = item->metadata.value(QStringLiteral("speaker_id"));
  if (const auto speaker = speechScriptSpeaker(speakerID)) {
    title = speaker->displayName;
  } else if (item->metadata.contains(QStringLiteral("speaker"))) {
    title = item->metadata.value(QStringLiteral("speaker"));
  } else if (item->outputName) {
    title = *item->outputName;
  }
  viewModelPart<PlaybackWorkspaceModel>(viewModel())
      .toggleAudioArtifact(*item->artifact->path, title, true);
}

// Builds a new segments result in script order: segments that are still current are kept, outdated
// ones dropped, and the block's new audio put in its place. With blocks A, B, C, a current A, an
// outdated B and a preview of C, the result holds A and C with total 3, completed 2, failed 0. The
// state is not written here; the caller stores what comes back.
QCoro::Task<SpeechSegmentResult> SpeechWorkspaceModel::speechScriptSegmentsWithBlockResult(
    QString blockID, SpeechResult speechResult, SpeechSegmentItemRequestSnapshot request) {
  const std::optional<SpeechSegmentResult> current = state().lastSpeechSegments;
  QStringList order;
  for (const auto& item : speechScriptSegmentDraftItems()) order.append(item.id);
  const SpeechSegmentResultItem newItem(blockID, QStringLiteral("completed"), speechResult.artifact,
                                        std::nullopt, std::nullopt, blockID,
                                        speechScriptBlockMetadata(blockID), request);
  // Keyed by the decomposed id: ids that are canonically equivalent name one block.
  const auto key = [](const QString& id) { return id.normalized(QString::NormalizationForm_D); };
  QHash<QString, SpeechSegmentResultItem> byID;
  if (current) {
    for (const auto& item : current->items) {
      // With duplicate ids the first current item wins. An outdated item is left out, so its old
      // wording is not handed on for merging.
      if (!byID.contains(key(item.id)) && speechScriptSegmentIsCurrent(item))
        byID.insert(key(item.id), item);
    }
  }
  // Inserted after the loop on purpose: QHash::insert replaces an existing value, so the new audio
  // wins over an older segment of the same block.
  byID.insert(key(blockID), newItem);
  QList<SpeechSegmentResultItem> items;
  // Walking the script's ids gives the order and filters at the same time: a segment whose block
  // was deleted or emptied has no id in the list and drops out.
  for (const QString& id : order) {
    const auto found = byID.constFind(key(id));
    if (found != byID.cend()) items.append(*found);
  }
  const qint64 completed = std::count_if(items.begin(), items.end(), [](const auto& item) {
    return item.status == QLatin1String("completed");
  });
  // Everything that is not completed counts as failed here, a segment that is still pending
  // included.
  const qint64 failed = items.size() - completed;
  // An existing result keeps its job id, so the change stays within the same job. A first preview
  // has no job and gets a local id, whose prefix differs from the "job_" that
  // persistSpeechScriptHistory tests for.
  const SpeechSegmentResult result(
      current ? current->jobID
              : QStringLiteral("local_script_") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
      current && current->requestID ? current->requestID : speechResult.requestID, order.size(),
      completed, failed, QStringLiteral("script_blocks"),
      current ? current->executionReason : std::nullopt, std::move(items),
      current ? current->manifestArtifact : std::nullopt,
      current ? current->mergedArtifact : std::nullopt);
  co_return co_await speechSegmentsByRegeneratingMergedArtifact(result);
}

// Reports the error as a side effect and leaves the phase as it is. A speaker id that is not in
// the list gives false, because speechScriptSpeakerForBlock then picks another speaker for the
// block.
bool SpeechWorkspaceModel::speechScriptBlockVoiceIsUnavailable(const SpeechScriptBlock& block) {
  const auto speaker = speechScriptSpeaker(block.speakerID);
  if (!speaker || !speechScriptSpeakerVoiceUnavailableReason(*speaker)) return false;
  applyError(speechScriptVoiceUnavailableError(speaker->displayName), state().phase);
  return true;
}

// Must run after the new segment is in the state: the merged artifact is read from there, and
// playSpeechScriptBlockSegment looks the block up there.
void SpeechWorkspaceModel::finishSpeechScriptBlockAudio(const QString& blockID,
                                                        const SpeechResult& result,
                                                        bool useStreaming) {
  registerSpeechScriptDraftArtifact(result.artifact);
  if (state().lastSpeechSegments && state().lastSpeechSegments->mergedArtifact) {
    registerSpeechScriptDraftArtifact(*state().lastSpeechSegments->mergedArtifact);
  }
  // A stream that already played to its end takes nothing over any more: the block plays.
  if (useStreaming && playbackService_.mode() == PlaybackService::Mode::stream &&
      playbackService_.audioPlayerNode() && !playbackService_.streamDrained()) {
    // The user is already hearing this audio as a stream. The finished result is parked for the
    // playback part and the current path and duration point to the file; starting the segment as
    // well would play the block again over the stream.
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).pendingStreamingPreviewSpeechResult = result;
    playbackSession_.setCurrentPlaybackPath(
        result.artifact.path.value_or(result.audioURL.toLocalFile()));
    if (result.artifact.durationSeconds) {
      playbackSession_.setCurrentPlaybackDuration(*result.artifact.durationSeconds);
    }
    return;
  }
  playSpeechScriptBlockSegment(blockID);
}

// Shared run of preview and regeneration. A preview may add a block that has no audio yet, while a
// regeneration needs an existing segment. All checks come before isGenerating is set, so each
// early return leaves the state free for the next run.
QCoro::Task<void> SpeechWorkspaceModel::runSpeechScriptBlockGeneration(QString blockID,
                                                                       bool preview,
                                                                       CancelToken token) {
  // An unknown or blank block ends the run without a message.
  const auto request = speechScriptBlockGenerationRequest(blockID);
  if (!request) co_return;
  const auto& blocks = state().speechScriptBlocks;
  const auto found = std::find_if(blocks.begin(), blocks.end(), [&blockID](const auto& block) {
    return text::canonicallyEquivalent(block.id, blockID);
  });
  if (found == blocks.end()) co_return;
  // Copied because the reference points into the state, which can change while the generation is
  // suspended.
  const SpeechScriptBlock block = *found;
  if (speechScriptBlockVoiceIsUnavailable(block)) co_return;
  if (!preview) {
    const auto& segments = state().lastSpeechSegments;
    const bool present =
        segments &&
        std::any_of(segments->items.begin(), segments->items.end(), [&](const auto& item) {
          return text::canonicallyEquivalent(item.id, blockID);
        });
    if (!present) {
      applyError(missingAudioError(), state().phase);
      co_return;
    }
  }
  // Nothing suspends between this check and the setting of isGenerating, so a second run cannot
  // start in between.
  if (applySpeechGenerationBusyErrorIfNeeded()) co_return;
  changeState([this](SidecarDisplayState& state) {
    state.isGenerating = true;
    state.speechGenerationStartedAt = environment_.clock->wallNow();
    state.errorMessage.reset();
    state.suggestion.reset();
  });
  // Read once before the first suspension, so generation and playback follow the same choice even
  // if the selection changes meanwhile.
  const bool useStreaming = shouldUseStreamingSpeechPreviewForCurrentSelection();
  const SpeechTextCleanupBody cleanup{state().preprocessNormalizeSpacing,
                                      state().preprocessFixAbbreviations,
                                      state().preprocessStripReferenceNumbers};
  const bool direct = shouldUseDirectSpeechGeneration(request->modelID, request->modelRef);
  // The view model can be destroyed while the coroutine is suspended, so this pointer is tested
  // again after each co_await before a member is used.
  ViewModelPointer<SpeechWorkspaceModel> self(this);
  const SpeechGenerationRequestSnapshot snapshot = *request;
  auto handled = withErrorHandling<bool>(
      [self, snapshot, block, cleanup, direct, useStreaming, preview,
       token]() -> QCoro::Task<bool> {
        if (!self) co_return false;
        const SpeechResult result = co_await self->generateSpeechResult(
            snapshot, block.text, cleanup, snapshot.instructions, direct, useStreaming, true, true,
            token);
        if (!self) co_return false;
        // Made from the snapshot taken at the start, not from the present script. If the text is
        // edited during the run, the new segment carries the old text and is correctly seen as
        // outdated.
        const SpeechSegmentItemRequestSnapshot itemRequest =
            self->speechScriptSegmentItemRequest(snapshot);
        if (preview) {
          const SpeechSegmentResult segments =
              co_await self->speechScriptSegmentsWithBlockResult(block.id, result, itemRequest);
          if (!self) co_return false;
          self->changeState(
              [&segments](SidecarDisplayState& state) { state.lastSpeechSegments = segments; });
        } else {
          const auto updated =
              co_await self->replaceSpeechSegment(std::nullopt, block.id, result, itemRequest);
          if (!self) co_return false;
          // The segment was there when the run began but may have vanished during the generation;
          // this ends with the same error as the check at the start.
          if (!updated) throw missingAudioError();
        }
        self->finishSpeechScriptBlockAudio(block.id, result, useStreaming);
        co_return true;
      },
      blockFailure(preview));
  // A failure inside is handled by withErrorHandling, so the reset below runs after success and
  // failure alike. Without it isGenerating would stay set and the busy check would refuse every
  // later run.
  co_await handled;
  if (!self) co_return;
  activeSpeechModelKey.reset();
  changeState([](SidecarDisplayState& state) {
    state.isGenerating = false;
    state.speechGenerationStartedAt.reset();
  });
}

// Runs with CancelToken::none(), so a preview that has started is not cancelled through a token.
QCoro::Task<void> SpeechWorkspaceModel::generateSpeechScriptBlockPreview(QString blockID) {
  co_await runSpeechScriptBlockGeneration(std::move(blockID), true, CancelToken::none());
}

QCoro::Task<void> SpeechWorkspaceModel::regenerateSpeechScriptBlock(QString blockID) {
  co_await runSpeechScriptBlockGeneration(std::move(blockID), false, CancelToken::none());
}

}  // namespace ondara::core
