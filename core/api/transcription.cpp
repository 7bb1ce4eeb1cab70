#include "core/api/transcription.hpp"

#include <utility>

namespace ondara::core {
namespace {

QList<TranscriptSegment> convert(const QList<TranscriptSegmentResponse>& responses) {
  QList<TranscriptSegment> out;
  out.reserve(responses.size());
  for (const auto& response : responses) out.push_back(TranscriptSegment::from(response));
  return out;
}

// The header value when the header gave one, else the body's.
template <class T>
std::optional<T> either(const std::optional<T>& header, const std::optional<T>& body) {
  return header ? header : body;
}

ArtifactSnapshot mergeArtifact(const std::optional<TranscriptArtifactResponse>& body,
                               const ArtifactSnapshot& header) {
  if (!body) return header;
  ArtifactSnapshot merged;
  merged.id = either(header.id, body->id);
  merged.path = either(header.path, body->path);
  merged.mediaType = either(header.mediaType, body->mediaType);
  merged.sizeBytes = either(header.sizeBytes, body->size);
  merged.durationSeconds = either(header.durationSeconds, body->duration);
  merged.createdAt = either(header.createdAt, body->createdAt);
  return merged;
}

}  // namespace

TranscriptSegmentResponse TranscriptSegmentResponse::fromJson(const codec::Value& v) {
  return {v.required<qint64>("id"),
          v.required<double>("start"),
          v.required<double>("end"),
          v.required<QString>("text"),
          v.optional<QString>("speaker"),
          v.optional<double>("confidence"),
          v.optional<QString>("timing_origin")};
}

TranscriptArtifactResponse TranscriptArtifactResponse::fromJson(const codec::Value& v) {
  v.requireObject();
  return {v.optional<QString>("id"),         v.optional<QString>("path"),
          v.optional<QString>("media_type"), v.optional<qint64>("size"),
          v.optional<double>("duration"),    v.optional<qint64>("sample_rate"),
          v.optional<QString>("created_at")};
}

ArtifactSnapshot TranscriptArtifactResponse::snapshot() const {
  ArtifactSnapshot s;
  s.id = id;
  s.path = path;
  s.mediaType = mediaType;
  s.sizeBytes = size;
  s.durationSeconds = duration;
  s.sampleRate = sampleRate;
  s.createdAt = createdAt;
  return s;
}

TranscriptResponse TranscriptResponse::fromJson(const codec::Value& v) {
  TranscriptResponse r;
  r.text = v.required<QString>("text");
  r.language = v.optional<QString>("language");
  r.duration = v.required<double>("duration");
  r.model = v.required<QString>("model");
  r.segments = v.required<QList<TranscriptSegmentResponse>>("segments");
  r.timingUnits = v.optional<QList<TranscriptSegmentResponse>>("timing_units");
  r.artifact = v.optional<TranscriptArtifactResponse>("artifact");
  r.extractedAudioArtifact = v.optional<TranscriptArtifactResponse>("extracted_audio_artifact");
  r.timestampSource = v.optional<QString>("timestamp_source");
  r.timestampGranularity = v.optional<QString>("timestamp_granularity");
  return r;
}

TranscriptSegment TranscriptSegment::from(const TranscriptSegmentResponse& r) {
  return {r.id, r.start, r.end, r.text, r.speaker, r.confidence, r.timingOrigin};
}

QString transcriptFileExtension(const QString& responseFormat) {
  if (responseFormat == QLatin1String("text")) return QStringLiteral("txt");
  if (responseFormat == QLatin1String("srt")) return QStringLiteral("srt");
  if (responseFormat == QLatin1String("vtt")) return QStringLiteral("vtt");
  return QStringLiteral("json");
}

TranscriptResult makeTranscriptResult(const TranscriptResponse& response,
                                      const ArtifactSnapshot& headerArtifact,
                                      std::optional<QString> requestID, QUrl sourceMediaURL) {
  TranscriptResult result;
  result.text = response.text;
  result.language = response.language;
  result.durationSeconds = response.duration;
  result.modelID = response.model;
  result.segments = convert(response.segments);
  if (response.timingUnits) {
    result.timingUnits = convert(*response.timingUnits);
  } else if (response.timestampGranularity == QStringLiteral("unit")) {
    result.timingUnits = result.segments;
  }
  result.timestampSource = response.timestampSource;
  result.timestampGranularity = response.timestampGranularity;
  result.artifact = mergeArtifact(response.artifact, headerArtifact);
  if (response.extractedAudioArtifact) {
    result.extractedAudioArtifact = response.extractedAudioArtifact->snapshot();
  }
  result.requestID = std::move(requestID);
  result.sourceMediaURL = std::move(sourceMediaURL);
  return result;
}

TranscriptEditDraftPayload TranscriptEditDraftPayload::fromJson(const codec::Value& value) {
  value.requireObject();
  return {value.json()};
}

nlohmann::json TranscriptionDraftSaveBody::toJson() const {
  return codec::ObjectWriter()
      .set("expected_revision", expectedRevision)
      .set("schema_version", schemaVersion)
      .set("payload", payload)
      .take();
}

TranscriptionDraftResponse TranscriptionDraftResponse::fromJson(const codec::Value& v) {
  return {v.required<QString>("transcription_job_id"), v.required<qint64>("revision"),
          v.required<qint64>("schema_version"), v.required<TranscriptEditDraftPayload>("payload"),
          v.optional<QString>("updated_at")};
}

TranscriptionDraftSaveResponse TranscriptionDraftSaveResponse::fromJson(const codec::Value& v) {
  return {v.required<QString>("transcription_job_id"), v.required<qint64>("revision"),
          v.optional<QString>("updated_at")};
}

TranscriptionDraftDeleteResponse TranscriptionDraftDeleteResponse::fromJson(const codec::Value& v) {
  return {v.required<QString>("transcription_job_id"), v.required<bool>("deleted")};
}

}  // namespace ondara::core
