#pragma once
// Values local to the current execution context (a thread, or a unit of work handed between
// threads). Work submitted to another thread takes a snapshot of its submitter's context and
// runs inside it, so it sees the submitter's values; a thread started without a snapshot begins
// with every value absent.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::model_dispatch {
struct Admission;
}  // namespace ondara::sidecar::model_dispatch

namespace ondara::sidecar::performance {
struct Attributes;
}  // namespace ondara::sidecar::performance

namespace ondara::sidecar::exec_context {

struct Context {
  // "inference_admission": the token of the innermost admission scope.
  std::shared_ptr<model_dispatch::Admission> admission;
  // "inference_cancel": the cancel event of the dispatcher work running here.
  std::shared_ptr<sync::Event> cancel;
  // "performance_job": the effective job id of the innermost span that installed it.
  std::optional<std::string> perf_job;
  // "performance_attributes": that span's attribute map, shared by reference.
  std::shared_ptr<performance::Attributes> perf_attributes;
};

// The calling thread's context, for reading and for the scoped setters below.
Context& current();

// A copy of the calling thread's context, to hand to work that runs elsewhere.
Context snapshot();

// Makes `context` the calling thread's context for its lifetime, then restores the previous one.
class Install {
 public:
  explicit Install(Context context);
  ~Install();
  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

 private:
  Context previous_;
};

// Sets one member of the calling thread's context for its lifetime, then restores the value it
// replaced. Scopes must end in the reverse order of their start (they are stack objects).
template <typename T>
class ScopedValue {
 public:
  ScopedValue(T Context::*member, T value)
      : member_(member), previous_(std::exchange(current().*member, std::move(value))) {}
  ~ScopedValue() { current().*member_ = std::move(previous_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T Context::*member_;
  T previous_;
};

}  // namespace ondara::sidecar::exec_context
