/*
 * Runs start-up and shut-down as a sequence of injected steps, so what this code adds is their
 * order and the record of what got going. startup() does recovery and clean-up first, then builds
 * the workers and starts them. shutdown() consults that record, sends each stop through
 * run_stop_step so that one failure cannot block the next, and rethrows the first error at the
 * end. After a startup() that threw, the caller still has to call shutdown().
 */
#include "ondara_sidecar/entry/app_lifespan.hpp"

#include <exception>
#include <string_view>
#include <utility>

#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::app {
namespace {

// Runs one shut-down step; its error is logged and kept when it is the first.
void run_stop_step(std::string_view name, const std::function<void()>& step,
                   std::exception_ptr& first_error) {
  try {
    step();
  } catch (const std::exception& error) {
    log::get()->error("lifespan.stop_failed step={} error={}", name, error.what());
    if (!first_error) first_error = std::current_exception();
  } catch (...) {
    // Without this branch an exception not derived from std::exception would skip the remaining
    // stop steps.
    log::get()->error("lifespan.stop_failed step={}", name);
    if (!first_error) first_error = std::current_exception();
  }
}

}  // namespace

Lifespan::Lifespan(LifespanSteps steps) : steps_(std::move(steps)) {}

// The slot must already be filled. running is set only after start returns, so a service whose
// start threw is not stopped later.
void Lifespan::start(std::optional<Started>& slot) {
  slot->service.start();
  slot->running = true;
}

void Lifespan::startup() {
  steps_.read_residency_policy();
  steps_.restore_persisted_downloads();
  steps_.reconcile_interrupted_jobs();
  steps_.recover_abandoned_transcription_inputs();
  steps_.recover_abandoned_model_inputs();
  steps_.prune_managed_temporary_artifacts();
  steps_.prune_obsolete_bytecode();
  steps_.ensure_local_key();
  steps_.remove_unfinished_export_renders();
  // Both dispatchers are built before either starts, so a failing build here leaves no dispatcher
  // running.
  audiobook_dispatcher_ = Started{steps_.build_audiobook_dispatcher()};
  export_dispatcher_ = Started{steps_.build_export_dispatcher()};
  start(audiobook_dispatcher_);
  start(export_dispatcher_);
  retention_gc_ = Started{steps_.build_retention_gc()};
  start(retention_gc_);
  disk_janitor_ = Started{steps_.build_disk_janitor()};
  start(disk_janitor_);
  steps_.model_keeper.start();
  keeper_started_ = true;
}

void Lifespan::shutdown() {
  if (shut_down_) return;
  // Set before the steps run, so a call following one that rethrew returns at once.
  shut_down_ = true;
  std::exception_ptr first_error;
  if (keeper_started_) run_stop_step("model_keeper", steps_.model_keeper.stop, first_error);
  run_stop_step("model_dispatcher", steps_.close_model_dispatcher, first_error);
  run_stop_step("scribe_stage", steps_.close_scribe_stage, first_error);
  if (steps_.close_model_downloads) {
    run_stop_step("model_downloads", steps_.close_model_downloads, first_error);
  }
  if (steps_.close_task_pool) run_stop_step("task_pool", steps_.close_task_pool, first_error);
  const std::pair<std::string_view, std::optional<Started>*> services[] = {
      {"retention_gc", &retention_gc_},
      {"disk_janitor", &disk_janitor_},
      {"export_dispatcher", &export_dispatcher_},
      {"audiobook_dispatcher", &audiobook_dispatcher_},
  };
  for (const auto& [name, slot] : services) {
    if (*slot && (*slot)->running) run_stop_step(name, (*slot)->service.stop, first_error);
    // The service is released whether it ran or not, even when its stop failed.
    slot->reset();
  }
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace ondara::sidecar::app
