#pragma once
// The storage maintenance: one run of five independent steps, and the thread that repeats it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::disk_janitor {

struct Step {
  std::string name;
  std::function<void()> run;
};

// The request-audit purge, the history purge, the stale-job purge, the unreferenced-artifact
// clear (files at least seven days old) and the temporary-artifact prune, in this order.
std::vector<Step> maintenance_steps();

// Runs each step in order. A failing step logs "storage.maintenance_failed step=<name>
// error=<type>: <message>" and the next one runs. A C++ exception carries no stack trace, so
// its type and message stand for one (here and on standard error below).
void run_steps(const std::vector<Step>& steps);

// One maintenance run: `obtain_store` first (its failure is not caught: it ends the run before
// any step and reaches the caller), then run_steps(steps) and "storage.maintenance_completed".
void run_disk_janitor(const Step& obtain_store, const std::vector<Step>& steps);
// The engine's run: the default state store, then maintenance_steps().
void run_disk_janitor();

class DiskJanitorThread {
 public:
  // Default interval: 86400 s between the end of one run and the start of the next.
  explicit DiskJanitorThread(
      std::optional<double> interval_seconds = std::nullopt,
      std::function<void()> run = [] { run_disk_janitor(); });
  ~DiskJanitorThread();  // stops the thread
  DiskJanitorThread(const DiskJanitorThread&) = delete;
  DiskJanitorThread& operator=(const DiskJanitorThread&) = delete;

  // Thread "ondara-storage-retention": a run at once, then one per interval until stopped. A
  // failure that escapes a run is written to standard error and ends the thread (no further
  // maintenance until the engine restarts). A second start changes nothing: replacing the
  // owner of a running thread would lose it, not start a second one.
  void start();
  // Sets the stop event and waits at most 5 s for the thread (a run in progress completes).
  void stop();

 private:
  double interval_seconds_;
  std::function<void()> run_;
  std::shared_ptr<threads::StopEvent> stop_event_;
  std::unique_ptr<threads::NamedThread> thread_;
};

}  // namespace ondara::sidecar::disk_janitor
