// The progress ticker of a plain generation: while no real progress arrives, the shown progress
// creeps towards its ceiling so that the user sees movement.
#include <QPointer>
#include <algorithm>
#include <chrono>

#include "core/viewmodel/app_view_model.hpp"

namespace ondara::core {
namespace {

constexpr std::chrono::milliseconds kTickerPeriod{350};
constexpr double kTickerCeiling = 92;
constexpr double kTickerStepFactor = 0.08;
constexpr double kTickerMinimumStep = 0.8;

}  // namespace

// The item id is captured by value because the ticker outlives this call.
void AppViewModel::startSpeechProgressTicker(const QString& queueItemID) {
  speechProgressTickerTask_.start([this, queueItemID](CancelToken token) {
    return runSpeechProgressTicker(queueItemID, std::move(token));
  });
}

void AppViewModel::stopSpeechProgressTicker() { speechProgressTickerTask_.cancel(); }

QCoro::Task<void> AppViewModel::runSpeechProgressTicker(QString queueItemID, CancelToken token) {
  const QPointer<AppViewModel> self(this);
  Clock* clock = environment_.clock;
  // Starts from the progress already shown, so a restarted ticker does not begin again at zero.
  double current = speechProgressDisplay_.progress().value_or(0);
  while (!token.isCancelled()) {
    co_await clock->sleep(kTickerPeriod);
    // The view model may be gone after the sleep, so `self` is tested before `state_` is read.
    if (token.isCancelled() || !self || !state_.isGenerating) co_return;
    // Steps shrink near the ceiling: from 0 the step is 7.36, from 82 on it is the minimum 0.8,
    // and 91.5 is cut to 92.
    const double next = std::min(
        current + std::max((kTickerCeiling - current) * kTickerStepFactor, kTickerMinimumStep),
        kTickerCeiling);
    const std::optional<double> shown = speechProgressDisplay_.progress();
    // Real progress may have overtaken the ticker; a lower value is not shown, so the display does
    // not go backwards.
    if ((!shown && next > 0) || (shown && next > *shown)) {
      speechProgressDisplay_.setProgress(next);
      updateSpeechGenerationQueueItem(
          queueItemID, SpeechQueueItemUpdate{.status = SpeechGenerationQueueStatus::generating,
                                             .progress = next});
    }
    current = next;
  }
}

}  // namespace ondara::core
