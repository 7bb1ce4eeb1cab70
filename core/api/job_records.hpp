#pragma once
// Job records: the job, its result, the transcript a media edit moves onto the edited media, the
// model download state a download job carries, and JSONValue for engine data kept uninterpreted.

#include <QList>
#include <QString>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "core/api/job_status.hpp"
#include "core/api/json_codec.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/transcription.hpp"

namespace ondara::core {

// Orders texts by Unicode code point (UTF-16 order differs for keys mixing U+E000..U+FFFF with
// characters above U+FFFF).
struct CodePointLess {
  bool operator()(const QString& left, const QString& right) const;
};

// Any JSON value, kept as it came. Integers are held as doubles, so 1 equals 1.0; a boolean never
// equals a number.
class JSONValue {
 public:
  enum class Kind { string, number, boolean, object, array, null };
  // Members in ascending code point order of their keys.
  using Object = std::map<QString, JSONValue, CodePointLess>;
  using Array = std::vector<JSONValue>;

  // The null value.
  JSONValue() = default;
  static JSONValue makeString(QString value);
  static JSONValue makeNumber(double value);
  static JSONValue makeBool(bool value);
  static JSONValue makeObject(Object value);
  static JSONValue makeArray(Array value);

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  bool isNull() const { return kind() == Kind::null; }
  // The payload of the matching kind; null for any other kind.
  const QString* stringValue() const { return std::get_if<QString>(&payload_); }
  const double* numberValue() const { return std::get_if<double>(&payload_); }
  const bool* boolValue() const { return std::get_if<bool>(&payload_); }
  const Object* objectValue() const { return std::get_if<Object>(&payload_); }
  const Array* arrayValue() const { return std::get_if<Array>(&payload_); }

  bool operator==(const JSONValue& other) const { return payload_ == other.payload_; }

  // null, then text, boolean, number, object and array; anything else fails with
  // "Unsupported JSON value.".
  static JSONValue fromJson(const codec::Value& value);
  static constexpr bool decodesNull = true;

 private:
  // Alternatives in the order of Kind.
  using Payload = std::variant<QString, double, bool, Object, Array, std::monostate>;
  explicit JSONValue(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_ = std::monostate{};
};

// The transcript of a media edit job, moved onto the edited media.
struct RemappedTranscriptResponse {
  QString text;
  std::optional<QString> language;
  double duration = 0;
  std::optional<QString> model;
  QList<TranscriptSegmentResponse> segments;
  QList<TranscriptSegmentResponse> timingUnits;
  std::optional<QString> timestampSource;
  std::optional<QString> timestampGranularity;

  bool operator==(const RemappedTranscriptResponse&) const = default;
  static RemappedTranscriptResponse fromJson(const codec::Value& value);
};

// A job's result: every kind of job fills its own members, all of them optional.
struct JobResultResponse {
  std::optional<QString> text;
  std::optional<QString> language;
  std::optional<double> duration;
  std::optional<QString> model;
  std::optional<QString> pipeline;
  std::optional<QString> routingReason;
  std::optional<QString> kind;
  std::optional<qint64> itemsTotal;
  std::optional<qint64> itemsCompleted;
  std::optional<qint64> itemsFailed;
  std::optional<QList<SpeechSegmentResultItemResponse>> items;
  std::optional<QString> executionMode;
  std::optional<QString> executionReason;
  std::optional<TranscriptArtifactResponse> manifestArtifact;
  std::optional<TranscriptArtifactResponse> mergedArtifact;
  std::optional<QList<TranscriptSegmentResponse>> segments;
  std::optional<QList<TranscriptSegmentResponse>> timingUnits;
  std::optional<TranscriptArtifactResponse> artifact;
  std::optional<TranscriptArtifactResponse> replacementArtifact;
  std::optional<TranscriptArtifactResponse> extractedAudioArtifact;
  std::optional<TranscriptArtifactResponse> sourceArtifact;
  std::optional<TranscriptArtifactResponse> transcriptArtifact;
  std::optional<double> removedDuration;
  std::optional<double> outputDuration;
  std::optional<RemappedTranscriptResponse> remappedTranscript;
  std::optional<QString> timestampSource;
  std::optional<QString> timestampGranularity;
  std::optional<QString> capabilityID;
  std::optional<QString> phase;
  std::optional<QString> sitePackagesPath;

  bool operator==(const JobResultResponse&) const = default;
  static JobResultResponse fromJson(const codec::Value& value);
};

// The state of a model download; the answer of the download pause, resume and cancel routes and
// the `download` member of a job.
struct ModelDownloadResponse {
  QString jobID;
  QString modelRef;
  JobStatus status = JobStatus::queued;
  double progress = 0;
  std::optional<double> startedAt;
  std::optional<double> updatedAt;
  std::optional<qint64> downloadedBytes;
  std::optional<qint64> totalBytes;
  std::optional<double> speedBytesPerSecond;
  std::optional<double> etaSeconds;
  std::optional<QString> currentFile;
  std::optional<QString> localPath;
  std::optional<QString> errorCode;
  std::optional<QString> errorMessage;

  bool operator==(const ModelDownloadResponse&) const = default;
  static ModelDownloadResponse fromJson(const codec::Value& value);
};

// The engine's job record.
struct JobResponse {
  QString id;
  QString task;
  JobStatus status = JobStatus::queued;
  double progress = 0;
  std::optional<QString> requestID;
  std::optional<ModelDownloadResponse> download;
  std::optional<JobResultResponse> result;
  std::optional<JobErrorResponse> error;
  // Seconds since the Unix epoch.
  std::optional<double> createdAt;
  std::optional<double> updatedAt;

  bool operator==(const JobResponse&) const = default;
  static JobResponse fromJson(const codec::Value& value);
  // A copy whose requestID is `requestID`.
  JobResponse withRequestID(std::optional<QString> requestID) const;
};

}  // namespace ondara::core
