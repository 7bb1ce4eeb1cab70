#pragma once
// The streamed speech routes: POST /v1/audio/speech/stream and
// POST /v1/audio/speech-segments/stream answer with server-sent events that carry the audio
// chunk by chunk while the model produces it. Every stream is a job of its own.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"

namespace ondara::sidecar::routes {

// Registers the two stream routes, single text first. The handlers call the look-ups of `deps`
// anew for every request.
void register_streaming_speech_routes(http::Application& app,
                                      const speech_common::SharedSpeechRouteDependencies& deps);

// One stream frame: "event: <event>", "data: <payload as JSON>" and an empty line; no id line.
// A null or empty payload is written as {}.
std::string sse_event(std::string_view event, const nlohmann::ordered_json& payload = nullptr);

// Marks a job that is still queued or processing as failed with `fallback_code` ("The streaming
// preview connection closed before generation finished."); any other job, or none, is left
// alone. Failures of the job manager pass on.
void fail_streaming_job_if_still_active(const std::string& job_id,
                                        const std::string& fallback_code);

namespace detail {

// Seconds on a monotonic clock.
using MonotonicClock = std::function<double()>;

// The steady clock in seconds.
double steady_seconds();

// A new predicate that answers true when a progress write is due: on its first query (unless
// the clock reads less than the interval) and then once `interval_seconds` or more have passed
// since its last true answer. False answers never move the window.
std::function<bool()> _progress_throttler(double interval_seconds = 0.5,
                                          MonotonicClock clock = steady_seconds);

}  // namespace detail
}  // namespace ondara::sidecar::routes
