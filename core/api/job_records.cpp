#include "core/api/job_records.hpp"

#include <array>
#include <utility>

namespace ondara::core {
namespace {

constexpr std::array<std::pair<JobStatus, const char*>, 6> kStatusTexts{{
    {JobStatus::queued, "queued"},
    {JobStatus::processing, "processing"},
    {JobStatus::paused, "paused"},
    {JobStatus::completed, "completed"},
    {JobStatus::failed, "failed"},
    {JobStatus::canceled, "canceled"},
}};

}  // namespace

std::optional<JobStatus> enumFromText(codec::EnumTag<JobStatus>, const QString& text) {
  for (const auto& [status, name] : kStatusTexts) {
    if (text == QLatin1String(name)) return status;
  }
  return std::nullopt;
}

QString enumText(JobStatus status) {
  for (const auto& [candidate, name] : kStatusTexts) {
    if (candidate == status) return QString::fromLatin1(name);
  }
  return {};
}

bool isActive(JobStatus status) {
  return status == JobStatus::queued || status == JobStatus::processing ||
         status == JobStatus::paused;
}

JobErrorResponse JobErrorResponse::fromJson(const codec::Value& value) {
  return {value.required<QString>("code"), value.required<QString>("message"),
          value.optional<QString>("suggestion")};
}

JobResultResponse JobResultResponse::fromJson(const codec::Value& v) {
  v.requireObject();
  JobResultResponse r;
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

ModelDownloadResponse ModelDownloadResponse::fromJson(const codec::Value& v) {
  ModelDownloadResponse r;
  r.jobID = v.required<QString>("job_id");
  r.modelRef = v.required<QString>("model_ref");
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
  r.download = v.optional<ModelDownloadResponse>("download");
  r.result = v.optional<JobResultResponse>("result");
  r.error = v.optional<JobErrorResponse>("error");
  r.createdAt = v.optional<double>("created_at");
  r.updatedAt = v.optional<double>("updated_at");
  return r;
}

JobResponse JobResponse::withRequestID(std::optional<QString> requestID) const {
  JobResponse copy = *this;
  copy.requestID = std::move(requestID);
  return copy;
}

}  // namespace ondara::core
