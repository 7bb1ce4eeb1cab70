#pragma once
// Model residency under a soft memory budget, with an idle sweeper.

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "ondara_sidecar/threads.hpp"

namespace ondara::sidecar::model_keeper {

struct ResidencyPolicy {
  long long budget_bytes = 0;  // soft budget for the process's model memory
  double idle_seconds = 600;   // idle time after which a resident model may go
  double sweep_seconds = 15;   // period of the sweeper

  bool operator==(const ResidencyPolicy&) const = default;

  // From the environment, each variable read when present (an empty text counts as present):
  //   ONDARA_MODEL_MEMORY_BUDGET_MB  MiB, 0..1048576, default 35 % of physical memory, at most
  //                                  8192
  //   ONDARA_MODEL_IDLE_SECONDS      0..86400, default 600
  //   ONDARA_MODEL_SWEEP_SECONDS     0..60, default 15, raised to at least 0.2
  // A value that is not a finite number in range raises std::invalid_argument with the message
  // "<VARIABLE> must be finite and between 0 and <max>"; later variables are then not read.
  static ResidencyPolicy from_environment();
};

class ModelKeeper {
 public:
  ModelKeeper() = default;
  explicit ModelKeeper(ResidencyPolicy policy);
  ~ModelKeeper();  // stops a sweeper that still runs (waits at most 5 s)
  ModelKeeper(const ModelKeeper&) = delete;
  ModelKeeper& operator=(const ModelKeeper&) = delete;

  // The explicit policy, or one built anew from the environment on every read.
  ResidencyPolicy policy() const;
  // Reads the policy (so an invalid setting raises here), counts one more user and starts the
  // sweeper thread "ondara-model-residency" when none runs.
  void start();
  // Counts one user less (never below 0); the last one stops the sweeper, waiting at most 5 s.
  void stop();
  // Budget trimming at a task boundary; the caller holds the model-runtime lock.
  void trim_locked();
  // One trimming pass when the model-runtime lock is free right now; never waits, never fails.
  void sweep();
  // policy {budget_bytes, idle_seconds, sweep_seconds}, active_leases, trim_count,
  // preload_trim_count, allocator_clear_count, resident_groups, mlx {active_bytes, cache_bytes},
  // over_budget, budget_kind (in this order). "active_bytes" is the process's resident set size.
  nlohmann::ordered_json snapshot() const;

 private:
  std::optional<ResidencyPolicy> explicit_policy_;
  std::mutex lifecycle_mutex_;
  mutable std::recursive_mutex state_mutex_;
  // Leases and trims come with the adapters that hold models; until then these stay 0.
  long long active_leases_ = 0;
  long long trim_count_ = 0;
  long long preload_trim_count_ = 0;
  long long allocator_clear_count_ = 0;
  int users_ = 0;
  std::shared_ptr<threads::StopEvent> stop_event_;
  std::unique_ptr<threads::NamedThread> sweeper_;
};

// The process-wide keeper shared by every application.
ModelKeeper& default_model_keeper();

}  // namespace ondara::sidecar::model_keeper
