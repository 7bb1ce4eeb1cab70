#pragma once
// The application's segment result of a segmented speech job's result.

#include <QString>
#include <optional>

#include "core/api/job_records.hpp"
#include "core/api/speech_requests.hpp"

namespace ondara::core {

// jobID is the job id, else the request id, else a new UUID; counts fall back to the number of
// items, then 0. Without a result every count is 0 and the items are empty.
SpeechSegmentResult makeSpeechSegmentResult(const std::optional<QString>& jobID,
                                            const std::optional<QString>& requestID,
                                            const std::optional<JobResultResponse>& result);

// One engine segment item as the application holds it (the engine's range duration kept).
SpeechSegmentResultItem speechSegmentResultItemOf(const SpeechSegmentResultItemResponse& item);

// The result's item count: itemsTotal, else the number of items, else 0.
qint64 speechSegmentItemCount(const JobResultResponse& result);

}  // namespace ondara::core
