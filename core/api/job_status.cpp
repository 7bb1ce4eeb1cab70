/*
 * Maps job statuses to and from their JSON texts, sorts active from finished ones, and decodes the
 * error record.
 */
#include "core/api/job_status.hpp"

#include <array>
#include <utility>

namespace ondara::core {
namespace {

// Both directions search this table, so a status left out would decode from no text and encode as
// an empty one.
constexpr std::array<std::pair<JobStatus, const char*>, 6> kJobStatusTexts{{
    {JobStatus::queued, "queued"},
    {JobStatus::processing, "processing"},
    {JobStatus::paused, "paused"},
    {JobStatus::completed, "completed"},
    {JobStatus::failed, "failed"},
    {JobStatus::canceled, "canceled"},
}};

}  // namespace

// The match is case-sensitive: "Queued" gives nullopt, which Value::as turns into a DecodeError.
std::optional<JobStatus> enumFromText(codec::EnumTag<JobStatus>, const QString& text) {
  for (const auto& [status, name] : kJobStatusTexts) {
    if (text == QLatin1String(name)) return status;
  }
  return std::nullopt;
}

QString enumText(JobStatus status) {
  for (const auto& [candidate, name] : kJobStatusTexts) {
    if (candidate == status) return QString::fromLatin1(name);
  }
  return {};
}

bool isActive(JobStatus status) {
  return status == JobStatus::queued || status == JobStatus::processing ||
         status == JobStatus::paused;
}

// Filled by position, in the order the struct declares.
JobErrorResponse JobErrorResponse::fromJson(const codec::Value& value) {
  return {value.required<QString>("code"), value.required<QString>("message"),
          value.optional<QString>("suggestion")};
}

}  // namespace ondara::core
