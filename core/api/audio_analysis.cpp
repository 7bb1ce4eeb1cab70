/*
 * Writes the bodies of the two analysis requests and reads the speech-activity answer. Decoding
 * runs from the response downwards: it reads the signals and the regions, and the signals in turn
 * read the state of each detector. Durations keep their unit on the way out, from a Milliseconds
 * field to an "_ms" key without conversion.
 */
#include "core/api/audio_analysis.hpp"

namespace ondara::core {

// The four numbers are written unconditionally, so a field the caller leaves untouched goes out as
// 0 instead of being left to the engine.
nlohmann::json AudioSilenceAnalysisRequestBody::toJson() const {
  return codec::ObjectWriter()
      .set("source_media", sourceMedia)
      .setOptional("transcript", transcript)
      .set("threshold_db", thresholdDB)
      .set("minimum_duration_ms", minimumDurationMilliseconds)
      .set("padding_ms", paddingMilliseconds)
      .set("frame_duration_ms", frameDurationMilliseconds)
      .take();
}

nlohmann::json AudioSpeechActivityAnalysisRequestBody::toJson() const {
  return codec::ObjectWriter()
      .set("source_media", sourceMedia)
      .setOptional("transcript", transcript)
      .set("threshold_db", thresholdDB)
      .set("frame_duration_ms", frameDurationMilliseconds)
      .set("padding_ms", paddingMilliseconds)
      .set("minimum_speech_ms", minimumSpeechMilliseconds)
      .set("minimum_gap_ms", minimumGapMilliseconds)
      .take();
}

AudioSpeechActivityEnergyState AudioSpeechActivityEnergyState::fromJson(const codec::Value& v) {
  return {v.required<bool>("used"), v.optional<QString>("kind"),
          v.optional<qint64>("frame_duration_ms")};
}

AudioSpeechActivityVADState AudioSpeechActivityVADState::fromJson(const codec::Value& v) {
  // Filled by position: three of these members are booleans, so their order must match the struct
  // or they change places silently.
  return {v.optional<bool>("requested"), v.required<bool>("available"), v.required<bool>("used"),
          v.optional<QString>("backend"), v.optional<QString>("reason")};
}

AudioSpeechActivitySignals AudioSpeechActivitySignals::fromJson(const codec::Value& v) {
  // "energy", "vad" and "sample_rate" may each be missing, so an empty object is a valid answer.
  v.requireObject();
  return {v.optional<AudioSpeechActivityEnergyState>("energy"),
          v.optional<AudioSpeechActivityVADState>("vad"), v.optional<qint64>("sample_rate")};
}

AudioSpeechActivityRegion AudioSpeechActivityRegion::fromJson(const codec::Value& v) {
  AudioSpeechActivityRegion r;
  r.id = v.required<QString>("id");
  r.kind = v.required<QString>("kind");
  r.start = v.required<double>("start");
  r.end = v.required<double>("end");
  r.rawStart = v.required<double>("raw_start");
  r.rawEnd = v.required<double>("raw_end");
  r.confidence = v.optional<double>("confidence");
  // The three lists must be present, though they may be empty; only the optional members can be
  // left out.
  r.segmentIDs = v.required<QList<qint64>>("segment_ids");
  r.matchedUnitIDs = v.required<QList<qint64>>("matched_unit_ids");
  r.timelineAnchor = v.optional<QString>("timeline_anchor");
  r.peakDB = v.optional<double>("peak_db");
  r.sourceSignals = v.required<QList<QString>>("source_signals");
  return r;
}

AudioSpeechActivityAnalysisResponse AudioSpeechActivityAnalysisResponse::fromJson(
    const codec::Value& v) {
  AudioSpeechActivityAnalysisResponse r;
  r.schemaVersion = v.required<QString>("schema_version");
  r.source = v.required<QString>("source");
  codec::Value summary = v["summary"];
  // The kind is tested by hand so that an object or number under this key does not fail the whole
  // answer. An empty text still counts as present.
  if (!summary.isAbsent() && summary.json().is_string()) r.summaryText = summary.asString();
  r.signals = v.required<AudioSpeechActivitySignals>("signals");
  r.regions = v.required<QList<AudioSpeechActivityRegion>>("regions");
  return r;
}

}  // namespace ondara::core
