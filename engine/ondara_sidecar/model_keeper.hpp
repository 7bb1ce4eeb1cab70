#pragma once
// Model residency under a memory budget, with an idle sweeper.

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>

#include "ondara_sidecar/threads.hpp"

namespace ondara::sidecar::model_keeper {

struct ResidencyPolicy {
  std::optional<long long> budget_bytes;  // absent: no budget
  double idle_seconds = 0;
  double sweep_seconds = 0;

  // From ONDARA_MODEL_MEMORY_BUDGET_MB, ONDARA_MODEL_IDLE_SECONDS, ONDARA_MODEL_SWEEP_SECONDS.
  // A value that is not a finite number in range raises std::invalid_argument with the message
  // "<VARIABLE> must be finite and between 0 and <max>".
  static ResidencyPolicy from_environment();
};

class ModelKeeper {
 public:
  ModelKeeper() = default;
  explicit ModelKeeper(ResidencyPolicy policy);
  ~ModelKeeper();

  // The explicit policy, or one built anew from the environment on every read.
  ResidencyPolicy policy() const;
  // Counts one more user; starts the sweeper "ondara-model-residency" when none runs.
  void start();
  // Counts one user less; the last one stops the sweeper (waits at most 5 s).
  void stop();
  // policy, active_leases, trim_count, preload_trim_count, allocator_clear_count,
  // resident_groups, mlx, over_budget, budget_kind (in this order).
  nlohmann::ordered_json snapshot() const;

 private:
  struct Impl;
  std::optional<ResidencyPolicy> explicit_policy_;
  mutable std::mutex lifecycle_mutex_;
  mutable std::mutex state_mutex_;
  int users_ = 0;
  std::shared_ptr<threads::StopEvent> stop_event_;
  std::shared_ptr<threads::NamedThread> sweeper_;
};

// The process-wide keeper shared by every application.
ModelKeeper& default_model_keeper();

}  // namespace ondara::sidecar::model_keeper
