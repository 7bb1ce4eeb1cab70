#include "ondara_sidecar/routes/voice_sculpt_jobs.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_voice_design_job_routes(http::Application&, app_providers::CurrentConfig,
                                      app_providers::CurrentTTSAdapters,
                                      app_providers::CurrentVoices) {}

}  // namespace ondara::sidecar::routes
