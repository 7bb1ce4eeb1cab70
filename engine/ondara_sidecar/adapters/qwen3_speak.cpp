/*
 * Runs speech generation for the Qwen3-TTS models along three paths: a complete WAV, a batch of
 * segments, and a stream of PCM chunks. The public entry points hand a request's model keys and a
 * *_now method to the residency wrappers; that method checks the request, obtains the model
 * through _load_model and calls the runtime. The single and streamed paths share call_model, which
 * picks the runtime operation from the configured mode, while segments go to batch_generate.
 * Loaded models sit in models_, keyed by model reference. Failures leave mostly as OndaraError
 * values built from the ErrorSpec table.
 */
#include "ondara_sidecar/adapters/qwen3_speak.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "ondara_sidecar/adapters/_adapter_faults.hpp"
#include "ondara_sidecar/adapters/_encoding.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/models/model_places.hpp"
#include "ondara_sidecar/support/elapsed_time.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
using model_runtime::GenerationResult;
using model_runtime::SamplingOptions;
using model_runtime::SpeechModel;
using model_runtime::SpeechOperation;
using model_runtime::SpeechOptions;
using Clock = std::chrono::steady_clock;

constexpr char kSpeech[] = "tts.speech";
constexpr char kSegments[] = "tts.speech_segments";
// Last fallback, used when neither a result nor the model reports a sample rate.
constexpr std::int64_t kQwen3SpeakDefaultSampleRate = 24000;
// These three shape the token budget of a cloned voice: text tokens times 12, held between 256 and
// 4096. See _clone_token_budget.
constexpr std::int64_t kCloneTokensPerTextToken = 12;
constexpr std::int64_t kCloneBudgetFloor = 256;
constexpr std::int64_t kCloneBudgetCeiling = 4096;

// ---- errors ----

struct ErrorSpec {
  const char* code;
  const char* type;
  int status;
  // Passed on to the client in the error. The internal second attempt in collect_with_retry does
  // not consult it.
  bool retryable;
  const char* suggestion;
  // Defaults to single speech, so a spec for the segments path has to name kSegments itself, as
  // the last initializer.
  const char* capability = kSpeech;
};

// The spec supplies the fixed part of an error and the caller the message. The cause stays null
// where the failure is detected here and not caught from the runtime.
OndaraError make_error(const ErrorSpec& spec, std::string message,
                       std::exception_ptr cause = nullptr) {
  return OndaraError(OndaraErrorArgs{.code = spec.code,
                                     .message = std::move(message),
                                     .type = spec.type,
                                     .status_code = spec.status,
                                     .retryable = spec.retryable,
                                     .suggestion = spec.suggestion,
                                     .fallback_capability = spec.capability,
                                     .details = nullptr,
                                     .cause = std::move(cause)});
}

constexpr char kModelSuggestion[] =
    "Download the model, fix the Qwen3-TTS model env var, or use another TTS model.";
// Raised from two places in load_from_source: when the reference resolves to no usable source, and
// when the loader reports a missing file. It is not retryable, unlike kLoadFailed, which covers
// other loader failures.
constexpr ErrorSpec kModelUnavailable{"model_unavailable", "dependency_error", 503, false,
                                      kModelSuggestion};
constexpr ErrorSpec kNotInstalled{
    "mlx_audio_not_installed", "dependency_error", 503, false,
    "Bundle the bundled-mlx-audio and bundled-tts-text dependency groups or switch to a test "
    "model."};
constexpr ErrorSpec kLoadFailed{
    "model_load_failed", "dependency_error", 503, true,
    "Check the model files, mlx-audio compatibility, or vezuv evezir logs."};
// A voice name outside the preset list and the configured default ends here, while kVoiceRequired
// means that no speaker was left by the time the model is called.
constexpr ErrorSpec kUnsupportedVoice{"unsupported_voice", "invalid_request_error", 400, false,
                                      "Use one of the voices listed by GET /v1/models."};
constexpr ErrorSpec kVoiceRequired{
    "voice_required", "invalid_request_error", 400, false,
    "Choose one of the CustomVoice speakers listed by GET /v1/models."};
constexpr ErrorSpec kCloneLimit{
    "voice_clone_generation_limit", "server_error", 500, true,
    "Use a clean reference sample with matching text, or another model variant."};
// Same code, status and message as kInstructionsRequired below. The single path gives an example
// in its suggestion; the stream and segments paths use the shorter text.
constexpr ErrorSpec kInstructionsRequiredSingle{
    "instructions_required", "invalid_request_error", 400, false,
    "Provide instructions describing the desired voice, such as 'A calm warm narrator voice'."};
constexpr ErrorSpec kInstructionsRequired{"instructions_required", "invalid_request_error", 400,
                                          false,
                                          "Provide instructions describing the desired voice."};
// The three memory errors share code and status and differ in advice, because the way out depends
// on the path: the stream version suggests non-streaming generation, the segments version fewer
// segments.
constexpr ErrorSpec kMemorySingle{
    "insufficient_memory", "dependency_error", 503, false,
    "Use a smaller Qwen3-TTS variant, switch to Kokoro, or close other memory-intensive "
    "applications."};
constexpr ErrorSpec kMemoryStream{
    "insufficient_memory", "dependency_error", 503, false,
    "Use a smaller Qwen3-TTS variant, switch to non-streaming generation, or close other "
    "memory-intensive applications."};
constexpr ErrorSpec kMemorySegments{
    "insufficient_memory",
    "dependency_error",
    503,
    false,
    "Reduce the segment count, use a smaller Qwen3-TTS variant, or close other "
    "memory-intensive applications.",
    kSegments};
constexpr ErrorSpec kFailedSingle{
    "generation_failed", "server_error", 500, true,
    "Shorten the input text, adjust voice instructions, or inspect sidecar logs."};
// Shared by the single path, when the runtime yields no results, and by the stream, when it ends
// without one audible chunk.
constexpr ErrorSpec kNoAudio{"generation_failed", "server_error", 500, true,
                             "Retry with shorter input text or switch to another TTS model."};
constexpr ErrorSpec kFailedStream{
    "generation_failed", "server_error", 500, true,
    "Retry with shorter input text, adjust voice instructions, or inspect sidecar logs."};
constexpr ErrorSpec kSegmentsMissing{"generation_failed",
                                     "server_error",
                                     500,
                                     true,
                                     "Retry with a smaller segment set or use serial generation.",
                                     kSegments};
constexpr ErrorSpec kNativeUnsupported{
    "native_segments_unsupported",
    "invalid_request_error",
    400,
    false,
    "Use serial Speech Segments generation for this model variant.",
    kSegments};
constexpr ErrorSpec kStreamSpeed{
    "streaming_speed_unsupported", "invalid_request_error", 400, false,
    "Set speed back to 1.0, or use the non-streaming speech endpoint."};

std::string model_label(const std::string& model_ref) {
  return "Qwen3-TTS model '" + model_ref + "'";
}

// An exception_ptr can be inspected only by rethrowing it, so the type test is a catch clause. The
// pointer must not be null; collect_with_retry passes one it has just captured.
bool is_engine_error(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OndaraError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The runtime's failures as a stream reports them: memory exhaustion and any failure other than
// an OndaraError are wrapped.
template <class Body>
auto stream_mapped(Body&& body) -> decltype(body()) {
  // An OndaraError passes unchanged, so the clone limit error thrown inside read_chunk keeps its
  // own code. Memory exhaustion has to be tested before the general wrapping, or it would be
  // reported as generation_failed.
  try {
    return body();
  } catch (const OndaraError&) {
    throw;
  } catch (...) {
    if (is_memory_exhaustion(std::current_exception())) {
      throw make_error(kMemoryStream, "Not enough memory to generate Qwen3-TTS speech.",
                       std::current_exception());
    }
    throw make_error(kFailedStream, "Qwen3-TTS streaming speech generation failed.",
                     std::current_exception());
  }
}

std::string full_type_name(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, hence free as the deleter. If demangling fails, the
  // raw type name is returned instead.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? name.get() : type.name();
}

std::string demangled(const std::type_info& type) {
  const std::string full = full_type_name(type);
  // Keeps what follows the last scope separator: std::runtime_error becomes runtime_error. A name
  // without a separator is returned whole.
  const auto colon = full.rfind("::");
  return colon == std::string::npos ? full : full.substr(colon + 2);
}

std::string error_type_name(const std::exception& failure) {
  // Runtime errors carry their own type name, which is preferred for the log over the C++ class
  // name.
  if (const auto* runtime = dynamic_cast<const model_runtime::RuntimeError*>(&failure)) {
    return runtime->type_name();
  }
  return demangled(typeid(failure));
}

// ---- log lines ----

std::string voice_field(const std::optional<std::string>& voice) { return voice.value_or("-"); }

using support::elapsed_ms;
using support::non_empty;

// ---- audio helpers ----

// The first result's rate when present and non-zero, else the model's, else 24000.
std::int64_t _sample_rate_for_results(const std::vector<GenerationResult>& results,
                                      const SpeechModel& model) {
  // The list must not be empty, since front() is read without a check. generate_now rejects an
  // empty list first, and the segments path passes a list of exactly one. The rate found here is
  // then used for the whole list.
  const std::optional<int> first = results.front().sample_rate;
  if (first && *first != 0) return *first;
  return model.sample_rate().value_or(kQwen3SpeakDefaultSampleRate);
}

std::int64_t _sum_result_token_count(const std::vector<GenerationResult>& results) {
  std::int64_t total = 0;
  // A result without a count adds 0. A runtime that reports no counts therefore totals 0 and
  // cannot trip the clone limit, whose budget is at least 256.
  for (const GenerationResult& result : results) total += result.token_count.value_or(0);
  return total;
}

// Non-finite samples become 0; the samples after the last one louder than `epsilon` go.
std::vector<float> _trim_trailing_silence(std::vector<float> audio, double epsilon) {
  // This has to come before the search: an infinite sample would compare as louder than the
  // threshold and keep the tail alive.
  for (float& sample : audio) {
    if (!std::isfinite(sample)) sample = 0.0F;
  }
  // Searches from the back, and base() turns the hit into the position just after it. With epsilon
  // 0.01, {0.2, 0.0, 0.3, 0.005, NaN} becomes {0.2, 0.0, 0.3}: the quiet sample in the middle
  // stays. If nothing is louder than epsilon, base() is begin() and the result is empty, which
  // read_chunk takes as a silent chunk.
  const auto last = std::find_if(audio.rbegin(), audio.rend(), [&](float sample) {
    return std::fabs(static_cast<double>(sample)) > epsilon;
  });
  audio.erase(last.base(), audio.end());
  return audio;
}

// Samples here are one channel, so the count is the vector's length.
std::size_t _audio_sample_count(const std::vector<float>& audio) { return audio.size(); }

// ---- requests ----

std::string model_ref_of(const TTSRequest& request, const Qwen3TTSConfig& config) {
  // An empty reference counts as absent. Loading, residency keys and log lines go through this
  // same choice, so they agree on the key under which a model is stored.
  return request.model_ref && !request.model_ref->empty() ? *request.model_ref : config.model;
}

bool clones_voice(const TTSRequest& request) {
  // A prepared prompt is enough alone, but reference audio counts only together with its text.
  // With just one of the two, the request is treated as ordinary speech.
  return request.voice_clone_prompt != nullptr ||
         (non_empty(request.reference_audio_path) && non_empty(request.reference_text));
}

std::optional<std::string> trimmed_instructions(const TTSRequest& request) {
  // Instructions made only of whitespace come back as an empty string, not as absent. Callers that
  // need instructions therefore test the trimmed value and not the request field.
  if (!non_empty(request.instructions)) return std::nullopt;
  return unicode_text::strip(*request.instructions);
}

// Decides both whether finished audio is time-adjusted and whether a stream request is accepted,
// so the two paths agree on what counts as speed 1.0.
bool speed_is_normal(double speed) { return std::fabs(speed - 1.0) <= kSpeedTolerance; }

// The prepared cloning prompt as the runtime takes it: its plain form as JSON data.
nlohmann::json prompt_payload(const std::any& prompt) {
  // JSON passes through as it is. Other payloads are normalized to ordered JSON and then converted
  // to plain nlohmann::json, which sorts object keys, so insertion order is lost at this step.
  if (const auto* value = std::any_cast<nlohmann::json>(&prompt)) return *value;
  return nlohmann::json(_normalize_prompt_payload(prompt));
}

support::Stream<GenerationResult> results_of(model_runtime::ResultStream stream) {
  // Both callbacks need the same runtime stream, so they share ownership of it. It lives until the
  // returned stream drops the callbacks.
  auto shared = std::make_shared<model_runtime::ResultStream>(std::move(stream));
  return support::make_stream<GenerationResult>([shared] { return shared->next(); },
                                                [shared] { shared->close(); });
}

std::vector<GenerationResult> collect(support::Stream<GenerationResult> stream) {
  // Drains the stream completely. If next() throws, the results gathered so far are dropped with
  // the vector, so a retry starts from nothing.
  std::vector<GenerationResult> results;
  while (auto result = stream.next()) results.push_back(std::move(*result));
  return results;
}

void change_speed(std::vector<float>& audio, double speed, std::int64_t sample_rate) {
  audio = adjust_speed(audio, speed, static_cast<int>(sample_rate));
}

TTSResult wav_result(const std::vector<GenerationResult>& results, std::int64_t sample_rate) {
  // The results are encoded together as one WAV with a single sample rate.
  return TTSResult(encode_wav(results, static_cast<int>(sample_rate)), "audio/wav", "wav");
}

// The batch samples with the first request's options; the others' are not read.
SamplingOptions _segments_sampling_kwargs(const std::vector<TTSRequest>& requests) {
  const TTSRequest& first = requests.front();
  // Unlike _sampling_kwargs, this does not compare the options with the parameters the model
  // declares; options the request sets are passed on as they are.
  SamplingOptions options;
  if (first.temperature) options.emplace_back("temperature", *first.temperature);
  if (first.top_p) options.emplace_back("top_p", *first.top_p);
  if (first.repetition_penalty) {
    options.emplace_back("repetition_penalty", *first.repetition_penalty);
  }
  return options;
}

}  // namespace

std::string Qwen3TTSConfig::to_text() const {
  return record_text("Qwen3TTSConfig", {{"model", quoted_text(model)},
                                        {"mode", quoted_text(mode)},
                                        {"default_voice", quoted_text(default_voice)},
                                        {"lang_code", quoted_text(lang_code)}});
}

MLXAudioQwen3TTSAdapter::MLXAudioQwen3TTSAdapter(Qwen3TTSConfig config, Qwen3LoaderBinding loader)
    : TTSAdapter(kId), config_(std::move(config)), loader_(std::move(loader)) {
  // An empty binding gets the default runtime lookup. The lookup itself runs at load time, so an
  // adapter can be constructed even when the runtime has no loader for this family.
  if (!loader_) loader_ = [] { return model_runtime::speech_loader("qwen3_tts"); };
}

void MLXAudioQwen3TTSAdapter::_emit_runtime_log(std::string_view event,
                                                std::initializer_list<LogField> fields,
                                                spdlog::level::level_enum level) {
  // The finished line goes in as an argument to "{}". Used as the format string itself, braces in
  // an error message or model reference would be parsed as placeholders.
  log::get()->log(level, "{}", event_line("qwen3_tts", event, fields));
}

// ---- model residency ----

std::optional<std::vector<std::string>> MLXAudioQwen3TTSAdapter::model_map_keys() const {
  // Only models_mutex_ is taken, not lock_, so listing the keys does not wait for a model load in
  // progress.
  const std::lock_guard guard(models_mutex_);
  std::vector<std::string> keys;
  for (const auto& entry : models_) keys.push_back(entry.first);
  return keys;
}

const void* MLXAudioQwen3TTSAdapter::slot_model(const model_keeper::Key& key) const {
  // Keys for other slots are answered with null, the same as a reference that is not loaded. The
  // returned pointer carries no ownership: once the mutex is released, clear_slot may drop the
  // entry behind it.
  if (key.name != model_keeper::kModelsSlot) return nullptr;
  const std::lock_guard guard(models_mutex_);
  for (const auto& [reference, model] : models_) {
    if (reference == key.model_key) return model.get();
  }
  return nullptr;
}

bool MLXAudioQwen3TTSAdapter::clear_slot(const model_keeper::Key& key) {
  if (key.name != model_keeper::kModelsSlot) return false;
  const std::lock_guard guard(models_mutex_);
  const auto found = std::find_if(models_.begin(), models_.end(),
                                  [&](const auto& entry) { return entry.first == key.model_key; });
  if (found == models_.end()) return false;
  // Removes the adapter's own hold on the model. A generation that is running keeps its own Model
  // handle, taken from _load_model before it started. The next load of this reference misses the
  // cache and goes back to the source.
  models_.erase(found);
  return true;
}

std::vector<model_keeper::Key> _requested_model_keys(const MLXAudioQwen3TTSAdapter& adapter,
                                                     const TTSRequest& request) {
  return {{model_keeper::kModelsSlot, model_ref_of(request, adapter.config())}};
}

std::vector<model_keeper::Key> _requested_model_keys(const MLXAudioQwen3TTSAdapter& adapter,
                                                     const std::vector<TTSRequest>& requests) {
  // One key per request, duplicates included: three segments on the same model give three equal
  // keys.
  std::vector<model_keeper::Key> keys;
  for (const TTSRequest& request : requests) {
    keys.push_back({model_keeper::kModelsSlot, model_ref_of(request, adapter.config())});
  }
  return keys;
}

// ---- loading ----

MLXAudioQwen3TTSAdapter::Model MLXAudioQwen3TTSAdapter::_load_model(
    const std::optional<std::string>& model_ref) {
  // Built once, on the first call, and shared by all adapter instances; the adapter is passed in
  // on each call. Profiling wraps the residency loader, which wraps load_model_now.
  static const auto load = performance::profiled(
      "model_load", model_keeper::resident_loader(&MLXAudioQwen3TTSAdapter::load_model_now));
  return load(*this, model_ref);
}

MLXAudioQwen3TTSAdapter::Model MLXAudioQwen3TTSAdapter::load_model_now(
    const std::optional<std::string>& model_ref) {
  const std::string reference = non_empty(model_ref) ? *model_ref : config_.model;
  // Held through the whole load, so two callers asking for the same missing model do not both load
  // it: the second waits here and then finds the entry. Lock order is lock_ first, then
  // models_mutex_.
  const std::lock_guard hold(lock_);
  Model cached;
  {
    // The map mutex covers just the lookup. Holding it during the load as well would block
    // model_map_keys, slot_model and clear_slot until the load ended.
    const std::lock_guard guard(models_mutex_);
    for (const auto& [key, model] : models_) {
      if (key == reference) cached = model;
    }
  }
  // Recorded before the branch so that both hits and misses carry the annotation.
  performance::annotate_performance({{"cache_hit", cached != nullptr}});
  if (cached) {
    _emit_runtime_log("model.cache_hit", {{"model_ref", reference}, {"mode", config_.mode}});
    return cached;
  }
  return load_from_source(reference);
}

MLXAudioQwen3TTSAdapter::Model MLXAudioQwen3TTSAdapter::load_from_source(
    const std::string& reference) {
  // Expects lock_ to be held by load_model_now. The label tells where the source was found and
  // decides below whether it can be loaded.
  const auto [source, label] = model_places::resolve_runtime_model_source(reference);
  _emit_runtime_log("model.load_started",
                    {{"model_ref", reference},
                     {"mode", config_.mode},
                     {"source", label},
                     {"resolved_path", source}},
                    spdlog::level::info);
  // With this label the reference is reported as unavailable and is not handed to the loader. The
  // check follows the log line, so the log still shows what the reference resolved to.
  if (label == "model_ref") {
    throw make_error(kModelUnavailable, model_label(reference) + " is not available.");
  }
  const auto started = Clock::now();
  const model_runtime::SpeechLoader loader = loader_();
  // An empty loader means that the runtime does not offer this model family. No exception exists
  // at this point, so one is made to serve as the cause.
  if (!loader) {
    throw make_error(
        kNotInstalled, "mlx-audio is not installed for the Qwen3-TTS adapter.",
        std::make_exception_ptr(std::runtime_error("the model runtime has no Qwen3-TTS family")));
  }
  Model model;
  try {
    // The loader runs inside the load environment helper. The init-capture renames source because
    // C++17 lambdas cannot capture a structured binding by its own name.
    model = model_places::runtime_model_load_environment(
        [&loader, &resolved = source] { return loader(resolved); });
  } catch (const model_runtime::FileNotFoundError&) {
    throw make_error(kModelUnavailable, model_label(reference) + " is not available.",
                     std::current_exception());
  } catch (const std::exception& failure) {
    // Runs before the general handling because it may throw a more specific error for an
    // unavailable Metal device. When it does, neither the load_failed line nor kLoadFailed is
    // reached.
    maybe_raise_metal_unavailable(failure, kSpeech, model_label(reference));
    _emit_runtime_log("model.load_failed",
                      {{"model_ref", reference},
                       {"mode", config_.mode},
                       {"error_type", error_type_name(failure)},
                       {"error", failure.what()}},
                      spdlog::level::err);
    throw make_error(kLoadFailed, model_label(reference) + " could not be loaded.",
                     std::current_exception());
  }
  {
    const std::lock_guard guard(models_mutex_);
    // Added only after a successful load, so a failed one leaves no entry and can be tried again.
    // No second entry for the reference can appear, because lock_ has been held since the lookup
    // missed.
    models_.emplace_back(reference, model);
  }
  _emit_runtime_log(
      "model.load_completed",
      {{"model_ref", reference}, {"mode", config_.mode}, {"duration_ms", elapsed_ms(started)}},
      spdlog::level::info);
  return model;
}

// ---- voices ----

std::optional<std::string> MLXAudioQwen3TTSAdapter::_resolve_voice(const std::string& voice) const {
  // No value means that no speaker is sent. A voice_design request gets here whatever name it
  // gave, so that name is not validated.
  if (config_.mode == "voice_design") return std::nullopt;
  // "default" means no speaker in base mode and the configured default voice otherwise. In
  // custom_voice mode a request can thus leave the choice to the configuration.
  if (voice == "default") {
    if (config_.mode == "base") return std::nullopt;
    return config_.default_voice;
  }
  const bool preset = std::any_of(QWEN3_TTS_SPEAKERS.begin(), QWEN3_TTS_SPEAKERS.end(),
                                  [&](const char* speaker) { return voice == speaker; });
  // The configured default is accepted by name even when it is not among the presets. The
  // comparison is exact, including case.
  if (preset || voice == config_.default_voice) return voice;
  throw make_error(kUnsupportedVoice, "Qwen3-TTS voice '" + voice + "' is not supported.");
}

// ---- model call ----

model_runtime::SamplingOptions MLXAudioQwen3TTSAdapter::_sampling_kwargs(
    const SpeechModel& model, const TTSRequest& request) const {
  // Only voice_design has its own entry here. The custom_voice mode and cloning are checked
  // against the parameters of the plain generate operation.
  const SpeechOperation operation = config_.mode == "voice_design"
                                        ? SpeechOperation::generate_voice_design
                                        : SpeechOperation::generate;
  if (!model.has_operation(operation)) return {};
  const auto declared = model.declared_parameters(operation);
  // Without a declared parameter list nothing is sent, so the request's sampling values are
  // dropped quietly and the model uses its own defaults.
  if (!declared) return {};
  SamplingOptions options;
  const std::pair<const char*, const std::optional<double>*> fields[] = {
      {"temperature", &request.temperature},
      {"top_p", &request.top_p},
      {"repetition_penalty", &request.repetition_penalty}};
  for (const auto& [name, value] : fields) {
    // An option needs both a value in the request and a place in the declared list. With
    // temperature 0.7 and top_p 0.9 requested and only temperature declared, the result is just
    // temperature 0.7. The table holds pointers to the optionals, hence the double dereference for
    // the number.
    if (*value && std::find(declared->begin(), declared->end(), name) != declared->end()) {
      options.emplace_back(name, **value);
    }
  }
  return options;
}

std::optional<std::int64_t> MLXAudioQwen3TTSAdapter::_clone_token_budget(
    const SpeechModel& model, const TTSRequest& request) const {
  // No value means no limit: the budget applies only when base mode is really cloning. call_model
  // sends it as max_tokens, and the generation paths compare the produced tokens with the same
  // number.
  if (config_.mode != "base" || !clones_voice(request)) return std::nullopt;
  const auto tokens = model.count_text_tokens(request.text);
  // Without a token count the largest budget is used, so a long text is not cut short by a guess.
  if (!tokens) return kCloneBudgetCeiling;
  // 10 text tokens give 120, raised to 256; 100 give 1200, used as is; 400 give 4800, lowered to
  // 4096.
  return std::min(kCloneBudgetCeiling,
                  std::max(kCloneBudgetFloor, kCloneTokensPerTextToken * *tokens));
}

OndaraError _clone_limit_error() {
  return make_error(kCloneLimit, "The cloned voice did not finish within the generation limit.");
}

// ---- voice-clone prompt payloads ----

namespace {

using Plain = nlohmann::ordered_json;

[[noreturn]] void unsupported_payload(const std::type_info& type) {
  // This is not an OndaraError, so when it is raised during generation the caller wraps it: the
  // client sees generation_failed with this exception as the cause.
  throw std::invalid_argument("Unsupported voice clone prompt payload type: " +
                              full_type_name(type));
}

// The value as JSON when it holds one of `Kinds`.
template <class Kind, class... Kinds>
std::optional<Plain> one_of(const std::any& value) {
  // any_cast matches the exact stored type and does no numeric conversion, so each accepted number
  // type has to be listed by the caller. The remaining kinds are tried one by one through
  // recursion.
  if (const auto* found = std::any_cast<Kind>(&value)) return Plain(*found);
  if constexpr (sizeof...(Kinds) > 0) {
    return one_of<Kinds...>(value);
  } else {
    return std::nullopt;
  }
}

// Absent, text, a truth value or a number, as JSON; nothing for any other kind.
std::optional<Plain> scalar_of(const std::any& value) {
  if (!value.has_value() || std::any_cast<std::nullptr_t>(&value)) return Plain(nullptr);
  // Text held as a pointer or a view is copied into a string first, so the JSON owns its
  // characters.
  if (const auto* text = std::any_cast<const char*>(&value)) return Plain(std::string(*text));
  if (const auto* text = std::any_cast<std::string_view>(&value)) {
    return Plain(std::string(*text));
  }
  return one_of<std::string, bool, int, long, long long, unsigned, unsigned long,
                unsigned long long, double, float>(value);
}

// A key's text form, as the system writes such a value as text.
std::string key_text(const std::any& key) {
  // Only scalars can serve as keys; a list or map used as a key is refused. Null and truth values
  // get the Python spelling: an empty key becomes "None", true becomes "True", and the integer 7
  // becomes "7".
  const std::optional<Plain> plain = scalar_of(key);
  if (!plain) unsupported_payload(key.type());
  if (plain->is_string()) return plain->get<std::string>();
  if (plain->is_null()) return "None";
  if (plain->is_boolean()) return plain->get<bool>() ? "True" : "False";
  if (plain->is_number_float()) return json_text::format_double(plain->get<double>());
  return plain->dump();
}

template <class Map>
Plain object_of(const Map& map) {
  Plain object = Plain::object();
  for (const auto& [key, item] : map) {
    // Keys meet in their text form, so the integer 1 and the string "1" name the same member and
    // the later one replaces the earlier value. If the key is already a std::any, the construction
    // copies it and does not nest it.
    object[key_text(std::any(key))] = _normalize_prompt_payload(item);
  }
  return object;
}

// The plain list of the value's items when it holds one of the sequence `Kinds`.
template <class Kind, class... Kinds>
std::optional<Plain> list_of(const std::any& value) {
  if (const auto* items = std::any_cast<Kind>(&value)) {
    Plain list = Plain::array();
    // Wrapping each item in std::any sends it back through _normalize_prompt_payload, which is how
    // nested vectors become nested lists. An item that is already a std::any is copied, not
    // wrapped twice.
    for (const auto& item : *items) list.push_back(_normalize_prompt_payload(std::any(item)));
    return list;
  }
  if constexpr (sizeof...(Kinds) > 0) {
    return list_of<Kinds...>(value);
  } else {
    return std::nullopt;
  }
}

}  // namespace

Plain _normalize_prompt_payload(const std::any& value) {
  // Scalars come first, including an empty value, which becomes null. The later branches test one
  // container type each, and an unknown type falls through to the exception at the end.
  if (std::optional<Plain> plain = scalar_of(value)) return *plain;
  if (const auto* json = std::any_cast<Plain>(&value)) return *json;
  if (const auto* json = std::any_cast<nlohmann::json>(&value)) return Plain(*json);
  if (const auto* map = std::any_cast<PromptPayloadMap>(&value)) return object_of(map->entries);
  if (const auto* map = std::any_cast<std::map<std::string, std::any>>(&value)) {
    return object_of(*map);
  }
  if (const auto* map = std::any_cast<std::map<std::int64_t, std::any>>(&value)) {
    return object_of(*map);
  }
  if (const auto* pair = std::any_cast<std::pair<std::any, std::any>>(&value)) {
    // Built with array() on purpose: a bare braced list whose two items are both [string, value]
    // lists would be read by nlohmann::json as an object.
    return Plain::array(
        {_normalize_prompt_payload(pair->first), _normalize_prompt_payload(pair->second)});
  }
  // Only these element types are accepted. A vector of strings, for example, has to arrive as a
  // vector of std::any, whose items are then converted one by one.
  if (auto list =
          list_of<std::vector<std::any>, std::vector<double>, std::vector<float>,
                  std::vector<std::int64_t>, std::vector<int>, std::vector<std::vector<double>>,
                  std::vector<std::vector<float>>, std::vector<std::vector<std::int64_t>>>(value)) {
    return *list;
  }
  if (const auto* array = std::any_cast<std::shared_ptr<const PromptPayloadArray>>(&value)) {
    // The array is turned into lists by its own tolist() and then normalized like other values. A
    // null pointer falls through and is refused as unsupported.
    if (*array) return _normalize_prompt_payload((*array)->tolist());
  }
  unsupported_payload(value.type());
}

MLXAudioQwen3TTSAdapter::Results MLXAudioQwen3TTSAdapter::_generate_with_model(
    const Model& model, const TTSRequest& request, const std::optional<std::string>& voice,
    const std::optional<std::string>& instructions, bool stream) {
  // call_model is handed over as a callable, so choosing the operation and filling the options
  // belong to the wrapped call along with the generation itself.
  const auto measured = performance::profiled_iterator(
      "model_inference", [&] { return call_model(model, request, voice, instructions, stream); });
  return measured();
}

MLXAudioQwen3TTSAdapter::Results MLXAudioQwen3TTSAdapter::call_model(
    const Model& model, const TTSRequest& request, const std::optional<std::string>& voice,
    const std::optional<std::string>& instructions, bool stream) {
  const std::string language =
      languages::resolve_qwen3_language(request.language, config_.lang_code);
  SpeechOptions options;
  options.text = request.text;
  options.sampling = _sampling_kwargs(*model, request);
  // Set only for cloning in base mode; otherwise max_tokens stays at its default. The narrowing to
  // int loses nothing, because the budget is at most 4096.
  if (const auto budget = _clone_token_budget(*model, request)) {
    options.max_tokens = static_cast<int>(*budget);
  }
  options.stream = stream;
  options.verbose = false;
  options.lang_code = language;
  SpeechOperation operation = SpeechOperation::generate;
  if (config_.mode == "custom_voice") {
    // The callers clear the voice when a request carries cloning inputs, so a custom_voice request
    // with such inputs also ends here.
    if (!voice) throw make_error(kVoiceRequired, "Qwen3-TTS CustomVoice requires a speaker voice.");
    operation = SpeechOperation::generate_custom_voice;
    options.voice = voice;
    options.instruct = instructions;
  } else if (config_.mode == "voice_design") {
    operation = SpeechOperation::generate_voice_design;
    // The callers have already refused empty instructions in this mode, so the fallback to an
    // empty string only guards a direct call.
    options.instruct = instructions.value_or("");
  } else if (request.voice_clone_prompt) {
    options.speed = request.speed;
    options.voice_clone_prompt = prompt_payload(*request.voice_clone_prompt);
    // A model with a dedicated cloning operation is called through it. Otherwise plain generate
    // receives the same prompt, with the voice added.
    if (model->has_operation(SpeechOperation::generate_voice_clone)) {
      operation = SpeechOperation::generate_voice_clone;
    } else {
      options.voice = voice;
    }
  } else {
    options.voice = voice;
    options.speed = request.speed;
    options.ref_audio = request.reference_audio_path;
    options.ref_text = request.reference_text;
  }
  return results_of(model->generate(operation, options));
}

// ---- single generation ----

TTSResult MLXAudioQwen3TTSAdapter::generate(const TTSRequest& request) {
  // The wrapper is created once and kept. It takes two parts: a function that names the models a
  // request needs, and the method that does the work.
  static const auto call = model_keeper::resident_call_for(
      [](const MLXAudioQwen3TTSAdapter& adapter, const TTSRequest& item) {
        return _requested_model_keys(adapter, item);
      })(&MLXAudioQwen3TTSAdapter::generate_now);
  return call(*this, request);
}

std::vector<GenerationResult> MLXAudioQwen3TTSAdapter::collect_with_retry(
    const Model& model, const TTSRequest& request, const std::optional<std::string>& voice,
    const std::optional<std::string>& instructions) {
  // The first failure is kept so that the second attempt runs outside the catch block and its
  // error can still point to the original cause.
  std::exception_ptr first;
  try {
    return collect(_generate_with_model(model, request, voice, instructions));
  } catch (...) {
    first = std::current_exception();
  }
  // Memory exhaustion is not retried, and neither is an OndaraError, which already describes a
  // definite refusal. Other failures get one more attempt.
  if (is_memory_exhaustion(first)) {
    throw make_error(kMemorySingle, "Not enough memory to generate Qwen3-TTS speech.", first);
  }
  if (is_engine_error(first)) std::rethrow_exception(first);
  try {
    return collect(_generate_with_model(model, request, voice, instructions));
  } catch (...) {
    // Reports the first failure as the cause, not the one just caught. A second failure of
    // whatever kind becomes generation_failed.
    throw make_error(kFailedSingle, "Qwen3-TTS speech generation failed.", first);
  }
}

TTSResult MLXAudioQwen3TTSAdapter::generate_now(const TTSRequest& request) {
  // The voice is resolved before it is cleared for cloning, so an unsupported name is refused even
  // in a request that would not use it.
  std::optional<std::string> voice = _resolve_voice(request.voice);
  if (clones_voice(request)) voice.reset();
  const std::string reference = model_ref_of(request, config_);
  const std::optional<std::string> instructions = trimmed_instructions(request);
  // Checked before the model is loaded, so a request that cannot succeed does not pay for a load.
  if (config_.mode == "voice_design" && !non_empty(instructions)) {
    throw make_error(kInstructionsRequiredSingle,
                     "Qwen3-TTS VoiceDesign requires voice instructions.");
  }
  const Model model = _load_model(reference);
  // Started after loading, so duration_ms covers generation and encoding but not the model load.
  const auto started = Clock::now();
  std::vector<GenerationResult> results = collect_with_retry(model, request, voice, instructions);
  if (results.empty()) throw make_error(kNoAudio, "Qwen3-TTS did not return any audio.");
  const std::int64_t sample_rate = _sample_rate_for_results(results, *model);
  const std::int64_t tokens = _sum_result_token_count(results);
  // The model was told to stop at the budget, so reaching it means the voice did not finish by
  // itself. With a budget of 256, 255 tokens pass and 256 are refused, and the audio already
  // collected is dropped.
  if (const auto budget = _clone_token_budget(*model, request); budget && tokens >= *budget) {
    throw _clone_limit_error();
  }
  if (!speed_is_normal(request.speed)) {
    // Adjusts each result in place before encoding, since the WAV is built from these same
    // vectors.
    for (GenerationResult& result : results) change_speed(result.audio, request.speed, sample_rate);
  }
  TTSResult wav = wav_result(results, sample_rate);
  _emit_runtime_log("generate.completed",
                    {{"model_ref", reference},
                     {"mode", config_.mode},
                     {"voice", voice_field(voice)},
                     {"input_chars", field_reader::code_point_count(request.text)},
                     {"duration_ms", elapsed_ms(started)},
                     {"result_chunks", results.size()},
                     {"audio_tokens", tokens}});
  return wav;
}

// ---- native segments ----

TTSSegmentResult MLXAudioQwen3TTSAdapter::generate_segments(
    const std::vector<TTSRequest>& requests) {
  static const auto call = model_keeper::resident_call_for(
      [](const MLXAudioQwen3TTSAdapter& adapter, const std::vector<TTSRequest>& items) {
        return _requested_model_keys(adapter, items);
      })(&MLXAudioQwen3TTSAdapter::generate_segments_now);
  return call(*this, requests);
}

TTSSegmentResult MLXAudioQwen3TTSAdapter::generate_segments_now(
    const std::vector<TTSRequest>& requests) {
  // An empty batch succeeds without loading a model. This also protects the calls to front()
  // below.
  if (requests.empty()) return TTSSegmentResult({}, "native");
  const std::string reference = model_ref_of(requests.front(), config_);
  const std::string language =
      languages::resolve_qwen3_language(requests.front().language, config_.lang_code);
  const Model model = _load_model(reference);
  // Needs the loaded model, so it cannot come earlier. It stands before the loop so that an
  // unsuitable model is reported ahead of problems in single requests.
  if (!model->has_operation(SpeechOperation::batch_generate)) {
    throw make_error(kNativeUnsupported,
                     "The selected Qwen3-TTS runtime does not expose native segment generation.");
  }
  model_runtime::BatchOptions batch;
  for (const TTSRequest& request : requests) {
    // The batch call takes one model and one language, both set by the first request. A request
    // that differs raises NativeSegmentsRefusal, a separate type from the OndaraError values used
    // for bad input. References are compared after defaults are applied, so an empty one matches
    // the configured model by name.
    if (model_ref_of(request, config_) != reference) {
      throw NativeSegmentsRefusal("Qwen3-TTS native segment generation requires one model_ref.");
    }
    if (languages::resolve_qwen3_language(request.language, config_.lang_code) != language) {
      throw NativeSegmentsRefusal(
          "Qwen3-TTS native segment generation currently requires one language.");
    }
    // Stricter than clones_voice: reference audio or text alone is already enough to refuse,
    // though either one alone would not start cloning on the single path.
    if (non_empty(request.reference_audio_path) || non_empty(request.reference_text) ||
        request.voice_clone_prompt) {
      throw NativeSegmentsRefusal(
          "Qwen3-TTS native segment generation in mlx-audio does not accept reference audio.");
    }
    std::optional<std::string> voice = _resolve_voice(request.voice);
    std::optional<std::string> instructions = trimmed_instructions(request);
    if (config_.mode == "custom_voice" && !voice) {
      throw NativeSegmentsRefusal(
          "Qwen3-TTS CustomVoice native segment generation requires speaker voices.");
    }
    if (config_.mode == "voice_design" && !non_empty(instructions)) {
      throw make_error(kInstructionsRequired, "Qwen3-TTS VoiceDesign requires voice instructions.");
    }
    // The three lists run in parallel: exactly one entry goes into each per request, so position i
    // in the batch is request i. The result lookup below depends on this.
    batch.texts.push_back(request.text);
    batch.voices.push_back(std::move(voice));
    batch.instructs.push_back(std::move(instructions));
  }
  batch.sampling = _segments_sampling_kwargs(requests);
  batch.lang_code = language;
  batch.stream = false;
  batch.verbose = false;

  const auto started = Clock::now();
  std::vector<GenerationResult> produced;
  try {
    produced = performance::traced("model_inference", std::nullopt,
                                   [&] { return model->batch_generate(batch); });
  } catch (...) {
    // Only memory exhaustion is translated. Other exceptions leave with their own type, and unlike
    // the single path there is no second attempt.
    if (!is_memory_exhaustion(std::current_exception())) throw;
    throw make_error(kMemorySegments, "Not enough memory to segment-generate Qwen3-TTS speech.",
                     std::current_exception());
  }
  // The runtime may return results in a different order, so they are sorted by sequence index.
  // Results indexed 2, 0, 1 come out as segments 0, 1, 2. A result without an index is dropped,
  // and a later one with the same index replaces the earlier.
  std::map<std::int64_t, GenerationResult> by_index;
  for (GenerationResult& result : produced) {
    if (result.sequence_idx) by_index.insert_or_assign(*result.sequence_idx, std::move(result));
  }
  std::vector<TTSResult> results;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto found = by_index.find(static_cast<std::int64_t>(i));
    // One missing index fails the whole batch, so the caller does not receive a shorter list whose
    // positions no longer match the requests.
    if (found == by_index.end()) {
      throw make_error(kSegmentsMissing,
                       "Qwen3-TTS native segment generation did not return every sequence.");
    }
    // Each index is visited once, so the audio can be moved out of the map. The one-element list
    // lets the rate and WAV helpers be shared with single generation.
    std::vector<GenerationResult> one{std::move(found->second)};
    const std::int64_t sample_rate = _sample_rate_for_results(one, *_load_model(reference));
    // Speed is applied per segment with that request's own value, unlike the sampling options,
    // which come from the first request.
    if (!speed_is_normal(requests[i].speed)) {
      change_speed(one.front().audio, requests[i].speed, sample_rate);
    }
    results.push_back(wav_result(one, sample_rate));
  }
  _emit_runtime_log("segments_generate.completed", {{"model_ref", reference},
                                                    {"mode", config_.mode},
                                                    {"items", results.size()},
                                                    {"duration_ms", elapsed_ms(started)}});
  return TTSSegmentResult(std::move(results), "native");
}

// ---- streamed generation ----

// One running stream: reads runtime results, drops silent ones, trims the rest and stops after
// a silent tail.
class MLXAudioQwen3TTSAdapter::ChunkSource final : public support::StreamSource<TTSStreamChunk> {
 public:
  // Values copied by stream_now. The stream is read after that call has returned, so it must not
  // refer to the request or to locals of the call.
  struct Start {
    std::string model_ref;
    std::optional<std::string> voice;
    std::string mode;
    std::int64_t input_chars;
    Clock::time_point started;
    std::int64_t sample_rate;
    std::optional<std::int64_t> clone_budget;
  };

  ChunkSource(Start start, Results results)
      : start_(std::move(start)), results_(std::move(results)) {}

  std::optional<TTSStreamChunk> next() override {
    if (done_) return std::nullopt;
    // Errors raised while reading are mapped here, because they appear long after generate_stream
    // has returned.
    std::optional<TTSStreamChunk> chunk = stream_mapped([&] { return read_chunk(); });
    if (chunk) return chunk;
    // Set before the emptiness check, so the missing-audio error is raised once and later calls
    // simply report the end.
    done_ = true;
    if (chunk_count_ == 0) {
      throw make_error(kNoAudio, "Qwen3-TTS did not return any audio chunks.");
    }
    _emit_runtime_log("stream_generate.completed", {{"model_ref", start_.model_ref},
                                                    {"mode", start_.mode},
                                                    {"voice", voice_field(start_.voice)},
                                                    {"input_chars", start_.input_chars},
                                                    {"duration_ms", elapsed_ms(start_.started)},
                                                    {"result_chunks", chunk_count_},
                                                    {"audio_tokens", yielded_audio_tokens_}});
    return std::nullopt;
  }

  void close() override {
    // Marks the end first, so a later next() does not read the closed stream. read_chunk may
    // already have closed the results after a silent tail, in which case this closes them a second
    // time.
    done_ = true;
    results_.close();
  }

 private:
  std::optional<TTSStreamChunk> read_chunk() {
    // One call may consume several results, because silent ones are skipped until an audible one
    // appears or the stream ends.
    while (std::optional<GenerationResult> result = results_.next()) {
      const std::int64_t rate = result->sample_rate ? *result->sample_rate : start_.sample_rate;
      // Tokens are counted before the silence test, so silent results use up the clone budget too.
      // Chunks delivered before the limit is reached have already gone to the caller.
      yielded_audio_tokens_ += result->token_count.value_or(0);
      if (start_.clone_budget && yielded_audio_tokens_ >= *start_.clone_budget) {
        throw _clone_limit_error();
      }
      // Trimming applies to each result and not only to the final one, so quiet samples at the end
      // of a chunk in the middle are removed as well.
      std::vector<float> trimmed =
          _trim_trailing_silence(std::move(result->audio), QWEN3_TTS_STREAM_SILENCE_EPSILON);
      if (_audio_sample_count(trimmed) == 0) {
        ++consecutive_silent_chunks_;
        // Silence before the first audible chunk does not end the stream, however long it lasts.
        // With a limit of 3, for instance, five silent results, one audible and three silent ones
        // end it at the ninth result, since the audible one resets the counter.
        if (chunk_count_ > 0 &&
            consecutive_silent_chunks_ >= QWEN3_TTS_MAX_CONSECUTIVE_SILENT_CHUNKS) {
          log_silent_tail();
          // Stops the runtime here, as it could otherwise go on producing silence. Returning no
          // chunk makes next() log the completion as for a normal end.
          results_.close();
          return std::nullopt;
        }
        continue;
      }
      consecutive_silent_chunks_ = 0;
      ++chunk_count_;
      // The chunk is raw 16-bit PCM without a header, so the rate travels in the media type, for
      // example audio/pcm;rate=24000.
      return TTSStreamChunk(pcm16_bytes(trimmed), "audio/pcm;rate=" + std::to_string(rate), rate);
    }
    return std::nullopt;
  }

  void log_silent_tail() const {
    _emit_runtime_log("stream_generate.silent_tail_stopped",
                      {{"model_ref", start_.model_ref},
                       {"mode", start_.mode},
                       {"voice", voice_field(start_.voice)},
                       {"silent_chunks", consecutive_silent_chunks_},
                       {"yielded_chunks", chunk_count_},
                       {"audio_tokens", yielded_audio_tokens_}});
  }

  Start start_;
  Results results_;
  bool done_ = false;
  // Counts audible chunks only. Zero at the end means the stream gave no audio, which next()
  // reports as an error.
  std::int64_t chunk_count_ = 0;
  // Includes the tokens of silent results that were not delivered, because the runtime's limit
  // counts them as well.
  std::int64_t yielded_audio_tokens_ = 0;
  std::int64_t consecutive_silent_chunks_ = 0;
};

support::Stream<TTSStreamChunk> MLXAudioQwen3TTSAdapter::generate_stream(
    const TTSRequest& request) {
  // Uses the stream form of the residency wrapper, since the model is still needed after this call
  // returns, while chunks are being read.
  static const auto stream = model_keeper::resident_stream_for(
      [](const MLXAudioQwen3TTSAdapter& adapter, const TTSRequest& item) {
        return _requested_model_keys(adapter, item);
      })(&MLXAudioQwen3TTSAdapter::stream_now);
  return stream(*this, request);
}

support::Stream<TTSStreamChunk> MLXAudioQwen3TTSAdapter::stream_now(const TTSRequest& request) {
  // Checked first, before the model is loaded. Chunks leave as they are produced, and this path
  // has no step that adjusts their speed afterwards.
  if (!speed_is_normal(request.speed)) {
    throw make_error(kStreamSpeed, "Streaming preview currently supports speed 1.0 only.");
  }
  std::optional<std::string> voice = _resolve_voice(request.voice);
  if (clones_voice(request)) voice.reset();
  const std::string reference = model_ref_of(request, config_);
  const std::optional<std::string> instructions = trimmed_instructions(request);
  if (config_.mode == "voice_design" && !non_empty(instructions)) {
    throw make_error(kInstructionsRequired, "Qwen3-TTS VoiceDesign requires voice instructions.");
  }
  const Model model = _load_model(reference);
  ChunkSource::Start start{
      .model_ref = reference,
      .voice = voice,
      .mode = config_.mode,
      .input_chars = field_reader::code_point_count(request.text),
      .started = Clock::now(),
      .sample_rate = model->sample_rate().value_or(kQwen3SpeakDefaultSampleRate),
      .clone_budget = _clone_token_budget(*model, request)};
  // Maps failures that occur while the generation is being set up. These are thrown from this
  // call, whereas later ones surface from ChunkSource::next().
  Results results = stream_mapped(
      [&] { return _generate_with_model(model, request, voice, instructions, true); });
  return support::Stream<TTSStreamChunk>(
      std::make_unique<ChunkSource>(std::move(start), std::move(results)));
}

}  // namespace ondara::sidecar::adapters
