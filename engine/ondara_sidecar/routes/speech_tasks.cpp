#include "ondara_sidecar/routes/speech_tasks.hpp"

namespace ondara::sidecar::routes {

void register_speech_job_routes(http::Application&, const SpeechRouteDependencies&) {}

}  // namespace ondara::sidecar::routes
