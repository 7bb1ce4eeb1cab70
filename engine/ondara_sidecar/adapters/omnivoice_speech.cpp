/*
 * Produces OmniVoice speech by two routes that share the same adapter calls. The in-process
 * adapter resolves the request, takes the model from its cache or loads it through the torch
 * facet, and turns the generated waveforms into results. The subprocess adapter instead packs its
 * config and requests into JSON, runs one worker per call under a time and output limit, and
 * decodes the hex audio that comes back. Device choice, timeouts and log lines are free functions
 * in `omnivoice`, with the runtime and the worker launch passed in as replaceable callables.
 */
#include "ondara_sidecar/adapters/omnivoice_speech.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ondara_sidecar/adapters/_child_outcome.hpp"
#include "ondara_sidecar/adapters/_encoding.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/models/model_places.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/elapsed_time.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace tf = model_runtime::torch_facet;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Used only when the model reports no rate of its own.
constexpr int kOmnivoiceDefaultSampleRate = 24000;
constexpr char kOmnivoiceChildModule[] = "ondara_sidecar.omnivoice_child";

using support::elapsed_ms;
using support::non_empty;
using worker_exchange::client_error;
using worker_exchange::kRetryOrInspect;

void emit(std::string_view event, std::initializer_list<LogField> fields) {
  write_event_line(omnivoice::runtime_log_line(event, fields));
}

// Values come from requests (a model reference, a source path). Written raw, a line break in one
// would start a second, forged line in the engine's log, so breaks are written as \n and \r.
std::string escape_line_breaks(const std::string& text) {
  // Working byte by byte is sound for UTF-8, since the line feed and carriage return bytes do not
  // occur inside a multi-byte character.
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// Call this from inside a catch block: std::current_exception() records the failure being handled
// as the cause, and would be null elsewhere.
OndaraError omnivoice_load_error(const char* code, std::string message, bool retryable,
                                 const char* suggestion) {
  return speech_engine_error(code, std::move(message), "dependency_error", 503, retryable,
                             suggestion, std::current_exception());
}

// The generation settings of a request, when it asks for any; the class is looked up now.
std::optional<tf::OmniVoiceGenerationConfig> generation_config(const TTSRequest& request) {
  // Presence is what counts, not the value, and a setting the request leaves out keeps the default
  // of the config class.
  if (!request.steps && !request.cfg_scale) return std::nullopt;
  runtime_features::module_table().import_module("omnivoice.models.omnivoice");
  tf::OmniVoiceGenerationConfig settings;
  if (request.steps) settings.num_step = static_cast<int>(*request.steps);
  if (request.cfg_scale) settings.guidance_scale = *request.cfg_scale;
  return settings;
}

// Media type and extension fall back to WAV, but audio has no fallback: without it the result is
// rejected.
TTSResult result_from_worker(const ordered_json& result) {
  std::string audio = omnivoice_required_worker_audio_bytes(result);
  return TTSResult(std::move(audio), worker_exchange::text_or(result, "media_type", "audio/wav"),
                   worker_exchange::text_or(result, "extension", "wav"));
}

}  // namespace

const std::vector<std::string> OMNIVOICE_LANGUAGE_HINTS = {"auto", "en", "zh", "es", "ar",  "hi",
                                                           "ja",   "fr", "de", "pt", "600+"};

std::string OmniVoiceConfig::to_text() const {
  return record_text("OmniVoiceConfig",
                     {{"model", quoted_text(model)}, {"language", quoted_text(language)}});
}

namespace omnivoice {

TorchFacet default_facet() {
  TorchFacet facet;
  // Only a failed import means "no torch"; another exception raised while importing passes through
  // to the caller.
  facet.torch_importable = [] {
    try {
      runtime_features::module_table().import_module("torch");
      return true;
    } catch (const runtime_features::ModuleImportError&) {
      return false;
    }
  };
  facet.cuda_is_available = tf::cuda_is_available;
  facet.mps_is_available = []() -> std::optional<bool> {
    if (!tf::has_mps_backend()) return std::nullopt;
    return tf::mps_is_available();
  };
  facet.from_pretrained = tf::OmniVoice::from_pretrained;
  return facet;
}

// Torch is asked for first, so the CUDA and MPS queries run only when it can be imported. CUDA
// wins over MPS, and an absent MPS answer counts as no.
std::string detect_device(const TorchFacet& facet) {
  if (!facet.torch_importable()) return "cpu";
  if (facet.cuda_is_available()) return "cuda";
  const std::optional<bool> mps = facet.mps_is_available();
  return mps && *mps ? "mps" : "cpu";
}

std::string omnivoice_device_map(const std::string& device) {
  return device == "cuda" ? "cuda:0" : device;
}

Model load_omnivoice_model(const TorchFacet& facet, const std::string& resolved_model_path) {
  const std::string device = detect_device(facet);
  const std::string device_map = omnivoice_device_map(device);
  std::optional<tf::DType> dtype;
  if (facet.torch_importable()) {
    dtype = device.starts_with("cuda") ? tf::DType::float16 : tf::DType::float32;
  }
  // The lambda captures `dtype` by reference, which is what lets the retry below see the value
  // after it has been reset. Each attempt enters the load environment anew.
  const auto call = [&] {
    return model_places::runtime_model_load_environment(
        [&] { return facet.from_pretrained(resolved_model_path, device_map, dtype); });
  };
  try {
    return call();
  } catch (const tf::ArgumentTypeError&) {
    // Covers a from_pretrained that does not accept the dtype argument. The second call runs
    // inside the handler, so whatever it throws goes straight to the caller and there is no third
    // attempt.
    dtype.reset();
    return call();
  }
}

// Only values are escaped; the event and the field names go in as given, so they must be fixed
// text without line breaks.
std::string runtime_log_line(std::string_view event, std::initializer_list<LogField> fields) {
  std::vector<LogField> escaped;
  for (const auto& [name, value] : fields) {
    escaped.emplace_back(name, LogValue(escape_line_breaks(value.text())));
  }
  std::string line = "omnivoice." + std::string(event);
  for (const auto& [name, value] : escaped) line += " " + std::string(name) + "=" + value.text();
  return unicode_text::strip(line);
}

double child_timeout_seconds(const ordered_json& payload) {
  const ordered_json& requests = worker_exchange::member(payload, "requests");
  // A single-request payload has "request" and no "requests" array, so it counts as one: 300 + 60
  // = 360 seconds. Ten segments get 900, and from 55 segments on the cap of 3600 applies.
  const double count =
      requests.is_array() && !requests.empty() ? static_cast<double>(requests.size()) : 1.0;
  return std::min(
      OMNIVOICE_CHILD_BASE_TIMEOUT_SECONDS + OMNIVOICE_CHILD_PER_REQUEST_TIMEOUT_SECONDS * count,
      OMNIVOICE_CHILD_MAX_TIMEOUT_SECONDS);
}

}  // namespace omnivoice

// ---- in-process adapter ----

OmniVoiceSpeechAdapter::OmniVoiceSpeechAdapter(OmniVoiceConfig config, omnivoice::TorchFacet facet)
    : BaseRuntimeTTSAdapter(OMNIVOICE_MODEL_ID),
      config_(std::move(config)),
      facet_(std::move(facet)) {}

omnivoice::Model OmniVoiceSpeechAdapter::load_model(const std::optional<std::string>& model_ref) {
  const std::string reference = non_empty(model_ref) ? *model_ref : config_.model;
  // The lock is held from the cache lookup until the model is stored, so two threads asking for
  // the same reference load it once. A call for another reference waits too, for as long as the
  // load takes.
  const std::lock_guard guard(lock_);
  // The cache key is the reference as given, not the resolved path.
  if (omnivoice::Model held = cached_model(reference)) {
    emit("model.cache_hit", {{"model_ref", reference}});
    return held;
  }
  const model_places::ModelSource source = model_places::resolve_runtime_model_source(reference);
  emit("model.load_started",
       {{"model_ref", reference}, {"source", source.label}, {"resolved_path", source.path}});
  const auto start = Clock::now();
  try {
    // The capability's paths must be active before the import, or a package that lives only there
    // would not be found.
    runtime_features::activate_runtime_capability_paths({"tts-omnivoice"});
    runtime_features::module_table().import_module("omnivoice");
  } catch (const runtime_features::ModuleImportError&) {
    throw omnivoice_load_error("omnivoice_not_installed",
                               "omnivoice is not installed for the OmniVoice adapter.", false,
                               "Install the OmniVoice runtime dependencies, then retry.");
  }
  omnivoice::Model model;
  try {
    model = omnivoice::load_omnivoice_model(facet_, source.path);
  } catch (const model_runtime::FileNotFoundError&) {
    throw omnivoice_load_error("model_unavailable",
                               "OmniVoice model '" + reference + "' is not available.", false,
                               "Download the model or provide a valid local model path.");
  } catch (...) {
    throw omnivoice_load_error(
        "model_load_failed", "OmniVoice model '" + reference + "' could not be loaded.", true,
        "Check the Hugging Face cache, runtime compatibility, or local model path.");
  }
  // Reached only after a successful load, so a failure leaves nothing cached and the next call
  // tries again.
  store_model(reference, model);
  emit("model.load_completed",
       {{"model_ref", reference}, {"source", source.label}, {"duration_ms", elapsed_ms(start)}});
  return model;
}

// The comparison is exact, so "Default" and the empty string are refused too. The result refers to
// the argument itself and must not outlive it.
const std::string& OmniVoiceSpeechAdapter::resolve_voice(const std::string& voice) const {
  if (voice != "default") {
    throw speech_engine_error("unsupported_voice",
                              "OmniVoice voice '" + voice + "' is not supported.",
                              "invalid_request_error", 400, false,
                              "Use voice='default' and optionally provide reference audio or voice "
                              "instructions.");
  }
  return voice;
}

std::optional<std::string> OmniVoiceSpeechAdapter::resolve_language(
    const std::optional<std::string>& language) const {
  const std::string candidate =
      unicode_text::strip(non_empty(language) ? *language : config_.language);
  // When trimming leaves nothing, the configured language is returned as it stands, without the
  // language lookup.
  if (candidate.empty()) return config_.language;
  return languages::resolve_omnivoice_language_id(candidate);
}

// Applies the same fallback as load_model, so an absent reference and one that spells out the
// configured model compare as equal.
std::string OmniVoiceSpeechAdapter::effective_reference(const TTSRequest& request) const {
  return non_empty(request.model_ref) ? *request.model_ref : config_.model;
}

int OmniVoiceSpeechAdapter::sample_rate_of(const omnivoice::Model& model) const {
  if (const auto rate = model->sample_rate()) return *rate;
  if (const auto rate = model->sr()) return *rate;
  return kOmnivoiceDefaultSampleRate;
}

TTSResult OmniVoiceSpeechAdapter::generate(const TTSRequest& request) {
  // Voice and language are checked before load_model, so a request that cannot succeed does not
  // pay for loading a model.
  resolve_voice(request.voice);
  const std::optional<std::string> language_id = resolve_language(request.language);
  const std::string model_ref = effective_reference(request);
  const omnivoice::Model model = load_model(model_ref);
  // Started after the load, so the logged duration covers generation only.
  const auto start = Clock::now();
  // Instructions of white space alone become an empty string here; the non_empty tests below then
  // neither send them nor log the request as designed.
  const std::optional<std::string> instruct =
      request.instructions ? std::optional(unicode_text::strip(*request.instructions))
                           : std::nullopt;
  tf::Waveform waveform;
  try {
    tf::OmniVoiceKeywords keywords;
    keywords.text = request.text;
    keywords.language = language_id;
    if (non_empty(request.reference_audio_path)) keywords.ref_audio = request.reference_audio_path;
    if (non_empty(request.reference_text)) keywords.ref_text = request.reference_text;
    if (non_empty(instruct)) keywords.instruct = instruct;
    keywords.speed = request.speed;
    // Building the settings inside the try means a failed import of their module is also reported
    // as generation_failed.
    keywords.generation_config = generation_config(request);
    waveform = model->generate(keywords);
  } catch (const OndaraError&) {
    throw;
  } catch (...) {
    // Memory exhaustion is singled out because the same request would likely fail again: it is
    // marked not retryable, while other failures are.
    if (is_memory_exhaustion(std::current_exception())) {
      throw speech_engine_error("insufficient_memory",
                                "Not enough memory to generate OmniVoice speech.",
                                "dependency_error", 503, false,
                                "Close other memory-intensive apps or switch back to another "
                                "speech model.",
                                std::current_exception());
    }
    throw speech_engine_error("generation_failed", "OmniVoice speech generation failed.",
                              "server_error", 500, true,
                              "Retry with shorter text, a supported language tag, or a cleaner "
                              "reference clip.",
                              std::current_exception());
  }
  emit("generate.completed",
       {{"model_ref", model_ref},
        {"language_id", non_empty(language_id) ? *language_id : std::string("auto")},
        {"cloned", non_empty(request.reference_audio_path)},
        {"designed", non_empty(instruct)},
        {"input_chars", field_reader::code_point_count(request.text)},
        {"duration_ms", elapsed_ms(start)}});
  const int rate = sample_rate_of(model);
  model_runtime::GenerationResult record;
  record.audio = std::move(waveform);
  return _make_result({record}, rate);
}

TTSSegmentResult OmniVoiceSpeechAdapter::generate_segments(
    const std::vector<TTSRequest>& requests) {
  // An empty batch returns here, before a model is loaded.
  if (requests.empty()) return TTSSegmentResult({}, "native");
  const std::string model_ref = effective_reference(requests.front());
  const omnivoice::Model model = load_model(model_ref);
  const auto start = Clock::now();
  tf::OmniVoiceListKeywords keywords;
  // These lists run parallel to keywords.text: each pass of the loop appends to all of them, with
  // an empty optional holding the place of a missing value, so index i belongs to request i
  // throughout.
  std::vector<std::optional<std::string>> languages, ref_audio, ref_text, instruct;
  std::vector<std::optional<double>> speeds;
  for (const TTSRequest& request : requests) {
    // One model call serves the whole batch, so a request that resolves to another model stops it
    // with a refusal instead of being generated by the wrong model.
    if (effective_reference(request) != model_ref) {
      throw NativeSegmentsRefusal("OmniVoice native segment generation requires one model_ref.");
    }
    keywords.text.push_back(request.text);
    languages.push_back(resolve_language(request.language));
    ref_audio.push_back(request.reference_audio_path);
    ref_text.push_back(request.reference_text);
    instruct.push_back(non_empty(request.instructions)
                           ? std::optional(unicode_text::strip(*request.instructions))
                           : std::nullopt);
    speeds.push_back(request.speed);
  }
  // Drops a keyword that no request uses, but keeps full length once one does: {none, "male",
  // none} stays three long so positions still match, while {none, none} becomes absent.
  const auto list_or_none = [](auto list) -> std::optional<decltype(list)> {
    const bool any =
        std::any_of(list.begin(), list.end(), [](const auto& v) { return v.has_value(); });
    return any ? std::optional(std::move(list)) : std::nullopt;
  };
  keywords.language = list_or_none(std::move(languages));
  keywords.ref_audio = list_or_none(std::move(ref_audio));
  keywords.ref_text = list_or_none(std::move(ref_text));
  keywords.instruct = list_or_none(std::move(instruct));
  keywords.speed = list_or_none(std::move(speeds));
  // The call takes a single config, so steps and cfg_scale come from the first request and apply
  // to the whole batch.
  keywords.generation_config = generation_config(requests.front());
  std::vector<tf::Waveform> waveforms;
  try {
    waveforms = model->generate(keywords);
  } catch (...) {
    // Unlike in generate, failures other than memory exhaustion leave here with their original
    // type.
    if (!is_memory_exhaustion(std::current_exception())) throw;
    throw OndaraError(
        {.code = "insufficient_memory",
         .message = "Not enough memory to segment-generate OmniVoice speech.",
         .type = "dependency_error",
         .status_code = 503,
         .retryable = false,
         .suggestion = "Reduce the segment count or close other memory-intensive apps.",
         .fallback_capability = "tts.speech_segments",
         .cause = std::current_exception()});
  }
  const int rate = sample_rate_of(model);
  std::vector<TTSResult> results;
  // Each waveform gets a record and a _make_result call of its own, which keeps the segments as
  // separate results in the order the model returned them.
  for (tf::Waveform& waveform : waveforms) {
    model_runtime::GenerationResult record;
    record.audio = std::move(waveform);
    results.push_back(_make_result({record}, rate));
  }
  emit("segments_generate.completed",
       {{"model_ref", model_ref}, {"items", results.size()}, {"duration_ms", elapsed_ms(start)}});
  return TTSSegmentResult(std::move(results), "native");
}

// ---- worker client ----

ordered_json omnivoice_request_payload(const TTSRequest& request) {
  return worker_exchange::request_payload(request, false);
}

std::string omnivoice_required_worker_audio_bytes(const ordered_json& payload) {
  const ordered_json& raw = worker_exchange::member(payload, "audio_bytes");
  // The type test has to come first, because get_ref throws a JSON type error on anything but a
  // string.
  if (!raw.is_string() || raw.get_ref<const std::string&>().empty()) {
    throw client_error("omnivoice_child_invalid_response",
                       "OmniVoice worker did not return audio bytes.", kRetryOrInspect);
  }
  try {
    // The worker sends audio as hex, two characters per byte: "52494646" decodes to the four bytes
    // "RIFF". The decoder's std::invalid_argument is translated so that callers see one error code
    // for every unusable audio field.
    return worker_exchange::from_hex(raw.get_ref<const std::string&>());
  } catch (const std::invalid_argument&) {
    throw client_error("omnivoice_child_invalid_response",
                       "OmniVoice worker returned malformed audio bytes.", kRetryOrInspect,
                       "tts.speech", std::current_exception());
  }
}

ordered_json run_omnivoice_child(const std::string& mode, const ordered_json& payload,
                                 const OmniVoiceWorkerSeams& seams) {
  json_text::Options text_options;
  text_options.ensure_ascii = false;
  const std::string payload_text = json_text::dumps(payload, text_options);
  const double timeout_seconds = seams.timeout_seconds(payload);
  // Seconds become whole milliseconds, so 360.0 gives 360000 and a smaller fraction is cut off.
  // The original value in seconds is still needed for child_result below.
  worker_exchange::RunLimits limits{
      std::chrono::milliseconds(static_cast<std::int64_t>(timeout_seconds * 1000.0))};
  // The limit applies to output that holds hex audio, so the default of 512 MiB leaves room for
  // slightly less than 256 MiB of decoded sound.
  limits.max_output_bytes = seams.max_output_bytes;
  const worker_exchange::WorkerRun run = worker_exchange::run_worker(
      seams.command, kOmnivoiceChildModule, {"--mode", mode, "--payload", payload_text}, limits,
      "ondara.sidecar.omnivoice.worker");
  return child_outcome::child_result(run, timeout_seconds, child_outcome::kOmnivoiceFamily);
}

OmniVoiceSubprocessTTSAdapter::OmniVoiceSubprocessTTSAdapter(OmniVoiceConfig config,
                                                             OmniVoiceWorkerSeams seams)
    : TTSAdapter(OMNIVOICE_MODEL_ID), config_(std::move(config)), seams_(std::move(seams)) {}

// Sent with every payload, since each worker is a new process that knows nothing of this adapter's
// settings.
ordered_json OmniVoiceSubprocessTTSAdapter::config_payload() const {
  return ordered_json{{"model", config_.model}, {"language", config_.language}};
}

TTSResult OmniVoiceSubprocessTTSAdapter::generate(const TTSRequest& request) {
  const ordered_json payload{{"config", config_payload()},
                             {"request", omnivoice_request_payload(request)}};
  return result_from_worker(run_omnivoice_child("generate", payload, seams_));
}

TTSSegmentResult OmniVoiceSubprocessTTSAdapter::generate_segments(
    const std::vector<TTSRequest>& requests) {
  // All segments go to one worker in one payload, so process start is paid once, and the timeout
  // grows with the length of this list.
  ordered_json list = ordered_json::array();
  for (const TTSRequest& request : requests) list.push_back(omnivoice_request_payload(request));
  const ordered_json payload{{"config", config_payload()}, {"requests", std::move(list)}};
  const ordered_json result = run_omnivoice_child("segments", payload, seams_);
  // `items` refers into `result`, which therefore has to stay alive until the loop is done.
  const ordered_json& items = worker_exchange::member(result, "results");
  if (!items.is_array()) {
    throw client_error("omnivoice_child_invalid_response",
                       "OmniVoice worker did not return segment results.", kRetryOrInspect,
                       "tts.speech_segments");
  }
  std::vector<TTSResult> results;
  for (const ordered_json& item : items) {
    // One bad item rejects the whole batch; segments already decoded are discarded with the
    // exception, so callers do not get a partial list.
    if (!item.is_object()) {
      throw client_error("omnivoice_child_invalid_response",
                         "OmniVoice worker returned an invalid segment payload.", kRetryOrInspect,
                         "tts.speech_segments");
    }
    results.push_back(result_from_worker(item));
  }
  // "subprocess" is the execution label when the worker names none; the in-process adapter reports
  // "native".
  return TTSSegmentResult(std::move(results),
                          worker_exchange::text_or(result, "execution", "subprocess"));
}

}  // namespace ondara::sidecar::adapters
