#pragma once
// Job records: the job, its status, its error, its result and the model download state a
// download job carries.

#include <QString>
#include <optional>

#include "core/api/job_status.hpp"
#include "core/api/json_codec.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/transcription.hpp"

namespace ondara::core {

// A job's result as the engine sends it: the members of a segmented speech result.
struct JobResultResponse {
  std::optional<QString> kind;
  std::optional<qint64> itemsTotal;
  std::optional<qint64> itemsCompleted;
  std::optional<qint64> itemsFailed;
  std::optional<QList<SpeechSegmentResultItemResponse>> items;
  std::optional<QString> executionMode;
  std::optional<QString> executionReason;
  std::optional<TranscriptArtifactResponse> manifestArtifact;
  std::optional<TranscriptArtifactResponse> mergedArtifact;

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
