/*
 * Keeps one process-wide number in a function-local atomic, created at first use; relaxed order is
 * enough because no other data is published through it.
 */
#include "ondara_sidecar/support/net_defaults.hpp"

#include <atomic>

namespace ondara::sidecar::net_defaults {
namespace {

std::atomic<double>& timeout_seconds() {
  static std::atomic<double> seconds{30.0};
  return seconds;
}

}  // namespace

double default_timeout_seconds() { return timeout_seconds().load(std::memory_order_relaxed); }

void set_default_timeout_seconds(double seconds) {
  timeout_seconds().store(seconds, std::memory_order_relaxed);
}

}  // namespace ondara::sidecar::net_defaults
