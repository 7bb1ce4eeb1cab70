#pragma once
// Co-operative cancellation of core tasks: a token is checked after every co_await and throws
// TaskCancelled once its task was cancelled; work in flight (network replies) registers an
// abort action that runs at cancellation. Main thread only.

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ondara::core {

class TaskCancelled : public std::runtime_error {
 public:
  TaskCancelled() : std::runtime_error("task cancelled") {}
};

class CancelToken {
 public:
  CancelToken();

  bool isCancelled() const;
  // Throws TaskCancelled when cancelled.
  void check() const;
  void cancel() const;
  // Runs `abort` at cancellation (at once when already cancelled). The returned id forgets it.
  int onCancel(std::function<void()> abort) const;
  void forget(int id) const;

  // A token that is never cancelled.
  static const CancelToken& none();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Cancels the task `running` stands for and puts a fresh token there, which it answers.
inline CancelToken supersede(CancelToken& running) {
  running.cancel();
  running = CancelToken();
  return running;
}

// Registers an abort action on a token for the life of a scope.
class ScopedCancelAction {
 public:
  ScopedCancelAction(CancelToken token, std::function<void()> abort)
      : token_(std::move(token)), id_(token_.onCancel(std::move(abort))) {}
  ~ScopedCancelAction() { token_.forget(id_); }
  ScopedCancelAction(const ScopedCancelAction&) = delete;
  ScopedCancelAction& operator=(const ScopedCancelAction&) = delete;

 private:
  CancelToken token_;
  int id_;
};

}  // namespace ondara::core
