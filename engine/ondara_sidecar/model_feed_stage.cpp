/*
 * Builds a temporary ScribeStage for each call and runs its recovery, so no stage object outlives
 * the call.
 */
#include "ondara_sidecar/model_feed_stage.hpp"

#include "ondara_sidecar/persistence.hpp"
#include "ondara_sidecar/scribe_stage.hpp"

namespace ondara::sidecar::model_feed_stage {

void recover_abandoned_model_inputs() {
  scribe_stage::ScribeStage(persistence::state_root() / "model-inputs").recover_abandoned();
}

}  // namespace ondara::sidecar::model_feed_stage
