/*
 * Turns the engine's JSON history records into the entries the application keeps, in two stages.
 * The fromJson functions copy each answer into a response struct, leaving absent members absent.
 * The make functions then choose defaults, resolve source paths and names, and return nothing when
 * an artifact they depend on is missing. The comparison functions at the end order finished
 * entries by parsing their time stamps, which the entries keep as text. No state is shared between
 * calls, but building a transcription entry looks at the file system, so its result depends on
 * which files exist at that moment.
 */
#include "core/api/history_records.hpp"

#include <QFileInfo>
#include <QTimeZone>

#include "core/api/speech_segment_result.hpp"
#include "core/support/internet_date.hpp"
#include "core/text/optional_text.hpp"
#include "core/text/unicode.hpp"

namespace ondara::core {
namespace {

// Keeps absence as absence, so an entry can tell a missing artifact from one with empty fields.
std::optional<ArtifactSnapshot> artifactSnapshotOf(
    const std::optional<TranscriptArtifactResponse>& a) {
  if (!a) return std::nullopt;
  return a->snapshot();
}

// An absent list and an empty one both come out empty, so callers of the converted entry need no
// separate check for absence.
QList<TranscriptSegment> segmentsOf(const std::optional<QList<TranscriptSegmentResponse>>& list) {
  QList<TranscriptSegment> out;
  if (!list) return out;
  out.reserve(list->size());
  for (const auto& segment : *list) out.append(TranscriptSegment::from(segment));
  return out;
}

// The last component of a path, also of one that ends in "/" ("/a/b/" gives "b"; "/" itself
// gives "/").
QString lastPathComponent(const QString& path) {
  // QFileInfo::fileName() is empty for a path ending in a slash, so trailing slashes are removed
  // first. The size check stops at one character, which leaves "/" for the test below; "//" also
  // ends there. An empty path gives an empty name.
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  if (trimmed == QLatin1String("/")) return trimmed;
  return QFileInfo(trimmed).fileName();
}

}  // namespace

// Only id is read as required. The other members stay optional so that makeSpeechHistoryEntry can
// tell an absent value from a given one when it picks defaults.
SpeechHistoryResponse SpeechHistoryResponse::fromJson(const codec::Value& v) {
  SpeechHistoryResponse r;
  r.id = v.required<QString>("id");
  r.historyTaskName = v.optional<QString>("history_task");
  r.requestID = v.optional<QString>("request_id");
  r.createdAt = v.optional<QString>("created_at");
  r.updatedAt = v.optional<QString>("updated_at");
  r.artifact = v.optional<TranscriptArtifactResponse>("artifact");
  r.inputText = v.optional<QString>("input_text");
  r.processedInputText = v.optional<QString>("processed_input_text");
  r.modelID = v.optional<QString>("model_id");
  r.modelRef = v.optional<QString>("model_ref");
  r.voiceID = v.optional<QString>("voice_id");
  r.voiceAssetID = v.optional<QString>("voice_asset_id");
  r.voiceDisplayName = v.optional<QString>("voice_display_name");
  r.language = v.optional<QString>("language");
  r.instructions = v.optional<QString>("instructions");
  r.speed = v.optional<double>("speed");
  r.temperature = v.optional<double>("temperature");
  r.topP = v.optional<double>("top_p");
  r.repetitionPenalty = v.optional<double>("repetition_penalty");
  r.steps = v.optional<qint64>("steps");
  r.cfgScale = v.optional<double>("cfg_scale");
  r.pace = v.optional<double>("pace");
  r.exaggeration = v.optional<double>("exaggeration");
  r.kind = v.optional<QString>("kind");
  r.itemsTotal = v.optional<qint64>("items_total");
  r.itemsCompleted = v.optional<qint64>("items_completed");
  r.itemsFailed = v.optional<qint64>("items_failed");
  r.items = v.optional<QList<SpeechSegmentResultItemResponse>>("items");
  r.executionMode = v.optional<QString>("execution_mode");
  r.executionReason = v.optional<QString>("execution_reason");
  r.manifestArtifact = v.optional<TranscriptArtifactResponse>("manifest_artifact");
  r.mergedArtifact = v.optional<TranscriptArtifactResponse>("merged_artifact");
  return r;
}

// Decoded as the nested edited_media object of a transcription record. The artifact is optional
// here; makeEditedTranscriptionSnapshot is where a record without one is dropped.
EditedTranscriptionHistoryResponse EditedTranscriptionHistoryResponse::fromJson(
    const codec::Value& v) {
  EditedTranscriptionHistoryResponse r;
  r.id = v.required<QString>("id");
  r.requestID = v.optional<QString>("request_id");
  r.createdAt = v.optional<QString>("created_at");
  r.updatedAt = v.optional<QString>("updated_at");
  r.artifact = v.optional<TranscriptArtifactResponse>("artifact");
  r.manifestArtifact = v.optional<TranscriptArtifactResponse>("manifest_artifact");
  r.transcriptArtifact = v.optional<TranscriptArtifactResponse>("transcript_artifact");
  r.remappedTranscript = v.optional<RemappedTranscriptResponse>("remapped_transcript");
  r.outputDuration = v.optional<double>("output_duration");
  return r;
}

// Segments and timing units share one element type but are separate lists, and either may be
// absent without the other. The source may be described by a path, by an artifact, by both or by
// neither; makeTranscriptionHistoryEntry settles which one is used.
TranscriptionHistoryResponse TranscriptionHistoryResponse::fromJson(const codec::Value& v) {
  TranscriptionHistoryResponse r;
  r.id = v.required<QString>("id");
  r.requestID = v.optional<QString>("request_id");
  r.createdAt = v.optional<QString>("created_at");
  r.artifact = v.optional<TranscriptArtifactResponse>("artifact");
  r.text = v.optional<QString>("text");
  r.language = v.optional<QString>("language");
  r.duration = v.optional<double>("duration");
  r.modelID = v.optional<QString>("model_id");
  r.modelRef = v.optional<QString>("model_ref");
  r.timestampSource = v.optional<QString>("timestamp_source");
  r.timestampGranularity = v.optional<QString>("timestamp_granularity");
  r.segmentCount = v.optional<qint64>("segment_count");
  r.segments = v.optional<QList<TranscriptSegmentResponse>>("segments");
  r.timingUnits = v.optional<QList<TranscriptSegmentResponse>>("timing_units");
  r.sourceInputMediaType = v.optional<QString>("source_input_media_type");
  r.sourceMediaPath = v.optional<QString>("source_media_path");
  r.sourceArtifact = v.optional<TranscriptArtifactResponse>("source_artifact");
  r.sourceDisplayName = v.optional<QString>("source_display_name");
  r.editedMedia = v.optional<EditedTranscriptionHistoryResponse>("edited_media");
  r.hasEditDraft = v.optional<bool>("has_edit_draft");
  return r;
}

// Both artifacts are optional at this stage, so a record lacking one still decodes within its list
// and is only turned away later by makeVoiceSwapHistoryEntry.
VoiceSwapHistoryResponse VoiceSwapHistoryResponse::fromJson(const codec::Value& v) {
  VoiceSwapHistoryResponse r;
  r.id = v.required<QString>("id");
  r.requestID = v.optional<QString>("request_id");
  r.createdAt = v.optional<QString>("created_at");
  r.artifact = v.optional<TranscriptArtifactResponse>("artifact");
  r.sourceArtifact = v.optional<TranscriptArtifactResponse>("source_artifact");
  r.sourceDisplayName = v.optional<QString>("source_display_name");
  r.modelID = v.optional<QString>("model_id");
  r.modelRef = v.optional<QString>("model_ref");
  r.pipeline = v.optional<QString>("pipeline");
  r.routingReason = v.optional<QString>("routing_reason");
  r.targetVoiceAssetID = v.optional<QString>("target_voice_asset_id");
  r.targetVoiceDisplayName = v.optional<QString>("target_voice_display_name");
  r.transcriptionModelID = v.optional<QString>("transcription_model_id");
  r.transcriptText = v.optional<QString>("transcript_text");
  r.transcriptLanguage = v.optional<QString>("transcript_language");
  return r;
}

VoiceSwapHistoryListResponse VoiceSwapHistoryListResponse::fromJson(const codec::Value& v) {
  return {v.required<QList<VoiceSwapHistoryResponse>>("data")};
}

// Decides whether a record counts as segmented, then repacks its fields as a job result so that
// history and job answers go through the same makeSpeechSegmentResult.
std::optional<SpeechSegmentResult> makeSpeechHistorySegments(const SpeechHistoryResponse& r) {
  std::optional<qint64> count = r.itemsTotal;
  // The stated total wins over the length of the list. With no total and three items the count is
  // 3 and a result is built; with a total of 1 nothing is returned, even if the list holds three
  // items. A total of 5 without a list goes on with an empty list.
  if (!count && r.items) count = r.items->size();
  if (!count || *count < 2) return std::nullopt;
  JobResultResponse result;
  result.itemsTotal = count;
  // Absent counters become 0; they are not worked out from the items.
  result.itemsCompleted = r.itemsCompleted.value_or(0);
  result.itemsFailed = r.itemsFailed.value_or(0);
  result.items = r.items.value_or(QList<SpeechSegmentResultItemResponse>{});
  result.executionMode = r.executionMode;
  result.executionReason = r.executionReason;
  result.manifestArtifact = r.manifestArtifact;
  // Without a separate merged artifact, the record's main artifact takes its place.
  result.mergedArtifact = r.mergedArtifact ? r.mergedArtifact : r.artifact;
  return makeSpeechSegmentResult(r.id, r.requestID, result);
}

// Needs an artifact with a path, since the entry stands for playable audio. The path is tested for
// presence only, not looked up on disk.
std::optional<SpeechHistoryEntry> makeSpeechHistoryEntry(const SpeechHistoryResponse& r) {
  if (!r.artifact || !r.artifact->path) return std::nullopt;
  SpeechHistoryEntry e;
  e.id = r.id;
  e.historyTaskName = r.historyTaskName.value_or(QStringLiteral("speech_generation"));
  e.requestID = r.requestID;
  e.inputText = r.inputText.value_or(QString());
  e.processedInputText = r.processedInputText;
  e.modelID = r.modelID.value_or(QStringLiteral("qwen3-tts"));
  e.modelRef = r.modelRef;
  e.voiceID = r.voiceID.value_or(QStringLiteral("default"));
  e.voiceAssetID = r.voiceAssetID;
  // Falls back from the display name to the voice id and then to "Voice". It reads the response's
  // id, not the entry's defaulted one, so a record with neither gets the id "default" but the name
  // "Voice".
  e.voiceDisplayName = r.voiceDisplayName.value_or(r.voiceID.value_or(QStringLiteral("Voice")));
  e.language = r.language;
  e.instructions = r.instructions;
  // Speed is the one tuning value given a default; the others stay absent, so the entry still
  // shows that the engine did not report them.
  e.speed = r.speed.value_or(1.0);
  e.temperature = r.temperature;
  e.topP = r.topP;
  e.repetitionPenalty = r.repetitionPenalty;
  e.cfgScale = r.cfgScale;
  e.pace = r.pace;
  e.exaggeration = r.exaggeration;
  e.steps = r.steps;
  e.artifact = r.artifact->snapshot();
  e.speechSegments = makeSpeechHistorySegments(r);
  e.createdAt = r.createdAt;
  e.updatedAt = r.updatedAt;
  return e;
}

// Returns the trimmed text, not the original, so the caller uses exactly the path that was
// checked. The answer holds only for the moment of the call, as the file can be removed
// afterwards.
std::optional<QString> existingFilePath(const std::optional<QString>& path) {
  if (!path) return std::nullopt;
  QString trimmed = path->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  QFileInfo info(trimmed);
  if (!info.exists() || info.isDir()) return std::nullopt;
  return trimmed;
}

// The engine's display name is used only when the source file was found. Otherwise the name comes
// from the stored source artifact's path, and a missing or blank path leads to the fixed text. For
// example, an unresolved source with the artifact path "/a/talk.wav" is called "talk.wav".
QString transcriptionSourceDisplayName(const std::optional<QString>& resolvedPath,
                                       const TranscriptionHistoryResponse& r) {
  if (resolvedPath) return r.sourceDisplayName.value_or(lastPathComponent(*resolvedPath));
  if (r.sourceArtifact && text::hasText(r.sourceArtifact->path)) {
    return lastPathComponent(*r.sourceArtifact->path);
  }
  return QStringLiteral("Unknown Source");
}

std::optional<EditedTranscriptionHistorySnapshot> makeEditedTranscriptionSnapshot(
    const std::optional<EditedTranscriptionHistoryResponse>& edited) {
  // The artifact must be present but may lack a path, unlike in speech history. A missing remapped
  // transcript does not drop the snapshot; it only leaves transcript empty.
  if (!edited || !edited->artifact) return std::nullopt;
  EditedTranscriptionHistorySnapshot s;
  s.id = edited->id;
  s.requestID = edited->requestID;
  s.artifact = edited->artifact->snapshot();
  s.manifestArtifact = artifactSnapshotOf(edited->manifestArtifact);
  if (edited->remappedTranscript) {
    s.transcript = makeEditedTranscriptResult(*edited->remappedTranscript, *edited);
  }
  s.createdAt = edited->createdAt;
  s.updatedAt = edited->updatedAt;
  return s;
}

// Combines two sources: text, segments and timing come from the remapped transcript, while the
// artifact, request id and media location come from the edited record around it.
TranscriptResult makeEditedTranscriptResult(const RemappedTranscriptResponse& remapped,
                                            const EditedTranscriptionHistoryResponse& edited) {
  TranscriptResult t;
  t.text = remapped.text;
  t.language = remapped.language;
  t.durationSeconds = remapped.duration;
  t.modelID = remapped.model.value_or(QStringLiteral("media.apply_edits"));
  t.segments = segmentsOf(remapped.segments);
  t.timingUnits = segmentsOf(remapped.timingUnits);
  t.timestampSource = remapped.timestampSource;
  t.timestampGranularity = remapped.timestampGranularity;
  if (edited.transcriptArtifact) {
    t.artifact = edited.transcriptArtifact->snapshot();
    // The sample rate is cleared even when the transcript artifact reports one, so it is never
    // present on this result's artifact in this branch.
    t.artifact.sampleRate.reset();
  } else {
    // Only the media type and duration are filled in; the artifact's other fields keep their
    // initial values, so this branch supplies no path.
    t.artifact.mediaType = QStringLiteral("application/json");
    t.artifact.durationSeconds = remapped.duration;
  }
  t.requestID = edited.requestID;
  const QString mediaPath =
      edited.artifact && edited.artifact->path ? *edited.artifact->path : QString();
  // Without an edited media path this is an empty URL, because QUrl::fromLocalFile returns one for
  // an empty string.
  t.sourceMediaURL = QUrl::fromLocalFile(mediaPath);
  return t;
}

// Needs an output artifact, though not its path. A missing source does not drop the entry, so the
// text stays readable after the media file has gone.
std::optional<TranscriptionHistoryEntry> makeTranscriptionHistoryEntry(
    const TranscriptionHistoryResponse& r) {
  if (!r.artifact) return std::nullopt;
  std::optional<QString> resolved = existingFilePath(r.sourceMediaPath);
  // The checked source path comes first and the source artifact's path second. The second is taken
  // as given, without a look at the disk.
  QString sourcePath = resolved.value_or(
      r.sourceArtifact && r.sourceArtifact->path ? *r.sourceArtifact->path : QString());
  TranscriptionHistoryEntry e;
  e.id = r.id;
  e.requestID = r.requestID;
  e.text = r.text.value_or(QString());
  e.language = r.language;
  e.durationSeconds = r.duration.value_or(0);
  e.modelID = r.modelID.value_or(QStringLiteral("qwen3-asr"));
  e.modelRef = r.modelRef;
  e.timestampSource = r.timestampSource;
  e.timestampGranularity = r.timestampGranularity;
  e.segments = segmentsOf(r.segments);
  e.timingUnits = segmentsOf(r.timingUnits);
  e.sourceInputMediaType = r.sourceInputMediaType;
  // Holds the trimmed path only if the file was found, so a stale path from the engine becomes
  // absent here, while sourceMediaURL may still point to the artifact.
  e.sourceMediaPath = resolved;
  e.artifact = r.artifact->snapshot();
  e.sourceArtifact = artifactSnapshotOf(r.sourceArtifact);
  e.sourceMediaURL = QUrl::fromLocalFile(sourcePath);
  e.sourceDisplayName = transcriptionSourceDisplayName(resolved, r);
  e.editedMedia = makeEditedTranscriptionSnapshot(r.editedMedia);
  e.createdAt = r.createdAt;
  // True as soon as either path is known. When the path came from the source artifact, this does
  // not prove that the file exists.
  e.isSourceAvailable = !sourcePath.isEmpty();
  e.hasEditDraft = r.hasEditDraft.value_or(false);
  return e;
}

// Delegates to the shorter constructor for all the fields and then replaces the name it derived.
// The two overloads differ by one optional string standing next to voiceSwapJobID, so leaving an
// argument out selects the other overload, and swapping the two still compiles.
VoiceSwapResult::VoiceSwapResult(
    QUrl audioURL, std::optional<QString> requestID, QString speechModelID,
    QString transcriptionModelID, std::optional<QString> pipeline,
    std::optional<QString> routingReason, std::optional<QString> targetVoiceAssetID,
    QString transcriptText, std::optional<QString> transcriptLanguage, QUrl sourceAudioURL,
    std::optional<QString> sourceDisplayName, std::optional<QString> voiceSwapJobID,
    std::optional<ArtifactSnapshot> sourceArtifact, ArtifactSnapshot artifact)
    : VoiceSwapResult(std::move(audioURL), std::move(requestID), std::move(speechModelID),
                      std::move(transcriptionModelID), std::move(pipeline),
                      std::move(routingReason), std::move(targetVoiceAssetID),
                      std::move(transcriptText), std::move(transcriptLanguage),
                      std::move(sourceAudioURL), std::move(voiceSwapJobID),
                      std::move(sourceArtifact), std::move(artifact)) {
  // This is the parameter, which hides the member; it was deliberately not moved in the delegation
  // above and is still intact. The URL has been moved, so the next statement must read the member.
  const QString trimmed = text::trimmedWhitespaceAndNewlines(sourceDisplayName.value_or(QString()));
  // A given name of "  Talk " becomes "Talk". A blank name with the source "/m/ clip.wav" gives "
  // clip.wav" with its space, where the shorter constructor would give "clip.wav".
  this->sourceDisplayName =
      trimmed.isEmpty() ? lastPathComponent(this->sourceAudioURL.path()) : trimmed;
}

VoiceSwapResult::VoiceSwapResult(QUrl audioURL, std::optional<QString> requestID,
                                 QString speechModelID, QString transcriptionModelID,
                                 std::optional<QString> pipeline,
                                 std::optional<QString> routingReason,
                                 std::optional<QString> targetVoiceAssetID, QString transcriptText,
                                 std::optional<QString> transcriptLanguage, QUrl sourceAudioURL,
                                 std::optional<QString> voiceSwapJobID,
                                 std::optional<ArtifactSnapshot> sourceArtifact,
                                 ArtifactSnapshot artifact)
    : audioURL(std::move(audioURL)),
      requestID(std::move(requestID)),
      voiceSwapJobID(std::move(voiceSwapJobID)),
      speechModelID(std::move(speechModelID)),
      transcriptionModelID(std::move(transcriptionModelID)),
      pipeline(std::move(pipeline)),
      routingReason(std::move(routingReason)),
      targetVoiceAssetID(std::move(targetVoiceAssetID)),
      transcriptText(std::move(transcriptText)),
      transcriptLanguage(std::move(transcriptLanguage)),
      sourceAudioURL(std::move(sourceAudioURL)),
      sourceArtifact(std::move(sourceArtifact)),
      artifact(std::move(artifact)) {
  // Reads the member through this-> because the parameter of the same name was moved from in the
  // initializer list. A name made only of whitespace is kept as it is, so trimming never empties
  // it.
  const QString component = lastPathComponent(this->sourceAudioURL.path());
  const QString trimmed = text::trimmedWhitespaceAndNewlines(component);
  sourceDisplayName = trimmed.isEmpty() ? component : trimmed;
}

// Both artifacts need a path because the result holds a URL for each. The record's id also serves
// as the conversion's job id.
std::optional<VoiceSwapHistoryEntry> makeVoiceSwapHistoryEntry(const VoiceSwapHistoryResponse& r) {
  if (!r.artifact || !r.artifact->path || !r.sourceArtifact || !r.sourceArtifact->path) {
    return std::nullopt;
  }
  VoiceSwapResult result(QUrl::fromLocalFile(*r.artifact->path), r.requestID,
                         r.modelID.value_or(QStringLiteral("chatterbox-vc")),
                         r.transcriptionModelID.value_or(QStringLiteral("qwen3-asr")), r.pipeline,
                         r.routingReason, r.targetVoiceAssetID,
                         r.transcriptText.value_or(QString()), r.transcriptLanguage,
                         QUrl::fromLocalFile(*r.sourceArtifact->path), r.sourceDisplayName, r.id,
                         r.sourceArtifact->snapshot(), r.artifact->snapshot());
  // Copied before result is moved: the braces below are evaluated left to right, so reading the
  // name from result in the third position would find a moved-from object.
  const QString sourceName = result.sourceDisplayName;
  return VoiceSwapHistoryEntry{r.id, std::move(result), sourceName,
                               r.targetVoiceDisplayName.value_or(QStringLiteral("Voice")),
                               r.createdAt};
}

// Absent and unreadable text both give an invalid QDateTime, so callers must test isValid() before
// comparing.
QDateTime historyDate(const std::optional<QString>& text) {
  // The fraction is optional because the engine leaves it out when it is zero.
  if (!text) return {};
  return parseInternetDateTime(*text).value_or(QDateTime());
}

// The creation time stands in only when updatedAt is absent, not when it is unreadable. A readable
// time beats an unreadable one, and an entry with an unreadable time is never newer. Equal times
// give false both ways, as sorting requires.
bool isNewerSpeechHistoryEntry(const SpeechHistoryEntry& entry, const SpeechHistoryEntry& other) {
  QDateTime mine = historyDate(entry.updatedAt ? entry.updatedAt : entry.createdAt);
  QDateTime theirs = historyDate(other.updatedAt ? other.updatedAt : other.createdAt);
  if (!mine.isValid()) return false;
  return !theirs.isValid() || mine > theirs;
}

QDateTime historyTimestamp(const std::optional<QString>& text) {
  QDateTime parsed = historyDate(text);
  if (parsed.isValid()) return parsed;
  // A fixed time far in the past lets the callers compare without validity checks. Two unreadable
  // stamps get the same value, so neither counts as newer. UTC keeps it independent of the
  // machine's time zone.
  return QDateTime(QDate(-4713, 1, 1), QTime(0, 0), QTimeZone::utc());
}

// Compares creation times only, as these entries have no update time. The comparison is strict, so
// entries of the same time are not newer than each other.
bool isNewerVoiceSwapHistoryEntry(const VoiceSwapHistoryEntry& entry,
                                  const VoiceSwapHistoryEntry& other) {
  return historyTimestamp(entry.createdAt) > historyTimestamp(other.createdAt);
}

// A later edit does not move a transcription up: the updatedAt of its editedMedia is not
// consulted.
bool isNewerTranscriptionHistoryEntry(const TranscriptionHistoryEntry& entry,
                                      const TranscriptionHistoryEntry& other) {
  return historyTimestamp(entry.createdAt) > historyTimestamp(other.createdAt);
}

// Works on a copy and leaves this entry untouched. The segments are replaced even when none are
// passed, which clears the old ones so that they cannot describe audio that is no longer there.
SpeechHistoryEntry SpeechHistoryEntry::replacing(
    const ArtifactSnapshot& newArtifact,
    const std::optional<SpeechSegmentResult>& newSegments) const {
  SpeechHistoryEntry copy = *this;
  copy.artifact = newArtifact;
  copy.speechSegments = newSegments;
  // isNewerSpeechHistoryEntry prefers updatedAt, so this can change the entry's place in the
  // order. Without an artifact time the earlier value stays.
  if (newArtifact.createdAt) copy.updatedAt = newArtifact.createdAt;
  return copy;
}

VoiceSwapHistoryEntry VoiceSwapHistoryEntry::fromResult(QString id, VoiceSwapResult result,
                                                        QString targetVoiceDisplayName,
                                                        std::optional<QString> createdAt) {
  // Taken before result is moved into the entry, for the same left-to-right reason as in
  // makeVoiceSwapHistoryEntry.
  QString source = result.sourceDisplayName;
  return {std::move(id), std::move(result), std::move(source), std::move(targetVoiceDisplayName),
          std::move(createdAt)};
}

}  // namespace ondara::core
