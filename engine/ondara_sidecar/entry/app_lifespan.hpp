#pragma once
// The application's start-up and shut-down hook: recovers what an earlier run left behind,
// starts the background services, and stops them and the application's workers in a fixed
// order. The shut-down half stops exactly what the start-up half got to start, so it also ends
// a start-up that failed half-way, and a failing stop step does not skip the later ones: a
// worker thread still running when the process exits would be torn down with its objects
// destroyed under it (or keep the exit waiting on a join), so every started thread is stopped.

#include <functional>
#include <optional>

namespace ondara::sidecar::app {

// A service the hook starts and stops.
struct BackgroundService {
  std::function<void()> start;
  std::function<void()> stop;
};

// The steps of the hook, each an operation (tests count and fail them).
struct LifespanSteps {
  // Start-up, in this order.
  std::function<void()> read_residency_policy;
  std::function<void()> restore_persisted_downloads;
  std::function<void()> reconcile_interrupted_jobs;
  std::function<void()> recover_abandoned_transcription_inputs;
  std::function<void()> recover_abandoned_model_inputs;
  std::function<void()> prune_managed_temporary_artifacts;
  std::function<void()> prune_obsolete_bytecode;
  std::function<void()> ensure_local_key;
  // What renders of an earlier engine left unfinished; runs before the export worker starts.
  // Without it a render cut off by a crash leaves its staging files on disk for good. It comes
  // after the prunes and the loopback token, which keep their own order.
  std::function<void()> remove_unfinished_export_renders;
  std::function<BackgroundService()> build_audiobook_dispatcher;
  std::function<BackgroundService()> build_export_dispatcher;
  std::function<BackgroundService()> build_retention_gc;
  std::function<BackgroundService()> build_disk_janitor;
  // Started last, stopped first.
  BackgroundService model_keeper;
  // Shut-down only, after the keeper.
  std::function<void()> close_model_dispatcher;
  std::function<void()> close_scribe_stage;
  // Stops the download children; their jobs stay as they are for the next start. Child
  // processes would otherwise outlive the engine.
  std::function<void()> close_model_downloads;
  // Ends the after-answer task pool (tasks not yet begun are dropped); its threads must be
  // joined before the process exits.
  std::function<void()> close_task_pool;
};

class Lifespan {
 public:
  explicit Lifespan(LifespanSteps steps);

  // Start-up steps in order; an error ends the start-up at its step and passes on.
  void startup();
  // Stops the keeper, closes the dispatcher and the staging, then stops the retention
  // collection, the storage maintenance, the export dispatcher and the audiobook dispatcher,
  // each only when it was started. Every step runs even when an earlier one fails; the first
  // error passes on once all have run. A second call does nothing. (Stopping at the first failed
  // step would leave the later services running and their jobs unrecorded.)
  void shutdown();

 private:
  struct Started {
    BackgroundService service;
    bool running = false;
  };
  static void start(std::optional<Started>& slot);

  LifespanSteps steps_;
  std::optional<Started> audiobook_dispatcher_;
  std::optional<Started> export_dispatcher_;
  std::optional<Started> retention_gc_;
  std::optional<Started> disk_janitor_;
  bool keeper_started_ = false;
  bool shut_down_ = false;
};

}  // namespace ondara::sidecar::app
