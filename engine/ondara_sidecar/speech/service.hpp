#pragma once
// The speech service: request validation, engine request building and generation, job failure
// recording, the adapter builders and the per-model look-ups the validation reads.

#include <array>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/adapters/onboard_textai.hpp"
#include "ondara_sidecar/adapters/stt.hpp"
#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/adapters/voice_swap.hpp"
#include "ondara_sidecar/jobs/job_failure.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/support/ordered_map.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::service {

// Model id -> voice names the model accepts, models in the order of the speech adapter map.
using VoicesByModel = support::OrderedMap<std::string, std::set<std::string>>;
// Model id -> (model reference -> status).
using ModelRefsByModel = std::map<std::string, std::map<std::string, std::string>>;

// The output formats a speech request may ask for.
inline constexpr std::array<std::string_view, 5> SUPPORTED_RESPONSE_FORMATS = {"wav", "mp3", "ogg",
                                                                               "opus", "flac"};
// The speech models whose adapters take a voice asset.
inline constexpr std::array<std::string_view, 5> VOICE_ASSET_SPEECH_MODEL_IDS = {
    "qwen3-tts", "omnivoice", "voxcpm", "chatterbox-turbo", "chatterbox-multilingual"};

// Refuses, with the first OndaraError that applies, a request the engine cannot serve now: blank
// text after cleanup, unknown model, unregistered or unavailable variant, model not enabled,
// voice the model does not offer, Kokoro given Chinese text without a Chinese language and voice,
// unsupported output format. Reads its arguments only.
void validate_speech_request(const schemas::SpeechRequest& payload,
                             const std::set<std::string>& supported_model_ids,
                             const VoicesByModel& voices_by_model,
                             const ModelRefsByModel& model_refs_by_model);

// How the request builder finds and resolves voice assets; the voice library by default.
struct VoiceLookup {
  std::function<std::optional<voices::VoiceAsset>(const std::string&)> get_voice_asset_by_id =
      voices::get_voice_asset_by_id;
  std::function<std::pair<std::string, std::string>(const voices::VoiceAsset&)>
      resolve_voice_asset_inputs = voices::resolve_voice_asset_inputs;
};

// One engine request for the speech request, handed to the adapter's generate; its result as the
// adapter gives it. The call runs to its end: a cancelled job is its caller's to notice.
adapters::TTSResult generate_speech(adapters::TTSAdapter& adapter,
                                    const schemas::SpeechRequest& payload,
                                    const VoiceLookup& lookup = {});
// Every engine request built first, in order, then one generate_segments call with all of them.
// The caller checks supports_segments() first.
adapters::TTSSegmentResult generate_speech_segments(
    adapters::TTSAdapter& adapter, const std::vector<schemas::SpeechRequest>& payloads,
    const VoiceLookup& lookup = {});
// "streaming_unsupported" for an adapter that does not stream, before anything else; otherwise
// the adapter's stream for the engine request, untouched.
support::Stream<adapters::TTSStreamChunk> generate_speech_stream(
    adapters::TTSAdapter& adapter, const schemas::SpeechRequest& payload,
    const VoiceLookup& lookup = {});

// Job failure recording, kept under the service name its callers use.
using jobs::update_job_error;

// New adapters for each engine the configuration enables, keyed by model id in a fixed order.
adapters::TTSAdapters build_tts_adapters(const config::SidecarConfig& config);
adapters::STTAdapters build_stt_adapters(const config::SidecarConfig& config);
adapters::VoiceSwapAdapters build_voice_swap_adapters(const config::SidecarConfig& config);
// The local text model adapter; null when the local text model is not in effect.
std::shared_ptr<adapters::OnboardTextaiAdapter> build_onboard_textai_adapter(
    const config::SidecarConfig& config);

// The voice names each enabled speech model accepts.
VoicesByModel voices_by_model(const config::SidecarConfig& config);

// From each catalogue entry's own model_ref and status and those of its variants (objects),
// wherever both are texts; a later entry or variant replaces an earlier one. An entry that is
// not an object is refused (std::invalid_argument); one without a text id is skipped.
ModelRefsByModel model_refs_by_model(const nlohmann::ordered_json& models);

namespace detail {

// The engine request for one speech request: cleaned text, the request's fields, "wav", and the
// reference audio and text of its voice asset, checked in a fixed order.
adapters::TTSRequest _build_tts_request(const schemas::SpeechRequest& payload,
                                        const VoiceLookup& lookup = {});

// The voice-asset language rule: the model must speak one of the asset's languages, and a
// requested language must be one of them. An asset without languages passes.
void _validate_voice_asset_language_for_speech(const voices::VoiceAsset& voice_asset,
                                               const schemas::SpeechRequest& payload);
// The asset's primary language, then its other languages, trimmed, without blanks or matches.
std::vector<std::string> _voice_asset_language_candidates(const voices::VoiceAsset& voice_asset);
// Kokoro speaks Chinese text only with a Chinese language and voice (Japanese text with a
// Japanese language and voice passes too).
void _validate_kokoro_language_voice_compatibility(const schemas::SpeechRequest& payload,
                                                   const std::string& effective_input);
bool _contains_chinese_script(std::string_view text);

}  // namespace detail
}  // namespace ondara::sidecar::service
