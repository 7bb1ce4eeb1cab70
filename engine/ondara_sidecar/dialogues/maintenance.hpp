#pragma once
// The gate between dialogue workers and the deletion of project audio: the lock file
// "dialogue-workers.lock" in the state folder.

#include "ondara_sidecar/unique_fd.hpp"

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

}  // namespace ondara::sidecar::dialogues
