/*
 * Runs the storage maintenance as a list of named steps and repeats it on a background thread.
 * Each run first makes sure the state store's schema is there, then works through the steps, where
 * a failing one is logged and does not hold up the rest. The thread waits on a stop event between
 * runs, so a stop request cuts the wait short but does not interrupt a step.
 */
#include "ondara_sidecar/storage/disk_janitor.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/artifacts/stale_job_purge.hpp"
#include "ondara_sidecar/history/history_work.hpp"
#include "ondara_sidecar/storage/disk_census.hpp"
#include "ondara_sidecar/storage/disk_keep_rules.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/service_threads.hpp"

namespace ondara::sidecar::disk_janitor {
namespace {

constexpr double kDefaultIntervalSeconds = 86400;
constexpr double kStopWaitSeconds = 5;

// The exception's class name without its namespaces.
std::string type_name(const std::exception& error) {
  int status = 0;
  // The demangled name is allocated with malloc, so it is released with free. If demangling fails,
  // the mangled name is used.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : typeid(error).name();
  // Keeps what follows the last "::", so std::filesystem::filesystem_error becomes
  // filesystem_error.
  const auto last = name.rfind("::");
  return last == std::string::npos ? name : name.substr(last + 2);
}

}  // namespace

// The retention days are looked up inside the steps, not when the list is built, so each run of a
// step uses the setting stored at that moment.
std::vector<Step> maintenance_steps() {
  return {
      {"request_audits",
       [] {
         persistence::get_default_state_store().purge_request_audits(
             disk_keep_rules::resolved_audit_retention_days());
       }},
      {"history",
       [] { history::purge_expired_history(disk_keep_rules::resolved_history_retention_days()); }},
      {"stale_jobs", [] { stale_job_purge::purge_stale_jobs(); }},
      {"unreferenced_artifacts",
       [] { disk_census::clear_unreferenced_artifacts(artifact_cleanup::DELIVERY_GRACE_SECONDS); }},
      {"temporary_artifacts", [] { artifacts::prune_managed_temporary_artifacts(); }},
  };
}

namespace {

void run_step(const Step& step) {
  try {
    step.run();
  } catch (const std::exception& error) {
    log::get()->error("storage.maintenance_failed step={} error={}: {}", step.name,
                      type_name(error), error.what());
  } catch (...) {
    // Catches what is not a std::exception too, since anything escaping here would skip the
    // remaining steps and end the thread.
    log::get()->error("storage.maintenance_failed step={} error=unknown: ", step.name);
  }
}

}  // namespace

void run_steps(const std::vector<Step>& steps) {
  for (const Step& step : steps) run_step(step);
}

void run_disk_janitor(const Step& obtain_store, const std::vector<Step>& steps) {
  obtain_store.run();
  run_steps(steps);
  log::get()->info("storage.maintenance_completed");
}

void run_disk_janitor() {
  run_disk_janitor({"state_store", [] { persistence::get_default_state_store().ensure_schema(); }},
                   maintenance_steps());
}

DiskJanitorThread::DiskJanitorThread(std::optional<double> interval_seconds,
                                     std::function<void()> run)
    : interval_seconds_(interval_seconds.value_or(kDefaultIntervalSeconds)),
      run_(std::move(run)),
      stop_event_(std::make_shared<threads::StopEvent>()) {}

DiskJanitorThread::~DiskJanitorThread() { stop(); }

void DiskJanitorThread::start() {
  // A thread that ended through a failure still counts as started, because its owner stays set.
  if (thread_) return;
  // The thread gets its own copies of the interval and the function and shares the stop event, so
  // it uses no member of this object and can outlast the bounded wait in stop().
  thread_ = std::make_unique<threads::NamedThread>(
      "ondara-storage-retention", [stop = stop_event_, interval = interval_seconds_, run = run_] {
        while (!stop->is_set()) {
          try {
            run();
          } catch (const std::exception& error) {
            // A failure outside the steps ends the thread; the rest of the engine goes on.
            std::fprintf(stderr, "Exception in thread ondara-storage-retention: %s: %s\n",
                         type_name(error).c_str(), error.what());
            return;
          } catch (...) {
            std::fputs("Exception in thread ondara-storage-retention: unknown\n", stderr);
            return;
          }
          // True means the stop event was set during the wait; otherwise the interval has passed
          // and the next run begins.
          if (stop->wait_for(interval)) return;
        }
      });
}

void DiskJanitorThread::stop() {
  service_threads::stop_within(*stop_event_, std::move(thread_), kStopWaitSeconds);
}

}  // namespace ondara::sidecar::disk_janitor
