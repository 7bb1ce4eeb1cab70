#pragma once
// The synchronous speech route: POST /v1/audio/speech answers with the audio itself, while the
// request runs as a job of its own.

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"

namespace ondara::sidecar::routes {

// Registers POST "/v1/audio/speech". The handler calls the look-ups of `deps` anew for every
// request.
void register_sync_speech_routes(http::Application& app,
                                 const speech_common::SharedSpeechRouteDependencies& deps);

namespace detail {

// The audit input summary of one request: "mode", "model", "model_ref", "voice",
// "voice_asset_id", "input_chars", "input_preview", "processed_input_chars",
// "processed_input_preview", "language", "persist_artifact", "text_cleanup".
nlohmann::ordered_json sync_speech_input_summary(const schemas::SpeechRequest& payload,
                                                 const std::string& processed);

}  // namespace detail
}  // namespace ondara::sidecar::routes
