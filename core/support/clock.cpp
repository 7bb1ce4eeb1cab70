#include "core/support/clock.hpp"

#include <qcoro/qcorotimer.h>

#include <QPointer>
#include <QTimer>
#include <memory>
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

namespace {

// Whichever of the sleep and the cancellation comes first resumes the waiting task, once.
struct SleepRace {
  std::coroutine_handle<> waiter;
  bool ended = false;
  void end() {
    if (ended) return;
    ended = true;
    if (const std::coroutine_handle<> handle = std::exchange(waiter, {})) handle.resume();
  }
};

struct SleepRaceAwaiter {
  std::shared_ptr<SleepRace> race;
  bool await_ready() const noexcept { return race->ended; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
  void await_resume() const noexcept {}
};

// Forgets the waiting task when its frame goes before the race ends.
struct SleepRaceGuard {
  std::shared_ptr<SleepRace> race;
  ~SleepRaceGuard() {
    race->waiter = {};
    race->ended = true;
  }
};

QCoro::Task<void> sleepThenEnd(Clock& clock, Clock::Duration duration,
                               std::shared_ptr<SleepRace> race) {
  try {
    // Awaited by name: GCC 12 destroys the temporaries of an awaiting expression twice.
    QCoro::Task<void> sleeping = clock.sleep(duration);
    co_await sleeping;
  } catch (const TaskCancelled&) {
  }
  race->end();
}

}  // namespace

QCoro::Task<void> sleepUnlessCancelled(Clock& clock, Clock::Duration duration,
                                       CancelToken token) {
  if (token.isCancelled()) co_return;
  const auto race = std::make_shared<SleepRace>();
  const SleepRaceGuard guard{race};
  // Left running when the cancellation wins; it ends itself at the clock's deadline.
  (void)sleepThenEnd(clock, duration, race);
  // The cancellation resumes the task on a later turn, not inside cancel().
  const ScopedCancelAction wake(token, [weak = std::weak_ptr<SleepRace>(race)] {
    QTimer::singleShot(0, [weak] {
      if (const std::shared_ptr<SleepRace> race = weak.lock()) race->end();
    });
  });
  SleepRaceAwaiter awaiter{race};
  co_await awaiter;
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
