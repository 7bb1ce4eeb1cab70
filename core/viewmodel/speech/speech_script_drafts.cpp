// The script's draft audio: files in the temporary folder that no finished result owns yet,
// registered, discarded, handed over to a finished result, or copied from borrowed history audio.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <algorithm>

#include "core/audio/segment_merge.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// "id:<id>" and "path:<path>" of the artifact, for the parts it has.
QSet<QString> artifactKeys(const std::optional<ArtifactSnapshot>& artifact) {
  // The prefixes keep an id from matching a path with the same text. Absent or empty values give
  // no key, so two artifacts with empty ids are not taken for the same one.
  QSet<QString> keys;
  if (!artifact) return keys;
  if (artifact->id && !artifact->id->isEmpty()) keys.insert(QStringLiteral("id:") + *artifact->id);
  if (artifact->path && !artifact->path->isEmpty()) {
    keys.insert(QStringLiteral("path:") + *artifact->path);
  }
  return keys;
}

// One match is enough: artifacts with different ids but the same path are the same draft. If
// neither the ids nor the paths are present on both sides, they are different.
bool sameDraft(const ArtifactSnapshot& left, const ArtifactSnapshot& right) {
  if (left.id && right.id && *left.id == *right.id) return true;
  return left.path && right.path && *left.path == *right.path;
}

}  // namespace

// The execution mode and reason decide first. Failing that, a single item is enough: an id or
// output name that starts with "block_", such as "block_7", or a speaker id that is not just
// whitespace.
bool SpeechWorkspaceModel::speechSegmentsAreScriptBlocks(
    const std::optional<SpeechSegmentResult>& result) {
  if (!result) return false;
  if (result->executionMode == QLatin1String("script_blocks")) return true;
  if (result->executionReason &&
      result->executionReason->contains(QLatin1String("script_blocks"))) {
    return true;
  }
  const auto& items = result->items;
  const auto any = [&items](const auto& test) {
    return std::any_of(items.begin(), items.end(), test);
  };
  return any([](const auto& item) { return item.id.startsWith(QLatin1String("block_")); }) ||
         any([](const auto& item) {
           return item.outputName.value_or(QString()).startsWith(QLatin1String("block_"));
         }) ||
         any([](const auto& item) {
           return !text::trimmedWhitespaceAndNewlines(
                       item.metadata.value(QStringLiteral("speaker_id")))
                       .isEmpty();
         });
}

bool SpeechWorkspaceModel::isScriptBlocksSegmentsResult(const SpeechSegmentResult& result) const {
  return speechSegmentsAreScriptBlocks(result);
}

bool SpeechWorkspaceModel::isSpeechScriptScratchArtifact(const ArtifactSnapshot& artifact) {
  // A regular "speech-" file, no link, directly in this app's own temporary folder, not any
  // folder that only bears the names Ondara/temp: a listed path elsewhere, or a link into
  // another folder, would otherwise have a file that is not the app's deleted.
  return artifact.path && audio::isRemovableSpeechTemporaryAudio(*artifact.path);
}

// Takes in only files that discardSpeechScriptDraftArtifacts may delete, and each draft once, so
// callers can register the same artifact repeatedly. A listed draft stays until a finalization
// keeps or deletes its file.
void SpeechWorkspaceModel::registerSpeechScriptDraftArtifact(const ArtifactSnapshot& artifact) {
  if (!isSpeechScriptScratchArtifact(artifact)) return;
  const bool listed = std::any_of(
      speechScriptDraftArtifacts_.begin(), speechScriptDraftArtifacts_.end(),
      [&artifact](const ArtifactSnapshot& draft) { return sameDraft(draft, artifact); });
  if (!listed) speechScriptDraftArtifacts_.append(artifact);
}

// Deletes files but does not touch the list of registered drafts; the caller must clear that
// itself.
void SpeechWorkspaceModel::discardSpeechScriptDraftArtifacts(
    const QList<ArtifactSnapshot>& artifacts) {
  QSet<QString> seen;
  for (const ArtifactSnapshot& artifact : artifacts) {
    // One visit per id, else per path; an artifact with neither is its own.
    const QString key = artifact.id     ? QStringLiteral("id:") + *artifact.id
                        : artifact.path ? QStringLiteral("path:") + *artifact.path
                                        : QUuid::createUuid().toString();
    if (seen.contains(key)) continue;
    seen.insert(key);
    // Tested again right before deletion, since the list comes from the caller and may name files
    // outside the temporary folder.
    if (isSpeechScriptScratchArtifact(artifact)) QFile::remove(*artifact.path);
  }
}

// Hands the drafts over to a finished result. With drafts A, B and C, where the result uses B in
// an item and C as merged audio, only the file of A is deleted. Afterwards the list is empty, so B
// and C are no longer drafts and later finalizations leave them alone.
void SpeechWorkspaceModel::finalizeSpeechScriptDraftArtifacts(const SpeechSegmentResult& result) {
  QSet<QString> referenced = artifactKeys(result.mergedArtifact);
  referenced.unite(artifactKeys(result.manifestArtifact));
  for (const auto& item : result.items) referenced.unite(artifactKeys(item.artifact));
  QList<ArtifactSnapshot> unreferenced;
  for (const ArtifactSnapshot& draft : speechScriptDraftArtifacts_) {
    // Matching by id or path keeps a file that the result lists under a new id but the same path.
    if (!artifactKeys(draft).intersects(referenced)) unreferenced.append(draft);
  }
  discardSpeechScriptDraftArtifacts(unreferenced);
  speechScriptDraftArtifacts_.clear();
  // Must stay last: finalizePendingSpeechScriptDraftArtifactsIfNeeded passes a reference to the
  // value held here, and resetting it earlier would leave result dangling.
  pendingSpeechScriptDraftFinalizationSegments_.reset();
}

// Catches up on the finalization that completeSpeechScriptGeneration put off while segments were
// still playing. Without a pending result it does nothing.
void SpeechWorkspaceModel::finalizePendingSpeechScriptDraftArtifactsIfNeeded() {
  if (!pendingSpeechScriptDraftFinalizationSegments_) return;
  finalizeSpeechScriptDraftArtifacts(*pendingSpeechScriptDraftFinalizationSegments_);
}

// Copies the audio into the temporary folder and describes the copy as a new artifact. A source
// that does not exist gives an empty result without a log entry; a failed folder or copy is
// logged. The copy is not registered here, that is up to the caller.
std::optional<ArtifactSnapshot> SpeechWorkspaceModel::copySpeechScriptArtifactToDraft(
    const ArtifactSnapshot& artifact) {
  if (!artifact.path || !QFileInfo::exists(*artifact.path)) return std::nullopt;
  const QString source = *artifact.path;
  const auto fail = [&source](const QString& reason) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech_script.draft_artifact_copy.failed"),
        {{QStringLiteral("path"), source}, {QStringLiteral("error"), reason}});
    return std::nullopt;
  };
  const std::optional<QString> folder = client::temporaryAudioFolder();
  if (!folder) return fail(QStringLiteral("The temporary audio folder could not be created."));
  // The extension is kept, so "take.flac" becomes "speech-script-draft-<UUID>.flac", and a name
  // without one gets "wav". The name must begin with "speech-", or the copy could be neither
  // registered nor deleted as a draft.
  const QString suffix = QFileInfo(source).suffix();
  const QString target = QDir(*folder).filePath(
      QStringLiteral("speech-script-draft-") +
      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') +
      (suffix.isEmpty() ? QStringLiteral("wav") : suffix));
  QFile input(source);
  // QFile::copy does not overwrite an existing target; the fresh UUID in the name avoids that
  // case.
  if (!input.copy(target)) return fail(input.errorString());
  const QFileInfo copied(target);
  if (!copied.exists()) return fail(QStringLiteral("The copied file could not be read."));
  ArtifactSnapshot draft;
  // A new id keeps the copy apart from its source, which sameDraft and artifactKeys would
  // otherwise treat as one artifact.
  draft.id = QStringLiteral("draft_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  draft.path = target;
  draft.mediaType = artifact.mediaType;
  draft.durationSeconds = artifact.durationSeconds;
  // The size is measured on the copy, while media type and duration are taken over from the
  // source.
  draft.sizeBytes = copied.size();
  draft.createdAt = environment_.clock->wallNow().toUTC().toString(Qt::ISODate);
  return draft;
}

// Gives the present script result audio files of its own: each segment whose artifact is not a
// registered draft gets a copy, then the merged audio is rebuilt. A segment that cannot be copied
// keeps its artifact, and if nothing was copied the state stays untouched.
QCoro::Task<void> SpeechWorkspaceModel::materializeCurrentSpeechScriptBorrowedArtifactsIfNeeded() {
  const std::optional<SpeechSegmentResult> current = state().lastSpeechSegments;
  if (!current || !speechSegmentsAreScriptBlocks(current) || current->items.isEmpty()) co_return;
  QList<SpeechSegmentResultItem> items;
  bool anyChanged = false;
  for (const SpeechSegmentResultItem& item : current->items) {
    std::optional<ArtifactSnapshot> copy;
    if (item.artifact) {
      const ArtifactSnapshot& artifact = *item.artifact;
      const bool listed = std::any_of(
          speechScriptDraftArtifacts_.begin(), speechScriptDraftArtifacts_.end(),
          [&artifact](const ArtifactSnapshot& draft) { return sameDraft(draft, artifact); });
      // A registered draft already belongs to the script, so calling this method again does not
      // copy it a second time.
      if (!listed) copy = copySpeechScriptArtifactToDraft(artifact);
    }
    if (!copy) {
      items.append(item);
      continue;
    }
    // Registered before the merge suspends, so a later finalization knows the copy and deletes it
    // if no result uses it.
    registerSpeechScriptDraftArtifact(*copy);
    items.append(SpeechSegmentResultItem(item.id, item.status, *copy, item.playbackRange,
                                         item.error, item.outputName, item.metadata, item.request));
    anyChanged = true;
  }
  if (!anyChanged) co_return;
  const qint64 completed = std::count_if(items.begin(), items.end(), [](const auto& item) {
    return item.status == QLatin1String("completed");
  });
  const qint64 failed = items.size() - completed;
  // The merged artifact is left empty because the segments have changed; the job id, request id
  // and manifest stay. The rebuild below works from this result.
  const SpeechSegmentResult changed(current->jobID, current->requestID, current->itemsTotal,
                                    completed, failed, current->executionMode,
                                    current->executionReason, std::move(items),
                                    current->manifestArtifact, std::nullopt);
  ViewModelPointer<SpeechWorkspaceModel> self(this);
  SpeechSegmentResult rebuilt = co_await speechSegmentsByRegeneratingMergedArtifact(changed);
  if (!self) co_return;
  if (rebuilt.mergedArtifact) registerSpeechScriptDraftArtifact(*rebuilt.mergedArtifact);
  // The state keeps the old result until the merge is done and then changes in one step, so no
  // result without merged audio is shown in between.
  changeState([&rebuilt](SidecarDisplayState& state) { state.lastSpeechSegments = rebuilt; });
}

}  // namespace ondara::core
