#pragma once
// The inference dispatcher: one worker thread runs model work, first in first out.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace ondara::sidecar::http {
struct Request;
}

namespace ondara::sidecar::model_dispatch {

class ModelDispatcher {
 public:
  explicit ModelDispatcher(std::size_t max_pending = 64);
  ~ModelDispatcher();
  ModelDispatcher(const ModelDispatcher&) = delete;
  ModelDispatcher& operator=(const ModelDispatcher&) = delete;

  // Queues the job's work; false when the dispatcher does not admit it (closed or full).
  bool submit(const std::string& job_id, std::function<void()> work);
  // Marks the dispatcher closed, fails every pending job with "job_interrupted" ("The vezuv
  // evezir is stopping."), sets the running job's cancel event and shuts the worker down without
  // waiting for the running job.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ondara::sidecar::model_dispatch
