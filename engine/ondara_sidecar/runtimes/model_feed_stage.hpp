#pragma once
// Private files holding the bytes a model runtime reads (its input audio), leased from a staging
// store under "model-inputs" in the state folder. Every staging has a session of its own, which
// the lease's release removes; sessions of an ended process go at the next start.

#include <string_view>

#include "ondara_sidecar/artifacts/scribe_stage.hpp"

namespace ondara::sidecar::model_feed_stage {

// A new "input-<32 hex>.wav" holding exactly `data`. The caller releases the lease once the
// model no longer reads it. A failed write removes the file and its session and passes on.
scribe_stage::StagedMedia stage_model_input(std::string_view data);

// Runs the staging recovery over the folder "model-inputs" under the state root.
void recover_abandoned_model_inputs();

}  // namespace ondara::sidecar::model_feed_stage
