#pragma once
// Starts a view-model operation from a control: it runs on the main thread to its end and is
// neither kept, awaited nor cancelled by the view; its failures are the view model's to publish.
// The same for the task of an optional action, and the plain hand-off of a task's handle.

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <utility>

#include "core/support/release_task.hpp"

namespace ondara::app {

template <typename Task>
void startDetached(Task task) {
  [](Task running) -> QCoro::Task<void> { co_await running; }(std::move(task));
}

// Runs the task of `action`, when there is one, to its end.
inline QCoro::Task<void> startActionDetached(std::function<QCoro::Task<void>()> action) {
  if (action) co_await action();
}
inline QCoro::Task<void> startActionDetached(std::function<QCoro::Task<void>(QString)> action,
                                             QString argument) {
  if (action) co_await action(std::move(argument));
}

// Lets go of `task`'s handle; the coroutine goes on by itself.
using core::releaseTask;

}  // namespace ondara::app
