#pragma once
// The transcribe button's rules: when it is enabled, and the smoothing of the transcription and
// timing-unit percentages between the engine's coarse progress values.

#include <QDateTime>
#include <functional>
#include <optional>

#include "app/ui_kit/progress_smoothing.hpp"
#include "core/api/engine_status.hpp"
#include "core/api/model_catalog.hpp"

namespace ondara::app {

// The engine is running (or an external one is connected), a source is chosen and the model is
// available. The same holds for the cancel while a transcription runs; the jobs overlay can
// still cancel a run the button no longer can.
bool isTranscribeButtonEnabled(core::SidecarPhase phase, bool hasSource,
                               core::ModelStatus modelStatus);

// The projected target for real progress `p` of media `lengthSeconds` long (60 when unknown):
// p + (94 / n) × 0.95 with n = ⌈L / 100⌉ (at least 1), kept within p ... 99; 100 from p ≥ 99.
double projectedProgressTarget(double p, std::optional<double> lengthSeconds);

// A run starts: both dates now, every value the clamped real progress.
void beginProgressSmoothing(ProgressSmoothingState& state, const QDateTime& now,
                            std::optional<double> realProgress);

// The real progress changed to `realProgress`; `target` projects a real value. Re-anchors at 0
// only while nothing moved yet, and above 0 only from a step of more than 0.5 or at 100.
// Returns whether the state changed.
bool observeProgressChange(ProgressSmoothingState& state, const QDateTime& now,
                           std::optional<double> realProgress,
                           const std::function<double(double)>& target);

// The shown progress: 0 while inactive or while the real progress is absent or not above 0.
double smoothedProgress(const ProgressSmoothingState& state, bool isActive,
                        std::optional<double> realProgress, const QDateTime& now);

// The whole percentage shown while active (halves away from zero, 0 ... 100); none otherwise.
std::optional<int> progressPercent(const ProgressSmoothingState& state, bool isActive,
                                   std::optional<double> realProgress, const QDateTime& now);

}  // namespace ondara::app
