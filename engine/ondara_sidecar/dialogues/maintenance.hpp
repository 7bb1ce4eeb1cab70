#pragma once
// The gate between dialogue workers and the deletion of project audio: the lock file
// "dialogue-workers.lock" in the state folder.

#include <utility>

#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::dialogues {

// Workers hold the file with a shared flock, waiting for it; with `deleting` the gate takes an
// exclusive flock without waiting and raises OndaraError 409 "project_busy" (retryable) while a
// worker holds it. The folder is created when missing, the file with mode 0600. Leaving the
// scope closes the file and so releases the lock.
class DialogueWorkerGate {
 public:
  explicit DialogueWorkerGate(bool deleting = false);
  DialogueWorkerGate(const DialogueWorkerGate&) = delete;
  DialogueWorkerGate& operator=(const DialogueWorkerGate&) = delete;

 private:
  UniqueFd fd_;
};

inline DialogueWorkerGate dialogue_worker_gate(bool deleting = false) {
  return DialogueWorkerGate(deleting);
}

// A function that runs the wrapped one under a worker lease: the lease is taken before the
// call (waiting while a deletion holds the gate) and released when it returns or throws; the
// arguments, the result and any exception pass unchanged.
template <class Func>
class Leased {
 public:
  explicit Leased(Func func) : func_(std::move(func)) {}

  template <class... Args>
  decltype(auto) operator()(Args&&... args) const {
    DialogueWorkerGate lease;
    return func_(std::forward<Args>(args)...);
  }

 private:
  Func func_;
};

template <class Func>
Leased<Func> dialogue_worker(Func func) {
  return Leased<Func>(std::move(func));
}

}  // namespace ondara::sidecar::dialogues
