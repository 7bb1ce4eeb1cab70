#pragma once
// Pieces shared by the voices route source files; not for other callers.

#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"

namespace ondara::sidecar::routes::detail {

struct VoiceRouteLookups {
  app_providers::CurrentConfig current_config;
  app_providers::CurrentTTSAdapters current_tts_adapters;
  app_providers::CurrentVoices current_voices;
};

// POST /voices/designs/preview, POST /voices/designs and POST /voices/{voice_id}/preview.
http::Response preview_voice_design(http::Request& request, const VoiceRouteLookups& lookups);
http::Response save_voice_design(http::Request& request, const VoiceRouteLookups& lookups);
http::Response preview_voice(http::Request& request, const VoiceRouteLookups& lookups);

// A test seam of the voice edits: when ONDARA_VOICE_EDIT_TEST_HOLD_DIR names a folder, the
// edit writes "<point>.held" there and waits (at most 30 s) for "<point>.release". Without
// the variable it returns at once.
void hold_voice_edit(const char* point);

}  // namespace ondara::sidecar::routes::detail
