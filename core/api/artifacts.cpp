/*
 * Builds artifact records from JSON by position: each braced list must follow the field order
 * declared in the header, since neighbouring fields often share a type and a swap would still
 * compile. The engine's answer uses snake_case keys, while the snapshot has camelCase keys of its
 * own and is also written back.
 */
#include "core/api/artifacts.hpp"

namespace ondara::core {

ArtifactDetailResponse ArtifactDetailResponse::fromJson(const codec::Value& v) {
  return {v.required<QString>("id"),         v.required<QString>("object"),
          v.required<QString>("path"),       v.required<QString>("display_name"),
          v.optional<QString>("media_type"), v.optional<qint64>("size"),
          v.optional<double>("duration"),    v.optional<qint64>("sample_rate"),
          v.optional<QString>("created_at"), v.optional<QString>("originating_job_id"),
          v.required<bool>("exists")};
}

PersistedArtifactDetail PersistedArtifactDetail::from(const ArtifactDetailResponse& r) {
  return {r.id,       r.object,     r.path,      r.displayName,      r.mediaType, r.size,
          r.duration, r.sampleRate, r.createdAt, r.originatingJobID, r.exists};
}

ArtifactSnapshot ArtifactSnapshot::fromJson(const codec::Value& v) {
  // Every member below is optional, so this call alone states that an object is expected; an empty
  // object passes and gives a snapshot with nothing set.
  v.requireObject();
  return {v.optional<QString>("id"),
          v.optional<QString>("path"),
          v.optional<QString>("mediaType"),
          v.optional<qint64>("sizeBytes"),
          v.optional<double>("durationSeconds"),
          v.optional<qint64>("sampleRate"),
          v.optional<QString>("createdAt")};
}

nlohmann::json ArtifactSnapshot::toJson() const {
  return codec::ObjectWriter()
      .setOptional("id", id)
      .setOptional("path", path)
      .setOptional("mediaType", mediaType)
      .setOptional("sizeBytes", sizeBytes)
      .setOptional("durationSeconds", durationSeconds)
      .setOptional("sampleRate", sampleRate)
      .setOptional("createdAt", createdAt)
      .take();
}

}  // namespace ondara::core
