#pragma once
// Waiting in a test for what the event loop, a thread or another process brings about.

#include <chrono>
#include <functional>

namespace ondara::core::test {

// The bound of a wait: generous, so that a passing run never reaches it, even on a busy machine.
inline constexpr std::chrono::milliseconds kWaitLimit{std::chrono::seconds(20)};

// Runs the Qt event loop until `done` holds or `limit` passed (QTest::qWaitFor); answers `done()`.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);

// Delivers what is already queued (posted events, due zero-delay timers, deferred deletes) and
// returns without waiting: for a test that asserts nothing arriving later. Anything that a thread,
// a socket or another process brings is waited for with spinUntil.
void drainEvents();

}  // namespace ondara::core::test
