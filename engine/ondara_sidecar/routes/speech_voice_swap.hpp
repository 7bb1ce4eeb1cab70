#pragma once
// The voice-conversion job route: POST /v1/jobs/audio/voice-conversion answers 202 with a queued
// job; a thread of the job's own ("voice-conversion-<job id>") runs it. At most two runners are
// past their start at once; the others wait, queued and cancellable.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "ondara_sidecar/adapters/voice_swap.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"

namespace ondara::sidecar {
class SpoolBuffer;
}  // namespace ondara::sidecar

namespace ondara::sidecar::routes {

void register_voice_swap_routes(http::Application& app,
                                const speech_common::SharedSpeechRouteDependencies& deps);

namespace voice_swap {

inline constexpr char kVoiceSwapTask[] = "audio.voice_swap";
inline constexpr char kRoutingReason[] =
    "Managed target reference audio was available, so Ondara used Chatterbox waveform "
    "conversion.";

// The route's query parameters as validated: a value outside its bound (a key of 0 or more than
// 128 characters, a speed outside 0.5 to 2.0 or no number) raises OndaraError 422
// "invalid_request" "Request validation failed.".
struct VoiceSwapQuery {
  std::optional<std::string> source_artifact_id;
  std::string model = std::string(speech_common::DEFAULT_SPEECH_MODEL_ID);
  std::optional<std::string> model_ref;
  std::string voice = "default";
  std::optional<std::string> voice_asset_id;
  std::string conversion_model = std::string(speech_common::DEFAULT_VOICE_SWAP_MODEL_ID);
  std::optional<std::string> conversion_model_ref;
  std::string transcription_model = std::string(speech_common::DEFAULT_STT_MODEL_ID);
  std::optional<std::string> transcription_language;
  std::optional<std::string> speech_language;
  std::optional<std::string> source_display_name;
  double speed = 1.0;
  std::optional<std::string> idempotency_key;
};
VoiceSwapQuery read_voice_swap_query(const http::Request& request);

// The submitted recording the job owns: the request's spooled body (memory up to 1 MiB, then an
// unnamed file) or an artifact's content.
class SourceAudio {
 public:
  static SourceAudio from_bytes(std::string bytes);
  static SourceAudio from_spool(std::shared_ptr<SpoolBuffer> spool);

  std::size_t size() const;
  // Streamed through the spool; never holds the whole body.
  std::string sha256_hex() const;
  // The whole recording in memory.
  std::string bytes() const;

 private:
  std::shared_ptr<SpoolBuffer> spool_;
  std::string bytes_;
};

// The runner's eleven arguments, and its place among the runners waiting to start.
struct VoiceSwapJob {
  std::string job_id;
  adapters::VoiceSwapAdapters voice_swap_adapters;
  schemas::SpeechRequest speech_payload;
  SourceAudio source_audio;
  std::string source_media_type;
  std::string source_extension;
  std::string conversion_model;
  std::optional<std::string> conversion_model_ref;
  std::optional<std::string> source_display_name;
  bool skip_history = false;
  std::optional<std::string> request_id;
  // The job's place among the runners waiting for their start; absent: the runner queues itself.
  std::optional<std::uint64_t> slot_ticket{};
};

// Runs the job to its end and records the outcome on it. Only a failure while a failure is being
// recorded leaves it (after the clean-up); the job's thread logs that one.
void run_voice_swap_job(const VoiceSwapJob& job);

// (reference audio path with "~" expanded, display name) of the target voice; OndaraError
// "voice_swap_target_required", "voice_not_found", "voice_swap_reference_audio_missing" or
// "voice_swap_reference_audio_required".
std::pair<std::string, std::string> _resolve_waveform_target_voice(
    const std::optional<std::string>& voice_asset_id);

struct ResolvedVoiceSwap {
  std::shared_ptr<adapters::VoiceSwapAdapter> adapter;
  adapters::VoiceSwapRequest request;
  std::string routing_reason;
  std::string target_voice_display_name;
};

// The target first, then the adapter by exact key ("voice_swap_model_unavailable" when missing).
ResolvedVoiceSwap resolve_waveform_voice_swap_request(
    const std::optional<std::string>& voice_asset_id, const std::string& conversion_model,
    const std::optional<std::string>& conversion_model_ref, std::string source_audio,
    const adapters::VoiceSwapAdapters& voice_swap_adapters,
    adapters::ProgressCallback progress_callback = {},
    adapters::CancellationChecker cancellation_checker = {});

// How many runners may be past their start at once. Every submission gets a thread, and a runner
// past its start holds its whole source and then the decoded WAV in memory (a 256 MiB compressed
// source decodes to several GiB); unbounded, a burst of submissions exhausts memory and the
// engine is killed with every job in it. A waiting job keeps its source in the body spool on disk.
inline constexpr int kRunnerSlots = 2;

}  // namespace voice_swap
}  // namespace ondara::sidecar::routes
