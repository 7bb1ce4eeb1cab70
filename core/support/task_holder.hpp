#pragma once
// Holds the one running task of a slot (an export, a refresh): starting a new one cancels the
// task it replaces. The holder keeps every started task alive until it has finished, so a
// cancelled task still runs to its end (it ends at its next token check).

#include <qcoro/qcorotask.h>

#include <functional>
#include <list>

#include "core/support/cancel.hpp"

namespace ondara::core {

class TaskHolder {
 public:
  using Body = std::function<QCoro::Task<void>(CancelToken)>;

  TaskHolder() = default;
  TaskHolder(const TaskHolder&) = delete;
  TaskHolder& operator=(const TaskHolder&) = delete;
  // Cancels the running task; it finishes on its own.
  ~TaskHolder();

  // Cancels the current task and starts `body` with a fresh token.
  void start(Body body);
  void cancel();
  // True while the latest task has not finished.
  bool isRunning() const;

 private:
  struct Entry {
    CancelToken token;
    std::optional<QCoro::Task<void>> task;
  };
  void prune();

  std::list<Entry> entries_;
};

}  // namespace ondara::core
