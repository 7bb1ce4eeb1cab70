#pragma once
// Steps that both files of the transcription job flow take.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/api/artifacts.hpp"
#include "core/api/transcription.hpp"
#include "core/viewmodel/app_view_model_base.hpp"

namespace ondara::core::job_flow_steps {

QList<TranscriptSegment> converted(const std::optional<QList<TranscriptSegmentResponse>>& list);
// An artifact as the flows publish it: every member but the sample rate.
ArtifactSnapshot withoutSampleRate(const TranscriptArtifactResponse& artifact);
// The wait of every transcription-side job: 3600 polls, stalled at 95 % after `stallAge` s.
JobCompletionWaitOptions waitOptions(const QString& failureMessage, double stallAge,
                                     std::function<void(double)> onProgress);

}  // namespace ondara::core::job_flow_steps
