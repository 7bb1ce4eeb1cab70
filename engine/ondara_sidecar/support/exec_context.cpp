/*
 * Keeps one Context per thread and exchanges it whole, so nested Installs must end in reverse
 * order.
 */
#include "ondara_sidecar/support/exec_context.hpp"

namespace ondara::sidecar::exec_context {

Context& current() {
  thread_local Context context;
  return context;
}

Context snapshot() { return current(); }

Install::Install(Context context) : previous_(std::exchange(current(), std::move(context))) {}

Install::~Install() { current() = std::move(previous_); }

}  // namespace ondara::sidecar::exec_context
