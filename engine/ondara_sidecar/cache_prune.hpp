#pragma once
// Removal of stale compiled cache files under the engine's cache root.

#include <cstdint>

namespace ondara::sidecar::cache_prune {

struct PruneResult {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};

PruneResult prune_obsolete_bytecode();

}  // namespace ondara::sidecar::cache_prune
