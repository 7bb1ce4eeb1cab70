/*
 * Turns a hover flag on after a delay and off at once, and derives a delay from how recently the
 * voice library was scrolled. Each accepted hover start gets a new number, and when its wait ends
 * it may activate only if that number is still pending. The scroll time sits in one shared record,
 * so a delay is suggested only after recordScroll has been called.
 */
#include "app/voice_common/deferred_hover_state.hpp"

#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace ondara::app {
namespace {

std::int64_t millisecondsSinceEpoch(core::Clock::TimePoint at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace

DeferredHoverState::DeferredHoverState(core::Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock) {}

void DeferredHoverState::updateHover(bool hovering, double delaySeconds) {
  if (!hovering) return cancel();
  if (active_) return;
  // A repeated hover restarts the wait: if 4 is pending and 5 is issued, the wait for 4 ends
  // without effect.
  const std::uint64_t number = ++lastIssued_;
  pending_ = number;
  const auto delay = std::chrono::milliseconds(
      static_cast<long long>(std::lround(std::max(0.0, delaySeconds) * 1000.0)));
  QPointer<DeferredHoverState> self(this);
  if (delay.count() == 0) {
    // Without a delay the activation still waits for a later turn of the event loop.
    QTimer::singleShot(0, this, [this, number] { activate(number); });
    return;
  }
  // The values are passed as parameters because they are copied into the coroutine frame, while
  // captures would die with the temporary lambda. The QPointer turns null if the object is
  // destroyed during the sleep.
  [](QPointer<DeferredHoverState> state, core::Clock& clock, core::Clock::Duration wait,
     std::uint64_t activation) -> QCoro::Task<void> {
    co_await clock.sleep(wait);
    if (state) state->activate(activation);
  }(self, clock_, delay, number);
}

void DeferredHoverState::activate(std::uint64_t activation) {
  if (pending_ != activation) return;
  pending_ = 0;
  setActive(true);
}

// Clearing the pending number disarms a wait that is still running. willChange is emitted even if
// the flag was already off, activeChanged only on a real change.
void DeferredHoverState::cancel() {
  pending_ = 0;
  Q_EMIT willChange();
  const bool was = active_;
  active_ = false;
  if (was) Q_EMIT activeChanged(false);
}

void DeferredHoverState::setActive(bool active) {
  if (active_ == active) return;
  Q_EMIT willChange();
  active_ = active;
  Q_EMIT activeChanged(active);
}

VoiceLibraryScrollRecord& VoiceLibraryScrollRecord::shared() {
  static VoiceLibraryScrollRecord record;
  return record;
}

void VoiceLibraryScrollRecord::recordScroll(core::Clock::TimePoint at) {
  lastScrollMilliseconds_.store(millisecondsSinceEpoch(at), std::memory_order_relaxed);
}

bool VoiceLibraryScrollRecord::scrolledRecently(core::Clock::TimePoint now) const {
  const std::int64_t last = lastScrollMilliseconds_.load(std::memory_order_relaxed);
  if (last == kDistantPast) return false;
  // The limit is inclusive: a scroll at 1000 still counts at 1180, but not at 1181.
  return millisecondsSinceEpoch(now) - last <= 180;
}

void VoiceLibraryScrollRecord::reset() {
  lastScrollMilliseconds_.store(kDistantPast, std::memory_order_relaxed);
}

double voiceLibraryHoverActivationDelay(const core::Clock& clock) {
  return VoiceLibraryScrollRecord::shared().scrolledRecently(clock.now()) ? 0.12 : 0.0;
}

}  // namespace ondara::app
