#pragma once
// The one clock of the application core: every sleep, poll interval and time stamp goes through
// it, so tests advance time instead of waiting for it.

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <coroutine>
#include <vector>

namespace ondara::core {

class Clock : public QObject {
  Q_OBJECT
 public:
  using Duration = std::chrono::milliseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual TimePoint now() const = 0;
  virtual QDateTime wallNow() const = 0;
  // Completes on the main event loop once `duration` has passed on this clock; throws
  // TaskCancelled when the clock is destroyed first.
  virtual QCoro::Task<void> sleep(Duration duration) = 0;
};

class CancelToken;

// As clock.sleep(duration), but a cancellation of `token` ends the sleep early; it ends normally
// either way (and at once when the token is already cancelled).
QCoro::Task<void> sleepUnlessCancelled(Clock& clock, Clock::Duration duration,
                                       CancelToken token);

// The real clock: the steady clock, the system time and Qt timers.
class SystemClock final : public Clock {
 public:
  TimePoint now() const override;
  QDateTime wallNow() const override;
  QCoro::Task<void> sleep(Duration duration) override;
};

// The process's real clock; components take a Clock& and default to this one.
Clock& systemClock();

// A clock for tests. With auto-advance on (the default), a sleep moves the clock to its deadline
// and completes on the next event-loop turn; with it off, sleeps wait for advance().
class ManualClock final : public Clock {
 public:
  explicit ManualClock(QDateTime wallStart = QDateTime::fromSecsSinceEpoch(1'780'000'000));
  // Ends the sleeps waiting for advance() at once; an auto-advancing one ends at its turn.
  ~ManualClock() override;

  TimePoint now() const override { return now_; }
  QDateTime wallNow() const override;
  QCoro::Task<void> sleep(Duration duration) override;

  void setAutoAdvance(bool on) { autoAdvance_ = on; }
  void advance(Duration by);
  // The sum of every sleep asked for so far.
  Duration totalSlept() const { return slept_; }

 private:
  struct Waiter {
    TimePoint deadline;
    std::coroutine_handle<> handle;
    bool* cancelled;
  };
  struct SleepAwaiter;

  TimePoint now_{};
  std::vector<Waiter> waiters_;
  QDateTime wallStart_;
  bool autoAdvance_ = true;
  bool closing_ = false;
  Duration slept_{0};
};

}  // namespace ondara::core
