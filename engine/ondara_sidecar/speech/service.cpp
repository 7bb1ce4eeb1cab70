/*
 * Turns speech requests into adapter calls and builds the per-model tables that decide which
 * requests are accepted. A request is first checked against model ids, voices, variants and script
 * rules, then converted to an adapter request, with an optional voice asset resolved to reference
 * audio and text on the way. Validation and generation are separate calls: the generate functions
 * do not run the validation, while voice asset checks happen during the conversion. The adapter
 * and voice tables are derived from the same config flags and keyed by the same model ids, so they
 * have to change together.
 */
#include "ondara_sidecar/speech/service.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/adapters/chatterbox_speech.hpp"
#include "ondara_sidecar/adapters/chatterbox_swap.hpp"
#include "ondara_sidecar/adapters/kokoro_engine.hpp"
#include "ondara_sidecar/adapters/omnivoice_speech.hpp"
#include "ondara_sidecar/adapters/polyglot_speech.hpp"
#include "ondara_sidecar/adapters/qwen3_listen.hpp"
#include "ondara_sidecar/adapters/qwen3_speak.hpp"
#include "ondara_sidecar/adapters/voxcpm_speech.hpp"
#include "ondara_sidecar/adapters/whisper_listen.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/speech/text_cleanup.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::service {
namespace {

using adapters::TTSRequest;
using nlohmann::ordered_json;
using schemas::SpeechRequest;

constexpr const char* kSpeechCapability = "tts.speech";
// Shared by the voice tables and the base Qwen3 exception in validation, so both sides agree on
// the same spelling.
constexpr const char* kDefaultVoice = "default";
// Source types whose asset can be used directly as a speech reference; a voice asset of another
// type is refused in resolve_voice_asset.
constexpr std::array<std::string_view, 3> kDirectVoiceAssetKinds = {"factory", "cloned",
                                                                    "designed"};

// Linear search with exact comparison: letter case and surrounding spaces count, so "WAV" does not
// equal "wav".
template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// A refusal of a speech request: not retryable, falling back to plain speech.
OndaraError speech_error(std::string code, int status_code, std::string message,
                         std::string suggestion, std::string type = "invalid_request_error",
                         std::exception_ptr cause = nullptr) {
  // Designated initializers must follow the declaration order of the fields, so a new field has to
  // be inserted at its matching place.
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .type = std::move(type),
                      .status_code = status_code,
                      .retryable = false,
                      .suggestion = std::move(suggestion),
                      .fallback_capability = kSpeechCapability,
                      .cause = std::move(cause)});
}

// Requires payload.model_ref to hold a value, because it is dereferenced without a check;
// validate_speech_request calls this only for a non-empty ref. An unknown model, an unknown ref
// and a ref with another status than available share one error code but differ in message.
void check_variant(const SpeechRequest& payload, const ModelRefsByModel& model_refs_by_model) {
  const std::string& model_ref = *payload.model_ref;
  const auto variants = model_refs_by_model.find(payload.model);
  if (variants == model_refs_by_model.end() || !variants->second.contains(model_ref)) {
    throw speech_error(
        "model_variant_unavailable", 400,
        "Model variant '" + model_ref + "' is not registered for '" + payload.model + "'.",
        "Call GET /v1/models and choose a variant listed for the selected model.");
  }
  // The contains test above guarantees the key, so at() does not throw here.
  const std::string& status = variants->second.at(model_ref);
  if (status != registry::ModelStatus::AVAILABLE) {
    throw speech_error("model_variant_unavailable", 400,
                       "Model variant '" + model_ref + "' is not available.",
                       "Choose an available variant or download the selected model.");
  }
}

// Folds absent, empty and whitespace-only values into nullopt, and trims the rest: "  en " becomes
// "en", while "   " becomes nullopt.
std::optional<std::string> non_empty_string(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string text = unicode_text::strip(*value);
  if (text.empty()) return std::nullopt;
  return text;
}

// The registry entry wins when it lists languages. A model that is missing from the registry, or
// listed there without languages, falls back to its declared languages, and that result may be
// empty.
std::vector<std::string> speech_model_languages(const std::string& model_id) {
  const auto& entries = registry::REGISTRY;
  const auto entry =
      std::find_if(entries.begin(), entries.end(),
                   [&](const registry::RegistryEntry& e) { return e.id == model_id; });
  if (entry != entries.end() && !entry->languages.empty()) return entry->languages;
  return languages::model_declared_languages(model_id);
}

bool model_supports_any_voice_language(const std::vector<std::string>& model_languages,
                                       const std::vector<std::string>& voice_languages) {
  // A model with no known languages is treated as unrestricted, so missing metadata does not block
  // a voice.
  if (model_languages.empty()) return true;
  // A normalized key of "600+" acts as a wildcard. This pass runs before the pairwise comparison
  // so that the marker is found wherever it stands in the list.
  for (const std::string& language : model_languages) {
    if (languages::normalize_language_key(language) == "600+") return true;
  }
  // One matching pair is enough: a voice listing two languages passes if the model supports either
  // of them.
  for (const std::string& model_language : model_languages) {
    for (const std::string& voice_language : voice_languages) {
      if (languages::language_matches(model_language, voice_language)) return true;
    }
  }
  return false;
}

// A language that normalizes to nothing, "auto" or "automatic" places no constraint on the voice,
// which lets the asset check skip its comparison with the requested language.
bool asks_for_no_language(const std::optional<std::string>& language) {
  const auto key = languages::normalize_language_key(language);
  return !key || *key == "auto" || *key == "automatic";
}

// Accepts exactly three normalized keys. Another key, such as "zh-tw", returns false, and an
// absent language does too, so Chinese text for Kokoro needs the language stated.
bool is_chinese_language(const std::optional<std::string>& language) {
  const auto key = languages::normalize_language_key(language);
  return key && (*key == "zh" || *key == "zh-cn" || *key == "chinese");
}

// Decides by name prefix after trimming and lowercasing: " ZF_Xiaobei " becomes "zf_xiaobei" and
// matches "zf_".
bool is_kokoro_chinese_voice(const std::string& voice) {
  const std::string key = unicode_text::lower(unicode_text::strip(voice));
  return key.starts_with("zf_") || key.starts_with("zm_");
}

// Japanese writing shares characters with the Chinese ranges, so Japanese text can trigger the
// Chinese script check. Language and voice must both be Japanese for the exemption; one alone is
// not enough.
bool is_japanese_pairing(const SpeechRequest& payload) {
  const auto key = languages::normalize_language_key(payload.language);
  const bool japanese = key && (*key == "ja" || *key == "japanese");
  return japanese && (payload.voice.starts_with("jf_") || payload.voice.starts_with("jm_"));
}

bool is_chinese_script(char32_t c) {
  // Inclusive ranges of Han ideographs: the extension A and unified blocks, the compatibility
  // block and the supplementary planes. Kana lie outside them, for example U+3053, so text written
  // purely in kana is not flagged.
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2EBEF) ||
         (c >= 0x30000 && c <= 0x3134F);
}

// The looked-up asset, checked for model support, kind and languages, resolved to its
// (reference audio path, reference text).
std::pair<std::string, std::string> resolve_voice_asset(const SpeechRequest& payload,
                                                        const VoiceLookup& lookup) {
  // The caller has already checked that the id is present and non-empty; the dereference relies on
  // that.
  const std::string& asset_id = *payload.voice_asset_id;
  const std::optional<voices::VoiceAsset> asset = lookup.get_voice_asset_by_id(asset_id);
  if (!asset) {
    throw speech_error("voice_not_found", 404, "Voice asset '" + asset_id + "' was not found.",
                       "Refresh the Voices library and choose the voice again.");
  }
  // The lookup comes first, so an unknown id gives 404 even when the model could not use voice
  // assets at all.
  if (!is_one_of(payload.model, VOICE_ASSET_SPEECH_MODEL_IDS)) {
    throw speech_error("voice_asset_model_incompatible", 400,
                       "The selected Speech engine does not support Ondara voice assets.",
                       "Switch to Qwen3 TTS, VoxCPM, OmniVoice, or Chatterbox and try again.");
  }
  if (!is_one_of(asset->source_type, kDirectVoiceAssetKinds)) {
    throw speech_error(
        "voice_asset_model_incompatible", 400,
        "Only factory, cloned, or designed voice assets can be used directly in Speech.",
        "Choose a factory voice, cloned voice asset, designed voice, or runtime preset.");
  }
  // Runs before the inputs are resolved, so a language conflict is reported ahead of missing audio
  // or transcript.
  detail::_validate_voice_asset_language_for_speech(*asset, payload);
  try {
    return lookup.resolve_voice_asset_inputs(*asset);
  } catch (const std::invalid_argument& failure) {
    // The original exception travels along as the cause, and its text becomes the message shown to
    // the client.
    throw speech_error("voice_asset_runtime_unavailable", 400, failure.what(),
                       "Make sure the voice still has managed sample audio and transcript.",
                       "invalid_request_error", std::current_exception());
  } catch (const std::system_error& failure) {
    // Only a missing file becomes a 400 that asks for a re-import. Other system errors, such as
    // denied permission, are rethrown unchanged, since importing again is not the answer to them.
    if (failure.code() != std::errc::no_such_file_or_directory) throw;
    throw speech_error("voice_reference_audio_missing", 400, failure.what(),
                       "Re-import the reference audio into the voice asset and try again.",
                       "invalid_request_error", std::current_exception());
  }
}

TTSRequest build_request(const SpeechRequest& payload, const VoiceLookup& lookup) {
  // Uses the same cleanup call and settings as validate_speech_request, so the text that was
  // checked is the text that is spoken. Changing one call without the other would let them drift
  // apart.
  std::string text = text_cleanup::apply_speech_text_cleanup(payload.input, payload.text_cleanup);
  std::optional<std::string> reference_audio_path;
  std::optional<std::string> reference_text;
  // An empty id counts as no asset. Both reference fields then stay nullopt and no lookup takes
  // place.
  if (payload.voice_asset_id && !payload.voice_asset_id->empty()) {
    auto [path, transcript] = resolve_voice_asset(payload, lookup);
    reference_audio_path = std::move(path);
    reference_text = std::move(transcript);
  }
  // The adapter is asked for "wav" whatever payload.response_format says; the requested format is
  // not passed on here.
  return TTSRequest(std::move(text), payload.model, payload.voice, "wav", payload.speed,
                    {.instructions = payload.instructions,
                     .model_ref = payload.model_ref,
                     .language = payload.language,
                     .voice_asset_id = payload.voice_asset_id,
                     .reference_audio_path = std::move(reference_audio_path),
                     .reference_text = std::move(reference_text),
                     .temperature = payload.temperature,
                     .top_p = payload.top_p,
                     .repetition_penalty = payload.repetition_penalty,
                     .steps = payload.steps,
                     .cfg_scale = payload.cfg_scale,
                     .pace = payload.pace,
                     .exaggeration = payload.exaggeration});
}

// Records one ref and its status, and silently skips items that are not objects or lack either
// string. A ref that is already present gets the newer status.
void add_reference(std::map<std::string, std::string>& refs, const ordered_json& item) {
  if (!item.is_object()) return;
  const auto ref = item.find("model_ref");
  const auto status = item.find("status");
  if (ref == item.end() || status == item.end()) return;
  if (!ref->is_string() || !status->is_string()) return;
  refs[ref->get<std::string>()] = status->get<std::string>();
}

// The three Qwen3-TTS models, in the order they are asked for and stored.
struct Qwen3Model {
  const char* id;
  // Pointer to the config member holding this model's path or name, so the table can be constexpr
  // and still read the value from whichever config is passed in.
  std::string config::SidecarConfig::*model;
  // Handed unchanged to the adapter config, where it tells the three otherwise equally built Qwen3
  // adapters apart.
  const char* mode;
};
constexpr std::array<Qwen3Model, 3> kQwen3Models = {{
    {adapters::QWEN3_TTS_MODEL_ID, &config::SidecarConfig::qwen3_tts_model, "base"},
    {adapters::QWEN3_TTS_CUSTOM_VOICE_MODEL_ID,
     &config::SidecarConfig::qwen3_tts_custom_voice_model, "custom_voice"},
    {adapters::QWEN3_TTS_VOICE_DESIGN_MODEL_ID,
     &config::SidecarConfig::qwen3_tts_voice_design_model, "voice_design"},
}};

}  // namespace

// Throws on the first failed check and returns normally otherwise. The order sets which error a
// client sees: blank text, unknown model, variant, model without voices, voice, Kokoro script
// rule, response format.
void validate_speech_request(const SpeechRequest& payload,
                             const std::set<std::string>& supported_model_ids,
                             const VoicesByModel& voices_by_model,
                             const ModelRefsByModel& model_refs_by_model) {
  const std::string effective_input =
      text_cleanup::apply_speech_text_cleanup(payload.input, payload.text_cleanup);
  // Tested after cleanup, so input that consists solely of material the cleanup removes is refused
  // as blank too.
  if (unicode_text::strip(effective_input).empty()) {
    throw speech_error("invalid_input", 400, "Input text must not be blank.",
                       "Provide non-empty text in the input field.");
  }
  if (!supported_model_ids.contains(payload.model)) {
    throw speech_error("model_unavailable", 404, "Model '" + payload.model + "' is not available.",
                       "Call GET /v1/models and choose an available model id.");
  }
  // An empty model_ref is treated like an absent one and skips the variant check.
  if (payload.model_ref && !payload.model_ref->empty()) check_variant(payload, model_refs_by_model);
  const auto supported_voices = voices_by_model.find(payload.model);
  // A supported id without a voice entry means the model is known but not ready, hence 503 rather
  // than the 404 above. An entry with an empty voice set passes this test.
  if (supported_voices == voices_by_model.end()) {
    throw speech_error("model_unavailable", 503,
                       "Speech model '" + payload.model + "' is not ready.",
                       "Check GET /v1/models, download the model or install its runtime in Model "
                       "Library, then choose a ready Speech model.",
                       "dependency_error");
  }
  // voices_by_model registers the base Qwen3 model with an empty set, so the normal lookup would
  // refuse each voice. This admits "default" for that model alone, and only while its set is
  // empty; any other name still fails.
  const bool allows_default_base_voice = payload.model == adapters::QWEN3_TTS_MODEL_ID &&
                                         payload.voice == kDefaultVoice &&
                                         supported_voices->second.empty();
  if (!supported_voices->second.contains(payload.voice) && !allows_default_base_voice) {
    throw speech_error("voice_unavailable", 400, "Voice '" + payload.voice + "' is not available.",
                       "Call GET /agent/manifest and choose a supported voice for the selected "
                       "model.");
  }
  // Receives the cleaned text, so characters dropped by the cleanup do not count as Chinese
  // script.
  detail::_validate_kokoro_language_voice_compatibility(payload, effective_input);
  if (!is_one_of(payload.response_format, SUPPORTED_RESPONSE_FORMATS)) {
    throw speech_error("unsupported_response_format", 400,
                       "Response format '" + payload.response_format + "' is not supported.",
                       "Use response_format='wav', 'mp3', 'ogg', 'opus', or 'flac'.");
  }
}

// The request is built inside the traced call, so its request_prepare span falls within
// speech_generate. Voice asset errors can be thrown from here even after validation has passed.
adapters::TTSResult generate_speech(adapters::TTSAdapter& adapter, const SpeechRequest& payload,
                                    const VoiceLookup& lookup) {
  auto span = performance::performance_span("speech_generate");
  return performance::traced(
      span, [&] { return adapter.generate(detail::_build_tts_request(payload, lookup)); });
}

adapters::TTSSegmentResult generate_speech_segments(adapters::TTSAdapter& adapter,
                                                    const std::vector<SpeechRequest>& payloads,
                                                    const VoiceLookup& lookup) {
  auto span = performance::performance_span("speech_generate");
  return performance::traced(span, [&] {
    std::vector<TTSRequest> requests;
    requests.reserve(payloads.size());
    // Each request is built before the adapter is called, so a bad voice asset in the last payload
    // stops the whole batch before any segment is generated. Request order follows payload order.
    for (const SpeechRequest& payload : payloads) {
      requests.push_back(detail::_build_tts_request(payload, lookup));
    }
    return adapter.generate_segments(requests);
  });
}

support::Stream<adapters::TTSStreamChunk> generate_speech_stream(adapters::TTSAdapter& adapter,
                                                                 const SpeechRequest& payload,
                                                                 const VoiceLookup& lookup) {
  // Checked before the request is built, so an adapter without streaming is refused without a
  // voice asset lookup.
  if (!adapter.supports_stream()) {
    throw speech_error("streaming_unsupported", 400,
                       "Model '" + payload.model + "' does not support streaming preview yet.",
                       "Use the standard speech endpoint or choose a Qwen3-TTS speech model.");
  }
  return adapter.generate_stream(detail::_build_tts_request(payload, lookup));
}

// Creates one shared adapter per enabled model; a disabled model has no key. Each flag tested here
// is also tested in voices_by_model, and a model added in one place only would either have no
// adapter or be refused as not ready.
adapters::TTSAdapters build_tts_adapters(const config::SidecarConfig& config) {
  using namespace adapters;
  TTSAdapters map;
  if (config.kokoro_enabled) {
    map[KOKORO_MODEL_ID] = std::make_shared<MLXAudioKokoroTTSAdapter>(
        KokoroConfig{.model = config.kokoro_model,
                     .voice = config.kokoro_voice,
                     .lang_code = config.kokoro_lang_code});
  }
  if (config.chatterbox_turbo_enabled) {
    map[CHATTERBOX_TURBO_MODEL_ID] =
        std::make_shared<ChatterboxTurboTTSAdapter>(ChatterboxTurboConfig{
            .model = config.chatterbox_turbo_model, .language = config.chatterbox_turbo_lang});
  }
  if (config.chatterbox_multilingual_enabled) {
    map[CHATTERBOX_MULTILINGUAL_MODEL_ID] = std::make_shared<ChatterboxMultilingualTTSAdapter>(
        ChatterboxMultilingualConfig{.model = config.chatterbox_multilingual_model,
                                     .language = config.chatterbox_multilingual_lang});
  }
  if (config.omnivoice_enabled) {
    map[OMNIVOICE_MODEL_ID] = std::make_shared<MLXOmniVoiceSpeechAdapter>(
        MLXOmniVoiceConfig{.model = config.omnivoice_model, .language = config.omnivoice_lang});
  }
  if (config.voxcpm_enabled) {
    map[VOXCPM_MODEL_ID] = std::make_shared<MLXVoxCPMSpeechAdapter>(
        MLXVoxCPMConfig{.model = config.voxcpm_model, .default_voice = config.voxcpm_voice});
  }
  for (const Qwen3Model& qwen3 : kQwen3Models) {
    if (!config.qwen3_tts_enabled(qwen3.id)) continue;
    // Member access binds tighter than the pointer-to-member operator, so config.*qwen3.model
    // first reads the pointer from the table row and then applies it to config.
    map[qwen3.id] = std::make_shared<MLXAudioQwen3TTSAdapter>(
        Qwen3TTSConfig{.model = config.*qwen3.model,
                       .mode = qwen3.mode,
                       .default_voice = config.qwen3_tts_voice,
                       .lang_code = config.qwen3_tts_lang_code});
  }
  return map;
}

adapters::STTAdapters build_stt_adapters(const config::SidecarConfig& config) {
  adapters::STTAdapters map;
  if (config.qwen3_asr_enabled) {
    std::optional<std::string> aligner;
    // The aligner stays nullopt when alignment is off. The alignment flag has no effect unless
    // Qwen3 ASR itself is enabled, because it is read inside that branch.
    if (config.qwen3_alignment_enabled) aligner = config.qwen3_aligner_model;
    map[adapters::QWEN3_ASR_MODEL_ID] =
        std::make_shared<adapters::Qwen3ListenAdapter>(config.qwen3_asr_model, std::move(aligner));
  }
  if (config.whisper_enabled) {
    map[adapters::WHISPER_MODEL_ID] =
        std::make_shared<adapters::MLXWhisperAdapter>(config.whisper_model);
  }
  return map;
}

// Returns an empty map when the swap model is disabled, so a lookup by id has to allow for a
// missing key.
adapters::VoiceSwapAdapters build_voice_swap_adapters(const config::SidecarConfig& config) {
  adapters::VoiceSwapAdapters map;
  if (config.chatterbox_swap_enabled) {
    map[adapters::CHATTERBOX_SWAP_MODEL_ID] = std::make_shared<adapters::ChatterboxSwapAdapter>(
        adapters::ChatterboxSwapConfig{.model = config.chatterbox_swap_model});
  }
  return map;
}

// Returns null when the feature is not effectively enabled; callers must test the pointer before
// use.
std::shared_ptr<adapters::OnboardTextaiAdapter> build_onboard_textai_adapter(
    const config::SidecarConfig& config) {
  if (!config.onboard_textai_effective_enabled) return nullptr;
  return std::make_shared<adapters::MLXOnboardTextaiAdapter>(config.onboard_textai_model);
}

// Builds the table that validate_speech_request reads. A missing key means the model is not ready,
// while a present key with an empty set means it is ready but lists no named voices.
VoicesByModel voices_by_model(const config::SidecarConfig& config) {
  using namespace adapters;
  VoicesByModel map;
  if (config.kokoro_enabled) {
    std::set<std::string> voices = kokoro_supported_voices(config.kokoro_model);
    // Adds the configured voice even if the model's own list lacks it, so the configured default
    // passes validation.
    voices.insert(config.kokoro_voice);
    map[KOKORO_MODEL_ID] = std::move(voices);
  }
  if (config.chatterbox_turbo_enabled) map[CHATTERBOX_TURBO_MODEL_ID] = {kDefaultVoice};
  if (config.chatterbox_multilingual_enabled)
    map[CHATTERBOX_MULTILINGUAL_MODEL_ID] = {kDefaultVoice};
  if (config.omnivoice_enabled) map[OMNIVOICE_MODEL_ID] = {kDefaultVoice};
  // The set merges duplicates, so a configured voice named "default" leaves a single entry.
  if (config.voxcpm_enabled) map[VOXCPM_MODEL_ID] = {kDefaultVoice, config.voxcpm_voice};
  // The empty set is deliberate input to validation: the key marks the model as ready, and the
  // "default" exception there depends on the set being empty.
  if (config.qwen3_tts_enabled(QWEN3_TTS_MODEL_ID)) map[QWEN3_TTS_MODEL_ID] = {};
  if (config.qwen3_tts_enabled(QWEN3_TTS_CUSTOM_VOICE_MODEL_ID)) {
    std::set<std::string> voices(QWEN3_TTS_SPEAKERS.begin(), QWEN3_TTS_SPEAKERS.end());
    voices.insert({kDefaultVoice, config.qwen3_tts_voice});
    map[QWEN3_TTS_CUSTOM_VOICE_MODEL_ID] = std::move(voices);
  }
  if (config.qwen3_tts_enabled(QWEN3_TTS_VOICE_DESIGN_MODEL_ID)) {
    map[QWEN3_TTS_VOICE_DESIGN_MODEL_ID] = {kDefaultVoice};
  }
  return map;
}

// Maps each model id to its refs and their statuses. An entry with id "m", ref "a" and variant "b"
// yields two refs under "m". Input that is not an array gives an empty map, a non-object entry
// throws, and an entry without a string id is skipped.
ModelRefsByModel model_refs_by_model(const ordered_json& models) {
  ModelRefsByModel result;
  if (!models.is_array()) return result;
  for (const ordered_json& entry : models) {
    if (!entry.is_object()) throw std::invalid_argument("model list entry is not an object");
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) continue;
    std::map<std::string, std::string> refs;
    // The entry's own ref goes in first, so a variant repeating that ref overwrites its status.
    add_reference(refs, entry);
    for (const ordered_json& variant : registry::descriptor_items(entry, "variants")) {
      add_reference(refs, variant);
    }
    // A later entry with the same id replaces the earlier refs entirely; they are not merged. A
    // model without usable refs still gets an empty map.
    result[id->get<std::string>()] = std::move(refs);
  }
  return result;
}

namespace detail {

TTSRequest _build_tts_request(const SpeechRequest& payload, const VoiceLookup& lookup) {
  auto span = performance::performance_span("request_prepare");
  return performance::traced(span, [&] { return build_request(payload, lookup); });
}

// Checks two separate things: that the model can speak one of the voice's languages, and that the
// requested language is one of them. A voice without language data passes both.
void _validate_voice_asset_language_for_speech(const voices::VoiceAsset& voice_asset,
                                               const SpeechRequest& payload) {
  const std::vector<std::string> voice_languages = _voice_asset_language_candidates(voice_asset);
  if (voice_languages.empty()) return;
  if (!model_supports_any_voice_language(speech_model_languages(payload.model), voice_languages)) {
    throw speech_error("voice_asset_language_unsupported", 400,
                       "Voice '" + voice_asset.display_name + "' is not available for model '" +
                           payload.model +
                           "' because the model does not support the voice language.",
                       "Choose a Speech model that supports this voice's language.");
  }
  // Comes after the model check, so an automatic language skips the request comparison but not the
  // model's own limits.
  if (asks_for_no_language(payload.language)) return;
  for (const std::string& candidate : voice_languages) {
    if (languages::language_matches(candidate, payload.language)) return;
  }
  throw speech_error("voice_asset_language_mismatch", 400,
                     "Voice '" + voice_asset.display_name +
                         "' does not match the requested Speech language '" +
                         payload.language.value_or("") + "'.",
                     "Set the Speech language to the voice language or choose another voice.");
}

// Returns trimmed candidates with the primary language first, followed by the listed languages in
// their order. Blank values are dropped.
std::vector<std::string> _voice_asset_language_candidates(const voices::VoiceAsset& voice_asset) {
  std::vector<std::string> candidates;
  if (auto primary = non_empty_string(voice_asset.primary_language)) {
    candidates.push_back(std::move(*primary));
  }
  for (const std::string& value : voice_asset.languages) {
    std::optional<std::string> candidate = non_empty_string(value);
    if (!candidate) continue;
    // Compares with language_matches rather than by plain equality, so spellings it treats as the
    // same language are kept once, in the form met first.
    const bool seen = std::any_of(candidates.begin(), candidates.end(), [&](const std::string& c) {
      return languages::language_matches(*candidate, c);
    });
    if (!seen) candidates.push_back(std::move(*candidate));
  }
  return candidates;
}

// Applies to the Kokoro model alone, and only when the text contains at least one Chinese
// character. Text with U+4E2D, language "en" and voice "zf_xiaobei" throws, because language and
// voice must both be Chinese; with language "zh" the same request passes.
void _validate_kokoro_language_voice_compatibility(const SpeechRequest& payload,
                                                   const std::string& effective_input) {
  if (payload.model != adapters::KOKORO_MODEL_ID) return;
  if (!_contains_chinese_script(effective_input)) return;
  if (is_japanese_pairing(payload)) return;
  if (is_chinese_language(payload.language) && is_kokoro_chinese_voice(payload.voice)) return;
  throw speech_error("kokoro_language_voice_mismatch", 400,
                     "Kokoro detected Chinese text. Chinese text requires a Chinese output "
                     "language and a Chinese Kokoro preset voice.",
                     "Set language='zh' (or 'Chinese') and choose a Chinese Kokoro preset voice "
                     "such as 'zf_xiaobei'.");
}

bool _contains_chinese_script(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 code_point;
    // Advances offset past the sequence it reads and sets code_point negative when the bytes are
    // malformed, so bad UTF-8 is skipped and the loop still ends. For U+4E2D, stored as E4 B8 AD,
    // offset moves from 0 to 3 and the function returns true.
    U8_NEXT(bytes, offset, length, code_point);
    if (code_point >= 0 && is_chinese_script(static_cast<char32_t>(code_point))) return true;
  }
  return false;
}

}  // namespace detail
}  // namespace ondara::sidecar::service
