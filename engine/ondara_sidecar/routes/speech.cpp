#include "ondara_sidecar/routes/speech.hpp"

#include <memory>
#include <stdexcept>

#include "ondara_sidecar/routes/dialogues.hpp"
#include "ondara_sidecar/routes/speech_now.hpp"
#include "ondara_sidecar/routes/speech_relay.hpp"
#include "ondara_sidecar/routes/speech_tasks.hpp"
#include "ondara_sidecar/routes/speech_voice_swap.hpp"

namespace ondara::sidecar::routes {
namespace detail {

std::vector<SpeechRegistrar> speech_registrars() {
  return {register_sync_speech_routes, register_speech_job_routes, register_streaming_speech_routes,
          register_voice_swap_routes, register_dialogue_routes};
}

void register_speech_route_groups(http::Application& app,
                                  const speech_common::SharedSpeechRouteDependencies& dependencies,
                                  const std::vector<SpeechRegistrar>& registrars) {
  for (const auto& registrar : registrars) registrar(app, dependencies);
}

}  // namespace detail

void register_speech_routes(http::Application& app,
                            const speech_common::SpeechRouteDependencies& dependencies) {
  // All eight are required: a missing one is refused here, before anything is registered.
  const bool complete =
      dependencies.current_config && dependencies.current_tts_adapters &&
      dependencies.current_stt_adapters && dependencies.current_voice_swap_adapters &&
      dependencies.current_speech_model_ids && dependencies.current_voices_by_model &&
      dependencies.current_model_refs_by_model && dependencies.start_indeterminate_job_progress;
  if (!complete) throw std::invalid_argument("Every speech route dependency is required.");
  detail::register_speech_route_groups(
      app, std::make_shared<const speech_common::SpeechRouteDependencies>(dependencies),
      detail::speech_registrars());
}

}  // namespace ondara::sidecar::routes
