#include "core/support/clock.hpp"

#include <qcoro/qcorotimer.h>

#include <QPointer>
#include <utility>

#include "core/support/cancel.hpp"

namespace ondara::core {

Clock::TimePoint SystemClock::now() const { return std::chrono::steady_clock::now(); }

QDateTime SystemClock::wallNow() const { return QDateTime::currentDateTimeUtc(); }

QCoro::Task<void> SystemClock::sleep(Duration duration) { co_await QCoro::sleepFor(duration); }

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

ManualClock::ManualClock(QDateTime wallStart) : wallStart_(std::move(wallStart)) {}

ManualClock::~ManualClock() {
  closing_ = true;
  // The woken sleepers unwind while the clock is still whole; a sleep they ask for throws.
  for (const Waiter& waiter : std::exchange(waiters_, {})) {
    *waiter.cancelled = true;
    waiter.handle.resume();
  }
}

QDateTime ManualClock::wallNow() const {
  return wallStart_.addMSecs(std::chrono::duration_cast<Duration>(now_.time_since_epoch()).count());
}

// Parks the sleeping coroutine until advance() reaches its deadline or the clock goes.
struct ManualClock::SleepAwaiter {
  ManualClock& clock;
  TimePoint deadline;
  bool cancelled = false;
  bool await_ready() const noexcept { return clock.now_ >= deadline; }
  void await_suspend(std::coroutine_handle<> handle) {
    clock.waiters_.push_back({deadline, handle, &cancelled});
  }
  void await_resume() const {
    if (cancelled) throw TaskCancelled();
  }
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
  if (closing_) throw TaskCancelled();
  slept_ += duration;
  const TimePoint deadline = now_ + duration;
  if (autoAdvance_) {
    // The clock may go before the timer's turn comes.
    const QPointer<ManualClock> self(this);
    co_await QCoro::sleepFor(Duration{0});
    if (!self) throw TaskCancelled();
    if (now_ < deadline) advance(std::chrono::duration_cast<Duration>(deadline - now_));
    co_return;
  }
  co_await SleepAwaiter{*this, deadline};
}

}  // namespace ondara::core
