/*
 * Converts the media edit and repair job bodies to JSON, and builds some of them from the
 * application's own records. The source and operation bodies are also read back from JSON, so
 * their key names must stay paired between the two directions. Transcripts go one way: a
 * TranscriptResult is copied into body structs by the from() functions, and those are then written
 * out. A repair body is merged from a media window and a speech request before it is written.
 */
#include "core/api/media_edits.hpp"

#include <utility>

namespace ondara::core {

nlohmann::json MediaEditSourceBody::toJson() const {
  return codec::ObjectWriter()
      .setOptional("artifact_id", artifactID)
      .setOptional("path", path)
      .setOptional("media_type", mediaType)
      .take();
}

// All three members are optional, so the object check is the one explicit demand on the input. An
// object that names neither an artifact nor a path still decodes, with both left empty.
MediaEditSourceBody MediaEditSourceBody::fromJson(const codec::Value& v) {
  v.requireObject();
  // Filled by position: the order must follow the member declarations. All three share one type,
  // so a swapped pair would still compile.
  return {v.optional<QString>("artifact_id"), v.optional<QString>("path"),
          v.optional<QString>("media_type")};
}

nlohmann::json MediaEditOperationBody::toJson() const {
  return codec::ObjectWriter()
      .setOptional("id", id)
      .set("kind", kind)
      .set("source", source)
      .set("start", start)
      .set("end", end)
      .setOptional("text", text)
      .set("unit_ids", unitIDs)
      .set("segment_ids", segmentIDs)
      .set("padding_before_ms", paddingBeforeMilliseconds)
      .set("padding_after_ms", paddingAfterMilliseconds)
      .setOptional("replacement_media", replacementMedia)
      .take();
}

// Reads the same keys that toJson() writes. The two id lists and both paddings are required here
// although the struct has defaults for them, so a writer must send them even when they are empty
// or zero.
MediaEditOperationBody MediaEditOperationBody::fromJson(const codec::Value& v) {
  MediaEditOperationBody o;
  o.id = v.optional<QString>("id");
  // Kept as raw text, not turned into an enum, so the decoded value is written back unchanged.
  o.kind = v.required<QString>("kind");
  o.source = v.required<QString>("source");
  o.start = v.required<double>("start");
  o.end = v.required<double>("end");
  o.text = v.optional<QString>("text");
  o.unitIDs = v.required<QList<qint64>>("unit_ids");
  o.segmentIDs = v.required<QList<qint64>>("segment_ids");
  o.paddingBeforeMilliseconds = v.required<qint64>("padding_before_ms");
  o.paddingAfterMilliseconds = v.required<qint64>("padding_after_ms");
  o.replacementMedia = v.optional<MediaEditSourceBody>("replacement_media");
  return o;
}

nlohmann::json TranscriptSegmentBody::toJson() const {
  return codec::ObjectWriter()
      .set("id", id)
      .set("start", start)
      .set("end", end)
      .set("text", text)
      .setOptional("speaker", speaker)
      .setOptional("confidence", confidence)
      .setOptional("timing_origin", timingOrigin)
      .take();
}

// The keys "duration" and "model" carry what TranscriptResult calls durationSeconds and modelID,
// so the duration on the wire is in seconds.
nlohmann::json MediaEditTranscriptBody::toJson() const {
  return codec::ObjectWriter()
      .set("text", text)
      .setOptional("language", language)
      .set("duration", duration)
      .set("model", model)
      .set("segments", segments)
      .set("timing_units", timingUnits)
      .setOptional("timestamp_source", timestampSource)
      .setOptional("timestamp_granularity", timestampGranularity)
      .take();
}

// Positional copy: a member added to the body struct in the middle must be added here at the same
// place.
TranscriptSegmentBody TranscriptSegmentBody::from(const TranscriptSegment& s) {
  return {s.id, s.start, s.end, s.text, s.speaker, s.confidence, s.timingOrigin};
}

MediaEditTranscriptBody MediaEditTranscriptBody::from(const TranscriptResult& t) {
  // Segments and timing units share one record type, so a single converter serves both lists. It
  // keeps their order and length.
  auto bodies = [](const QList<TranscriptSegment>& segments) {
    QList<TranscriptSegmentBody> out;
    out.reserve(segments.size());
    for (const auto& s : segments) out.append(TranscriptSegmentBody::from(s));
    return out;
  };
  // Also filled by position. The two segment lists sit next to each other and have the same type,
  // so swapping them would go unnoticed by the compiler.
  return {t.text,
          t.language,
          t.durationSeconds,
          t.modelID,
          bodies(t.segments),
          bodies(t.timingUnits.value_or(QList<TranscriptSegment>{})),
          t.timestampSource,
          t.timestampGranularity};
}

nlohmann::json MediaEditOutputBody::toJson() const {
  return codec::ObjectWriter().set("mode", mode).set("include_subtitles", includeSubtitles).take();
}

// Both transcripts are optional and independent of each other: the one belonging to the source can
// be sent without the edited one, and the reverse.
nlohmann::json MediaApplyEditsBody::toJson() const {
  return codec::ObjectWriter()
      .set("source_media", sourceMedia)
      .set("operations", operations)
      .setOptional("transcript", transcript)
      .setOptional("edited_transcript", editedTranscript)
      .set("output", output)
      .setOptional("transcription_job_id", transcriptionJobID)
      .take();
}

nlohmann::json MediaRepairSynthesisBody::toJson() const {
  return codec::ObjectWriter()
      .set("source_media", sourceMedia)
      .set("window_start", windowStart)
      .set("window_end", windowEnd)
      .set("target_text", targetText)
      .setOptional("replacement_media", replacementMedia)
      .setOptional("reference_start", referenceStart)
      .setOptional("reference_end", referenceEnd)
      .set("model", model)
      .setOptional("model_ref", modelRef)
      .set("voice", voice)
      .setOptional("voice_asset_id", voiceAssetID)
      .setOptional("language", language)
      .setOptional("instructions", instructions)
      .set("speed", speed)
      .setOptional("temperature", temperature)
      .setOptional("top_p", topP)
      .setOptional("repetition_penalty", repetitionPenalty)
      .setOptional("steps", steps)
      .setOptional("cfg_scale", cfgScale)
      .setOptional("pace", pace)
      .setOptional("exaggeration", exaggeration)
      .setOptional("text_cleanup", textCleanup)
      .set("persist_artifact", persistArtifact)
      .take();
}

// Takes the window by value so that its strings and media records can be moved into the body. A
// caller that passes a named window keeps its own copy intact.
MediaRepairSynthesisBody makeMediaRepairSynthesisBody(MediaRepairWindow window,
                                                      const SpeechGenerationRequest& speech,
                                                      bool modelSupportsInstructions) {
  MediaRepairSynthesisBody body;
  body.sourceMedia = std::move(window.sourceMedia);
  body.windowStart = window.windowStart;
  body.windowEnd = window.windowEnd;
  body.targetText = std::move(window.targetText);
  body.replacementMedia = std::move(window.replacementMedia);
  body.referenceStart = window.referenceStart;
  body.referenceEnd = window.referenceEnd;
  body.model = speech.modelID;
  body.modelRef = speech.modelRef;
  // "voice" is written without a condition in toJson(), so a name is filled in here instead of
  // leaving the text empty.
  body.voice = speech.voiceID.isEmpty() ? QStringLiteral("default") : speech.voiceID;
  body.voiceAssetID = speech.voiceAssetID;
  body.language = speech.language;
  // Both conditions must hold; otherwise the member stays unset, which is different from an empty
  // text.
  if (modelSupportsInstructions && speech.instructions) {
    const QString instructions = speech.instructions->trimmed();
    // The emptiness test follows the trimming. "  calm  " is sent as "calm", while a text of three
    // spaces leaves the instructions unset.
    if (!instructions.isEmpty()) body.instructions = instructions;
  }
  // The tuning values from here to the text cleanup are handed over as the request holds them,
  // with no clamping or defaults applied.
  body.speed = speech.speed;
  body.temperature = speech.temperature;
  body.topP = speech.topP;
  body.repetitionPenalty = speech.repetitionPenalty;
  body.steps = speech.steps;
  body.cfgScale = speech.cfgScale;
  body.pace = speech.pace;
  body.exaggeration = speech.exaggeration;
  body.textCleanup = speech.textCleanup;
  body.persistArtifact = false;
  return body;
}

}  // namespace ondara::core
