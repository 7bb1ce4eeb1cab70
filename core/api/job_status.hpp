#pragma once
// A job's status and the error record of a failed or canceled job (or of one item of a job).

#include <QString>
#include <optional>

#include "core/api/json_codec.hpp"

namespace ondara::core {

enum class JobStatus { queued, processing, paused, completed, failed, canceled };

// The status whose raw text is exactly `text`; none for any other text.
std::optional<JobStatus> enumFromText(codec::EnumTag<JobStatus>, const QString& text);
QString enumText(JobStatus status);
// True for queued, processing and paused; the other three are terminal.
bool isActive(JobStatus status);

// Why a job or one item of a job failed or was canceled.
struct JobErrorResponse {
  QString code;
  QString message;
  std::optional<QString> suggestion;

  bool operator==(const JobErrorResponse&) const = default;
  static JobErrorResponse fromJson(const codec::Value& value);
};

}  // namespace ondara::core
