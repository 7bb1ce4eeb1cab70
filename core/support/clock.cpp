#include "core/support/clock.hpp"

#include <qcoro/qcorotimer.h>

namespace ondara::core {

Clock::TimePoint SystemClock::now() const { return std::chrono::steady_clock::now(); }

QDateTime SystemClock::wallNow() const { return QDateTime::currentDateTimeUtc(); }

QCoro::Task<void> SystemClock::sleep(Duration duration) {
  co_await QCoro::sleepFor(duration);
}

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

ManualClock::ManualClock(QDateTime wallStart) : wallStart_(std::move(wallStart)) {}

QDateTime ManualClock::wallNow() const {
  return wallStart_.addMSecs(
      std::chrono::duration_cast<Duration>(now_.time_since_epoch()).count());
}

// Parks the sleeping coroutine until advance() reaches its deadline.
struct ManualClock::SleepAwaiter {
  ManualClock& clock;
  TimePoint deadline;
  bool await_ready() const noexcept { return clock.now_ >= deadline; }
  void await_suspend(std::coroutine_handle<> handle) { clock.waiters_.push_back({deadline, handle}); }
  void await_resume() const noexcept {}
};

void ManualClock::advance(Duration by) {
  now_ += by;
  std::vector<std::coroutine_handle<>> due;
  std::erase_if(waiters_, [&](const Waiter& waiter) {
    if (waiter.deadline > now_) return false;
    due.push_back(waiter.handle);
    return true;
  });
  for (auto handle : due) handle.resume();
}

QCoro::Task<void> ManualClock::sleep(Duration duration) {
  slept_ += duration;
  const TimePoint deadline = now_ + duration;
  if (autoAdvance_) {
    co_await QCoro::sleepFor(Duration{0});
    if (now_ < deadline) advance(std::chrono::duration_cast<Duration>(deadline - now_));
    co_return;
  }
  co_await SleepAwaiter{*this, deadline};
}

}  // namespace ondara::core
