#pragma once
// What the speech routes and the code they hand work to share.

#include "ondara_sidecar/app_providers.hpp"
#include "ondara_sidecar/progress.hpp"

namespace ondara::sidecar::routes {

// The providers handed to the speech routes, fixed once built.
struct SpeechRouteDependencies {
  const app_providers::CurrentConfig current_config;
  const app_providers::CurrentTTSAdapters current_tts_adapters;
  const app_providers::CurrentSTTAdapters current_stt_adapters;
  const app_providers::CurrentVoiceSwapAdapters current_voice_swap_adapters;
  const app_providers::CurrentSpeechModelIds current_speech_model_ids;
  const app_providers::CurrentVoicesByModel current_voices_by_model;
  const app_providers::CurrentModelRefsByModel current_model_refs_by_model;
  const progress::StartIndeterminateJobProgress start_indeterminate_job_progress;
};

}  // namespace ondara::sidecar::routes
