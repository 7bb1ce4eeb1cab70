#pragma once
// Starts a view-model operation from a control: it runs on the main thread to its end and is
// neither kept, awaited nor cancelled by the view; its failures are the view model's to publish.

#include <qcoro/qcorotask.h>

#include <utility>

namespace ondara::app {

template <typename Task>
void startDetached(Task task) {
  [](Task running) -> QCoro::Task<void> { co_await running; }(std::move(task));
}

}  // namespace ondara::app
