#include "core/support/task_holder.hpp"

namespace ondara::core {
namespace {

// The body is a parameter, so this frame owns it (and a lambda's captures) until the body's own
// coroutine has finished, even after the holder is gone.
QCoro::Task<void> run(TaskHolder::Body body, CancelToken token) {
  try {
    co_await body(token);
  } catch (const TaskCancelled&) {
  }
}

}  // namespace

TaskHolder::~TaskHolder() { cancel(); }

void TaskHolder::start(Body body) {
  cancel();
  prune();
  Entry& entry = entries_.emplace_back();
  entry.task.emplace(run(std::move(body), entry.token));
}

void TaskHolder::cancel() {
  for (auto& entry : entries_) entry.token.cancel();
}

bool TaskHolder::isRunning() const {
  return !entries_.empty() && entries_.back().task && !entries_.back().task->isReady();
}

void TaskHolder::prune() {
  entries_.remove_if([](const Entry& entry) { return !entry.task || entry.task->isReady(); });
}

}  // namespace ondara::core
