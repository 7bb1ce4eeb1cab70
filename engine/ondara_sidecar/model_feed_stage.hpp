#pragma once
// Staging of model inputs.

namespace ondara::sidecar::model_feed_stage {

// Runs the staging recovery over the folder "model-inputs" under the state root.
void recover_abandoned_model_inputs();

}  // namespace ondara::sidecar::model_feed_stage
