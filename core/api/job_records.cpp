/*
 * Turns the engine's JSON for jobs into plain records. A JobResponse reads its own members and,
 * through codec::Value, hands download, result and error to their own fromJson. A member of the
 * wrong type throws out of the whole decode, so no half-filled record comes back. JSONValue
 * instead copies a tree of unknown shape node by node, with object members sorted by
 * CodePointLess.
 */
#include "core/api/job_records.hpp"

#include <utility>

namespace ondara::core {
namespace {

using Segments = QList<TranscriptSegmentResponse>;

}  // namespace

// The argument's type picks the Payload alternative, and kind() is that alternative's index cast
// to Kind, so both lists must change together.
JSONValue JSONValue::makeString(QString value) { return JSONValue(Payload(std::move(value))); }
JSONValue JSONValue::makeNumber(double value) { return JSONValue(Payload(value)); }
JSONValue JSONValue::makeBool(bool value) { return JSONValue(Payload(value)); }
// Compares one code point at a time and decides at the first difference. U+E000 sorts before
// U+10000 here, though by UTF-16 units the latter would come first, since it starts with 0xD800.
bool CodePointLess::operator()(const QString& left, const QString& right) const {
  qsizetype i = 0;
  qsizetype j = 0;
  // Moves `at` past one unit, or two for a surrogate pair; an unpaired surrogate counts as its own
  // value.
  const auto next = [](const QString& text, qsizetype& at) -> char32_t {
    const QChar unit = text.at(at++);
    if (unit.isHighSurrogate() && at < text.size() && text.at(at).isLowSurrogate()) {
      return QChar::surrogateToUcs4(unit, text.at(at++));
    }
    return unit.unicode();
  };
  while (i < left.size() && j < right.size()) {
    const char32_t a = next(left, i);
    const char32_t b = next(right, j);
    if (a != b) return a < b;
  }
  // A proper prefix is less, "ab" before "abc". Equal texts give false both ways, so std::map sees
  // one key.
  return i == left.size() && j < right.size();
}

JSONValue JSONValue::makeObject(Object value) { return JSONValue(Payload(std::move(value))); }
JSONValue JSONValue::makeArray(Array value) { return JSONValue(Payload(std::move(value))); }

JSONValue JSONValue::fromJson(const codec::Value& value) {
  // Must come before json(), which fails on a missing or null value.
  if (value.isAbsent()) return JSONValue();
  const nlohmann::json& json = value.json();
  if (json.is_string()) return makeString(value.asString());
  if (json.is_boolean()) return makeBool(json.get<bool>());
  // Whole numbers beyond 2^53 can be rounded: 9007199254740993 becomes 9007199254740992.
  if (json.is_number()) return makeNumber(json.get<double>());
  if (json.is_object()) {
    Object members;
    for (auto it = json.begin(); it != json.end(); ++it) {
      members.emplace(QString::fromStdString(it.key()),
                      fromJson(codec::Value(it.value(), value.path() + "." + it.key())));
    }
    return makeObject(std::move(members));
  }
  if (json.is_array()) {
    Array elements;
    elements.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
      elements.push_back(
          fromJson(codec::Value(json[i], value.path() + "[" + std::to_string(i) + "]")));
    }
    return makeArray(std::move(elements));
  }
  // Reached for nlohmann's binary and discarded types; fail() does not return, so no value
  // follows.
  value.fail("Unsupported JSON value.");
}

// The braces fill the struct by position, so this order must match its declaration; swapping
// language and model would still compile.
RemappedTranscriptResponse RemappedTranscriptResponse::fromJson(const codec::Value& v) {
  return {v.required<QString>("text"),
          v.optional<QString>("language"),
          v.required<double>("duration"),
          v.optional<QString>("model"),
          v.required<Segments>("segments"),
          v.required<Segments>("timing_units"),
          v.optional<QString>("timestamp_source"),
          v.optional<QString>("timestamp_granularity")};
}

JobResultResponse JobResultResponse::fromJson(const codec::Value& v) {
  // An empty object passes and gives a result with nothing set; an array or a string fails here.
  v.requireObject();
  using Artifact = TranscriptArtifactResponse;
  JobResultResponse r;
  r.text = v.optional<QString>("text");
  r.language = v.optional<QString>("language");
  r.duration = v.optional<double>("duration");
  r.model = v.optional<QString>("model");
  r.pipeline = v.optional<QString>("pipeline");
  r.routingReason = v.optional<QString>("routing_reason");
  r.kind = v.optional<QString>("kind");
  // Counts go through asInt, so 3.0 reads as 3 and 3.5 fails.
  r.itemsTotal = v.optional<qint64>("items_total");
  r.itemsCompleted = v.optional<qint64>("items_completed");
  r.itemsFailed = v.optional<qint64>("items_failed");
  // A missing or null list stays empty as an optional, while [] gives a present list of size 0.
  // One bad element fails the whole result.
  r.items = v.optional<QList<SpeechSegmentResultItemResponse>>("items");
  r.executionMode = v.optional<QString>("execution_mode");
  r.executionReason = v.optional<QString>("execution_reason");
  r.manifestArtifact = v.optional<Artifact>("manifest_artifact");
  r.mergedArtifact = v.optional<Artifact>("merged_artifact");
  r.segments = v.optional<Segments>("segments");
  r.timingUnits = v.optional<Segments>("timing_units");
  r.artifact = v.optional<Artifact>("artifact");
  r.replacementArtifact = v.optional<Artifact>("replacement_artifact");
  r.extractedAudioArtifact = v.optional<Artifact>("extracted_audio_artifact");
  r.sourceArtifact = v.optional<Artifact>("source_artifact");
  r.transcriptArtifact = v.optional<Artifact>("transcript_artifact");
  r.removedDuration = v.optional<double>("removed_duration");
  r.outputDuration = v.optional<double>("output_duration");
  // Optional as a whole, but once present its text, duration, segments and timing_units are
  // required.
  r.remappedTranscript = v.optional<RemappedTranscriptResponse>("remapped_transcript");
  r.timestampSource = v.optional<QString>("timestamp_source");
  r.timestampGranularity = v.optional<QString>("timestamp_granularity");
  r.capabilityID = v.optional<QString>("capability_id");
  r.phase = v.optional<QString>("phase");
  r.sitePackagesPath = v.optional<QString>("site_packages_path");
  return r;
}

ModelDownloadResponse ModelDownloadResponse::fromJson(const codec::Value& v) {
  ModelDownloadResponse r;
  r.jobID = v.required<QString>("job_id");
  r.modelRef = v.required<QString>("model_ref");
  // A status text outside the table in job_status.cpp fails the decode; it does not fall back to
  // the default, queued.
  r.status = v.required<JobStatus>("status");
  r.progress = v.required<double>("progress");
  r.startedAt = v.optional<double>("started_at");
  r.updatedAt = v.optional<double>("updated_at");
  r.downloadedBytes = v.optional<qint64>("downloaded_bytes");
  r.totalBytes = v.optional<qint64>("total_bytes");
  r.speedBytesPerSecond = v.optional<double>("speed_bytes_per_second");
  r.etaSeconds = v.optional<double>("eta_seconds");
  r.currentFile = v.optional<QString>("current_file");
  r.localPath = v.optional<QString>("local_path");
  r.errorCode = v.optional<QString>("error_code");
  r.errorMessage = v.optional<QString>("error_message");
  return r;
}

JobResponse JobResponse::fromJson(const codec::Value& v) {
  JobResponse r;
  r.id = v.required<QString>("id");
  r.task = v.required<QString>("task");
  r.status = v.required<JobStatus>("status");
  r.progress = v.required<double>("progress");
  r.requestID = v.optional<QString>("request_id");
  // Null counts as absent for these three, but a present, malformed one fails the whole job, with
  // a path such as $.download.status.
  r.download = v.optional<ModelDownloadResponse>("download");
  r.result = v.optional<JobResultResponse>("result");
  r.error = v.optional<JobErrorResponse>("error");
  r.createdAt = v.optional<double>("created_at");
  r.updatedAt = v.optional<double>("updated_at");
  return r;
}

// Passing nullopt clears the ID in the copy; this record stays unchanged.
JobResponse JobResponse::withRequestID(std::optional<QString> requestID) const {
  JobResponse copy = *this;
  copy.requestID = std::move(requestID);
  return copy;
}

}  // namespace ondara::core
