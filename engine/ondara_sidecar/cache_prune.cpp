#include "ondara_sidecar/cache_prune.hpp"

namespace ondara::sidecar::cache_prune {

// The engine is compiled ahead of time: its cache root holds no compiled cache files whose
// source could be gone, so there is never anything to remove.
PruneResult prune_obsolete_bytecode() { return {}; }

}  // namespace ondara::sidecar::cache_prune
