// The core's task support: the injectable clock, cancel tokens, the task holder and the shared
// promise.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

#include "core/support/cancel.hpp"
#include "core/support/clock.hpp"
#include "core/support/shared_promise.hpp"
#include "core/support/task_holder.hpp"
#include "support/event_wait.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, AutoAdvanceCompletesSleepsWithoutRealTime) {
  ManualClock clock;
  const auto start = clock.now();
  const auto wallStart = clock.wallNow();
  QCoro::waitFor(clock.sleep(250ms));
  QCoro::waitFor(clock.sleep(250ms));
  EXPECT_EQ(clock.now() - start, 500ms);
  EXPECT_EQ(wallStart.msecsTo(clock.wallNow()), 500);
  EXPECT_EQ(clock.totalSlept(), 500ms);
}

TEST(ManualClock, WithoutAutoAdvanceASleepWaitsForAdvance) {
  ManualClock clock;
  clock.setAutoAdvance(false);
  bool done = false;
  // A named lambda: its captures must outlive the coroutine.
  auto body = [&]() -> QCoro::Task<void> {
    co_await clock.sleep(100ms);
    done = true;
  };
  auto task = body();
  clock.advance(60ms);
  EXPECT_FALSE(done);
  clock.advance(40ms);
  QCoro::waitFor(task);
  EXPECT_TRUE(done);
}

// A cancellation ends the sleep early and normally; without one it lasts its full time; a token
// already cancelled does not sleep at all.
TEST(ManualClock, ACancellationEndsASleepUnlessCancelledEarly) {
  ManualClock clock;
  clock.setAutoAdvance(false);
  const CancelToken token;
  bool done = false;
  auto body = [&]() -> QCoro::Task<void> {
    co_await sleepUnlessCancelled(clock, 1h, token);
    done = true;
  };
  auto task = body();
  // Nothing can end the hour's sleep but the token: what is queued runs, and the sleep stays.
  test::drainEvents();
  EXPECT_FALSE(done);
  token.cancel();
  EXPECT_FALSE(done) << "ended on a later turn, not inside cancel()";
  QCoro::waitFor(task);
  EXPECT_TRUE(done);
  EXPECT_EQ(clock.totalSlept(), 1h);

  const CancelToken open;
  bool woke = false;
  auto full = [&]() -> QCoro::Task<void> {
    co_await sleepUnlessCancelled(clock, 100ms, open);
    woke = true;
  };
  auto second = full();
  clock.advance(60ms);
  EXPECT_FALSE(woke);
  clock.advance(40ms);
  QCoro::waitFor(second);
  EXPECT_TRUE(woke);

  const auto before = clock.totalSlept();
  QCoro::waitFor(sleepUnlessCancelled(clock, 1h, token));
  EXPECT_EQ(clock.totalSlept(), before);
  clock.advance(2h);  // the sleep left behind by the first run ends here
}

// A sleep cut short by its clock's destruction ends cancelled and never touches the clock again:
// the one waiting for advance() at once, the auto-advancing one at its event-loop turn, whether
// the holder of its task is still there or went first.
TEST(ManualClock, ASleepEndsCancelledWhenItsClockGoes) {
  for (const bool autoAdvance : {true, false}) {
    for (const bool holderGoneFirst : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "auto-advance " << autoAdvance << ", holder gone first " << holderGoneFirst);
      auto clock = std::make_unique<ManualClock>();
      clock->setAutoAdvance(autoAdvance);
      auto holder = std::make_unique<TaskHolder>();
      std::string end = "sleeping";
      holder->start([&](CancelToken) -> QCoro::Task<void> {
        try {
          co_await clock->sleep(1h);
          end = "woke";
        } catch (const TaskCancelled&) {
          end = "cancelled";
        }
      });
      if (holderGoneFirst) holder.reset();
      clock.reset();
      ASSERT_TRUE(test::spinUntil([&] { return end != "sleeping"; }));
      EXPECT_EQ(end, "cancelled");
    }
  }
}

TEST(CancelToken, CancelRunsAbortsOnceAndCheckThrows) {
  CancelToken token;
  int aborts = 0;
  token.onCancel([&] { ++aborts; });
  const int forgotten = token.onCancel([&] { aborts += 100; });
  token.forget(forgotten);
  EXPECT_NO_THROW(token.check());
  token.cancel();
  token.cancel();
  EXPECT_EQ(aborts, 1);
  EXPECT_THROW(token.check(), TaskCancelled);
  token.onCancel([&] { ++aborts; });
  EXPECT_EQ(aborts, 2);
}

TEST(TaskHolder, StartingANewTaskCancelsTheOneItReplaces) {
  ManualClock clock;
  clock.setAutoAdvance(false);
  TaskHolder holder;
  std::vector<std::string> events;
  auto body = [&](const std::string& name) {
    return [&, name](CancelToken token) -> QCoro::Task<void> {
      co_await clock.sleep(10ms);
      token.check();
      events.push_back(name);
    };
  };
  holder.start(body("first"));
  holder.start(body("second"));
  EXPECT_TRUE(holder.isRunning());
  clock.advance(10ms);
  QCoro::waitFor(clock.sleep(0ms));
  EXPECT_EQ(events, std::vector<std::string>{"second"});
  EXPECT_FALSE(holder.isRunning());
}

TEST(SharedPromise, AwaitersGetTheValueOrNoneWhenItIsAbandoned) {
  SharedPromise<QString> resolved;
  auto early = resolved.value();
  resolved.resolve(QStringLiteral("first"));
  resolved.resolve(QStringLiteral("second"));
  EXPECT_EQ(QCoro::waitFor(early), QStringLiteral("first"));
  EXPECT_EQ(QCoro::waitFor(resolved.value()), QStringLiteral("first"));

  // An abandoned promise wakes a waiting awaiter and a later one with none.
  SharedPromise<QString> dropped;
  auto waiting = dropped.value();
  dropped.abandon();
  EXPECT_EQ(QCoro::waitFor(waiting), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(dropped.value()), std::nullopt);
  EXPECT_TRUE(dropped.isResolved());
}

}  // namespace
}  // namespace ondara::core
